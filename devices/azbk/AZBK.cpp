#include "devices/azbk/AZBK.h"

#include <chrono>
#include <cstring>
#include <new>
#include <span>
#include <thread>

#include "base/Host.h"
#include "base/StateArchive.h"
#include "base/StringTable.h"
#include "config/Config.h"
#include "config/MSF.h"
#include "core/DeviceFactory.h"
#include "core/MemoryAccess.h"
#include "core/DeviceContext.h"
#include "core/RegisterTable.h"
#include "devices/sound/AYPair.h"
#include "devices/sound/Covox.h"

namespace {
constexpr uint16_t kIOBoundary = 0177000;
constexpr int kWait = 4;
// Pages 0100-0177 (card memory 0x40000-0x7FFFF) hold the card's ROMs.
constexpr bool IsRomPage(uint32_t page) { return page >= 0100 && page <= 0177; }

// The eight memory configurations (bits 4-6 of the mode register): three
// board flags (monitor ROM off, system ROM off, windows 8-11 from the
// configuration), two bytes the card keeps, and for windows 8-15 a page and
// a kind: 0 not the card's, 1 a page of the bank, 2 an absolute card page.
struct AzbkMemoryConfig {
    uint8_t flag[3];
    uint8_t byte3, byte4;
    struct {
        uint8_t page, kind;
    } win[8];
};
constexpr AzbkMemoryConfig kConfigs[8] = {
    {{1, 1, 0}, 0, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
    {{1, 1, 1}, 1, 0, {{4, 1}, {5, 1}, {6, 1}, {7, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
    {{0, 1, 0}, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
    {{0, 1, 1}, 0, 0, {{0, 0}, {0, 0}, {2, 1}, {3, 1}, {5, 1}, {4, 1}, {0, 2}, {7, 1}}},
    {{1, 1, 1}, 0, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
    {{1, 1, 1}, 0, 0, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
    {{0, 0, 0}, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 2}, {7, 1}}},
    {{0, 1, 1}, 1, 0, {{0, 0}, {0, 0}, {6, 1}, {7, 1}, {0, 1}, {1, 1}, {0110, 2}, {0100, 2}}},
};

uint16_t Merge(uint16_t old, uint16_t value, uint16_t bits) { return uint16_t((old & ~bits) | (value & bits)); }
}  // namespace

// ------------------------------------------------------------ life cycle ---

CAZBK::CAZBK(CDeviceContext& machine) : m_machine(machine), m_lineBuffer(kWidth, 0), m_rows(kHeight) {
    m_ownPageEntries = true;  // its last page answers nothing below the I/O page
    m_powerOnPattern = false;  // its 32 MB power on cleared
    m_still.pages.reserve(3 * 128);  // three planes of the largest buffer
    m_random.seed(5489u);
    m_random.seed(uint32_t(std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()));
    // The card owns 0177560-0177566, so no serial line comes with it; its
    // second AY chip is always there.
    m_machine.Settings().enableIRPSDevice = false;
    m_machine.Settings().secondAY8910Enabled = true;
    const AZBKAudioFactory& audio = AudioFactory();
    m_sound = std::make_unique<CBkSound>(audio ? audio() : nullptr);
    m_controller = std::make_unique<CAZBKController>(GetProgramDir() / "AZBK", *this);
}

CAZBK::~CAZBK() {
    // The player stops before the output it plays into goes.
    if (m_pcmPlayer) {
        m_pcmPlayer->Stop();
    }
    m_pcmPlayer.reset();
    m_sound.reset();
    m_controller.reset();
}

void CAZBK::RequestInterrupt(uint16_t vector) { m_machine.RequestInterrupt(vector); }

// Command 31: the shell restarts the machine on its own thread (a restart
// suspends the emulation thread, so it cannot run on that thread). Meanwhile
// the program that asked runs on no further: the emulation thread waits, at
// most a second, until the restart (or any stop) halts the machine.
void CAZBK::RequestRestart() {
    Host().OnRestartRequest();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (m_machine.IsRunning() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::wstring CAZBK::NetworkAdapter() const { return m_machine.Settings().azNetworkAdapter; }

void CAZBK::SetNetworkAdapter(const std::wstring& name) { m_machine.Settings().azNetworkAdapter = name; }

void CAZBK::TakeSettings() {
    const CConfig& cfg = m_machine.Settings();
    m_settings.win1Off = cfg.azWin1Off;
    m_settings.az037Off = cfg.az037Off;
    m_settings.oneAY = cfg.multiAYWorkMode == 1 && !cfg.secondAY8910Enabled;
}

// ---------------------------------------------------------------- memory ---

bool CAZBK::InitMemory(uint16_t ioBoundary) {
    m_nMemorySize = kAzbkMemorySize;
    if (!CBKMPIDevice::InitMemory(ioBoundary)) {
        ReportError(LoadStringW(IDS_OUT_OF_MEMORY));
        return false;
    }
    m_pageWrites.assign(kAzbkPages, 0);
    ++m_rowsChanged;  // the counters start again: no still picture stands on them
    ++m_pagingGen;
    m_blitter.SetMemory(GetMemory(), m_pageWrites.data());
    if (m_pcmPlayer) {
        m_pcmPlayer->SetMemory(GetMemory(), GetMemorySize());
    } else {
        m_pcmPlayer = std::make_unique<CAZBKPcm>(*m_sound, GetMemory(), GetMemorySize());
    }
    for (unsigned i = 0; i < 16; ++i) {
        m_win[i] = MemMapEntry{false, false, i, i * kAzbkPageSize, kWait};
    }
    m_mappedMask = m_wpMask = m_wtMask = 0;
    m_cfgMapped = m_cfgWriteProtect = 0;
    return true;
}

void CAZBK::SetWindow(unsigned i, unsigned page) {
    page &= kAzbkPages - 1;
    m_win[i].bank = page;
    m_win[i].offset = page * kAzbkPageSize;
    m_win[i].timing = kWait;
}

void CAZBK::MakeMemoryMap() {
    ++m_pagingGen;  // the pages of a memory configuration, a reset or a loaded state
    UpdateWindows(0177777);
}

// The BK-0011 paging rewrites the windows at every page switch, thousands
// of times a second, and moves a few of them: only the windows asked for
// whose page or mask bits changed are worked out again.
void CAZBK::UpdateWindows(uint16_t which) {
    uint8_t* mem = GetMemory();
    const bool whole = GetMemMapSize() != 16 || mem != m_mapMemory;
    if (whole) {
        which = 0177777;
    }
    m_mapMemory = mem;
    bool changed = whole;
    for (unsigned i = 0; i < 16; ++i) {
        if (!(which & (1u << i))) {
            continue;
        }
        MemMapEntry& e = m_win[i];
        const uint16_t bit = uint16_t(1u << i);
        const uint32_t key = e.bank | ((m_mappedMask & bit) ? 1u << 16 : 0) | ((m_wpMask & bit) ? 1u << 17 : 0) |
                             ((m_wtMask & bit) ? 1u << 18 : 0) | (uint32_t(e.timing & 0377) << 20);
        if (!whole && key == m_winKey[i] && e.offset == e.bank * kAzbkPageSize) {
            continue;
        }
        m_winKey[i] = key;
        const bool mapped = (m_mappedMask & bit) != 0;
        e.readable = mapped;
        e.writable = mapped && !IsRomPage(e.bank) && !(m_wpMask & bit);
        m_readPtr[i] = e.readable && mem ? mem + e.offset : nullptr;
        m_writePtr[i] = e.writable && mem ? mem + e.offset : nullptr;
        const bool copies = !mapped && (m_wtMask & bit) && !IsRomPage(e.bank) && !(m_wpMask & bit);
        m_copies[i] = copies && mem ? WriteCopy{mem + e.offset, &m_pageWrites[e.bank], Shown(e.bank)} : WriteCopy{};
        changed = true;
    }
    // The bus never serves the card's pages from the map (they are Custom
    // or Silent), so it works out its page map again only when a role
    // changes.
    if (changed) {
        StoreMemMap(m_win, 16);
    }
    PublishRoles();
}

void CAZBK::PublishRoles() {
    const uint16_t roles = uint16_t(m_mappedMask | m_wtMask);
    const uint16_t reads = m_mappedMask;
    if (!m_mapPublished || roles != m_rolesPublished || reads != m_readsPublished) {
        m_mapPublished = true;
        m_rolesPublished = roles;
        m_readsPublished = reads;
        for (unsigned page = 0; page < 8; ++page) {
            const uint16_t bits = uint16_t(3u << (2 * page));
            m_pageRole[page] = (reads & bits)   ? PageRole::Custom
                               : (roles & bits) ? (page >= 7 ? PageRole::Custom : PageRole::Copies)
                               : page >= 7      ? PageRole::Mapped
                                                : PageRole::Silent;
            m_pageReadRole[page] = (reads & bits) ? PageRole::Custom : page >= 7 ? PageRole::Mapped : PageRole::Silent;
        }
        MapChanged();
    }
}

// In the 8 KB page of windows 2p and 2p+1 the card answers only where one of
// them is mapped; the I/O page's registers from the I/O boundary on are
// always its own. The bus never serves the card's memory from its map: a
// page where the card may answer is Custom, a page whose windows only write
// through has the bus store the copies, and the last page, without such a
// window, is Mapped with an entry that answers nothing below the boundary.
PageRole CAZBK::GetPageRole(unsigned page) const { return m_pageRole[page & 7]; }

// A window that only writes through answers no read.
PageRole CAZBK::GetPageReadRole(unsigned page) const { return m_pageReadRole[page & 7]; }

MemMapEntry CAZBK::GetPageEntry(unsigned) const { return MemMapEntry{}; }

bool CAZBK::Configure() {
    SetVideoMode(m_videoMode.load(std::memory_order_relaxed));
    try {
        SetMemMap(m_win, 16);
        m_lineBuffer.assign(kWidth, 0);
    } catch (const std::bad_alloc&) {
        ReportError(LoadStringW(IDS_OUT_OF_MEMORY));
        return false;
    }
    if (!InitMemory(kIOBoundary)) {
        return false;
    }
    MakeMemoryMap();
    m_machine.AddMemoryRegion(L"AZBK", 0xFFFFFFFFu, 4096, GetMemory());
    TakeSettings();
    return true;
}

// ----------------------------------------------------------------- reset ---

bool CAZBK::Reset(uint16_t) {
    m_ay = dynamic_cast<CAYPair*>(m_machine.AYPair());
    m_covox = dynamic_cast<CCovox*>(m_machine.Covox());
    CScreenLink* screen = m_machine.Screen();
    SetTexture(screen ? screen->AZBKPixels() : nullptr);
    const bool loaded = m_controller->LoadConfig(GetMemory(), GetMemorySize());
    CardMemoryChanged();
    if (!loaded) {
        // Without its folder the card has no ROMs to start from: it leaves
        // the board's ROMs in place and the machine starts as it would
        // without the card.
        m_blitControl = 0;
        return true;
    }
    m_machine.SetBoardUpperRom(true);
    m_machine.SetBoardRomPages(true, true, false);
    RegisterReset();
    return true;
}

void CAZBK::ResetState() {
    m_controller->BusReset();
    if (m_ay) {
        const uint16_t sel = m_settings.oneAY ? 0x8000 : 0;
        m_ay->ResetChips(sel);
    }
}

void CAZBK::RegisterReset() {
    m_config &= 074767;
    m_sysMapped = m_sysWriteThrough = m_cfgMapped = m_cfgWriteProtect = 0;
    m_blitControl = 0;
    m_mappedMask = m_wpMask = m_wtMask = 0;
    std::memset(m_sysPages47, 0, sizeof(m_sysPages47));
    std::memset(m_sysPages811, 0, sizeof(m_sysPages811));
    std::memset(m_cfgPages, 0, sizeof(m_cfgPages));
    if (!m_settings.win1Off) {
        m_config = uint16_t((m_config | 040000) & ~020000);
    } else {
        m_config &= uint16_t(~040000);
    }
    m_mappedMask |= 0100000;
    SetWindow(15, 0100);
    m_restart = (m_config & 0700) == 0700 ? m_restart : 1;
    MakeMemoryMap();
}

// ------------------------------------------------------------ bus access ---

MOVRA_CPU_INLINE bool CAZBK::ReadIOInline(uint16_t addr, uint16_t& value, unsigned flags) {
    const uint16_t reg = addr & 0177776;
    uint16_t v = 0;
    if (!ReadRegister(reg, v, flags)) {
        value = 0;
        return false;
    }
    if (flags & IOF_BYTE) {
        if (reg == 0177206 && !(addr & 1)) {
            v = uint16_t(m_dacLeft >> 8);  // the 8-bit DAC reads its last sample
        } else {
            v = (addr & 1) ? uint16_t(v >> 8) : uint16_t(v & 0377);
        }
    }
    value = v;
    return true;
}

bool CAZBK::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    const unsigned i = addr >> 12;
    if (i == 15 && addr >= m_nIOBoundary) {
        uint16_t v = 0;
        const bool ok = ReadIOInline(addr, v, flags);
        value = !ok ? 0 : (flags & IOF_BYTE) ? uint8_t(v) : v;
        wait = ok ? kWait : 0;
        return ok;
    }
    if (const uint8_t* p = m_readPtr[i]) {
        value = (flags & IOF_BYTE) ? memaccess::LoadByte(p + (addr & 07777)) : memaccess::LoadWord(p + (addr & 07776));
        wait = kWait;
        return true;
    }
    value = 0;
    wait = 0;
    return false;
}

// A window that is not mapped but writes through keeps a copy of what the
// processor writes into the board's memory there. The copy obeys the same
// protection as a mapped write: ROM pages and write-protected windows keep
// their contents.
// The debugger writes as the CPU does.
bool CAZBK::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    const bool byte = (flags & IOF_BYTE) != 0;
    const unsigned i = addr >> 12;
    const uint16_t bit = uint16_t(1u << i);
    if (!(m_mappedMask & bit) && (m_wtMask & bit) && !IsRomPage(m_win[i].bank) && !(m_wpMask & bit)) {
        uint8_t* copy = GetMemory() + m_win[i].offset;
        byte ? memaccess::StoreByte(copy + (addr & 07777), uint8_t(value))
             : memaccess::StoreWord(copy + (addr & 07776), value);
        ++m_pageWrites[m_win[i].bank];
    }
    if (i == 15 && addr >= m_nIOBoundary) {
        const bool ok = WriteIO(addr, byte ? uint8_t(value) : value, flags & IOF_BYTE);
        wait = ok ? kWait : 0;
        return ok;
    }
    if (uint8_t* p = m_writePtr[i]) {
        byte ? memaccess::StoreByte(p + (addr & 07777), uint8_t(value)) : memaccess::StoreWord(p + (addr & 07776), value);
        ++m_pageWrites[m_win[i].bank];
        wait = kWait;
        return true;
    }
    wait = 0;
    return false;
}

// ------------------------------------------------------------- registers ---

void CAZBK::PublishRegisters(CRegisterTable& table) {
    struct Group {
        uint16_t first, last;  // word registers first, first + 2, ..., last
        bool written;
    };
    static const Group kGroups[] = {
        {0177300, 0177352, true},  // the mapper's windows and masks
        {0177160, 0177170, true},  // DMA
        {0177220, 0177226, true},  // the service controller
        {0177230, 0177232, true},  // the screen
        {0177240, 0177256, true},
        {0177234, 0177236, true},  // the palettes
        {0177200, 0177206, true},  // Covox
        {0177212, 0177212, true},
        {0177270, 0177272, false},  // the blitter
        {0177560, 0177566, false},  // the UART
    };
    auto add = [this, &table](uint16_t addr, bool byte, bool written) {
        const unsigned flags = IOF_DEBUG | (byte ? unsigned(IOF_BYTE) : 0u);
        RegisterRow& r = table.Add(
            CRegisterTable::AddressName(addr), addr, RegisterSide::ReadWrite,
            [this, addr, flags] {
                uint16_t v = 0;
                return ReadIO(addr, v, flags) ? v : uint16_t(0);
            },
            written ? std::function<void(uint16_t)>([this, addr](uint16_t v) { WriteIO(addr, v, 0); })
                    : std::function<void(uint16_t)>());
        if (byte) r.width = 8;
    };
    for (const Group& g : kGroups) {
        for (unsigned a = g.first; a <= g.last; a += 2) {
            add(uint16_t(a), false, g.written);
        }
    }
    // The AY ports: a byte each, written as a word as the pane writes them.
    for (uint16_t a = 0177172; a <= 0177175; ++a) {
        add(a, true, true);
    }
}

bool CAZBK::ReadIO(uint16_t addr, uint16_t& value, unsigned flags) { return ReadIOInline(addr, value, flags); }

bool CAZBK::ReadRegister(uint16_t reg, uint16_t& v, unsigned flags) {
    const bool debug = (flags & IOF_DEBUG) != 0;
    if (reg >= 0177300 && reg <= 0177336) {
        v = uint16_t(m_win[(reg - 0177300) / 2].bank);
        return true;
    }
    switch (reg) {
    case 0177130:
    case 0177132:
    case 0177176:
        v = 0;
        return true;
    case 0177160:
    case 0177162:
    case 0177164:
    case 0177166:
    case 0177170:
        v = m_pcmPlayer ? m_pcmPlayer->ReadRegister(reg) : 0;
        return true;
    case 0177172: v = uint16_t(m_ayReg[0] | (m_ayData[0] << 8)); return true;
    case 0177174: v = uint16_t(m_ayReg[1] | (m_ayData[1] << 8)); return true;
    case 0177200: v = m_dacLeft; return true;
    case 0177202: v = m_dacRight; return true;
    case 0177204: v = m_dacBoth; return true;
    case 0177206: v = uint16_t((m_dacRight & 0177400) | (m_dacLeft >> 8)); return true;
    case 0177212: v = m_dacControl; return true;
    case 0177220: v = m_controller->ReadStatus(); return true;
    case 0177222:
    case 0177224:
    case 0177226: {
        // The data registers exist only while the controller is ready.
        if (!m_controller->IsReady()) {
            return false;
        }
        v = reg == 0177222 ? (debug ? m_controller->PeekData() : m_controller->ReadData())
                           : reg == 0177224 ? 0 : 0776;
        return true;
    }
    case 0177230: v = m_videoMode.load(std::memory_order_relaxed); return true;
    case 0177232: v = m_base[0]; return true;
    case 0177234: v = m_paletteIndex; return true;
    case 0177236: {
        if (m_paletteIndex >= kAzbkPaletteSize) {
            v = 0;
            return true;
        }
        const uint32_t c = g_AzbkPalette[m_paletteIndex].load(std::memory_order_relaxed);
        v = uint16_t((((c >> 19) & 037) << 10) | (((c >> 11) & 037) << 5) | ((c >> 3) & 037));
        return true;
    }
    case 0177240: v = m_base[1]; return true;
    case 0177242: v = m_base[2]; return true;
    case 0177244: v = m_lineOffset[2]; return true;
    case 0177246: v = m_lineOffset[1]; return true;
    case 0177250: v = m_lineOffset[0]; return true;
    case 0177252: v = m_wordOffset[0]; return true;
    case 0177254: v = m_wordOffset[1]; return true;
    case 0177256: v = m_wordOffset[2]; return true;
    case 0177270: v = uint16_t(m_blitControl | (m_blitter.IsBusy() ? 0100000 : 0)); return true;
    case 0177272: v = m_blitPage; return true;
    case 0177340: v = m_mappedMask; return true;
    case 0177342: v = m_wpMask; return true;
    case 0177344: v = m_wtMask; return true;
    case 0177346: v = m_config; return true;
    case 0177350: v = m_lastMode; return true;
    case 0177352: v = m_lastSysReg; return true;
    case 0177370: v = 017; return true;
    case 0177550: v = debug ? m_lastRandom : NextRandom(); return true;
    case 0177560:
    case 0177562:
    case 0177564:
    case 0177566:
        v = m_general[(reg - 0177560) / 2];
        return true;
    case 0177716:
        if (m_restart) {
            v = 0170200;
        } else if ((m_config & 044000) == 044000 && (m_config & 01000)) {
            v = 0140200;
        } else {
            v = 0100200;
        }
        return true;
    default:
        return false;
    }
}

bool CAZBK::WriteIO(uint16_t addr, uint16_t value, unsigned flags) {
    const uint16_t reg = addr & 0177776;
    if (!(flags & IOF_BYTE)) {
        return WriteRegister(reg, value, false, flags);
    }
    const uint8_t b = uint8_t(value);
    if (addr & 1) {
        // An odd byte reaches only the AY data registers; the other odd
        // bytes of the card's registers are taken and dropped.
        if (addr == 0177173 || addr == 0177175) {
            WriteAyData(addr == 0177173 ? 0 : 1, b);
            return true;
        }
        if (reg == 0177350 || reg == 0177352 || reg == 0177716) {
            return false;  // registers the card never answers for a write
        }
        uint16_t probe = 0;
        return ReadRegister(reg, probe, IOF_DEBUG);
    }
    switch (reg) {
    case 0177172:
    case 0177174:
        WriteAyRegister(reg == 0177172 ? 0 : 1, b);
        return true;
    case 0177176:
        return true;
    default:
        return WriteRegister(reg, b, true, flags);
    }
}

void CAZBK::WriteAyRegister(int chip, uint8_t reg) {
    m_ayReg[chip] = reg;
    if (m_ay) {
        m_ay->SetChipRegister(chip, reg);
    }
}

void CAZBK::WriteAyData(int chip, uint8_t data) {
    m_ayData[chip] = data;
    if (m_ay) {
        m_ay->WriteChipData(chip, data);
    }
}

void CAZBK::SetDacLevels() {
    if (m_covox) {
        m_covox->SetSamples16(int16_t(m_dacLeft), int16_t(m_dacRight));
    }
}

bool CAZBK::WriteRegister(uint16_t reg, uint16_t value, bool byteWrite, unsigned flags) {
    (void)flags;
    if (reg >= 0177300 && reg <= 0177336) {
        SetWindow((reg - 0177300) / 2, value & 017777);
        MakeMemoryMap();
        return true;
    }
    switch (reg) {
    case 0177130:
        ModeRegisterWrite(value);
        return true;
    case 0177132:
    case 0177176:
        return true;
    case 0177160:
    case 0177162:
    case 0177164:
    case 0177166:
        if (m_pcmPlayer) {
            m_pcmPlayer->WriteRegister(reg, value);
        }
        return true;
    case 0177170:
        return true;
    case 0177172:
    case 0177174: {
        const int chip = reg == 0177172 ? 0 : 1;
        WriteAyRegister(chip, uint8_t(value));
        WriteAyData(chip, uint8_t(value >> 8));
        return true;
    }
    case 0177200:
        m_dacLeft = value;
        SetDacLevels();
        return true;
    case 0177202:
        m_dacRight = value;
        SetDacLevels();
        return true;
    case 0177204:
        m_dacLeft = m_dacRight = m_dacBoth = value;
        SetDacLevels();
        return true;
    case 0177206:
        // 8-bit samples, scaled to the 16-bit DAC.
        if (byteWrite) {
            m_dacLeft = m_dacRight = m_dacBoth = uint16_t((value & 0377) * 128);
        } else {
            m_dacLeft = uint16_t((value & 0377) * 128);
            m_dacRight = uint16_t((value >> 8) * 128);
        }
        SetDacLevels();
        return true;
    case 0177212:
        m_dacControl = value & 7;
        return true;
    case 0177220:
        m_controller->WriteStatus(value);
        return true;
    case 0177222:
    case 0177224:
    case 0177226:
        if (!m_controller->IsReady()) {
            return false;
        }
        if (reg == 0177222) {
            m_controller->WriteData(value);
        }
        return true;
    case 0177230:
        SetVideoMode(value);
        return true;
    case 0177232:
    case 0177240:
    case 0177242: {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_base[reg == 0177232 ? 0 : reg == 0177240 ? 1 : 2] = value & 017777;
        ++m_videoGen;
        UpdateShown();
        return true;
    }
    case 0177234:
        m_paletteIndex = value & 0777;
        return true;
    case 0177236:
        if (m_paletteIndex < kAzbkPaletteSize) {
            const uint32_t c = 0xFF000000u | (uint32_t((value >> 10) & 037) << 19) |
                               (uint32_t((value >> 5) & 037) << 11) | (uint32_t(value & 037) << 3);
            g_AzbkPalette[m_paletteIndex].store(c, std::memory_order_relaxed);
            g_AzbkPaletteGeneration.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    case 0177244: m_lineOffset[2] = value & 0777; ++m_videoGen; return true;
    case 0177246: m_lineOffset[1] = value & 0777; ++m_videoGen; return true;
    case 0177250: m_lineOffset[0] = value & 0777; ++m_videoGen; return true;
    case 0177252: m_wordOffset[0] = uint8_t(value); ++m_videoGen; return true;
    case 0177254: m_wordOffset[1] = uint8_t(value); ++m_videoGen; return true;
    case 0177256: m_wordOffset[2] = uint8_t(value); ++m_videoGen; return true;
    case 0177270:
        BlitterControlWrite(value);
        return true;
    case 0177272:
        m_blitPage = value & 017777;
        return true;
    case 0177340:
        m_mappedMask = value;
        MakeMemoryMap();
        return true;
    case 0177342:
        m_wpMask = value;
        MakeMemoryMap();
        return true;
    case 0177344:
        m_wtMask = value;
        MakeMemoryMap();
        return true;
    case 0177346:
        ConfigRegisterWrite(value);
        return true;
    case 0177370:
    case 0177550:
        return true;
    case 0177560:
    case 0177562:
    case 0177564:
    case 0177566:
        m_general[(reg - 0177560) / 2] = value;
        return true;
    case 0177662:
        return PaletteRegisterWrite(value);
    case 0177664: {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lineOffset[0] = uint16_t((value & 0377) - 0330);
        m_quarter = (value & 01000) ? 0 : 1;
        ++m_videoGen;
        return false;
    }
    case 0177714:
        if (!(m_dacControl & 2)) {
            m_dacLeft = uint16_t((value & 0377) << 8);
            if (m_dacControl & 1) {
                m_dacRight = value & 0177400;
            } else {
                m_dacRight = m_dacBoth = m_dacLeft;
            }
            SetDacLevels();
        }
        return false;
    case 0177716: {
        const bool paged = WriteSystemRegister(value);
        if (!(m_dacControl & 4) && !paged) {
            const uint16_t level = uint16_t(((value & 0144) | ((value & 4) ? 020 : 0)) * 01000);
            m_dacLeft = m_dacRight = m_dacBoth = level;
            SetDacLevels();
        }
        return false;
    }
    default:
        return false;
    }
}

// A page word the card takes moves only its windows: neither its lines nor
// the sound see it, so the loop may leave their clocks behind over it. Any
// other word at 0177716 and an even byte there set the DAC level; an odd
// byte there the card never takes. Every other register may touch a clock.
bool CAZBK::WriteTouchesClocks(uint16_t addr, uint16_t value, bool byte) const {
    if ((addr & 0177776) != 0177716) {
        return true;
    }
    if (byte) {
        return (addr & 1) == 0;
    }
    return !TakesPageWord(value);
}

void CAZBK::BlitterControlWrite(uint16_t value) {
    const uint16_t count = value & 0177;
    if (count == 0) {
        m_blitter.Stop();
        m_blitControl = value & 040177;
        return;
    }
    if (m_blitter.IsBusy()) {
        m_blitControl = Merge(m_blitControl, value, 0177);
        return;
    }
    if ((m_blitControl & 040000) && (value & 010000)) {
        m_blitter.Load(count, uint32_t(m_blitPage) * kAzbkPageSize);
    }
    m_blitControl = value & 040177;
}

uint16_t CAZBK::NextRandom() {
    const uint32_t x = m_random();
    m_mix = (x ^ m_mix) * 8253729u + 2396403u;
    const uint32_t y = m_random();
    m_mix = ((m_mix >> 7) | (m_mix << 22)) ^ y;
    m_lastRandom = uint16_t(m_mix);
    return m_lastRandom;
}

// ---------------------------------------------------- memory configuration ---

void CAZBK::ModeRegisterWrite(uint16_t value) {
    m_mode014 = value & 014;
    if (!m_modeArmed) {
        m_modeArmed = (value & 6) == 6;
        return;
    }
    if ((value & 6) == 6) {
        return;
    }
    m_modeArmed = false;
    m_configBits = value & 0160;
    m_romOptions = value & 02015;
    m_lastMode = value;
    SetMemoryMode();
}

void CAZBK::SetMemoryMode() {
    m_cfgActive = 1;
    const AzbkMemoryConfig& row = kConfigs[(m_configBits >> 4) & 7];
    m_cfgByte3 = row.byte3;
    m_cfgByte4 = row.byte4;
    m_machine.SetBoardRomPages(row.flag[0] != 0, row.flag[1] != 0, row.flag[2] != 0);
    unsigned bank = 0200;
    if (m_romOptions & 02000) bank += 010;
    if (m_romOptions & 4) bank += 020;
    if (m_romOptions & 010) bank += 040;
    if (m_romOptions & 1) bank += 0100;
    m_cfgMapped = m_cfgWriteProtect = 0;
    for (unsigned w = 8; w < 16; ++w) {
        const auto& e = row.win[w - 8];
        if (e.kind == 0) {
            continue;
        }
        m_cfgMapped |= uint16_t(1u << w);
        m_cfgPages[w - 8] = uint8_t(e.page + (e.kind == 1 ? bank : 0));
    }
    if (&row == &kConfigs[4]) {
        m_cfgWriteProtect |= 0400;
    }
    for (unsigned w = 12; w < 16; ++w) {
        SetWindow(w, m_cfgPages[w - 8]);
    }
    m_mappedMask = Merge(m_mappedMask, m_cfgMapped, 0170000);
    m_wpMask = Merge(m_wpMask, m_cfgWriteProtect, 0170000);
    m_wtMask &= 07777;
    if (row.flag[2]) {
        for (unsigned w = 8; w < 12; ++w) {
            SetWindow(w, m_cfgPages[w - 8]);
        }
        m_mappedMask = Merge(m_mappedMask, m_cfgMapped, 07400);
        m_wpMask = Merge(m_wpMask, m_cfgWriteProtect, 07400);
        m_wtMask &= uint16_t(~07400);
        m_config |= 0100000;
    } else {
        for (unsigned w = 8; w < 12; ++w) {
            SetWindow(w, m_sysPages811[w - 8]);
        }
        m_mappedMask = Merge(m_mappedMask, m_sysMapped, 07400);
        m_wpMask &= uint16_t(~07400);
        m_wtMask = Merge(m_wtMask, m_sysWriteThrough, 07400);
        m_config &= 077777;
    }
    MakeMemoryMap();
}

bool CAZBK::WriteSystemRegister(uint16_t value) {
    if (!TakesPageWord(value)) {
        return false;
    }
    m_lastSysReg = value;
    m_cfgActive = 0;
    // The BK-0011's programs switch between a few page settings thousands
    // of times a second: a setting worked out before is taken back whole.
    const uint16_t key = value & 077433;
    const uint16_t config = m_config & 0101040;
    for (const PageSwitch& c : m_switches) {
        if (c.valid && c.gen == m_pagingGen && c.value == key && c.config == config) {
            ApplySwitch(c);
            return true;
        }
    }

    const unsigned p = (value >> 12) & 7;
    for (unsigned k = 0; k < 4; ++k) {
        m_sysPages47[k] = uint8_t(4 * p + k);
    }
    static constexpr uint8_t kRomA[4] = {0124, 0125, 0122, 0123};
    static constexpr uint8_t kRomB[4] = {0126, 0127, 0130, 0131};
    const unsigned q = (value >> 8) & 7;
    for (unsigned k = 0; k < 4; ++k) {
        m_sysPages811[k] = (value & 2) ? kRomA[k] : (value & 1) ? kRomB[k] : uint8_t(4 * q + k);
    }
    const bool romSelected = (value & 3) != 0;
    m_sysMapped = ((romSelected && (m_config & 040)) || (!(value & 030) && (m_config & 01000))) ? 07400 : 0;
    m_sysWriteThrough = (!(value & 033) && !(m_config & 01000)) ? 07400 : 0;

    // What the paging below changes: the windows whose page or mask bits
    // move are worked out again, the others stay as they are.
    uint16_t pages[12];
    for (unsigned k = 0; k < 12; ++k) pages[k] = uint16_t(m_win[k].bank);
    const uint16_t mapped = m_mappedMask, wp = m_wpMask, wt = m_wtMask;
    for (unsigned k = 0; k < 4; ++k) {
        SetWindow(k, 030 + k);
        SetWindow(4 + k, m_sysPages47[k]);
    }
    const uint16_t low = (m_config & 01000) ? 0377 : 0;
    m_mappedMask = Merge(m_mappedMask, low, 0377);
    m_wpMask &= uint16_t(~0377);
    m_wtMask = Merge(m_wtMask, uint16_t(~low), 0377);
    if (!(m_config & 0100000)) {
        for (unsigned k = 0; k < 4; ++k) {
            SetWindow(8 + k, m_sysPages811[k]);
        }
        m_mappedMask = Merge(m_mappedMask, m_sysMapped, 07400);
        m_wpMask &= uint16_t(~07400);
        m_wtMask = Merge(m_wtMask, m_sysWriteThrough, 07400);
    } else {
        for (unsigned k = 0; k < 4; ++k) {
            SetWindow(8 + k, m_cfgPages[k]);
        }
        m_mappedMask = Merge(m_mappedMask, m_cfgMapped, 07400);
        m_wpMask = Merge(m_wpMask, m_cfgWriteProtect, 07400);
        m_wtMask &= uint16_t(~07400);
    }
    uint16_t moved = uint16_t((m_mappedMask ^ mapped) | (m_wpMask ^ wp) | (m_wtMask ^ wt));
    for (unsigned k = 0; k < 12; ++k) {
        if (m_win[k].bank != pages[k]) moved |= uint16_t(1u << k);
    }
    if (moved) {
        UpdateWindows(moved);
    }

    // Windows 0-11 and their mask bits follow from the value, the
    // configuration register's bits 5, 9 and 15 and what m_pagingGen
    // stands for (the configuration's pages, card memory, the pages shown).
    PageSwitch& c = m_switches[m_nextSwitch];
    m_nextSwitch = (m_nextSwitch + 1) % std::size(m_switches);
    c.valid = true;
    c.gen = m_pagingGen;
    c.value = key;
    c.config = config;
    std::memcpy(c.sysPages47, m_sysPages47, sizeof c.sysPages47);
    std::memcpy(c.sysPages811, m_sysPages811, sizeof c.sysPages811);
    c.sysMapped = m_sysMapped;
    c.sysWriteThrough = m_sysWriteThrough;
    c.mapped = m_mappedMask & 07777;
    c.wp = m_wpMask & 07777;
    c.wt = m_wtMask & 07777;
    std::copy(m_win, m_win + 12, c.win);
    std::copy(m_readPtr, m_readPtr + 12, c.readPtr);
    std::copy(m_writePtr, m_writePtr + 12, c.writePtr);
    std::copy(m_copies, m_copies + 12, c.copies);
    std::copy(m_winKey, m_winKey + 12, c.winKey);
    return true;
}

void CAZBK::ApplySwitch(const PageSwitch& c) {
    std::memcpy(m_sysPages47, c.sysPages47, sizeof m_sysPages47);
    std::memcpy(m_sysPages811, c.sysPages811, sizeof m_sysPages811);
    m_sysMapped = c.sysMapped;
    m_sysWriteThrough = c.sysWriteThrough;
    m_mappedMask = Merge(m_mappedMask, c.mapped, 07777);
    m_wpMask = Merge(m_wpMask, c.wp, 07777);
    m_wtMask = Merge(m_wtMask, c.wt, 07777);
    std::copy(c.win, c.win + 12, m_win);
    std::copy(c.readPtr, c.readPtr + 12, m_readPtr);
    std::copy(c.writePtr, c.writePtr + 12, m_writePtr);
    std::copy(c.copies, c.copies + 12, m_copies);
    std::copy(c.winKey, c.winKey + 12, m_winKey);
    StoreMemMap(m_win, 16);
    PublishRoles();
}

void CAZBK::ConfigRegisterWrite(uint16_t value) {
    m_config = Merge(value, m_config, 040003);
    m_machine.SelectBoardExtRom((m_config & 0100000) != 0);
    if (m_settings.az037Off) {
        m_machine.SetBoardLowRam((m_config & 041000) == 041000);
    }
    m_bkFrameIrq.store((m_config & 014) == 014, std::memory_order_relaxed);
}

bool CAZBK::PaletteRegisterWrite(uint16_t value) {
    const uint16_t c = m_config & 014000;
    if (c == 004000 || c == 010000) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bkPalette = (value >> 8) & 017;
        m_screenPage = (value >> 15) & 1;
        m_base[0] = (value & 0100000) ? 034 : 4;
        ++m_videoGen;
        UpdateShown();
    }
    if (c == 0) {
        return false;
    }
    if (value & 040000) {
        m_config &= uint16_t(~014);
        m_bkFrameIrq.store(false, std::memory_order_relaxed);
    } else {
        m_config |= 014;
        m_bkFrameIrq.store(true, std::memory_order_relaxed);
    }
    return true;
}

// ------------------------------------------------------------ state files ---

void CAZBK::RegisterFields(CStateArchive& ar) {
    AzbkPcmRegs pcm = m_pcmPlayer ? m_pcmPlayer->Registers() : AzbkPcmRegs{};
    ar.Value(pcm.control, pcm.startPage, pcm.length, pcm.currentPage);
    if (ar.IsLoading() && ar.Ok() && m_pcmPlayer) {
        m_pcmPlayer->SetRegisters(pcm);
    }
    ar.Value(m_ayReg[0], m_ayData[0], m_ayReg[1], m_ayData[1]);
    ar.Value(m_dacLeft, m_dacRight, m_dacBoth, m_dacControl);
    ar.Value(m_videoMode);
    ar.Values(m_base);
    ar.Value(m_paletteIndex);
    ar.Value(m_lineOffset[2], m_lineOffset[1], m_lineOffset[0]);
    ar.Values(m_wordOffset);
    ar.Value(m_blitControl, m_blitPage);
    ar.Values(m_general);
    ar.Value(m_mappedMask, m_wpMask, m_wtMask, m_config, m_lastMode, m_lastSysReg);
    if (ar.IsLoading() && ar.Ok()) {
        AfterLoad();
    }
}

void CAZBK::DeviceStateFields(CStateArchive& ar) {
    ar.Value(m_romOptions, m_mode014, m_configBits, m_cfgByte3, m_cfgByte4);
    uint8_t reserved[12] = {};
    ar.Values(reserved);
    ar.Value(m_bkPalette, m_screenPage, m_restart);
    ar.Value(m_mode.format, m_mode.depth, m_mode.width, m_mode.hrep, m_mode.vrep, m_mode.size, m_mode.lines);
    ar.Value(m_latched.format, m_latched.width, m_latched.hrep, m_latched.vrep, m_latched.lines);
    ar.Value(m_latchedLineOffset[2], m_latchedLineOffset[1], m_latchedLineOffset[0]);
    ar.Values(m_latchedWordOffset);
    ar.Values(m_latchedBase);
    ar.Value(m_lineCounter, m_sourceLine, m_repeat);
    if (ar.IsSaving()) {
        MaterializeLineBuffer();
    }
    ar.Bytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(m_lineBuffer.data()), m_lineBuffer.size() * 4));
    // Positions in host memory: stored as offsets (the texture row, the
    // planes' card memory), recomputed before they are used again.
    ar.Value(m_texturePos);
    uint32_t planes[3] = {uint32_t(m_base[0]) * kAzbkPageSize, uint32_t(m_base[1]) * kAzbkPageSize,
                          uint32_t(m_base[2]) * kAzbkPageSize};
    ar.Values(planes);
    ar.Values(m_sysPages47);
    ar.Values(m_sysPages811);
    ar.Values(m_cfgPages);
    ar.Value(m_sysMapped, m_sysWriteThrough, m_cfgMapped, m_cfgWriteProtect);
    ar.Value(m_cfgActive, m_quarter, m_latchedBases);
    if (ar.IsLoading() && ar.Ok()) {
        AfterLoad();
    }
}

bool CAZBK::SaveRestoreSysRegs(uint32_t blockId, CMSFManager& msf) {
    return msf.StateBlock(MSF_SYSTEM_REGISTERS | kMSFLongHeader, blockId, false,
                          [this](CStateArchive& ar) { RegisterFields(ar); });
}

bool CAZBK::SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) {
    const bool ok = SaveRestoreMemoryBlock(blockId, msf);
    if (msf.IsLoad()) {
        CardMemoryChanged();  // the loaded memory, not the page counters, is what the picture shows
    }
    return ok;
}

bool CAZBK::SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) {
    // The 16 windows, then the ROM-bank mask. A window's offset follows from
    // its page; what it may do follows from the masks (MakeMemoryMap).
    MemMapEntry map[16];
    std::memcpy(static_cast<void*>(map), m_win, sizeof(map));
    uint32_t mask = m_nROMBankMask;
    const bool ok = msf.MemMapBlock(blockId, [&](CStateArchive& ar) {
        for (MemMapEntry& e : map) {
            ar.Value(e.readable, e.writable);
            ar.Value(e.bank, e.offset);
            ar.Value(e.timing);
            ar.Check(e.bank < kAzbkPages);
        }
        ar.Value(mask);
    });
    if (ok && msf.IsLoad()) {
        m_nROMBankMask = mask;
        for (unsigned i = 0; i < 16; ++i) {
            SetWindow(i, map[i].bank);
        }
        MakeMemoryMap();
    }
    return ok;
}

bool CAZBK::SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) {
    return msf.StateBlock(MSF_CUSTOM_DATA | kMSFLongHeader, blockId, false,
                          [this](CStateArchive& ar) { DeviceStateFields(ar); });
}

// A state file is outside input: every field that indexes card memory, the
// texture or a table is brought back into its range, and what follows from
// the registers is worked out again rather than taken from the file.
void CAZBK::AfterLoad() {
    for (uint16_t& b : m_base) b &= 017777;
    for (uint16_t& b : m_latchedBase) b &= 017777;
    m_paletteIndex &= 0777;
    m_blitPage &= 017777;
    m_dacControl &= 7;
    m_blitControl &= 040177;
    m_bkPalette &= 017;
    m_screenPage &= 1;
    m_restart = m_restart ? 1 : 0;
    m_cfgActive = m_cfgActive ? 1 : 0;
    m_quarter = m_quarter ? 1 : 0;
    m_latchedBases = m_latchedBases ? 1 : 0;
    m_configBits &= 0160;
    m_romOptions &= 02015;
    const uint16_t mode = m_videoMode.load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = Decode(mode);
        // The latched copy must hold values the decoder can give.
        auto pick = [](uint32_t v, std::initializer_list<uint32_t> allowed, uint32_t fallback) {
            for (uint32_t a : allowed) {
                if (v == a) return v;
            }
            return fallback;
        };
        m_latched.format &= 7;
        m_latched.width = pick(m_latched.width, {32, 64, 128, 256}, m_mode.width);
        m_latched.hrep = pick(m_latched.hrep, {1, 2, 4, 8}, m_mode.hrep);
        m_latched.vrep = pick(m_latched.vrep, {1, 2, 3, 4}, m_mode.vrep);
        if (m_latched.lines == 0 || m_latched.lines > 262144 / 32) {
            m_latched.lines = m_mode.lines;
        }
        if (m_lineCounter >= uint32_t(kLinesPerFrame)) {
            m_lineCounter = 0;
        }
        m_repeat %= m_latched.vrep;
        m_sourceLine %= 0x10000;
        m_texturePos = std::min<uint32_t>(m_lineCounter, kHeight) * kWidth;
        m_bufRow = -1;
        InvalidateRows();
        UpdateShown();
    }
    // Windows: pages are 13 bits; the map follows from the masks.
    for (unsigned i = 0; i < 16; ++i) {
        SetWindow(i, m_win[i].bank);
    }
    MakeMemoryMap();
    m_bkFrameIrq.store((m_config & 014) == 014, std::memory_order_relaxed);
}

// ---------------------------------------------------------- registration ---

namespace {
std::unique_ptr<CBKMPIDevice> MakeAZBK(CDeviceContext& machine) { return std::make_unique<CAZBK>(machine); }
}  // namespace

AZBKAudioFactory& CAZBK::AudioFactory() {
    static AZBKAudioFactory factory;
    return factory;
}

void RegisterAZBKCard(AZBKAudioFactory audio) {
    CAZBK::AudioFactory() = std::move(audio);
    RegisterDeviceCreator(MPI_AZBK, &MakeAZBK);
}
