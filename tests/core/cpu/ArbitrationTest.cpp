// Traps, interrupts, HALT mode and bus errors: the arbitration order before
// every step, what each entry pushes and where it goes.
#include <gtest/gtest.h>

#include <thread>

#include "CpuRig.h"
#include "base/StateArchive.h"

namespace {
// Every vector v sends the CPU to 010000 + v with PSW 0, where NOPs wait;
// the HALT-mode vectors to 020000 + v - 0160000.
struct ArbRig : CpuRig {
    explicit ArbRig(const CPUOptions& opt = {}) : CpuRig(opt) {
        for (uint16_t v = 0; v < 0400; v += 4) {
            Load(v, {uint16_t(010000 + v), 0});
        }
        for (uint16_t v : {0160002, 0160006, 0160012}) {
            Load(v, {uint16_t(020000 + (v - 0160000)), 0});
        }
        for (uint16_t a = 010000; a < 030000; a += 2) {
            board->SetWord(a, 0000240);  // NOP
        }
        Load(01000, {0000240, 0000240, 0000240, 0000240});
        cpu.SetPC(01000);
        cpu.SetRegister(6, 0700);
        cpu.SetPSW(0);
    }
};

TEST(CpuArbitration, OrderOfEntries) {
    ArbRig rig;
    rig.cpu.SetFlag(CPU_IRQ270_REQUEST, true);
    rig.cpu.SetFlag(CPU_IRQ100_REQUEST, true);
    rig.cpu.RequestInterrupt(060);
    rig.cpu.RequestInterrupt(0274);
    rig.cpu.SetFlag(CPU_HALT_REQUEST, true);
    rig.cpu.RaiseBusError();
    const uint16_t expected[] = {010004, 020002, 010100, 010270, 010060, 010274};
    const int32_t cost[] = {64, 40, 40, 40, 40, 40};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rig.Step(), cost[i]) << i;
        EXPECT_EQ(rig.cpu.GetPC(), expected[i]) << i;
    }
    EXPECT_EQ(rig.Step(), 12);  // nothing left: a NOP runs
    EXPECT_EQ(rig.cpu.GetQueuedInterrupts(), 0u);
}

TEST(CpuArbitration, MasksOfThePSW) {
    struct Row {
        const char* name;
        uint16_t psw;
        CPUFlag request;
        bool entered;
    };
    const Row rows[] = {
        {"bit 7 masks IRQ 0100", PSW_I, CPU_IRQ100_REQUEST, false},
        {"bit 7 masks IRQ 0270", PSW_I, CPU_IRQ270_REQUEST, false},
        {"bit 7 does not mask the STOP key", PSW_I, CPU_HALT_REQUEST, true},
        {"bit 11 holds the STOP key", PSW_HALT11, CPU_HALT_REQUEST, false},
        {"bit 11 does not hold IRQ 0100", PSW_HALT11, CPU_IRQ100_REQUEST, true},
        {"bit 10 holds the STOP key", PSW_HALT10, CPU_HALT_REQUEST, false},
        {"bit 10 holds IRQ 0100", PSW_HALT10, CPU_IRQ100_REQUEST, false},
        {"bit 10 does not hold a bus error", PSW_HALT10, CPU_BUS_ERROR_REQUEST, true},
    };
    for (const Row& r : rows) {
        ArbRig rig;
        rig.cpu.SetPSW(r.psw);
        rig.cpu.SetFlag(r.request, true);
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC() != 01002, r.entered) << r.name;
        EXPECT_EQ(rig.cpu.GetFlag(r.request), !r.entered) << r.name;
    }
    // A queued vector waits while bit 7 is set and is served once it clears.
    ArbRig rig;
    rig.cpu.SetPSW(PSW_I);
    rig.cpu.RequestInterrupt(060);
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 01002);
    rig.cpu.SetPSW(0);
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 010060);
}

// A request that arrives while the PSW masks it waits through instructions
// that leave the mask alone (condition codes, a priority change that keeps
// bit 7) and is taken at the very boundary after the instruction that
// unmasks it, whichever instruction that is: the entry saves that
// instruction's successor and the PSW it left.
TEST(CpuArbitration, MaskedRequestIsTakenRightAfterTheInstructionThatUnmasksIt) {
    struct Row {
        const char* name;
        uint16_t psw;
        std::vector<uint16_t> program;  // at 01000
        std::vector<uint16_t> stack;    // at SP 0674
        CPUFlag request;                // 0: vector 060 queued
        bool vm1g;
        int steps;                      // instructions before the entry
        uint16_t vector;
        uint16_t savedPC;
        uint16_t savedPSW;
    };
    const CPUFlag queued = CPUFlag(0);
    const Row rows[] = {
        {"MTPS clears bit 7, keeping priority bits 5-6", 0340, {0000261, 0106427, 0340, 0000241, 0106427, 0157, 0000240}, {},
         CPU_IRQ100_REQUEST, false, 4, 0100, 01014, 0157},
        {"MTPS to another masked priority", 0200, {0106427, 0300, 0000257, 0106427, 0, 0000240}, {},
         CPU_IRQ270_REQUEST, false, 3, 0270, 01012, 0},
        {"RTI pops an open PSW", 0340, {0000240, 0000002}, {03000, 0}, queued, false, 2, 060, 03000, 0},
        {"RTT pops an open PSW", 0340, {0000006}, {03000, 0}, CPU_IRQ100_REQUEST, false, 1, 0100, 03000, 0},
        {"timer request of the 1801VM1G", 0200, {0000240, 0106427, 0}, {}, CPU_TIMER_REQUEST, true, 2, 0270,
         01006, 0},
        {"START leaves HALT mode", PSW_HALT10, {0000010}, {}, CPU_IRQ100_REQUEST, false, 1, 0100, 03000, 0},
        {"STEP leaves HALT mode", PSW_HALT10, {0000014}, {}, CPU_IRQ270_REQUEST, false, 1, 0270, 03000, 0},
        {"EMT's vector opens the PSW", 0340, {0104000}, {}, CPU_IRQ100_REQUEST, false, 1, 0100, 010030, 0},
        {"HALT's vector opens the PSW", 0340, {0000000}, {}, queued, false, 1, 060, 020002, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CPUOptions opt;
        opt.emulateVM1G = r.vm1g;
        ArbRig rig(opt);
        rig.Load(01000, r.program);
        rig.Load(0674, r.stack);
        rig.Load(0177674, {03000, 0});  // where START returns to
        rig.cpu.SetRegister(6, 0674);
        rig.cpu.SetPSW(r.psw);
        if (r.request == queued) {
            rig.cpu.RequestInterrupt(060);
        } else {
            rig.cpu.SetFlag(r.request, true);
        }
        for (int i = 0; i < r.steps; ++i) {
            rig.Step();
            ASSERT_NE(rig.cpu.GetPC(), 010000 + r.vector) << "taken before instruction " << i + 1;
        }
        EXPECT_EQ(rig.Step(), 40);
        EXPECT_EQ(rig.cpu.GetPC(), 010000 + r.vector);
        const uint16_t sp = rig.cpu.GetRegister(6);
        EXPECT_EQ(rig.board->Word(sp), r.savedPC);
        EXPECT_EQ(rig.board->Word(uint16_t(sp + 2)), r.savedPSW);
    }
    // An entry masks what else waits: the vector's PSW holds the queued
    // request off through the handler until its RTI, after which it comes
    // before the interrupted program's next instruction.
    ArbRig rig;
    rig.Load(0100, {04000, 0340});
    rig.Load(04000, {0000240, 0000241, 0000002});
    rig.cpu.SetFlag(CPU_IRQ100_REQUEST, true);
    rig.cpu.RequestInterrupt(060);
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 04000);
    for (uint16_t pc : {04002, 04004, 01000}) {
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), pc);
    }
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 010060);
    EXPECT_EQ(rig.board->Word(rig.cpu.GetRegister(6)), 01000);
    // Registers put back from a state with an open PSW: the waiting request
    // comes at the next step.
    ArbRig loaded;
    const auto open = SaveFields([&](CStateArchive& ar) { loaded.cpu.RegisterFields(ar); });
    loaded.cpu.SetPSW(0340);
    loaded.cpu.SetFlag(CPU_IRQ100_REQUEST, true);
    loaded.Step();
    EXPECT_EQ(loaded.cpu.GetPC(), 01002);
    ASSERT_TRUE(LoadFields(open, [&](CStateArchive& ar) { loaded.cpu.RegisterFields(ar); }));
    loaded.Step();
    EXPECT_EQ(loaded.cpu.GetPC(), 010100);
}

TEST(CpuArbitration, HaltRequestHeldByBit11StillLetsInterruptsIn) {
    ArbRig rig;
    rig.cpu.SetPSW(PSW_HALT11);
    rig.cpu.SetFlag(CPU_HALT_REQUEST, true);
    rig.cpu.SetFlag(CPU_IRQ100_REQUEST, true);
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 010100);
    EXPECT_EQ(rig.cpu.GetPSW(), 0);  // the entry cleared bits 10-15
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 020002);  // now the HALT request
    EXPECT_EQ(rig.board->Word(0177674), 010100);
}

TEST(CpuArbitration, TimerRequestOnlyOn1801VM1G) {
    for (bool vm1g : {false, true}) {
        CPUOptions opt;
        opt.emulateVM1G = vm1g;
        ArbRig rig(opt);
        rig.cpu.SetFlag(CPU_TIMER_REQUEST, true);
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), vm1g ? 010270 : 01002);
        EXPECT_EQ(rig.cpu.GetFlag(CPU_TIMER_REQUEST), !vm1g);
    }
    // Switched on while the request waits: served at the next step.
    ArbRig rig;
    rig.cpu.SetFlag(CPU_TIMER_REQUEST, true);
    rig.Step();
    CPUOptions opt;
    opt.emulateVM1G = true;
    rig.cpu.SetOptions(opt);
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 010270);
}

TEST(CpuArbitration, TraceTrapAfterRTIAndHoldsOfRTTAndSTEP) {
    // RTI loading T: the trace trap comes before the next instruction.
    {
        ArbRig rig;
        rig.Load(01000, {0000002});
        rig.Load(0674, {03000, PSW_T});
        rig.cpu.SetRegister(6, 0674);
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 03000);
        EXPECT_EQ(rig.Step(), 40);
        EXPECT_EQ(rig.cpu.GetPC(), 010014);
        EXPECT_EQ(rig.board->Word(0674), 03000);
    }
    // RTT: exactly one instruction runs first.
    {
        ArbRig rig;
        rig.Load(01000, {0000006});
        rig.Load(0674, {03000, PSW_T});
        rig.Load(03000, {0000240, 0000240});
        rig.cpu.SetRegister(6, 0674);
        rig.Step();
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 03002);
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 010014);
        EXPECT_EQ(rig.board->Word(0674), 03002);
    }
    // STEP out of HALT mode: one instruction, then the trace trap.
    {
        ArbRig rig;
        rig.Load(01000, {0000014});
        rig.Load(0177674, {03000, PSW_T});
        rig.Load(03000, {0000240, 0000240});
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 03000);
        EXPECT_EQ(rig.board->Word(0177716), 0200);
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 03002);
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 010014);
    }
    // With T set only the error cases come before the trace trap.
    {
        ArbRig rig;
        rig.cpu.SetPSW(PSW_T);
        rig.cpu.SetFlag(CPU_IRQ100_REQUEST, true);
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 010014);
        EXPECT_TRUE(rig.cpu.GetFlag(CPU_IRQ100_REQUEST));
    }
}

TEST(CpuArbitration, WaitIdlesUntilAnInterrupt) {
    ArbRig rig;
    rig.Load(01000, {0000001});
    rig.cpu.SetPSW(PSW_T);  // the trace trap is never taken while waiting
    EXPECT_EQ(rig.Step(), 40);  // T first: the WAIT has not run yet
    ArbRig r2;
    r2.Load(01000, {0000001});
    EXPECT_EQ(r2.Step(), 12);
    EXPECT_EQ(r2.cpu.GetPC(), 01000);
    EXPECT_TRUE(r2.cpu.GetFlag(CPU_WAIT_STATE));
    r2.cpu.SetPSW(PSW_T);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r2.Step(), 12);  // idle steps cost base entry 0
        EXPECT_EQ(r2.cpu.GetPC(), 01000);
    }
    r2.cpu.SetPSW(0);
    r2.cpu.RequestInterrupt(060);
    EXPECT_EQ(r2.Step(), 40);
    EXPECT_EQ(r2.cpu.GetPC(), 010060);
    EXPECT_EQ(r2.board->Word(0674), 01002);  // behind the WAIT
    EXPECT_FALSE(r2.cpu.GetFlag(CPU_WAIT_STATE));
}

TEST(CpuArbitration, BusErrors) {
    // A fetch that nothing answers: PC stays, the trap saves the bad address.
    {
        ArbRig rig;
        rig.board->SetMemMapEntry(2, MemMapEntry{});
        rig.cpu.SetPC(040000);
        rig.Step();
        EXPECT_EQ(rig.busErrors, 1);
        EXPECT_EQ(rig.lastError.m_addr, 040000);
        EXPECT_EQ(rig.lastError.m_strMessage, L"Can't read this address.");
        EXPECT_EQ(rig.Step(), 64);
        EXPECT_EQ(rig.cpu.GetPC(), 010004);
        EXPECT_EQ(rig.board->Word(0674), 040000);
    }
    // A bus error while a device interrupt pushes: HALT mode through 0160012.
    {
        ArbRig rig;
        rig.board->SetMemMapEntry(2, MemMapEntry{});
        rig.cpu.SetRegister(6, 040004);
        rig.cpu.RequestInterrupt(060);
        rig.Step();
        EXPECT_EQ(rig.busErrors, 1);
        EXPECT_TRUE(rig.cpu.GetFlag(CPU_DOUBLE_ERROR));
        EXPECT_EQ(rig.Step(), 64);
        EXPECT_EQ(rig.cpu.GetPC(), 020012);
    }
    // A bus error while the bus-error trap itself pushes: HALT mode through
    // 0160006.
    {
        ArbRig rig;
        rig.board->SetMemMapEntry(2, MemMapEntry{});
        rig.cpu.SetRegister(6, 040004);
        rig.cpu.RaiseBusError();
        rig.Step();
        EXPECT_TRUE(rig.cpu.GetFlag(CPU_ERROR_IN_BUS_ERROR_ENTRY));
        rig.cpu.SetRegister(6, 0700);
        EXPECT_EQ(rig.Step(), 64);
        EXPECT_EQ(rig.cpu.GetPC(), 020006);
    }
    // The same error with PSW bit 10 set is an ordinary trap to 4.
    {
        ArbRig rig;
        rig.cpu.SetPSW(PSW_HALT10);
        rig.cpu.SetFlag(CPU_ERROR_IN_BUS_ERROR_ENTRY, true);
        EXPECT_EQ(rig.Step(), 64);
        EXPECT_EQ(rig.cpu.GetPC(), 010004);
    }
    // A bus error with PSW bit 10: HALT mode saving PC + 2.
    {
        ArbRig rig;
        rig.cpu.SetPSW(PSW_HALT10);
        rig.cpu.RaiseBusError();
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 020002);
        EXPECT_EQ(rig.board->Word(0177674), 01002);
    }
    // Bus error with PSW bit 11: HALT mode, PC + 2 only on the 1801VM1G.
    for (bool vm1g : {false, true}) {
        CPUOptions opt;
        opt.emulateVM1G = vm1g;
        ArbRig rig(opt);
        rig.cpu.SetPSW(PSW_HALT11);
        rig.cpu.RaiseBusError();
        rig.Step();
        EXPECT_EQ(rig.cpu.GetPC(), 020002);
        EXPECT_EQ(rig.board->Word(0177674), vm1g ? 01002 : 01000);
    }
}

TEST(CpuArbitration, StopKeyOnABoardWithoutHaltModeRegisters) {
    // The HALT-mode entry writes 0177716 and then cannot save PSW and PC:
    // a bus error, taken as a trap to 4 that saves PC + 2 once.
    ArbRig rig;
    rig.board->answerIO = false;
    rig.bus.RebuildMap();
    rig.cpu.StopKeyDown();
    rig.cpu.StopKeyDown();  // held: no second request
    rig.Step();
    EXPECT_EQ(rig.busErrors, 1);
    EXPECT_EQ(rig.lastError.m_addr, 0177716);
    EXPECT_EQ(rig.lastError.m_strMessage, L"Can't write this address.");
    EXPECT_FALSE(rig.cpu.GetFlag(CPU_HALT_REQUEST));
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 010004);
    EXPECT_EQ(rig.board->Word(0674), 01002);
    // The next bus error saves PC unchanged.
    rig.cpu.SetPC(01000);
    rig.cpu.SetRegister(6, 0700);
    rig.cpu.RaiseBusError();
    rig.Step();
    EXPECT_EQ(rig.board->Word(0674), 01000);
    // Releasing and pressing again raises another request.
    rig.cpu.StopKeyUp();
    rig.cpu.StopKeyDown();
    EXPECT_TRUE(rig.cpu.GetFlag(CPU_HALT_REQUEST));
}

TEST(CpuArbitration, HaltModeEntryAndExitThroughTheBoard) {
    ArbRig rig;
    rig.Load(01000, {0000000});
    rig.cpu.SetPSW(01341);
    EXPECT_EQ(rig.Step(), 68);
    EXPECT_EQ(rig.board->Word(0177716), 0210);
    EXPECT_EQ(rig.board->Word(0177676), 01341);
    EXPECT_EQ(rig.board->Word(0177674), 01002);
    EXPECT_EQ(rig.cpu.GetPC(), 020002);
    EXPECT_EQ(rig.cpu.GetPSW(), 01000);  // bits 8-9 kept
    EXPECT_EQ(rig.cpu.GetInstructionAddress(), 0x10000000 | 0160002);
    rig.Load(020002, {0000010});  // START returns
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 01002);
    EXPECT_EQ(rig.cpu.GetPSW(), 01341);
    EXPECT_EQ(rig.board->Word(0177716), 0200);
}

TEST(CpuArbitration, QueueIsOldestFirstAndBounded) {
    ArbRig rig;
    rig.cpu.SetPSW(PSW_I);
    for (size_t i = 0; i < CCPU::kQueueSize; ++i) {
        EXPECT_TRUE(rig.cpu.RequestInterrupt(uint16_t(060 + 4 * (i % 2))));
    }
    EXPECT_FALSE(rig.cpu.RequestInterrupt(0100));  // full: dropped, not grown
    rig.cpu.SetPSW(0);
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 010060);
    rig.cpu.SetPSW(0);
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 010064);
    EXPECT_EQ(rig.cpu.GetQueuedInterrupts(), CCPU::kQueueSize - 2);
    rig.cpu.ResetCore();
    EXPECT_EQ(rig.cpu.GetQueuedInterrupts(), 0u);
}

TEST(CpuArbitration, RequestsFromAnotherThread) {
    ArbRig rig;
    rig.Load(010060, {0000002});  // the handler returns at once
    rig.cpu.SetPC(01000);
    rig.Load(01000, {0000777});   // BR .
    constexpr int kRequests = 200;
    std::thread t([&] {
        for (int i = 0; i < kRequests; ++i) {
            while (!rig.cpu.RequestInterrupt(060)) std::this_thread::yield();
            if (i % 16 == 0) rig.cpu.SetFlag(CPU_IRQ270_REQUEST, true);
        }
    });
    int served = 0;
    for (int i = 0; i < 2000000 && served < kRequests; ++i) {
        rig.Step();
        if (rig.cpu.GetPC() == 010060) ++served;
    }
    t.join();
    EXPECT_EQ(served, kRequests);
}
}  // namespace
