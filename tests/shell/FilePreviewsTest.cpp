// What the image and tape open dialogs tell about the file under the
// cursor: the test data's real images and tapes, hard-disk images of both
// layouts built by hand, and the paths that are no file at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/Text.h"
#include "common/TestData.h"
#include "devices/tape/Tape.h"
#include "diskimage/HddFile.h"
#include "diskimage/HddImage.h"
#include "shell/FilePreviews.h"
#include "tests/tools/hddtool/GorvathTestSupport.h"

namespace fs = std::filesystem;
using namespace gorvath_test;

namespace {

std::string U8(const std::wstring& w) { return WideToUtf8(w); }

class FilePreviewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("previews_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Write(const std::string& name, const Bytes& data) {
        WriteFile(dir / name, data);
        return dir / name;
    }
    fs::path dir;
};

// Two partitions of recognisable content, in either layout, with or
// without the HDI header.
Bytes HardDisk(bool samara, bool hdi) {
    std::vector<Partition> parts(2);
    parts[0].data = Pattern(40, 1);
    parts[1].data = Pattern(20, 2);
    return samara ? BuildSamara({20, 2, 17}, parts, hdi) : BuildAltPro({20, 2, 17}, parts, hdi);
}

}  // namespace

TEST_F(FilePreviewsTest, HardDiskImagesAreRecognisedInBothLayouts) {
    struct Case {
        const char* name;
        bool samara, hdi;
    } cases[] = {{"altpro.img", false, false}, {"altpro.hdi", false, true}, {"samara.img", true, false}, {"samara.hdi", true, true}};
    for (const Case& c : cases) {
        const fs::path p = Write(c.name, HardDisk(c.samara, c.hdi));
        CHddFile f;
        ASSERT_TRUE(f.Open(p, CHddFile::Mode::Read));
        HddImageInfo info;
        ASSERT_TRUE(DetectHddImage(f, info)) << c.name;
        EXPECT_EQ(info.format, c.samara ? HDD_FORMAT_SAMARA : HDD_FORMAT_ALTPRO) << c.name;
        EXPECT_EQ(info.isHdi, c.hdi ? 1 : 0) << c.name;
        EXPECT_EQ(info.partitionCount, 2) << c.name;
        EXPECT_EQ(info.heads, 2) << c.name;
        EXPECT_EQ(info.sectors, 17) << c.name;
        const DiskImagePreview d = DescribeDiskImage(p);
        EXPECT_EQ(U8(d.system), c.samara ? "HDD Samara" : "HDD AltPro") << c.name;
        EXPECT_EQ(U8(d.boot), "") << c.name;
    }
    // An AltPro table whose checksum is off, and a Samara table whose second
    // partition header names the wrong drive: neither layout.
    Bytes altPro = HardDisk(false, false);
    altPro[7 * kSector + 510] ^= 0x01;
    Bytes samara = HardDisk(true, false);
    samara[(3 + 41) * kSector] ^= 0x01;
    for (const Bytes& b : {altPro, samara, Bytes(40 * kSector, 0)}) {
        const fs::path p = Write("broken.img", b);
        CHddFile f;
        ASSERT_TRUE(f.Open(p, CHddFile::Mode::Read));
        HddImageInfo info;
        EXPECT_FALSE(DetectHddImage(f, info));
        EXPECT_EQ(info.error, 0);
        EXPECT_EQ(U8(DescribeDiskImage(p).system), "Неизвестный формат");
    }
    // Too short for the AltPro table's sector: a read failure.
    const fs::path small = Write("small.img", Bytes(3 * kSector, 0));
    CHddFile f;
    ASSERT_TRUE(f.Open(small, CHddFile::Mode::Read));
    HddImageInfo info;
    EXPECT_FALSE(DetectHddImage(f, info));
    EXPECT_EQ(info.error, -1);
}

TEST_F(FilePreviewsTest, FloppyImagesFoldersAndMissingPaths) {
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    struct Case {
        fs::path path;
        const char* system;
        const char* boot;
    } cases[] = {
        {testdata::Path("disks/MKDOS210.bkd"), "MKDOS", "Системный"},
        {testdata::Path("disks/rt11v4_1.img"), "RT-11", "Системный"},
        {testdata::Path("disks/revolt.bkd"), "MKDOS", ""},
        {testdata::Path("disks/AOMEDIA2.IMG"), "AODOS", ""},
        // A boot block of no known system: bootable, the system unknown.
        {testdata::Path("disks/desolate01.img"), "Неизвестный формат", "Системный"},
        {dir, "Директория.", ""},
        {dir / "missing.img", "Нет доступа.", ""},
        {Write("tiny.img", Bytes(100, 0x55)), "Ошибка чтения", ""},
    };
    for (const Case& c : cases) {
        const DiskImagePreview d = DescribeDiskImage(c.path);
        EXPECT_EQ(U8(d.system), c.system) << c.path;
        EXPECT_EQ(U8(d.boot), c.boot) << c.path;
    }
}

TEST_F(FilePreviewsTest, TapeFilesByTheirFirstHeader) {
    REQUIRE_TESTDATA("tapes/tape_help7.wav");
    CTape tape;
    const TapePreview wave = DescribeTapeFile(testdata::Path("tapes/tape_help7.wav"), tape);
    EXPECT_EQ(U8(wave.kind), "WAVE");
    EXPECT_NE(U8(wave.name), "Ошибка");
    EXPECT_EQ(wave.address.size(), 6u);
    EXPECT_EQ(wave.length.size(), 6u);
    EXPECT_FALSE(wave.time.empty());

    // A BK binary file: its own header, encoded onto the tape and read back.
    Bytes bin = {0x00, 0x02, 0x06, 0x00, 0xC0, 0x15, 0x07, 0x00, 0x87, 0x00};  // 01000, 6 bytes
    const TapePreview b = DescribeTapeFile(Write("GAME.bin", bin), tape);
    EXPECT_EQ(U8(b.kind), "BINARY");
    EXPECT_EQ(U8(b.address), "001000");
    EXPECT_EQ(U8(b.length), "000006");
    EXPECT_EQ(U8(b.name).rfind("GAME", 0), 0u) << U8(b.name);

    // A recording of silence: a WAVE without a header.
    Bytes silence = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                     0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
    const uint32_t frames = 44100 * 2;  // two seconds
    for (int i = 0; i < 4; ++i) silence.push_back(uint8_t((frames * 2) >> (8 * i)));
    silence.resize(silence.size() + frames * 2, 0);
    const uint32_t riff = uint32_t(silence.size() - 8);
    for (int i = 0; i < 4; ++i) silence[4 + i] = uint8_t(riff >> (8 * i));
    const TapePreview s = DescribeTapeFile(Write("silence.wav", silence), tape);
    EXPECT_EQ(U8(s.kind), "WAVE");
    EXPECT_EQ(U8(s.name), "Ошибка");
    EXPECT_EQ(U8(s.address), "Ошибка");
    EXPECT_EQ(U8(s.length), "Ошибка");
    EXPECT_EQ(U8(s.time), "0:02");

    struct NoTape {
        fs::path path;
        const char* kind;
    } none[] = {{dir, "Директория"}, {dir / "missing.wav", "Нет доступа."}, {Write("notes.txt", Bytes{'h', 'i'}), "UNKNOWN"}};
    for (const NoTape& n : none) {
        const TapePreview t = DescribeTapeFile(n.path, tape);
        EXPECT_EQ(U8(t.kind), n.kind) << n.path;
        EXPECT_EQ(t.name + t.address + t.length + t.time, L"") << n.path;
    }
}
