// The emulation loop's arithmetic: timing constants, the raster (320 lines
// of 48 word times, the frame interrupt and its masking, the scroll latch),
// the sound sample countdown and the bus-error delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "MachineRig.h"

using namespace machine;

namespace {
constexpr int kBK001001 = 1;

class CLineScreen : public CScreenLink {
public:
    void PrepareScreenLine(int line, const uint16_t (&words)[32], bool quarter) override {
        lines.push_back(line);
        first.push_back(words[0]);
        quarters.push_back(quarter);
    }
    void DrawScreen() override { frameLines.push_back(lines.size()); }
    std::vector<int> lines;
    std::vector<uint16_t> first;
    std::vector<bool> quarters;
    std::vector<size_t> frameLines;  // lines prepared when each frame was drawn
};

class CCountingSpeaker : public CSpeakerLink {
public:
    bool IsEnabled() const override { return true; }
    void GetSample(double& l, double& r) override {
        l = r = 0.0;
        ++samples;
    }
    bool IsFilterOn() const override { return false; }
    void SmoothSteps(int32_t, double) override {}
    uint64_t samples = 0;
};

// A BK-0010 raster beside a probe set to its state and stepped a pass at a
// time, at `hz` with the scroll register at `scroll`: the two tests of the
// loop's write watch use it as their reference.
struct RasterProbe {
    struct Case {
        int32_t hz;
        uint16_t scroll;
    };
    // Both word times, and a scroll that moves the fetch address's wrap.
    static constexpr Case kCases[] = {{3000000, 0330}, {3000000, 01200}, {4000000, 0331}};

    Machine m{kBK001001, false};
    int64_t per = 0;
    const uint8_t* mem = nullptr;
    CLineScreen screen;
    CRaster one, probe;

    explicit RasterProbe(const Case& c) {
        m.p->PokeWord(0177664, c.scroll);
        m.p->SetCurrentFrequency(c.hz);
        m.p->UpdateTimingConstants();
        per = int64_t(m.p->GetTicksPerVideoWord() * double(CRaster::kDen) + 0.5);
        mem = m.Board().GetMemory();
        one.Connect(&m.Cpu(), &m.Board(), &screen, nullptr, nullptr);
        probe.Connect(&m.Cpu(), &m.Board(), &screen, nullptr, nullptr);
    }
    // The word the probe's current pass fetches, or nullptr for none.
    const uint8_t* FetchedNow() {
        const CRaster::State& s = probe.GetState();
        if (s.count <= CRaster::kDen && s.vRetraceCount == 0 && !s.hRetrace) {
            return mem + m.Board().GetScreenPage() * 16384 + s.videoAddress;
        }
        return nullptr;
    }
};
}  // namespace

TEST(LoopTimingTest, TimingConstantsFollowTheClock) {
    Machine m(kBK001001, false);
    EXPECT_EQ(m.p->GetCurrentFrequency(), 3000000);
    EXPECT_DOUBLE_EQ(m.p->GetTicksPerVideoWord(), 4.0);
    EXPECT_NEAR(m.p->GetTicksPerSample(), 68.0272108, 1e-6);

    struct Case {
        int32_t setting, expected;
    } cases[] = {{0, 3000000}, {200000000, 100000000}, {-5, 1}, {4500000, 4500000}};
    for (const Case& c : cases) {
        g_Config.cpuFrequency = c.setting;
        m.p->UpdateCpuFrequency();
        EXPECT_EQ(m.p->GetCurrentFrequency(), c.expected) << c.setting;
    }
    m.p->SetCurrentFrequency(6000000);
    m.p->UpdateTimingConstants();
    EXPECT_DOUBLE_EQ(m.p->GetTicksPerVideoWord(), 8.0);
    g_Config.cpuFrequency = 0;
}

TEST(LoopTimingTest, StepCountsOfTheModifierKeys) {
    const int expected[8] = {1000, 1, 10, 100, 1000000, 10000, 100000, 0};
    for (unsigned mods = 0; mods < 8; ++mods) {
        EXPECT_EQ(CPlatform::GetStepCountFromModifiers(mods), expected[mods]) << mods;
    }
}

// Without ROMs the CPU only takes bus errors and traps in RAM: the raster
// and the sample clock run by themselves.
TEST(LoopTimingTest, AFrameIs320LinesOf48WordTimesWith903Or904Samples) {
    for (bool perTick : {true, false}) {
        SCOPED_TRACE(perTick);
        Machine m(kBK001001, false);
        CLineScreen screen;
        CCountingSpeaker speaker;
        m.p->SetScreen(&screen);
        m.p->SetSpeaker(&speaker);
        const int64_t frameTicks = 320 * 48 * 4;  // 61440 ticks, 20.48 ms
        // The first frame starts in the vertical retrace of the reset.
        m.p->RunTicks(64 * 48 * 4, perTick);
        ASSERT_EQ(screen.frameLines.size(), 1u);
        std::vector<uint64_t> perFrame;
        for (int f = 0; f < 50; ++f) {
            const uint64_t before = speaker.samples;
            m.p->RunTicks(frameTicks, perTick);
            perFrame.push_back(speaker.samples - before);
        }
        ASSERT_EQ(screen.frameLines.size(), 51u);
        for (size_t i = 1; i < screen.frameLines.size(); ++i) {
            EXPECT_EQ(screen.frameLines[i] - screen.frameLines[i - 1], 256u);  // visible lines per frame
        }
        EXPECT_EQ(screen.lines[0], 0);
        EXPECT_EQ(screen.lines[255], 255);
        uint64_t total = 0;
        for (uint64_t n : perFrame) {
            EXPECT_TRUE(n == 903 || n == 904) << n;
            total += n;
        }
        // 44100 samples per second, 48.828125 frames per second.
        EXPECT_NEAR(double(total), 50 * 44100.0 / 48.828125, 1.0);
        m.p->SetScreen(nullptr);
        m.p->SetSpeaker(nullptr);
    }
}

TEST(LoopTimingTest, FrameInterruptOnlyWhenThePaletteLatchAllowsIt) {
    // From the reset: 64 lines of retrace, then 256 visible lines; the
    // request rises with the end of the visible part of the last one, word
    // time 319 * 48 + 32, which is pass 4 * (15344 - 1).
    const int64_t risePass = 4 * (319 * 48 + 32 - 1);
    for (bool perTick : {true, false}) {
        SCOPED_TRACE(perTick);
        {
            // The BK-0010 boards keep 047400: bit 14 masks the frame interrupt.
            Machine m(kBK001001, false);
            EXPECT_EQ(m.Board().GetPaletteLatch(), 047400);
            m.p->RunTicks(3 * 320 * 48 * 4, perTick);
            EXPECT_FALSE(m.Cpu().GetFlag(CPU_IRQ100_REQUEST));
        }
        Machine m(kBK001001, false);
        m.Board().SetPaletteLatch(007400);
        // Without ROMs the CPU traps through RAM vectors whose PSW masks
        // interrupts, so a raised request stays pending.
        m.p->RunTicks(risePass - 1, perTick);
        EXPECT_FALSE(m.Cpu().GetFlag(CPU_IRQ100_REQUEST));
        m.p->RunTicks(1, perTick);
        EXPECT_TRUE(m.Cpu().GetFlag(CPU_IRQ100_REQUEST));
    }
}

TEST(LoopTimingTest, ScrollValueIsLatchedFortyLinesBeforeTheFirstVisibleLine) {
    for (uint16_t scroll : {uint16_t(0330), uint16_t(0331), uint16_t(01330)}) {
        SCOPED_TRACE(scroll);
        Machine m(kBK001001, false);
        CLineScreen screen;
        m.p->SetScreen(&screen);
        m.p->PokeWord(01000, 000777);  // BR . keeps the CPU away from memory
        m.Cpu().SetPC(01000);
        m.p->PokeWord(040000, 0111111);       // first word of memory line 0
        m.p->PokeWord(040000 + 64, 0122222);  // of memory line 1
        m.p->PokeWord(0177664, scroll);
        m.p->RunTicks(2 * 320 * 48 * 4);
        ASSERT_GE(screen.first.size(), 257u);
        // The second frame: its first line shows the line the scroll selects.
        const uint16_t expected = (scroll & 0377) == 0330 ? 0111111 : 0122222;
        EXPECT_EQ(screen.first[256], expected);
        EXPECT_EQ(screen.lines[256], 0);
        EXPECT_EQ(bool(screen.quarters[256]), !(scroll & 01000));
        m.p->SetScreen(nullptr);
    }
}

// The raster takes a long run of word times (the batched loop's catch-up)
// whole lines at a time; it must give the same lines, frame ends, frame
// interrupts and position as the same word times taken one tick at a time.
// The scroll values put the wrap of the fetch address inside the frame,
// the quarter bit on or off; the clocks give a word time of 4 and of 16/3
// ticks.
TEST(LoopTimingTest, LongRasterRunsMatchTickByTick) {
    class CStreamScreen : public CScreenLink {
    public:
        void PrepareScreenLine(int line, const uint16_t (&words)[32], bool quarter) override {
            uint64_t h = uint64_t(line) * 2 + (quarter ? 1 : 0);
            for (uint16_t w : words) h = h * 1099511628211ull + w;
            lines.push_back(h);
        }
        void DrawScreen() override { lines.push_back(~uint64_t(0)); }
        std::vector<uint64_t> lines;  // one entry per line, all ones for a frame end
    };
    struct Case {
        int32_t hz;
        uint16_t scroll;
        bool withScreen;
    } cases[] = {
        {3000000, 0330, true}, {3000000, 0331, true}, {3000000, 01377, true},
        {4000000, 01200, true}, {3000000, 0331, false}, {4000000, 0100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, scroll " << std::oct << c.scroll << ", screen " << c.withScreen);
        Machine m(kBK001001, false);
        m.Board().SetPaletteLatch(007400);  // the frame interrupt unmasked
        for (uint32_t a = 040000; a < 0100000; a += 2) {
            m.p->PokeWord(uint16_t(a), uint16_t((a * 40503u) >> 4));
        }
        m.p->PokeWord(0177664, c.scroll);
        m.p->SetCurrentFrequency(c.hz);
        m.p->UpdateTimingConstants();
        const int64_t per = int64_t(m.p->GetTicksPerVideoWord() * double(CRaster::kDen) + 0.5);
        CStreamScreen oneScreen, runScreen;
        CRaster one, run;
        one.Connect(&m.Cpu(), &m.Board(), c.withScreen ? &oneScreen : nullptr, nullptr, nullptr);
        run.Connect(&m.Cpu(), &m.Board(), c.withScreen ? &runScreen : nullptr, nullptr, nullptr);
        const int64_t runs[] = {1, 5, 190, 3, 12000, 61439, 47, 100000, 2, 250000, 64};
        int64_t ticks = 0;
        for (int i = 0; ticks < 6 * 320 * 48 * 6; ++i) {
            const int64_t n = runs[i % std::size(runs)];
            m.Cpu().SetFlag(CPU_IRQ100_REQUEST, false);
            for (int64_t t = 0; t < n; ++t) {
                one.Advance(1, per);
            }
            const bool oneIrq = m.Cpu().GetFlag(CPU_IRQ100_REQUEST);
            m.Cpu().SetFlag(CPU_IRQ100_REQUEST, false);
            run.Advance(n, per);
            ticks += n;
            SCOPED_TRACE(testing::Message() << "after tick " << ticks);
            ASSERT_EQ(m.Cpu().GetFlag(CPU_IRQ100_REQUEST), oneIrq);
            const CRaster::State& a = one.GetState();
            const CRaster::State& b = run.GetState();
            ASSERT_EQ(b.count, a.count);
            ASSERT_EQ(b.videoAddress, a.videoAddress);
            ASSERT_EQ(b.hRetrace, a.hRetrace);
            ASSERT_EQ(b.vRetraceCount, a.vRetraceCount);
            ASSERT_EQ(b.line, a.line);
            ASSERT_EQ(run.GetFrameCount(), one.GetFrameCount());
            ASSERT_EQ(runScreen.lines.size(), oneScreen.lines.size());
            const auto diff = std::mismatch(oneScreen.lines.begin(), oneScreen.lines.end(), runScreen.lines.begin());
            ASSERT_TRUE(diff.first == oneScreen.lines.end())
                << "line entry " << (diff.first - oneScreen.lines.begin()) << " differs";
        }
        EXPECT_GE(one.GetFrameCount(), 8u);
        if (c.withScreen) {
            EXPECT_EQ(uint64_t(std::count(oneScreen.lines.begin(), oneScreen.lines.end(), ~uint64_t(0))),
                      one.GetFrameCount());
            EXPECT_GE(oneScreen.lines.size(), (one.GetFrameCount() - 1) * 257);  // the first frame is all retrace
        }
    }
}

// While the CPU runs ahead of a raster that fetches late, the bus watches
// the screen memory the raster will fetch before the loop next brings it up:
// every word it fetches within that many passes must lie in the watched
// range, or a write there would reach it too early. Checked against the
// same raster stepped a pass at a time, from positions all over two frames
// (visible part, horizontal retrace, the wrap of the fetch address), for
// short and long runs up to the raster's own bound, at a word time of 4
// and of 16/3 ticks.
TEST(LoopTimingTest, TheWriteWatchHoldsEveryWordTheRasterFetchesInTheRun) {
    for (const RasterProbe::Case& c : RasterProbe::kCases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, scroll " << std::oct << c.scroll);
        RasterProbe r(c);
        CRaster& one = r.one;
        CRaster& probe = r.probe;
        const int64_t per = r.per;
        const int64_t horizons[] = {1, 2, 3, 5, 16, 17, 40, 48, 49, 97, 200, 1000, 5000};
        int checks = 0, watched = 0;
        for (int64_t pass = 0; pass < 2 * 320 * 48 * 6; pass += 89, one.Advance(89, per)) {
            const int64_t bound = one.PassesToLagEnd(per);
            for (int64_t h : horizons) {
                h = std::min(h, bound);
                const uint8_t* lo = nullptr;
                const uint8_t* hi = nullptr;
                const bool any = one.WatchRange(lo, hi, h, per);
                watched += any;
                ++checks;
                probe.SetState(one.GetState());
                for (int64_t t = 0; t < h; ++t) {
                    if (const uint8_t* at = r.FetchedNow()) {
                        ASSERT_TRUE(any && lo <= at && at + 2 <= hi)
                            << "pass " << pass << ", run of " << h << ", word " << t << " at "
                            << std::oct << probe.GetState().videoAddress;
                    }
                    probe.Advance(1, per);
                }
            }
        }
        EXPECT_GT(watched, checks / 2);
    }
}

// A write into the watched range brings the raster up only when the raster
// would have fetched the written word by the pass before the write; a word
// it fetches later gives the write's value either way. Checked for every
// byte of the range against the same raster stepped a pass at a time.
TEST(LoopTimingTest, AWatchedWriteNeedsTheRasterOnlyWhereItHasFetchedTheWordByThen) {
    for (const RasterProbe::Case& c : RasterProbe::kCases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, scroll " << std::oct << c.scroll);
        RasterProbe r(c);
        CRaster& one = r.one;
        CRaster& probe = r.probe;
        const int64_t per = r.per;
        const int64_t horizons[] = {1, 2, 3, 5, 17, 48, 49, 200, 1000, 3000};
        int64_t wrong = 0, fetched = 0, later = 0;
        for (int64_t pass = 0; pass < 2 * 320 * 48 * 6; pass += 443, one.Advance(443, per)) {
            const int64_t bound = std::min<int64_t>(one.PassesToLagEnd(per), 3000);
            const uint8_t* lo = nullptr;
            const uint8_t* hi = nullptr;
            if (!one.WatchRange(lo, hi, bound, per)) {
                continue;
            }
            // The pass (1 = the next) in which each word of the range is
            // fetched; beyond the bound for one not fetched by then.
            std::vector<int64_t> fetch(size_t(hi - lo + 1) / 2, bound + 1);
            probe.SetState(one.GetState());
            for (int64_t t = 0; t < bound; ++t) {
                const uint8_t* at = r.FetchedNow();
                if (at && at >= lo && at < hi && fetch[size_t(at - lo) / 2] > bound) {
                    fetch[size_t(at - lo) / 2] = t + 1;
                }
                probe.Advance(1, per);
            }
            for (int64_t h : horizons) {
                if (h > bound) {
                    break;
                }
                for (const uint8_t* at = lo; at < hi; ++at) {
                    const bool owed = fetch[size_t(at - lo) / 2] <= h;
                    if (one.FetchesWithin(at, h, per) != owed) {
                        ADD_FAILURE_AT(__FILE__, __LINE__) << "pass " << pass << ", run of " << h << ", byte "
                                                           << (at - lo) << " of the range: owed " << owed;
                        if (++wrong > 5) {
                            return;
                        }
                    }
                    (owed ? fetched : later) += 1;
                }
            }
        }
        // Both answers were asked for many times.
        EXPECT_GT(fetched, 10000);
        EXPECT_GT(later, 10000);
    }
}

TEST(LoopTimingTest, UnansweredAccessDelaysTheTrapBy64Ticks) {
    for (bool perTick : {true, false}) {
        SCOPED_TRACE(perTick);
        Machine m(kBK001001, false);  // nothing answers 0100000
        ASSERT_EQ(m.Cpu().GetPC(), 0100000);
        m.Cpu().SetRegister(6, 01000);  // a stack the trap can push on
        m.p->RunTicks(1, perTick);  // the fetch fails
        EXPECT_EQ(m.p->GetLoopState().countdown, 64);
        EXPECT_TRUE(m.Cpu().GetFlag(CPU_BUS_ERROR_REQUEST));
        m.p->RunTicks(63, perTick);
        EXPECT_EQ(m.Cpu().GetPC(), 0100000);
        m.p->RunTicks(1, perTick);  // the trap to 4 takes the vector from RAM
        EXPECT_EQ(m.Cpu().GetPC(), m.p->PeekWord(4));
        EXPECT_FALSE(m.Cpu().GetFlag(CPU_BUS_ERROR_REQUEST));
    }
}

TEST(LoopTimingTest, AccessViolationDialogStopsOrResumes) {
    struct Case {
        int answer;
        bool stopped, trapped, settingAfter;
    } cases[] = {
        {IDABORT, true, false, true},
        {IDRETRY, false, true, true},
        {IDIGNORE, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Machine m(kBK001001, false);
        g_Config.showDialogOnAccessViolation = true;
        m.host.answers.push_back(c.answer);
        m.p->RunTicks(1);
        ASSERT_EQ(m.host.boxes.size(), 1u);
        const std::wstring& text = m.host.boxes[0].text;
        EXPECT_NE(text.find(L"Исключительная ситуация по адресу: 100000."), std::wstring::npos) << PathToWide(text);
        EXPECT_NE(text.find(L"\"Can't read this address.\""), std::wstring::npos);
        EXPECT_EQ(m.host.boxes[0].flags & 0xF, unsigned(MB_ABORTRETRYIGNORE));
        EXPECT_EQ(m.p->IsStoppedInDebugger(), c.stopped);
        EXPECT_EQ(m.Cpu().GetFlag(CPU_BUS_ERROR_REQUEST), c.trapped);
        EXPECT_EQ(g_Config.showDialogOnAccessViolation.load(), c.settingAfter);
        g_Config.showDialogOnAccessViolation = false;
    }
}

TEST(LoopTimingTest, TenSecondsWithoutRomsAndTheMessagesOfMissingFiles) {
    CRecordingHost host;
    ScopedHost scoped(host);
    DefaultSettings();
    for (unsigned k : {KEY_MONITOR, KEY_BASIC1, KEY_BASIC2, KEY_BASIC3}) {
        SetRomKey(k, L"/nonexistent/movra-rom.rom");
    }
    CPlatform p;
    ASSERT_TRUE(p.CreateMachine(kBK001001));
    ASSERT_TRUE(p.ResetMachine());
    // One box per ROM that cannot be opened, with its path.
    ASSERT_EQ(host.boxes.size(), 4u);
    EXPECT_EQ(host.boxes[0].text, L"Невозможно открыть файл.'/nonexistent/movra-rom.rom'");
    EXPECT_EQ(p.RunTicks(10 * 3000000), 10 * 3000000);
    EXPECT_FALSE(p.IsStoppedInDebugger());
    EXPECT_EQ(host.boxes.size(), 4u);  // bus errors trap without a dialog
}
