// Run control from another thread against the running emulation thread:
// suspend, resume, break, run to an address, stop and start, thousands of
// times at random moments. No deadlock, and every state change holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

#include "MachineRig.h"

using namespace machine;
using namespace std::chrono_literals;

namespace {
constexpr int kBK001001 = 1;

// A RAM program: 01000: INC @#2000; BR 01000.
void LoadCounter(Machine& m) {
    m.p->PokeWord(01000, 005237);
    m.p->PokeWord(01002, 002000);
    m.p->PokeWord(01004, 000775);
    m.p->PokeWord(02000, 0);
    m.Cpu().SetPC(01000);
    m.Cpu().SetRegister(6, 01000);
}

template <class F>
bool WaitFor(F cond, std::chrono::milliseconds limit = 2000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50us);
    }
    return true;
}
}  // namespace

TEST(RunControlTest, ThreadStartsRunsAndStops) {
    Machine m(kBK001001, false);
    LoadCounter(m);
    m.p->StopEmulation();  // no thread yet: returns at once
    m.p->StartEmulation();
    EXPECT_TRUE(m.p->IsThreadAlive());
    EXPECT_TRUE(m.p->IsRunning());
    EXPECT_TRUE(WaitFor([&] { return m.p->PeekWord(02000) > 100; }));
    m.p->StopEmulation();
    EXPECT_FALSE(m.p->IsThreadAlive());
    EXPECT_FALSE(m.p->IsRunning());
    EXPECT_EQ(m.host.Count<CRecordingHost::StartTimers>(), 1u);
    EXPECT_EQ(m.host.Count<CRecordingHost::StopTimers>(), 2u);
}

// What the frame learns, in order and with its arguments, from building,
// resetting, breaking, resuming and running a machine.
TEST(RunControlTest, NotificationsCarryTheirArguments) {
    Machine m(kBK001001, false);
    using H = CRecordingHost;
    // Built at the default 44100 Hz: a 40 ms oscilloscope block of 1764
    // frames; the reset puts the keyboard and its indicators back.
    const auto rates = m.host.All<H::SampleRateChanged>();
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].blockFrames, 44100 / 25);
    const auto resets = m.host.All<H::ResetKeyboard>();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_TRUE(resets[0].withIndicators);

    LoadCounter(m);
    m.host.ClearNotes();
    EXPECT_TRUE(m.p->BreakIntoDebugger());
    EXPECT_FALSE(m.p->BreakIntoDebugger());  // already stopped: nothing new
    ASSERT_EQ(m.host.notes.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<H::DebugBreak>(m.host.notes[0]));
    EXPECT_TRUE(std::holds_alternative<H::BreakpointRefresh>(m.host.notes[1]));

    m.host.ClearNotes();
    m.p->RunUntil(-1);
    ASSERT_EQ(m.host.notes.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<H::BreakpointRefresh>(m.host.notes[0]));
    EXPECT_TRUE(std::holds_alternative<H::DebugRun>(m.host.notes[1]));

    // A tenth of a second of sound is two finished 40 ms blocks.
    m.host.ClearNotes();
    m.RunSeconds(0.1);
    EXPECT_EQ(m.host.Count<H::OscilloscopeBlock>(), 2u);
    std::vector<double> block;
    m.p->TakeSoundBlock(block);
    EXPECT_EQ(block.size(), size_t(2 * 44100 / 25));
}

TEST(RunControlTest, RunToAnAddressStopsThere) {
    Machine m(kBK001001, false);
    LoadCounter(m);
    m.p->StartEmulation();
    m.p->BreakIntoDebugger();
    m.p->SuspendCPU(false);
    EXPECT_TRUE(m.p->IsStoppedInDebugger());
    m.p->ResumeCPU(false);  // still stopped in the debugger
    const uint16_t frozen = m.p->PeekWord(02000);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(m.p->PeekWord(02000), frozen);
    EXPECT_GE(m.host.Count<CRecordingHost::DebugStopped>(), 1u);
    m.p->RunUntil(01004);
    ASSERT_TRUE(WaitFor([&] { return m.p->IsStoppedInDebugger(); }));
    m.p->SuspendCPU(false);
    EXPECT_EQ(m.Cpu().GetPC(), 01004);
    EXPECT_EQ(m.p->PeekWord(02000), uint16_t(frozen + 1));
    m.p->StopEmulation();
}

TEST(RunControlTest, RandomRunControlNeverDeadlocksOrLosesAChange) {
    Machine m(kBK001001, false);
    LoadCounter(m);
    m.p->StartEmulation();
    auto stress = std::async(std::launch::async, [&] {
        std::mt19937 rng(12345);
        for (int i = 0; i < 4000; ++i) {
            CPlatform& p = *m.p;
            const bool runOn = rng() & 1;
            switch (rng() % 8) {
            case 0: {
                p.SuspendCPU(runOn);
                if (p.IsRunning()) return std::string("suspend lost");
                // Suspended: nothing moves any more.
                const uint16_t c = p.PeekWord(02000);
                const uint16_t pc = p.GetCPU().GetPC();
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
                if (p.PeekWord(02000) != c || p.GetCPU().GetPC() != pc) return std::string("ran while suspended");
                break;
            }
            case 1: {
                const bool wasSuspended = !p.IsRunning();
                p.ResumeCPU(runOn);
                if (!p.IsRunning()) return std::string("resume lost");
                if (wasSuspended && runOn && p.IsStoppedInDebugger()) {
                    return std::string("resume did not leave the debugger");
                }
                break;
            }
            case 2:
                p.BreakIntoDebugger();
                if (!p.IsStoppedInDebugger()) return std::string("break lost");
                break;
            case 3: {
                // The debugger changes the stop address only while the
                // machine does not run.
                const bool was = p.IsRunning();
                p.SuspendCPU(false);
                p.RunUntil(-1);
                if (p.IsStoppedInDebugger()) return std::string("run lost");
                if (was) p.ResumeCPU(false);
                break;
            }
            case 4: {
                // Run freely and see the program count.
                p.SuspendCPU(true);
                p.ResumeCPU(true);
                const uint16_t c = p.PeekWord(02000);
                if (!WaitFor([&] { return p.PeekWord(02000) != c; })) {
                    return "no progress: running " + std::to_string(p.IsRunning()) + " stopped " +
                           std::to_string(p.IsStoppedInDebugger()) + " alive " + std::to_string(p.IsThreadAlive()) +
                           " pc " + std::to_string(p.GetCPU().GetPC()) + " step " + std::to_string(i);
                }
                break;
            }
            case 5:
                if (rng() % 8 == 0) {
                    p.StopEmulation();
                    if (p.IsThreadAlive()) return std::string("stop lost");
                    p.StartEmulationThread();
                    if (!p.IsThreadAlive() || !p.IsRunning()) return std::string("start lost");
                }
                break;
            case 6: {
                const bool was = p.IsRunning();
                p.SuspendCPU(false);
                p.RunUntil(01002 + 2 * int(rng() % 2));
                if (was) p.ResumeCPU(false);
                break;
            }
            default:
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
                break;
            }
        }
        return std::string();
    });
    if (stress.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "run control deadlocked";
        std::quick_exit(1);
    }
    EXPECT_EQ(stress.get(), "");
    m.p->StopEmulation();
    EXPECT_FALSE(m.p->IsThreadAlive());
}

// The dump panes peek while the machine runs: a word the CPU keeps
// rewriting is seen whole, the old or the new value, never half of each.
TEST(RunControlTest, PeeksWhileRunningSeeWholeWords) {
    Machine m(kBK001001, false);
    // 01000: MOV #0,@#2000; MOV #177777,@#2000; MOVB #0,@#2001; BR 01000
    const uint16_t prog[] = {012737, 0, 002000, 012737, 0177777, 002000, 0112737, 0, 002001, 000766};
    for (unsigned i = 0; i < std::size(prog); ++i) m.p->PokeWord(uint16_t(01000 + 2 * i), prog[i]);
    m.Cpu().SetPC(01000);
    m.Cpu().SetRegister(6, 01000);
    m.p->StartEmulation();
    int changes = 0;
    uint16_t last = m.p->PeekWord(02000);
    const auto end = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < end) {
        const uint16_t w = m.p->PeekWord(02000);
        ASSERT_TRUE(w == 0 || w == 0177777 || w == 0377) << std::oct << w;
        const uint8_t b = m.p->PeekByte(02001);
        ASSERT_TRUE(b == 0 || b == 0377) << std::oct << int(b);
        changes += w != last;
        last = w;
    }
    m.p->StopEmulation();
    EXPECT_GT(changes, 0);
}
