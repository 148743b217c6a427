// Disk-OS recognition on arbitrary images. The first byte of the input
// chooses the base block (0 to 31), the rest is the image, read through an
// in-memory block device; the image length adds an offset inside the block.
#include "diskimage/DiskProbe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t baseBlocks = 0;
    if (size >= 1) {
        baseBlocks = data[0] & 0x1F;
        ++data;
        --size;
    }
    auto image = std::make_shared<std::vector<uint8_t>>(data, data + size);
    CBKBlockDevice device;
    device.Attach(std::make_unique<CMemoryBlockStore>(image, false), "fuzz.img");
    const DiskProbeResult r = ProbeDiskImage(device, baseBlocks * kBKBlockSize + (size & 0x1FF));
    const int type = static_cast<int>(r.osType);
    if (type < -1 || type > 13) __builtin_trap();
    if (r.imageSize != size) __builtin_trap();
    DiskOsName(r.osType);
    return 0;
}
