#pragma once
// The base of every device on the BK bus: boards, MSTD blocks, floppy
// controllers, the serial line and the AZBK card.
//
// A device owns one byte array holding all of its RAM and ROM images and an
// eight-entry memory map of 8 KB pages. The bus asks every device in turn
// (see CSystemBus) through the eight access forms, which all come down to
// the device's one read and one write (Read, Write) with the flags of the
// access. They follow one contract:
//  - they return true when the address is the device's and false otherwise;
//  - a read that returns false leaves 0 in the value and 0 in the wait (the
//    bus ORs the value of every device, answering or not);
//  - an access that returns true reports the wait of what served it;
//  - a debugger access (IOF_DEBUG) does what the normal one does without
//    side effects on registers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorHandler.h"
#include "core/MemMap.h"

class CDeviceClock;
class CMSFManager;
class CRegisterTable;
class CRomResolver;
class CSystemBus;

// One ROM image to load into an 8 KB bank of device memory. The file is the
// full path; "<empty>" (any letter case) means no image.
struct RomImage {
    std::filesystem::path file;
    unsigned bank = 0;
};

// How a device answers inside one 8 KB page, for the bus's precomputed map.
// The bus still asks every device the observable way; this only lets it skip
// the walk where the answer is known in advance.
enum class PageRole : uint8_t {
    Custom,  // the device may answer anything here: always ask it
    Silent,  // the device answers no address of this page
    Mapped,  // below the page's map limit (GetPageMapLimit, by default the
             // device's I/O boundary) it answers exactly by the page's map
             // entry (GetPageEntry; see PageMapRead/PageMapWrite); at and
             // above the limit it is asked
    Copies,  // the device answers no access below its map limit, but keeps
             // a copy of every write there (a write-through window): the
             // bus stores it where GetWriteCopies says
};

// Where a device keeps its copy of writes into one 4 KB half of the bus
// (Copies): the copy of address a goes to mem + (a & 07777) and bumps
// *writes; null mem keeps no copy. `watched`: the device reads this copy
// behind the CPU, so the bus's copy hook runs before the copy is stored.
struct WriteCopy {
    uint8_t* mem = nullptr;
    uint32_t* writes = nullptr;
    bool watched = false;
};

// Flags of an access (Read, Write, ReadIO, WriteIO).
enum : unsigned {
    IOF_BYTE = 1,   // byte access
    IOF_DEBUG = 2,  // debugger access: no side effects
};

class CBKMPIDevice {
public:
    CBKMPIDevice();
    virtual ~CBKMPIDevice();
    CBKMPIDevice(const CBKMPIDevice&) = delete;
    CBKMPIDevice& operator=(const CBKMPIDevice&) = delete;

    // --- set-up (BKMPIDevice.cpp) ---
    // The resolver the device asks for its ROM files (the platform's; the
    // settings' until one is given). Set before Configure.
    void SetRomResolver(const CRomResolver& roms) { m_pRoms = &roms; }
    const CRomResolver& Roms() const { return *m_pRoms; }
    // Where the device hands the texts of its errors (a ROM file that cannot
    // be opened, memory it cannot get); the platform's shows them. Set
    // before Configure. The device never shows anything itself; with no
    // handler the text is only kept as the last error.
    void SetErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }
    const std::wstring& LastError() const { return m_lastError; }
    // Loads the device's ROM images; the base has none and returns true.
    virtual bool LoadRoms(uint16_t startAddress);
    // Loads each image into its 8 KB bank: cut at 8 KB, zero-padded, a bank
    // bit in the ROM-bank mask per loaded image; then MakeMemoryMap.
    virtual bool LoadRomModules(const RomImage* table, size_t count);
    // Sets the I/O boundary, sizes the memory and fills it with the power-on
    // pattern. False when the memory size is 0, and when the memory could
    // not be had (reported; MemoryFailed then says so).
    virtual bool InitMemory(uint16_t ioBoundary);
    // The memory the device needs could not be had: it cannot run.
    bool MemoryFailed() const { return m_memoryFailed; }
    virtual void OnRomLoaded(uint32_t bytes, unsigned bank);
    // Entry i: not readable, not writable, bank i, offset i * 8192, timing 0.
    virtual void MakeMemoryMap();
    // ConfigureMemory(0177600).
    virtual bool Configure();
    virtual void CountTick() { ++m_nTickCounter; }
    virtual MPIDeviceID GetDeviceID() const { return MPI_NONE; }
    // Every machine reset: the base reloads the ROMs.
    virtual bool Reset(uint16_t startAddress);
    // The bus RESET (the RESET instruction and the machine reset).
    virtual void ResetState() {}
    // The settings changed: the device takes again what it keeps of them in
    // its own fields (its Configure took them first). The base keeps none.
    virtual void TakeSettings() {}
    // The device's clock in the loop's table (core/DeviceClock.h), or null
    // for a device without timed work of its own.
    virtual CDeviceClock* Clock() { return nullptr; }

    // One image at any offset of device memory (the BK-0011M ROMs): true when
    // the whole image was read. Touches neither the bank mask nor the map.
    bool LoadRomModule(const std::filesystem::path& file, uint32_t offset, unsigned tag);

    // --- bus accesses ---
    // What a device overrides: one read and one write that carry every
    // access of the bus. `flags`: IOF_BYTE for a byte (in the low half of
    // `value`, a read returns it there), IOF_DEBUG for the debugger's, which
    // must leave the registers as they are (reading a data register keeps
    // its ready bit, a ROM write patches the ROM image). The base answers
    // nothing.
    virtual bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags);
    virtual bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags);
    // The device's own registers as its Read and Write reach them (no wait);
    // the base has none.
    virtual bool ReadIO(uint16_t addr, uint16_t& value, unsigned flags);
    virtual bool WriteIO(uint16_t addr, uint16_t value, unsigned flags);
    // The eight forms as the bus sees them, each one call of the pair.
    bool ReadByte(uint16_t addr, uint8_t& value, int& wait) { return ReadAsByte(addr, value, wait, IOF_BYTE); }
    bool ReadWord(uint16_t addr, uint16_t& value, int& wait) { return Read(addr, value, wait, 0); }
    bool WriteByte(uint16_t addr, uint8_t value, int& wait) { return Write(addr, value, wait, IOF_BYTE); }
    bool WriteWord(uint16_t addr, uint16_t value, int& wait) { return Write(addr, value, wait, 0); }
    bool DebugReadByte(uint16_t addr, uint8_t& value, int& wait) {
        return ReadAsByte(addr, value, wait, IOF_BYTE | IOF_DEBUG);
    }
    bool DebugReadWord(uint16_t addr, uint16_t& value, int& wait) { return Read(addr, value, wait, IOF_DEBUG); }
    bool DebugWriteByte(uint16_t addr, uint8_t value, int& wait) {
        return Write(addr, value, wait, IOF_BYTE | IOF_DEBUG);
    }
    bool DebugWriteWord(uint16_t addr, uint16_t value, int& wait) { return Write(addr, value, wait, IOF_DEBUG); }
    // The same without the wait.
    bool ReadByte(uint16_t addr, uint8_t& value) {
        int wait = 0;
        return ReadByte(addr, value, wait);
    }
    bool ReadWord(uint16_t addr, uint16_t& value) {
        int wait = 0;
        return ReadWord(addr, value, wait);
    }
    bool WriteByte(uint16_t addr, uint8_t value) {
        int wait = 0;
        return WriteByte(addr, value, wait);
    }
    bool WriteWord(uint16_t addr, uint16_t value) {
        int wait = 0;
        return WriteWord(addr, value, wait);
    }
    bool DebugReadByte(uint16_t addr, uint8_t& value) {
        int wait = 0;
        return DebugReadByte(addr, value, wait);
    }
    bool DebugReadWord(uint16_t addr, uint16_t& value) {
        int wait = 0;
        return DebugReadWord(addr, value, wait);
    }
    bool DebugWriteByte(uint16_t addr, uint8_t value) {
        int wait = 0;
        return DebugWriteByte(addr, value, wait);
    }
    bool DebugWriteWord(uint16_t addr, uint16_t value) {
        int wait = 0;
        return DebugWriteWord(addr, value, wait);
    }

    // --- state files: each reads or writes by the container's direction ---
    // The base has nothing to store and returns true. A device with state
    // names its fields once, in a function over a CStateArchive
    // (base/StateArchive.h), and hands it to CMSFManager::StateBlock with
    // its block type: the one list writes the block and reads it back, with
    // the checks a file from outside needs.
    virtual bool SaveRestoreSysRegs(uint32_t blockId, CMSFManager& msf);
    virtual bool SaveRestoreMemory(uint32_t blockId, CMSFManager& msf);
    virtual bool SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf);
    virtual bool SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf);

    // How this device answers in page 0-7 (see PageRole). The base says
    // Custom, which is always correct; devices that serve their pages with
    // PageMapRead/PageMapWrite say Mapped.
    virtual PageRole GetPageRole(unsigned page) const;
    // The role for reads alone, where a device answers reads differently
    // from writes (a card that only keeps copies of writes is silent for
    // reads). By default the same as GetPageRole.
    virtual PageRole GetPageReadRole(unsigned page) const { return GetPageRole(page); }
    // For a Mapped page: the entry that serves it (by default entry `page`
    // of the map; a device that keeps its banks in other entries gives the
    // page's here), and the address from which on the device must be asked
    // (its registers inside the page; by default the I/O boundary).
    // A device that gives its own sets m_ownPageEntries, so the bus can
    // read the plain ones without asking.
    virtual MemMapEntry GetPageEntry(unsigned page) const {
        return page < m_MemoryMap.size() ? m_MemoryMap[page] : MemMapEntry{};
    }
    virtual uint32_t GetPageMapLimit(unsigned) const { return m_nIOBoundary; }
    // For a device with Copies pages: its table of the 16 halves, kept up
    // to date by the device as its windows move (the bus reads it at every
    // write into such a page).
    virtual const WriteCopy* GetWriteCopies() const { return nullptr; }
    // Whether a CPU read of the word at addr, an address of the I/O page
    // (0177000-0177777) that the page map does not serve, may be answered
    // by this device. The base says yes, which is always correct; a device
    // that knows its registers says no for the other words, so that the bus
    // can hand a word that only one device answers straight to it. The
    // answer may change only with the device's map (MapChanged).
    virtual bool MayAnswerRead(uint16_t) { return true; }
    // Whether a CPU write of `value` (a byte when `byte`) at addr, an
    // address of the I/O page, may change what this device does on the
    // loop's device clocks (the floppy word clock, the raster, the AZBK
    // lines, the serial line, the sound) or shows to them. While those
    // clocks run behind the CPU they are brought up before such a write;
    // a write every device says no to (a BK-0011M page switch) leaves them
    // behind. The base says yes, which is always correct.
    virtual bool WriteTouchesClocks(uint16_t addr, uint16_t value, bool byte) const {
        (void)addr;
        (void)value;
        (void)byte;
        return true;
    }

    // --- the debugger's view ---
    // The device's registers (core/RegisterTable.h), made at the first call
    // from what PublishRegisters adds. UI thread.
    const CRegisterTable& Registers();

    // --- state ---
    uint64_t GetTickCounter() const { return m_nTickCounter; }
    void ResetTickCounter() { m_nTickCounter = 0; }
    uint8_t* GetMemory() { return m_Memory.data(); }
    const uint8_t* GetMemory() const { return m_Memory.data(); }
    uint32_t GetMemorySize() const { return static_cast<uint32_t>(m_Memory.size()); }
    uint16_t GetIOBoundary() const { return m_nIOBoundary; }
    uint32_t GetROMBankMask() const { return m_nROMBankMask; }
    void SetROMBankMask(uint32_t mask) { m_nROMBankMask = mask; }
    size_t GetMemMapSize() const { return m_MemoryMap.size(); }
    const MemMapEntry& GetMemMapEntry(unsigned i) const { return m_MemoryMap[i]; }
    // Every change of the map goes through these, so the bus can rebuild its
    // precomputed map: the pages whose entries changed (a role or a limit
    // that changes calls MapChanged itself).
    void SetMemMapEntry(unsigned i, const MemMapEntry& e);
    void SetMemMap(const MemMapEntry* entries, size_t count);

    // The power-on pattern: word 0 is 0; word i >= 1 is 0177777 when
    // i - (i - 1) / 64 is odd, else 0.
    static uint16_t PowerOnWord(uint32_t i);

protected:
    // The page-map rule of the boards for addresses below the I/O boundary:
    // reads from a readable entry (a word at the even address below), writes
    // into a writable entry (the debug forms need a readable one instead, so
    // a debugger can patch a ROM image). Value and wait 0 when not served.
    bool PageMapReadByte(uint16_t addr, uint8_t& value, int& wait) const;
    bool PageMapReadWord(uint16_t addr, uint16_t& value, int& wait) const;
    bool PageMapWriteByte(uint16_t addr, uint8_t value, int& wait, bool debug);
    bool PageMapWriteWord(uint16_t addr, uint16_t value, int& wait, bool debug);
    // The same by the flags of an access (Read, Write).
    bool PageMapRead(uint16_t addr, uint16_t& value, int& wait, unsigned flags) const {
        if (flags & IOF_BYTE) {
            uint8_t b = 0;
            const bool ok = PageMapReadByte(addr, b, wait);
            value = b;
            return ok;
        }
        return PageMapReadWord(addr, value, wait);
    }
    bool PageMapWrite(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
        const bool debug = (flags & IOF_DEBUG) != 0;
        return (flags & IOF_BYTE) ? PageMapWriteByte(addr, uint8_t(value), wait, debug)
                                  : PageMapWriteWord(addr, value, wait, debug);
    }

    // The forms every device with memory uses for SaveRestoreMemory and
    // SaveRestoreMemoryMap: the whole memory as one packed "Base memory"
    // block; the 8 map entries and the ROM-bank mask as a "Memory map
    // manager" block. A loaded map whose pages lie outside the device memory
    // is refused (a state file is outside input).
    bool SaveRestoreMemoryBlock(uint32_t blockId, CMSFManager& msf);
    bool SaveRestoreMemoryMapBlock(uint32_t blockId, CMSFManager& msf);

    // Adds the device's rows to its register table; the base has none.
    virtual void PublishRegisters(CRegisterTable& table) { (void)table; }

    // The opening of Configure that every device with memory shares: an
    // empty map of 8 entries, InitMemory(ioBoundary), MakeMemoryMap. False
    // (reported) when the map or the memory could not be had.
    bool ConfigureMemory(uint16_t ioBoundary);

    // Tells the bus that the map or the role of a page changed.
    void MapChanged();
    // Stores the map without telling the bus: for a device whose pages the
    // bus never serves from the map (its roles are Custom or Silent), which
    // calls MapChanged itself when a role changes.
    void StoreMemMap(const MemMapEntry* entries, size_t count) { m_MemoryMap.assign(entries, entries + count); }

    uint64_t m_nTickCounter = 0;
    uint32_t m_nMemorySize = 0x10000;  // set by subclasses before Configure
    uint32_t m_nROMBankMask = 0;
    uint16_t m_nIOBoundary = 0160000;
    bool m_ownPageEntries = false;  // GetPageEntry or GetPageMapLimit overridden
    // Whether InitMemory fills the memory with the power-on pattern of the
    // boards' dynamic RAM; a device whose memory powers on cleared says no
    // and gets it zeroed.
    bool m_powerOnPattern = true;
    bool m_memoryFailed = false;

    // Keeps the text as the last error and hands it to the handler.
    void ReportError(const std::wstring& text);

private:
    bool ReadAsByte(uint16_t addr, uint8_t& value, int& wait, unsigned flags) {
        uint16_t v = 0;
        const bool ok = Read(addr, v, wait, flags);
        value = uint8_t(v);
        return ok;
    }
    // Tells the bus that the entries of the pages in the mask (bit i: page
    // i) changed.
    void PagesChanged(unsigned pages);

    const CRomResolver* m_pRoms;
    ErrorHandler m_onError;
    std::wstring m_lastError;
    friend class CSystemBus;
    std::vector<uint8_t> m_Memory;
    std::vector<MemMapEntry> m_MemoryMap;
    CSystemBus* m_pBus = nullptr;  // the bus this device is on, if any
    std::unique_ptr<CRegisterTable> m_registers;
};
