// The internal registers 0177700-0177712 and the timer: masks, byte
// accesses, 0177702, the 128-tick count with its prescaler and events.
#include <gtest/gtest.h>

#include "CpuRig.h"

namespace {
// A machine running NOPs (12 ticks each on the BK-0010 set).
struct TimerRig : CpuRig {
    explicit TimerRig(const CPUOptions& opt = {}) : CpuRig(opt) {
        for (uint16_t a = 01000; a < 040000; a += 2) board->SetWord(a, 0000240);
        cpu.SetPC(01000);
        cpu.SetRegister(6, 0700);
    }
    // Runs NOPs for at least the ticks and returns the ticks run.
    long Run(long ticks) {
        long done = 0;
        while (done < ticks) {
            if (cpu.GetPC() > 037000) cpu.SetPC(01000);
            done += Step();
        }
        return done;
    }
    uint16_t Counter() const { return cpu.GetSysReg(0177710); }
};

TEST(CpuTimer, CountsIn128TickUnitsThroughThePrescaler) {
    struct Row {
        uint16_t control;
        int divisor;
    };
    for (const Row r : {Row{020, 1}, Row{060, 16}, Row{0120, 4}, Row{0160, 64}}) {
        TimerRig rig;
        rig.cpu.WriteSysReg(0177706, 01000);
        rig.cpu.WriteSysReg(0177712, r.control);
        EXPECT_EQ(rig.Counter(), 01000);
        EXPECT_EQ(rig.cpu.GetTimerPrescaleDivisor(), r.divisor);
        const long ticks = rig.Run(128L * r.divisor * 10 + 5);
        EXPECT_EQ(rig.Counter(), 01000 - ticks / (128 * r.divisor)) << r.divisor;
    }
}

TEST(CpuTimer, ControlBits) {
    // Suspended (bit 0) or not running (bit 4 clear): no count.
    for (uint16_t ctl : {uint16_t(021), uint16_t(0)}) {
        TimerRig rig;
        rig.cpu.WriteSysReg(0177706, 5);
        rig.cpu.WriteSysReg(0177712, ctl);
        rig.Run(2000);
        EXPECT_EQ(rig.Counter(), 5) << Octal(ctl);
    }
    // Expiry with events: request, reload; one-shot stops the timer.
    {
        TimerRig rig;
        rig.cpu.WriteSysReg(0177706, 2);
        rig.cpu.WriteSysReg(0177712, 034);  // run, events, one-shot
        rig.Run(256);
        EXPECT_TRUE(rig.cpu.GetFlag(CPU_TIMER_REQUEST));
        EXPECT_EQ(rig.Counter(), 2);
        EXPECT_EQ(rig.cpu.GetSysReg(0177712) & 020, 0);
        rig.Run(1000);
        EXPECT_EQ(rig.Counter(), 2);
    }
    // No reload: passes 0 without an event and goes on from 0177777.
    {
        TimerRig rig;
        rig.cpu.WriteSysReg(0177706, 2);
        rig.cpu.WriteSysReg(0177712, 026);
        const long t = rig.Run(128 * 3);
        EXPECT_FALSE(rig.cpu.GetFlag(CPU_TIMER_REQUEST));
        EXPECT_EQ(rig.Counter(), uint16_t(2 - t / 128));
    }
    // Without the 1801VM1G the request is never served: later expiries set
    // bit 7 of the control register.
    {
        TimerRig rig;
        rig.cpu.WriteSysReg(0177706, 1);
        rig.cpu.WriteSysReg(0177712, 0);  // loads the counter without an event
        rig.cpu.WriteSysReg(0177712, 024);
        EXPECT_FALSE(rig.cpu.GetFlag(CPU_TIMER_REQUEST));
        rig.Run(128);
        EXPECT_TRUE(rig.cpu.GetFlag(CPU_TIMER_REQUEST));
        EXPECT_EQ(rig.cpu.GetSysReg(0177712) & 0200, 0);
        rig.Run(128);
        EXPECT_TRUE(rig.cpu.GetFlag(CPU_TIMER_REQUEST));
        EXPECT_EQ(rig.cpu.GetSysReg(0177712), 0177624);
    }
    // On the 1801VM1G the expiry interrupts through 0270.
    {
        CPUOptions opt;
        opt.emulateVM1G = true;
        TimerRig rig(opt);
        rig.Load(0270, {02000, 0340});
        rig.board->SetWord(02000, 0000000);
        rig.cpu.WriteSysReg(0177706, 1);
        rig.cpu.WriteSysReg(0177712, 024);
        rig.Run(140);
        EXPECT_EQ(rig.cpu.GetPC(), 02000);
        EXPECT_FALSE(rig.cpu.GetFlag(CPU_TIMER_REQUEST));
    }
}

TEST(CpuTimer, WriteOfControlWithCounterAtZeroRequestsAtOnce) {
    TimerRig rig;
    // After construction the counter was reloaded from 0.
    EXPECT_EQ(rig.Counter(), 0);
    rig.cpu.WriteSysReg(0177706, 7);
    rig.cpu.WriteSysReg(0177712, 04);
    EXPECT_TRUE(rig.cpu.GetFlag(CPU_TIMER_REQUEST));
    EXPECT_EQ(rig.Counter(), 7);
    // With no-reload set it does not.
    TimerRig r2;
    r2.cpu.WriteSysReg(0177712, 06);
    EXPECT_FALSE(r2.cpu.GetFlag(CPU_TIMER_REQUEST));
}

TEST(CpuTimer, NegativeCostsTakeTicksBack) {
    TimerRig rig;
    rig.cpu.WriteSysReg(0177706, 010);
    rig.cpu.WriteSysReg(0177712, 020);
    // A NOP fetched from a page that reports a wait larger than its cost.
    MemMapEntry e = rig.board->GetMemMapEntry(0);
    e.timing = 20;
    rig.board->SetMemMapEntry(0, e);
    EXPECT_EQ(rig.Step(), 12 - 20);
    EXPECT_EQ(rig.cpu.GetTimerAccumulator(), -8);
}

TEST(CpuRegisters, MasksBytesAnd177702) {
    CpuRig rig;
    CCPU& c = rig.cpu;
    EXPECT_EQ(c.GetSysReg(0177700), 0177740);
    EXPECT_EQ(c.GetSysReg(0177704), 0177440);
    EXPECT_EQ(c.GetSysReg(0177712), 0177400);
    c.WriteWord(0177700, 0177777);
    EXPECT_EQ(c.GetSysReg(0177700), 0177747);
    c.WriteWord(0177710, 0);  // read only
    c.WriteByte(0177707, 1);
    EXPECT_EQ(c.GetSysReg(0177706), 0400);
    c.WriteSysReg(0177712, 0);
    EXPECT_EQ(c.ReadByte(0177711), 01);
    EXPECT_EQ(c.ReadByte(0177710), 0);
    // 0177714 and above are the board's.
    rig.board->SetWord(0177714, 0123);
    EXPECT_EQ(c.ReadWord(0177714), 0123);
    // 0177702 reads as 0177777 until a write hides it; EMT shows it again.
    EXPECT_EQ(c.ReadWord(0177702), 0177777);
    rig.board->SetWord(0177702, 0555);
    c.WriteWord(0177702, 0);
    EXPECT_FALSE(c.GetReg177702Readable());
    EXPECT_EQ(c.ReadWord(0177702), 0555);  // now the bus answers
    rig.Load(030, {02000, 0});
    rig.Load(01000, {0104000});
    c.SetPC(01000);
    c.SetRegister(6, 0700);
    rig.Step();
    EXPECT_TRUE(c.GetReg177702Readable());
    // With "Emulate 177702 behavior" off it stays readable.
    CPUOptions opt;
    opt.emulate177702 = false;
    CpuRig r2(opt);
    r2.cpu.WriteWord(0177702, 0);
    EXPECT_EQ(r2.cpu.ReadWord(0177702), 0177777);
}

TEST(CpuRegisters, ResetInstructionAndBusReset) {
    CpuRig rig;
    CCPU& c = rig.cpu;
    c.WriteWord(0177700, 0);
    c.WriteWord(0177702, 0);
    c.WriteSysReg(0177706, 0123);
    c.WriteSysReg(0177712, 0377);
    rig.Load(01000, {0000005});
    c.SetPC(01000);
    c.SetPSW(PSW_I);
    c.RequestInterrupt(060);
    EXPECT_EQ(rig.Step(), 1140);
    EXPECT_EQ(c.GetSysReg(0177700), 0177740);
    EXPECT_TRUE(c.GetReg177702Readable());
    EXPECT_EQ(c.GetSysReg(0177706), 0123);  // the reload value stays
    EXPECT_EQ(c.GetSysReg(0177712), 0177400);
    EXPECT_EQ(c.GetSysReg(0177710), 0123);
    EXPECT_EQ(c.GetQueuedInterrupts(), 1u);  // RESET leaves requests alone
}
}  // namespace
