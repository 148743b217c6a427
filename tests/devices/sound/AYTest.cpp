// The AY generator, the pair's port decoding and the PSG log.
#include <gtest/gtest.h>

#include "common/ScratchDir.h"
#include "common/TestData.h"
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/Config.h"
#include "devices/sound/AYPair.h"

namespace {

struct AYTest : ::testing::Test {
    void SetUp() override {
        g_Config.soundSampleRate = 44100;
        g_Config.soundChipFrequency = 1714286;
        g_Config.soundChipModel[0] = g_Config.soundChipModel[1] = 0;
        g_Config.multiAYWorkMode = 0;
        g_Config.secondAY8910Enabled = false;
        for (auto& b : g_Config.ayVolPan) {
            for (int ch = 0; ch < 3; ++ch) {
                b.leftPan[ch] = 50;
                b.rightPan[ch] = 50;
                b.volume[ch] = 1.0;
            }
        }
    }
};

TEST_F(AYTest, RegisterMasks) {
    CEMU2149 c(g_Config);
    const uint8_t masks[16] = {0377, 017, 0377, 017, 0377, 017, 037, 0377, 037, 037, 037, 0377, 0377, 017, 0377, 0377};
    for (int r = 0; r < 16; ++r) {
        c.WriteReg(uint8_t(r), 0377);
        EXPECT_EQ(c.GetReg(r), masks[r]) << "register " << r;
    }
    c.WriteReg(16, 5);  // ignored
    EXPECT_EQ(c.GetReg(0), 0377);
}

// The envelope level after each of `n` steps with period 1.
std::vector<int> Envelope(int shape, int n) {
    CEMU2149 c(g_Config);
    c.WriteReg(11, 1);
    c.WriteReg(13, uint8_t(shape));
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        c.Step();
        out.push_back(c.EnvelopeLevel());
    }
    return out;
}

TEST_F(AYTest, EnvelopeShapes) {
    // Level after steps 31, 32, 33, 63, 64, 65, 96 of a ramp of 32 levels
    // (one level a step).
    struct Case {
        int shape;
        int at[7];
    } cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0}},        // 0-3 as 9: one fall, then 0
        {3, {0, 0, 0, 0, 0, 0, 0}},
        {4, {31, 0, 0, 0, 0, 0, 0}},       // 4-7 as 15: one rise, then 0
        {7, {31, 0, 0, 0, 0, 0, 0}},
        {8, {0, 31, 30, 0, 31, 30, 31}},    // repeated falls
        {10, {0, 0, 1, 31, 31, 30, 0}},     // fall, rise, ... ends held twice
        {11, {0, 31, 31, 31, 31, 31, 31}},  // fall, then 31
        {12, {31, 0, 1, 31, 0, 1, 0}},      // repeated rises
        {13, {31, 31, 31, 31, 31, 31, 31}}, // rise and stay
        {14, {31, 31, 30, 0, 0, 1, 31}},    // rise, fall, ...
    };
    for (const Case& c : cases) {
        const std::vector<int> e = Envelope(c.shape, 100);
        const int steps[7] = {31, 32, 33, 63, 64, 65, 96};
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(e[size_t(steps[i] - 1)], c.at[i]) << "shape " << c.shape << " after " << steps[i] << " steps";
        }
    }
}

TEST_F(AYTest, MixerAndVolumes) {
    // 070: tones on, noise off. Period 0 keeps the tone bit clear: a
    // constant level, as samples are played on this chip.
    CEMU2149 c(g_Config);
    c.WriteReg(7, 070);
    c.WriteReg(0, 0);
    c.WriteReg(8, 15);
    c.Step();
    const double full = 65535.0 / 196608.0 * 0.75;
    EXPECT_DOUBLE_EQ(c.StepLeft(), full);
    EXPECT_DOUBLE_EQ(c.StepRight(), full);
    // A period of 2: silent while the tone bit is set.
    c.WriteReg(0, 2);
    std::string wave;
    for (int i = 0; i < 8; ++i) {
        c.Step();
        wave += c.StepLeft() > 0 ? '+' : '0';
    }
    EXPECT_EQ(wave, "+00++00+");
    // 077: everything off, each channel a DC level; volume 0 is table entry
    // 1, silent on both models.
    CEMU2149 d(g_Config);
    d.WriteReg(7, 077);
    d.WriteReg(9, 0);
    d.WriteReg(10, 15);
    d.Step();
    EXPECT_DOUBLE_EQ(d.StepLeft(), full);
    // Pans: 95/5 gives 1.149375 and 0.249375 of the channel.
    EXPECT_DOUBLE_EQ(CEMU2149::PanFactor(95), 1.149375);
    EXPECT_DOUBLE_EQ(CEMU2149::PanFactor(5), 0.249375);
    EXPECT_DOUBLE_EQ(CEMU2149::PanFactor(50), 0.75);
    EXPECT_DOUBLE_EQ(CEMU2149::PanFactor(0), 0.1875);
    EXPECT_DOUBLE_EQ(CEMU2149::PanFactor(100), 1.1875);
}

TEST_F(AYTest, PureToneSoundsAtClockOver16P) {
    for (int model : {0, 1}) {
        g_Config.soundChipModel[0] = model;
        CEMU2149 c(g_Config);
        c.SetFilter(false);
        c.WriteReg(7, 076);  // tone A only
        c.WriteReg(8, 15);
        const int p = 100;   // 1714286 / 1600 = 1071.4 Hz
        c.WriteReg(0, p);
        const int n = 11025;  // 0.25 s: bins 4 Hz apart
        std::vector<double> x(n);
        for (int i = 0; i < n; ++i) {
            double l, r;
            c.GetSample(l, r);
            x[size_t(i)] = l;
        }
        // The strongest bin of the spectrum between 20 Hz and 5 kHz.
        double best = 0;
        double peak = 0;
        for (int k = 5; k < 1250; ++k) {
            std::complex<double> s = 0;
            for (int i = 0; i < n; ++i) {
                s += x[size_t(i)] * std::polar(1.0, -2 * M_PI * k * i / double(n));
            }
            if (std::abs(s) > best) {
                best = std::abs(s);
                peak = k * 44100.0 / n;
            }
        }
        EXPECT_NEAR(peak, 1714286.0 / (16 * p), 2.0) << "model " << model;
    }
}

// --------------------------------------------------------------- pair ---

TEST_F(AYTest, PairDecodingByMode) {
    struct Case {
        const char* what;
        int mode;
        bool second;
        uint16_t address;  // as the program writes it (inverted on the bus)
        int selection;
        int chip;           // the chip whose register is set, -1 none
        int reg;
    } cases[] = {
        {"mode 0, one chip", 0, false, uint16_t(~0x17), 0, 0, 7},
        {"mode 0, bit 4 selects chip 1", 0, true, uint16_t(~0x17), 1, 1, 7},
        {"mode 0, chip 0", 0, true, uint16_t(~0x07), 0, 0, 7},
        {"mode 1, bits 15 and 14", 1, true, uint16_t(~0xC008), 0xC000, 0, 8},
        {"mode 1, bit 14 only", 1, true, uint16_t(~0x4009), 0x4000, 1, 9},
        {"mode 1 without chip 2: chip 0", 1, false, uint16_t(~0x4009), 0x8000, 0, 9},
        {"mode 2, 0xFE selects chip 1", 2, true, 0xFF01, 1, -1, 0},
        {"mode 2, 0xFF selects chip 0", 2, true, 0xFF00, 0, -1, 0},
    };
    for (const Case& c : cases) {
        g_Config.multiAYWorkMode = c.mode;
        g_Config.secondAY8910Enabled = c.second;
        CAYPair p(g_Config);
        if (c.mode == 2) {
            p.WriteAddress(0xFF01);  // start from chip 1 selected
        }
        p.WriteAddress(c.address);
        EXPECT_EQ(p.GetSelection(), c.selection) << c.what;
        if (c.chip >= 0) {
            EXPECT_EQ(p.Chip(c.chip).m_currentReg, c.reg) << c.what;
            p.WriteData(uint8_t(~5));
            EXPECT_EQ(p.Chip(c.chip).GetReg(c.reg), 5) << c.what;
        } else {
            EXPECT_EQ(p.Chip(0).m_currentReg, 255) << c.what;
            EXPECT_EQ(p.Chip(1).m_currentReg, 255) << c.what;
        }
    }
    // Mode 1 with both chips: the data reaches both.
    g_Config.multiAYWorkMode = 1;
    g_Config.secondAY8910Enabled = true;
    CAYPair p(g_Config);
    p.WriteAddress(uint16_t(~0xC00A));
    p.WriteData(uint8_t(~9));
    EXPECT_EQ(p.Chip(0).GetReg(10), 9);
    EXPECT_EQ(p.Chip(1).GetReg(10), 9);
    // No chip selected: nothing changes.
    p.WriteAddress(uint16_t(~0x000A));
    p.WriteData(uint8_t(~3));
    EXPECT_EQ(p.Chip(0).GetReg(10), 9);
}

using testdata::ReadAll;

TEST_F(AYTest, PsgLogRecordsWritesAndFrames) {
    const testtmp::ScratchDir dir;
    const auto file = dir / "ay.psg";
    {
        CAYPair p(g_Config);
        p.MarkFrame();  // not logging: nothing
        ASSERT_TRUE(p.StartPsgLogFile(file));
        p.MarkFrame();  // nothing written yet: no mark
        p.WriteAddress(uint16_t(~8));
        p.WriteData(uint8_t(~15));
        p.MarkFrame();
        p.MarkFrame();
        p.StopPsgLog();
        p.WriteData(uint8_t(~1));  // after the stop: not logged
        EXPECT_FALSE(p.IsLogging());
    }
    const std::vector<uint8_t> want = {'P', 'S', 'G', 0x1A, 10, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0xFF, 0x08, 0x0F, 0xFF, 0xFF};
    EXPECT_EQ(ReadAll(file), want);
    // Mode 0 with two chips: chip 1's registers are logged as 16 + r.
    g_Config.secondAY8910Enabled = true;
    {
        CAYPair p(g_Config);
        ASSERT_TRUE(p.StartPsgLogFile(file));
        p.WriteAddress(uint16_t(~0x1F));
        p.WriteData(0);
        p.WriteAddress(uint16_t(~0x05));  // chip 0, register 5
        p.WriteData(0);
    }
    const std::vector<uint8_t> two = ReadAll(file);
    ASSERT_EQ(two.size(), 21u);
    EXPECT_EQ(two[17], 0x1F);
    EXPECT_EQ(two[19], 0x05);
    EXPECT_FALSE(CAYPair(g_Config).StartPsgLogFile("/nonexistent-dir/x.psg"));
}

}  // namespace
