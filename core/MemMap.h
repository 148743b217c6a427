#pragma once
// One 8 KB page of the 64 KB bus address space as one device sees it, and
// the device identities of the bus.
#include <cstdint>

// Entry i covers bus addresses i * 020000 ... i * 020000 + 017777. A device
// answers address a from entry a >> 13 at memory offset
// offset + (a & 017777). Stored in state files as five little-endian 32-bit
// words in this order.
struct MemMapEntry {
    bool readable = false;  // reads in this page come from device memory
    bool writable = false;  // writes in this page go into device memory
    uint32_t bank = 0;      // the 8 KB bank of device memory mapped here
    uint32_t offset = 0;    // byte offset of the page's first byte
    int32_t timing = 0;     // the wait reported with every access served here

    bool operator==(const MemMapEntry&) const = default;
};

// The device identity; its high byte is the device class.
using MPIDeviceID = uint16_t;
enum : MPIDeviceID {
    MPI_NONE = 0,
    MPI_BK0010 = 0x101,
    MPI_BK001001 = 0x102,
    MPI_BK0011 = 0x103,
    MPI_BK0011M = 0x104,
    MPI_MSTD10 = 0x201,
    MPI_MSTD10_EXT32 = 0x202,
    MPI_MSTD11 = 0x203,
    MPI_MSTD11M = 0x204,
    MPI_FDD_STD326 = 0x401,
    MPI_FDD_STD253 = 0x402,
    MPI_FDD_STD326MEM = 0x403,
    MPI_FDD_A16M = 0x404,
    MPI_FDD_SMK512 = 0x405,
    MPI_FDD_SAMARA = 0x406,
    MPI_FDD_OPTOK = 0x407,
    MPI_IRPS = 0x801,
    MPI_AZBK = 0x1001,
};
// Device classes: the high byte of the id.
enum : uint16_t {
    MPI_CLASS_BOARD = 0x100,
    MPI_CLASS_MSTD = 0x200,
    MPI_CLASS_FDD = 0x400,
    MPI_CLASS_IRPS = 0x800,
    MPI_CLASS_AZBK = 0x1000,
};
inline uint16_t MPIDeviceClass(MPIDeviceID id) { return id & 0xFF00; }
