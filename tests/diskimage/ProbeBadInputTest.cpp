// Images come from anywhere. Whatever the bytes, recognition returns a
// result, reads only inside its buffers (the sanitizer build checks) and
// gives the same answer twice.
#include "diskimage/DiskProbe.h"
#include "ImageBuilder.h"

using namespace diskimage_test;

namespace {

// Random bytes with the marks that steer recognition into each branch, so
// the catalogue, FAT and RT-11 walks all see garbage.
Bytes Garbage(std::mt19937& rng, size_t size, int steer) {
    Bytes img(size);
    for (uint8_t& b : img) b = uint8_t(rng());
    auto put = [&](size_t off, uint16_t w) {
        if (off + 1 < img.size()) PutWord(img, off, w);
    };
    switch (steer) {
    case 1:  // MicroDOS family, catalogue walk
        put(0400, 0123456);
        put(0402, 0);
        if (img.size() > 8) img[4] = 0;
        if (img.size() > 0250) img[0240] = 0;
        break;
    case 2:  // FAT
        if (img.size() >= 074) std::memcpy(img.data() + 066, "FAT12   ", 8);
        put(0400, 0);
        break;
    case 3:  // RT-11 directory with small numbers
        put(0400, 0);
        put(066, 0);
        put(512 + 0724, uint16_t(rng() % 12));
        for (size_t blk = 2; blk < 40; ++blk)
            for (size_t w = 0; w < 5; ++w) put(blk * 512 + 2 * w, uint16_t(rng() % 40));
        break;
    default:
        break;
    }
    return img;
}

}  // namespace

TEST(ProbeBadInputTest, RandomImagesOfEverySize) {
    std::mt19937 rng(20240517);
    const size_t sizes[] = {0, 1, 100, 511, 512, 513, 1023, 1024, 1536, 5 * 512, 10 * 512 - 1, 10 * 512,
                            20 * 512, 40 * 512, 1600 * 512};
    for (size_t size : sizes)
        for (int steer = 0; steer < 4; ++steer)
            for (int round = 0; round < 8; ++round) {
                const Bytes img = Garbage(rng, size, steer);
                for (uint32_t base : {0u, 512u, 1000u, 5120u}) {
                    const DiskProbeResult a = ProbeBytes(img, base);
                    const int t = static_cast<int>(a.osType);
                    ASSERT_GE(t, -1);
                    ASSERT_LE(t, 13);
                    ASSERT_EQ(a.imageSize, img.size());
                    if (size < base / 512 * 512 + 512) {
                        ASSERT_EQ(a.osType, DISK_OS_TYPE::READ_ERROR);
                    }
                    const DiskProbeResult b = ProbeBytes(img, base);
                    ASSERT_EQ(b.osType, a.osType);
                    ASSERT_EQ(b.blocks, a.blocks);
                }
            }
}

TEST(ProbeBadInputTest, PointersOutsideTheImage) {
    // Counts and block numbers at their largest: nothing is read outside
    // the image or the catalogue buffer.
    Bytes micro = Blocks(10, 0xFF);
    PutWord(micro, 0400, 0123456);
    PutWord(micro, 0402, 0);
    micro[4] = 0;
    micro[0240] = 0;
    PutWord(micro, 030, 0xFFFF);
    EXPECT_NE(ProbeBytes(micro).osType, DISK_OS_TYPE::READ_ERROR);

    Bytes fat = Blocks(4, 0xFF);
    std::memcpy(fat.data() + 066, "FAT12   ", 8);
    EXPECT_EQ(ProbeBytes(fat).osType, DISK_OS_TYPE::UNKNOWN);

    Bytes rt = Blocks(256);
    PutWord(rt, 512 + 0724, 255);  // the last allowed first block
    PutWord(rt, 255 * 512, 31);
    PutWord(rt, 255 * 512 + 2, 31);  // next segment 31, far outside
    PutWord(rt, 255 * 512 + 4, 31);
    EXPECT_EQ(ProbeBytes(rt).osType, DISK_OS_TYPE::READ_ERROR);

    // Base offsets at the very end of the 32-bit range.
    for (uint32_t base : {0xFFFFFFFFu, 0xFFFFFE00u, 0x80000000u})
        EXPECT_EQ(ProbeBytes(Blocks(20), base).osType, DISK_OS_TYPE::READ_ERROR);
}
