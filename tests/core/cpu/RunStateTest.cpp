// The CPU's run state as one field list (the roll-back copy of a state-file
// load is made of it): put back between two steps, the CPU runs on exactly
// as it did from there, timer, queued interrupts and FPU included.
#include <gtest/gtest.h>

#include "CpuRig.h"
#include "base/StateArchive.h"

namespace {
std::vector<uint8_t> SaveRunState(CCPU& cpu) {
    return SaveFields([&](CStateArchive& ar) { cpu.RunStateFields(ar); });
}
}  // namespace

TEST(CpuRunState, PutBackBetweenTwoStepsTheCpuRunsOnTheSame) {
    CPUOptions opt;
    opt.emulateFPU = true;
    CpuRig rig(opt, MPI_BK0011M);
    CCPU& cpu = rig.cpu;
    // NOPs, and an FPU instruction now and then (LDFPS #...) with R0.
    for (uint16_t a = 01000; a < 02000; a += 2) rig.board->SetWord(a, 0000240);
    rig.Load(01100, {0170100});  // LDFPS R0: the FPU's status from R0
    cpu.SetPC(01000);
    cpu.SetRegister(6, 0700);
    cpu.SetRegister(0, 0200);
    cpu.SetPSW(0340);  // the interrupts stay queued
    cpu.WriteSysReg(0177706, 5);
    cpu.WriteSysReg(0177712, 0160);  // run, prescaler 64
    cpu.RequestInterrupt(060);
    cpu.RequestInterrupt(0274);
    cpu.GetFPU()->SetAccumulator(3, 0x40490FDB00000000ull);
    auto run = [&](int steps) {
        std::vector<uint32_t> trace;
        for (int i = 0; i < steps; ++i) {
            if (cpu.GetPC() >= 01776) cpu.SetPC(01000);
            trace.push_back(uint32_t(rig.Step()) << 16 | cpu.GetPC());
            trace.push_back(uint32_t(cpu.GetTimerPrescaleCount()) << 16 | cpu.GetSysReg(0177710));
        }
        return trace;
    };
    run(37);  // the prescaler part way through a unit
    ASSERT_NE(cpu.GetTimerPrescaleCount(), 0);

    const auto before = SaveRunState(cpu);
    const auto first = run(3000);
    const auto after = SaveRunState(cpu);
    ASSERT_NE(after, before);
    // What the run did not change is disturbed too.
    cpu.SelectTimingTables(MPI_BK0010);
    cpu.RequestInterrupt(0100);
    cpu.GetFPU()->SetAccumulator(3, 0);

    ASSERT_TRUE(LoadFields(before, [&](CStateArchive& ar) { cpu.RunStateFields(ar); }));
    EXPECT_EQ(SaveRunState(cpu), before);
    EXPECT_EQ(&cpu.GetTimingSet(), &g_CPUTimingBK0011);
    EXPECT_EQ(cpu.GetQueuedInterrupts(), 2u);
    EXPECT_EQ(cpu.GetFPU()->GetAccumulator(3), 0x40490FDB00000000ull);
    EXPECT_EQ(run(3000), first);
    EXPECT_EQ(SaveRunState(cpu), after);
}

// A C bug pending at the copy is pending again once it is put back, even
// though the branch after it had used it up in the meantime.
TEST(CpuRunState, PutBackKeepsAPendingCBug) {
    CpuRig rig;
    CCPU& cpu = rig.cpu;
    rig.Load(01000, {0000261, 0110001, 0103401});  // SEC; MOVB R0,R1; BCS .+4
    cpu.SetPC(01000);
    cpu.SetRegister(6, 0700);
    rig.Step();
    rig.Step();
    ASSERT_TRUE(cpu.GetCBugPending());
    const auto pending = SaveRunState(cpu);
    rig.Step();
    ASSERT_EQ(cpu.GetPC(), 01006) << "the C bug hides C from BCS";
    ASSERT_FALSE(cpu.GetCBugPending());
    ASSERT_TRUE(LoadFields(pending, [&](CStateArchive& ar) { cpu.RunStateFields(ar); }));
    EXPECT_TRUE(cpu.GetCBugPending());
    rig.Step();
    EXPECT_EQ(cpu.GetPC(), 01006);
    EXPECT_TRUE(cpu.GetPSW() & PSW_C);
}
