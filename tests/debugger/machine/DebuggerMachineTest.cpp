// The debugger on a real BK-0010-01 (monitor and BASIC ROMs): stepping over
// and out of calls that the ROM's interrupts cut into, running to a line,
// memory breakpoints on the keyboard register, and a breakpoint reached
// while an interrupt is pending.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/machine/MachineRig.h"
#include "debugger/Debugger.h"
#include "debugger/Disassembler.h"

namespace {
constexpr int kBK001001 = 1;

struct Rig {
    machine::Machine m{kBK001001};
    CDebugger dbg{*m.p};
    CPlatform& p = *m.p;
    CCPU& cpu = m.Cpu();

    Rig() {
        m.RunSeconds(2.0);  // the ROMs boot to BASIC, waiting for a key
        p.BreakIntoDebugger();
    }
    void Load(uint16_t a, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            p.PokeWord(a, w);
            a = uint16_t(a + 2);
        }
    }
    // Starts the program at pc with the given SP and PSW, stopped.
    void Enter(uint16_t pc, uint16_t sp = 01000, uint16_t psw = 0) {
        cpu.SetPC(pc);
        cpu.SetRegister(6, sp);
        cpu.SetPSW(psw);
    }
    // Runs until the debugger stops the machine (at most `seconds`).
    bool RunToStop(double seconds = 2.0) {
        m.RunSeconds(seconds);
        return p.IsStoppedInDebugger();
    }
    std::string Line(uint16_t a) {
        std::wstring text;
        uint16_t w[5];
        DecodeContext c = dbg.MakeContext();
        DisassembleInstruction(c, a, text, w);
        const std::wstring plain = StripColorTags(text);
        return std::string(plain.begin(), plain.end());
    }
};

// 030000  JSR PC,@#031000    the call stepped over
// 030004  MOV #101,R0
// 030010  EMT 16             the monitor prints the character
// 030012  BR .
// 031000  JSR PC,@#032000    the routine calls another
// 031004  MOV #4000,R2
// 031010  SOB R2,031010      long enough for frame interrupts to cut in
// 031012  RTS PC
// 032000  RTS PC
void LoadCalls(Rig& r) {
    r.Load(030000, {004737, 031000, 012700, 0101, 0104016, 000777});
    r.Load(031000, {004737, 032000, 012702, 04000, 077201, 000207});
    r.Load(032000, {000207});
}
}  // namespace

TEST(DebuggerMachine, StepOverAStepOutAndRunToLine) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    LoadCalls(r);
    r.Enter(030000);
    const uint64_t frames = r.p.GetFrameCount();

    r.dbg.StepOver();
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 030004);
    EXPECT_EQ(r.cpu.GetRegister(6), 01000) << "SP restored";
    EXPECT_EQ(r.cpu.GetRegister(2), 0);
    EXPECT_GT(r.p.GetFrameCount(), frames) << "the routine ran across frame interrupts";

    r.dbg.StepOver();  // MOV
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 030010);
    r.dbg.StepOver();  // EMT 16 runs the monitor's handler to its return
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 030012);
    EXPECT_EQ(r.cpu.GetRegister(6), 01000);

    // Run to a line inside the inner routine, then step out of it.
    r.Enter(030000);
    r.dbg.RunToLine(032000);
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 032000);
    EXPECT_EQ(r.cpu.GetRegister(6), 01000 - 4);
    r.dbg.StepOut();
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 031004);
    EXPECT_EQ(r.cpu.GetRegister(6), 01000 - 2);
    // Out of the outer routine, past its loop and the interrupts inside it.
    r.dbg.StepOut();
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 030004);
    EXPECT_EQ(r.cpu.GetRegister(6), 01000);

    // Step into a call goes one instruction.
    r.Enter(030000);
    r.dbg.StepInto();
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 031000);
}

TEST(DebuggerMachine, StepOverABranchAfterTheCBug) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    // SEC; SWAB R0; BCS 030010; BR . ; 030010 BR .  — the branch after SWAB
    // sees C clear on this processor, so it falls through.
    r.Load(030000, {000261, 000300, 0103402, 000777, 000240, 000777});
    r.Enter(030000, 01000, 0200);
    r.dbg.StepInto();
    ASSERT_TRUE(r.RunToStop());
    r.dbg.StepInto();
    ASSERT_TRUE(r.RunToStop());
    ASSERT_EQ(r.cpu.GetPC(), 030004);
    ASSERT_TRUE(r.cpu.GetCBugPending());
    StepKind mode = StepKind::Into;
    EXPECT_EQ(r.dbg.PredictStepOver(mode), 030006);
    r.dbg.StepOver();
    ASSERT_TRUE(r.RunToStop());
    EXPECT_EQ(r.cpu.GetPC(), 030006);
}

TEST(DebuggerMachine, MemoryBreakpointOnTheKeyboardRegister) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    ASSERT_TRUE(r.dbg.AddMemoryBreakpoint(0177662, BPT_WRITE));
    r.p.RunUntil(-1);
    r.p.PressKey('A');
    EXPECT_FALSE(r.RunToStop(0.2)) << "no write to the keyboard data";
    r.p.ReleaseKeys();
    r.m.RunSeconds(0.2);

    ASSERT_TRUE(r.dbg.AddMemoryBreakpoint(0177662, BPT_READ | BPT_BYTE));
    r.p.PressKey('B');
    ASSERT_TRUE(r.RunToStop(0.5));
    const std::vector<BreakPointInfo> bps = r.dbg.GetBreakpoints();
    ASSERT_EQ(bps.size(), 2u);
    EXPECT_FALSE(bps[0].hit);
    ASSERT_TRUE(bps[1].hit);
    EXPECT_TRUE(bps[1].hitAccess == CPU_ACCESS_READ || bps[1].hitAccess == CPU_ACCESS_READ_BYTE);
    // The machine stops right after the instruction that read the register.
    const uint16_t at = uint16_t(bps[1].hitInstruction);
    EXPECT_EQ(bps[1].hitInstruction & 0x10000000, 0);
    EXPECT_NE(r.Line(at).find("177662"), std::string::npos) << r.Line(at);
    std::wstring text;
    uint16_t w[5];
    DecodeContext c = r.dbg.MakeContext();
    const int words = DisassembleInstruction(c, at, text, w);
    EXPECT_EQ(r.cpu.GetPC(), uint16_t(at + 2 * words)) << r.Line(at);
    EXPECT_EQ(r.p.GetBoard()->GetKeyStatus() & 0200, 0) << "the read took the key";
    r.p.ReleaseKeys();

    // Continuing clears the hit marks.
    r.dbg.StopOrContinue();
    EXPECT_FALSE(r.dbg.GetBreakpoints()[1].hit);
}

TEST(DebuggerMachine, MemoryBreakpointMasks) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    // MOVB @#20000,R0; MOV @#20000,R0; MOVB R0,@#20001; MOV R0,@#20000; BR .
    r.Load(030000, {0113700, 020000, 013700, 020000, 0110037, 020001, 010037, 020000, 000777});
    struct Case {
        int mask;
        uint16_t stop;
        int access;
    } cases[] = {
        {BPT_READ, 030010, CPU_ACCESS_READ},
        {BPT_READ | BPT_BYTE, 030004, CPU_ACCESS_READ_BYTE},
        {BPT_WRITE | BPT_BYTE, 030020, CPU_ACCESS_WRITE},  // the byte write went to 020001
        {BPT_WRITE, 030020, CPU_ACCESS_WRITE},
    };
    for (const Case& k : cases) {
        r.dbg.RemoveAllBreakpoints();
        ASSERT_TRUE(r.dbg.AddMemoryBreakpoint(020000, k.mask));
        EXPECT_FALSE(r.dbg.AddMemoryBreakpoint(020000, k.mask));
        r.Enter(030000, 01000, 0340);
        r.p.RunUntil(-1);
        ASSERT_TRUE(r.RunToStop(0.1)) << k.mask;
        EXPECT_EQ(r.cpu.GetPC(), k.stop) << k.mask;
        EXPECT_EQ(r.dbg.GetBreakpoints()[0].hitAccess, k.access) << k.mask;
    }
}

// An address breakpoint reached while an interrupt is pending: the machine
// stops before the instruction there; continuing takes the interrupt first,
// and the machine stops at the breakpoint again when the handler returns,
// still before that instruction. Step into takes only the interrupt entry.
TEST(DebuggerMachine, BreakpointWhileAnInterruptPends) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    // MTPS #0 (unmasks), INC R3, BR . ; a device interrupt through 0300 to
    // INC R4, RTI.
    r.Load(030000, {0106427, 0, 005203, 000777});
    r.Load(031000, {005204, 000002});
    r.Load(0300, {031000, 0340});
    r.Enter(030000, 01000, 0340);
    r.cpu.SetRegister(3, 0);
    r.cpu.SetRegister(4, 0);
    ASSERT_TRUE(r.dbg.AddAddressBreakpoint(030004));
    ASSERT_TRUE(r.cpu.RequestInterrupt(0300));  // held by the mask until MTPS
    r.p.RunUntil(-1);
    ASSERT_TRUE(r.RunToStop(0.1));
    EXPECT_EQ(r.cpu.GetPC(), 030004);
    EXPECT_EQ(r.cpu.GetRegister(3), 0);
    EXPECT_EQ(r.cpu.GetQueuedInterrupts(), 1u);
    EXPECT_TRUE(r.dbg.GetBreakpoints()[0].hit);
    EXPECT_EQ(r.dbg.GetBreakpoints()[0].hitInstruction, 030000);

    r.dbg.StepInto();
    ASSERT_TRUE(r.RunToStop(0.1));
    EXPECT_EQ(r.cpu.GetPC(), 031000) << "only the interrupt entry";
    EXPECT_EQ(r.cpu.GetRegister(6), 01000 - 4);

    r.dbg.StopOrContinue();
    ASSERT_TRUE(r.RunToStop(0.5));
    EXPECT_EQ(r.cpu.GetPC(), 030004);
    EXPECT_EQ(r.cpu.GetRegister(3), 0) << "the instruction at the breakpoint has not run";
    const BreakPointInfo bp = r.dbg.GetBreakpoints()[0];
    EXPECT_TRUE(bp.hit);
    EXPECT_EQ(bp.hitInstruction, 031002) << "arrived by the handler's RTI";
    EXPECT_EQ(r.cpu.GetRegister(4), 1);
    EXPECT_EQ(r.cpu.GetQueuedInterrupts(), 0u);

    // Now it runs on; the loop behind never comes back.
    r.dbg.StopOrContinue();
    EXPECT_FALSE(r.RunToStop(0.1));
    EXPECT_EQ(r.cpu.GetRegister(3), 1);
}

TEST(DebuggerMachine, CommandsWithoutAnAddressDoNothing) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    r.Load(030000, {000777});
    r.Enter(030000);
    r.m.host.ClearNotes();
    r.dbg.ToggleBreakpoint(std::nullopt);
    EXPECT_TRUE(r.dbg.GetBreakpoints().empty());
    r.dbg.RunToLine(std::nullopt);
    EXPECT_TRUE(r.p.IsStoppedInDebugger());
    EXPECT_EQ(r.m.host.Count<CRecordingHost::BreakpointRefresh>(), 0u);
    EXPECT_EQ(r.m.host.Count<CRecordingHost::DebugRun>(), 0u);

    r.dbg.ToggleBreakpoint(030000);
    ASSERT_EQ(r.dbg.GetBreakpoints().size(), 1u);
    EXPECT_EQ(r.m.host.Count<CRecordingHost::BreakpointRefresh>(), 1u) << "the breakpoint pane rebuilds its list";
    EXPECT_FALSE(r.dbg.AddAddressBreakpoint(030000));
    r.dbg.ToggleBreakpoint(030000);
    EXPECT_TRUE(r.dbg.GetBreakpoints().empty());
    EXPECT_FALSE(r.dbg.RemoveAddressBreakpoint(030000));
}

TEST(DebuggerMachine, SystemRegistersNeedABoard) {
    {
        machine::Machine none{kBK001001, false};
        none.p->RemoveAllDevices();
        CDebugger dbg(*none.p);
        EXPECT_EQ(dbg.GetSysRegValue(0), 0);
        EXPECT_EQ(dbg.GetSysRegValue(14), 0);
        EXPECT_FALSE(dbg.DebugWriteSystemRegister(1, 5));
        EXPECT_FALSE(dbg.DebugWriteSystemRegister(13, 5));
        EXPECT_FALSE(dbg.DebugWriteSystemRegister(15, 5));
        EXPECT_EQ(dbg.DebugReadAzbkWord(0177130), 0);
    }
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    CBK001001& board = *r.p.GetBoard();
    EXPECT_TRUE(r.dbg.DebugWriteSystemRegister(1, 0101));
    board.SetKeyStatus(0200);
    EXPECT_EQ(r.dbg.GetSysRegValue(1), 0101);
    EXPECT_EQ(r.dbg.GetSysRegValue(0), 0200) << "reading the data row leaves the ready bit";
    EXPECT_TRUE(r.dbg.DebugWriteSystemRegister(13, 0100));
    EXPECT_EQ(r.dbg.GetSysRegValue(13), board.GetSysRegOutput());
    EXPECT_NE(r.dbg.GetSysRegValue(12) & 4, 0);
    EXPECT_TRUE(r.dbg.DebugWriteSystemRegister(10, 01234));
    EXPECT_EQ(r.dbg.GetSysRegValue(10), 01234);
}

// Breakpoints edited and the table rebuilt while the emulation thread runs
// the machine and walks them.
TEST(DebuggerMachine, EditsWhileTheMachineRuns) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Rig r;
    r.Load(030000, {005203, 000776});  // INC R3; BR 030000
    r.Enter(030000);
    r.p.StartEmulation();
    r.p.RunUntil(-1);
    for (int i = 0; i < 200; ++i) {
        r.dbg.AddMemoryBreakpoint(uint16_t(0100 + 2 * (i % 8)), BPT_WRITE);
        r.dbg.AddAddressBreakpoint(uint16_t(0160000 + 2 * i));
        r.dbg.BuildInstructionTable(true);
        if (i % 3 == 0) r.dbg.RemoveAllBreakpoints();
        if (r.p.IsStoppedInDebugger()) r.p.RunUntil(-1);
    }
    ASSERT_TRUE(r.dbg.AddAddressBreakpoint(030002));
    for (int i = 0; i < 2000 && !r.p.IsStoppedInDebugger(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(r.p.IsStoppedInDebugger());
    r.p.StopEmulation();
    EXPECT_EQ(r.cpu.GetPC(), 030002);
}
