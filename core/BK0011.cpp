#include "core/BK0011.h"

#include <cstdio>
#include <new>
#include <span>

#include "config/Config.h"
#include "core/RomResolver.h"
#include "config/MSF.h"
#include "core/DeviceContext.h"
#include "core/PlatformLinks.h"
#include "base/FileNames.h"
#include "base/StringTable.h"

namespace {
constexpr uint32_t kBankSize = 8192;
constexpr unsigned kSystemRomBank = 24;

enum : uint16_t {
    SR_WRITTEN = 04,      // 0177716 bit 2: set by a program write
    SR_PAGE_WORD = 04000,  // 0177716 bit 11: the word written is a page word
};

// The ROM unit window 2 shows for page register r, or 0 for RAM. The first
// matching bit wins.
unsigned RomUnit(uint16_t r, bool extRom) {
    if (r & 1) return 8;
    if (r & 2) return 9;
    if (r & 010) return 10;
    if ((r & 020) || extRom) return 11;
    return 0;
}

MemMapEntry RamBank(unsigned bank) { return MemMapEntry{true, true, bank, bank * kBankSize, 0}; }
}  // namespace

CBK0011M::CBK0011M(CDeviceContext& machine) : CBK001001(machine) {
    m_startWord = 0140000;
}

// -------------------------------------------------------------- ROMs ---

const CBK001001::RomSocket* CBK0011M::RomTable(size_t& count) const {
    static const RomSocket table[] = {
        {IDS_KEY_BK11M_BASIC2, 16},           {IDS_KEY_BK11M_BASIC3, 17},
        {IDS_KEY_BK11M_BASIC1, 18},           {IDS_KEY_BK11M_MONITOR_EXT, 19},
        {IDS_KEY_BK11M_MONITOR_BOS, 24},      {IDS_KEY_BK11_OPTIONAL_PAGE12_1, 20},
        {IDS_KEY_BK11_OPTIONAL_PAGE12_2, 21}, {IDS_KEY_BK11_OPTIONAL_PAGE13_1, 22},
        {IDS_KEY_BK11_OPTIONAL_PAGE13_2, 23},
    };
    count = 9;
    return table;
}

const CBK001001::RomSocket* CBK0011::RomTable(size_t& count) const {
    static const RomSocket table[] = {
        {IDS_KEY_BK11_BASIC2, 16},
        {IDS_KEY_BK11_BASIC3, 17},
        {IDS_KEY_BK11_BASIC1, 18},
        {IDS_KEY_BK11_MONITOR_EXT, 19},
        {IDS_KEY_BK11_MONITOR_BOS, 24},
        {IDS_KEY_BK11_OPTIONAL_PAGE12_1, 20},
        {IDS_KEY_BK11_OPTIONAL_PAGE12_2, 21},
        {IDS_KEY_BK11_OPTIONAL_PAGE13_1, 22},
        {IDS_KEY_BK11_OPTIONAL_PAGE13_2, 23},
    };
    count = 9;
    return table;
}

bool CBK0011M::LoadRomModules(const RomImage* table, size_t count) {
    m_nROMBankMask = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned bank = table[i].bank;
        if (bank >= 32) {
            continue;
        }
        const uint32_t bit = 1u << bank;
        // "<empty>" and a file that cannot be had both leave the bank empty;
        // LoadRomModule has shown the message for the latter.
        if (LoadRomModule(table[i].file, bank * kBankSize, bank)) {
            m_nROMBankMask |= bit;
        } else {
            m_nROMBankMask &= ~bit;
        }
    }
    for (unsigned i = 0; i < 8; ++i) {
        SetMemMapEntry(i, RamBank(i));
    }
    SetMemMapEntry(6, MemMapEntry{(m_nROMBankMask & (1u << kSystemRomBank)) != 0, false, kSystemRomBank,
                                  kSystemRomBank * kBankSize, 4});
    SetMemMapEntry(7, MemMapEntry{false, false, 7, 7 * kBankSize, 0});
    MakeMemoryMap();
    return true;
}

// ----------------------------------------------------------- memory ---

bool CBK0011M::InitMemory(uint16_t ioBoundary) {
    m_nMemorySize = kMemorySize;
    if (!CBK001001::InitMemory(ioBoundary)) {
        return false;
    }
    // The 128 KB of dynamic RAM power up in runs of eight equal words that
    // alternate 0 and 0177777; every eighth run repeats the one before it,
    // so the phase flips every 64 words.
    uint8_t* mem = GetMemory();
    const uint32_t words = GetMemorySize() / 2;
    uint16_t v = 0;
    for (uint32_t w = 0, run = 0; w < words; w += 8, ++run) {
        for (uint32_t k = w; k < w + 8 && k < words; ++k) {
            mem[2 * k] = uint8_t(v);
            mem[2 * k + 1] = uint8_t(v >> 8);
        }
        if ((run + 1) % 8 != 0) {
            v = uint16_t(~v);
        }
    }
    MapChanged();
    return true;
}

void CBK0011M::MakeMemoryMap() {
    const bool low = m_machine.Settings().lowRamFlag.load(std::memory_order_relaxed);
    const uint16_t r = m_pageReg;
    // Entries 6 and 7 stay as the ROM loading or DisableSystemRom left them;
    // the whole map goes to the bus at once.
    MemMapEntry map[8];
    for (unsigned i = 6; i < 8; ++i) {
        map[i] = GetMemMapSize() > i ? GetMemMapEntry(i) : MemMapEntry{false, false, i, i * kBankSize, 0};
    }
    auto ram = [low](unsigned bank) { return MemMapEntry{!low, !low, bank, bank * kBankSize, 0}; };
    map[0] = ram(0);
    map[1] = ram(1);
    const unsigned p1 = kPageTable[(r >> 12) & 7];
    map[2] = ram(2 * p1);
    map[3] = ram(2 * p1 + 1);
    if (const unsigned u = RomUnit(r, m_extRom)) {
        for (unsigned k = 0; k < 2; ++k) {
            const unsigned bank = 2 * u + k;
            map[4 + k] = MemMapEntry{(m_nROMBankMask & (1u << bank)) != 0, false, bank, bank * kBankSize, 4};
        }
    } else {
        const unsigned p2 = kPageTable[(r >> 8) & 7];
        map[4] = ram(2 * p2);
        map[5] = ram(2 * p2 + 1);
    }
    SetMemMap(map, 8);
}

bool CBK0011M::Configure() {
    m_nMemorySize = kMemorySize;
    if (!ConfigureMemory(0177600)) {
        return false;
    }
    m_machine.SetBoardFrequency(4000000);
    m_pageReg = 0;
    m_machine.BoardCPU().SelectTimingTables(this);
    uint8_t* mem = GetMemory();
    for (int p = 0; p < 8; ++p) {
        wchar_t name[16];
        std::swprintf(name, 16, L"БК11:%d", p);
        m_machine.AddMemoryRegion(name, p == 0 ? 0u : 0xFFFFFFFFu, 16384, mem + size_t(p) * 16384);
    }
    return true;
}

void CBK0011M::DisableSystemRom(bool hide) {
    MemMapEntry e = GetMemMapEntry(6);
    e.readable = !hide;
    e.writable = false;
    SetMemMapEntry(6, e);
}

void CBK0011M::SelectExtRom(bool on) {
    m_extRom = on;
    MakeMemoryMap();
}

void CBK0011M::MapPagesForAccess(int32_t first, int32_t second) {
    if (first >= 0) {
        const unsigned p = unsigned(first) & 7;
        SetMemMapEntry(2, RamBank(2 * p));
        SetMemMapEntry(3, RamBank(2 * p + 1));
    }
    if (second >= 0) {
        const unsigned p = unsigned(second) & 7;
        SetMemMapEntry(4, RamBank(2 * p));
        SetMemMapEntry(5, RamBank(2 * p + 1));
    }
}

// -------------------------------------------------------- registers ---

void CBK0011M::ResetState() {
    CBK001001::ResetState();
    ApplyPalette();
}

void CBK0011M::ApplyPalette() {
    if (CScreenLink* s = m_machine.Screen()) {
        s->SetPaletteOffset(m_palette & 07400);
    }
}

bool CBK0011M::WriteIO(uint16_t addr, uint16_t value, unsigned flags) {
    const uint16_t reg = addr & 0177776;
    if (reg != 0177662 && reg != 0177716) {
        return CBK001001::WriteIO(addr, value, flags);
    }
    if (flags & IOF_BYTE) {
        value = (addr & 1) ? uint16_t((value & 0377) << 8) : uint16_t(value & 0377);
    }
    const int32_t shown = GetScreenPage();
    if (reg == 0177662) {
        // Only bits 8-11, 14 and 15 are latched; the others keep theirs.
        m_palette = uint16_t(((m_palette ^ value) & 030377) ^ value);
        ApplyPalette();
    } else {
        WriteSysReg(value);
        if (!(flags & IOF_DEBUG)) {
            m_sysRegIn.fetch_or(SR_WRITTEN, std::memory_order_relaxed);
        }
    }
    if (GetScreenPage() != shown) {
        // The raster fetches from the other page from now on.
        m_machine.ScreenPageMoved();
    }
    return true;
}

bool CBK0011M::WriteTouchesClocks(uint16_t addr, uint16_t value, bool byte) const {
    if ((addr & 0177776) != 0177716) {
        return true;
    }
    // The word WriteIO makes of the write.
    const uint16_t word = !byte ? value : (addr & 1) ? uint16_t((value & 0377) << 8) : uint16_t(value & 0377);
    return (word & SR_PAGE_WORD) == 0;
}

void CBK0011M::WriteSysReg(uint16_t value) {
    // On the BK-0011M a page word changes only the pages; any other word
    // goes to the output latch.
    if (value & SR_PAGE_WORD) {
        SetMemoryPages(value);
    } else {
        SetSysRegOutput(value);
    }
}

void CBK0011::WriteSysReg(uint16_t value) {
    // The BK-0011 latches pages and output together, and only from a page
    // word.
    if (value & SR_PAGE_WORD) {
        SetMemoryPages(value);
        SetSysRegOutput(value);
    }
}

void CBK0011M::SetMemoryPages(uint16_t value) {
    m_pageReg = uint16_t((m_pageReg & 0100344) | (value & 077433));
    MakeMemoryMap();
}

void CBK0011::SetMemoryPages(uint16_t value) {
    m_pageReg = uint16_t((m_pageReg & 0100340) | (value & 077437));
    MakeMemoryMap();
}

void CBK0011M::SetSysRegOutput(uint16_t value) {
    m_sysRegOut = uint16_t((m_sysRegOut & 0167433) | (value & 010344));
    if (CSpeakerLink* s = m_machine.Speaker()) {
        s->SetData(m_sysRegOut);
    }
    m_machine.SoundChanged();  // the speaker and the tape motor
}

void CBK0011::SetSysRegOutput(uint16_t value) {
    m_sysRegOut = uint16_t((m_sysRegOut & 0177437) | (value & 0340));
    if (CSpeakerLink* s = m_machine.Speaker()) {
        s->SetData(m_sysRegOut);
    }
    m_machine.SoundChanged();  // the speaker and the tape motor
}

// ------------------------------------------------------ keys, hooks ---

void CBK0011M::StopKeyDown() {
    if (!StopLocked()) {
        m_machine.BoardCPU().StopKeyDown();
    }
}

void CBK0011M::StopKeyUp() {
    // A release while the key is locked is not seen: the next press then
    // raises nothing until a release gets through.
    if (!StopLocked()) {
        m_machine.BoardCPU().StopKeyUp();
    }
}

const CBK0011M::TapeHooks& CBK0011M::Hooks() const {
    static const TapeHooks h{0155170, 0155604, 0154614, 004767, 0165536};
    return h;
}

const CBK0011M::TapeHooks& CBK0011::Hooks() const {
    static const TapeHooks h{0144264, 0145006, 0143752, 016706, 074240};
    return h;
}

bool CBK0011M::OnInstructionHook(uint16_t pc) {
    if (CBK001001::OnInstructionHook(pc)) {
        return true;
    }
    const TapeHooks& h = Hooks();
    const uint16_t a = pc & 0177776;
    const bool save = a == h.save;
    if (!save && a != h.load) {
        return false;
    }
    if (!(save ? m_machine.Settings().emulateSaveTapeOperations : m_machine.Settings().emulateLoadTapeOperations)) {
        return false;
    }
    CRomRoutineLink* r = m_machine.RomRoutines();
    if (!r || m_machine.PeekWord(h.sigAddr) != h.sig0 || m_machine.PeekWord(uint16_t(h.sigAddr + 2)) != h.sig1) {
        return false;
    }
    return save ? r->EmulateTapeSave(a) : r->EmulateTapeLoad(a);
}

// ------------------------------------------------------ state files ---

bool CBK0011M::SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) {
    // One byte: the extra-ROM flag. The map follows from it and the page
    // register of the system-register block.
    return msf.StateBlock(MSF_CUSTOM_DATA | kMSFLongHeader, blockId, false, [this](CStateArchive& ar) {
        ar.Value(m_extRom);
        if (ar.IsLoading() && ar.Ok()) MakeMemoryMap();
    });
}
