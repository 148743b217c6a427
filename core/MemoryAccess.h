#pragma once
// How device memory is touched, so that another thread may read it while
// the emulation thread runs.
//
// Every store into device memory is one relaxed atomic store of the width
// the bus cycle has: a word (at an even offset) as one 16-bit store, a byte
// as one 8-bit store. A reader on another thread (the debugger's dump, the
// memory map) then reads a word as one 16-bit relaxed atomic load and never
// sees half of an old and half of a new word. On the hosts we build for a
// relaxed atomic load or store of these widths is the plain instruction:
// the hot path costs nothing more, and takes no lock.
//
// Words are little-endian in memory, as on the BK; the hosts are too.
#include <atomic>
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "device memory words are stored little-endian");

namespace memaccess {

inline uint8_t LoadByte(const uint8_t* p) {
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}

inline void StoreByte(uint8_t* p, uint8_t v) { std::atomic_ref<uint8_t>(*p).store(v, std::memory_order_relaxed); }

// `p` is an even address of host memory (device memory starts aligned and
// words lie at even offsets); an odd one falls back to two byte accesses.
inline uint16_t LoadWord(const uint8_t* p) {
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0)
        return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(p)))
            .load(std::memory_order_relaxed);
    return uint16_t(LoadByte(p) | (LoadByte(p + 1) << 8));
}

// The same for memory known to be even: the page map's pages (the bus
// serves only pages that start even in host memory) at even offsets.
inline uint16_t LoadEvenWord(const uint8_t* p) {
    return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(p)))
        .load(std::memory_order_relaxed);
}

inline void StoreEvenWord(uint8_t* p, uint16_t v) {
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(p)).store(v, std::memory_order_relaxed);
}

inline void StoreWord(uint8_t* p, uint16_t v) {
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(p)).store(v, std::memory_order_relaxed);
        return;
    }
    StoreByte(p, uint8_t(v));
    StoreByte(p + 1, uint8_t(v >> 8));
}

}  // namespace memaccess
