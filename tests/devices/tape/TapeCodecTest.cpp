// The BK tape format: the encoder's frame counts and positions, the
// decoder's steps, polarity and rates, WAVE round trips (also through sox and
// ffmpeg degrading the signal), and the real recordings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/TestData.h"
#include "devices/tape/Tape.h"
#include "tests/devices/tape/TapeRig.h"

namespace {
using taperig::Val;

struct TempDir : taperig::TempDir {
    TempDir() : taperig::TempDir("movra-tapecodec-") {}
};

using taperig::WriteBytes;

std::vector<uint8_t> BinFile(uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(4 + data.size());
    f[0] = uint8_t(address);
    f[1] = uint8_t(address >> 8);
    f[2] = uint8_t(data.size());
    f[3] = uint8_t(data.size() >> 8);
    std::copy(data.begin(), data.end(), f.begin() + 4);
    return f;
}

std::string Name(const TapeFileInfo& i) { return std::string(reinterpret_cast<const char*>(i.name), 16); }

// A signal of whole periods: each entry is a high run and a low run.
void Periods(CTape& t, const std::vector<std::pair<int, int>>& runs) {
    uint32_t n = 0;
    for (auto [h, l] : runs) n += uint32_t(h + l);
    ASSERT_TRUE(t.AllocBuffer(n));
    double* s = t.GetBuffer();
    uint32_t at = 0;
    for (auto [h, l] : runs) {
        for (int i = 0; i < h + l; ++i, ++at) s[2 * at] = s[2 * at + 1] = i < h ? CTape::kHigh : 0.0;
    }
    t.SetLength(n);
    t.CalcAverage();
}

// PROG.bin: "abc" at 01000.
struct ProgTape {
    TempDir dir;
    CTape tape;
    TapeFileInfo info;
    explicit ProgTape(int rate = 44100) {
        tape.SetSampleRate(rate);
        WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
        info.Clear();
        EXPECT_TRUE(tape.LoadBinFile(dir / "PROG.bin", info));
    }
};

void ExpectProg(CTape& t, const TapeFileInfo& d) {
    EXPECT_EQ(Val(d.address), 01000);
    EXPECT_EQ(Val(d.length), 3);
    EXPECT_EQ(Name(d), "PROG            ");
    EXPECT_EQ(t.GetData(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(Val(d.checksum), 0446);
}

int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

}  // namespace

// 25 bytes of header, data and checksum holding 43 one-bits:
// 15 x (4408 + 16 x 25 + 43) frames; the decoder finds every part where the
// encoder put it.
TEST(TapeCodec, EncodedFileHasItsLengthAndDecodesAtItsPositions) {
    ProgTape p;
    EXPECT_EQ(p.tape.GetLength(), 72765u);
    EXPECT_EQ(Val(p.info.checksum), 0446);
    EXPECT_TRUE(p.tape.IsReady() == false) << "loading a file by itself does not arm playback";
    TapeFileInfo d;
    ASSERT_TRUE(p.tape.DecodeTapeFile(d, false));
    ExpectProg(p.tape, d);
    EXPECT_EQ(Val(d.pilotStart), 15);
    EXPECT_EQ(Val(d.pilotEnd), 61440);
    EXPECT_EQ(Val(d.headerToneStart), 61560);
    EXPECT_EQ(Val(d.headerToneEnd), 61665);
    EXPECT_EQ(Val(d.headerStart), 61770);
    EXPECT_EQ(Val(d.fileEnd), int32_t(p.tape.GetLength()) - 105) << "the tail tone ends where the last marker starts";
    EXPECT_GT(Val(d.tailToneStart), Val(d.checksumEnd));
    EXPECT_FALSE(p.tape.IsInverted());
    // The header alone stops after the data marker.
    TapeFileInfo h;
    ASSERT_TRUE(p.tape.DecodeTapeFile(h, true));
    EXPECT_EQ(Val(h.dataToneEnd), Val(d.dataToneEnd));
    EXPECT_EQ(Val(h.dataStart), -1);
    EXPECT_EQ(Val(h.fileEnd), -1);
}

// Upside down (every high frame low and every low high) the long low half of
// the first marker gives the polarity.
TEST(TapeCodec, InvertedSignalDecodesTheSame) {
    ProgTape p;
    double* s = p.tape.GetBuffer();
    for (uint32_t i = 0; i < 2 * p.tape.GetLength(); ++i) s[i] = CTape::kHigh - s[i];
    p.tape.CalcAverage();
    TapeFileInfo d;
    ASSERT_TRUE(p.tape.DecodeTapeFile(d, false));
    EXPECT_TRUE(p.tape.IsInverted());
    ExpectProg(p.tape, d);
}

// The machine's own sound as a recording holds it: the signal swings
// between the speaker's two levels, and the silence before and after it,
// ten times as long, rests below the lower one, with a click in it. The
// level that tells high from low comes from the signal, not from the
// silence (whose weight would put it under the signal's low level).
TEST(TapeCodec, SilenceAroundTheSignalLeavesItsThresholdInside) {
    ProgTape p;
    const uint32_t n = p.tape.GetLength(), quiet = 10 * n;
    CTape t;
    ASSERT_TRUE(t.AllocBuffer(n + 2 * quiet));
    double* s = t.GetBuffer();
    const double* src = p.tape.GetBuffer();
    for (uint32_t i = 0; i < n; ++i) {
        s[2 * (quiet + i)] = s[2 * (quiet + i) + 1] = src[2 * i] > 0.5 ? 0.8 : 0.3;
    }
    s[quiet] = s[quiet + 1] = 1.0;
    t.SetLength(n + 2 * quiet);
    t.CalcAverage();
    const double lo = CTape::FrameLevel(s, quiet + n - 1), hi = CTape::FrameLevel(s, quiet + 5);
    EXPECT_GT(t.GetThreshold(), lo);
    EXPECT_LT(t.GetThreshold(), hi);
    TapeFileInfo d;
    ASSERT_TRUE(t.DecodeTapeFile(d, false));
    ExpectProg(t, d);
    EXPECT_EQ(Val(d.pilotStart), int32_t(quiet + 15));
}

// The tape's frame counts stand for time: at other output rates the same
// file takes the same time and decodes alike.
TEST(TapeCodec, EncodedAndDecodedAtEveryOutputRate) {
    for (int rate : {22050, 44100, 48000, 96000}) {
        ProgTape p(rate);
        EXPECT_NEAR(double(p.tape.GetLength()), 72765.0 * rate / 44100, 1.0) << rate;
        TapeFileInfo d;
        ASSERT_TRUE(p.tape.DecodeTapeFile(d, false)) << rate;
        ExpectProg(p.tape, d);
        EXPECT_NEAR(p.tape.GetMeanPeriod(), 15.0 * rate / 44100, 0.6) << rate;
    }
}

TEST(TapeCodec, PeriodClasses) {
    CTape t;
    t.SetMeanPeriod(15.0);
    const struct {
        int period, units;
    } cases[] = {{10, 0}, {11, 1}, {19, 1}, {20, 2}, {38, 2}, {40, 4}, {77, 4}, {80, 8}, {1000, 8}};
    for (const auto& c : cases) EXPECT_EQ(t.ClassifyPeriod(c.period), c.units) << c.period;
}

// The first period only starts a tone: seven periods make a tone of six, so
// FindTone(7) needs eight; a drift of 3 frames a period keeps one tone, a
// jump of 4 ends it.
TEST(TapeCodec, ToneNeedsItsCountAfterTheFirstPeriodAndEndsAtAJump) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> runs;
        bool found;
        int32_t start, length;
    };
    std::vector<std::pair<int, int>> seven(7, {8, 7}), eight(8, {8, 7}), drift, jump;
    // Every signal goes on after the period that breaks the tone: a tone
    // that runs into the end of the signal is not found.
    seven.push_back({40, 40});
    eight.push_back({40, 40});
    seven.push_back({8, 7});
    eight.push_back({8, 7});
    for (int i = 0; i < 10; ++i) drift.push_back({8 + i, 7 + 2 * i});  // +3 frames a period
    drift.push_back({100, 100});
    drift.push_back({8, 7});
    for (int i = 0; i < 10; ++i) jump.push_back({8, 7});
    jump.push_back({10, 9});  // 19: four more than 15
    for (int i = 0; i < 3; ++i) jump.push_back({8, 7});
    const Case cases[] = {
        {"seven periods", seven, false, 0, 0},
        {"eight periods", eight, true, 15, 105},
        {"drifting by 3", drift, true, 15, 15 * 9 + 3 * 45},
        {"jump of 4", jump, true, 15, 135},
    };
    for (const auto& c : cases) {
        CTape t;
        Periods(t, c.runs);
        int32_t start = -1, length = -1;
        EXPECT_EQ(t.FindTone(7, start, length), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.what;
            EXPECT_EQ(length, c.length) << c.what;
            EXPECT_EQ(t.GetCodecPosition(), c.start + c.length) << c.what << ": left on the period that broke it";
        }
    }
}

// A signal that breaks off anywhere decodes up to that point and fails
// there, never reading past its end.
TEST(TapeCodec, CutSignalFailsAtTheStepItReached) {
    ProgTape p;
    TapeFileInfo full;
    ASSERT_TRUE(p.tape.DecodeTapeFile(full, false));
    const struct {
        int32_t cut;
        const char* lastField;
    } cases[] = {{30000, "pilot"}, {61500, "sync"}, {61700, "header tone"}, {full.dataStart + 100, "data"}};
    for (const auto& c : cases) {
        ProgTape q;
        q.tape.SetLength(uint32_t(c.cut));
        TapeFileInfo d;
        EXPECT_FALSE(q.tape.DecodeTapeFile(d, false)) << c.lastField;
        EXPECT_EQ(Val(d.fileEnd), -1) << c.lastField;
    }
    CTape empty;
    TapeFileInfo untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_FALSE(empty.DecodeTapeFile(untouched, false));
    EXPECT_EQ(Val(untouched.address), 0x5A5A) << "no signal: the record is left alone";
}

TEST(TapeCodec, WaveFileRoundTripAndLayout) {
    ProgTape p;
    ASSERT_TRUE(p.tape.SaveWaveFile(p.dir / "prog.wav"));
    CTape back;
    ASSERT_TRUE(back.LoadWaveFile(p.dir / "prog.wav"));
    EXPECT_EQ(back.GetLength(), p.tape.GetLength());
    TapeFileInfo d;
    ASSERT_TRUE(back.DecodeTapeFile(d, false));
    ExpectProg(back, d);

    // 44100 frames: a 46-byte header, the sizes, the extremes.
    CTape t;
    ASSERT_TRUE(t.AllocBuffer(44100));
    t.SetLength(44100);
    t.GetBuffer()[0] = 1.0;
    t.GetBuffer()[1] = -1.0;
    t.GetBuffer()[2] = 0.5;
    t.GetBuffer()[3] = -0.00001;
    ASSERT_TRUE(t.SaveWaveFile(p.dir / "sec.wav"));
    const auto f = testdata::ReadAll(p.dir / "sec.wav");
    ASSERT_EQ(f.size(), 46u + 176400u);
    auto u32 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24); };
    auto s16 = [&](size_t at) { return int16_t(f[at] | f[at + 1] << 8); };
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 176438u);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 176400u);
    EXPECT_EQ(std::string(f.begin() + 38, f.begin() + 42), "data");
    EXPECT_EQ(u32(42), 176400u);
    EXPECT_EQ(s16(46), 32767);
    EXPECT_EQ(s16(48), -32768);
    EXPECT_EQ(s16(50), 16384);
    EXPECT_EQ(s16(52), 0) << "truncated toward zero";
}

// sox and ffmpeg, as real programs, make of the signal what a sound card
// and a cheap recording would: 22050 Hz, 8 bits, mono, noise, and for the
// inverted case the polarity reversed.
TEST(TapeCodec, DegradedRecordingsStillDecode) {
    if (Shell("sox --version") != 0 || Shell("ffmpeg -version") != 0) GTEST_SKIP() << "sox or ffmpeg is not installed";
    ProgTape p;
    ASSERT_TRUE(p.tape.SaveWaveFile(p.dir / "clean.wav"));
    const std::string in = (p.dir / "clean.wav").string();
    const struct {
        const char* what;
        std::string cmd;
        const char* out;
        bool inverted;
    } cases[] = {
        {"sox 22050 Hz 8-bit mono with noise",
         "sox -D -m -v 0.7 " + in + " \"|sox -n -r 44100 -c 2 -p synth 1.65 whitenoise vol 0.15\" -r 22050 -b 8 -c 1 " +
             (p.dir / "sox.wav").string(),
         "sox.wav", false},
        {"sox, reversed polarity",
         "sox -D " + in + " -r 22050 -b 8 -c 1 " + (p.dir / "soxinv.wav").string() + " remix - vol -0.8", "soxinv.wav",
         true},
        {"ffmpeg 22050 Hz 8-bit mono with noise",
         "ffmpeg -nostdin -y -i " + in +
             " -filter_complex \"anoisesrc=a=0.08:c=white:r=44100:seed=7[n];[0:a]pan=mono|c0=0.5*c0+0.5*c1[m];"
             "[m][n]amix=inputs=2:duration=first:normalize=0\" -ar 22050 -ac 1 -c:a pcm_u8 " +
             (p.dir / "ff.wav").string(),
         "ff.wav", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Shell(c.cmd), 0) << c.what;
        CTape t;
        ASSERT_TRUE(t.LoadWaveFile(p.dir / c.out)) << c.what;
        EXPECT_NEAR(double(t.GetLength()), 72765.0, 4.0) << c.what;
        TapeFileInfo d;
        ASSERT_TRUE(t.DecodeTapeFile(d, false)) << c.what;
        EXPECT_EQ(t.IsInverted(), c.inverted) << c.what;
        ExpectProg(t, d);
    }
}

// The real recording at every output rate; the turbo one, whose bits the
// standard decoder cannot read, fails at the data without harm.
TEST(TapeCodec, RealRecordings) {
    REQUIRE_TESTDATA("tapes/tape_regular.wav");
    const auto bodyBytes = testdata::ReadAll(testdata::Path("tapes/tape_regular.expected-body.bin"));
    const std::vector<uint8_t> body(bodyBytes.begin(), bodyBytes.end());
    for (int rate : {44100, 48000, 96000}) {
        CTape t;
        t.SetSampleRate(rate);
        ASSERT_TRUE(t.LoadWaveFile(testdata::Path("tapes/tape_regular.wav"))) << rate;
        EXPECT_NEAR(double(t.GetLength()), 2930638.0 * rate / 22050, 10.0) << rate;
        TapeFileInfo d;
        ASSERT_TRUE(t.DecodeTapeFile(d, false)) << rate;
        EXPECT_EQ(t.GetData(), body) << rate;
        EXPECT_EQ(Val(d.length), body.size());
        EXPECT_EQ(Val(d.checksum), t.CalcChecksum(d)) << rate;
    }
    CTape turbo;
    ASSERT_TRUE(turbo.LoadWaveFile(testdata::Path("tapes/tape_help7.wav")));
    TapeFileInfo d;
    EXPECT_FALSE(turbo.DecodeTapeFile(d, false));
    EXPECT_EQ(Val(d.length), body.size()) << "its header is in the standard format";
    EXPECT_EQ(Val(d.checksumEnd), -1);
}
