/*
 * Holds the working parts that bus devices share: it allocates the device memory, loads ROM images
 * into it, keeps the page map and serves accesses through that map. Configure runs
 * ConfigureMemory, which blanks the map, sizes the memory with InitMemory and then calls
 * MakeMemoryMap; the base Reset goes to LoadRoms, and LoadRomModules makes the map again once its
 * bank mask is final. The map setters here pass changes to the bus through PagesChanged or
 * MapChanged, so its precomputed map keeps up. The state functions use one field list for both
 * saving and loading.
 */
#include "core/BKMPIDevice.h"

#include "core/MemoryAccess.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <span>

#include "config/MSF.h"
#include "core/RegisterTable.h"
#include "core/RomResolver.h"
#include "core/SystemBus.h"
#include "base/FileNames.h"
#include "base/StringTable.h"

namespace {
constexpr uint32_t kBankSize = 8192;

// Reads at most one 8 KB bank of a ROM file into dst. Returns the number of
// bytes asked for (min(file length, 8 KB)) and sets got to those read; -1
// when the file cannot be opened.
long ReadRomFile(const std::filesystem::path& file, uint8_t* dst, uint32_t& got) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return -1;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff len = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 when the length cannot be told, and that counts as an empty file. A
    // 10000-byte file asks for 8192 bytes, a 6000-byte file for 6000.
    const uint32_t want = len < 0 ? 0 : static_cast<uint32_t>(std::min<std::streamoff>(len, kBankSize));
    in.read(reinterpret_cast<char*>(dst), want);
    got = static_cast<uint32_t>(in.gcount());
    // The caller must own a full 8 KB at dst, even for a short file: a 6000-byte image has bytes
    // 6000 to 8191 cleared, so nothing of an earlier image remains in the bank.
    std::fill(dst + got, dst + kBankSize, 0);
    return want;
}

std::wstring CantOpenText(const std::filesystem::path& file) {
    return LoadStringW(IDS_CANT_OPEN_FILE) + L"'" + file.wstring() + L"'";
}
}  // namespace

CBKMPIDevice::CBKMPIDevice() : m_pRoms(&CRomResolver::Settings()) {}

const CRegisterTable& CBKMPIDevice::Registers() {
    // The table waits for the first call because PublishRegisters is virtual: called from the base
    // constructor, it would not reach a derived class's rows.
    if (!m_registers) {
        auto table = std::make_unique<CRegisterTable>();
        PublishRegisters(*table);
        m_registers = std::move(table);
    }
    return *m_registers;
}

CBKMPIDevice::~CBKMPIDevice() {
    m_MemoryMap.clear();
    m_Memory.clear();
}

bool CBKMPIDevice::LoadRoms(uint16_t) { return true; }

bool CBKMPIDevice::LoadRomModules(const RomImage* table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned bank = table[i].bank;
        // The mask has 32 bits and shifting 1u by 32 or more is undefined, so this test must
        // precede the shift. With 65536 bytes of memory bank 7 ends exactly at 65536 and passes;
        // bank 8 would end at 73728 and is skipped.
        if (bank >= 32 || (bank + 1) * kBankSize > m_Memory.size()) {
            continue;  // a bank the device memory does not have
        }
        const uint32_t bit = 1u << bank;
        // The marker is looked for in the whole path and in the last part alone, so it still
        // counts with a directory in front. Only the bank's bit changes; the bytes in memory stay.
        if (IsEmptyMarker(table[i].file.wstring()) || IsEmptyMarker(table[i].file.filename().wstring())) {
            m_nROMBankMask &= ~bit;
            continue;
        }
        uint32_t got = 0;
        const long want = ReadRomFile(table[i].file, m_Memory.data() + bank * kBankSize, got);
        if (want < 0) {
            ReportError(CantOpenText(table[i].file));
            m_nROMBankMask &= ~bit;
            continue;
        }
        if (got != static_cast<uint32_t>(want)) {
            m_nROMBankMask &= ~bit;
            continue;
        }
        // The hook finds the image in memory, but runs before the bank's bit is set and before the
        // map is made.
        OnRomLoaded(got, bank);
        m_nROMBankMask |= bit;
    }
    // Made once, after the last image, so that an override reading the bank mask sees its final
    // value. A failed image costs only its own bank.
    MakeMemoryMap();
    return true;
}

bool CBKMPIDevice::LoadRomModule(const std::filesystem::path& file, uint32_t offset, unsigned tag) {
    if (IsEmptyMarker(file.wstring()) || IsEmptyMarker(file.filename().wstring())) {
        return false;
    }
    // The image is read as one 8 KB unit; it must fit the device memory.
    if (offset > m_Memory.size() || m_Memory.size() - offset < kBankSize) {
        return false;
    }
    uint32_t got = 0;
    const long want = ReadRomFile(file, m_Memory.data() + offset, got);
    if (want < 0) {
        ReportError(CantOpenText(file));
        return false;
    }
    // Here the hook runs after a short read too, with the bytes really got; the result tells
    // whether the image was complete.
    OnRomLoaded(got, tag);
    return got == static_cast<uint32_t>(want);
}

uint16_t CBKMPIDevice::PowerOnWord(uint32_t i) {
    // Without this case i - 1 would wrap to 4294967295 and the formula below would give 0177777
    // for word 0.
    if (i == 0) {
        return 0;
    }
    // Words alternate, and the phase slips at each 64-word border: word 63 is 0177777, word 64
    // gives 64 - 0 and word 65 gives 65 - 1, both even and so 0, then word 66 gives 65 and is
    // 0177777 again.
    return ((i - (i - 1) / 64) & 1) ? 0177777 : 0;
}

bool CBKMPIDevice::InitMemory(uint16_t ioBoundary) {
    m_nIOBoundary = ioBoundary;
    // Emptied first, so that after a failed allocation the size is 0 and the page-map functions
    // refuse every address.
    m_Memory.clear();
    if (m_nMemorySize == 0) {
        MapChanged();
        return false;
    }
    try {
        m_Memory.assign(m_nMemorySize, 0);
    } catch (const std::bad_alloc&) {
        // The device cannot work without it: the caller leaves it out.
        m_memoryFailed = true;
        ReportError(LoadStringW(IDS_OUT_OF_MEMORY));
        MapChanged();
        return false;
    }
    m_memoryFailed = false;
    if (m_powerOnPattern) {
        for (uint32_t w = 0; w < m_nMemorySize / 2; ++w) {
            const uint16_t v = PowerOnWord(w);
            // Low byte first, the order of words in device memory.
            m_Memory[2 * w] = static_cast<uint8_t>(v);
            m_Memory[2 * w + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    // The bus is told last, because assign may have moved the storage that the map leads to.
    MapChanged();
    return true;
}

void CBKMPIDevice::OnRomLoaded(uint32_t, unsigned) {}

void CBKMPIDevice::MakeMemoryMap() {
    if (m_MemoryMap.size() < 8) {
        m_MemoryMap.resize(8);
    }
    for (unsigned i = 0; i < 8; ++i) {
        m_MemoryMap[i] = MemMapEntry{false, false, i, i * kBankSize, 0};
    }
    MapChanged();
}

void CBKMPIDevice::ReportError(const std::wstring& text) {
    // Stored before the handler runs, so a handler that asks for LastError gets this same text.
    m_lastError = text;
    if (m_onError) m_onError(m_lastError);
}

bool CBKMPIDevice::Configure() { return ConfigureMemory(0177600); }

bool CBKMPIDevice::ConfigureMemory(uint16_t ioBoundary) {
    try {
        // Eight blank entries close the pages before InitMemory replaces the array behind them.
        const MemMapEntry none[8] = {};
        SetMemMap(none, 8);
    } catch (const std::bad_alloc&) {
        ReportError(LoadStringW(IDS_OUT_OF_MEMORY));
        return false;
    }
    // False alone is no failure: a device with a memory size of 0 also gets it and still needs its
    // map.
    if (!InitMemory(ioBoundary) && m_memoryFailed) {
        return false;
    }
    MakeMemoryMap();
    return true;
}

bool CBKMPIDevice::Reset(uint16_t startAddress) { return LoadRoms(startAddress); }

void CBKMPIDevice::SetMemMapEntry(unsigned i, const MemMapEntry& e) {
    if (i >= 8) {
        return;
    }
    // A device's MakeMemoryMap may fill the map entry by entry, so the first call has to give it
    // its full size.
    if (m_MemoryMap.size() < 8) {
        m_MemoryMap.resize(8);
        MapChanged();
    }
    if (!(m_MemoryMap[i] == e)) {
        m_MemoryMap[i] = e;
        PagesChanged(1u << i);
    }
}

void CBKMPIDevice::SetMemMap(const MemMapEntry* entries, size_t count) {
    // The BK-0011M's page switches land here thousands of times a second and
    // change two pages at most: only the entries that differ are stored and
    // only their pages worked out again.
    if (count == 8 && m_MemoryMap.size() == 8) {
        // One bit per page: changes to pages 2 and 6 give 4 + 64 = 68 and reach the bus as a
        // single call.
        unsigned changed = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (!(m_MemoryMap[i] == entries[i])) {
                m_MemoryMap[i] = entries[i];
                changed |= 1u << i;
            }
        }
        if (changed) {
            PagesChanged(changed);
        }
        return;
    }
    m_MemoryMap.assign(entries, entries + count);
    MapChanged();
}

PageRole CBKMPIDevice::GetPageRole(unsigned) const { return PageRole::Custom; }

void CBKMPIDevice::MapChanged() {
    if (m_pBus) {
        m_pBus->RebuildMap();
    }
}

void CBKMPIDevice::PagesChanged(unsigned pages) {
    if (!m_pBus) {
        return;
    }
    // Map entry i serves page i alone, unless the device gives its pages'
    // entries itself (GetPageEntry may read any entry for any page).
    if (m_ownPageEntries) {
        m_pBus->RebuildMap();
    } else {
        m_pBus->RebuildDevicePages(this, pages);
    }
}

// --- default accesses: the base device answers nothing ---

bool CBKMPIDevice::ReadIO(uint16_t, uint16_t& value, unsigned) {
    value = 0;
    return false;
}
bool CBKMPIDevice::WriteIO(uint16_t, uint16_t, unsigned) { return false; }
bool CBKMPIDevice::Read(uint16_t, uint16_t& value, int& wait, unsigned) {
    value = 0;
    wait = 0;
    return false;
}
bool CBKMPIDevice::Write(uint16_t, uint16_t, int& wait, unsigned) {
    wait = 0;
    return false;
}

// --- the page-map rule ---

bool CBKMPIDevice::PageMapReadByte(uint16_t addr, uint8_t& value, int& wait) const {
    // The top three bits pick the page, the low thirteen the place in it: 0100010 is page 4, byte
    // 8, so an entry offset of 32768 leads to array byte 32776.
    const unsigned page = addr >> 13;
    if (page < m_MemoryMap.size()) {
        const MemMapEntry& e = m_MemoryMap[page];
        const size_t off = size_t(e.offset) + (addr & 017777);
        if (e.readable && off < m_Memory.size()) {
            value = memaccess::LoadByte(m_Memory.data() + off);
            wait = e.timing;
            return true;
        }
    }
    value = 0;
    wait = 0;
    return false;
}

bool CBKMPIDevice::PageMapReadWord(uint16_t addr, uint16_t& value, int& wait) const {
    const unsigned page = addr >> 13;
    if (page < m_MemoryMap.size()) {
        const MemMapEntry& e = m_MemoryMap[page];
        // Bit 0 is dropped, so a word read at 0100011 takes the word at 0100010.
        const size_t off = size_t(e.offset) + (addr & 017776);
        if (e.readable && off + 1 < m_Memory.size()) {
            value = memaccess::LoadWord(m_Memory.data() + off);
            wait = e.timing;
            return true;
        }
    }
    value = 0;
    wait = 0;
    return false;
}

bool CBKMPIDevice::PageMapWriteByte(uint16_t addr, uint8_t value, int& wait, bool debug) {
    const unsigned page = addr >> 13;
    if (page < m_MemoryMap.size()) {
        const MemMapEntry& e = m_MemoryMap[page];
        const size_t off = size_t(e.offset) + (addr & 017777);
        // A ROM page is readable but not writable: the processor's write is refused here and the
        // debugger's goes through.
        if ((debug ? e.readable : e.writable) && off < m_Memory.size()) {
            memaccess::StoreByte(m_Memory.data() + off, value);
            wait = e.timing;
            return true;
        }
    }
    wait = 0;
    return false;
}

bool CBKMPIDevice::PageMapWriteWord(uint16_t addr, uint16_t value, int& wait, bool debug) {
    const unsigned page = addr >> 13;
    if (page < m_MemoryMap.size()) {
        const MemMapEntry& e = m_MemoryMap[page];
        const size_t off = size_t(e.offset) + (addr & 017776);
        // Both bytes must fit; a word that would cross the end of memory is refused whole.
        if ((debug ? e.readable : e.writable) && off + 1 < m_Memory.size()) {
            memaccess::StoreWord(m_Memory.data() + off, value);
            wait = e.timing;
            return true;
        }
    }
    wait = 0;
    return false;
}

// --- state files ---

bool CBKMPIDevice::SaveRestoreSysRegs(uint32_t, CMSFManager&) { return true; }
bool CBKMPIDevice::SaveRestoreMemory(uint32_t, CMSFManager&) { return true; }
bool CBKMPIDevice::SaveRestoreMemoryMap(uint32_t, CMSFManager&) { return true; }
bool CBKMPIDevice::SaveRestoreDeviceState(uint32_t, CMSFManager&) { return true; }

bool CBKMPIDevice::SaveRestoreMemoryBlock(uint32_t blockId, CMSFManager& msf) {
    // The span has the present size of the memory and is not resized here, so the device must be
    // configured before a state is loaded.
    return msf.StateBlock(MSF_BASE_MEMORY | kMSFLongHeader, blockId, true,
                          [this](CStateArchive& ar) { ar.Bytes(std::span<uint8_t>(m_Memory.data(), m_Memory.size())); });
}

bool CBKMPIDevice::SaveRestoreMemoryMapBlock(uint32_t blockId, CMSFManager& msf) {
    // The eight pages of the map, then the ROM bank mask. A page that is
    // read or written must lie within the device's memory; the others keep
    // whatever offset they were built with (a 32 KB controller's upper
    // entries point past its memory and are never used).
    MemMapEntry map[8];
    // The fields work on a copy, so a block that is refused leaves the device's map and mask as
    // they were.
    for (unsigned i = 0; i < 8; ++i) {
        map[i] = i < m_MemoryMap.size() ? m_MemoryMap[i] : MemMapEntry{};
    }
    uint32_t mask = m_nROMBankMask;
    const bool ok = msf.MemMapBlock(blockId, [&](CStateArchive& ar) {
        for (MemMapEntry& e : map) {
            MemMapEntryFields(ar, e);
            ar.Check((!e.readable && !e.writable) || size_t(e.offset) + kBankSize <= m_Memory.size());
        }
        ar.Value(mask);
    });
    if (ok && msf.IsLoad()) {
        m_nROMBankMask = mask;
        SetMemMap(map, 8);
    }
    return ok;
}
