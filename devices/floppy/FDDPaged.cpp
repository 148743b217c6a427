/*
 * Implements two floppy controllers that also page RAM and ROM in 4 KB units into the addresses
 * from 0100000 up. A write to the state register goes both to the floppy control and to
 * SetControl, which changes the paging in two stages: one write arms the latch and a later one
 * commits mode and page. MakeMemoryMap turns the table row of the mode into the map that Read and
 * Write look up. The second controller reuses this with its own table and adds a pair of hard
 * disks. Reset, ROM loading, debugger edits and state loading rebuild the map as well.
 */
#include "devices/floppy/FDDPaged.h"

#include <algorithm>
#include <new>

#include "base/StateArchive.h"
#include "base/StringTable.h"
#include "config/BKModels.h"
#include "config/MSF.h"
#include "core/DeviceContext.h"
#include "core/RegisterTable.h"
#include "core/DeviceFactory.h"
#include "core/MemoryAccess.h"
#include "core/RomResolver.h"

namespace {
constexpr int kRegisterWait = 4;
constexpr uint32_t kUnit = 4096;
constexpr uint32_t kRomBytes = 8192;
enum : uint16_t { REG_STATE = 0177130, REG_DATA = 0177132 };

constexpr int8_t N = -1;  // nothing in the page
constexpr int8_t R = -2;  // the ROM

// Board flags: the BK-0010 ROM page 0100000, the BK-0011 system ROM page,
// the BK-0011 extra-ROM selection.
constexpr CFDD_A16M::ModeRow kA16MRows[8] = {
    {{1, 1, 0}, 0, 0, {N, N, N, N, 0, 1, 2, 3}, 7, -1},
    {{1, 1, 1}, 0, 0, {0, 1, N, N, N, N, N, N}, -1, 0},
    {{0, 1, 0}, 0, 0, {N, N, N, N, 0, 1, 2, N}, -1, -1},
    {{0, 1, 1}, 0, 0, {N, N, 2, 3, 0, 1, R, N}, -1, -1},
    {{1, 0, 0}, 0, 0, {0, 1, 2, 3, N, N, R, N}, -1, 0},
    {{1, 0, 1}, 0, 0, {0, 1, 2, 3, N, N, R, N}, -1, -1},
    {{0, 0, 0}, 0, 0, {N, N, N, N, N, N, R, N}, -1, -1},
    {{0, 0, 1}, 0, 0, {N, N, 2, 3, 0, 1, R, R}, -1, -1},
};
// The page list gives the eight 4 KB windows in address order from 0100000. In the fourth row
// window 4, at 0140000, shows RAM page 5 and window 5 shows page 4, while window 6 holds the ROM.
constexpr CFDD_A16M::ModeRow kSMKRows[8] = {
    {{1, 1, 0}, 0, 1, {N, N, N, N, 4, 5, 6, 7}, -1, -1},
    {{1, 1, 1}, 1, 0, {4, 5, 6, 7, 0, 1, 2, 3}, -1, -1},
    {{0, 1, 0}, 0, 0, {N, N, N, N, 4, 5, 6, 7}, -1, -1},
    {{0, 1, 1}, 0, 0, {N, N, 2, 3, 5, 4, R, 7}, -1, -1},
    {{1, 1, 1}, 0, 1, {0, 1, 2, 3, 4, 5, 6, 7}, -1, 0},
    {{1, 1, 1}, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, -1, -1},
    {{0, 0, 0}, 0, 0, {N, N, N, N, N, N, R, 7}, -1, -1},
    {{0, 1, 1}, 1, 0, {N, N, 6, 7, 0, 1, R, R}, -1, -1},
};
}  // namespace

// ------------------------------------------------------------ set-up ---

CFDD_A16M::CFDD_A16M(CDeviceContext& machine) : CFDDStd326(machine) { m_nMemorySize = 0x6000; }
CFDD_A16M::~CFDD_A16M() = default;

// Runs after the base constructor and replaces its size: 0x80000 bytes of RAM, units 0 to 127,
// then 8 KB for the ROM from unit 128.
CFDD_SMK512::CFDD_SMK512(CDeviceContext& machine) : CFDD_A16M(machine) { m_nMemorySize = 0x82000; }
CFDD_SMK512::~CFDD_SMK512() = default;

const CFDDStd326::RomEntry& CFDD_A16M::RomTableEntry() const {
    static const RomEntry e{IDS_KEY_FDD_A16M, 4};
    return e;
}

const CFDDStd326::RomEntry& CFDD_SMK512::RomTableEntry() const {
    static const RomEntry e{IDS_KEY_FDD_SMK512, 128};
    return e;
}

const CFDD_A16M::ModeRow& CFDD_A16M::Row(int mode) const {
    return kA16MRows[mode & 7];
}

const CFDD_A16M::ModeRow& CFDD_SMK512::Row(int mode) const {
    return kSMKRows[mode & 7];
}

bool CFDD_A16M::LoadRoms(uint16_t) {
    const RomEntry& e = RomTableEntry();
    // The unit number stands where the base takes an 8 KB bank.
    const RomImage image = Roms().Image(e.key, e.bank);
    m_nIOBoundary = 0177600;
    return LoadRomModules(&image, 1);
}

// Always returns true; a failed load shows only in the cleared ROM bit, which makes the ROM
// windows unreadable when the map is rebuilt. An entry that would run past the memory is skipped:
// unit 4 ends at 0x4000 + 0x2000 = 0x6000, which just fits the smaller controller.
bool CFDD_A16M::LoadRomModules(const RomImage* table, size_t count) {
    // The controller's ROM units are 4 KB; a file is read up to 8 KB, the
    // rest of the 8 KB zero.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t offset = table[i].bank * kUnit;
        if (offset + kRomBytes > GetMemorySize()) {
            continue;
        }
        std::fill(GetMemory() + offset, GetMemory() + offset + kRomBytes, 0);
        if (LoadRomModule(table[i].file, offset, table[i].bank)) {
            m_nROMBankMask |= RomBit();
        } else {
            m_nROMBankMask &= ~RomBit();
        }
    }
    MakeMemoryMap();
    return true;
}

void CFDD_A16M::OnRomLoaded(uint32_t bytes, unsigned unit) {
    if (unit == RomUnit() && bytes <= kUnit) {
        m_nIOBoundary = 0170000;
    }
}

// Rebuilds all eight windows from the row of the current mode, so it has to be called after a
// change of the mode bits, the page bits or the ROM's presence. It also passes on the board's ROM
// flags.
void CFDD_A16M::MakeMemoryMap() {
    if (GetMemMapSize() < 8) {
        return;
    }
    const ModeRow& row = Row(GetMode());
    m_topRead = row.topRead;
    m_topWrite = row.topWrite;
    m_machine.SetBoardRomPages(row.board[0], row.board[1], row.board[2]);
    const bool rom = (m_nROMBankMask & RomBit()) != 0;
    MemMapEntry map[8];
    for (unsigned i = 0; i < 8; ++i) {
        const int8_t t = row.page[i];
        if (t == PAGE_ROM) {
            map[i] = MemMapEntry{rom, false, RomUnit(), RomUnit() * kUnit, kRegisterWait};
        } else if (t >= 0) {
            const unsigned u = RamUnit(t);
            map[i] = MemMapEntry{true, true, u, u * kUnit, RamTiming()};
        }
    }
    if (row.notReadable >= 0) {
        map[row.notReadable].readable = false;
    }
    if (row.notWritable >= 0) {
        map[row.notWritable].writable = false;
    }
    SetMemMap(map, 8);
}

PageRole CFDD_A16M::GetPageRole(unsigned page) const {
    if (page < 4) {
        return PageRole::Silent;
    }
    if (page == 7) {
        return PageRole::Custom;  // the registers
    }
    // An 8 KB page of the bus is two of the controller's 4 KB pages.
    const unsigned a = 2 * (page - 4);
    // Bus page 5 checks windows 2 and 3, that is 0120000 to 0137777. One usable window is enough,
    // so the answer can change with the mode.
    for (unsigned i = a; i < a + 2 && i < GetMemMapSize(); ++i) {
        const MemMapEntry& e = GetMemMapEntry(i);
        if (e.readable || e.writable) {
            return PageRole::Custom;
        }
    }
    return PageRole::Silent;
}

bool CFDD_A16M::Configure() {
    if (!CFDDStd326::Configure()) {
        return false;
    }
    // The derived controller runs this too and registers regions of its own, hence the ID test.
    if (GetDeviceID() == MPI_FDD_A16M) {
        m_machine.AddMemoryRegion(L"A16M:0", 0100000, 0x4000, GetMemory());
    }
    return true;
}

bool CFDD_SMK512::Configure() {
    if (!CFDD_A16M::Configure()) {
        return false;
    }
    // Sixteen pages of 32 KB make 0x80000 bytes and end where the ROM begins; the name table has
    // to have an entry for each.
    for (int p = 0; p < 16; ++p) {
        wchar_t name[32];
        std::swprintf(name, 32, L"SMK:%02d (%ls)", p, std::wstring(g_SMK512ModeNames[p]).c_str());
        m_machine.AddMemoryRegion(name, 0100000, 0x8000, GetMemory() + size_t(p) * 0x8000);
    }
    return true;
}

// The map is built for the starting mode and again by LoadRoms, once it is known whether the ROM
// is there. Only after that can the disk driver be looked for, so the order matters.
bool CFDD_A16M::Reset(uint16_t) {
    m_modeBits = 0160;
    m_pageBits = 0;
    m_optionBits = 0;
    MakeMemoryMap();
    m_machine.DisableBoardUpperRom();
    const bool ok = LoadRoms(0);
    if (m_nROMBankMask & RomBit()) {
        DetectDiskDriver(0160372, 0161564);
    } else {
        SetDiskHook(0177777, 0177777);
    }
    ResetTickCounter();
    ResetState();
    return ok;
}

void CFDD_SMK512::ResetState() {
    CFDD_A16M::ResetState();
    ResetHddPair(m_hdd);
}

// Returns mode and page to their starting values but, unlike Reset, leaves m_optionBits and the
// loaded ROM as they are.
void CFDD_A16M::RestartPaging() {
    m_modeBits = 0160;
    MakeMemoryMap();
    m_pageBits = 0;
    MakeMemoryMap();
}

// Gathers four scattered latch bits into a page number from 0 to 15: 02011 gives 1 + 4 + 8 = 13.
int CFDD_SMK512::GetPage() const {
    return ((m_pageBits & 02000) ? 1 : 0) | ((m_pageBits & 04) ? 2 : 0) | ((m_pageBits & 010) ? 4 : 0) |
           ((m_pageBits & 01) ? 8 : 0);
}

// ---------------------------------------------------------- protocol ---

void CFDD_A16M::SetControl(uint16_t v) {
    // The option bits act at once on every write, armed or not. Bits 04 and 010 are also in the
    // page mask 0x40D, but as page bits they count only when the latch commits.
    m_optionBits = v & 014;
    if (GetDeviceID() == MPI_FDD_A16M) {
        m_machine.SetBoardUpperRom((v & 010) == 0);
    }
    if (!m_armed) {
        m_armed = Arms(v);
        return;
    }
    m_pendingMode = v & 0x70;
    m_pendingPage = v & 0x40D;
    // A further arming write only refreshes the pending values and keeps the latch armed; the
    // first write that does not arm commits the paging and closes the latch.
    if (Arms(v)) {
        return;
    }
    m_pageBits = v & 0x40D;
    m_modeBits = v & 0x70;
    m_armed = false;
    MakeMemoryMap();
}

// -------------------------------------------------------- bus accesses ---

bool CFDD_A16M::ReadIO(uint16_t addr, uint16_t& value, unsigned flags) {
    value = 0;
    const uint16_t reg = addr & 0177776;
    if (reg == REG_STATE || reg == REG_DATA) {
        // With this bit set the two registers no longer answer reads, which leaves the memory
        // beneath to show alone. WriteIO does not test it, so a write to 0177130 can clear it
        // again.
        if (m_optionBits & 04) {
            return false;
        }
        uint16_t w;
        if (flags & IOF_DEBUG) {
            w = reg == REG_STATE ? m_state : m_read;
        } else {
            w = reg == REG_STATE ? ReadState() : ReadData();
        }
        value = (flags & IOF_BYTE) ? uint16_t((addr & 1) ? w >> 8 : w & 0xFF) : w;
        return true;
    }
    return ReadHdd(addr, value, flags);
}

bool CFDD_A16M::WriteIO(uint16_t addr, uint16_t value, unsigned flags) {
    const uint16_t reg = addr & 0177776;
    if (reg == REG_STATE || reg == REG_DATA) {
        if ((flags & IOF_BYTE) && (addr & 1)) {
            return true;  // the high half: answered, ignored
        }
        if (reg == REG_STATE) {
            WriteControl(value);
            SetControl(value);
        } else {
            WriteData(value);
        }
        return true;
    }
    return WriteHdd(addr, value, flags);
}

bool CFDD_A16M::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    value = 0;
    wait = 0;
    if (addr < 0100000) {
        return false;
    }
    uint16_t reg = 0;
    const bool io = ReadIO(addr, reg, flags);
    if (io) {
        wait = kRegisterWait;
    }
    // Address bits 12 to 14 pick the window: 0164000 falls in window 6 at offset 04000.
    const MemMapEntry& e = GetMemMapEntry((addr >> 12) & 7);
    const bool mem = e.readable && TopRead(addr);
    uint16_t m = 0;
    if (mem) {
        wait = std::max(wait, int(e.timing));
        const uint8_t* p = GetMemory() + e.offset;
        m = (flags & IOF_BYTE) ? memaccess::LoadByte(p + (addr & 07777)) : memaccess::LoadWord(p + (addr & 07776));
    }
    // Registers and memory can both answer one address; their values are then ORed, and the longer
    // wait counts.
    value = uint16_t(reg | m);
    return io || mem;
}

bool CFDD_A16M::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    wait = 0;
    if (addr < 0100000) {
        return false;
    }
    const bool io = WriteIO(addr, value, flags);
    if (io) {
        wait = kRegisterWait;
    }
    const MemMapEntry& e = GetMemMapEntry((addr >> 12) & 7);
    bool mem;
    if (flags & IOF_DEBUG) {
        // The debugger may write wherever the window is readable or writable, which includes a
        // loaded ROM; the CPU needs a writable window.
        mem = (e.readable || e.writable) && (TopRead(addr) || TopWrite(addr));
    } else {
        mem = e.writable && TopWrite(addr);
    }
    if (mem) {
        wait = std::max(wait, int(e.timing));
        uint8_t* p = GetMemory() + e.offset;
        if (flags & IOF_BYTE) {
            memaccess::StoreByte(p + (addr & 07777), uint8_t(value));
        } else {
            memaccess::StoreWord(p + (addr & 07776), value);
        }
    }
    return io || mem;
}

// ------------------------------------------------ the debugger's view ---

void CFDD_A16M::PublishRegisters(CRegisterTable& table) {
    CFDDStd326::PublishRegisters(table);
    // An edit takes effect at once, without the arming that SetControl asks for.
    table.Add(L"Режим", 0, RegisterSide::ReadWrite, [this] { return uint16_t(m_modeBits); }, [this](uint16_t v) {
        m_modeBits = v & 0x70;
        MakeMemoryMap();
    });
    table.Add(L"Код стр.", 0, RegisterSide::ReadWrite, [this] { return uint16_t(m_pageBits); }, [this](uint16_t v) {
        m_pageBits = v;
        MakeMemoryMap();
    });
}

void CFDD_SMK512::PublishRegisters(CRegisterTable& table) {
    CFDD_A16M::PublishRegisters(table);
    PublishHddPair(table, m_hdd);
}

// ---------------------------------------------------- the hard disks ---

namespace {
// The register behind a word of the SMK512's window, by byte: even byte,
// odd byte (-1: none).
constexpr int kSMKRead[8][2] = {
    {CHDD::REG_STATUS, CHDD::REG_ADDRESS}, {CHDD::REG_DEVHEAD, CHDD::REG_ALTSTATUS},
    {CHDD::REG_CYL_HIGH, CHDD::REG_CYL_HIGH}, {CHDD::REG_CYL_LOW, CHDD::REG_CYL_LOW},
    {CHDD::REG_SECTOR, CHDD::REG_SECTOR}, {CHDD::REG_COUNT, CHDD::REG_COUNT},
    {CHDD::REG_ERROR, CHDD::REG_ERROR}, {CHDD::REG_DATA, CHDD::REG_DATA},
};
constexpr int kSMKWrite[8][2] = {
    {CHDD::REG_STATUS, -1}, {CHDD::REG_DEVHEAD, CHDD::REG_ALTSTATUS},
    {CHDD::REG_CYL_HIGH, CHDD::REG_CYL_HIGH}, {CHDD::REG_CYL_LOW, CHDD::REG_CYL_LOW},
    {CHDD::REG_SECTOR, CHDD::REG_SECTOR}, {CHDD::REG_COUNT, CHDD::REG_COUNT},
    {CHDD::REG_ERROR, CHDD::REG_ERROR}, {CHDD::REG_DATA, CHDD::REG_DATA},
};
}  // namespace

bool CFDD_SMK512::ReadHdd(uint16_t addr, uint16_t& value, unsigned flags) {
    if (addr < 0177740 || addr > 0177757) {
        return false;
    }
    const bool odd = (flags & IOF_BYTE) && (addr & 1);
    const int reg = kSMKRead[(addr >> 1) & 7][odd ? 1 : 0];
    const uint16_t w = uint16_t(~ReadHddPairReg(m_hdd, reg, (flags & IOF_DEBUG) != 0));
    // A byte of a register that has two is that register's low byte; the
    // others give their high byte at the odd address.
    if (flags & IOF_BYTE) {
        // Only the first two words of the window pair different registers. A byte read of 0177741
        // gives the low byte of REG_ADDRESS, one of 0177757 the high byte of REG_DATA.
        const bool twoRegs = (addr & 016) <= 2;
        value = uint16_t(odd && !twoRegs ? w >> 8 : w & 0xFF);
    } else {
        value = w;
    }
    return true;
}

bool CFDD_SMK512::WriteHdd(uint16_t addr, uint16_t value, unsigned flags) {
    if (addr < 0177740 || addr > 0177757) {
        return false;
    }
    const bool odd = (flags & IOF_BYTE) && (addr & 1);
    const int reg = kSMKWrite[(addr >> 1) & 7][odd ? 1 : 0];
    if (reg < 0) {
        return true;
    }
    const bool twoRegs = (addr & 016) <= 2;
    if ((flags & IOF_BYTE) && odd && !twoRegs) {
        // The low half becomes 0, so after the complement the drive gets 0xFF there: a byte of
        // 0x12 goes out as 0xEDFF.
        value = uint16_t(value << 8);  // the high half of the register
    }
    // An access to an ATA data port moves the transfer on, so a debugger write to it is answered
    // but not passed to the drive.
    if (!(flags & IOF_DEBUG) || reg != CHDD::REG_DATA) {
        WriteHddPairReg(m_hdd, reg, uint16_t(~value));
    }
    return true;
}

void CFDD_SMK512::DetachAll() {
    CFDD_A16M::DetachAll();
    for (CHDD& d : m_hdd.drive) {
        d.Detach();
    }
}

void CFDD_SMK512::AttachFromConfig() {
    CFDD_A16M::AttachFromConfig();
    AttachHddPairFromConfig(m_hdd, m_machine.Settings());
}

// -------------------------------------------------------- state files ---

void CFDD_A16M::PagingFields(CStateArchive& ar) {
    ar.Value(m_pageBits, m_optionBits, m_modeBits);
    // A state file is outside input: only the bits the latch can hold.
    ar.Check((m_pageBits & ~0x40Du) == 0 && (m_optionBits & ~014u) == 0 && (m_modeBits & ~0x70u) == 0);
    // The map and the board's ROM switch are not stored but derived from the three fields, and
    // only once those have passed the check.
    if (ar.IsLoading() && ar.Ok()) {
        if (GetDeviceID() == MPI_FDD_A16M) {
            m_machine.SetBoardUpperRom((m_optionBits & 010) == 0);
        }
        MakeMemoryMap();
    }
}

bool CFDD_A16M::SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) {
    return msf.StateBlock(MSF_CUSTOM_DATA | kMSFLongHeader, blockId, false,
                          [this](CStateArchive& ar) { PagingFields(ar); });
}

// ------------------------------------------------------ registration ---

namespace {
std::unique_ptr<CBKMPIDevice> MakeA16M(CDeviceContext& machine) { return std::make_unique<CFDD_A16M>(machine); }
std::unique_ptr<CBKMPIDevice> MakeSMK512(CDeviceContext& machine) { return std::make_unique<CFDD_SMK512>(machine); }
}  // namespace

void RegisterPagedControllers() {
    RegisterDeviceCreator(MPI_FDD_A16M, &MakeA16M);
    RegisterDeviceCreator(MPI_FDD_SMK512, &MakeSMK512);
}
