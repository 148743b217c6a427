#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "base/BinFile.h"
#include "base/Text.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

class BinFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("movra_bin_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Write(const std::string& name, const Bytes& b) {
        const fs::path p = m_dir / name;
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return p;
    }

    fs::path m_dir;
};

// A file of `size` bytes: address 01000, the given length word, then bytes
// counting up from 1.
Bytes Make(size_t size, uint16_t length) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i + 1);
    if (size >= 2) b[0] = 0, b[1] = 02;
    if (size >= 4) b[2] = static_cast<unsigned char>(length), b[3] = static_cast<unsigned char>(length >> 8);
    return b;
}

}  // namespace

TEST(BinChecksum, EndAroundCarry) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(BinChecksum(abc, 3), 0446);
    EXPECT_EQ(BinChecksum(nullptr, 0), 0);
    // 0xFFFF + 1 carries out of bit 15 and comes back as 1; 257 bytes of 0xFF
    // run past 65535 once: 257 * 255 = 65535, then no carry.
    std::vector<uint8_t> ff(257, 0xFF);
    EXPECT_EQ(BinChecksum(ff.data(), ff.size()), 0xFFFF);
    ff.push_back(1);  // 65536 -> 1
    EXPECT_EQ(BinChecksum(ff.data(), ff.size()), 1);
    std::vector<uint8_t> big(1000, 0xFF);  // 255000 = 3 * 65536 + 58392, three carries
    EXPECT_EQ(BinChecksum(big.data(), big.size()), (255000 % 65536) + 3);
}

TEST_F(BinFileTest, SizeRule) {
    struct Case {
        size_t size;
        uint16_t lengthWord;
        bool required;
        BinLoadError error;
        BinForm form;
        uint16_t address, length;
        size_t dataOffset;
    } cases[] = {
        {10, 6, false, BinLoadError::None, BinForm::Short, 01000, 6, 4},
        {12, 6, false, BinLoadError::None, BinForm::ShortChecksum, 01000, 6, 4},
        {28, 6, true, BinLoadError::None, BinForm::Long, 01000, 6, 20},
        {4, 0, true, BinLoadError::None, BinForm::Short, 01000, 0, 4},
        // 13 bytes with length 6 fit no form: raw, or refused when BIN is required.
        {13, 6, false, BinLoadError::None, BinForm::Raw, 0, 13, 0},
        {13, 6, true, BinLoadError::SizeMismatch, BinForm::Raw, 0, 0, 0},
        // A length word past the end of the file is never trusted.
        {10, 100, true, BinLoadError::LengthPastEnd, BinForm::Raw, 0, 0, 0},
        {10, 0xFFFF, false, BinLoadError::None, BinForm::Raw, 0, 10, 0},
        // 64 KB and more is always raw, capped at 0160000 bytes.
        {65536, 65532, false, BinLoadError::None, BinForm::Raw, 0, 0160000, 0},
        {65536, 65532, true, BinLoadError::SizeMismatch, BinForm::Raw, 0, 0, 0},
        {70000, 100, false, BinLoadError::None, BinForm::Raw, 0, 0160000, 0},
        {65535, 65531, false, BinLoadError::None, BinForm::Short, 01000, 65531, 4},
        // Shorter than the header.
        {3, 0, false, BinLoadError::NoHeader, BinForm::Raw, 0, 0, 0},
        {0, 0, false, BinLoadError::NoHeader, BinForm::Raw, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " length " << c.lengthWord << " required "
                                        << c.required);
        const Bytes file = Make(c.size, c.lengthWord);
        const fs::path p = Write("f.bin", file);
        BinFileContents got;
        ASSERT_EQ(ReadBinFile(p, c.required, got), c.error);
        std::unique_ptr<uint8_t[]> buf;
        uint16_t addr = 0xAAAA, len = 0xAAAA;
        EXPECT_EQ(LoadBinFile(buf, addr, len, p, c.required), c.error == BinLoadError::None);
        if (c.error != BinLoadError::None) {
            EXPECT_EQ(got.data, nullptr);
            continue;
        }
        EXPECT_EQ(got.form, c.form);
        EXPECT_EQ(got.address, c.address);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.path, p);
        ASSERT_TRUE(got.length == 0 || got.data);
        EXPECT_TRUE(std::equal(got.data.get(), got.data.get() + got.length, file.begin() + c.dataOffset));
        EXPECT_EQ(addr, c.address);
        EXPECT_EQ(len, c.length);
        EXPECT_TRUE(std::equal(buf.get(), buf.get() + len, file.begin() + c.dataOffset));
        if (c.form == BinForm::Long) {
            EXPECT_TRUE(std::equal(got.name.begin(), got.name.end(), file.begin() + 4));
        }
    }
}

TEST_F(BinFileTest, FindsTheOtherName) {
    const Bytes file = Make(10, 6);
    Write("game.bin", file);
    Write("tool", file);
    BinFileContents got;
    // No extension: ".bin" is appended.
    ASSERT_EQ(ReadBinFile(m_dir / "game", true, got), BinLoadError::None);
    EXPECT_EQ(got.path, m_dir / "game.bin");
    // An extension that does not exist: it is taken off.
    ASSERT_EQ(ReadBinFile(m_dir / "tool.cod", true, got), BinLoadError::None);
    EXPECT_EQ(got.path, m_dir / "tool");
    EXPECT_EQ(ReadBinFile(m_dir / "missing", false, got), BinLoadError::NotFound);
    EXPECT_EQ(ReadBinFile(m_dir / "missing.bin", false, got), BinLoadError::NotFound);
    EXPECT_EQ(ReadBinFile(m_dir / "game.cod", false, got), BinLoadError::NotFound);  // "game" is absent
    EXPECT_EQ(ReadBinFile(m_dir, false, got), BinLoadError::CannotOpen);            // a folder
}

TEST_F(BinFileTest, SaveShortAndLong) {
    CRecordingHost host;
    ScopedHost scope(host);
    const uint8_t data[] = {1, 2, 3, 0xFF, 0xFE};
    // The long form takes its name from the file's stem, in BK codes.
    const fs::path longPath = m_dir / WideToPath(L"\u0418\u0413\u0420\u0410.bin");  // ИГРА.bin
    ASSERT_TRUE(SaveBinFile(data, 01000, 5, longPath, true));
    const Bytes l = testdata::ReadAll(longPath);
    ASSERT_EQ(l.size(), 5u + 22);
    const Bytes head = {0, 02, 5, 0, 0351, 0347, 0362, 0341, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), l.begin()));
    EXPECT_TRUE(std::equal(data, data + 5, l.begin() + 20));
    const uint16_t sum = BinChecksum(data, 5);
    EXPECT_EQ(l[25] | (l[26] << 8), sum);

    const fs::path shortPath = m_dir / "s.bin";
    ASSERT_TRUE(SaveBinFile(data, 0100, 5, shortPath, false));
    EXPECT_EQ(testdata::ReadAll(shortPath), (Bytes{0100, 0, 5, 0, 1, 2, 3, 0xFF, 0xFE}));

    // Both read back as written.
    for (const auto& p : {longPath, shortPath}) {
        BinFileContents got;
        ASSERT_EQ(ReadBinFile(p, true, got), BinLoadError::None);
        EXPECT_EQ(got.length, 5);
        EXPECT_EQ(0, std::memcmp(got.data.get(), data, 5));
    }
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(BinFileTest, SaveFailures) {
    CRecordingHost host;
    ScopedHost scope(host);
    const uint8_t data[] = {1};
    EXPECT_FALSE(SaveBinFile(nullptr, 0, 1, m_dir / "x.bin", false));
    EXPECT_FALSE(SaveBinFile(data, 0, 1, fs::path(), false));
    EXPECT_TRUE(host.boxes.empty());  // no message for these two

    EXPECT_FALSE(SaveBinFile(data, 0, 1, m_dir / "no" / "such" / "folder.bin", false));
    ASSERT_EQ(host.boxes.size(), 1u);
    // "Ошибка создания файла."
    EXPECT_EQ(host.boxes[0].text, L"\u041E\u0448\u0438\u0431\u043A\u0430 \u0441\u043E\u0437\u0434\u0430\u043D\u0438\u044F "
                                  L"\u0444\u0430\u0439\u043B\u0430.");
    EXPECT_EQ(host.boxes[0].flags & 0xF, unsigned(MB_OK));
    EXPECT_NE(host.boxes[0].flags & MB_SETFOREGROUND, 0u);

    // A device that is full: the write fails, and that is not success.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(WriteBinFile("/dev/full", BinForm::Short, 0, data, 1), BinWriteError::WriteFailed);
        EXPECT_FALSE(SaveBinFile(data, 0, 1, "/dev/full", false));
        EXPECT_EQ(host.boxes.size(), 2u);
    }
}

// Every real BK file reads by the size rule, and written back in its own form
// gives the same bytes.
TEST_F(BinFileTest, RealProgramsRoundTrip) {
    REQUIRE_TESTDATA("programs");
    int counts[4] = {};
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(testdata::Path("programs"))) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".bin" && ext != ".cod" && ext != ".foc") continue;  // the .raw files are memory images
        SCOPED_TRACE(e.path().string());
        ++files;
        const Bytes orig = testdata::ReadAll(e.path());
        BinFileContents got;
        ASSERT_EQ(ReadBinFile(e.path(), false, got), BinLoadError::None);
        ++counts[static_cast<int>(got.form)];
        const uint16_t lengthWord = static_cast<uint16_t>(orig[2] | (orig[3] << 8));
        if (got.form == BinForm::Raw) {
            // Padded past its length word: loaded whole from offset 0, and
            // refused when the BIN form is required.
            EXPECT_GT(orig.size(), lengthWord + 22u);
            EXPECT_EQ(got.address, 0);
            EXPECT_EQ(got.length, std::min<size_t>(orig.size(), 0160000));
            BinFileContents strict;
            EXPECT_EQ(ReadBinFile(e.path(), true, strict), BinLoadError::SizeMismatch);
        } else {
            EXPECT_EQ(got.length, lengthWord);
            EXPECT_EQ(got.address, orig[0] | (orig[1] << 8));
        }
        const fs::path out = m_dir / "out.bin";
        ASSERT_EQ(WriteBinFile(out, got.form, got.address, got.data.get(), got.length, &got.name), BinWriteError::None);
        EXPECT_EQ(testdata::ReadAll(out), orig);
    }
    EXPECT_GT(files, 50);
    EXPECT_GT(counts[int(BinForm::Short)], 0);
    EXPECT_GT(counts[int(BinForm::ShortChecksum)], 0);  // DOMINOES, F15, saranca
    EXPECT_GT(counts[int(BinForm::Raw)], 0);            // HORACE, KLAVES, LODERUN, paos, toorun
}

// The padded files hold their program in the first L + 4 bytes: cut to that,
// they load as ordinary short files with the same data, and read with the
// padding allowed the whole file loads the same; a length word that runs
// past the end is still refused.
TEST_F(BinFileTest, PaddedFileCutToItsLength) {
    REQUIRE_TESTDATA("programs/games/HORACE.BIN");
    const Bytes orig = testdata::ReadAll(testdata::Path("programs/games/HORACE.BIN"));
    const uint16_t l = static_cast<uint16_t>(orig[2] | (orig[3] << 8));
    ASSERT_EQ(orig.size(), 16384u);
    ASSERT_EQ(l, 15920);
    const fs::path cut = Write("HORACE.BIN", Bytes(orig.begin(), orig.begin() + l + 4));
    BinFileContents got;
    ASSERT_EQ(ReadBinFile(cut, true, got), BinLoadError::None);
    EXPECT_EQ(got.form, BinForm::Short);
    EXPECT_EQ(got.address, 0720);
    EXPECT_TRUE(std::equal(got.data.get(), got.data.get() + l, orig.begin() + 4));

    BinFileContents padded;
    ASSERT_EQ(ReadBinFileOrPadded(testdata::Path("programs/games/HORACE.BIN"), padded), BinLoadError::None);
    EXPECT_EQ(padded.form, BinForm::Short);
    EXPECT_EQ(padded.address, 0720);
    ASSERT_EQ(padded.length, l);
    EXPECT_TRUE(std::equal(padded.data.get(), padded.data.get() + l, orig.begin() + 4));
    const fs::path pastEnd = Write("PAST.BIN", Bytes{0, 2, 100, 0, 1, 2, 3});
    EXPECT_EQ(ReadBinFileOrPadded(pastEnd, padded), BinLoadError::LengthPastEnd);
}

// A long-form file made from a real program keeps its data and checksum.
TEST_F(BinFileTest, LongFormFromRealProgram) {
    REQUIRE_TESTDATA("programs/testbench/cool.cod");
    BinFileContents src;
    ASSERT_EQ(ReadBinFile(testdata::Path("programs/testbench/cool.cod"), true, src), BinLoadError::None);
    const fs::path p = m_dir / "COOL.cod";
    ASSERT_TRUE(SaveBinFile(src.data.get(), src.address, src.length, p, true));
    const Bytes b = testdata::ReadAll(p);
    ASSERT_EQ(b.size(), src.length + 22u);
    BinFileContents back;
    ASSERT_EQ(ReadBinFile(p, true, back), BinLoadError::None);
    EXPECT_EQ(back.form, BinForm::Long);
    EXPECT_EQ(back.address, 03052);
    EXPECT_EQ(0, std::memcmp(back.data.get(), src.data.get(), src.length));
    EXPECT_EQ(std::string(back.name.begin(), back.name.end()), "COOL            ");
    EXPECT_EQ(b[b.size() - 2] | (b[b.size() - 1] << 8), BinChecksum(src.data.get(), src.length));
}
