// The speaker, the Covox, the shared signal path and its silence rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "config/Config.h"
#include "devices/sound/Covox.h"
#include "devices/sound/Speaker.h"

namespace {

// The largest positive 16-bit sample as a fraction of full scale; expected levels scale by it or
// are clamped to it.
constexpr double kLim = 32767.0 / 32768.0;

// Sets the global rate before each fixture test, so a rate left behind by another test cannot leak
// in.
struct SoundSettings : ::testing::Test {
    void SetUp() override { g_Config.soundSampleRate = 44100; }
};

using SpeakerTest = SoundSettings;

// The bits do not simply add up: 04 gives 0.15 and 040 gives 0.3, yet 044 gives 0.4 rather than
// 0.45. The last case sets every bit except 0144 and must stay at zero.
TEST_F(SpeakerTest, RegisterBitsSelectTheLadderLevel) {
    struct Case {
        uint16_t reg;
        double level;
    } cases[] = {
        {0, 0.0},      {04, 0.15},    {040, 0.3},    {044, 0.4},          {0100, 0.7},
        {0104, 0.8},   {0140, 0.94},  {0144, 1.0},   {0177777 & ~0144, 0.0},
    };
    // One speaker serves all cases, so each write has to replace the previous level.
    CSpeaker s(44100);
    for (const Case& c : cases) {
        s.SetData(c.reg);
        EXPECT_DOUBLE_EQ(s.GetLevel(0), c.level * kLim) << std::oct << c.reg;
    }
    // Disabled first, then given the loudest word, so a zero can only come from the switch.
    s.SetEnabled(false);
    s.SetData(0144);
    EXPECT_EQ(s.GetLevel(0), 0.0);
}

TEST_F(SpeakerTest, RawOutputIsMonoThroughTheLeftPath) {
    CSpeaker s(44100);
    s.SetFilter(false);
    s.SetData(0100);
    // Starting at 1 makes an output that is never written fail the checks.
    double l = 1, r = 1;
    s.GetSample(l, r);
    EXPECT_DOUBLE_EQ(l, 0.7 * kLim);
    EXPECT_DOUBLE_EQ(r, l);
}

TEST_F(SpeakerTest, SmoothingFollowsTheCapacitorCurve) {
    CSpeaker s(44100);
    const double dt = 1.0 / 3000000;
    s.SetData(0144);
    s.SmoothSteps(1, dt);
    s.SmoothSteps(299, dt);  // 300 ticks = 100 us
    RCState st;
    CBKSoundDevice::RCSmoothSteps(st, kLim, 300, dt, CSpeaker::kTau);
    // Charging from zero towards kLim has the closed form target * (1 - exp(-t / tau)), here with
    // t = 300 ticks of dt.
    EXPECT_NEAR(CBKSoundDevice::RCValue(st, CSpeaker::kTau), kLim * (1 - std::exp(-300 * dt / CSpeaker::kTau)), 1e-15);
    // Falling back from where it was.
    const double v = CBKSoundDevice::RCValue(st, CSpeaker::kTau);
    // The same state is carried on, so the decay starts at v and not at kLim.
    CBKSoundDevice::RCSmoothSteps(st, 0.0, 150, dt, CSpeaker::kTau);
    EXPECT_NEAR(CBKSoundDevice::RCValue(st, CSpeaker::kTau), v * std::exp(-150 * dt / CSpeaker::kTau), 1e-15);
}

TEST(RCSmoothing, StepsTakenTogetherEqualSingleSteps) {
    // The loop advances the smoothing by whole batches of ticks; the value
    // must not depend on how the ticks were grouped.
    const double dt = 1.0 / 4000000, tau = CSpeaker::kTau;
    RCState one, many;
    // The repeated 0.3 splits one unchanged level into batches of 17 and 1000 ticks, so a batch
    // boundary without a level change is covered too.
    const double levels[] = {0.3, 0.3, 1.0, 0.0, 0.7};
    const int runs[] = {17, 1000, 3, 555, 20000};
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < runs[i]; ++k) {
            CBKSoundDevice::RCSmoothStep(one, levels[i], dt, tau);
        }
        CBKSoundDevice::RCSmoothSteps(many, levels[i], runs[i], dt, tau);
        // Compared exactly, without a tolerance: grouping may not even change the rounding.
        EXPECT_EQ(CBKSoundDevice::RCValue(one, tau), CBKSoundDevice::RCValue(many, tau)) << i;
    }
}

TEST(DCOffset, RemovesTheMeanOfTheLast256Samples) {
    CCovox c(44100);
    // A step from 0 to 1 first gives 2 * (1 - 1/256), limited.
    EXPECT_DOUBLE_EQ(c.DCOffsetCorrect(1.0, 0), kLim);
    // A fresh device, because the first one already has a 1.0 in its window.
    CCovox d(44100);
    double y = 1.0;
    for (int i = 0; i < 256; ++i) {
        y = d.DCOffsetCorrect(0.5, 0);
    }
    EXPECT_NEAR(y, 0.0, 1e-15);
    // The new 0.75 replaces one 0.5 among the 256, so the mean becomes 0.5009765625 and the
    // doubled difference 0.498046875, below the limit.
    EXPECT_DOUBLE_EQ(d.DCOffsetCorrect(0.75, 0), 2 * (0.75 - (0.5 + 0.25 / 256)));
}

TEST(FIRFilter, RecordsItsInputWhileSwitchedOff) {
    g_Config.soundSampleRate = 44100;
    CCovox a(44100), b(44100);
    a.SetFilter(false);
    // 200 inputs are more than the 127 the filter spans, so what it holds at switch-on was
    // recorded entirely while it was off.
    for (int i = 0; i < 200; ++i) {
        const double x = std::sin(i * 0.3) * 0.5;
        EXPECT_EQ(a.FIRFilter(x, 0), x);
        b.FIRFilter(x, 0);
    }
    a.SetFilter(true);
    EXPECT_DOUBLE_EQ(a.FIRFilter(0.25, 0), b.FIRFilter(0.25, 0));
    // A constant passes the low-pass at its DC gain (the coefficients' sum).
    CCovox c(44100);
    double sum = 0, y = 0;
    // After 127 equal inputs each summed coefficient is multiplied by 0.5; fewer would leave the
    // initial zeros in the result.
    for (int i = 0; i < 127; ++i) {
        sum += c.FirCoefficients()[i];
        y = c.FIRFilter(0.5, 0);
    }
    EXPECT_NEAR(y, 0.5 * sum, 1e-15);
}

// The filter is a plain convolution with the oldest input on the first
// coefficient, over any number of samples (the history wraps many times),
// and each channel keeps its own history.
TEST(FIRFilter, EqualsTheConvolutionOfItsLastInputs) {
    g_Config.soundSampleRate = 44100;
    CCovox c(44100);
    const int taps = CBKSoundDevice::kFirTaps;
    const double* h = c.FirCoefficients();
    std::vector<double> in[2];
    for (int i = 0; i < 5 * taps + 17; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // The channels get unrelated signals, a sine against spikes over a staircase, so a
            // shared history would show up at once.
            const double x = ch == 0 ? std::sin(i * 0.7) * 0.6 : (i % 37 == 0 ? 0.9 : -0.1 * (i % 5));
            in[ch].push_back(x);
            const double y = c.FIRFilter(x, ch);
            double want = 0.0;
            for (int k = 0; k < taps; ++k) {
                // The last coefficient meets the newest input, at = i. Negative positions lie
                // before the first sample and count as zero, so for i = 0 only h[taps - 1]
                // contributes.
                const int at = i - (taps - 1) + k;
                want += at >= 0 ? h[k] * in[ch][size_t(at)] : 0.0;
            }
            ASSERT_NEAR(y, std::clamp(want, -kLim, kLim), 1e-14) << "sample " << i << ", channel " << ch;
        }
    }
}

TEST(FIRFilter, AFailedDesignPassesTheSignalInsteadOfSilence) {
    CCovox c(44100);
    ASSERT_TRUE(c.IsFilterDesigned());
    // The failed call also discards the design that the constructor made.
    EXPECT_FALSE(c.DesignFilter(22000.0, 0));  // no sample rate: no design
    EXPECT_FALSE(c.IsFilterDesigned());
    c.SetData(0100);
    double l = 0, r = 0;
    c.GetSample(l, r);
    // 0100 is 64, and 64 / 256 = 0.25 arrives unchanged although the filter was never switched
    // off.
    EXPECT_DOUBLE_EQ(l, 0.25);
}

TEST(Covox, PortWordToLevels) {
    struct Case {
        bool enabled, stereo;
        double left, right;
    } cases[] = {
        {true, true, 0.25, 0.5},
        {true, false, 0.25, 0.25},
        {false, true, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        CCovox cv(44100);
        cv.SetFilter(false);
        cv.SetEnabled(c.enabled);
        cv.SetStereo(c.stereo);
        // The low byte 0x40 is left, 64 / 256 = 0.25, and the high byte 0x80 is right, 128 / 256 =
        // 0.5. In mono the low byte feeds both sides.
        cv.SetData(0x8040);
        double l = 1, r = 1;
        cv.GetSample(l, r);
        EXPECT_DOUBLE_EQ(l, c.left);
        EXPECT_DOUBLE_EQ(r, c.right);
    }
    CCovox cv(44100);
    cv.SetFilter(false);
    // Signed samples are divided by 65536, so the most negative one gives -0.5.
    cv.SetSamples16(16384, -32768);
    double l, r;
    cv.GetSample(l, r);
    EXPECT_DOUBLE_EQ(l, 0.25);
    EXPECT_DOUBLE_EQ(r, -0.5);
}

TEST(Quiet, ADeviceHoldsItsSampleOnceItsFiltersHoldOneValue) {
    for (bool dc : {false, true}) {
        for (uint16_t word : {uint16_t(0177), uint16_t(0)}) {
            CCovox c(44100);
            c.SetDCCorrection(dc);
            c.SetData(0100);
            double l = 0, r = 0;
            // Fills the filters with another value, which has to be flushed out before the device
            // may count as quiet.
            for (int i = 0; i < 100; ++i) c.GetSample(l, r);
            c.SetData(word);
            int n = 0;
            // The bound ends the loop if quiet is never reached; the assertion below then reports
            // it.
            while (!c.IsQuiet() && n < 2000) {
                c.GetSample(l, r);
                ++n;
            }
            ASSERT_TRUE(c.IsQuiet()) << "dc " << dc << " word " << word;
            // The 256-sample mean window and the 127 filter taps must both run through, 383
            // samples, even with the DC correction off.
            EXPECT_GE(n, 256 + 127);
            // The held sample is what the device goes on giving.
            double hl, hr, nl, nr;
            c.HeldSample(hl, hr);
            EXPECT_EQ(hl, l);
            EXPECT_EQ(hr, r);
            c.GetSample(nl, nr);
            EXPECT_EQ(nl, hl);
            EXPECT_EQ(nr, hr);
            // The correction subtracts the mean, so a constant input ends at zero; without it only
            // word 0 does.
            if (dc || word == 0) {
                EXPECT_EQ(hl, 0.0) << "dc " << dc << " word " << word;  // exactly 0: the mixer may skip the samples
            } else {
                EXPECT_NE(hl, 0.0);
            }
            // A new word ends the quiet state at once, before another sample is taken.
            c.SetData(1);
            EXPECT_FALSE(c.IsQuiet());
        }
    }
}

}  // namespace
