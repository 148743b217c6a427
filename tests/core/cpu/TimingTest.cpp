// Every addressing-mode combination costs what the BK-0010 and BK-0011
// timing tables say, with RAM operands (no waits).
#include <gtest/gtest.h>

#include "CpuRig.h"

namespace {
// Runs one instruction word with both operand registers and every pointer
// and index in RAM far from the code; returns its cost.
int32_t Cost(const CPUOptions& opt, MPIDeviceID board, uint16_t word) {
    CpuRig rig(opt, board);
    // Each word holds the address of another RAM word, so a pointer fetched in a deferred mode
    // leads to RAM as well. The fill must come before the Load, or it would overwrite the
    // instruction.
    for (uint32_t a = 0; a < 0160000; a += 2) rig.board->SetWord(uint16_t(a), 030000);
    // Two index words, as mode 6 or 7 on both sides takes one for each operand: 030000 + 0100
    // gives 030100, still in the filled area.
    rig.Load(01000, {word, 0100, 0100});
    for (int r = 0; r < 6; ++r) rig.cpu.SetRegister(r, 030000);
    rig.cpu.SetRegister(6, 030000);
    rig.cpu.SetPC(01000);
    // With Z clear the BNE among the fixed words (0001001) is taken.
    rig.cpu.SetPSW(0);
    return rig.Step();
}

TEST(CpuTiming, EveryModeOfEveryTable) {
    CPUOptions eis;
    // Needed for MUL and DIV; the other two loops run with the default options.
    eis.emulateEIS = true;
    for (MPIDeviceID board : {MPIDeviceID(MPI_BK001001), MPIDeviceID(MPI_BK0011M)}) {
        const CPUTimingSet& t = board == MPI_BK0011M ? g_CPUTimingBK0011 : g_CPUTimingBK0010;
        struct Two {
            const char* name;
            uint16_t base;
            const int32_t* table;
        };
        // Byte and word forms share a table. What counts is whether the destination is written
        // (mov), read (cmp) or both (twoModify).
        const Two two[] = {{"MOV", 0010000, t.mov},       {"MOVB", 0110000, t.mov},     {"CMP", 0020000, t.cmp},
                           {"BITB", 0130000, t.cmp},      {"BIC", 0040000, t.twoModify}, {"BISB", 0150000, t.twoModify},
                           {"ADD", 0060000, t.twoModify}, {"SUB", 0160000, t.twoModify}};
        for (const Two& op : two) {
            for (int sm = 0; sm < 8; ++sm) {
                for (int dm = 0; dm < 8; ++dm) {
                    // The source is R0 and the destination R1, so stepping one pointer never moves
                    // the other. MOV with sm 2 and dm 3 gives 0012031, MOV (R0)+,@(R1)+, and table
                    // entry 2 * 8 + 3 = 19.
                    const uint16_t w = uint16_t(op.base | (sm << 9) | (0 << 6) | (dm << 3) | 1);
                    EXPECT_EQ(Cost({}, board, w), op.table[sm * 8 + dm]) << op.name << " " << Octal(w);
                }
            }
        }
        struct One {
            const char* name;
            uint16_t base;
            const int32_t* table;
            int extra;
            int firstMode;
        };
        // MUL and DIV cost a fixed extra on top of the operand read. JMP and JSR start at mode 1,
        // since a register has no address to jump to; JMP R0 is among the fixed words below, at
        // the INTERRUPT cost.
        const One one[] = {{"CLR", 0005000, t.oneModify, 0, 0},  {"COMB", 0105100, t.oneModify, 0, 0},
                           {"ASL", 0006300, t.oneModify, 0, 0},  {"SWAB", 0000300, t.oneModify, 0, 0},
                           {"SXT", 0006700, t.oneModify, 0, 0},  {"MFPS", 0106700, t.oneModify, 0, 0},
                           {"TST", 0005700, t.oneRead, 0, 0},    {"TSTB", 0105700, t.oneRead, 0, 0},
                           {"MTPS", 0106400, t.mtps, 0, 0},      {"XOR", 0074000, t.xorOp, 0, 0},
                           {"JMP", 0000100, t.jmp, 0, 1},        {"JSR", 0004000, t.jsr, 0, 1},
                           {"MUL", 0070000, t.oneRead, 96, 0},   {"DIV", 0071000, t.oneRead, 112, 0}};
        for (const One& op : one) {
            for (int dm = op.firstMode; dm < 8; ++dm) {
                const uint16_t w = uint16_t(op.base | (dm << 3) | 1);
                EXPECT_EQ(Cost(eis, board, w), op.table[dm] + op.extra) << op.name << " " << Octal(w);
            }
        }
        const std::pair<uint16_t, int> fixed[] = {
            {0000240, t.base[CPUTimingSet::IDLE]},  {0000001, t.base[CPUTimingSet::WAIT]},
            {0000002, t.base[CPUTimingSet::RTI]},   {0000006, t.base[CPUTimingSet::RTI]},
            {0000005, t.base[CPUTimingSet::RESET]}, {0000400, t.base[CPUTimingSet::BRANCH]},
            {0001001, t.base[CPUTimingSet::BRANCH]}, {0000207, t.base[CPUTimingSet::RTS]},
            {0006401, t.base[CPUTimingSet::MARK]},  {0000003, t.base[CPUTimingSet::EMT]},
            {0104000, t.base[CPUTimingSet::EMT]},   {0104400, t.base[CPUTimingSet::EMT]},
            {0000004, t.base[CPUTimingSet::IOT]},   {0077001, t.base[CPUTimingSet::SOB]},
            {0000007, t.base[CPUTimingSet::INTERRUPT]}, {0000100, t.base[CPUTimingSet::INTERRUPT]},
            {0000000, t.base[CPUTimingSet::HALT]},  {0000010, t.base[CPUTimingSet::HALT]},
        };
        // SOB (0077001) finds 030000 in R0, so it counts down to a nonzero value and branches.
        for (auto [w, cost] : fixed) {
            EXPECT_EQ(Cost({}, board, w), cost) << Octal(w) << " on " << std::hex << board;
        }
    }
}
}  // namespace
