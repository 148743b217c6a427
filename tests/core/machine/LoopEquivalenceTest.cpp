// The batched emulation loop against the one-pass-per-tick form: the same
// machine, the same key presses at the same ticks, compared every chunk of
// ticks (chunks end in the middle of instructions on purpose): registers,
// timer, interrupt requests, loop state, memory, the line stream of a
// screen, the sample streams and the speaker smoothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../bk11/Bk11Rig.h"
#include "LoopCompare.h"

using namespace machine;
using namespace loopcompare;

namespace {

struct Rig {
    Machine m;
    Witness w;
    Rig(bool withSpeaker, bool withScreen, bool filter, int32_t frequency = 0, int config = 1,
        bool withAudio = false)
        : m(config), w(*m.p, withSpeaker, withScreen, filter, withAudio) {
        if (frequency) {
            m.p->SetCurrentFrequency(frequency);
            m.p->UpdateTimingConstants();
        }
    }
};

// Boots BASIC, types a program that prints and rings the bell (the
// speaker), runs it; both machines get every key at the same tick.
void RunBasic(Rig& ref, Rig& fast) {
    const char* program = "10 PRINT I;CHR$(7);\n20 I=I+1\n30 GOTO 10\nRUN\n";
    const char* key = nullptr;
    int last = -1;
    char code = 0;
    RunBoth(ref.w, fast.w, 6 * 3000000, [&](int chunk, CPlatform& p) {
        if (chunk != last) {
            last = chunk;
            code = 0;
            if (int64_t(chunk) * 100003 > 2 * 3000000 && (key == nullptr || *key)) {
                if (!key) key = program;
                code = *key++;
            }
        }
        if (code) p.PressKey(uint8_t(code == '\n' ? 012 : code));
    });
}

// Writes `words` into the machine's memory from `at` on.
template <size_t N>
void PokeWords(Rig& r, uint16_t at, const uint16_t (&words)[N]) {
    for (size_t i = 0; i < N; ++i) r.m.p->PokeWord(uint16_t(at + 2 * i), words[i]);
}

// The delay-loop programs' start, after the CPU options are set: the
// program at 01000, a handler at 02000 for the frame (0100) and timer
// (0270) requests, PSW 0, R2 = 1 (the first loop's passes), SP 0700.
template <size_t P, size_t H>
void StartDelayLoops(Rig& r, const uint16_t (&program)[P], const uint16_t (&handler)[H]) {
    r.m.p->ApplyCpuOptions();
    r.m.p->RebuildCpuTable();
    r.m.RunSeconds(0.3);
    PokeWords(r, 01000, program);
    PokeWords(r, 02000, handler);
    for (uint16_t v : {0100, 0270}) {
        r.m.p->PokeWord(v, 02000);
        r.m.p->PokeWord(uint16_t(v + 2), 0);
    }
    r.m.Cpu().SetPSW(0);
    r.m.Cpu().SetRegister(2, 1);
    r.m.Cpu().SetRegister(6, 0700);
    r.m.Cpu().SetPC(01000);
}

}  // namespace

TEST(LoopEquivalenceTest, HeadlessMachineRunsTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(false, false, false), fast(false, false, false);
    RunBasic(ref, fast);
    EXPECT_GT(fast.m.p->GetFrameCount(), 250u);
}

// At 6 MHz a word time is 8 ticks, at 3.5 MHz 14/3 ticks, at 1.234567 MHz
// less than two (the raster then runs word by word), and the sample period
// changes with it.
TEST(LoopEquivalenceTest, OtherClockRatesRunTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    for (int32_t f : {6000000, 3500000, 1234567}) {
        SCOPED_TRACE(f);
        Rig ref(false, false, false, f), fast(false, false, false, f);
        RunBasic(ref, fast);
        Rig sref(true, true, false, f), sfast(true, true, false, f);
        RunBasic(sref, sfast);
    }
}

TEST(LoopEquivalenceTest, ScreenAndSpeakerSeeTheSameStreams) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(true, true, false), fast(true, true, false);
    RunBasic(ref, fast);
    EXPECT_GT(fast.w.speaker.writes, 100u);  // the bell was rung
    EXPECT_GT(fast.w.screen.frames.size(), 250u);
}

// No sound source: the samples are silence, written to the output in
// stretches by the batched form, one by one by the reference.
TEST(LoopEquivalenceTest, QuietSamplesReachTheOutputAlike) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(false, true, false, 0, 1, true), fast(false, true, false, 0, 1, true);
    RunBasic(ref, fast);
    EXPECT_GT(fast.w.audio.count, 6u * 44100u - 44100u);
}

TEST(LoopEquivalenceTest, SpeakerSmoothingGetsEveryTick) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(true, false, true), fast(true, false, true);
    RunBasic(ref, fast);
    int64_t total = 0;
    for (const auto& r : fast.w.speaker.runs) total += r.second;
    EXPECT_EQ(total, (int64_t(6 * 3000000 / 100003) + 1) * 100003);
}

// The BK-0011M at 4 MHz: a word time is 16/3 ticks; the system ROM draws
// its start-up screen in both screen pages.
TEST(LoopEquivalenceTest, BK0011MAtFourMegahertzRunsTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(dir);
    Rig ref(true, true, false, 0, bk11::kBK0011M, true), fast(true, true, false, 0, bk11::kBK0011M, true);
    ASSERT_EQ(fast.m.p->GetCurrentFrequency(), 4000000);
    RunBoth(ref.w, fast.w, 5 * 4000000, [](int, CPlatform&) {});
    EXPECT_GT(fast.w.screen.frames.size(), 200u);
}

// The clock changes while the machine runs (the speed keys): every countdown
// keeps its time to the next event and counts on with the new period.
TEST(LoopEquivalenceTest, FrequencyChangesMidRunKeepBothFormsTogether) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig ref(true, true, false, 0, 1, true), fast(true, true, false, 0, 1, true);
    const int32_t steps[] = {3000000, 4000000, 1500000, 6000000, 3500000, 1000000, 3000000};
    RunBoth(ref.w, fast.w, 6 * 3000000, [&](int chunk, CPlatform& p) {
        if (chunk % 8 == 7) {
            p.SetCurrentFrequency(steps[(chunk / 8) % 7]);
            p.UpdateTimingConstants();
        }
    });
    EXPECT_GT(fast.w.screen.frames.size(), 200u);
}

// A program fills the whole screen memory while the raster runs, ahead of it
// and behind it, and moves the scroll register (with the quarter-screen bit)
// at every quarter: the batched form fetches lines late and must catch up
// before every write into what it has still to fetch, across the wrap of
// the fetch address.
TEST(LoopEquivalenceTest, ScreenWritesAheadOfTheRasterShowAlike) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const uint16_t program[] = {
        0012700, 0040000,  // 01000 MOV #40000,R0
        0012704, 0000004,  // 01004 MOV #4,R4
        0012701, 0004000,  // 01010 MOV #4000,R1
        0010220,           // 01014 MOV R2,(R0)+
        0005202,           // 01016 INC R2
        0077103,           // 01020 SOB R1,01014
        0062703, 0000123,  // 01022 ADD #123,R3
        0010337, 0177664,  // 01026 MOV R3,@#177664
        0077412,           // 01032 SOB R4,01010
        0000761,           // 01034 BR 01000
    };
    Rig ref(false, true, false), fast(false, true, false);
    for (Rig* r : {&ref, &fast}) {
        r->m.RunSeconds(0.5);  // the monitor is up
        PokeWords(*r, 01000, program);
        r->m.Cpu().SetPSW(0340);
        r->m.Cpu().SetPC(01000);
    }
    RunBoth(ref.w, fast.w, 2 * 3000000, [](int, CPlatform&) {});
    EXPECT_GT(fast.w.screen.frames.size(), 90u);
}

// The BK-0011M shows screen page 5 or 6 by bit 15 of 0177662. A program
// maps both pages (5 at 040000, 6 at 0100000), flips the shown page every 32
// words and writes both: after a flip the batched form must watch the page
// now shown, not the one shown before the write that flipped it.
TEST(LoopEquivalenceTest, WritesIntoAScreenPageJustShownShowAlike) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const uint16_t program[] = {
        0012737, 0017400, 0177716,  // 01000 MOV #17400,@#177716
        0012700, 0040000,           // 01006 MOV #40000,R0
        0012705, 0100000,           // 01012 MOV #100000,R5
        0012704, 0000200,           // 01016 MOV #200,R4
        0012737, 0000000, 0177662,  // 01022 MOV #0,@#177662      (page 5 shown)
        0012701, 0000040,           // 01030 MOV #40,R1
        0010220,                    // 01034 MOV R2,(R0)+
        0010225,                    // 01036 MOV R2,(R5)+
        0005202,                    // 01040 INC R2
        0077104,                    // 01042 SOB R1,01034
        0012737, 0100000, 0177662,  // 01044 MOV #100000,@#177662 (page 6 shown)
        0012701, 0000040,           // 01052 MOV #40,R1
        0010220,                    // 01056 MOV R2,(R0)+
        0010225,                    // 01060 MOV R2,(R5)+
        0005202,                    // 01062 INC R2
        0077104,                    // 01064 SOB R1,01056
        0077423,                    // 01066 SOB R4,01022
        0000746,                    // 01070 BR 01006
    };
    const auto dir = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(dir);
    Rig ref(false, true, false, 0, bk11::kBK0011M), fast(false, true, false, 0, bk11::kBK0011M);
    for (Rig* r : {&ref, &fast}) {
        r->m.RunSeconds(0.5);
        PokeWords(*r, 01000, program);
        r->m.Cpu().SetPSW(0340);
        r->m.Cpu().SetPC(01000);
    }
    RunBoth(ref.w, fast.w, 2 * 4000000, [](int, CPlatform&) {});
    EXPECT_GT(fast.w.screen.frames.size(), 90u);
}

// The instruction boundaries that are not a bare step: a read and a write
// nothing answers (the bus-error trap, with its 64-tick wait; or, with "Show
// dialog on access violation" on and the user's "Retry", the trap at the
// next pass) and the monitor's tape-load and tape-save routines taken by
// the shortcut, which returns to the caller. The batched form runs them inside its run of
// steps.
TEST(LoopEquivalenceTest, BusErrorsAndRomShortcutsRunTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    struct Shortcut : CRomRoutineLink {
        CPlatform* p = nullptr;
        int loads = 0;
        int saves = 0;
        void Return() {
            CCPU& cpu = p->GetCPU();
            const uint16_t sp = cpu.GetRegister(6);
            cpu.SetPC(p->PeekWord(sp));  // RTS PC
            cpu.SetRegister(6, uint16_t(sp + 2));
        }
        bool EmulateTapeLoad(uint16_t) override {
            Return();
            ++loads;
            return true;
        }
        bool EmulateTapeSave(uint16_t) override {
            Return();
            ++saves;
            return true;
        }
    };
    const uint16_t handler[] = {0005203, 0000002};  // 02000 INC R3; RTI
    struct Case {
        bool bk11;
        bool dialog;
    } cases[] = {{false, false}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        const bool dialog = c.dialog;
        SCOPED_TRACE(std::string(c.bk11 ? "BK-0011M" : "BK-0010-01") + (dialog ? " with the dialog" : ""));
        // The monitor's tape routines of the board.
        const uint16_t load = c.bk11 ? 0155604 : 0116640;
        // The BK-0010-01's tape-save routine (the BK-0011M's is left to
        // its board test: here the call would need the monitor's own set-up).
        const uint16_t saveCall[] = {uint16_t(c.bk11 ? 0000240 : 0004737), uint16_t(c.bk11 ? 0000240 : 0116256)};
        const uint16_t program[] = {
            0005737, 0177600,          // 01000 TST @#177600      nothing answers: trap to 4
            0004737, load,             // 01004 JSR PC,@#load     the tape-load routine
            saveCall[0], saveCall[1],  // 01010 JSR PC,@#116256   the tape-save routine (NOPs on the BK-0011M)
            0010137, 0177600,  // 01014 MOV R1,@#177600   trap to 4
            0005201,           // 01020 INC R1
            0000766,           // 01022 BR 01000
        };
        const bk11::ScratchDir dir;
        if (c.bk11) {
            if (!std::filesystem::exists(testdata::Path("roms/b11m_bos.rom"))) continue;
            bk11::UseRealBK11MRoms(dir);
        }
        const int config = c.bk11 ? bk11::kBK0011M : 1;
        Rig ref(false, true, false, 0, config), fast(false, true, false, 0, config);
        ref.m.host.defaultAnswer = fast.m.host.defaultAnswer = IDRETRY;
        Shortcut sref, sfast;
        sref.p = ref.m.p.get();
        sfast.p = fast.m.p.get();
        ref.m.p->SetRomRoutines(&sref);
        fast.m.p->SetRomRoutines(&sfast);
        for (Rig* r : {&ref, &fast}) {
            r->m.RunSeconds(0.5);
            PokeWords(*r, 01000, program);
            PokeWords(*r, 02000, handler);
            r->m.p->PokeWord(04, 02000);
            r->m.p->PokeWord(06, 0340);
            r->m.Cpu().SetPSW(0340);
            r->m.Cpu().SetRegister(6, 0700);
            r->m.Cpu().SetPC(01000);
        }
        g_Config.showDialogOnAccessViolation = dialog;
        const bool loadsBefore = g_Config.emulateLoadTapeOperations;
        const bool savesBefore = g_Config.emulateSaveTapeOperations;
        g_Config.emulateLoadTapeOperations = true;
        g_Config.emulateSaveTapeOperations = true;
        fast.m.host.boxes.clear();
        RunBoth(ref.w, fast.w, 3000000, [](int, CPlatform&) {});
        g_Config.showDialogOnAccessViolation = false;
        g_Config.emulateLoadTapeOperations = loadsBefore;
        g_Config.emulateSaveTapeOperations = savesBefore;
        ref.m.p->SetRomRoutines(nullptr);
        fast.m.p->SetRomRoutines(nullptr);
        EXPECT_EQ(sref.loads, sfast.loads);
        EXPECT_EQ(sref.saves, sfast.saves);
        EXPECT_GT(sfast.loads, 1000);
        if (!c.bk11) {
            EXPECT_LE(std::abs(sfast.saves - sfast.loads), 1);
        }
        EXPECT_GT(fast.m.Cpu().GetRegister(1), 1000);  // rounds of the loop
        // Every question names the instruction that found no answer: the
        // TST at 01000 or the MOV at 01014 (but the first of each form, which
        // names where the machine was before the test moved its PC).
        const auto& boxes = fast.m.host.boxes;
        size_t named = 0;
        for (const auto& box : boxes) {
            named += box.text.find(L"001000.") != std::wstring::npos || box.text.find(L"001014.") != std::wstring::npos;
        }
        EXPECT_GE(named + 2, boxes.size());
        EXPECT_EQ(named > 1000, dialog) << named;
    }
}

// Delay loops (SOB R0,. ) of every length, the batched form taking their
// repeats in one step, while the processor's timer runs with its events on
// (expiring every 384 ticks) and, on the 1801VM1G, interrupts the loops at
// its vector 0270; the frame interrupt comes in between. Both forms must
// leave each loop at the same tick and with the same count.
TEST(LoopEquivalenceTest, DelayLoopsRunTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const uint16_t program[] = {
        0012737, 0000003, 0177706,  // 01000 MOV #3,@#177706    reload value
        0012737, 0000024, 0177712,  // 01006 MOV #24,@#177712   run, events
        0010200,                    // 01014 MOV R2,R0
        0077001,                    // 01016 SOB R0,.
        0005203,                    // 01020 INC R3
        0062702, 0000023,           // 01022 ADD #23,R2
        0042702, 0177700,           // 01026 BIC #177700,R2     0 gives 65536 passes
        0000770,                    // 01032 BR 01014
    };
    const uint16_t handler[] = {0005204, 0000002};  // 02000 INC R4; RTI
    for (bool vm1g : {false, true}) {
        for (bool headless : {true, false}) {
            SCOPED_TRACE(std::string(vm1g ? "1801VM1G" : "1801VM1A") + (headless ? ", headless" : ", screen"));
            Rig ref(false, !headless, false), fast(false, !headless, false);
            g_Config.emulateCPU1801VM1G = vm1g;
            for (Rig* r : {&ref, &fast}) StartDelayLoops(*r, program, handler);
            RunBoth(ref.w, fast.w, 3000000, [](int, CPlatform&) {});
            g_Config.emulateCPU1801VM1G = false;
            EXPECT_GT(fast.m.Cpu().GetRegister(3), 100);  // loops left
            EXPECT_GT(fast.m.Cpu().GetRegister(4), vm1g ? 5000 : 10);  // interrupts served
        }
    }
}

// The same loops run at priority 7 (MTPS #340 before each, MTPS #0 after),
// as a disk driver does: the frame request and, on the 1801VM1G, the timer's
// wait masked through the repeats and come right after the MTPS that opens
// the mask; the timer expires many times meanwhile, and the counter and the
// control register (its missed-event bit) are read at each loop's end, at
// whatever tick that falls on, into a ring that the comparison sees.
TEST(LoopEquivalenceTest, MaskedRequestsWaitThroughDelayLoopsAlike) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const uint16_t program[] = {
        0012737, 0000003, 0177706,  // 01000 MOV #3,@#177706    reload value
        0012705, 0004000,           // 01006 MOV #4000,R5       the ring 04000-04776
        0012737, 0000024, 0177712,  // 01012 MOV #24,@#177712   run, events; clears the missed bit
        0010200,                    // 01020 MOV R2,R0
        0106427, 0000340,           // 01022 MTPS #340
        0077001,                    // 01026 SOB R0,.
        0013725, 0177710,           // 01030 MOV @#177710,(R5)+
        0013725, 0177712,           // 01034 MOV @#177712,(R5)+
        0106427, 0000000,           // 01040 MTPS #0
        0005203,                    // 01044 INC R3
        0062702, 0000023,           // 01046 ADD #23,R2
        0042702, 0177700,           // 01052 BIC #177700,R2     0 gives 65536 passes
        0042705, 0001000,           // 01056 BIC #1000,R5
        0000753,                    // 01062 BR 01012
    };
    const uint16_t handler[] = {0005204, 0000002};  // 02000 INC R4; RTI
    for (bool vm1g : {false, true}) {
        SCOPED_TRACE(vm1g ? "1801VM1G" : "1801VM1A");
        Rig ref(false, false, false), fast(false, false, false);
        g_Config.emulateCPU1801VM1G = vm1g;
        for (Rig* r : {&ref, &fast}) StartDelayLoops(*r, program, handler);
        RunBoth(ref.w, fast.w, 3000000, [](int, CPlatform&) {});
        g_Config.emulateCPU1801VM1G = false;
        EXPECT_GT(fast.m.Cpu().GetRegister(3), 100);  // loops left
        EXPECT_GT(fast.m.Cpu().GetRegister(4), vm1g ? 100 : 10);  // interrupts served after the MTPS
        // The long loops saw a second expiry while the first request waited.
        bool missed = false;
        for (uint16_t a = 04002; a < 05000; a += 4) missed = missed || (fast.m.p->PeekWord(a) & 0200);
        EXPECT_TRUE(missed);
    }
}

// A delay loop under the T bit: every pass ends in the trace trap (the
// handler returns with RTT, which lets exactly one instruction run), so no
// repeats may be taken together.
TEST(LoopEquivalenceTest, TracedDelayLoopsRunAlike) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const uint16_t program[] = {
        0012746, 0000020,  // 01000 MOV #20,-(SP)    PSW with T
        0012746, 0001100,  // 01004 MOV #1100,-(SP)
        0000006,           // 01010 RTT
    };
    const uint16_t loop[] = {
        0012700, 0000100,  // 01100 MOV #100,R0
        0077001,           // 01104 SOB R0,.
        0005203,           // 01106 INC R3
        0000773,           // 01110 BR 01100
    };
    const uint16_t handler[] = {0005204, 0000006};  // 03000 INC R4; RTT
    Rig ref(false, false, false), fast(false, false, false);
    for (Rig* r : {&ref, &fast}) {
        r->m.RunSeconds(0.3);
        PokeWords(*r, 01000, program);
        PokeWords(*r, 01100, loop);
        PokeWords(*r, 03000, handler);
        r->m.p->PokeWord(014, 03000);
        r->m.p->PokeWord(016, 0340);
        r->m.Cpu().SetPSW(0340);
        r->m.Cpu().SetRegister(6, 0700);
        r->m.Cpu().SetPC(01000);
    }
    RunBoth(ref.w, fast.w, 1000000, [](int, CPlatform&) {});
    EXPECT_GT(fast.m.Cpu().GetRegister(3), 10);     // loops left
    EXPECT_GT(fast.m.Cpu().GetRegister(4), 64 * 10);  // a trace trap after every pass
}
