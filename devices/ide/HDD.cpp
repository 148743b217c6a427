/*
 * Emulates a pair of ATA hard disks on image files whose first sector holds the geometry and
 * doubles as the identify data. Register writes fill a task file. A command write sets BSY and
 * wakes the drive's worker thread, where RunCommand addresses the first sector and loads it or
 * asks for data. Later sectors move on the calling thread, inside ReadReg and WriteReg, each time
 * the 256-word buffer is used up. Buffer, word index and transfer state are used without a lock:
 * BSY tells whose turn it is, so attach, detach and reset call WaitIdle first.
 */
#include "devices/ide/HDD.h"

#include "core/RegisterTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/FileIO.h"
#include "base/FileNames.h"
#include "base/HDIHeader.h"
#include "base/Text.h"
#include "config/Config.h"

namespace {
// Error register bits: ABRT 04, IDNF 10, UNC 40, AMNF 01.
enum : uint16_t {
    // Each value is a sum of the bits above: 14 is IDNF + ABRT, 05 is ABRT + AMNF, 44 is UNC +
    // ABRT, 45 is UNC + ABRT + AMNF.
    ERR_ABORT_IDNF = 0x14,
    ERR_WRITE_FAULT = 0x05,
    ERR_IDENTIFY_READ = 0x44,
    ERR_SECTOR_READ = 0x45,
};
constexpr uint16_t kReady = CHDD::HDD_DRDY | CHDD::HDD_DSC;  // 0x50

// Writing takes the image for this program alone; others may still read
// it. When that is not to be had, the image is opened for reading.
int OpenImage(const std::string& path, bool& readOnly) {
    // The first pass tries read and write with an exclusive lock, the second reading with a shared
    // one. A file without write permission, or one that another process holds with a shared lock,
    // ends up read-only; one that is locked exclusively elsewhere fails both passes and gives -1.
    for (bool rw : {true, false}) {
        int fd;
        do {
            fd = ::open(path.c_str(), (rw ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            continue;
        }
        // LOCK_NB makes a held lock fail at once instead of stalling the caller. The lock belongs
        // to the open file, so closing the descriptor in CloseImage also gives it up.
        if (::flock(fd, (rw ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        readOnly = !rw;
        return fd;
    }
    return -1;
}
}  // namespace

// The thread starts while the members are being initialised, so the mutex, the condition variables
// and the flags it uses must be declared before m_worker.
CHDD::CHDD() : m_worker([this] { WorkerProc(); }) {}

CHDD::~CHDD() {
    {
        std::lock_guard<std::mutex> lock(m_signal);
        m_stop = true;
        // The worker sleeps until m_pending is set, so m_stop alone would not wake it. It tests
        // m_stop before running anything: a command still waiting is dropped, one already running
        // is finished first.
        m_pending = true;
    }
    m_wake.notify_all();
    m_worker.join();
    CloseImage();
}

// ------------------------------------------------------------ image ---

void CHDD::CloseImage() {
    // The worker must be idle or joined here, as RunCommand uses m_fd. Once m_fd is -1, WriteReg
    // ignores writes and ReadReg returns all ones. The image path is left to the callers.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_readOnly = true;
    m_modified = false;
    m_transfer = XFER_NONE;
}

bool CHDD::Attach(const std::wstring& path, bool slave) {
    WaitIdle();
    CloseImage();
    m_imagePath = path;
    // 0x10 is the drive bit of the device/head register.
    m_deviceBit = slave ? 0x10 : 0;
    if (path.empty()) {
        return false;
    }
    m_fd = OpenImage(WideToPath(path).string(), m_readOnly);
    if (m_fd < 0) {
        m_readOnly = true;
        return false;
    }
    // On a refused header CheckIdentify has already closed the image and cleared the path.
    if (!CheckIdentify()) {
        return false;
    }
    Reset();
    return true;
}

void CHDD::Detach() {
    WaitIdle();
    CloseImage();
    m_imagePath.clear();
}

// Takes the geometry from the header sector and makes the drive ready. A short read counts as a
// bad header. m_totalSectors becomes the limit that AddressStep checks block numbers against.
bool CHDD::CheckIdentify() {
    m_transfer = XFER_NONE;
    if (m_fd < 0 || ReadAt(m_fd, 0, m_buffer, kSectorBytes) != size_t(kSectorBytes) || !IsHdiHeader(m_buffer)) {
        CloseImage();
        m_imagePath.clear();
        return false;
    }
    const HdiGeometry g = ReadHdiGeometry(m_buffer);
    m_cylinders = g.cylinders;
    m_heads = g.heads;
    m_sectorsPerTrack = g.sectors;
    m_totalSectors = m_cylinders * m_heads * m_sectorsPerTrack;
    m_error.store(0, std::memory_order_relaxed);
    m_wordIndex = 0;
    m_transfer = XFER_IDLE;
    SetStatus(kReady);
    return true;
}

// ------------------------------------------------------------ worker ---

void CHDD::WorkerProc() {
    std::unique_lock<std::mutex> lock(m_signal);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending; });
        // m_pending is cleared and m_running set under one lock, so WaitIdle can't find both false
        // between the request and its execution.
        m_pending = false;
        if (m_stop) {
            return;
        }
        m_running = true;
        const uint8_t command = uint8_t(m_command.load(std::memory_order_relaxed));
        // The lock is released during the command, so that disk access does not block a thread
        // that needs m_signal.
        lock.unlock();
        RunCommand(command);
        lock.lock();
        m_running = false;
        m_done.notify_all();
    }
}

// Returns when no command is waiting or running. Calling it from the worker, for instance inside
// RunCommand, would hang, because m_running stays true until the command returns.
void CHDD::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_signal);
    m_done.wait(lock, [this] { return !m_running && !m_pending; });
}

// Runs on the worker thread. For reads and writes it handles only the start of the transfer;
// ReadReg and WriteReg carry on from there.
void CHDD::RunCommand(uint8_t command) {
    m_error.store(0, std::memory_order_relaxed);
    SetStatus(HDD_BSY);
    switch (command) {
    // These commands move no data; they just end a transfer that was under way.
    case 0x00: case 0x08: case 0x10:
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE6:
        m_wordIndex = 0;
        m_transfer = XFER_IDLE;
        OrStatus(kReady);
        break;
    case 0x20: case 0x21:  // READ SECTORS
        SectorRead(true);
        OrStatus(kReady);
        break;
    case 0x30: case 0x31: case 0x3C:  // WRITE SECTORS
        if (m_readOnly) {
            // DRQ stays clear, so WriteReg takes no data words for a read-only image.
            OrStatus(HDD_DF | kReady);
            break;
        }
        if (AddressStep()) {
            m_transfer = XFER_WRITE;
            m_wordIndex = 0;
            // DRQ must be raised after AddressStep, which clears it when the addressed sector is
            // the last one.
            OrStatus(HDD_DRQ);
        }
        OrStatus(kReady);
        break;
    case 0x40: case 0x41:  // READ VERIFY
        if (m_transfer != XFER_IDLE) {
            Abort();
        } else {
            bool ok = true;
            // Each pass overwrites the buffer and leaves m_transfer at XFER_READ, hence the return
            // to XFER_IDLE below. A failed sector ends the loop with its error kept.
            do {
                ok = SectorRead(false);
            } while (ok && m_sectorsLeft > 0);
            m_wordIndex = 0;
            if (ok) {
                m_transfer = XFER_IDLE;
                m_error.store(0, std::memory_order_relaxed);
            }
        }
        OrStatus(kReady);
        break;
    case 0x50:  // FORMAT TRACK: the data that follows is refused
        m_wordIndex = 0;
        m_transfer = XFER_IDLE;
        // DRQ asks for data while the state is XFER_IDLE, so the first word written makes WriteReg
        // call Abort.
        OrStatus(kReady | HDD_DRQ);
        break;
    case 0x70:  // SEEK
        // Used here as the range check: an address outside the disk ends in Abort.
        if (AddressStep()) {
            m_wordIndex = 0;
            m_transfer = XFER_IDLE;
            ClearStatus(HDD_DRQ);
        }
        OrStatus(kReady);
        break;
    case 0x90:  // EXECUTE DEVICE DIAGNOSTIC
        SetDiagnosticSignature(false);
        OrStatus(HDD_BSY);
        break;
    case 0x91:  // INITIALIZE DEVICE PARAMETERS
        // The geometry stays as read from the image header.
        OrStatus(kReady);
        break;
    case 0xEC:  // IDENTIFY DEVICE
        m_devHead.fetch_and(uint16_t(~0x0F), std::memory_order_relaxed);
        m_count.store(0, std::memory_order_relaxed);
        // With no sectors left, ReadReg ends the transfer after these 256 words instead of going
        // on to a disk sector.
        m_sectorsLeft = 0;
        m_sector.store(1, std::memory_order_relaxed);
        m_cylLow.store(0, std::memory_order_relaxed);
        m_cylHigh.store(0, std::memory_order_relaxed);
        m_wordIndex = 0;
        if (ReadAt(m_fd, 0, m_buffer, kSectorBytes) == size_t(kSectorBytes)) {
            m_transfer = XFER_READ;
            m_modified = false;
            OrStatus(HDD_DRQ);
        } else {
            std::memset(m_buffer, 0, sizeof m_buffer);
            OrStatus(HDD_ERR);
            m_error.store(ERR_IDENTIFY_READ, std::memory_order_relaxed);
            m_transfer = XFER_NONE;
        }
        break;
    default:
        m_transfer = XFER_IDLE;
        OrStatus(kReady);
        break;
    }
    // The last store: the program sees the results once BSY is gone.
    ClearStatus(HDD_BSY);
}

// ------------------------------------------------------ transfers ---

void CHDD::Abort() {
    OrStatus(HDD_ERR);
    ClearStatus(HDD_DRQ);
    m_error.store(ERR_ABORT_IDNF, std::memory_order_relaxed);
    m_transfer = XFER_NONE;
    m_modified = false;
}

// Turns the task file's address into m_sectorOffset, takes one sector off the count and moves the
// registers to the following sector. This happens before the data of the current sector moves.
// After the last sector the registers stay on it.
bool CHDD::AddressStep() {
    const uint16_t dh = m_devHead.load(std::memory_order_relaxed);
    const int64_t head = dh & 0x0F;
    const uint16_t cl = m_cylLow.load(std::memory_order_relaxed) & 0xFF;
    const uint16_t ch = m_cylHigh.load(std::memory_order_relaxed) & 0xFF;
    const uint16_t sn = m_sector.load(std::memory_order_relaxed) & 0xFF;
    int64_t lba = -1;
    // Bit 40 selects a 28-bit block number: head 1, cylinder bytes 02 and 03, sector 04 give block
    // 0x01020304.
    if (dh & 0x40) {
        lba = head << 24 | int64_t(ch) << 16 | int64_t(cl) << 8 | sn;
    } else {
        const int64_t c = int64_t(ch) << 8 | cl;
        // Sectors count from 1, so sector 0 gives -1 and is refused below. With 4 heads and 17
        // sectors, cylinder 1, head 2, sector 3 is block (1 * 4 + 2) * 17 + 2 = 104.
        const int64_t s = int64_t(sn) - 1;
        if (c < m_cylinders && head < m_heads && s >= 0 && s < m_sectorsPerTrack) {
            lba = (c * m_heads + head) * m_sectorsPerTrack + s;
        }
    }
    if (lba < 0 || lba >= m_totalSectors) {
        Abort();
        return false;
    }
    // The header takes the first 512 bytes of the file, so block 0 starts at 512 and block 104 at
    // 105 * 512 = 53760.
    m_sectorOffset = uint64_t(lba + 1) * kSectorBytes;
    // A count register of 0 stands for 256 sectors: it wraps to 255 here while m_sectorsLeft goes
    // from 256 to 255.
    m_count.store(uint16_t((m_count.load(std::memory_order_relaxed) - 1) & 0xFF), std::memory_order_relaxed);
    --m_sectorsLeft;
    if (m_sectorsLeft > 0) {
        // The task file moves on to the next sector.
        if (dh & 0x40) {
            // The mask keeps the top part within four bits, so it can't spill into the mode and
            // drive bits of the device/head register.
            const uint32_t next = uint32_t(lba + 1) & 0x0FFFFFFF;
            m_sector.store(uint16_t(next & 0xFF), std::memory_order_relaxed);
            m_cylLow.store(uint16_t((next >> 8) & 0xFF), std::memory_order_relaxed);
            m_cylHigh.store(uint16_t((next >> 16) & 0xFF), std::memory_order_relaxed);
            m_devHead.store(uint16_t((dh & 0xF0) | (next >> 24)), std::memory_order_relaxed);
        } else if (int64_t(sn) < m_sectorsPerTrack) {
            m_sector.store(uint16_t(sn + 1), std::memory_order_relaxed);
        } else {
            // Past the last sector comes the next head, past the last head the next cylinder: with
            // 4 heads and 17 sectors, 0/3/17 is followed by 1/0/1. A cylinder beyond the disk is
            // caught by the next call.
            m_sector.store(1, std::memory_order_relaxed);
            if (head + 1 < m_heads) {
                m_devHead.store(uint16_t((dh & 0xF0) | (head + 1)), std::memory_order_relaxed);
            } else {
                m_devHead.store(uint16_t(dh & 0xF0), std::memory_order_relaxed);
                const uint16_t c = uint16_t((ch << 8 | cl) + 1);
                m_cylLow.store(uint16_t(c & 0xFF), std::memory_order_relaxed);
                m_cylHigh.store(uint16_t(c >> 8), std::memory_order_relaxed);
            }
        }
    } else {
        ClearStatus(HDD_DRQ);
    }
    OrStatus(HDD_DSC);
    return true;
}

// Loads the next sector into the buffer for ReadReg, or just tests it for READ VERIFY. On false,
// the error and status are already set, by Abort for a bad address or here for a short read.
bool CHDD::SectorRead(bool setDrq) {
    if (!AddressStep()) {
        return false;
    }
    if (ReadAt(m_fd, m_sectorOffset, m_buffer, kSectorBytes) != size_t(kSectorBytes)) {
        OrStatus(HDD_ERR);
        ClearStatus(HDD_DRQ);
        m_error.store(ERR_SECTOR_READ, std::memory_order_relaxed);
        m_transfer = XFER_NONE;
        return false;
    }
    m_transfer = XFER_READ;
    m_modified = false;
    m_error.store(0, std::memory_order_relaxed);
    m_wordIndex = 0;
    if (setDrq) {
        // AddressStep dropped DRQ if this is the last sector, which the program has yet to fetch.
        OrStatus(HDD_DRQ);
    }
    return true;
}

// --------------------------------------------------------- registers ---

void CHDD::SetDiagnosticSignature(bool withoutReady) {
    if (m_fd >= 0) {
        m_sectorsLeft = 1;
        m_error.store(1, std::memory_order_relaxed);
        m_sector.store(1, std::memory_order_relaxed);
        m_count.store(1, std::memory_order_relaxed);
        m_cylLow.store(0, std::memory_order_relaxed);
        m_cylHigh.store(0, std::memory_order_relaxed);
        m_devHead.store(0, std::memory_order_relaxed);
        SetStatus(withoutReady ? 0 : HDD_DRDY);
    } else {
        // Without an image every register reads all ones (ReadReg).
        m_sectorsLeft = 0;
        m_transfer = XFER_NONE;
    }
}

void CHDD::Reset() {
    WaitIdle();
    m_control.store(0, std::memory_order_relaxed);
    SetDiagnosticSignature(true);
    if (m_fd >= 0) {
        m_transfer = XFER_IDLE;
        m_wordIndex = 0;
        m_modified = false;
        // Unlike SoftReset, this ends with the error register cleared and DSC set next to DRDY.
        m_error.store(0, std::memory_order_relaxed);
        SetStatus(kReady);
    }
}

// Reached from WriteReg when bit 4 of the control register is written. It waits for a running
// command, so that write can block the calling thread. The diagnostic code 1 stays readable in the
// error register.
void CHDD::SoftReset() {
    WaitIdle();
    m_control.store(0, std::memory_order_relaxed);
    if (m_fd >= 0) {
        m_sectorsLeft = 1;
        m_error.store(1, std::memory_order_relaxed);
        m_sector.store(1, std::memory_order_relaxed);
        m_count.store(1, std::memory_order_relaxed);
        m_cylLow.store(0, std::memory_order_relaxed);
        m_cylHigh.store(0, std::memory_order_relaxed);
        m_devHead.store(0, std::memory_order_relaxed);
        m_transfer = XFER_IDLE;
        m_wordIndex = 0;
        m_modified = false;
        SetStatus(HDD_DRDY);
    }
}

// Both drives of a pair receive every write, so the task file registers are taken even by the
// drive that is not selected; data and commands are checked for selection.
void CHDD::WriteReg(int reg, uint16_t value) {
    if (m_fd < 0) {
        return;
    }
    const uint16_t st = m_status.load(std::memory_order_acquire);
    // While a command runs or data is due, the task file is locked, because AddressStep is still
    // counting in those registers.
    const bool busy = (st & (HDD_BSY | HDD_DRQ)) != 0;
    const uint16_t low = value & 0xFF;
    switch (reg) {
    case REG_DATA: {
        if (!Selected() || (st & (HDD_BSY | HDD_DRQ)) != HDD_DRQ) {
            return;
        }
        if (m_transfer != XFER_WRITE) {
            Abort();
            return;
        }
        m_modified = true;
        m_data.store(value, std::memory_order_relaxed);
        // Words are stored low byte first: 0x1234 puts 34 at the even offset and 12 after it.
        m_buffer[2 * m_wordIndex] = uint8_t(value);
        m_buffer[2 * m_wordIndex + 1] = uint8_t(value >> 8);
        if (++m_wordIndex < 256) {
            return;
        }
        m_wordIndex = 0;
        m_address.fetch_or(0x40, std::memory_order_relaxed);
        // m_sectorOffset was set by AddressStep before the first word of this sector arrived. The
        // write runs on the calling thread.
        const bool written = WriteAt(m_fd, m_sectorOffset, m_buffer, kSectorBytes);
        m_modified = false;
        if (!written) {
            // The sector did not reach the image: the transfer ends with the
            // fault, not with a ready status that would hide it.
            SetStatus(uint16_t(kReady | HDD_DF | HDD_ERR));
            m_error.store(ERR_WRITE_FAULT, std::memory_order_relaxed);
            m_transfer = XFER_NONE;
        } else if (m_sectorsLeft > 0) {
            // For a count of 3, the command leaves m_sectorsLeft at 2; two full buffers step it to
            // 1 and 0, and the third takes the branch below.
            if (AddressStep()) {
                m_transfer = XFER_WRITE;
                m_error.store(0, std::memory_order_relaxed);
                OrStatus(HDD_DRQ);
            }
        } else {
            SetStatus(kReady);
            m_transfer = XFER_IDLE;
            m_error.store(0, std::memory_order_relaxed);
        }
        m_address.fetch_and(uint16_t(~0x40), std::memory_order_relaxed);
        return;
    }
    case REG_ERROR:
        if (!busy) m_features.store(low, std::memory_order_relaxed);
        return;
    case REG_COUNT:
        if (!busy) {
            m_count.store(low, std::memory_order_relaxed);
            // The register is 8 bits wide, so 0 asks for 256 sectors.
            m_sectorsLeft = low ? low : 256;
        }
        return;
    case REG_SECTOR:
        if (!busy) m_sector.store(low, std::memory_order_relaxed);
        return;
    case REG_CYL_LOW:
        if (!busy) m_cylLow.store(low, std::memory_order_relaxed);
        return;
    case REG_CYL_HIGH:
        if (!busy) m_cylHigh.store(low, std::memory_order_relaxed);
        return;
    case REG_DEVHEAD:
        if (!busy) {
            m_devHead.store(low, std::memory_order_relaxed);
            // Head number in bits 2 to 5, drive in bits 0 and 1: 0x13 gives 3 << 2 | 2 = 0x0E. Bit
            // 40 belongs to the sector write above and is kept.
            m_address.store(uint16_t((m_address.load(std::memory_order_relaxed) & 0x40) | (low & 0x0F) << 2 |
                                     ((low & 0x10) ? 2 : 1)),
                            std::memory_order_relaxed);
        }
        return;
    case REG_STATUS:
        // Command 90, the diagnostic, is run by both drives whichever is selected.
        if ((!Selected() && low != 0x90) || busy) {
            return;
        }
        m_command.store(low, std::memory_order_relaxed);
        // BSY is set before the worker wakes, so a program polling right after the command can't
        // mistake the old ready status for completion.
        SetStatus(HDD_BSY);
        {
            std::lock_guard<std::mutex> lock(m_signal);
            m_pending = true;
        }
        m_wake.notify_one();
        return;
    case REG_ALTSTATUS:
        m_control.store(value, std::memory_order_relaxed);
        if (value & 4) {
            SoftReset();
        }
        return;
    default:
        return;
    }
}

uint16_t CHDD::ReadReg(int reg) {
    if (m_fd < 0 || !Selected()) {
        return 0xFFFF;
    }
    switch (reg) {
    case REG_DATA: {
        // The acquire load keeps the uses of the transfer state and buffer below from being moved
        // ahead of the BSY test.
        const uint16_t st = m_status.load(std::memory_order_acquire);
        if ((st & (HDD_BSY | HDD_DRQ)) != HDD_DRQ) {
            return 0xFFFF;
        }
        if (m_transfer != XFER_READ) {
            Abort();
            return 0xFFFF;
        }
        const uint16_t w = BufferWord(m_wordIndex);
        m_data.store(w, std::memory_order_relaxed);
        // Taking the last word loads the next sector at once, on this thread. If that fails, this
        // word is still returned and the error shows in the status.
        if (++m_wordIndex >= 256) {
            m_wordIndex = 0;
            if (m_sectorsLeft > 0) {
                SectorRead(true);
            } else {
                m_transfer = XFER_IDLE;
                m_error.store(0, std::memory_order_relaxed);
                SetStatus(kReady);
            }
        }
        return w;
    }
    case REG_ERROR: return m_error.load(std::memory_order_relaxed);
    case REG_COUNT: return m_count.load(std::memory_order_relaxed);
    case REG_SECTOR: return m_sector.load(std::memory_order_relaxed);
    case REG_CYL_LOW: return m_cylLow.load(std::memory_order_relaxed);
    case REG_CYL_HIGH: return m_cylHigh.load(std::memory_order_relaxed);
    case REG_DEVHEAD: return m_devHead.load(std::memory_order_relaxed);
    case REG_STATUS:
    case REG_ALTSTATUS: return m_status.load(std::memory_order_acquire);
    case REG_ADDRESS: return m_address.load(std::memory_order_relaxed);
    default: return 0xFFFF;
    }
}

// Has no side effects: the data register gives the last word transferred and m_wordIndex stays
// put. readView picks between registers that share an address, such as error and features, or
// status and command.
uint16_t CHDD::ReadRegDebug(int reg, bool readView) const {
    switch (reg) {
    case REG_DATA: return m_data.load(std::memory_order_relaxed);
    case REG_ERROR: return (readView ? m_error : m_features).load(std::memory_order_relaxed);
    case REG_COUNT: return m_count.load(std::memory_order_relaxed);
    case REG_SECTOR: return m_sector.load(std::memory_order_relaxed);
    case REG_CYL_LOW: return m_cylLow.load(std::memory_order_relaxed);
    case REG_CYL_HIGH: return m_cylHigh.load(std::memory_order_relaxed);
    case REG_DEVHEAD: return m_devHead.load(std::memory_order_relaxed);
    case REG_STATUS: return (readView ? m_status : m_command).load(std::memory_order_relaxed);
    case REG_ALTSTATUS: return (readView ? m_status : m_control).load(std::memory_order_relaxed);
    case REG_ADDRESS: return m_address.load(std::memory_order_relaxed);
    default: return 0xFFFF;
    }
}

// -------------------------------------------------------------- pair ---

void ResetHddPair(CHDDPair& pair) {
    for (CHDD& d : pair.drive) {
        d.Reset();
    }
}

void WriteHddPairReg(CHDDPair& pair, int reg, uint16_t value) {
    for (CHDD& d : pair.drive) {
        d.WriteReg(reg, value);
    }
}

uint16_t ReadHddPairReg(CHDDPair& pair, int reg, bool debug) {
    uint16_t v = 0xFFFF;
    // A drive that does not answer gives FFFF, which leaves the other one's value unchanged in the
    // AND.
    for (CHDD& d : pair.drive) {
        if (debug) {
            // The status, not the data transfer; a drive that would not
            // answer gives all ones as on the bus.
            v &= d.IsOpen() && d.IsSelected() ? d.ReadRegDebug(reg, true) : uint16_t(0xFFFF);
        } else {
            v &= d.ReadReg(reg);
        }
    }
    return v;
}

// Adds a read and a write row for each register of both drives. The rows keep a pointer to the
// drive, so the pair must outlive their use. The names are indexed by register number and must
// stay in that order.
void PublishHddPair(CRegisterTable& table, const CHDDPair& pair) {
    static const wchar_t* const kNames[10] = {L"1F0", L"1F1", L"1F2", L"1F3", L"1F4",
                                              L"1F5", L"1F6", L"1F7", L"3F6", L"3F7"};
    for (int d = 0; d < 2; ++d) {
        const CHDD* drive = &pair.drive[d];
        for (int reg = 0; reg < 10; ++reg) {
            for (bool read : {true, false}) {
                RegisterRow& r = table.Add(kNames[reg], 0, read ? RegisterSide::Read : RegisterSide::Write,
                                           [drive, reg, read] { return drive->ReadRegDebug(reg, read); });
                r.unit = uint8_t(d);
            }
        }
    }
}

void AttachHddPairFromConfig(CHDDPair& pair, const CConfig& settings) {
    for (int i = 0; i < 2; ++i) {
        CHDD& d = pair.drive[i];
        const std::wstring path = PathToWide(CConfig::MakeFullImagePath(settings.hddImages[i]));
        if (path.empty() || IsEmptyMarker(path)) {
            d.Detach();
        } else {
            // The second slot is the slave. If attaching fails, the drive stays closed and reads
            // as all ones.
            d.Attach(path, i == 1);
        }
    }
    ResetHddPair(pair);
}
