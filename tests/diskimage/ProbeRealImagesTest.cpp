// Recognition of real BK disks, and what probing must never do to a file.
#include "diskimage/DiskProbe.h"
#include "ImageBuilder.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"

#include <sys/stat.h>

using namespace diskimage_test;

namespace {

struct RealDisk {
    const char* file;
    DISK_OS_TYPE os;
    uint32_t blocks;
    bool bootable;
};

// What each system records as its size: the word at 0466 of the MicroDOS
// family, the FAT's total-sector field, the image length for RT-11 and word
// 1 of the boot block for CSIDOS3 (on disks with their own loaders that word
// is code, hence the odd counts).
const RealDisk kRealDisks[] = {
    {"ALEXSOFT.IMG", DISK_OS_TYPE::ANDOS, 1600, true},
    {"ANDOS330.DSK", DISK_OS_TYPE::ANDOS, 1800, true},  // its boot sector claims 1800 sectors
    {"AODOS210.bkd", DISK_OS_TYPE::AODOS, 1600, true},
    // MKDOS catalogue words, but the AO-DOS mark (0x1A, 0x100) at byte 4
    // decides first.
    {"AOMEDIA2.IMG", DISK_OS_TYPE::AODOS, 1600, false},
    {"AOMEDIA3.IMG", DISK_OS_TYPE::AODOS, 1600, true},
    {"BK_MANIA96.BKD", DISK_OS_TYPE::MKDOS, 1600, true},
    {"CSIDOS_330.DSK", DISK_OS_TYPE::CSIDOS3, 5599, true},
    {"CSIDOS_332MIR.DSK", DISK_OS_TYPE::CSIDOS3, 5599, true},
    {"GAMES1.IMG", DISK_OS_TYPE::ANDOS, 1600, true},
    {"INSULT.IMG", DISK_OS_TYPE::CSIDOS3, 265, true},
    {"MKDOS210.bkd", DISK_OS_TYPE::MKDOS, 1600, true},
    {"MUSIC_RELEASE.img", DISK_OS_TYPE::CSIDOS3, 5599, true},
    {"NORDBK10.bkd", DISK_OS_TYPE::NORD, 1600, true},
    {"RayDreams.bkd", DISK_OS_TYPE::MKDOS, 1600, true},
    {"TDR.IMG", DISK_OS_TYPE::CSIDOS3, 36119, true},
    {"bkemu-android-test-disk.img", DISK_OS_TYPE::MKDOS, 1600, false},
    {"desolate01.img", DISK_OS_TYPE::UNKNOWN, 0, true},
    {"empty.bkd", DISK_OS_TYPE::ANDOS, 1600, true},
    {"emptycsi.IMG", DISK_OS_TYPE::CSIDOS3, 5599, true},
    {"miamicbr.bkd", DISK_OS_TYPE::MKDOS, 1600, true},  // last sector cut
    {"mk317.bkd", DISK_OS_TYPE::MKDOS, 1600, true},     // short image
    {"mk_dos.img", DISK_OS_TYPE::MKDOS, 1788, true},
    {"revolt.bkd", DISK_OS_TYPE::MKDOS, 1600, false},
    {"rt11v4_1.img", DISK_OS_TYPE::RT11, 1600, true},
};

}  // namespace

TEST(ProbeRealImagesTest, EveryDiskOfTheTestData) {
    REQUIRE_TESTDATA("disks/rt11v4_1.img");
    CRecordingHost host;
    ScopedHost scoped(host);
    for (const RealDisk& d : kRealDisks) {
        SCOPED_TRACE(d.file);
        const auto path = testdata::Path(std::string("disks/") + d.file);
        ASSERT_TRUE(std::filesystem::exists(path));
        const DiskProbeResult r = ProbeDiskImage(path);
        EXPECT_EQ(r.osType, d.os) << "recognised as " << int(r.osType);
        EXPECT_EQ(r.blocks, d.blocks);
        EXPECT_EQ(r.bootable, d.bootable);
        EXPECT_EQ(r.imageSize, std::filesystem::file_size(path));
        EXPECT_EQ(r.baseOffset, 0u);
        EXPECT_EQ(r.path, path);
    }
    EXPECT_TRUE(host.boxes.empty());  // recognition shows nothing
}

// A disk is found at its base offset inside a larger image, as a logical
// disk inside an MKDOS disk or a partition inside a hard-disk image is.
TEST(ProbeRealImagesTest, DisksAtABaseOffset) {
    REQUIRE_TESTDATA("disks/rt11v4_1.img");
    TempDir dir;
    const struct {
        const char* file;
        DISK_OS_TYPE os;
    } inner[] = {{"rt11v4_1.img", DISK_OS_TYPE::RT11},
                 {"GAMES1.IMG", DISK_OS_TYPE::ANDOS},
                 {"emptycsi.IMG", DISK_OS_TYPE::CSIDOS3},
                 {"NORDBK10.bkd", DISK_OS_TYPE::NORD},
                 {"MKDOS210.bkd", DISK_OS_TYPE::MKDOS}};
    for (const auto& d : inner) {
        SCOPED_TRACE(d.file);
        const Bytes disk = testdata::ReadAll(testdata::Path(std::string("disks/") + d.file));
        const DiskProbeResult alone = ProbeDiskImage(testdata::Path(std::string("disks/") + d.file));
        // 23 blocks of an unknown outer disk, then the disk.
        Bytes image(23 * 512 + disk.size(), 0x3C);
        std::copy(disk.begin(), disk.end(), image.begin() + 23 * 512);
        const auto path = dir.Write("outer.img", image);
        const DiskProbeResult r = ProbeDiskImage(path, 23 * 512);
        EXPECT_EQ(r.osType, d.os);
        EXPECT_EQ(r.baseOffset, 23u * 512);
        EXPECT_EQ(r.bootable, alone.bootable);
        // The size is the whole file's, whatever the offset.
        EXPECT_EQ(r.imageSize, image.size());
        if (d.os != DISK_OS_TYPE::RT11) {
            EXPECT_EQ(r.blocks, alone.blocks);
        }
        // An offset inside a block counts from that block's start.
        EXPECT_EQ(ProbeDiskImage(path, 23 * 512 + 100).osType, d.os);
        EXPECT_NE(ProbeDiskImage(path, 0).osType, d.os);
    }
}

TEST(ProbeRealImagesTest, ProbingNeverChangesTheFile) {
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    TempDir dir;
    for (const char* name : {"MKDOS210.bkd", "ANDOS330.DSK", "rt11v4_1.img", "desolate01.img", "NORDBK10.bkd"}) {
        SCOPED_TRACE(name);
        const Bytes original = testdata::ReadAll(testdata::Path(std::string("disks/") + name));
        // A writable copy, so that a stray write would succeed and show.
        const auto path = dir.Write(name, original);
        const std::filesystem::file_time_type old = std::filesystem::file_time_type::clock::now() -
                                                    std::chrono::hours(24 * 400);
        std::filesystem::last_write_time(path, old);
        for (uint32_t base : {0u, 512u, 5120u, 819200u}) ProbeDiskImage(path, base);
        EXPECT_EQ(std::filesystem::last_write_time(path), old);
        EXPECT_EQ(ReadFile(path), original);
    }
}
