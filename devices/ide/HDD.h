#pragma once
// One IDE (ATA) hard disk on a BK hard-disk image.
//
// The image starts with the 512-byte HDI header, the block the drive hands
// out for IDENTIFY DEVICE (base/HDIHeader.h); disk sector LBA n lies at
// file offset (n + 1) x 512. The drive has the ATA task file:
//
//   0 data (16 bits)          the sector buffer, 256 words, through DRQ
//   1 error / features        2 sector count       3 sector number
//   4 cylinder low            5 cylinder high
//   6 device/head             bit 6 LBA, bit 4 DEV, bits 0-3 head
//   7 status / command        BSY 80, DRDY 40, DF 20, DSC 10, DRQ 08, ERR 01
//   8 alternate status / device control (bit 2 SRST)
//   9 drive address (read)    bits 0-1 the drive selected (1 master,
//                             2 slave), 2-5 the head, 6 a sector being written
//
// Controllers keep a master and a slave on one cable: each drive answers
// only while the DEV bit of its own device/head register names it.
//
// Threads: the emulation thread makes every register access, including the
// sector transfers of the data register; a worker thread of the drive runs
// each command written to register 7. BSY covers the worker: a command is
// taken only while BSY and DRQ are clear, and the data register moves words
// only while DRQ is set without BSY, so the emulated program and the worker
// never touch the sector buffer together. The task-file registers are
// atomics (the status published last, with release), so the program may
// poll any of them while the worker runs. Whatever replaces the drive's
// state wholesale (attach, detach, soft reset, the bus reset, destruction)
// first waits for a running command to end.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class CConfig;
class CRegisterTable;

class CHDD {
public:
    // Status bits.
    enum : uint16_t {
        HDD_ERR = 0x01,
        HDD_DRQ = 0x08,
        HDD_DSC = 0x10,
        HDD_DF = 0x20,
        HDD_DRDY = 0x40,
        HDD_BSY = 0x80,
    };
    // Register numbers.
    enum : int {
        REG_DATA = 0,
        REG_ERROR = 1,  // features when written
        REG_COUNT = 2,
        REG_SECTOR = 3,
        REG_CYL_LOW = 4,
        REG_CYL_HIGH = 5,
        REG_DEVHEAD = 6,
        REG_STATUS = 7,  // command when written
        REG_ALTSTATUS = 8,  // device control when written
        REG_ADDRESS = 9,
    };
    // Transfer states.
    enum : int { XFER_NONE = -1, XFER_IDLE = 0, XFER_WRITE = 1, XFER_READ = 2 };
    static constexpr int kSectorBytes = 512;

    CHDD();
    virtual ~CHDD();
    CHDD(const CHDD&) = delete;
    CHDD& operator=(const CHDD&) = delete;

    // Closes any image, then opens `path` (read and write, else read only)
    // and checks its header. `slave` makes this the drive of DEV = 1.
    bool Attach(const std::wstring& path, bool slave);
    // The image closed; the drive answers 0xFFFF everywhere.
    void Detach();
    // Reads the header into the buffer and takes the geometry from it; a
    // short read or a bad header closes the image.
    bool CheckIdentify();

    // Register accesses of the emulation thread.
    void WriteReg(int reg, uint16_t value);
    uint16_t ReadReg(int reg);
    // The debugger's view: the registers as read (`readView`) or as last
    // written, without side effects; 0xFFFF for other numbers.
    uint16_t ReadRegDebug(int reg, bool readView) const;
    void SetDiagnosticSignature(bool withoutReady);
    // The controller's reset: device control 0, the diagnostic signature,
    // and with an image the drive idle and ready (status 0x50).
    void Reset();

    // Waits until the worker has finished the command it runs, if any.
    void WaitIdle();

    bool IsOpen() const { return m_fd >= 0; }
    // The DEV bit of its device/head register names this drive.
    bool IsSelected() const { return Selected(); }
    bool IsReadOnly() const { return m_readOnly; }
    const std::wstring& GetImagePath() const { return m_imagePath; }
    int64_t GetTotalSectors() const { return m_totalSectors; }
    int GetTransferState() const { return m_transfer; }
    bool IsBufferModified() const { return m_modified; }
    uint16_t GetStatus() const { return m_status.load(std::memory_order_acquire); }

private:
    bool Selected() const { return (m_devHead.load(std::memory_order_relaxed) & 0x10) == m_deviceBit; }
    void CloseImage();
    void SetStatus(uint16_t s) { m_status.store(s, std::memory_order_release); }
    void OrStatus(uint16_t bits) { m_status.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearStatus(uint16_t bits) { m_status.fetch_and(uint16_t(~bits), std::memory_order_acq_rel); }
    // The transfer ends with ERR and ABRT|IDNF (0x14).
    void Abort();
    // The address of the next sector into the sector offset; false (and
    // the transfer aborted) when it lies outside the disk.
    bool AddressStep();
    // The address step and the sector read into the buffer.
    bool SectorRead(bool setDrq);
    void SoftReset();
    void RunCommand(uint8_t command);
    void WorkerProc();
    uint16_t BufferWord(int i) const { return uint16_t(m_buffer[2 * i] | m_buffer[2 * i + 1] << 8); }

    int m_fd = -1;
    std::wstring m_imagePath;
    uint16_t m_deviceBit = 0;
    bool m_readOnly = true;
    bool m_modified = false;  // a sector being written is not in the image yet
    uint8_t m_buffer[kSectorBytes] = {};
    int64_t m_cylinders = 0;
    int64_t m_heads = 0;
    int64_t m_sectorsPerTrack = 0;
    int64_t m_totalSectors = 0;
    uint64_t m_sectorOffset = kSectorBytes;
    int m_wordIndex = 0;  // 0-255
    int m_sectorsLeft = 0;
    int m_transfer = XFER_NONE;

    // The task file.
    std::atomic<uint16_t> m_data{0};
    std::atomic<uint16_t> m_error{0};
    std::atomic<uint16_t> m_features{0};
    std::atomic<uint16_t> m_count{0};
    std::atomic<uint16_t> m_sector{0};
    std::atomic<uint16_t> m_cylLow{0};
    std::atomic<uint16_t> m_cylHigh{0};
    std::atomic<uint16_t> m_devHead{0};
    std::atomic<uint16_t> m_status{0};
    std::atomic<uint16_t> m_command{0};
    std::atomic<uint16_t> m_control{0};
    std::atomic<uint16_t> m_address{0};

    // The worker: woken for each command, joined at destruction.
    std::mutex m_signal;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_pending = false;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_worker;
};

// A controller's master and slave.
struct CHDDPair {
    CHDD drive[2];
};
// Both drives reset as the controller's reset does: device control 0, the
// diagnostic signature, and an open drive idle and ready.
void ResetHddPair(CHDDPair& pair);
// A write goes to both drives; each takes what is for it.
void WriteHddPairReg(CHDDPair& pair, int reg, uint16_t value);
// A read asks both: a drive that does not answer gives all ones, so the
// AND is the answering drive's value.
uint16_t ReadHddPairReg(CHDDPair& pair, int reg, bool debug);
// The images of "HDD0" and "HDD1": "<empty>" closes a drive.
void AttachHddPairFromConfig(CHDDPair& pair, const CConfig& settings);
// The task files of both drives for the debugger: "1F0"-"1F7", "3F6" and
// "3F7" (the register numbers above) as read and as written, unit = drive.
void PublishHddPair(CRegisterTable& table, const CHDDPair& pair);
