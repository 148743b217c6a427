// FAT12 disks made by an independent tool (dosfstools' mkfs.fat): a PC
// floppy is MS-DOS, one in the shape BK systems format is ANDOS.
#include "diskimage/DiskProbe.h"
#include "ImageBuilder.h"

#include <cstdlib>

using namespace diskimage_test;

namespace {

std::filesystem::path MkfsFat() {
    for (const char* p : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat", "/usr/bin/mkfs.fat"})
        if (std::filesystem::exists(p)) return p;
    return {};
}

// Runs mkfs.fat on a new image of `kib` KiB; the arguments are fixed texts.
bool MakeFat(const std::filesystem::path& image, const char* kib, const char* options) {
    const std::string cmd =
        "'" + MkfsFat().string() + "' -C '" + image.string() + "' " + kib + " " + options + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

TEST(MkfsFatTest, PcAndBkFloppies) {
    if (MkfsFat().empty()) GTEST_SKIP() << "mkfs.fat not found (Debian package dosfstools)";
    TempDir dir;
    struct {
        const char* name;
        const char* kib;
        const char* options;
        DISK_OS_TYPE os;
        uint32_t blocks;
    } cases[] = {
        {"pc720.img", "720", "-F 12", DISK_OS_TYPE::MSDOS, 1440},
        {"pc360.img", "360", "-F 12", DISK_OS_TYPE::MSDOS, 720},
        {"pc1440.img", "1440", "-F 12", DISK_OS_TYPE::MSDOS, 2880},
        // 4 sectors per cluster, 112 root entries, media 0xF9: the FAT
        // needs 2 sectors, the BK layout.
        {"bk800.img", "800", "-F 12 -s 4 -r 112 -M 0xF9", DISK_OS_TYPE::ANDOS, 1600},
        // The same shape with another media byte is a PC disk again.
        {"bk800f8.img", "800", "-F 12 -s 4 -r 112 -M 0xF8", DISK_OS_TYPE::MSDOS, 1600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Path() / c.name;
        ASSERT_TRUE(MakeFat(path, c.kib, c.options));
        const DiskProbeResult r = ProbeDiskImage(path);
        EXPECT_EQ(r.osType, c.os) << "recognised as " << int(r.osType);
        EXPECT_EQ(r.blocks, c.blocks);
        EXPECT_FALSE(r.bootable);
    }

    // With a second reserved sector the FAT moves one block on.
    const auto reserved = dir.Path() / "reserved2.img";
    ASSERT_TRUE(MakeFat(reserved, "720", "-F 12 -R 2"));
    EXPECT_EQ(ProbeDiskImage(reserved).osType, DISK_OS_TYPE::MSDOS);

    // A PC floppy whose FAT was lost is not recognised.
    Bytes img = ReadFile(dir.Path() / "pc720.img");
    img[512] = 0;
    EXPECT_EQ(ProbeBytes(img).osType, DISK_OS_TYPE::UNKNOWN);
    // The OEM name DX-DOS makes it a DX-DOS disk.
    img = ReadFile(dir.Path() / "pc720.img");
    PutText(img, 4, "DX-DOS");
    EXPECT_EQ(ProbeBytes(img).osType, DISK_OS_TYPE::DXDOS);
}
