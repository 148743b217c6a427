#include "core/SystemBus.h"

#include <algorithm>

#include "core/CPU.h"

namespace {
const wchar_t kCantRead[] = L"Can't read this address.";
const wchar_t kCantWrite[] = L"Can't write this address.";

bool IsCPURegister(uint16_t addr) { return addr >= 0177700 && addr <= 0177713; }
}  // namespace

CSystemBus::CSystemBus() = default;

CSystemBus::~CSystemBus() { RemoveAllDevices(); }

CBKMPIDevice* CSystemBus::AddDevice(std::unique_ptr<CBKMPIDevice> device) {
    if (!device) {
        return nullptr;
    }
    CBKMPIDevice* d = device.get();
    d->m_pBus = this;
    m_Devices.push_back(std::move(device));
    m_Walk.push_back(d);
    RebuildMap();
    return d;
}

void CSystemBus::RemoveAllDevices() {
    auto devices = TakeDevices();
    devices.clear();
}

std::vector<std::unique_ptr<CBKMPIDevice>> CSystemBus::TakeDevices() {
    for (auto& d : m_Devices) {
        if (d) {
            d->m_pBus = nullptr;
        }
    }
    std::vector<std::unique_ptr<CBKMPIDevice>> out = std::move(m_Devices);
    m_Devices.clear();
    m_Walk.clear();
    RebuildMap();
    return out;
}

CBKMPIDevice* CSystemBus::FindDeviceClass(uint16_t deviceClass) const {
    for (CBKMPIDevice* d : m_Walk) {
        if (MPIDeviceClass(d->GetDeviceID()) == deviceClass) {
            return d;
        }
    }
    return nullptr;
}

void CSystemBus::WatchRead(uint16_t first, uint16_t last) {
    for (uint32_t a = std::max<uint32_t>(first, 0177000) & ~1u; a <= last; a += 2) {
        m_readWatch[(a >> 7) & 3] |= uint64_t(1) << ((a >> 1) & 63);
    }
}

void CSystemBus::ResetDevices() {
    for (CBKMPIDevice* d : m_Walk) {
        d->ResetTickCounter();
        d->ResetState();
    }
}

// A page is fast for reads (writes) when exactly one device serves it from
// its memory map and every other device is known to stay silent there (or
// only keeps copies of the writes). The fast part ends at the lowest map
// limit (a device's registers) that falls into the page. `copies` is the
// copying device's table met so far (one copying device at a time).
CSystemBus::FastPage CSystemBus::BuildPage(unsigned page, bool write, const WriteCopy*& copies) const {
    const uint32_t pageStart = page * 020000;
    uint32_t limit = 020000;
    CBKMPIDevice* server = nullptr;
    MemMapEntry served;
    const WriteCopy* table = nullptr;
    if (m_Walk.empty()) {
        return FastPage{};
    }
    for (CBKMPIDevice* d : m_Walk) {
        const PageRole role = write ? d->GetPageRole(page) : d->GetPageReadRole(page);
        if (role == PageRole::Silent) {
            continue;
        }
        if (role == PageRole::Custom) {
            return FastPage{};
        }
        const bool own = d->m_ownPageEntries;
        const uint32_t io = own ? d->GetPageMapLimit(page) : d->m_nIOBoundary;
        if (io < pageStart + 020000) {
            limit = std::min(limit, io > pageStart ? io - pageStart : 0u);
        }
        if (role == PageRole::Copies) {
            // Reads pass it by; the copy goes to the device's own memory,
            // beside whatever device serves the write.
            if (write) {
                const WriteCopy* t = d->GetWriteCopies();
                if (table || !t || (copies && copies != t)) {
                    return FastPage{};
                }
                table = t;
            }
            continue;
        }
        const MemMapEntry e = own                             ? d->GetPageEntry(page)
                              : page < d->m_MemoryMap.size() ? d->m_MemoryMap[page]
                                                             : MemMapEntry{};
        if (write ? e.writable : e.readable) {
            if (server || size_t(e.offset) + 020000 > d->m_Memory.size() || (e.offset & 1) != 0) {
                return FastPage{};  // two devices answer (values ORed), or a bad or odd entry
            }
            server = d;
            served = e;
        }
    }
    FastPage fp;
    if (server && served.timing <= INT16_MAX) {
        fp.mem = server->m_Memory.data() + served.offset;
        fp.limit = limit;
        fp.wait = int16_t(std::max(0, int(served.timing)));  // an access's wait is the largest from 0 up
        if (table) {
            fp.copied = true;
            copies = table;
        }
    }
    return fp;
}

const CSystemBus::PageMap CSystemBus::kNoPageMap{};

void CSystemBus::MapPage(unsigned page) {
    const uint32_t start = page * 020000;
    // The CPU's internal registers answer 0177700-0177713 before the bus;
    // the map stops below them.
    const uint32_t top = page == 7 ? 0177700u : start + 020000;
    const FastPage& r = m_read[page];
    const FastPage& w = m_write[page];
    m_map.readBase[page] = reinterpret_cast<uintptr_t>(r.mem) - start;
    m_map.readEnd[page] = r.mem ? std::min(start + r.limit, top) : start;
    m_map.readWait[page] = r.wait;
    m_map.writeBase[page] = reinterpret_cast<uintptr_t>(w.mem) - start;
    m_map.writeEnd[page] = w.mem && !w.copied ? std::min(start + w.limit, top) : start;
    m_map.writeWait[page] = w.wait;
}

void CSystemBus::RebuildPages(unsigned pages) {
    BuildPages(pages);
    for (unsigned page = 0; page < 8; ++page) {
        if (pages & (1u << page)) {
            m_memo[page] = PageMemo{};
        }
    }
}

void CSystemBus::BuildPages(unsigned pages) {
    // The copying device's table stays while a page left alone still
    // copies through it.
    const WriteCopy* copies = nullptr;
    for (unsigned page = 0; page < 8; ++page) {
        if (!(pages & (1u << page)) && m_write[page].copied) {
            copies = m_copies;
        }
    }
    for (unsigned page = 0; page < 8; ++page) {
        if (pages & (1u << page)) {
            m_read[page] = BuildPage(page, false, copies);
            m_write[page] = BuildPage(page, true, copies);
            MapPage(page);
        }
    }
    m_copies = copies;
    if (pages & 0200) {
        m_ioKnown[0] = m_ioKnown[1] = m_ioKnown[2] = m_ioKnown[3] = 0;
    }
}

void CSystemBus::RebuildDevicePages(const CBKMPIDevice* device, unsigned pages) {
    if (pages & 0200) {
        m_ioKnown[0] = m_ioKnown[1] = m_ioKnown[2] = m_ioKnown[3] = 0;
    }
    unsigned rest = 0;
    unsigned found[8] = {};  // the slot of the page's entry, when kept but not taken back
    for (unsigned page = 0; page < 8; ++page) {
        if (!(pages & (1u << page))) {
            continue;
        }
        PageMemo& memo = m_memo[page];
        if (memo.device != device || page >= device->m_MemoryMap.size()) {
            // Another device changed the page since: what was kept no
            // longer holds.
            memo = PageMemo{};
            memo.device = device;
        }
        const MemMapEntry& e = page < device->m_MemoryMap.size() ? device->m_MemoryMap[page] : MemMapEntry{};
        unsigned i = 0;
        while (i < memo.count && !(memo.entry[i] == e)) {
            ++i;
        }
        // A page whose writes a device copies goes through that device's
        // table: taken back while it is the one the bus copies through (one
        // copying device at a time).
        if (i < memo.count && (!memo.copies[i] || !m_copies || m_copies == memo.copies[i])) {
            m_read[page] = memo.read[i];
            m_write[page] = memo.write[i];
            MapPage(page);
            if (memo.copies[i]) {
                m_copies = memo.copies[i];
            }
            continue;
        }
        found[page] = i;
        rest |= 1u << page;
    }
    if (!rest) {
        return;
    }
    // The pages met with a new entry are worked out and kept.
    BuildPages(rest);
    for (unsigned page = 0; page < 8; ++page) {
        if (!(rest & (1u << page))) {
            continue;
        }
        PageMemo& memo = m_memo[page];
        const unsigned slot = found[page] < memo.count ? found[page] : memo.count < 4 ? memo.count++ : memo.next++ % 4;
        memo.entry[slot] = device->m_MemoryMap[page];
        memo.read[slot] = m_read[page];
        memo.write[slot] = m_write[page];
        memo.copies[slot] = m_write[page].copied ? m_copies : nullptr;
    }
}

void CSystemBus::FindIOReader(unsigned word) {
    const uint16_t addr = uint16_t(0177000 + 2 * word);
    CBKMPIDevice* only = nullptr;
    int count = 0;
    for (CBKMPIDevice* d : m_Walk) {
        if (d->MayAnswerRead(addr)) {
            only = d;
            ++count;
        }
    }
    m_ioReader[word] = count == 1 ? only : nullptr;
    m_ioKnown[word >> 6] |= uint64_t(1) << (word & 63);
}

// The copy a write-through window keeps: the device reading it behind the
// CPU first catches up on the old contents.
inline void CSystemBus::CopyByte(uint16_t addr, uint8_t value) {
    const WriteCopy& c = m_copies[addr >> 12];
    if (c.mem) {
        if (c.watched && m_copyHook) {
            m_copyHook(m_writeHookContext);
        }
        memaccess::StoreByte(c.mem + (addr & 07777), value);
        ++*c.writes;
    }
}

inline void CSystemBus::CopyWord(uint16_t addr, uint16_t value) {
    const WriteCopy& c = m_copies[addr >> 12];
    if (c.mem) {
        if (c.watched && m_copyHook) {
            m_copyHook(m_writeHookContext);
        }
        memaccess::StoreWord(c.mem + (addr & 07776), value);
        ++*c.writes;
    }
}

// Offers an access to every device of the walk; `ask` gives one device's
// answer and its wait. True when any device answered; the largest wait of
// those that did is reported.
template <class Ask>
bool CSystemBus::AskAll(int& wait, Ask ask) const {
    bool answered = false;
    for (CBKMPIDevice* d : m_Walk) {
        int w = 0;
        if (ask(d, w)) {
            answered = true;
            wait = std::max(wait, w);
        }
    }
    return answered;
}

void CSystemBus::ThrowCantRead(uint16_t addr) { throw CExceptionHalt(addr, kCantRead); }

uint8_t CSystemBus::WalkReadByte(uint16_t addr, int& wait) {
    uint8_t result = 0;
    const bool answered = AskAll(wait, [&](CBKMPIDevice* d, int& w) {
        uint8_t v = 0;
        const bool ok = d->ReadByte(addr, v, w);
        result |= v;  // a device that does not answer gives 0
        return ok;
    });
    if (!answered) {
        throw CExceptionHalt(addr, kCantRead);
    }
    return result;
}

uint16_t CSystemBus::WalkReadWord(uint16_t addr, int& wait) {
    uint16_t result = 0;
    const bool answered = AskAll(wait, [&](CBKMPIDevice* d, int& w) {
        uint16_t v = 0;
        const bool ok = d->ReadWord(addr, v, w);
        result |= v;
        return ok;
    });
    if (!answered) {
        throw CExceptionHalt(addr, kCantRead);
    }
    return result;
}

// Each of these ends in a tail call or a plain return, so that the common
// case saves no registers.
void CSystemBus::WriteByteOther(uint16_t addr, uint8_t value, int& wait) {
    const FastPage& p = m_write[addr >> 13];
    const uint32_t off = addr & 017777;
    if (off < p.limit && p.copied) [[likely]] {
        uint8_t* const m = p.mem + off;
        const WriteCopy& c = m_copies[addr >> 12];
        if (reinterpret_cast<uintptr_t>(m) - m_map.watchLo >= m_map.watchSize && c.mem && !(c.watched && m_copyHook))
            [[likely]] {
            if (p.wait > wait) {
                wait = p.wait;
            }
            memaccess::StoreByte(c.mem + (addr & 07777), value);
            ++*c.writes;
            memaccess::StoreByte(m, value);
            return;
        }
    }
    WriteByteHooked(addr, value, wait);
}

void CSystemBus::WriteWordOther(uint16_t addr, uint16_t value, int& wait) {
    const FastPage& p = m_write[addr >> 13];
    const uint32_t off = addr & 017777;
    if (off < p.limit && p.copied) [[likely]] {
        uint8_t* const m = p.mem + (off & 017776);
        const WriteCopy& c = m_copies[addr >> 12];
        if (reinterpret_cast<uintptr_t>(m) - m_map.watchLo >= m_map.watchSize && c.mem && !(c.watched && m_copyHook))
            [[likely]] {
            if (p.wait > wait) {
                wait = p.wait;
            }
            memaccess::StoreWord(c.mem + (addr & 07776), value);
            ++*c.writes;
            memaccess::StoreEvenWord(m, value);
            return;
        }
    }
    WriteWordHooked(addr, value, wait);
}

void CSystemBus::WriteByteHooked(uint16_t addr, uint8_t value, int& wait) {
    const FastPage& p = m_write[addr >> 13];
    const uint32_t off = addr & 017777;
    if (off < p.limit) {
        if (p.wait > wait) {
            wait = p.wait;
        }
        if (p.copied) {
            CopyByte(addr, value);
        }
        if (reinterpret_cast<uintptr_t>(p.mem + off) - m_map.watchLo < m_map.watchSize) {
            m_watchHook(m_writeHookContext, p.mem + off);
        }
        memaccess::StoreByte(p.mem + off, value);
        return;
    }
    if (m_writeHook) {
        m_writeHook(m_writeHookContext, addr, value, true);
    }
    WalkWriteByte(addr, value, wait);
}

void CSystemBus::WriteWordHooked(uint16_t addr, uint16_t value, int& wait) {
    const FastPage& p = m_write[addr >> 13];
    const uint32_t off = addr & 017777;
    if (off < p.limit) {
        if (p.wait > wait) {
            wait = p.wait;
        }
        const uint32_t even = off & 017776;
        if (p.copied) {
            CopyWord(addr, value);
        }
        if (reinterpret_cast<uintptr_t>(p.mem + even) - m_map.watchLo < m_map.watchSize) {
            m_watchHook(m_writeHookContext, p.mem + even);
        }
        memaccess::StoreEvenWord(p.mem + even, value);
        return;
    }
    if (m_writeHook) {
        m_writeHook(m_writeHookContext, addr, value, false);
    }
    WalkWriteWord(addr, value, wait);
}

void CSystemBus::WalkWriteByte(uint16_t addr, uint8_t value, int& wait) {
    if (!AskAll(wait, [&](CBKMPIDevice* d, int& w) { return d->WriteByte(addr, value, w); })) {
        throw CExceptionHalt(addr, kCantWrite);
    }
}

void CSystemBus::WalkWriteWord(uint16_t addr, uint16_t value, int& wait) {
    if (!AskAll(wait, [&](CBKMPIDevice* d, int& w) { return d->WriteWord(addr, value, w); })) {
        throw CExceptionHalt(addr, kCantWrite);
    }
}

uint8_t CSystemBus::PeekByte(uint16_t addr) const {
    uint8_t result = 0;
    if (m_pCPU && IsCPURegister(addr)) {
        const uint16_t r = m_pCPU->GetSysReg(addr);
        result = static_cast<uint8_t>((addr & 1) ? r >> 8 : r);
    }
    for (CBKMPIDevice* d : m_Walk) {
        uint8_t v = 0;
        d->DebugReadByte(addr, v);
        result |= v;
    }
    return result;
}

uint16_t CSystemBus::PeekWord(uint16_t addr) const {
    uint16_t result = 0;
    if (m_pCPU && IsCPURegister(addr)) {
        result = m_pCPU->GetSysReg(addr);
    }
    for (CBKMPIDevice* d : m_Walk) {
        uint16_t v = 0;
        d->DebugReadWord(addr, v);
        result |= v;
    }
    return result;
}

void CSystemBus::PokeByte(uint16_t addr, uint8_t value) {
    if (m_writeHook) {
        m_writeHook(m_writeHookContext, addr, value, true);
    }
    if (m_pCPU && IsCPURegister(addr)) {
        m_pCPU->WriteSysReg(addr, (addr & 1) ? uint16_t(value << 8) : uint16_t(value));
    }
    for (CBKMPIDevice* d : m_Walk) {
        d->DebugWriteByte(addr, value);
    }
}

void CSystemBus::PokeWord(uint16_t addr, uint16_t value) {
    if (m_writeHook) {
        m_writeHook(m_writeHookContext, addr, value, false);
    }
    if (m_pCPU && IsCPURegister(addr)) {
        m_pCPU->WriteSysReg(addr, value);
    }
    for (CBKMPIDevice* d : m_Walk) {
        d->DebugWriteWord(addr, value);
    }
}
