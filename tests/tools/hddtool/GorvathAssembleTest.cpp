// Assembling hard-disk images from floppy images: split gives every floppy
// image back, the tables and the padding are where the controllers expect
// them, and the HDI header satisfies hdparm.
#include "GorvathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

using namespace gorvath_test;

namespace {

// Gives the name under which a split run stores partition `i`: the number padded to three digits,
// so 6 becomes "006_part.bkd".
std::string PartName(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d_part.bkd", i);
    return buf;
}

// Disk sector `lba` of an image, inverted back.
Bytes DiskSector(const Bytes& image, bool hdi, uint64_t lba) {
    // An HDI image carries one header sector in front of the disk data, so with `hdi` set LBA 10
    // is read from file sector 11.
    const size_t at = (lba + (hdi ? 1 : 0)) * kSector;
    // A sector that is not wholly inside the image comes back as an empty vector instead of a read
    // past the end.
    if (at + kSector > image.size()) return {};
    Bytes s(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + kSector));
    // The image stores disk data inverted. Only the copy is turned back, so tests can still look
    // at the raw bytes of `image`.
    Invert(s.data(), s.size());
    return s;
}

// One combination of output options: `samara` adds -m to the command line, `hdi` adds -i. With
// both false the tool builds a raw AltPro image.
struct AssembleCase {
    bool samara;
    bool hdi;
};

// Holds no state of its own and only carries the parameter. Every instance works in its own
// TempDir.
class GorvathAssemble : public ::testing::TestWithParam<AssembleCase> {};

// Round trip: seven floppy images are assembled into one hard-disk image, that image is split into
// "out", and each part is compared with its source. The index in `names` doubles as the partition
// number, so the list must stay in the tool's sort order.
TEST_P(GorvathAssemble, SplitGivesBackEveryFloppyImage) {
    REQUIRE_TESTDATA("disks/miamicbr.bkd");
    const AssembleCase c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "fl");
    // Listed in the order the tool sorts them: upper-case names first.
    const std::vector<std::string> names = {"ALEXSOFT.IMG", "MKDOS210.bkd", "miamicbr.bkd", "mk317.bkd",
                                            "revolt.bkd",   "rt11v4_1.img", "zz_small.dsk"};
    for (const std::string& n : names) {
        if (n == "zz_small.dsk")
            WriteFile(dir / "fl" / n, Pattern(12, 9));  // unrecognised, just big enough for Samara
        else
            fs::copy_file(testdata::Path("disks/" + n), dir / "fl" / n);
    }
    WriteFile(dir / "fl" / "notes.txt", Pattern(20, 1));  // not a floppy image

    // 17 sectors per track does not divide the usual 1600 blocks, which forces track padding in
    // the AltPro layout: 1600 blocks need 95 tracks, or 1615 sectors, leaving 15 sectors of zeros.
    std::vector<std::string> args = {"-c", "200", "-h", "4", "-s", "17", "-p", "fl", "hd"};
    if (c.samara) args.insert(args.begin(), "-m");
    if (c.hdi) args.insert(args.begin(), "-i");
    const RunResult a = RunGorvath(dir.path(), args);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    const std::string imageName = c.hdi ? "hd.hdi" : "hd.img";
    ASSERT_TRUE(fs::exists(dir / imageName));
    EXPECT_NE(a.out.find("Раздел: 000, файл: ALEXSOFT.IMG\nРазмер файла в блоках: 1600, размер раздела: 1600, ОС: ANDOS\n"),
              std::string::npos)
        << a.out;
    // The reported partition size is the one before track rounding. It reads 12 in both layouts,
    // although the AltPro part is later extracted as 17 sectors.
    EXPECT_NE(a.out.find("Раздел: 006, файл: zz_small.dsk\nРазмер файла в блоках: 12, размер раздела: 12, ОС: Неизвестно\n"),
              std::string::npos);

    // The split gets neither layout nor geometry on its command line, so it has to find both in
    // the image. The "out" folder is not created by the test either.
    const RunResult s = RunGorvath(dir.path(), {"-p", "out", imageName});
    ASSERT_EQ(s.exitCode, 0) << s.out;
    EXPECT_NE(s.out.find(c.samara ? "Формат образа: Самара" : "Формат образа: АльтПро"), std::string::npos);
    EXPECT_NE(s.out.find("\nУспешно извлечено 7 разделов\n"), std::string::npos) << s.out;

    for (size_t i = 0; i < names.size(); ++i) {
        const Bytes original = ReadFile(dir / "fl" / names[i]);
        const Bytes part = ReadFile(dir / "out" / PartName(static_cast<int>(i)));
        // Must stop the test when it fails: std::equal below walks the whole original and would
        // run past the end of a shorter part.
        ASSERT_GE(part.size(), original.size()) << names[i];
        EXPECT_TRUE(std::equal(original.begin(), original.end(), part.begin())) << names[i];
        // Padding: to the size the disk's file system records, and in the
        // AltPro layout to whole tracks; always zeros.
        EXPECT_TRUE(std::all_of(part.begin() + static_cast<long>(original.size()), part.end(), [](uint8_t b) { return b == 0; }))
            << names[i];
        if (!c.samara) {
            EXPECT_EQ(part.size() % (17 * kSector), 0u) << names[i];
        }
    }
    // The unrecognised file keeps exactly its size in whole sectors.
    EXPECT_EQ(ReadFile(dir / "out" / PartName(6)).size(), (c.samara ? 12 : 17) * kSector);
    // Numbering starts at 0, so seven partitions end at 006. A part 007 would mean that notes.txt
    // had been taken in or that the split read beyond the partition list.
    EXPECT_FALSE(fs::exists(dir / "out" / PartName(7)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GorvathAssemble,
                         ::testing::Values(AssembleCase{false, false}, AssembleCase{false, true}, AssembleCase{true, false},
                                           AssembleCase{true, true}),
                         [](const auto& info) {
                             // Builds names such as "AltProRaw" and "SamaraHdi". GoogleTest
                             // requires them to be unique and free of spaces and punctuation.
                             return std::string(info.param.samara ? "Samara" : "AltPro") + (info.param.hdi ? "Hdi" : "Raw");
                         });

// Pins the AltPro layout sector by sector for a single 1600-block floppy: boot block at LBA 0,
// table at LBA 7, floppy data from LBA 10 to 1609, then filler up to sector 1620.
TEST(GorvathAssembleLayout, AltProOneFloppyStartsOnTheSecondTrack) {
    REQUIRE_TESTDATA("disks/ALEXSOFT.IMG");
    TempDir dir;
    fs::create_directory(dir / "fl");
    fs::copy_file(testdata::Path("disks/ALEXSOFT.IMG"), dir / "fl" / "a.img");
    // An absolute work folder.
    const RunResult r = RunGorvath(dir.path(), {"-c", "80", "-h", "2", "-s", "10", "-p", (dir / "fl").string(), "hd"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const Bytes image = ReadFile(dir / "hd.img");
    // Cylinders 0 to 80, 2 heads, 10 sectors.
    ASSERT_EQ(image.size(), 81u * 20 * kSector);

    // The table is filled from the end of its sector downwards: geometry from word 255, then the
    // start and length of the partition in words 251 and 250, and the checksum right below the
    // last entry.
    const Bytes table = DiskSector(image, false, 7);
    EXPECT_EQ(GetWord(table.data(), 255), 80);
    EXPECT_EQ(GetWord(table.data(), 254), 2);
    EXPECT_EQ(GetWord(table.data(), 253), 10);
    EXPECT_EQ(GetWord(table.data(), 252), 0x201);
    EXPECT_EQ(GetWord(table.data(), 251), 1);  // cylinder 0, head 1: LBA 10
    EXPECT_EQ(GetWord(table.data(), 250), 1600);
    // The checksum starts from 5569 and adds the table words modulo 65536. Here the words add up
    // to 80 + 2 + 10 + 513 + 1 + 1600 = 2206, so word 249 must hold 7775.
    uint16_t sum = 5569;
    for (int w = 255; w >= 250; --w) sum = static_cast<uint16_t>(sum + GetWord(table.data(), w));
    EXPECT_EQ(GetWord(table.data(), 249), sum);

    const Bytes boot = DiskSector(image, false, 0);
    // The leading zeros make these literals octal. They are compared with the sector after it has
    // been inverted back.
    const uint16_t bootWords[8] = {0000240, 0012737, 0177607, 0177752, 0012737, 0000034, 0177740, 0000207};
    for (unsigned w = 0; w < 8; ++w) EXPECT_EQ(GetWord(boot.data(), w), bootWords[w]) << w;
    // The rest of the first track and the padding are filler: 0xFF stored.
    EXPECT_TRUE(std::all_of(image.begin() + 512, image.begin() + 7 * 512, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(image.begin() + 1610 * 512, image.end(), [](uint8_t b) { return b == 0xFF; }));
    const Bytes floppy = ReadFile(dir / "fl" / "a.img");
    EXPECT_TRUE(DiskSector(image, false, 10) == Bytes(floppy.begin(), floppy.begin() + 512));
    // The partition starts at LBA 10 and has 1600 sectors, so its last one is 10 + 1600 - 1 =
    // 1609.
    EXPECT_TRUE(DiskSector(image, false, 1609) == Bytes(floppy.end() - 512, floppy.end()));
}

// Pins the Samara layout for the same floppy. Unlike AltPro, the table sits in sector 1 and grows
// upwards from word 0, and the partition has a header sector of its own before the data.
TEST(GorvathAssembleLayout, SamaraOneFloppyHeaderAtSectorThree) {
    REQUIRE_TESTDATA("disks/ALEXSOFT.IMG");
    TempDir dir;
    fs::create_directory(dir / "fl");
    fs::copy_file(testdata::Path("disks/ALEXSOFT.IMG"), dir / "fl" / "a.img");
    const RunResult r = RunGorvath(dir.path(), {"-m", "-c", "80", "-h", "2", "-s", "10", "-p", "fl", "hd"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const Bytes image = ReadFile(dir / "hd.img");
    const Bytes table = DiskSector(image, false, 1);
    EXPECT_EQ(GetWord(table.data(), 0), 2);
    EXPECT_EQ(GetWord(table.data(), 1), 20);
    // Bytes 4 and 5 together fill word 2, so the partition list begins at word 3.
    EXPECT_EQ(table[4], 10);
    EXPECT_EQ(table[5], 1);
    EXPECT_EQ(GetWord(table.data(), 3), 3);  // entry 0 = LBA 3
    EXPECT_EQ(GetWord(table.data(), 4), 0);
    EXPECT_EQ(GetWord(table.data(), 5), 0);  // list ends
    const Bytes header = DiskSector(image, false, 3);
    EXPECT_EQ(GetWord(header.data(), 0), 2);
    EXPECT_EQ(GetWord(header.data(), 1), 1600);
    EXPECT_EQ(header[4], 0);
    EXPECT_EQ(GetWord(header.data(), 3), 002000);
    EXPECT_EQ(GetWord(header.data(), 4), 001000);
    EXPECT_EQ(GetWord(header.data(), 5), 014400);
    const Bytes floppy = ReadFile(dir / "fl" / "a.img");
    // The header occupies LBA 3, so floppy block k lies at LBA 4 + k. The first and last blocks
    // are checked, the last at LBA 1603.
    for (uint64_t k : {uint64_t{0}, uint64_t{1599}})
        EXPECT_TRUE(DiskSector(image, false, 4 + k) == Bytes(floppy.begin() + static_cast<long>(k * 512),
                                                              floppy.begin() + static_cast<long>((k + 1) * 512)));
}

TEST(GorvathAssembleLayout, PaddingFollowsTheCylinderCount) {
    struct Case {
        uint32_t blocks;       // one unrecognised floppy image
        // Cylinder count expected in word 255 of the table. The image holds one cylinder more,
        // since they are counted from 0: 10 gives 11 * 20 = 220 sectors, 12 gives 13 * 20 = 260.
        uint16_t tableCylinders;
        size_t imageSectors;
    };
    // 2 heads x 10 sectors, -c 10, first track filler. 60 blocks end in
    // cylinder 3: padded to the end of cylinder 10. 225 blocks run into
    // cylinder 11 and their track fill enters cylinder 12: the count is
    // raised to 12 and the image ends with cylinder 12.
    const Case cases[] = {{60, 10, 220}, {230, 12, 260}, {225, 12, 260}};
    // For 225 blocks the track fill makes 230, and with the first track the data ends at sector
    // 240. 240 / 20 = 12 is the raised count, the same as for 230 blocks, which need no fill.
    for (const Case& c : cases) {
        // A new folder for each case keeps the previous p.img and hd.img out of the next run.
        TempDir dir;
        fs::create_directory(dir / "fl");
        WriteFile(dir / "fl" / "p.img", Pattern(c.blocks, 3));
        const RunResult r = RunGorvath(dir.path(), {"-c", "10", "-h", "2", "-s", "10", "-p", "fl", "hd"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const Bytes image = ReadFile(dir / "hd.img");
        EXPECT_EQ(image.size(), c.imageSectors * kSector) << c.blocks;
        const Bytes table = DiskSector(image, false, 7);
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(GetWord(table.data(), 255), c.tableCylinders) << c.blocks;
        // Rounds up to whole tracks of 10 sectors by integer division: 225 becomes 234 / 10 * 10 =
        // 230, while 60 stays 60.
        EXPECT_EQ(GetWord(table.data(), 250), (c.blocks + 9) / 10 * 10) << c.blocks;
    }
}

// Sorting by code unit puts "B.bkd" before "a.IMG", since 'B' is 0x42 and 'a' is 0x61. The
// upper-case extension is accepted too, and c.txt is passed over without using up a number.
TEST(GorvathAssembleLayout, FloppyImagesSortedByCodeUnitAndSmallOnesSkippedBySamara) {
    TempDir dir;
    fs::create_directory(dir / "fl");
    WriteFile(dir / "fl" / "a.IMG", Pattern(20, 1));
    WriteFile(dir / "fl" / "B.bkd", Pattern(20, 2));
    WriteFile(dir / "fl" / "c.txt", Pattern(20, 3));
    WriteFile(dir / "fl" / "small.dsk", Pattern(10, 4));  // 10 blocks

    const RunResult alt = RunGorvath(dir.path(), {"-c", "20", "-h", "2", "-s", "10", "-p", "fl", "alt"});
    ASSERT_EQ(alt.exitCode, 0) << alt.out;
    EXPECT_NE(alt.out.find("Раздел: 000, файл: B.bkd\n"), std::string::npos) << alt.out;
    EXPECT_NE(alt.out.find("Раздел: 001, файл: a.IMG\n"), std::string::npos);
    EXPECT_NE(alt.out.find("Раздел: 002, файл: small.dsk\n"), std::string::npos);
    EXPECT_EQ(alt.out.find("c.txt"), std::string::npos);

    // The same folder in Samara mode: the 10-block image is skipped with a warning, but the run
    // still succeeds and the remaining two keep numbers 000 and 001.
    const RunResult sam = RunGorvath(dir.path(), {"-m", "-c", "20", "-h", "2", "-s", "10", "-p", "fl", "sam"});
    ASSERT_EQ(sam.exitCode, 0) << sam.out;
    EXPECT_NE(sam.out.find("ВНИМАНИЕ: размер образа 'small.dsk' меньше 12 блоков (10).\nПропускаем такой образ.\n"),
              std::string::npos)
        << sam.out;
    EXPECT_EQ(sam.out.find("Раздел: 002"), std::string::npos);
}

TEST(GorvathAssembleLayout, OutputImageIsNeverReadAsItsOwnPartition) {
    TempDir dir;
    WriteFile(dir / "a.img", Pattern(20, 1));
    // Without -p the current folder is the work folder, and hd.img lands in
    // it; the inputs are found before it is written.
    const RunResult first = RunGorvath(dir.path(), {"-c", "20", "-h", "2", "-s", "10", "hd"});
    ASSERT_EQ(first.exitCode, 0) << first.out;
    EXPECT_EQ(first.out.find("Раздел: 001"), std::string::npos) << first.out;
    const Bytes built = ReadFile(dir / "hd.img");
    // Cylinders 0 to 20 of 20 sectors each, 420 sectors in all, whatever the 20-block input needs.
    EXPECT_EQ(built.size(), 21u * 20 * kSector);

    // Again: hd.img now stands among the floppy images; truncating it could
    // destroy one, so the run is refused and the file left alone.
    const RunResult second = RunGorvath(dir.path(), {"-c", "20", "-h", "2", "-s", "10", "hd"});
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.out.find("Ошибка! Файл 'hd.img'"), std::string::npos) << second.out;
    EXPECT_TRUE(ReadFile(dir / "hd.img") == built);
}

// Checks the HDI header directly first, then has hdparm interpret it as IDENTIFY data. The header
// itself is stored as is, while the disk sectors behind it are inverted.
TEST(GorvathAssembleHdi, HeaderPassesHdparmWithModelFirmwareAndChecksum) {
    TempDir dir;
    fs::create_directory(dir / "fl");
    WriteFile(dir / "fl" / "a.img", Pattern(40, 1));
    // The image name keeps its folder; -i replaces the extension.
    const RunResult r = RunGorvath(dir.path(), {"-i", "-c", "100", "-h", "4", "-s", "17", "-p", "fl", "disk.img"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_TRUE(fs::exists(dir / "disk.hdi"));
    const Bytes image = ReadFile(dir / "disk.hdi");
    ASSERT_GE(image.size(), 512u);
    // Byte 510 is the signature and byte 511 the checksum, chosen so that all 512 bytes add up to
    // a multiple of 256.
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i) sum += image[i];
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(image[510], 0xA5);
    EXPECT_EQ(GetWord(image.data(), 1), 100);
    EXPECT_EQ(GetWord(image.data(), 3), 4);
    // The cast is needed because ~ promotes the word to int and would leave the upper bits set.
    EXPECT_EQ(GetWord(image.data(), 6), 17);
    // Disk sector 0 (the boot block) follows the header, inverted.
    EXPECT_EQ(static_cast<uint16_t>(~GetWord(image.data() + 512, 0)), 0000240);

    const std::string hdparm = FindCommand("hdparm");
    // Placed after the direct checks, so those still count on a system without hdparm.
    if (hdparm.empty()) GTEST_SKIP() << "hdparm is not installed (Debian package hdparm)";
    // hdparm --Istdin reads the 256 IDENTIFY words as hex text.
    std::string words;
    char buf[8];
    for (unsigned w = 0; w < 256; ++w) {
        std::snprintf(buf, sizeof buf, "%04x", GetWord(image.data(), w));
        words += buf;
        words += (w % 8 == 7) ? '\n' : ' ';
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before hdparm reads it.
    std::ofstream(dir / "identify.txt") << words;
    ASSERT_EQ(Shell(hdparm + " --Istdin < " + Quote(dir / "identify.txt") + " > " + Quote(dir / "hdparm.txt") + " 2>&1"), 0);
    const std::string report = ReadText(dir / "hdparm.txt");
    EXPECT_TRUE(std::regex_search(report, std::regex("Model Number:\\s+MOVRA HARD DRIVE IMAGE\\s*\n"))) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex("Firmware Revision:\\s+v1\\.0\\.0\\.0\\s*\n"))) << report;
    // The serial number is matched by its shape only: "BK-", four letters and eight digits.
    EXPECT_TRUE(std::regex_search(report, std::regex("Serial Number:\\s+BK-[A-Y]{4}[0-8]{8}\\s*\n"))) << report;
    // The \b at the end keeps a longer number such as 1000 from passing as 100.
    EXPECT_TRUE(std::regex_search(report, std::regex("cylinders\\s+100\\b"))) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex("heads\\s+4\\b"))) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex("sectors/track\\s+17\\b"))) << report;
    EXPECT_NE(report.find("Checksum: correct"), std::string::npos) << report;
}

}  // namespace
