#pragma once
// The standard BK floppy-disk controller (KNGMD) and its family.
//
// The controller has an 8 KB ROM at 0160000 (its disk driver), two registers
// and four drives A-D that turn under one head position:
//
//   0177130  read: state  TR0 0, RDY 1, WRP 2, TR 7 (data request),
//                         CRC 14 (CRC matched / appended), IND 15 (index)
//            write: control  drive select 0-3 (lowest set bit), motor 4,
//                         head 5, step direction 6, step 7, start 8,
//                         write marker 9
//   0177132  data: reading returns the word under the head and switches to
//            reading; writing hands a word to the write pipeline
//
// The data register moves one 16-bit word per word time (15625 words a
// second, 3125 per revolution), driven by the emulation loop through
// Periodic. A read word holds the earlier track byte in its high half; a
// written word lands on the track low byte first.
//
// CFDDStd253 is the same controller with the other ROM; CFDDStd326Mem adds
// 16 KB of RAM at 0120000-0157777. The later controllers (OPTOK, A16M,
// SMK512, Samara) derive from CFDDStd326.
//
// Threads: everything runs on the emulation thread, the word clock included,
// so the registers need no lock. Attach and detach come from the UI thread
// while the emulation is stopped or suspended; the debugger's pane reads
// the register fields for display.
#include <cstdint>
#include <memory>
#include <string>

#include "core/BKMPIDevice.h"
#include "core/DeviceClock.h"
#include "core/PlatformLinks.h"
#include "devices/floppy/FloppyDrive.h"

class CDeviceContext;

class CFDDStd326 : public CBKMPIDevice, public CFloppyLink {
public:
    // State register bits.
    enum : uint16_t {
        FDD_TR0 = 0x0001,
        FDD_RDY = 0x0002,
        FDD_WRP = 0x0004,
        FDD_TR = 0x0080,
        FDD_CRC = 0x4000,
        FDD_IND = 0x8000,
    };
    // Control register bits.
    enum : uint16_t {
        FDD_DRIVE_MASK = 0x000F,
        FDD_MOTOR = 0x0010,
        FDD_HEAD = 0x0020,
        FDD_DIR = 0x0040,
        FDD_STEP = 0x0080,
        FDD_START = 0x0100,
        FDD_MARKER = 0x0200,
    };
    static constexpr int kDrives = 4;
    static constexpr uint8_t kLastCylinder = 82;

    // `wordUnitsPerHz`: the word clock's period in 1/kWordDen tick for
    // every hertz of the CPU clock (2: 15625 words a second).
    explicit CFDDStd326(CDeviceContext& machine, int64_t wordUnitsPerHz = 2);
    ~CFDDStd326() override;
    // The word clock counts in 1/31250 tick.
    static constexpr int64_t kWordDen = 31250;


    // --- device operations ---
    bool LoadRoms(uint16_t startAddress) override;
    bool InitMemory(uint16_t ioBoundary) override;
    void OnRomLoaded(uint32_t bytes, unsigned bank) override;
    void MakeMemoryMap() override;
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_FDD_STD326; }
    bool Reset(uint16_t startAddress) override;
    void ResetState() override;
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    PageRole GetPageRole(unsigned page) const override;
    MemMapEntry GetPageEntry(unsigned page) const override;
    uint32_t GetPageMapLimit(unsigned page) const override;
    // The two registers, their read and written values apart.
    void PublishRegisters(CRegisterTable& table) override;
    // The ROM window while the ROM bank is readable, and the two registers.
    bool MayAnswerRead(uint16_t addr) override;
    // Only a write to the two registers changes the word clock's work.
    bool WriteTouchesClocks(uint16_t addr, uint16_t, bool) const override {
        const uint16_t reg = addr & 0177776;
        return reg == 0177130 || reg == 0177132;
    }
    // Like every device with memory: the memory (the ROM bank, and the RAM
    // of the controllers that have some) and the map go into state files.
    bool SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) override { return SaveRestoreMemoryBlock(blockId, msf); }
    bool SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) override {
        return SaveRestoreMemoryMapBlock(blockId, msf);
    }

    // --- controller operations ---
    virtual bool IsEngineOn() const { return (m_control & FDD_MOTOR) != 0; }
    // The hooked ROM disk routine performed on the image directly.
    bool EmulateFDDIO() override;
    // The drive of a slot 0-3, or null (also for any other number).
    virtual CFloppyDrive* GetDrive(int drive);
    // One word time.
    void Periodic() override;
    // Word times in which the controller only watches the disk turn (motor
    // off, a word waiting for the CPU, a marker search before the next
    // marker, a write with nothing to write) pass in one step; the others
    // go through Periodic.
    void RunWords(int64_t n) override;
    // The word clock shows only in the two registers: it runs behind the CPU.
    bool WordClockBehind() const override { return true; }
    CDeviceClock* Clock() override { return &m_wordClock; }
    void DetachAll() override;
    void AttachFromConfig() override;
    virtual bool IsAttached(int drive);
    virtual bool IsReadOnly(int drive);
    virtual bool Attach(int drive, const std::wstring& path);
    virtual void Detach(int drive);
    virtual bool HasDrive(int drive);

    // --- the interception of the ROM's disk driver ---
    // Looks for the driver's entry at `signature`; a match hooks it with the
    // address where execution continues after an emulated call, no match
    // removes the hook.
    bool DetectDiskDriver(uint16_t signature, uint16_t returnAddress);
    uint16_t GetDiskRoutine() const { return m_diskRoutine; }
    uint16_t GetDiskReturn() const { return m_diskReturn; }
    void SetDiskHook(uint16_t routine, uint16_t ret) {
        m_diskRoutine = routine;
        m_diskReturn = ret;
    }

    // --- register fields, for the debugger's pane and the tests ---
    uint16_t GetStateRegister() const { return m_state; }
    uint16_t GetControlRegister() const { return m_control; }
    uint16_t GetReadRegister() const { return m_read; }
    uint16_t GetSecondBuffer() const { return m_buffer2; }
    uint16_t GetWriteRegister() const { return m_write; }
    int GetSelectedDrive() const { return m_selected; }
    uint8_t GetCylinder() const { return m_cylinder; }
    uint8_t GetHead() const { return m_head; }
    bool IsWriteMode() const { return m_writeMode; }
    bool IsMarkerSearch() const { return m_markerSearch; }

protected:
    struct RomEntry {
        unsigned key;  // string id of the "Rom modules" key
        unsigned bank;
    };
    virtual const RomEntry& RomTableEntry() const;
    // Looks for the disk driver after the ROM was loaded.
    virtual void DetectDriver();
    // How many drive slots this controller fills (A16M, SMK512, Samara: 2).
    virtual int DriveCount() const { return kDrives; }
    virtual std::unique_ptr<CFloppyDrive> MakeDrive() const;

    uint16_t ReadState() {
        if (m_pDrive && m_pDrive->IsOpen()) {
            // What the register shows is latched (PeekState of it is itself).
            m_state = PeekState();
            return m_state;
        }
        return PeekState();
    }
    uint16_t ReadData();
    void WriteControl(uint16_t value);
    void WriteData(uint16_t value);
    // The register's value without side effects (debugger).
    uint16_t PeekState() const {
        if (!m_pDrive) {
            return 0;
        }
        if (!m_pDrive->IsOpen()) {
            return uint16_t((m_state & FDD_TR0) | FDD_IND);
        }
        uint16_t s = m_state;
        if (m_control & FDD_MOTOR) {
            s |= FDD_RDY;
        } else {
            s &= 0xBF7D;
        }
        return m_pDrive->IsReadOnly() ? uint16_t(s | FDD_WRP) : uint16_t(s & ~FDD_WRP);
    }
    // The ROM answers 0160000 up to the I/O boundary, except the two
    // register words, which the registers answer.
    bool RomWindow(uint16_t addr) const {
        return addr >= 0160000 && addr < m_nIOBoundary && (addr & 0177774) != 0177130;
    }
    // The read side's field parser.
    void ResetParser();
    void ParseByte(uint8_t b);
    void ClearRegisters();
    // How many of the next n word times (0 to n) change nothing but the
    // disks' turn and what a later word time sets again (the data register,
    // the index bit): the word clock passes them by turning the drives,
    // when a word time that does the full work follows them.
    int64_t QuietWords(int64_t n) const;

    CDeviceContext& m_machine;
    // The word clock: one word time of the drive per event.
    CDeviceClock m_wordClock;
    std::unique_ptr<CFloppyDrive> m_drives[kDrives];
    int m_selected = -1;
    CFloppyDrive* m_pDrive = nullptr;
    uint8_t m_cylinder = 0;
    uint8_t m_head = 0;
    uint16_t m_state = 0;
    uint16_t m_control = 0x260;
    uint16_t m_read = 0;
    uint16_t m_buffer2 = 0;
    bool m_buffer2Full = false;
    bool m_buffer2Marker = false;
    uint16_t m_write = 0;
    bool m_writeFull = false;
    bool m_writeMarker = false;
    bool m_writeMode = false;
    bool m_markerSearch = true;
    bool m_startArmed = false;
    bool m_crcActive = false;
    uint32_t m_crc = 0xFFFF;
    bool m_crcMatch = false;
    int m_syncCount = 0;
    int m_fieldLeft = 0;
    int m_sizeCode = 2;
    bool m_idField = false;
    bool m_markPhase = true;
    uint16_t m_latched = 0;      // the word the parser takes at the next word time
    bool m_latchedValid = false;
    uint16_t m_diskRoutine = 0177777;
    uint16_t m_diskReturn = 0177777;
};

class CFDDStd253 final : public CFDDStd326 {
public:
    using CFDDStd326::CFDDStd326;
    MPIDeviceID GetDeviceID() const override { return MPI_FDD_STD253; }

protected:
    const RomEntry& RomTableEntry() const override;
    void DetectDriver() override;
};

class CFDDStd326Mem : public CFDDStd326 {
public:
    using CFDDStd326::CFDDStd326;


    MPIDeviceID GetDeviceID() const override { return MPI_FDD_STD326MEM; }
    void MakeMemoryMap() override;
    bool Configure() override;
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    PageRole GetPageRole(unsigned page) const override;
    MemMapEntry GetPageEntry(unsigned page) const override;

private:
    static bool InRam(uint16_t addr) { return addr >= 0120000 && addr < 0160000; }
};

// Registers the constructors of every floppy controller with the device
// factory. Call once at start, before a machine is created.
void RegisterFloppyControllers();
