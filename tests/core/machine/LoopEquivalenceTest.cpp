// The batched emulation loop against the one-pass-per-tick form: the same
// machine, the same key presses at the same ticks, compared every chunk of
// ticks (chunks end in the middle of instructions on purpose): registers,
// loop state, memory, the frame stream of a screen, the sample stream and
// the speaker smoothing.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "MachineRig.h"

using namespace machine;

namespace {

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

// A speaker whose output is bit 6 of the system register output.
class CFakeSpeaker : public CSpeakerLink {
public:
    bool IsEnabled() const override { return enabled; }
    void GetSample(double& l, double& r) override {
        l = r = (level & 0100) ? 0.5 : -0.25;
        samples = Mix(samples, level);
        ++sampleCount;
    }
    void SetData(uint16_t v) override {
        level = v;
        ++writes;
    }
    bool IsFilterOn() const override { return filter; }
    void SmoothSteps(int32_t ticks, double) override {
        if (!runs.empty() && runs.back().first == level) {
            runs.back().second += ticks;
        } else {
            runs.emplace_back(level, ticks);
        }
    }
    bool enabled = true, filter = false;
    uint16_t level = 0;
    uint64_t samples = 1469598103934665603ull, sampleCount = 0, writes = 0;
    std::vector<std::pair<uint16_t, int64_t>> runs;  // smoothing ticks per level, in order
};

class CFakeScreen : public CScreenLink {
public:
    void PrepareScreenLine(int line, const uint16_t (&words)[32], bool quarter) override {
        h = Mix(h, uint64_t(line) | (quarter ? 0x1000 : 0));
        for (uint16_t w : words) h = Mix(h, w);
    }
    void DrawScreen() override {
        frames.push_back(h);
        h = 1469598103934665603ull;
    }
    uint64_t h = 1469598103934665603ull;
    std::vector<uint64_t> frames;
};

struct Rig {
    Machine m{1};
    CFakeSpeaker speaker;
    CFakeScreen screen;
    Rig(bool withSpeaker, bool withScreen, bool filter, int32_t frequency = 0) {
        speaker.filter = filter;
        if (frequency) {
            m.p->SetCurrentFrequency(frequency);
            m.p->UpdateTimingConstants();
        }
        if (withSpeaker) m.p->SetSpeaker(&speaker);
        if (withScreen) m.p->SetScreen(&screen);
    }
    ~Rig() {
        m.p->SetSpeaker(nullptr);
        m.p->SetScreen(nullptr);
    }
};

void ExpectSame(Rig& a, Rig& b, int chunk) {
    CCPU& ca = a.m.Cpu();
    CCPU& cb = b.m.Cpu();
    for (int r = 0; r < 8; ++r) ASSERT_EQ(ca.GetRegister(r), cb.GetRegister(r)) << "R" << r << " chunk " << chunk;
    ASSERT_EQ(ca.GetPSW(), cb.GetPSW()) << "chunk " << chunk;
    ASSERT_EQ(ca.GetSysReg(0177710), cb.GetSysReg(0177710)) << "timer, chunk " << chunk;
    const auto& la = a.m.p->GetLoopState();
    const auto& lb = b.m.p->GetLoopState();
    ASSERT_EQ(la.countdown, lb.countdown) << "chunk " << chunk;
    ASSERT_EQ(la.videoCount, lb.videoCount) << "chunk " << chunk;
    ASSERT_EQ(la.soundCount, lb.soundCount) << "chunk " << chunk;
    ASSERT_EQ(la.videoAddress, lb.videoAddress) << "chunk " << chunk;
    ASSERT_EQ(la.hRetrace, lb.hRetrace) << "chunk " << chunk;
    ASSERT_EQ(la.vRetraceCount, lb.vRetraceCount) << "chunk " << chunk;
    ASSERT_EQ(la.line, lb.line) << "chunk " << chunk;
    ASSERT_EQ(a.m.p->GetFrameCount(), b.m.p->GetFrameCount()) << "chunk " << chunk;
    const uint8_t* ma = a.m.Board().GetMemory();
    const uint8_t* mb = b.m.Board().GetMemory();
    ASSERT_TRUE(std::equal(ma, ma + 0100000, mb)) << "RAM differs, chunk " << chunk;
    ASSERT_EQ(a.speaker.samples, b.speaker.samples) << "chunk " << chunk;
    ASSERT_EQ(a.speaker.sampleCount, b.speaker.sampleCount) << "chunk " << chunk;
    ASSERT_EQ(a.speaker.runs, b.speaker.runs) << "chunk " << chunk;
    ASSERT_EQ(a.screen.frames, b.screen.frames) << "chunk " << chunk;
    std::vector<double> ba, bb;
    a.m.p->TakeSoundBlock(ba);
    b.m.p->TakeSoundBlock(bb);
    ASSERT_EQ(ba, bb) << "chunk " << chunk;
}

// Boots BASIC, types a program that prints and rings the bell (the
// speaker), runs it; both machines get every key at the same tick.
void RunBoth(Rig& ref, Rig& fast) {
    const char* program = "10 PRINT I;CHR$(7);\n20 I=I+1\n30 GOTO 10\nRUN\n";
    const int64_t chunk = 100003;
    const char* key = nullptr;
    int n = 0;
    for (int64_t t = 0; t < 6 * 3000000; t += chunk, ++n) {
        if (t > 2 * 3000000 && (key == nullptr || *key)) {
            if (!key) key = program;
            // One key per chunk, released in the middle of the next.
            const uint8_t code = uint8_t(*key == '\n' ? 012 : *key);
            ++key;
            ref.m.p->PressKey(code);
            fast.m.p->PressKey(code);
        }
        ASSERT_EQ(ref.m.p->RunTicks(chunk / 2, true), chunk / 2);
        ASSERT_EQ(fast.m.p->RunTicks(chunk / 2, false), chunk / 2);
        ref.m.p->ReleaseKeys();
        fast.m.p->ReleaseKeys();
        ASSERT_EQ(ref.m.p->RunTicks(chunk - chunk / 2, true), chunk - chunk / 2);
        ASSERT_EQ(fast.m.p->RunTicks(chunk - chunk / 2, false), chunk - chunk / 2);
        ExpectSame(ref, fast, n);
    }
}

}  // namespace

TEST(LoopEquivalenceTest, HeadlessMachineRunsTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(false, false, false), fast(false, false, false);
    RunBoth(ref, fast);
    EXPECT_GT(fast.m.p->GetFrameCount(), 250u);
}

// At 6 MHz a word time is 8 ticks, at 3.5 MHz a fraction of ticks (the
// countdowns then carry fractions), and the sample period changes with it.
TEST(LoopEquivalenceTest, OtherClockRatesRunTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    for (int32_t f : {6000000, 3500000, 1234567}) {
        SCOPED_TRACE(f);
        Rig ref(false, false, false, f), fast(false, false, false, f);
        RunBoth(ref, fast);
        Rig sref(true, true, false, f), sfast(true, true, false, f);
        RunBoth(sref, sfast);
    }
}

TEST(LoopEquivalenceTest, ScreenAndSpeakerSeeTheSameStreams) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(true, true, false), fast(true, true, false);
    RunBoth(ref, fast);
    EXPECT_GT(fast.speaker.writes, 100u);  // the bell was rung
    EXPECT_GT(fast.screen.frames.size(), 250u);
}

TEST(LoopEquivalenceTest, SpeakerSmoothingGetsEveryTick) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(true, false, true), fast(true, false, true);
    RunBoth(ref, fast);
    int64_t total = 0;
    for (const auto& r : fast.speaker.runs) total += r.second;
    EXPECT_EQ(total, 6 * 3000000 + 100003 * 0 + (int64_t(6 * 3000000 / 100003) + 1) * 100003 - 6 * 3000000);
}
