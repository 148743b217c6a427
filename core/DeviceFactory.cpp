/*
 * Answers three questions about a bus-device id: whether it is known, which kind bits it brings
 * and how to build it. Two arrays share one index, found by IndexOf: the constant kDevices and the
 * constructor table behind Creators. The kind bits are fixed, while constructors can be set or
 * removed at run time.
 */
#include "core/DeviceFactory.h"

#include <array>
#include <atomic>

#include "core/BK0011.h"
#include "core/Board.h"
#include "core/MSTD.h"
#include "core/Platform.h"

namespace {
struct DeviceKind {
    MPIDeviceID id;
    uint32_t kinds;
};

// Rows may stand in any order, since they are found by id. A new row also adds a slot to the
// constructor table, which stays null until a constructor is registered.
constexpr DeviceKind kDevices[] = {
    {MPI_BK0010, 0},
    {MPI_BK001001, 0},
    {MPI_BK0011, CPlatform::DEV_BK11},
    {MPI_BK0011M, CPlatform::DEV_BK11},
    {MPI_MSTD10, 0},
    {MPI_MSTD10_EXT32, 0},
    {MPI_MSTD11, 0},
    {MPI_MSTD11M, 0},
    {MPI_FDD_STD326, CPlatform::DEV_FDD_STD},
    {MPI_FDD_STD253, CPlatform::DEV_FDD_STD},
    {MPI_FDD_STD326MEM, CPlatform::DEV_FDD_STD},
    {MPI_FDD_A16M, CPlatform::DEV_FDD_STD | CPlatform::DEV_EXTMEM},
    {MPI_FDD_SMK512, CPlatform::DEV_FDD_STD | CPlatform::DEV_HDD | CPlatform::DEV_EXTMEM},
    {MPI_FDD_SAMARA, CPlatform::DEV_FDD_STD | CPlatform::DEV_HDD},
    {MPI_FDD_OPTOK, CPlatform::DEV_OPTOK},
    {MPI_IRPS, CPlatform::DEV_IRPS},
    {MPI_AZBK, CPlatform::DEV_AZBK | CPlatform::DEV_EXTMEM},
};
constexpr size_t kDeviceCount = sizeof(kDevices) / sizeof(kDevices[0]);

// The -1 must be tested before a cast to size_t, which would turn it into a huge index.
int IndexOf(MPIDeviceID id) {
    for (size_t i = 0; i < kDeviceCount; ++i) {
        if (kDevices[i].id == id) {
            return int(i);
        }
    }
    return -1;
}

template <class Device>
std::unique_ptr<CBKMPIDevice> Make(CDeviceContext& machine) {
    return std::make_unique<Device>(machine);
}
// For classes built without the context; the unused parameter keeps the signature of
// DeviceCreator.
template <class Device>
std::unique_ptr<CBKMPIDevice> MakePlain(CDeviceContext&) {
    return std::make_unique<Device>();
}

// Constructors by table index; the boards of this library are there from
// the start.
struct CreatorTable {
    std::array<std::atomic<DeviceCreator>, kDeviceCount> make{};
    CreatorTable() {
        for (auto& x : make) {
            x.store(nullptr);
        }
        make[size_t(IndexOf(MPI_BK0010))].store(&Make<CBK0010>);
        make[size_t(IndexOf(MPI_BK001001))].store(&Make<CBK001001>);
        make[size_t(IndexOf(MPI_BK0011))].store(&Make<CBK0011>);
        make[size_t(IndexOf(MPI_BK0011M))].store(&Make<CBK0011M>);
        make[size_t(IndexOf(MPI_MSTD10))].store(&Make<CBKMSTD10>);
        make[size_t(IndexOf(MPI_MSTD10_EXT32))].store(&Make<CBKMSTD10_EXT32>);
        make[size_t(IndexOf(MPI_MSTD11))].store(&MakePlain<CBKMSTD11>);
        make[size_t(IndexOf(MPI_MSTD11M))].store(&MakePlain<CBKMSTD11M>);
    }
};

std::array<std::atomic<DeviceCreator>, kDeviceCount>& Creators() {
    // Built at the first call, so a registration made during static initialisation already finds
    // the built-in boards in place and is not overwritten by them.
    static CreatorTable table;
    return table.make;
}
}  // namespace

bool IsKnownDeviceId(MPIDeviceID id) { return IndexOf(id) >= 0; }

// 0 is also the answer for known ids without bits, such as MPI_BK0010; IsKnownDeviceId tells the
// two apart.
uint32_t DeviceKindBits(MPIDeviceID id) {
    const int i = IndexOf(id);
    return i < 0 ? 0 : kDevices[i].kinds;
}

bool RegisterDeviceCreator(MPIDeviceID id, DeviceCreator creator) {
    const int i = IndexOf(id);
    if (i < 0) {
        return false;
    }
    Creators()[size_t(i)].store(creator);
    return true;
}

std::unique_ptr<CBKMPIDevice> CreateDevice(MPIDeviceID id, CDeviceContext& machine) {
    const int i = IndexOf(id);
    if (i < 0) {
        return nullptr;
    }
    // Loaded once, so that the null test and the call use the same pointer.
    const DeviceCreator make = Creators()[size_t(i)].load();
    return make ? make(machine) : nullptr;
}
