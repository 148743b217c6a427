/*
 * Emulates a computer board: low addresses are served from the page map, and the registers from
 * 0177660 to 0177716 are answered in code. Configure sets up memory and map before the frequency
 * and timing tables; Reset restores the start values and reloads the ROMs, while ResetState does
 * the part of the bus RESET. Read and Write split accesses at the I/O boundary between the
 * registers and the map. Keyboard, joystick and register code share a few atomic words and change
 * single bits in them by one atomic operation. The screen, speaker and sound links may be null, so
 * they are tested before use.
 */
#include "core/Board.h"

#include <new>

#include "config/Config.h"
#include "core/RegisterTable.h"
#include "core/RomResolver.h"
#include "config/MSF.h"
#include "core/DeviceContext.h"
#include "core/PlatformLinks.h"
#include "base/FileNames.h"
#include "base/StringTable.h"

namespace {
constexpr unsigned kBankSize = 8192;

enum : uint16_t {
    KEY_MASK = 0100,   // 0177660 bit 6: keyboard interrupt masked
    KEY_READY = 0200,  // 0177660 bit 7: a code is ready
    // 0177664 bit 9: ShowScroll passes its inverse to the screen as the second argument.
    SCROLL_FULL = 01000,
    SR_WRITTEN = 04,   // 0177716 bit 2: set by a program write, cleared by a read
    // 0177716 bit 6: set while no key is held, cleared by a key press.
    SR_NO_KEY = 0100,
};
}  // namespace

CBK001001::CBK001001(CDeviceContext& machine) : m_machine(machine) {}

CBK001001::~CBK001001() = default;

const CBK001001::RomSocket* CBK001001::RomTable(size_t& count) const {
    // The second number is the 8 KB bank, which is also the page it shows in: bank 4 starts at 4 *
    // 8192 = 32768, which is address 0100000.
    static const RomSocket table[] = {
        {IDS_KEY_BK10_MONITOR, 4}, {IDS_KEY_BK10_BASIC1, 5}, {IDS_KEY_BK10_BASIC2, 6}, {IDS_KEY_BK10_BASIC3, 7}};
    count = 4;
    return table;
}

const CBK001001::RomSocket* CBK0010::RomTable(size_t& count) const {
    // No socket names bank 6, so loading this table neither sets nor clears bit 6 of the bank
    // mask.
    static const RomSocket table[] = {{IDS_KEY_BK10_MONITOR, 4}, {IDS_KEY_BK10_FOCAL_84, 5}, {IDS_KEY_BK10_MSTD, 7}};
    count = 3;
    return table;
}

bool CBK001001::LoadRomTable(const RomSocket* table, size_t count) {
    RomImage images[16];
    // Keeps the index inside images; sockets past the sixteenth are dropped.
    count = std::min<size_t>(count, 16);
    for (size_t i = 0; i < count; ++i) {
        images[i] = Roms().Image(table[i].key, table[i].bank);
    }
    return LoadRomModules(images, count);
}

bool CBK001001::LoadRoms(uint16_t) {
    size_t count = 0;
    const RomSocket* table = RomTable(count);
    return LoadRomTable(table, count);
}

void CBK001001::UpdateRamMap() {
    // Read once, so the four pages agree even if the flag changes meanwhile. While it is set,
    // pages 0-3 (0 to 077777) are neither readable nor writable through the map.
    const bool low = m_machine.Settings().lowRamFlag.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < 4; ++i) {
        SetMemMapEntry(i, MemMapEntry{!low, !low, i, i * kBankSize, 0});
    }
}

void CBK001001::MakeMemoryMap() {
    UpdateRamMap();
    // A ROM page is readable only if its bank bit is set: mask 0260 has bits 4, 5 and 7, so page 6
    // stays closed. This also undoes what DisableUpperRom and DisableMonitorRom did. The timing of
    // entry 7 serves the registers as well, see Read and Write.
    for (unsigned i = 4; i < 8; ++i) {
        SetMemMapEntry(i, MemMapEntry{(m_nROMBankMask & (1u << i)) != 0, false, i, i * kBankSize, 4});
    }
}

bool CBK001001::Configure() {
    // Without its memory the board stops here, before it touches the frequency or the processor's
    // timing tables.
    if (!ConfigureMemory(0177600)) {
        return false;
    }
    m_machine.SetBoardFrequency(3000000);
    m_machine.BoardCPU().SelectTimingTables(this);
    return true;
}

void CBK001001::ShowScroll() {
    if (CScreenLink* s = m_machine.Screen()) {
        // The start value 0330 has bit 9 clear and gives SetScroll(216, true); 01330 gives
        // SetScroll(216, false).
        s->SetScroll(uint8_t(m_scroll), !(m_scroll & SCROLL_FULL));
    }
}

bool CBK001001::Reset(uint16_t startAddress) {
    // A start address of 0 keeps the start word of before.
    if (startAddress != 0) {
        m_startWord = startAddress;
    }
    // Only the high byte of the start word shows in the register: 0100260 gives 0100000.
    m_sysRegIn.store(m_startWord & 0177400, std::memory_order_relaxed);
    m_palette = 047400;
    m_scroll = 0330;
    ShowScroll();
    m_keyData.store(0, std::memory_order_relaxed);
    m_pageReg = 0;
    // This ends in LoadRomModules, which makes the page map again. A missing image does not stop
    // the reset; its page just stays unreadable.
    LoadRoms(startAddress);
    if (CSpeakerLink* s = m_machine.Speaker()) {
        s->Reset();
    }
    if (CSoundSourceLink* c = m_machine.Covox()) {
        c->Reset();
    }
    m_machine.SoundChanged();
    return true;
}

void CBK001001::ResetState() {
    if (CScreenLink* s = m_machine.Screen()) {
        s->SetPaletteOffset(0);
    }
    // The scroll register keeps its value through a bus RESET and is only shown again.
    ShowScroll();
    // Leaves the keyboard interrupt masked and no code ready.
    m_keyStatus.store(KEY_MASK, std::memory_order_relaxed);
    m_portIn.store(0, std::memory_order_relaxed);
    m_portOut = 0;
    m_sysRegOut = 0200;
    // Bits 6 and 7 are added and the start address in the high byte stays. Bit 6 is SR_NO_KEY, so
    // no key counts as held after this.
    m_sysRegIn.fetch_or(0300, std::memory_order_relaxed);
    if (CAYPairLink* ay = m_machine.AYPair()) {
        const bool one = m_machine.Settings().multiAYWorkMode == 1 && !m_machine.Settings().secondAY8910Enabled;
        ay->ResetChips(one ? 0100000 : 0);
    }
    m_machine.SoundChanged();
}

// ------------------------------------------------------------ registers ---

MOVRA_CPU_INLINE bool CBK001001::ReadIOInline(uint16_t addr, uint16_t& value, unsigned flags) {
    const bool debug = (flags & IOF_DEBUG) != 0;
    uint16_t reg = 0;
    // Clearing bit 0 brings both byte addresses of a register to the same case; the wanted half is
    // picked after the switch.
    switch (addr & 0177776) {
    case 0177660:
        reg = m_keyStatus.load(std::memory_order_relaxed);
        break;
    case 0177662:
        reg = m_keyData.load(std::memory_order_relaxed);
        if (!debug) {
            // Reading the code takes it: the ready bit clears and a held
            // interrupt is dropped.
            m_keyStatus.fetch_and(uint16_t(~KEY_READY), std::memory_order_relaxed);
            m_machine.DropHeldKeyboardInterrupt();
        }
        break;
    case 0177664:
        reg = m_scroll;
        break;
    case 0177714:
        reg = m_portIn.load(std::memory_order_relaxed);
        break;
    case 0177716:
        // fetch_and returns the old word, so this reader still sees bit 2 and the next one does
        // not. Being one operation, it cannot lose a key bit changed at the same moment.
        reg = debug ? m_sysRegIn.load(std::memory_order_relaxed)
                    : m_sysRegIn.fetch_and(uint16_t(~SR_WRITTEN), std::memory_order_relaxed);
        break;
    default:
        value = 0;
        return false;
    }
    if (flags & IOF_BYTE) {
        // With 0100304 in the register, a byte read at 0177716 gives 0304 and one at 0177717 gives
        // 0200.
        reg = (addr & 1) ? uint16_t(reg >> 8) : uint16_t(reg & 0377);
    }
    value = reg;
    return true;
}

bool CBK001001::ReadIO(uint16_t addr, uint16_t& value, unsigned flags) { return ReadIOInline(addr, value, flags); }

bool CBK001001::WriteIO(uint16_t addr, uint16_t value, unsigned flags) {
    const bool debug = (flags & IOF_DEBUG) != 0;
    const bool byte = (flags & IOF_BYTE) != 0;
    // The byte as it came, kept for the scroll register, because value is moved to its half of the
    // word below: 0123 written to 0177717 becomes 051400.
    const uint16_t raw = value;
    if (byte) {
        value = (addr & 1) ? uint16_t((value & 0377) << 8) : uint16_t(value & 0377);
    }
    switch (addr & 0177776) {
    case 0177660: {
        // The processor can change only the mask bit, and its writes leave the ready bit alone;
        // the debugger may set both.
        const uint16_t bits = debug ? (KEY_MASK | KEY_READY) : KEY_MASK;
        uint16_t old = m_keyStatus.load(std::memory_order_relaxed);
        // One read-modify-write, so a key press that sets bit 7 meanwhile
        // is not lost.
        while (!m_keyStatus.compare_exchange_weak(old, uint16_t((old & ~bits) | (value & bits)),
                                                  std::memory_order_relaxed)) {
        }
        // After the loop old holds the word that was replaced, so a held interrupt is released
        // only when the mask goes from set to clear. Writing 0 over 0300 leaves 0200 and releases
        // it.
        if ((old & KEY_MASK) && !(value & KEY_MASK)) {
            m_machine.ReleaseHeldKeyboardInterrupt();
        }
        return true;
    }
    case 0177664:
        if (byte) {
            // The scroll register takes the byte as it is, at either address.
            m_scroll = uint16_t((m_scroll & ~(0377 | SCROLL_FULL)) | (raw & 0377));
        } else {
            // Bits 0-7 and 9 take the written value and the rest stay: 0177777 over 0330 gives
            // 01377.
            m_scroll = uint16_t((m_scroll & ~(0377 | SCROLL_FULL)) | (value & (0377 | SCROLL_FULL)));
        }
        return true;
    case 0177714:
        if (CAYPairLink* ay = m_machine.AYPair()) {
            // The width of the access tells the two apart: a byte is data, a word is an address.
            byte ? ay->WriteData(uint8_t(value)) : ay->WriteAddress(value);
        }
        if (CSoundSourceLink* c = m_machine.Covox()) {
            c->SetData(value);
        }
        if (CSoundSourceLink* m = m_machine.Menestrel()) {
            m->SetData(value);
        }
        m_machine.SoundChanged();  // the write may wake a sound source
        m_portOut = value;
        // The loop-back setting wins over the mouse. With neither on, the input word is left alone
        // and keeps the joystick's bits.
        if (m_machine.Settings().icLoadBlock) {
            m_portIn.store(value, std::memory_order_relaxed);  // the loop-back plug
        } else if (m_machine.Settings().emulateMouse) {
            uint16_t in = 0;
            CScreenLink* s = m_machine.Screen();
            if (!(s && s->MouseStrobe(value, in))) {
                in = 0;
            }
            m_portIn.store(in, std::memory_order_relaxed);
        }
        return true;
    case 0177716:
        SetSysRegOutput(value);
        // The debugger's write changes the output but leaves no mark that a program wrote.
        if (!debug) {
            m_sysRegIn.fetch_or(SR_WRITTEN, std::memory_order_relaxed);
        }
        return true;
    default:
        return false;
    }
}

void CBK001001::SetSysRegOutput(uint16_t value) {
    // The two masks complement each other, so only bits 4-7 are replaced: 0120 over 0200 gives
    // 0120.
    m_sysRegOut = uint16_t((m_sysRegOut & 0177417) | (value & 0360));
    if (CSpeakerLink* s = m_machine.Speaker()) {
        s->SetData(m_sysRegOut);
    }
    m_machine.SoundChanged();  // the speaker and the tape motor
}

// ----------------------------------------------------- page-map access ---

bool CBK001001::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    // With the boundary Configure sets, 0177662 goes to the registers and 0177500 to the map. The
    // page test matters for a boundary below 0160000, where lower pages must still use the map.
    if (addr >= m_nIOBoundary && (addr >> 13) == 7) {
        wait = GetMemMapEntry(7).timing;
        // Calls the inline form directly, so overriding ReadIO alone does not change what Read
        // returns.
        if (ReadIOInline(addr, value, flags)) {
            return true;
        }
        // An address in the register area that no register takes is not looked up in the map; the
        // wait goes back to 0, as a refused access must report.
        wait = 0;
        return false;
    }
    return PageMapRead(addr, value, wait, flags);
}

bool CBK001001::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    if (addr >= m_nIOBoundary && (addr >> 13) == 7) {
        wait = GetMemMapEntry(7).timing;
        if (WriteIO(addr, value, flags)) {
            return true;
        }
        wait = 0;
        return false;
    }
    return PageMapWrite(addr, value, wait, flags);
}

// Below the I/O boundary the board answers by its page map, above it with
// its registers: a debugger read tells which exist without touching them.
bool CBK001001::MayAnswerRead(uint16_t addr) {
    uint16_t v = 0;
    int wait = 0;
    // The qualified name asks this class's own Read, even if a derived class overrides it. The
    // debug flag keeps the ready and written bits as they are.
    return CBK001001::Read(addr, v, wait, IOF_DEBUG);
}

// ------------------------------------------------------ ROM visibility ---

void CBK001001::DisableUpperRom(bool hide) {
    // Pages 5-7 start at 0120000. The registers at the top of page 7 go on answering, since Read
    // tests the I/O boundary before the map. The bank mask is not changed, so the next
    // MakeMemoryMap sets the pages from it again.
    for (unsigned i = 5; i < 8; ++i) {
        MemMapEntry e = GetMemMapEntry(i);
        e.readable = !hide;
        e.writable = false;
        // Stored through the setter rather than in place, so the bus hears of a page that changed.
        SetMemMapEntry(i, e);
    }
}

void CBK001001::DisableMonitorRom(bool hide) {
    MemMapEntry e = GetMemMapEntry(4);
    e.readable = !hide;
    e.writable = false;
    SetMemMapEntry(4, e);
}

// ------------------------------------------------------ keys and STOP ---

bool CBK001001::PutKey(uint8_t code) {
    // The code goes in before the ready bit, and only its low seven bits are kept.
    m_keyData.store(code & 0177, std::memory_order_relaxed);
    const uint16_t old = m_keyStatus.fetch_or(KEY_READY, std::memory_order_relaxed);
    m_sysRegIn.fetch_and(uint16_t(~SR_NO_KEY), std::memory_order_relaxed);
    // True when the code before this one had been taken. Otherwise the new code has already
    // replaced the unread one.
    return !(old & KEY_READY);
}

void CBK001001::SetNoKeyHeld(bool none) {
    none ? m_sysRegIn.fetch_or(SR_NO_KEY, std::memory_order_relaxed)
         : m_sysRegIn.fetch_and(uint16_t(~SR_NO_KEY), std::memory_order_relaxed);
}

void CBK001001::SetJoystickBits(uint16_t mask, bool on) {
    // Only the bits of the mask change. WriteIO stores whole words here for the loop-back and the
    // mouse, which replace these bits.
    on ? m_portIn.fetch_or(mask, std::memory_order_relaxed)
       : m_portIn.fetch_and(uint16_t(~mask), std::memory_order_relaxed);
}

void CBK001001::StopKeyDown() { m_machine.BoardCPU().StopKeyDown(); }

void CBK001001::StopKeyUp() { m_machine.BoardCPU().StopKeyUp(); }

bool CBK001001::OnInstructionHook(uint16_t pc) { return OnInstructionHookBK10(pc); }

bool CBK001001::TapeRoutineHook(uint16_t pc) {
    if (pc == 0116256) {
        // The monitor's tape write routine, recognised by its call to the
        // block writer just before it.
        if (m_machine.Settings().emulateSaveTapeOperations) {
            CRomRoutineLink* r = m_machine.RomRoutines();
            // The two words are JSR PC with a relative operand: the word after the call is at
            // 0116174, and 0116174 + 062 = 0116256, the very address being entered. Another ROM at
            // this place fails the test and is left alone.
            if (r && m_machine.PeekWord(0116170) == 004767 && m_machine.PeekWord(0116172) == 000062) {
                return r->EmulateTapeSave(pc);
            }
        }
        return false;
    }
    if (pc == 0116640) {
        CRomRoutineLink* r = m_machine.RomRoutines();
        // A missing link gives false, the same answer as for an address that is not hooked.
        return r && r->EmulateTapeLoad(pc);
    }
    return false;
}

void CBK001001::Restart(uint16_t mask) {
    m_palette = 047400;
    m_keyData.store(0, std::memory_order_relaxed);
    // The processor fetches its start address from this register below, so the masked start word
    // must be in place first: 0140000 with mask 040000 starts at 0100000.
    m_sysRegIn.store(uint16_t(m_startWord & ~mask), std::memory_order_relaxed);
    CCPU& cpu = m_machine.BoardCPU();
    cpu.ResetCore();
    cpu.BusReset();
    // Sets priority bits 5-7, after both resets so that they cannot change it.
    cpu.SetPSW(0340);
    uint16_t start = 0;
    try {
        start = cpu.ReadWord(0177716);
    } catch (const CExceptionHalt&) {
        // A read that throws must not end the restart; the program then starts at 0.
        start = 0;
    }
    cpu.SetPC(start & 0177400);
    // The start word goes back without the mask, which thus applies to this restart only.
    m_sysRegIn.store(m_startWord & 0177400, std::memory_order_relaxed);
}

// ---------------------------------------------------------- state files ---

bool CBK001001::SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) { return SaveRestoreMemoryBlock(blockId, msf); }

bool CBK001001::SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) {
    return SaveRestoreMemoryMapBlock(blockId, msf);
}

bool CBK001001::SaveRestoreSysRegs(uint32_t blockId, CMSFManager& msf) {
    // Only loading looks at the version; saving goes straight to the block.
    if (msf.IsLoad() && msf.Version() < 20) {
        return false;
    }
    return msf.StateBlock(MSF_SYSTEM_REGISTERS | kMSFLongHeader, blockId, false,
                          [this](CStateArchive& ar) { SysRegFields(ar); });
}

void CBK001001::SysRegFields(CStateArchive& ar) {
    // The order of these calls is the layout of the block for saving and loading alike, with the
    // processor's six words in the middle; moving a field would misread existing state files.
    ar.Value(m_keyStatus, m_keyData, m_palette, m_scroll);
    m_machine.BoardCPU().SysRegFields(ar, 6);  // 0177700-0177712
    ar.Value(m_portIn, m_portOut, m_sysRegIn, m_sysRegOut, m_pageReg);
}

// ------------------------------------------------------ the debugger's view ---

void CBK001001::PublishRegisters(CRegisterTable& table) {
    using S = RegisterSide;
    // A write as the debugger's poke makes it: the board's own registers
    // on the debug path.
    auto poke = [this](uint16_t addr) {
        // The inner function takes its own copy of addr, because it runs long after the call that
        // made it has returned.
        return [this, addr](uint16_t v) {
            int wait = 0;
            Write(addr, v, wait, IOF_DEBUG);
        };
    };
    // The functions hold this; the table belongs to the device itself, so they do not outlive it.
    RegisterRow& key = table.Add(L"177660", 0177660, S::ReadWrite, [this] { return GetKeyStatus(); }, poke(0177660));
    key.bits[6] = "MASK";
    key.bits[7] = "READY";
    // Reading the data row takes no key: the ready bit stays.
    table.Add(L"177662|Чт", 0177662, S::Read, [this] { return GetKeyData(); }, [this](uint16_t v) { SetKeyData(v); });
    table.Add(L"177662|Зп", 0177662, S::Write, [this] { return GetPaletteLatch(); }, poke(0177662));
    RegisterRow& scroll = table.Add(L"177664", 0177664, S::ReadWrite, [this] { return GetScroll(); }, poke(0177664));
    scroll.bits[9] = "FULL";
    // Set directly, since a write to 0177714 would go to the output latch and not to the input
    // word.
    table.Add(L"177714|Чт", 0177714, S::Read, [this] { return GetPortInput(); }, [this](uint16_t v) { SetPortInput(v); });
    table.Add(L"177714|Зп", 0177714, S::Write, [this] { return GetPortOutput(); }, poke(0177714));
    RegisterRow& in = table.Add(L"177716|Чт", 0177716, S::Read, [this] { return GetSysRegInput(); },
                                [this](uint16_t v) { SetSysRegInput(v); });
    in.bits[2] = "WRITTEN";
    in.bits[5] = "TAPE";
    in.bits[6] = "NOKEY";
    // The output latch and the page register as written; a write through
    // them marks the register written, as the processor's write does.
    auto written = [this] { SetSysRegInput(uint16_t(GetSysRegInput() | SR_WRITTEN)); };
    // The poke path would leave the written bit clear, as WriteIO skips it for the debugger, so
    // this row sets the latch and then the mark itself.
    table.Add(L"177716|ЗпЗ", 0177716, S::Write, [this] { return GetSysRegOutput(); }, [this, written](uint16_t v) {
        SetSysRegOutput(v);
        written();
    });
    table.Add(L"177716|ЗпП", 0, S::Write, [this] { return GetPageRegister(); }, [this, written](uint16_t v) {
        SetMemoryPages(v);
        written();
    });
}
