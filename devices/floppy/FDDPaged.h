#pragma once
// The floppy controllers with paged memory: A16M (16 KB of RAM, a 4 KB
// ROM) and SMK512 (512 KB of RAM in sixteen 32 KB pages, a ROM and a pair
// of IDE hard disks).
//
// Both keep the standard controller's registers 0177130 and 0177132 and its
// drives A and B, and put eight 4 KB pages over 0100000-0177777 that a mode
// number fills with RAM units, the ROM or nothing; each mode also tells the
// board which of its own ROM pages to give up. Mode and page are written
// through the floppy control register with two writes: a first write arms
// the latch (bits 1 and 2 set: 06; on the SMK512 the low four bits exactly
// 06), the next write that does not arm again commits
//
//   bits 4-6   the mode (0-7)
//   bits 0, 2, 3, 10   the SMK512's 32 KB page: bit 10 gives 1, bit 2
//              gives 2, bit 3 gives 4, bit 0 gives 8
//
// and every write, armed or not, leaves its bits 2 and 3 as options: bit 2
// hides the floppy registers from reads, on the A16M bit 3 shows the
// board's ROM above 0120000 again. These are the standard controller's
// drive C and D selects: a system that polls four drives loses the
// registers' reads after selecting drive C until its next write.
//
// The SMK512's hard disks sit at 0177740-0177756 on an inverted bus (the
// drives see the complement of every word, the program reads the
// complement of theirs):
//
//   0177740  status / command (odd byte: drive address)
//   0177742  device/head (odd byte: alternate status / device control)
//   0177744  cylinder high    0177746  cylinder low
//   0177750  sector number    0177752  sector count
//   0177754  error / features 0177756  data
//
// Threads: the emulation thread makes every access; the hard disks' workers
// are behind CHDD.
#include <cstdint>

#include "devices/floppy/FDDStd.h"
#include "devices/ide/HDD.h"

class CStateArchive;

class CFDD_A16M : public CFDDStd326 {
public:
    explicit CFDD_A16M(CDeviceContext& machine);
    ~CFDD_A16M() override;

    // --- device operations ---
    bool LoadRoms(uint16_t startAddress) override;
    bool LoadRomModules(const RomImage* table, size_t count) override;
    void OnRomLoaded(uint32_t bytes, unsigned unit) override;
    void MakeMemoryMap() override;
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_FDD_A16M; }
    bool Reset(uint16_t startAddress) override;
    bool ReadIO(uint16_t addr, uint16_t& value, unsigned flags) override;
    bool WriteIO(uint16_t addr, uint16_t value, unsigned flags) override;
    // The registers and the paged memory over 0100000-0177777.
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    // Registers of their own beside the standard two: always asked.
    bool MayAnswerRead(uint16_t) override { return true; }
    bool WriteTouchesClocks(uint16_t, uint16_t, bool) const override { return true; }
    bool SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) override;
    PageRole GetPageRole(unsigned page) const override;
    // The standard registers, then the paging's mode ("Режим", bits 4-6)
    // and page code ("Код стр."): an edit rebuilds the memory map.
    void PublishRegisters(CRegisterTable& table) override;

    // --- controller operations ---
    // The paging protocol, after every write of the control register.
    virtual void SetControl(uint16_t value);
    void RestartPaging() override;

    // --- paging state, for the debugger and the tests ---
    int GetMode() const { return int(m_modeBits >> 4) & 7; }
    uint32_t GetPageBits() const { return m_pageBits; }
    uint32_t GetOptionBits() const { return m_optionBits; }
    bool IsArmed() const { return m_armed; }
    uint16_t GetPendingMode() const { return m_pendingMode; }
    uint16_t GetPendingPage() const { return m_pendingPage; }

    // One mode: the board's three flags, the SMK512's top enables, and the
    // eight 4 KB pages from 0100000 up.
    enum : int8_t { PAGE_NONE = -1, PAGE_ROM = -2 };
    struct ModeRow {
        bool board[3];
        bool topRead, topWrite;
        int8_t page[8];  // a RAM unit, PAGE_NONE or PAGE_ROM
        int8_t notReadable, notWritable;  // a page the row takes back, or -1
    };

protected:
    virtual const ModeRow& Row(int mode) const;
    virtual unsigned RomUnit() const { return 4; }
    virtual uint32_t RomBit() const { return 1u << 4; }
    virtual int RamTiming() const { return 2; }
    // The RAM unit of a page's unit number (the SMK512 adds the 32 KB page).
    virtual unsigned RamUnit(int unit) const { return unsigned(unit); }
    virtual bool Arms(uint16_t value) const { return (value & 06) == 06; }
    int DriveCount() const override { return 2; }
    const RomEntry& RomTableEntry() const override;
    // The SMK512's hard-disk window; nothing here.
    virtual bool ReadHdd(uint16_t addr, uint16_t& value, unsigned flags) {
        (void)addr, (void)value, (void)flags;
        return false;
    }
    virtual bool WriteHdd(uint16_t addr, uint16_t value, unsigned flags) {
        (void)addr, (void)value, (void)flags;
        return false;
    }
    // Whether the page entry serves the address (the SMK512's top enables).
    virtual bool TopRead(uint16_t) const { return true; }
    virtual bool TopWrite(uint16_t) const { return true; }
    void PagingFields(CStateArchive& ar);

    uint32_t m_pageBits = 0;
    uint32_t m_optionBits = 0;
    uint32_t m_modeBits = 0160;
    bool m_armed = false;
    uint16_t m_pendingMode = 0;
    uint16_t m_pendingPage = 0;
    bool m_topRead = false;
    bool m_topWrite = false;
};

class CFDD_SMK512 final : public CFDD_A16M {
public:
    explicit CFDD_SMK512(CDeviceContext& machine);
    ~CFDD_SMK512() override;

    MPIDeviceID GetDeviceID() const override { return MPI_FDD_SMK512; }
    bool Configure() override;
    void ResetState() override;
    void DetachAll() override;
    void AttachFromConfig() override;

    // The 32 KB page the page bits select (0-15).
    int GetPage() const;
    CHDD& GetHdd(int n) { return m_hdd.drive[n & 1]; }
    bool IsTopReadEnabled() const { return m_topRead; }
    bool IsTopWriteEnabled() const { return m_topWrite; }

protected:
    const ModeRow& Row(int mode) const override;
    unsigned RomUnit() const override { return 128; }
    uint32_t RomBit() const override { return 1u << 31; }
    int RamTiming() const override { return 4; }
    unsigned RamUnit(int unit) const override { return unsigned(unit + 8 * GetPage()); }
    bool Arms(uint16_t value) const override { return (value & 017) == 06; }
    const RomEntry& RomTableEntry() const override;
    bool ReadHdd(uint16_t addr, uint16_t& value, unsigned flags) override;
    bool WriteHdd(uint16_t addr, uint16_t value, unsigned flags) override;
    // The A16M's rows and both drives' task files.
    void PublishRegisters(CRegisterTable& table) override;
    bool TopRead(uint16_t addr) const override { return addr < 0177000 || m_topRead; }
    bool TopWrite(uint16_t addr) const override { return addr < 0177000 || m_topWrite; }

private:
    CHDDPair m_hdd;
};

// Registers the A16M and SMK512 with the device factory.
void RegisterPagedControllers();
