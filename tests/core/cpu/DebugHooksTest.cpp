// What the CPU reports to the debugger: every memory access with its code
// and the instruction address, the PC after every step, trap entries.
#include <gtest/gtest.h>

#include <vector>

#include "CpuRig.h"

namespace {
constexpr int32_t kTrap034 = 0x10000000 | 034;  // instruction address while TRAP enters
struct CRecordingHooks : CCPUDebugHooks {
    struct Access {
        uint16_t addr;
        int32_t instr;
        unsigned code;
        bool operator==(const Access&) const = default;
    };
    void OnMemoryAccess(uint16_t addr, int32_t instr, unsigned code) override { accesses.push_back({addr, instr, code}); }
    void OnStepDone(uint16_t pc, int32_t instr) override { steps.push_back({pc, instr}); }
    void OnTrapEntry(const CallFrame& f) override { frames.push_back(f); }
    std::vector<Access> accesses;
    std::vector<std::pair<uint16_t, int32_t>> steps;
    std::vector<CallFrame> frames;
};

TEST(CpuDebugHooks, AccessesStepsAndTrapFrames) {
    CpuRig rig;
    CRecordingHooks hooks;
    rig.cpu.SetDebugHooks(&hooks);
    rig.Load(01000, {0110011, 0005237, 02000, 0104400});  // MOVB R0,(R1); INC @#2000; TRAP 0
    rig.Load(034, {04000, 0});
    rig.cpu.SetPC(01000);
    rig.cpu.SetRegister(1, 02001);
    rig.cpu.SetRegister(6, 0700);
    // Nothing armed: no reports, except the trap entries.
    rig.Step();
    EXPECT_TRUE(hooks.accesses.empty());
    EXPECT_TRUE(hooks.steps.empty());
    rig.cpu.ArmDebugHooks(true, true);
    rig.Step();
    rig.Step();
    using A = CRecordingHooks::Access;
    const std::vector<A> expected = {
        {01002, 01002, CPU_ACCESS_READ},  {01004, 01002, CPU_ACCESS_READ},  {02000, 01002, CPU_ACCESS_READ},
        {02000, 01002, CPU_ACCESS_WRITE}, {01006, 01006, CPU_ACCESS_READ},  {0676, kTrap034, CPU_ACCESS_WRITE},
        {0674, kTrap034, CPU_ACCESS_WRITE}, {034, kTrap034, CPU_ACCESS_READ}, {036, kTrap034, CPU_ACCESS_READ},
    };
    EXPECT_EQ(hooks.accesses, expected);
    ASSERT_EQ(hooks.steps.size(), 2u);
    EXPECT_EQ(hooks.steps[0], (std::pair<uint16_t, int32_t>{01006, 01002}));
    EXPECT_EQ(hooks.steps[1], (std::pair<uint16_t, int32_t>{04000, kTrap034}));
    ASSERT_EQ(hooks.frames.size(), 1u);
    EXPECT_EQ(hooks.frames[0].instructionAddress, kTrap034);
    EXPECT_EQ(hooks.frames[0].instruction, 0177777);
    EXPECT_EQ(hooks.frames[0].spAtFetch, 0700);
    EXPECT_EQ(hooks.frames[0].spAfter, 0674);
    // A byte access is reported with the byte code.
    hooks.accesses.clear();
    rig.Load(04000, {0110011});
    rig.Step();
    ASSERT_EQ(hooks.accesses.size(), 2u);
    EXPECT_EQ(hooks.accesses[1], (A{02001, 04000, CPU_ACCESS_WRITE_BYTE}));
    rig.cpu.SetDebugHooks(nullptr);
    rig.Step();  // no hooks: nothing is called
}

// With watch maps, only the addresses and new PCs in them are reported.
TEST(CpuDebugHooks, WatchMapsFilterTheReports) {
    CpuRig rig;
    CRecordingHooks hooks;
    rig.cpu.SetDebugHooks(&hooks);
    rig.Load(01000, {0005237, 02000, 0005237, 02002, 000240});  // INC @#2000; INC @#2002; NOP
    uint64_t memory[1024] = {}, steps[1024] = {};
    memory[02002 >> 6] |= uint64_t(1) << (02002 & 63);
    steps[01010 >> 6] |= uint64_t(1) << (01010 & 63);
    rig.cpu.SetDebugWatchMaps(memory, steps);
    rig.cpu.ArmDebugHooks(true, true);
    rig.cpu.SetPC(01000);
    rig.Step();
    rig.Step();
    using A = CRecordingHooks::Access;
    EXPECT_EQ(hooks.accesses, (std::vector<A>{{02002, 01004, CPU_ACCESS_READ}, {02002, 01004, CPU_ACCESS_WRITE}}));
    ASSERT_EQ(hooks.steps.size(), 1u);
    EXPECT_EQ(hooks.steps[0].first, 01010);
    rig.cpu.SetDebugWatchMaps(nullptr, nullptr);
    rig.cpu.SetDebugHooks(nullptr);
}
}  // namespace
