#pragma once
// The system bus: the ordered list of bus devices and the four accesses that
// are offered to every device of the list in turn.
//
// The observable rule: every device is asked, the values of all devices are
// ORed (a device that does not answer gives 0), the largest wait of the
// devices that answered is reported, and an access that no device answers
// throws CExceptionHalt. Beside them, the debugger's peeks and pokes never
// throw and merge in the CPU's internal registers 0177700-0177713.
//
// Which device can answer an address is worked out per 8 KB page whenever a
// device changes its map (PageRole, CBKMPIDevice::MapChanged): a page served
// by exactly one device's memory is then a pointer and a wait, and a RAM
// access is an array index. Everything else takes the walk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/BKMPIDevice.h"
#include "core/ExceptionHalt.h"
#include "core/MemoryAccess.h"

class CCPU;

class CSystemBus {
public:
    CSystemBus();
    ~CSystemBus();
    CSystemBus(const CSystemBus&) = delete;
    CSystemBus& operator=(const CSystemBus&) = delete;

    // --- device list (changed only while the CPU is stopped) ---
    // Appends a device; the bus owns it. Returns the device.
    CBKMPIDevice* AddDevice(std::unique_ptr<CBKMPIDevice> device);
    void RemoveAllDevices();
    // Takes the devices out of the bus (set aside while a state file loads).
    std::vector<std::unique_ptr<CBKMPIDevice>> TakeDevices();
    size_t GetDeviceCount() const { return m_Devices.size(); }
    CBKMPIDevice* GetDevice(size_t i) const { return m_Devices[i].get(); }
    // The first device whose id has the class (MPI_CLASS_*), or null.
    CBKMPIDevice* FindDeviceClass(uint16_t deviceClass) const;

    // The CPU whose internal registers the peeks and pokes merge in.
    void SetCPU(CCPU* cpu) { m_pCPU = cpu; }

    // --- accesses of the CPU (the caller sets wait to 0 first) ---
    uint8_t ReadByte(uint16_t addr, int& wait);
    uint16_t ReadWord(uint16_t addr, int& wait);
    void WriteByte(uint16_t addr, uint8_t value, int& wait);
    void WriteWord(uint16_t addr, uint16_t value, int& wait);

    // The page map as the CPU's inline accesses take it: address a of page
    // i = a >> 13 is host memory at base[i] + a (a word: its even byte, even
    // in host memory too) with the page's wait when a < end[i]. A page the
    // map does not serve, and for writes a page whose writes a device copies,
    // has end[i] at its first address. The CPU's internal registers and the
    // rest of the I/O page above them (0177700-0177777) are never served
    // here. A write into the watched host range [watchLo, watchLo +
    // watchSize) leaves the map too. The waits are never negative.
    // One flat block of arrays, so that an access finds its page's entry by
    // a scaled index from the block's address alone.
    struct PageMap {
        uintptr_t readBase[8] = {};
        uintptr_t writeBase[8] = {};
        uint32_t readEnd[8] = {};
        uint32_t writeEnd[8] = {};
        int16_t readWait[8] = {};
        int16_t writeWait[8] = {};
        uintptr_t watchLo = 0;
        uintptr_t watchSize = 0;  // 0: no watched range
    };
    const PageMap& GetPageMap() const { return m_map; }
    // A map that serves nothing: every access takes the full path.
    static const PageMap kNoPageMap;

    static bool MapRead(const PageMap& map, uint16_t addr, const uint8_t*& mem, int& pageWait) {
        const uint32_t a = addr;
        const uint32_t page = a >> 13;
        if (a < map.readEnd[page]) {
            mem = reinterpret_cast<const uint8_t*>(map.readBase[page] + a);
            pageWait = map.readWait[page];
            return true;
        }
        return false;
    }
    static bool MapReadWord(const PageMap& map, uint16_t addr, const uint8_t*& mem, int& pageWait) {
        const uint32_t a = addr;
        const uint32_t page = a >> 13;
        if (a < map.readEnd[page]) {
            mem = reinterpret_cast<const uint8_t*>(map.readBase[page] + (a & 0177776u));
            pageWait = map.readWait[page];
            return true;
        }
        return false;
    }
    static bool MapWriteByte(const PageMap& map, uint16_t addr, uint8_t*& mem, int& pageWait) {
        const uint32_t a = addr;
        const uint32_t page = a >> 13;
        if (a < map.writeEnd[page]) {
            const uintptr_t host = map.writeBase[page] + a;
            mem = reinterpret_cast<uint8_t*>(host);
            pageWait = map.writeWait[page];
            return host - map.watchLo >= map.watchSize;
        }
        return false;
    }
    static bool MapWriteWord(const PageMap& map, uint16_t addr, uint8_t*& mem, int& pageWait) {
        const uint32_t a = addr;
        const uint32_t page = a >> 13;
        if (a < map.writeEnd[page]) {
            const uintptr_t host = map.writeBase[page] + (a & 0177776u);
            mem = reinterpret_cast<uint8_t*>(host);
            pageWait = map.writeWait[page];
            return host - map.watchLo >= map.watchSize;
        }
        return false;
    }

    // The page map's part of a CPU access, which the CPU inlines and keeps
    // the rest out of line: true, with the host memory of the byte (of the
    // word: its even byte) and the page's wait, when the page map serves the
    // access; false when it takes the full path above. A write is served
    // here only as a plain store (no copy kept by a device, outside the
    // watched range).
    bool MappedRead(uint16_t addr, const uint8_t*& mem, int& pageWait) const {
        return MapRead(m_map, addr, mem, pageWait);
    }
    bool MappedReadWord(uint16_t addr, const uint8_t*& mem, int& pageWait) const {
        return MapReadWord(m_map, addr, mem, pageWait);
    }
    bool MappedWriteByte(uint16_t addr, uint8_t*& mem, int& pageWait) const {
        return MapWriteByte(m_map, addr, mem, pageWait);
    }
    bool MappedWriteWord(uint16_t addr, uint8_t*& mem, int& pageWait) const {
        return MapWriteWord(m_map, addr, mem, pageWait);
    }

    // The writes MappedWriteByte/MappedWriteWord leave (the CPU comes here
    // directly when its own page map does not serve a write): a store
    // into a page whose writes a device copies (the AZBK card's windows
    // over board RAM) is made here with its copy, without a further call,
    // while no hook has to see it; the rest go out of line.
    void WriteByteOther(uint16_t addr, uint8_t value, int& wait);
    void WriteWordOther(uint16_t addr, uint16_t value, int& wait);

    // --- debugger accesses: no side effects, never throw ---
    uint8_t PeekByte(uint16_t addr) const;
    uint16_t PeekWord(uint16_t addr) const;
    void PokeByte(uint16_t addr, uint8_t value);
    void PokeWord(uint16_t addr, uint16_t value);

    // --- the lazy devices' watch (the emulation thread only) ---
    // Before every write the walk serves (the I/O page and everything not
    // mapped), `hook` is called; before the CPU's next write into [lo, hi)
    // of a device's memory, `watchHook` with the first byte written: a
    // device that works behind the CPU (the raster) catches up on what the
    // write would change. Null clears them.
    void SetWriteWatch(const uint8_t* lo, const uint8_t* hi) {
        m_map.watchLo = reinterpret_cast<uintptr_t>(lo);
        m_map.watchSize = lo && hi > lo ? uintptr_t(hi - lo) : 0;
    }
    // `hook` gets the write's address and value, and whether it is a byte.
    void SetWriteHook(void (*hook)(void*, uint16_t, uint16_t, bool), void (*watchHook)(void*, const uint8_t*),
                      void* context) {
        m_writeHook = hook;
        m_watchHook = watchHook;
        m_writeHookContext = context;
        if (!hook || !watchHook) {
            m_map.watchSize = 0;
        }
    }

    // Before every read the walk serves from a watched word of the I/O page
    // (0177000-0177777, WatchRead), `hook` is called with the address (with
    // the write hook's context): a device behind the CPU catches up on what
    // the read would see. Null clears it and every watched word.
    void SetReadHook(void (*hook)(void*, uint16_t)) {
        m_readHook = hook;
        if (!hook) {
            m_readWatch[0] = m_readWatch[1] = m_readWatch[2] = m_readWatch[3] = 0;
        }
    }
    // Adds the word of `addr` to those the read hook watches (an address
    // below the I/O page is ignored); WatchRead(0177000, 0177777) watches
    // the whole I/O page.
    void WatchRead(uint16_t first, uint16_t last);
    void WatchRead(uint16_t addr) { WatchRead(addr, addr); }

    // Before the CPU's write into a half where a device keeps copies of the
    // writes (PageRole::Copies) that it reads behind the CPU (WriteCopy's
    // `watched`), `hook` is called (with the write hook's context): the
    // device catches up. Null clears it.
    void SetCopyHook(void (*hook)(void*)) { m_copyHook = hook; }

    // Works out the page map again; devices call it through MapChanged.
    void RebuildMap() { RebuildPages(0377); }
    // The same for the pages of the mask (bit i: page i) alone.
    void RebuildPages(unsigned pages);
    // The same where only the plain map entries of `device` changed there
    // (entry i serving page i) and nothing else did: a page comes back to
    // an entry it had before, with the other devices as they were then, and
    // takes the result it had then.
    void RebuildDevicePages(const CBKMPIDevice* device, unsigned pages);

    // Whether any device says that the CPU's write at addr (an I/O page
    // address) may change what a device clock does or sees.
    bool WriteTouchesClocks(uint16_t addr, uint16_t value, bool byte) const {
        for (const CBKMPIDevice* d : m_Walk) {
            if (d->WriteTouchesClocks(addr, value, byte)) {
                return true;
            }
        }
        return false;
    }

    // The devices' bus RESET: tick counters zeroed, ResetState in list order.
    void ResetDevices();

private:
    // One page of the precomputed map: offsets below limit are served from
    // mem with the wait; the others take the walk.
    // 16 bytes, so that a page's entry is found with a shift.
    struct FastPage {
        uint8_t* mem = nullptr;
        uint32_t limit = 0;
        int16_t wait = 0;     // a larger wait leaves the page to the walk
        bool copied = false;  // writes: a device keeps copies (m_copies)
    };
    static_assert(sizeof(void*) != 8 || sizeof(FastPage) == 16);

    [[noreturn]] static void ThrowCantRead(uint16_t addr);
    uint8_t WalkReadByte(uint16_t addr, int& wait);
    uint16_t WalkReadWord(uint16_t addr, int& wait);
    void WalkWriteByte(uint16_t addr, uint8_t value, int& wait);
    // The forms of WriteByteOther/WriteWordOther that call out: a write into
    // a mapped page with the copy or the watch hook first, else the hook
    // and the walk.
    [[gnu::noinline]] void WriteByteHooked(uint16_t addr, uint8_t value, int& wait);
    [[gnu::noinline]] void WriteWordHooked(uint16_t addr, uint16_t value, int& wait);
    void WalkWriteWord(uint16_t addr, uint16_t value, int& wait);
    template <class Ask>
    bool AskAll(int& wait, Ask ask) const;
    FastPage BuildPage(unsigned page, bool write, const WriteCopy*& copies) const;
    // RebuildPages without touching what the pages' memos keep.
    void BuildPages(unsigned pages);
    // The only device that may answer a read of the I/O word at addr
    // (0177000-0177777), or null when none or several may (then the walk
    // asks them all). Worked out at the word's first read after page 7
    // changed.
    CBKMPIDevice* IOReader(uint16_t addr) {
        if (addr < 0177000) {
            return nullptr;
        }
        const unsigned w = (addr >> 1) & 0377;
        if (!((m_ioKnown[w >> 6] >> (w & 63)) & 1)) {
            FindIOReader(w);
        }
        return m_ioReader[w];
    }
    void FindIOReader(unsigned word);
    void CopyByte(uint16_t addr, uint8_t value);
    void CopyWord(uint16_t addr, uint16_t value);

    // Sets the page's entries of m_map from m_read and m_write.
    void MapPage(unsigned page);

    FastPage m_read[8];
    FastPage m_write[8];
    PageMap m_map;
    std::vector<std::unique_ptr<CBKMPIDevice>> m_Devices;
    std::vector<CBKMPIDevice*> m_Walk;  // the same devices, for the walk
    CCPU* m_pCPU = nullptr;
    void (*m_writeHook)(void*, uint16_t, uint16_t, bool) = nullptr;
    void (*m_watchHook)(void*, const uint8_t*) = nullptr;
    void (*m_readHook)(void*, uint16_t) = nullptr;
    void (*m_copyHook)(void*) = nullptr;
    const WriteCopy* m_copies = nullptr;  // the copying device's table
    void* m_writeHookContext = nullptr;
    uint64_t m_readWatch[4] = {};  // one bit per word of 0177000-0177777
    // What a page was worked out to for the last few entries of one
    // device, while every other device stays as it was (a BK-0011M window
    // goes back and forth between a handful of RAM pages and ROM units).
    struct PageMemo {
        const CBKMPIDevice* device = nullptr;
        unsigned count = 0;
        unsigned next = 0;
        MemMapEntry entry[4];
        FastPage read[4];
        FastPage write[4];
        const WriteCopy* copies[4] = {};  // the table a copied page's writes go through
    };
    PageMemo m_memo[8];
    CBKMPIDevice* m_ioReader[256] = {};
    uint64_t m_ioKnown[4] = {};  // m_ioReader holds the word's device

    bool ReadWatched(uint16_t addr) const {
        return addr >= 0177000 && ((m_readWatch[(addr >> 7) & 3] >> ((addr >> 1) & 63)) & 1) != 0;
    }
};

// --- the hot path: a mapped page is an array index ---

inline uint8_t CSystemBus::ReadByte(uint16_t addr, int& wait) {
    const uint8_t* m;
    int pageWait;
    if (MappedRead(addr, m, pageWait)) {
        wait = std::max(wait, pageWait);
        return memaccess::LoadByte(m);
    }
    if (m_readHook && ReadWatched(addr)) {
        m_readHook(m_writeHookContext, addr);
    }
    // A register word that one device alone answers is read from it
    // directly; the others go round every device.
    if (CBKMPIDevice* d = IOReader(addr)) {
        uint8_t v = 0;
        int w = 0;
        if (!d->ReadByte(addr, v, w)) [[unlikely]] {
            ThrowCantRead(addr);
        }
        wait = std::max(wait, w);
        return v;
    }
    return WalkReadByte(addr, wait);
}

inline uint16_t CSystemBus::ReadWord(uint16_t addr, int& wait) {
    const uint8_t* m;
    int pageWait;
    if (MappedReadWord(addr, m, pageWait)) {
        wait = std::max(wait, pageWait);
        return memaccess::LoadEvenWord(m);
    }
    if (m_readHook && ReadWatched(addr)) {
        m_readHook(m_writeHookContext, addr);
    }
    if (CBKMPIDevice* d = IOReader(addr)) {
        uint16_t v = 0;
        int w = 0;
        if (!d->ReadWord(addr, v, w)) [[unlikely]] {
            ThrowCantRead(addr);
        }
        wait = std::max(wait, w);
        return v;
    }
    return WalkReadWord(addr, wait);
}

// A write is a plain store where the CPU's own fast path would make one;
// everything else (a copied or watched page, a page the map does not serve)
// is out of line.
inline void CSystemBus::WriteByte(uint16_t addr, uint8_t value, int& wait) {
    uint8_t* m;
    int pageWait;
    if (MappedWriteByte(addr, m, pageWait)) {
        wait = std::max(wait, pageWait);
        memaccess::StoreByte(m, value);
        return;
    }
    WriteByteOther(addr, value, wait);
}

inline void CSystemBus::WriteWord(uint16_t addr, uint16_t value, int& wait) {
    uint8_t* m;
    int pageWait;
    if (MappedWriteWord(addr, m, pageWait)) {
        wait = std::max(wait, pageWait);
        memaccess::StoreEvenWord(m, value);
        return;
    }
    WriteWordOther(addr, value, wait);
}
