/*
 * Serves bus reads and writes for the ROM cards out of a memory image in which a ROM byte's offset
 * equals its bus address. LoadRoms fills the image, MakeMemoryMap publishes the pages, and Read
 * and Write judge by address whether the card answers; a refusal returns false with a wait of 0.
 * The EXT32 card adds a RAM window and a bank latch and passes other addresses down to its base
 * class. Its m_bank and map entry 6 must agree, so a change of bank is followed by MakeMemoryMap.
 */
#include "core/MSTD.h"

#include "core/MemoryAccess.h"

#include <cstdio>
#include <span>

#include "config/Config.h"
#include "core/RomResolver.h"
#include "config/MSF.h"
#include "core/DeviceContext.h"
#include "base/FileNames.h"

namespace {
constexpr uint32_t kBankSize = 8192;

uint16_t GetWord(const uint8_t* mem, uint32_t off) { return memaccess::LoadWord(mem + off); }
void PutWord(uint8_t* mem, uint32_t off, uint16_t v) { memaccess::StoreWord(mem + off, v); }

// Bank and page numbers coincide here, so bank 7 lies at 7 * 8192 = 0160000, its bus address. The
// entry is readable only if the bank's bit is set in the mask, and it is not writable.
MemMapEntry RomEntry(uint32_t mask, unsigned bank) {
    return MemMapEntry{(mask & (1u << bank)) != 0, false, bank, bank * kBankSize, 4};
}
}  // namespace

// ------------------------------------------------------------ MSTD10 ---

bool CBKMSTD10::LoadRoms(uint16_t) {
    // "BK10 Optional MSTD" is loaded with the others; nothing maps bank 6.
    const RomImage table[] = {Roms().Image(IDS_KEY_BK10_FOCAL, 5), Roms().Image(IDS_KEY_BK10_OPTIONAL_MSTD, 6),
                              Roms().Image(IDS_KEY_BK10_MSTD, 7)};
    return LoadRomModules(table, 3);
}

void CBKMSTD10::MakeMemoryMap() {
    CBKMPIDevice::MakeMemoryMap();
    SetMemMapEntry(5, RomEntry(m_nROMBankMask, 5));
    SetMemMapEntry(7, RomEntry(m_nROMBankMask, 7));
}

bool CBKMSTD10::Reset(uint16_t startAddress) {
    // The block brings its own ROM to 0120000-0177577: the board's sockets
    // there go quiet.
    m_machine.DisableBoardUpperRom();
    return LoadRoms(startAddress);
}

// Page 5 answers whole, page 7 only below m_nIOBoundary; addresses from there up are left to other
// devices. wait is untouched when the result is -1, and the callers zero it.
int32_t CBKMSTD10::RomOffset(uint16_t addr, int& wait) const {
    const unsigned page = addr >> 13;
    if (page == 5 || (page == 7 && addr < m_nIOBoundary)) {
        wait = GetMemMapSize() > page ? GetMemMapEntry(page).timing : 4;
        return addr;
    }
    return -1;
}

bool CBKMSTD10::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    const int32_t off = RomOffset(addr, wait);
    const bool byte = (flags & IOF_BYTE) != 0;
    // A word access covers two bytes, so the higher one, off | 1, is what must lie inside memory.
    // For a word at 0120003 that is 0120003 itself, and the read then takes the pair from 0120002.
    if (off < 0 || uint32_t(byte ? off : off | 1) >= GetMemorySize()) {
        value = 0;
        wait = 0;
        return false;
    }
    value = byte ? memaccess::LoadByte(GetMemory() + off) : GetWord(GetMemory(), uint32_t(off) & ~1u);
    return true;
}

// A ROM: only the debugger writes, into the image.
bool CBKMSTD10::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    const bool byte = (flags & IOF_BYTE) != 0;
    const int32_t off = (flags & IOF_DEBUG) ? RomOffset(addr, wait) : -1;
    if (off < 0 || uint32_t(byte ? off : off | 1) >= GetMemorySize()) {
        wait = 0;
        return false;
    }
    if (byte) {
        memaccess::StoreByte(GetMemory() + off, uint8_t(value));
    } else {
        PutWord(GetMemory(), uint32_t(off) & ~1u, value);
    }
    return true;
}

bool CBKMSTD10::SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) { return SaveRestoreMemoryBlock(blockId, msf); }

bool CBKMSTD10::SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) {
    return SaveRestoreMemoryMapBlock(blockId, msf);
}

PageRole CBKMSTD10::GetPageRole(unsigned page) const {
    return (page == 5 || page == 7) ? PageRole::Custom : PageRole::Silent;
}

// ----------------------------------------------------- MSTD10 EXT32 ---

void CBKMSTD10_EXT32::MakeMemoryMap() {
    CBKMSTD10::MakeMemoryMap();
    // Entry 6 is laid over the base map last. Bank 2, say, gives offset 16384; banks 0 to 3 end at
    // 32768, below the ROM images that start at bank 5.
    SetMemMapEntry(6, MemMapEntry{true, true, m_bank, m_bank * kBankSize, 2});
}

bool CBKMSTD10_EXT32::Configure() {
    if (!CBKMSTD10::Configure()) {
        return false;
    }
    // The four banks are listed under the same bus address, whichever is selected. The regions
    // take raw pointers into device memory, so that memory must not move while they are in use.
    uint8_t* mem = GetMemory();
    for (int b = 0; b < 4; ++b) {
        wchar_t name[16];
        std::swprintf(name, 16, L"БК10EXT:%d", b);
        m_machine.AddMemoryRegion(name, 0140000, kBankSize, mem + size_t(b) * kBankSize);
    }
    return true;
}

bool CBKMSTD10_EXT32::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    // Only page 6 is served here; a read of the bank select page falls through to the base class,
    // which refuses it, so the latch cannot be read back.
    if ((addr >> 13) == 6 && GetMemMapSize() > 6 && GetMemMapEntry(6).readable) {
        const uint8_t* ram = GetMemory() + GetMemMapEntry(6).offset;
        value = (flags & IOF_BYTE) ? memaccess::LoadByte(ram + (addr & 017777)) : GetWord(ram, addr & 017776);
        wait = 2;
        return true;
    }
    return CBKMSTD10::Read(addr, value, wait, flags);
}

void CBKMSTD10_EXT32::SelectBank(uint16_t value, int& wait) {
    // The select latch takes only the bank number; the board's monitor ROM
    // at these addresses is not written.
    m_bank = value & 3;
    // Read and Write take the RAM offset from map entry 6, not from m_bank, so without this the
    // old bank would stay in view.
    MakeMemoryMap();
    wait = 4;
}

// The bank select and the RAM take the debugger's writes as the CPU's; the
// ROM only the debugger's.
bool CBKMSTD10_EXT32::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    const unsigned page = addr >> 13;
    if (page == 4) {
        SelectBank(value, wait);
        return true;
    }
    if (page != 6) {
        return CBKMSTD10::Write(addr, value, wait, flags);
    }
    if (GetMemMapSize() > 6 && GetMemMapEntry(6).writable) {
        uint8_t* ram = GetMemory() + GetMemMapEntry(6).offset;
        if (flags & IOF_BYTE) {
            memaccess::StoreByte(ram + (addr & 017777), uint8_t(value));
        } else {
            PutWord(ram, addr & 017776, value);
        }
        wait = 2;
        return true;
    }
    wait = 0;
    return false;
}

bool CBKMSTD10_EXT32::SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) {
    // The selected bank, 32 bits; there are four banks.
    return msf.StateBlock(MSF_CUSTOM_DATA | kMSFLongHeader, blockId, false, [this](CStateArchive& ar) {
        // A local copy keeps a bad value out of m_bank: only a load that passed the check changes
        // the bank and the map.
        uint32_t bank = m_bank;
        ar.Value(bank);
        ar.Check(bank <= 3);
        if (ar.IsLoading() && ar.Ok()) {
            m_bank = bank;
            MakeMemoryMap();
        }
    });
}

PageRole CBKMSTD10_EXT32::GetPageRole(unsigned page) const {
    return (page >= 4) ? PageRole::Custom : PageRole::Silent;
}

// ------------------------------------------------------------ MSTD11 ---

unsigned CBKMSTD11::RomKey() const { return IDS_KEY_BK11_MSTD; }
unsigned CBKMSTD11M::RomKey() const { return IDS_KEY_BK11M_MSTD; }

// RomKey is virtual, so CBKMSTD11M gets its own image through this loader and shares the map and
// access code.
bool CBKMSTD11::LoadRoms(uint16_t) {
    const RomImage table[] = {Roms().Image(RomKey(), 7)};
    return LoadRomModules(table, 1);
}

void CBKMSTD11::MakeMemoryMap() {
    CBKMPIDevice::MakeMemoryMap();
    SetMemMapEntry(7, RomEntry(m_nROMBankMask, 7));
}

bool CBKMSTD11::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    if (!Answers(addr)) {
        value = 0;
        wait = 0;
        return false;
    }
    value = (flags & IOF_BYTE) ? memaccess::LoadByte(GetMemory() + addr) : GetWord(GetMemory(), addr & 0177776u);
    wait = GetMemMapEntry(7).timing;
    return true;
}

// A ROM: only the debugger writes, into the image.
bool CBKMSTD11::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    // The debugger is held to the ROM range too: its write to 0120000 is refused.
    if (!(flags & IOF_DEBUG) || !Answers(addr)) {
        wait = 0;
        return false;
    }
    if (flags & IOF_BYTE) {
        memaccess::StoreByte(GetMemory() + addr, uint8_t(value));
    } else {
        PutWord(GetMemory(), addr & 0177776u, value);
    }
    wait = GetMemMapEntry(7).timing;
    return true;
}

bool CBKMSTD11::SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) { return SaveRestoreMemoryBlock(blockId, msf); }

bool CBKMSTD11::SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) {
    return SaveRestoreMemoryMapBlock(blockId, msf);
}

PageRole CBKMSTD11::GetPageRole(unsigned page) const { return page == 7 ? PageRole::Custom : PageRole::Silent; }
