// The handler table against an independent list of reserved words, under
// every combination of the EIS, FIS and 1801VM1G settings.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "CpuRig.h"

namespace {
using Ranges = std::vector<std::pair<unsigned, unsigned>>;

// Words the K1801VM1 does not decode, whatever the settings.
const Ranges kAlwaysReserved = {
    {0000007, 0000007}, {0000020, 0000077}, {0000210, 0000237}, {0006500, 0006677},
    {0007000, 0007777}, {0075040, 0076777}, {0106500, 0106677}, {0107000, 0107777},
    {0170000, 0177777},
};

// Both ends of a range count as inside, so a single word is written as a pair of equal numbers.
// The ranges need no order, and an empty list matches nothing.
bool In(const Ranges& r, unsigned w) {
    for (auto [a, b] : r) {
        if (w >= a && w <= b) return true;
    }
    return false;
}

TEST(CpuDispatchTable, ReservedWordsUnderEveryOptionSet) {
    // Bit 0 drives EIS, bit 1 FIS and bit 2 VM1G, so bits = 5 tests EIS with VM1G and without FIS.
    for (int bits = 0; bits < 8; ++bits) {
        CPUOptions opt;
        opt.emulateEIS = bits & 1;
        opt.emulateFIS = bits & 2;
        opt.emulateVM1G = bits & 4;
        Ranges reserved = kAlwaysReserved;
        // MUL is decoded under either option, so its words are reserved only when both are off;
        // DIV, ASH and ASHC need EIS itself.
        if (!opt.emulateEIS && !opt.emulateVM1G) reserved.push_back({0070000, 0070777});
        if (!opt.emulateEIS) reserved.push_back({0071000, 0073777});
        if (!opt.emulateFIS) reserved.push_back({0075000, 0075037});
        CSystemBus bus;
        CCPU cpu(bus, opt);
        int wrong = 0;
        // The counter must be wider than 16 bits: a uint16_t would wrap to 0 before reaching
        // 0200000, and the loop would not end on a correct table.
        for (unsigned w = 0; w < 0200000 && wrong < 5; ++w) {
            const bool isReserved = cpu.GetHandler(uint16_t(w)) == CCPU::ReservedHandler();
            if (isReserved != In(reserved, w)) {
                ADD_FAILURE() << "word " << Octal(w) << (isReserved ? " reserved" : " decoded") << " with EIS "
                              << opt.emulateEIS << " FIS " << opt.emulateFIS << " VM1G " << opt.emulateVM1G;
                ++wrong;
            }
        }
    }
}

TEST(CpuDispatchTable, TableFollowsTheOptionsOnlyWhenRebuilt) {
    CSystemBus bus;
    CCPU cpu(bus);
    EXPECT_EQ(cpu.GetHandler(0072000), CCPU::ReservedHandler());
    CPUOptions opt;
    opt.emulateEIS = true;
    cpu.SetOptions(opt);
    cpu.CreateCommandTable();  // a table exists: nothing changes
    EXPECT_EQ(cpu.GetHandler(0072000), CCPU::ReservedHandler());
    // The release has to come first, since CreateCommandTable keeps an existing table and the new
    // EIS setting would not reach the handlers.
    cpu.ReleaseCommandTable();
    cpu.CreateCommandTable();
    EXPECT_NE(cpu.GetHandler(0072000), CCPU::ReservedHandler());
}

TEST(CpuDispatchTable, ReservedWordsTrapTo010AndFISOffIsNot0244) {
    for (uint16_t word : {uint16_t(0000007), uint16_t(0000077), uint16_t(0000210), uint16_t(0006500),
                          uint16_t(0007123), uint16_t(0075000), uint16_t(0076777), uint16_t(0106600),
                          uint16_t(0107777), uint16_t(0170000), uint16_t(0177777), uint16_t(0071000)}) {
        CpuRig rig;
        rig.Load(010, {04000, 0});
        // The two vectors lead to different addresses, so PC 04000 proves that 0075000 went
        // through 010 and not 0244.
        rig.Load(0244, {05000, 0});
        rig.Load(01000, {word});
        rig.cpu.SetPC(01000);
        rig.cpu.SetRegister(6, 0700);
        EXPECT_EQ(rig.Step(), 40) << Octal(word);
        EXPECT_EQ(rig.cpu.GetPC(), 04000) << Octal(word);
        // The trap pushes the PSW at 0676 and then the PC at 0674; the saved PC points behind the
        // reserved word.
        EXPECT_EQ(rig.board->Word(0674), 01002) << Octal(word);
    }
}

TEST(CpuDispatchTable, FloatingPointWordsGoToTheUnitWhenOn) {
    CPUOptions opt;
    opt.emulateFPU = true;
    CpuRig rig(opt);
    rig.Load(010, {04000, 0});
    rig.Load(01000, {0170000});  // CFCC
    rig.cpu.SetPC(01000);
    EXPECT_EQ(rig.Step(), 8);
    EXPECT_EQ(rig.cpu.GetPC(), 01002);
}

// The FPU option is read at every step: switching it on a built CPU sends the
// next floating-point word to the unit, or back to the reserved-word trap.
TEST(CpuDispatchTable, FloatingPointOptionSwitchedOnARunningCpu) {
    CpuRig rig;
    rig.Load(010, {04000, 0});
    rig.Load(01000, {0170000});  // CFCC
    CPUOptions opt = rig.cpu.GetOptions();
    for (bool fpu : {true, false, true}) {
        opt.emulateFPU = fpu;
        rig.cpu.SetOptions(opt);
        rig.cpu.SetPC(01000);
        // The trap in the middle pass leaves SP at 0674, so PC and SP are set again before each
        // step.
        rig.cpu.SetRegister(6, 0700);
        EXPECT_EQ(rig.Step(), fpu ? 8 : 40) << fpu;
        EXPECT_EQ(rig.cpu.GetPC(), fpu ? 01002 : 04000) << fpu;
    }
}
}  // namespace
