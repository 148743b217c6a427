// Splitting hard-disk images into floppy images, checked against dd and tr:
// each partition file must be its range of the image with every bit
// inverted.
#include "GorvathTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace gorvath_test;

namespace {

// tr sets that map every byte to its complement.
std::string TrInvertSets() {
    // Writes every byte as a three-digit octal escape, so that no byte has a special meaning to
    // tr: \000 in the first set stands opposite \377 in the second. The single quotes keep the
    // shell from touching the backslashes.
    std::string from, to;
    char buf[8];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(buf, sizeof buf, "\\%03o", i);
        from += buf;
        std::snprintf(buf, sizeof buf, "\\%03o", 255 - i);
        to += buf;
    }
    return "'" + from + "' '" + to + "'";
}

// The sectors [first, first + count) of the image, inverted, by dd and tr.
Bytes CutAndInvert(const fs::path& image, uint64_t first, uint64_t count, const fs::path& scratch) {
    const fs::path out = scratch / "expected.bin";
    // The status of a pipeline is that of its last command, tr. If dd reads too little, it shows
    // in the length of the result, which the caller compares with the source data.
    const std::string cmd = "dd if=" + Quote(image) + " bs=512 skip=" + std::to_string(first) + " count=" +
                            std::to_string(count) + " status=none | tr " + TrInvertSets() + " > " + Quote(out);
    EXPECT_EQ(Shell(cmd), 0) << cmd;
    // The scratch file is overwritten by the next call, so its bytes are returned, not its path.
    return ReadFile(out);
}

std::string PartName(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d_part.bkd", i);
    return buf;
}

// Layout and HDI header vary independently, which gives the four cases instantiated below.
struct SplitCase {
    bool samara;
    bool hdi;
};

class GorvathSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(GorvathSplit, PartitionsAreTheirInvertedRangesAndNameTheirSystem) {
    REQUIRE_TESTDATA("disks/ALEXSOFT.IMG");
    const SplitCase c = GetParam();
    const Geometry g{60, 4, 17};
    std::vector<Partition> parts(3);
    // Three floppies of three different systems, so a name printed for the wrong partition is
    // noticed.
    parts[0].data = Floppy("ALEXSOFT.IMG");
    parts[1].data = Floppy("MKDOS210.bkd");
    parts[1].writeProtected = true;
    // 0x02 is WP and 0x08 is FWP. Only the Samara listing shows both; the AltPro one shows just
    // [WP].
    parts[1].samaraFlags = 0x0A;  // WP and FWP
    parts[2].data = Floppy("rt11v4_1.img");
    // The builder also sets the lba of each partition, which the dd ranges below rely on, so it
    // has to run first.
    const Bytes image = c.samara ? BuildSamara(g, parts, c.hdi) : BuildAltPro(g, parts, c.hdi);

    TempDir dir;
    const fs::path imagePath = dir / (c.hdi ? "disk.hdi" : "disk.img");
    WriteFile(imagePath, image);
    const RunResult r = RunGorvath(dir.path(), {imagePath.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    EXPECT_NE(r.out.find(c.hdi ? "Тип образа: HDI\n" : "Тип образа: IMG\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.samara ? "Формат образа: Самара\n" : "Формат образа: АльтПро\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nКоличество разделов: 3\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nУспешно извлечено 3 разделов\n"), std::string::npos);
    EXPECT_EQ(r.out.find("С ошибками"), std::string::npos);

    // Each partition names its system right after its listing line.
    const char* const systems[] = {"ОС: ANDOS\n", "ОС: MKDOS\n", "ОС: RT-11\n"};
    // The search moves forward only, so the partitions have to be listed in order. If one named no
    // system, the search would stop at the name of the next, which differs, and the comparison
    // would fail.
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t line = r.out.find("part #" + std::to_string(i) + "::", at);
        ASSERT_NE(line, std::string::npos) << r.out;
        const size_t os = r.out.find("ОС: ", line);
        ASSERT_NE(os, std::string::npos);
        EXPECT_EQ(r.out.compare(os, std::string(systems[i]).size(), systems[i]), 0) << r.out.substr(line, 200);
        at = os;
    }

    for (int i = 0; i < 3; ++i) {
        // A Samara partition starts with a header sector that is not part of the floppy. Partition
        // 0 at LBA 3 has its data from LBA 4, which is file sector 5 when the image has an HDI
        // header.
        const uint64_t dataLba = c.samara ? parts[i].lba + 1 : parts[i].lba;
        const Bytes expected = CutAndInvert(imagePath, dataLba + (c.hdi ? 1 : 0), parts[i].sectors(), dir.path());
        const Bytes got = ReadFile(dir / PartName(i));
        ASSERT_EQ(expected.size(), parts[i].data.size());
        // Two separate checks: dd and tr confirm that the tool copied the right range, and the
        // source floppy confirms that this range holds what was put in.
        EXPECT_TRUE(got == expected) << "partition " << i << " differs from dd | tr";
        EXPECT_TRUE(got == parts[i].data) << "partition " << i << " differs from its source image";
    }
    EXPECT_FALSE(fs::exists(dir / PartName(3)));

    if (c.samara) {
        EXPECT_NE(r.out.find("part #0:: C: lba = 3\tlen = 1600\tldr=002000 bpar=001000 pg=014400 []\n"), std::string::npos) << r.out;
        // 1604 is the first start, 3, plus one header sector and 1600 data sectors.
        EXPECT_NE(r.out.find("part #1:: D: lba = 1604\tlen = 1600\tldr=002000 bpar=001000 pg=014400 [WP FWP ]\n"),
                  std::string::npos);
    } else {
        // 1600 sectors from LBA 17 (cylinder 0, head 1) end within a track:
        // the next partition starts on the following one, LBA 17 + 95 x 17.
        EXPECT_NE(r.out.find("part #0:: C: cyl = 0\thd = 1\tsec = 1\tlba = 17\tlen = 1600 [ ]\n"), std::string::npos) << r.out;
        // 1632 is also 24 cylinders of 4 x 17 sectors, so the partition starts at head 0.
        EXPECT_NE(r.out.find("part #1:: D: cyl = 24\thd = 0\tsec = 1\tlba = 1632\tlen = 1600 [WP]\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, GorvathSplit,
                         ::testing::Values(SplitCase{false, false}, SplitCase{false, true}, SplitCase{true, false},
                                           SplitCase{true, true}),
                         [](const auto& info) {
                             // Gives names such as AltProRaw and SamaraHdi to the cases.
                             return std::string(info.param.samara ? "Samara" : "AltPro") + (info.param.hdi ? "Hdi" : "Raw");
                         });

TEST(GorvathSplitFolder, RelativePathIsTakenFromTheStartFolderAndCreated) {
    const Geometry g{20, 2, 10};
    std::vector<Partition> parts(1);
    parts[0].data = Pattern(30, 5);
    TempDir dir;
    // The image is kept in a subfolder, so the start folder and the image's folder are different
    // places and the test can tell which one "out" was taken from.
    fs::create_directory(dir / "img");
    WriteFile(dir / "img" / "d.img", BuildAltPro(g, parts, false));
    const RunResult r = RunGorvath(dir.path(), {"-p", "out", "img/d.img"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(ReadFile(dir / "out" / "000_part.bkd") == parts[0].data);
    EXPECT_FALSE(fs::exists(dir / "img" / "out"));
}

TEST(GorvathSplitFolder, TruncatedImageFailsOnlyTheCutPartition) {
    const Geometry g{20, 2, 10};
    std::vector<Partition> parts(2);
    // 25 sectors from LBA 10 end inside the track that starts at LBA 30, so the second partition
    // starts at LBA 40.
    parts[0].data = Pattern(25, 1);
    parts[1].data = Pattern(40, 2);
    Bytes image = BuildAltPro(g, parts, false);
    // The table promises 40 sectors from LBA 40; cut the image 10 sectors in.
    image.resize((parts[1].lba + 10) * kSector);
    TempDir dir;
    WriteFile(dir / "t.img", image);
    const RunResult r = RunGorvath(dir.path(), {"t.img"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("\nОшибка чтения из образа HDD t.img\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nОшибка извлечения раздела 1\n"), std::string::npos);
    // One bad partition does not stop the split; both counts are reported and the exit status is
    // non-zero.
    EXPECT_NE(r.out.find("\nУспешно извлечено 1 разделов\nС ошибками - 1 разделов\n"), std::string::npos);
    EXPECT_TRUE(ReadFile(dir / "000_part.bkd") == Pattern(25, 1));
    // The cut partition keeps what could be copied.
    const Bytes partial = ReadFile(dir / "001_part.bkd");
    // The file ends where the image does: it is not padded to the 40 sectors of the table.
    ASSERT_EQ(partial.size(), 10 * kSector);
    // Compares only the ten sectors that were copied with the start of the source data.
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), parts[1].data.begin()));
}

}  // namespace
