// The tape's files (WAVE, BK binary, the state-file tape), recording with
// its automatic start and end, and playback into sound blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "devices/tape/Tape.h"
#include "tests/devices/tape/TapeRig.h"

namespace {
using taperig::Val;

// Each test gets a folder named after the prefix, the process and the test. The constructor
// empties that folder first, so a second TempDir in the same test would wipe the first one's
// files.
struct TempDir : taperig::TempDir {
    TempDir() : taperig::TempDir("movra-tapefiles-") {}
};

using Bytes = std::vector<uint8_t>;

using taperig::WriteBytes;
Bytes ReadBytes(const std::filesystem::path& p) {
    auto v = testdata::ReadAll(p);
    return Bytes(v.begin(), v.end());
}
// Low byte first, as WAVE and BK binary headers store numbers. Bits above 16 are cut off by the
// casts, which Put32 relies on and which lets negative samples through: -15000 is stored as 68 C5.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
// Reads exactly four characters, so a shorter tag must be padded with spaces, as in "fmt ".
void Tag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

// A WAVE file: RIFF header, then the chunks as given.
struct Wave {
    Bytes b;
    // The RIFF size stays 0 even after chunks are added, so the cases that must load also require
    // the loader to get by without it.
    Wave() {
        Tag(b, "RIFF");
        Put32(b, 0);
        Tag(b, "WAVE");
    }
    // The default of `claimed` means the true body size; another value makes the header lie about
    // it. The pad byte after an odd body is not counted: 7 bytes are stored with size 7 but take
    // up 8. Returning the object lets calls be chained in file order.
    Wave& Chunk(const char* tag, const Bytes& body, uint32_t claimed = 0xFFFFFFFF) {
        Tag(b, tag);
        Put32(b, claimed == 0xFFFFFFFF ? uint32_t(body.size()) : claimed);
        b.insert(b.end(), body.begin(), body.end());
        if (body.size() & 1) b.push_back(0);
        return *this;
    }
    // Writes an uncompressed format (tag 1). With `align` 0 the frame size is derived: 2 channels
    // of 16 bits give 4 bytes, and at 44100 Hz a byte rate of 176400. A nonzero value overrides it
    // to build a header that contradicts itself.
    Wave& Fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align = 0) {
        Bytes f;
        Put16(f, 1);
        Put16(f, channels);
        Put32(f, rate);
        const uint16_t a = align ? align : uint16_t(channels * bits / 8);
        Put32(f, rate * a);
        Put16(f, a);
        Put16(f, bits);
        return Chunk("fmt ", f);
    }
};

// Takes all 16 bytes without stopping at a zero, so comparisons also tell space padding from zero
// padding.
std::string Name(const TapeFileInfo& i) { return std::string(reinterpret_cast<const char*>(i.name), 16); }

}  // namespace

TEST(TapeFiles, WaveFormsAndDamagedFiles) {
    TempDir dir;
    Bytes ramp8, ramp16;
    for (int i = 0; i < 100; ++i) ramp8.push_back(uint8_t(i * 2));
    // 100 samples from -15000 to 14700, which is 200 bytes and so 50 stereo frames.
    for (int i = 0; i < 100; ++i) Put16(ramp16, uint32_t(int16_t(i * 300 - 15000)));
    struct Case {
        const char* what;
        Bytes file;
        bool loads;
        uint32_t frames;
    };
    Bytes big(40);
    // At half the tape's rate, 100 samples have 99 gaps with one new frame in each, hence 199
    // frames. The cut-short case claims 100000 data bytes but holds 100, and those 100 frames are
    // expected.
    const Case cases[] = {
        {"8-bit mono at 22050 Hz: 2n - 1 frames", Wave().Fmt(1, 22050, 8).Chunk("data", ramp8).b, true, 199},
        {"16-bit stereo at the tape's rate", Wave().Fmt(2, 44100, 16).Chunk("data", ramp16).b, true, 50},
        {"chunks before the format, one of odd size with its pad byte",
         Wave().Chunk("LIST", Bytes(7, 'x')).Fmt(1, 44100, 8).Chunk("fact", Bytes(3, 1)).Chunk("data", ramp8).b, true,
         100},
        {"data cut short: what is there loads", Wave().Fmt(1, 44100, 8).Chunk("data", ramp8, 100000).b, true, 100},
        {"24-bit samples are refused, not loaded as silence", Wave().Fmt(1, 44100, 24).Chunk("data", big).b, false, 0},
        {"a block alignment too small for the channels", Wave().Fmt(2, 44100, 16, 2).Chunk("data", ramp16).b, false,
         0},
        {"compressed (format tag 3)", [] {
             // Built by hand because Fmt writes tag 1 only. The other fields agree with each other
             // (one 32-bit channel, 4 bytes a frame, 4 x 44100 = 176400), which leaves the tag as
             // the reason for refusal.
             Wave w;
             Bytes f;
             Put16(f, 3);
             Put16(f, 1);
             Put32(f, 44100);
             Put32(f, 176400);
             Put16(f, 4);
             Put16(f, 32);
             return w.Chunk("fmt ", f).Chunk("data", Bytes(40)).b;
         }(),
         false, 0},
        {"no format before the data", Wave().Chunk("data", ramp8).Fmt(1, 44100, 8).b, false, 0},
        {"no data chunk", Wave().Fmt(1, 44100, 8).b, false, 0},
        {"a sample rate no recording has", Wave().Fmt(1, 10, 8).Chunk("data", ramp8).b, false, 0},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0}, false, 0},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / "t.wav", c.file);
        // A new tape for each case, so the length of 0 expected after a refusal cannot be confused
        // with a signal left by the case before.
        CTape t;
        EXPECT_EQ(t.LoadWaveFile(dir / "t.wav"), c.loads) << c.what;
        EXPECT_EQ(t.GetLength(), c.frames) << c.what;
    }
    // Mono goes to both channels; 8-bit samples are unsigned around 128.
    WriteBytes(dir / "m.wav", Wave().Fmt(1, 44100, 8).Chunk("data", Bytes{128, 0, 255}).b);
    CTape t;
    ASSERT_TRUE(t.LoadWaveFile(dir / "m.wav"));
    // The buffer interleaves left and right, so frame k is at 2k and 2k + 1. Byte 0 becomes (0 -
    // 128) / 128 = -1 in s[2] and s[3], and byte 255 becomes 127 / 128 in s[4].
    const double* s = t.GetBuffer();
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[2], -1.0);
    EXPECT_EQ(s[3], -1.0);
    EXPECT_EQ(s[4], 127.0 / 128.0);
    EXPECT_FALSE(t.LoadWaveFile(dir / "missing.wav"));
}

// Writing to a full disk is a failure, not a saved file.
TEST(TapeFiles, WriteErrorsAreReported) {
    // This Linux device can be opened, but writes to it fail for lack of space, so the error shows
    // up only after a successful open.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CTape t;
    ASSERT_TRUE(t.AllocBuffer(44100));
    t.SetLength(44100);
    EXPECT_FALSE(t.SaveWaveFile("/dev/full"));
    TapeFileInfo info;
    info.Clear();
    info.address = 01000;
    info.length = 3;
    t.SetData({1, 2, 3});
    EXPECT_FALSE(t.SaveBinFile("/dev/full", info, false));
    // The target is now an ordinary folder, so the refusal can come only from the length: 4 bytes
    // asked for, 3 set.
    info.length = 4;
    TempDir dir;
    EXPECT_FALSE(t.SaveBinFile(dir / "x.bin", info, false)) << "more bytes than the decoded data holds";
}

// The forms by size; the stored checksum is kept in the record while the
// tape carries the checksum of the data.
TEST(TapeFiles, BinFormsLoadEncodeAndSaveBack) {
    TempDir dir;
    CRecordingHost host;
    ScopedHost scoped(host);
    const Bytes data = {'a', 'b', 'c'};
    struct Case {
        const char* what;
        Bytes file;
        uint16_t address, length, checksum;
        Bytes loaded;
    };
    Bytes raw = {1, 2, 3, 4, 5, 6, 7};
    // The size is weighed against the length L in the header. Bytes 0, 2, 3, 0 mean address 01000
    // and L = 3, so the first three files are 7, 9 and 25 bytes long. The sum 97 + 98 + 99 is 294,
    // or 0446. In `raw` the same field would read 1027, which fits no form, so all 7 bytes are
    // data and their sum is 28.
    const Case cases[] = {
        {"L + 4", {0, 2, 3, 0, 'a', 'b', 'c'}, 01000, 3, 0446, data},
        {"L + 6 with its own checksum", {0, 2, 3, 0, 'a', 'b', 'c', 0x34, 0x12}, 01000, 3, 0x1234, data},
        {"L + 22: the name in the file is skipped",
         [] {
             Bytes b = {0, 2, 3, 0};
             for (int i = 0; i < 16; ++i) b.push_back('Z');
             b.insert(b.end(), {'a', 'b', 'c', 0x26, 0x01});
             return b;
         }(),
         01000, 3, 0446, data},
        {"any other size: the whole file at 0", raw, 0, 7, 28, raw},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / "PROG.bin", c.file);
        CTape t;
        TapeFileInfo info;
        info.Clear();
        ASSERT_TRUE(t.LoadBinFile(dir / "PROG.bin", info)) << c.what;
        EXPECT_EQ(Val(info.address), c.address) << c.what;
        EXPECT_EQ(Val(info.length), c.length) << c.what;
        EXPECT_EQ(Val(info.checksum), c.checksum) << c.what;
        EXPECT_EQ(Name(info), "PROG            ") << c.what;
        EXPECT_EQ(t.GetData(), c.loaded) << c.what;
        // Filled from the signal alone, so it can differ from `info`: in the L + 6 case `info`
        // keeps 0x1234 while `d` gets 0446. The saves below use `d`.
        TapeFileInfo d;
        ASSERT_TRUE(t.DecodeTapeFile(d, false)) << c.what;
        EXPECT_EQ(Val(d.checksum), t.CalcChecksum(d)) << c.what << ": the tape holds the data's checksum";
        for (bool longForm : {false, true}) {
            ASSERT_TRUE(t.SaveBinFile(dir / "out.bin", d, longForm)) << c.what;
            // The high byte of the length is fixed at 0, which holds only while the cases stay
            // under 256 bytes.
            Bytes expect = {uint8_t(c.address), uint8_t(c.address >> 8), uint8_t(c.length), 0};
            if (longForm) expect.insert(expect.end(), d.name, d.name + 16);
            expect.insert(expect.end(), c.loaded.begin(), c.loaded.end());
            if (longForm) expect.insert(expect.end(), {uint8_t(d.checksum), uint8_t(d.checksum >> 8)});
            EXPECT_EQ(ReadBytes(dir / "out.bin"), expect) << c.what << (longForm ? " long" : " short");
        }
        // This setting is global, so a value left by one case would carry over to the next and to
        // later tests.
        g_Config.useLongBinFormat = false;
    }
    CTape t;
    TapeFileInfo info;
    info.Clear();
    EXPECT_FALSE(t.LoadBinFile(dir / "missing.bin", info));
    // One byte more than a 16-bit length can express; 65536 would wrap to 0.
    WriteBytes(dir / "huge.bin", Bytes(65536));
    EXPECT_FALSE(t.LoadBinFile(dir / "huge.bin", info));
    EXPECT_TRUE(host.boxes.empty());
}

// Only a final ".bin" is dropped. If an extension remains, the stem is padded to 6 characters and
// the upper-case extension follows, with zeros to the end; otherwise spaces fill all 16. Longer
// names are cut at 16. Each file is a minimal program: address 01000, length 1, one byte.
TEST(TapeFiles, BinNamesFromTheFileName) {
    TempDir dir;
    const struct {
        const char* file;
        const char name[17];
    } cases[] = {
        {"GAME.COD.bin", "GAME  .COD\0\0\0\0\0\0"},
        {"PROG.bin", "PROG            "},
        {"DEMO.BIN.bin", "DEMO  .BIN\0\0\0\0\0\0"},
        {"GAME.cod", "GAME  .COD\0\0\0\0\0\0"},
        {"A_VERY_LONG_NAME_INDEED.bin", "A_VERY_LONG_NAME"},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / c.file, {0, 2, 1, 0, 7});
        CTape t;
        TapeFileInfo info;
        info.Clear();
        ASSERT_TRUE(t.LoadBinFile(dir / c.file, info)) << c.file;
        // The explicit 16 keeps the zeros in the expected name; without it the string would end at
        // the first one.
        EXPECT_EQ(Name(info), std::string(c.name, 16)) << c.file;
    }
}

// Real BK files of every header form in the test data survive the tape.
TEST(TapeFiles, RealProgramsThroughTheTape) {
    for (const char* rel : {"programs/games/PONG.bin", "programs/games/DOMINOES.BIN", "programs/games/Poker1.cod",
                            "programs/testbench/cool.cod"}) {
        // One missing file skips the whole test, including the programs after it in the list.
        if (!std::filesystem::exists(testdata::Path(rel))) GTEST_SKIP() << "test data not found: " << rel;
        const Bytes file = ReadBytes(testdata::Path(rel));
        CTape t;
        TapeFileInfo info;
        info.Clear();
        ASSERT_TRUE(t.LoadBinFile(testdata::Path(rel), info)) << rel;
        TapeFileInfo d;
        ASSERT_TRUE(t.DecodeTapeFile(d, false)) << rel;
        EXPECT_EQ(Val(d.address), uint16_t(file[0] | file[1] << 8)) << rel;
        EXPECT_EQ(Val(d.length), uint16_t(file[2] | file[3] << 8)) << rel;
        EXPECT_TRUE(std::equal(t.GetData().begin(), t.GetData().end(), file.begin() + 4)) << rel;
        // With this size the two bytes after the data, at L + 4 and L + 5, are the stored
        // checksum. It is compared with `info`, since `d` carries what was read from the tape.
        if (file.size() == size_t(d.length) + 6) {
            EXPECT_EQ(Val(info.checksum), uint16_t(file[Val(d.length) + 4] | file[Val(d.length) + 5] << 8)) << rel;
        }
    }
}

// The state-file tape: one bit a frame at 44100 Hz; a last group of fewer
// than 8 frames is dropped. A save leaves the tape at its own rate.
TEST(TapeFiles, StateFileTape) {
    TempDir dir;
    CRecordingHost host;
    ScopedHost scoped(host);
    {
        CTape t;
        ASSERT_TRUE(t.AllocBuffer(20));
        t.SetLength(20);
        // Frames 0, 3, 6 up to 18 are high. Of the 20 frames two full groups of 8 are saved and
        // the last 4 are lost, so 16 come back.
        for (int i = 0; i < 20; i += 3) t.GetBuffer()[2 * i] = t.GetBuffer()[2 * i + 1] = CTape::kHigh;
        // The samples went straight into the buffer, so the average is worked out by hand before
        // the save has to tell high frames from low ones.
        t.CalcAverage();
        ASSERT_TRUE(t.SaveMSF(dir / "t.tap"));
        CTape back;
        ASSERT_TRUE(back.LoadMSF(dir / "t.tap", false));
        ASSERT_EQ(back.GetLength(), 16u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(back.GetBuffer()[2 * i] != 0.0, i % 3 == 0) << i;
    }
    for (int rate : {44100, 48000}) {
        CTape t;
        t.SetSampleRate(rate);
        WriteBytes(dir / "PROG.bin", {0, 2, 3, 0, 'a', 'b', 'c'});
        TapeFileInfo info;
        info.Clear();
        ASSERT_TRUE(t.LoadBinFile(dir / "PROG.bin", info));
        // Taken before the save, so the check below notices a tape left at the file's rate.
        const uint32_t length = t.GetLength();
        ASSERT_TRUE(t.SaveMSF(dir / "p.tap"));
        EXPECT_EQ(t.GetSampleRate(), uint32_t(rate)) << "the tape keeps its rate";
        EXPECT_EQ(t.GetLength(), length);
        CTape back;
        back.SetSampleRate(rate);
        ASSERT_TRUE(back.LoadMSF(dir / "p.tap", false)) << rate;
        // Up to 7 frames are lost at 44100 Hz. The allowance of 8 is scaled to the tape's rate,
        // with 2 more for rounding: 10 frames at 44100, about 10.7 at 48000.
        EXPECT_NEAR(double(back.GetLength()), double(length), 8.0 * rate / 44100 + 2) << rate;
        TapeFileInfo d;
        ASSERT_TRUE(back.DecodeTapeFile(d, false)) << rate;
        EXPECT_EQ(back.GetData(), (Bytes{'a', 'b', 'c'})) << rate;
    }
    EXPECT_TRUE(host.boxes.empty());
    // A tape block whose byte count the codes cannot give is refused before
    // anything is allocated for it (8 x 0x20000000 frames would wrap).
    Bytes f;
    Put32(f, 0x00010000);
    Put32(f, 23);
    Put32(f, 0);
    Put32(f, 200);
    Put32(f, 16);
    // The claimed byte count. Eight frames a byte make exactly 2^32, which is 0 in 32 bits, so a
    // size check done after the multiplication would see nothing wrong. Only two codes follow.
    Put32(f, 0x20000000);
    Put16(f, 'a');
    Put16(f, 'b');
    WriteBytes(dir / "bad.tap", f);
    CTape bad;
    EXPECT_FALSE(bad.LoadMSF(dir / "bad.tap", true));
    EXPECT_EQ(bad.GetLength(), 0u);
    EXPECT_FALSE(bad.LoadMSF(dir / "missing.tap", true));
    EXPECT_TRUE(host.boxes.empty()) << "quiet";
}

// Auto end: 501 frames of one level in a row within one block stop the
// recording, 500 do not, and the count starts again at every block. Auto
// start: blocks are dropped until one holds 51 steady periods.
TEST(TapeFiles, RecordingStartsAndEndsByItself) {
    constexpr int n = 1764;
    // The first `flat` frames hold 0.25, then the sign flips at every frame, so no other run of
    // one level is longer than one frame.
    auto block = [](int flat) {
        std::vector<double> b(2 * size_t(n));
        for (int i = 0; i < n; ++i) b[2 * size_t(i)] = b[2 * size_t(i) + 1] = i < flat ? 0.25 : (i & 1 ? 0.5 : -0.5);
        return b;
    };
    {
        CTape t;
        t.StartRecording(false, true);
        ASSERT_TRUE(t.IsRecording());
        auto b500 = block(500);
        t.RecordSamples(b500.data(), n);
        EXPECT_TRUE(t.IsRecording()) << "500 frames of one level";
        // 300 at the end of one block and 300 at the start of the next.
        std::vector<double> tail(2 * size_t(n));
        // The mirror of block(300): the level comes last. Together with the next block that makes
        // 600 equal frames in a row, more than the limit, but split over two calls.
        for (int i = 0; i < n; ++i) tail[2 * size_t(i)] = tail[2 * size_t(i) + 1] = i >= n - 300 ? 0.25 : (i & 1 ? 0.5 : -0.5);
        t.RecordSamples(tail.data(), n);
        auto b300 = block(300);
        t.RecordSamples(b300.data(), n);
        EXPECT_TRUE(t.IsRecording()) << "the count does not carry over";
        auto b501 = block(501);
        t.RecordSamples(b501.data(), n);
        EXPECT_FALSE(t.IsRecording()) << "501 frames of one level";
        // Four blocks were handed over and three are kept; the one that triggered the end is not
        // part of the recording.
        EXPECT_EQ(t.GetLength(), uint32_t(3 * n)) << "the recording so far is the signal";
        EXPECT_EQ(t.GetBuffer()[2 * 1000], b500[2 * 1000]);
    }
    {
        CTape t;
        t.StartRecording(true, false);
        // A steady period is 15 frames, 8 high and 7 low. The rest of the block is filled with
        // periods of 20, 25, 30 and more frames, so that it has edges but adds no steady ones.
        auto steady = [](int periods) {
            std::vector<double> b(2 * size_t(n), 0.0);
            for (int i = 0; i < n; ++i) {
                const int p = i / 15;
                b[2 * size_t(i)] = b[2 * size_t(i) + 1] = p < periods && i % 15 < 8 ? 0.9 : 0.0;
            }
            // Past the steady periods, periods of growing length.
            for (int at = periods * 15, len = 20; at + len < n; at += len, len += 5) {
                for (int k = 0; k < len / 2; ++k) b[2 * size_t(at + k)] = b[2 * size_t(at + k) + 1] = 0.9;
            }
            return b;
        };
        // One period to each side of the 51 that are needed.
        auto few = steady(50), enough = steady(52);
        t.RecordSamples(few.data(), n);
        EXPECT_TRUE(t.IsWaitingForStart()) << "50 steady periods";
        t.RecordSamples(enough.data(), n);
        EXPECT_FALSE(t.IsWaitingForStart()) << "51 steady periods";
        // The block that was dropped before is kept now, because the recording is already running.
        t.RecordSamples(few.data(), n);
        t.StopRecording();
        ASSERT_EQ(t.GetLength(), uint32_t(2 * n)) << "the starting block is kept whole, the dropped one is gone";
        // Frame 765 tells the two blocks apart: it opens the 52nd steady period in `enough` (0.9)
        // but falls in the low half of a longer period in `few` (0).
        EXPECT_EQ(t.GetBuffer()[2 * 51 * 15], enough[2 * 51 * 15]);
    }
}

// Playback copies what is left into the block; at the end it stops, clears
// ready and rewinds.
TEST(TapeFiles, PlaybackToTheEnd) {
    CTape t;
    ASSERT_TRUE(t.AllocBuffer(100));
    t.SetLength(100);
    // Each sample holds its own index plus one, so a value in the block shows where it came from.
    for (int i = 0; i < 200; ++i) t.GetBuffer()[i] = i + 1;
    t.SetPlaying(true);
    EXPECT_FALSE(t.IsPlaying()) << "nothing loaded for playback";
    t.SetReady(true);
    t.SetPlaying(true);
    // The signal never holds -7, so any entry still at -7 was not written.
    std::vector<double> block(2 * 64, -7.0);
    EXPECT_EQ(t.PlaySamples(block.data(), 64), 64);
    EXPECT_EQ(block[127], 128.0);
    EXPECT_TRUE(t.IsPlaying());
    std::fill(block.begin(), block.end(), -7.0);
    // 100 - 64 leaves 36 frames, or 72 values: 129 to 200 in block[0] to block[71].
    EXPECT_EQ(t.PlaySamples(block.data(), 64), 36);
    EXPECT_EQ(block[0], 129.0);
    EXPECT_EQ(block[71], 200.0);
    EXPECT_EQ(block[72], -7.0) << "only the frames left";
    EXPECT_FALSE(t.IsPlaying());
    EXPECT_FALSE(t.IsReady());
    EXPECT_EQ(t.GetPosition(), 0u);
    // The position is back at 0, but playing has stopped, so nothing is copied until the tape is
    // made ready and started again.
    EXPECT_EQ(t.PlaySamples(block.data(), 64), 0);
}
