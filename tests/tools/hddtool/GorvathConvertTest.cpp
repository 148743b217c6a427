// Converting between the AltPro and Samara layouts keeps every partition's
// contents, its drive number and its write protection; and a FAT12 disk
// made by mkfs.fat survives assembly and split for fsck.fat and mtools.
#include "GorvathTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace gorvath_test;

namespace {

// Pads the number to three digits, so partition 0 gives "000_part.bkd". This has to match the
// names the tool writes, because the tests open the files by it.
std::string PartName(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d_part.bkd", i);
    return buf;
}

// Returns one sector of the disk in plain form: the image stores its bits inverted, so the copy is
// inverted back. The result is empty when the sector does not lie wholly inside the image.
Bytes DiskSector(const Bytes& image, bool hdi, uint64_t lba) {
    // An HDI header takes one sector ahead of LBA 0, so LBA 1 is file sector 2 with a header and
    // file sector 1 without.
    const size_t at = (lba + (hdi ? 1 : 0)) * kSector;
    if (at + kSector > image.size()) return {};
    Bytes s(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + kSector));
    Invert(s.data(), s.size());
    return s;
}

// Reads the first sector as stored, with no Invert. A header has 0xA5 at byte 510 and all its
// bytes add up to 0 modulo 256.
bool HasHdiHeader(const Bytes& image) {
    if (image.size() < kSector || image[510] != 0xA5) return false;
    unsigned sum = 0;
    for (size_t i = 0; i < kSector; ++i) sum += image[i];
    return sum % 256 == 0;
}

// The parameter tells whether the source image carries an HDI header; both conversions have to
// keep that.
class GorvathConvert : public ::testing::TestWithParam<bool> {};

TEST_P(GorvathConvert, AltProToSamaraAndBackKeepsContentsDrivesAndProtection) {
    const bool hdi = GetParam();
    const std::string ext = hdi ? ".hdi" : ".img";
    const Geometry g{40, 4, 17};
    std::vector<Partition> parts(3);
    // With 17 sectors to a track, 100 and 33 sectors end inside a track while 68 fill exactly
    // four, so both the filled and the unfilled case are covered.
    parts[0].data = Pattern(100, 1);
    parts[1].data = Pattern(68, 2);  // whole tracks
    parts[1].writeProtected = true;
    parts[2].data = Pattern(33, 3);
    TempDir dir;
    WriteFile(dir / ("disk" + ext), BuildAltPro(g, parts, hdi));

    const RunResult toSamara = RunGorvath(dir.path(), {"-o", "disk" + ext});
    ASSERT_EQ(toSamara.exitCode, 0) << toSamara.out;
    EXPECT_NE(toSamara.out.find("\nУспешно сконвертировано 3 разделов\n"), std::string::npos) << toSamara.out;
    const Bytes samara = ReadFile(dir / ("disk.samara" + ext));
    ASSERT_FALSE(samara.empty());
    EXPECT_EQ(HasHdiHeader(samara), hdi);

    // Headers: drive numbers 2, 3, 4; flags 0, WP, 0; starts packed from 3
    // with the AltPro lengths.
    const Bytes table = DiskSector(samara, hdi, 1);
    EXPECT_EQ(GetWord(table.data(), 0), 2);  // carried over from the AltPro word 252
    // Equals 4 heads times 17 sectors.
    EXPECT_EQ(GetWord(table.data(), 1), 68);
    uint32_t start = 3;
    for (int i = 0; i < 3; ++i) {
        // Entries are four bytes each from byte 6 on, holding the start LBA low byte first; the
        // entry of partition 2 is at byte 14.
        const uint8_t* e = table.data() + 6 + 4 * i;
        EXPECT_EQ(e[0] | e[1] << 8 | e[2] << 16 | e[3] << 24, static_cast<int>(start)) << i;
        const Bytes header = DiskSector(samara, hdi, start);
        EXPECT_EQ(GetWord(header.data(), 0), i + 2);
        EXPECT_EQ(GetWord(header.data(), 1), parts[i].sectors());
        // Bit 0x02 is WP, which only the middle partition has.
        EXPECT_EQ(header[4], i == 1 ? 2 : 0);
        // The extra sector is the partition's own header, which lies ahead of its data: the starts
        // come to 3, 104 and 173.
        start += parts[i].sectors() + 1;
    }

    // The input is now the converted file, so the second suffix is added after the first one in
    // the result's name.
    const RunResult back = RunGorvath(dir.path(), {"-o", "disk.samara" + ext});
    ASSERT_EQ(back.exitCode, 0) << back.out;
    EXPECT_NE(back.out.find("[WP ]\n"), std::string::npos) << back.out;
    const Bytes altpro = ReadFile(dir / ("disk.samara.altpro" + ext));
    EXPECT_EQ(HasHdiHeader(altpro), hdi);

    // All three images split to the same partitions, with the protection
    // shown where it was.
    for (const std::string name : {"disk", "disk.samara", "disk.samara.altpro"}) {
        // The partition files have the same names for each image, so every split gets its own
        // folder.
        const std::string folder = "split-" + name;
        const RunResult s = RunGorvath(dir.path(), {"-p", folder, name + ext});
        ASSERT_EQ(s.exitCode, 0) << s.out;
        EXPECT_NE(s.out.find("\nУспешно извлечено 3 разделов\n"), std::string::npos) << name;
        for (int i = 0; i < 3; ++i) {
            Bytes part = ReadFile(dir / folder / PartName(i));
            // AltPro lengths count whole tracks: the fill reads as zeros.
            ASSERT_GE(part.size(), parts[i].data.size()) << name << " " << i;
            // Only the way back to AltPro adds fill: 100 sectors become 102 and 33 become 34. It
            // has to be checked before the resize below drops it.
            EXPECT_TRUE(std::all_of(part.begin() + static_cast<long>(parts[i].data.size()), part.end(),
                                    [](uint8_t b) { return b == 0; }));
            part.resize(parts[i].data.size());
            EXPECT_TRUE(part == parts[i].data) << name << " partition " << i;
        }
        // The two layouts are listed differently: AltPro gives a cylinder after the drive letter
        // and "[WP]", Samara gives no cylinder and has a space inside the bracket.
        const bool isSamara = name == "disk.samara";
        EXPECT_NE(s.out.find(isSamara ? "part #1:: D: " : "part #1:: D: cyl"), std::string::npos);
        EXPECT_NE(s.out.find(isSamara ? "[WP ]\n" : " [WP]\n"), std::string::npos) << s.out;
        EXPECT_NE(s.out.find(isSamara ? "part #2:: E: " : "part #2:: E: cyl"), std::string::npos);
    }
}

// Bool() runs the test with false and true, shown as Raw and Hdi in the test names.
INSTANTIATE_TEST_SUITE_P(Header, GorvathConvert, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Hdi" : "Raw"); });

TEST(GorvathConvertFlags, SamaraFwpBecomesProtectedAltProPartition) {
    const Geometry g{20, 2, 10};
    std::vector<Partition> parts(2);
    parts[0].data = Pattern(15, 1);
    parts[0].samaraFlags = 0x08;  // FWP only
    parts[1].data = Pattern(20, 2);
    TempDir dir;
    WriteFile(dir / "s.img", BuildSamara(g, parts, false));
    const RunResult r = RunGorvath(dir.path(), {"-o", "s.img"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("[FWP ]\n"), std::string::npos) << r.out;
    const Bytes image = ReadFile(dir / "s.altpro.img");
    // The AltPro table is in sector 7 and its entries run downwards: words 251 and 250 are start
    // and length of the first partition, 249 and 248 of the second.
    const Bytes table = DiskSector(image, false, 7);
    // First partition on the second track (cylinder 0, head 1), stored NOT-ed.
    EXPECT_EQ(GetWord(table.data(), 251), static_cast<uint16_t>(~uint16_t{1}));
    EXPECT_EQ(GetWord(table.data(), 250), 20);  // 15 sectors and the track fill
    // The first partition takes 20 sectors from LBA 10, so the second starts on track 3, which
    // with two heads is cylinder 1, head 1.
    EXPECT_EQ(GetWord(table.data(), 249), (1 << 4) | 1);  // LBA 30: cylinder 1, head 1, unprotected
    EXPECT_EQ(GetWord(table.data(), 248), 20);
    // The low byte is the number of partitions.
    EXPECT_EQ(GetWord(table.data(), 252), 0x202);
}

TEST(GorvathConvertFlags, WorkFolderReceivesTheConvertedImage) {
    // With -p the folder is created and entered before the conversion; an
    // image name without a folder part then puts the result there, while
    // the source is read from where it was opened.
    std::vector<Partition> parts(1);
    parts[0].data = Pattern(12, 4);
    TempDir dir;
    WriteFile(dir / "disk.img", BuildAltPro(Geometry{10, 2, 10}, parts, false));
    const RunResult r = RunGorvath(dir.path(), {"-o", "-p", "conv", "disk.img"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "conv" / "disk.samara.img"));
    EXPECT_FALSE(fs::exists(dir / "disk.samara.img"));
    // Run inside the folder and without -p, so the partition file is written next to the image.
    const RunResult s = RunGorvath(dir / "conv", {"disk.samara.img"});
    ASSERT_EQ(s.exitCode, 0) << s.out;
    // 12 sectors are not whole tracks of 10, yet the files are equal: the Samara image keeps the
    // exact length.
    EXPECT_TRUE(ReadFile(dir / "conv" / "000_part.bkd") == parts[0].data);
}

TEST(GorvathFat12, MkfsFatDiskSurvivesAssemblyAndSplit) {
    const std::string mkfs = FindCommand("mkfs.fat");
    const std::string fsck = FindCommand("fsck.fat");
    const std::string mcopy = FindCommand("mcopy");
    const std::string mdir = FindCommand("mdir");
    // All four programs are needed, so a machine lacking one of them skips the test instead of
    // failing it.
    if (mkfs.empty() || fsck.empty() || mcopy.empty() || mdir.empty())
        GTEST_SKIP() << "dosfstools or mtools are not installed (Debian packages dosfstools, mtools)";
    for (const bool samara : {false, true}) {
        TempDir dir;
        fs::create_directory(dir / "fl");
        const fs::path floppy = dir / "fl" / "fat.img";
        // The size is in blocks of 1024 bytes, so this is a floppy of 1600 sectors. With -C
        // mkfs.fat creates the file itself.
        ASSERT_EQ(Shell(mkfs + " -C -F 12 -n BKDISK " + Quote(floppy) + " 800 >/dev/null"), 0);
        WriteFile(dir / "HELLO.TXT", Bytes{'B', 'K', '-', '0', '0', '1', '1', 'M', '\n'});
        // The variable turns off the mtools checks of the disk's parameters; "::" stands for the
        // image given with -i.
        ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 " + mcopy + " -i " + Quote(floppy) + " " + Quote(dir / "HELLO.TXT") + " ::HELLO.TXT"), 0);

        // The folder after -p supplies the floppy images, while hd.img is created in the start
        // folder, where the split below finds it.
        std::vector<std::string> args = {"-c", "100", "-h", "4", "-s", "17", "-p", "fl", "hd"};
        if (samara) args.insert(args.begin(), "-m");
        const RunResult a = RunGorvath(dir.path(), args);
        ASSERT_EQ(a.exitCode, 0) << a.out;
        EXPECT_NE(a.out.find("ОС: MS-DOS\n"), std::string::npos) << a.out;
        const RunResult s = RunGorvath(dir.path(), {"-p", "out", "hd.img"});
        ASSERT_EQ(s.exitCode, 0) << s.out;
        EXPECT_NE(s.out.find("ОС: MS-DOS\n"), std::string::npos) << s.out;

        const fs::path part = dir / "out" / "000_part.bkd";
        // With -n fsck.fat changes nothing, and status 0 means it found no errors.
        EXPECT_EQ(Shell(fsck + " -n " + Quote(part) + " > " + Quote(dir / "fsck.txt") + " 2>&1"), 0) << ReadText(dir / "fsck.txt");
        ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 " + mdir + " -i " + Quote(part) + " :: > " + Quote(dir / "mdir.txt") + " 2>&1"), 0)
            << ReadText(dir / "mdir.txt");
        const std::string listing = ReadText(dir / "mdir.txt");
        // mdir pads the name to eight columns and puts a space before the extension, hence the
        // four spaces.
        EXPECT_NE(listing.find("HELLO    TXT"), std::string::npos) << listing;
        EXPECT_NE(listing.find("BKDISK"), std::string::npos) << listing;
    }
}

}  // namespace
