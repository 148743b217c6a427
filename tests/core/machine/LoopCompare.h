#pragma once
// The batched emulation loop against the one-pass-per-tick form: two
// machines built alike, a speaker and a screen that record their streams,
// and the comparison of everything a program or the user can observe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "MachineRig.h"

namespace loopcompare {

inline uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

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

// The screen's line stream, hashed per frame.
class CFakeScreen : public CScreenLink {
public:
    void PrepareScreenLine(int line, const uint16_t (&words)[32], bool quarter) override {
        h = Mix(h, uint64_t(line) | (quarter ? 0x1000 : 0));
        for (uint16_t w : words) h = Mix(h, w);
        ++lines;
    }
    void DrawScreen() override {
        frames.push_back(h);
        h = 1469598103934665603ull;
    }
    uint64_t h = 1469598103934665603ull;
    uint64_t lines = 0;
    std::vector<uint64_t> frames;
};

// An audio output that keeps a hash of every sample it is given.
class CFakeAudio : public CAudioOutLink {
public:
    int SetSampleRate(int rate) override { return rate / 25; }
    void WriteSample(double l, double r) override {
        h = Mix(Mix(h, uint64_t(int64_t(l * 65536.0))), uint64_t(int64_t(r * 65536.0)));
        ++count;
    }
    uint64_t h = 1469598103934665603ull, count = 0;
};

// What a machine shows the outside while it runs.
struct Witness {
    CFakeSpeaker speaker;
    CFakeScreen screen;
    CFakeAudio audio;
    CPlatform* p = nullptr;
    Witness(CPlatform& platform, bool withSpeaker, bool withScreen, bool filter, bool withAudio = false)
        : p(&platform) {
        speaker.filter = filter;
        if (withSpeaker) p->SetSpeaker(&speaker);
        if (withScreen) p->SetScreen(&screen);
        if (withAudio) {
            p->SetAudioOut(&audio);
            p->ApplySampleRate();
        }
    }
    ~Witness() {
        p->SetSpeaker(nullptr);
        p->SetScreen(nullptr);
        p->SetAudioOut(nullptr);
    }
};

inline void ExpectSame(Witness& a, Witness& b, int chunk) {
    CPlatform& pa = *a.p;
    CPlatform& pb = *b.p;
    CCPU& ca = pa.GetCPU();
    CCPU& cb = pb.GetCPU();
    for (int r = 0; r < 8; ++r) ASSERT_EQ(ca.GetRegister(r), cb.GetRegister(r)) << "R" << r << " chunk " << chunk;
    ASSERT_EQ(ca.GetPSW(), cb.GetPSW()) << "chunk " << chunk;
    ASSERT_EQ(ca.GetSysReg(0177710), cb.GetSysReg(0177710)) << "timer, chunk " << chunk;
    ASSERT_EQ(ca.GetSysReg(0177712), cb.GetSysReg(0177712)) << "timer control, chunk " << chunk;
    ASSERT_EQ(ca.GetFlag(CPU_IRQ100_REQUEST), cb.GetFlag(CPU_IRQ100_REQUEST)) << "frame interrupt, chunk " << chunk;
    ASSERT_EQ(ca.GetFlag(CPU_QUEUE_NOT_EMPTY), cb.GetFlag(CPU_QUEUE_NOT_EMPTY)) << "interrupt queue, chunk " << chunk;
    const auto la = pa.GetLoopState();
    const auto lb = pb.GetLoopState();
    ASSERT_EQ(la.countdown, lb.countdown) << "chunk " << chunk;
    ASSERT_EQ(la.videoCount, lb.videoCount) << "chunk " << chunk;
    ASSERT_EQ(la.soundCount, lb.soundCount) << "chunk " << chunk;
    ASSERT_EQ(la.floppyCount, lb.floppyCount) << "chunk " << chunk;
    ASSERT_EQ(la.videoAddress, lb.videoAddress) << "chunk " << chunk;
    ASSERT_EQ(la.hRetrace, lb.hRetrace) << "chunk " << chunk;
    ASSERT_EQ(la.vRetraceCount, lb.vRetraceCount) << "chunk " << chunk;
    ASSERT_EQ(la.line, lb.line) << "chunk " << chunk;
    ASSERT_EQ(pa.GetFrameCount(), pb.GetFrameCount()) << "chunk " << chunk;
    const CBK001001& ba = *pa.GetBoard();
    const CBK001001& bb = *pb.GetBoard();
    ASSERT_EQ(ba.GetMemorySize(), bb.GetMemorySize());
    ASSERT_TRUE(std::equal(ba.GetMemory(), ba.GetMemory() + ba.GetMemorySize(), bb.GetMemory()))
        << "memory differs, chunk " << chunk;
    ASSERT_EQ(a.speaker.samples, b.speaker.samples) << "chunk " << chunk;
    ASSERT_EQ(a.speaker.sampleCount, b.speaker.sampleCount) << "chunk " << chunk;
    ASSERT_EQ(a.speaker.runs, b.speaker.runs) << "chunk " << chunk;
    ASSERT_EQ(a.screen.frames, b.screen.frames) << "chunk " << chunk;
    ASSERT_EQ(a.screen.lines, b.screen.lines) << "chunk " << chunk;
    ASSERT_EQ(a.audio.h, b.audio.h) << "chunk " << chunk;
    ASSERT_EQ(a.audio.count, b.audio.count) << "chunk " << chunk;
    std::vector<double> sa, sb;
    pa.TakeSoundBlock(sa);
    pb.TakeSoundBlock(sb);
    ASSERT_EQ(sa, sb) << "chunk " << chunk;
}

// Runs both machines `ticks` ticks in chunks that end inside instructions
// on purpose; before each chunk `between(chunk, platform)` may press a key
// or change the clock on both alike.
template <class Between>
void RunBoth(Witness& ref, Witness& fast, int64_t ticks, Between between) {
    const int64_t chunk = 100003;
    int n = 0;
    for (int64_t t = 0; t < ticks; t += chunk, ++n) {
        between(n, *ref.p);
        between(n, *fast.p);
        ASSERT_EQ(ref.p->RunTicks(chunk / 2, true), chunk / 2);
        ASSERT_EQ(fast.p->RunTicks(chunk / 2, false), chunk / 2);
        ref.p->ReleaseKeys();
        fast.p->ReleaseKeys();
        ASSERT_EQ(ref.p->RunTicks(chunk - chunk / 2, true), chunk - chunk / 2);
        ASSERT_EQ(fast.p->RunTicks(chunk - chunk / 2, false), chunk - chunk / 2);
        ExpectSame(ref, fast, n);
    }
}

}  // namespace loopcompare
