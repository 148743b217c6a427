// Operand access: the CPU's addressing modes with the FPU's operand lengths,
// immediate mode, accumulators and registers in mode 0.
#include "FPUTestSupport.h"

using namespace fpop;

namespace {

constexpr uint16_t DATA = 02000;
constexpr uint64_t VALUE = 0x40530049009200DBull;  // 040123 000111 000222 000333

} // namespace

TEST_F(FPUTest, FloatOperandInEveryMode)
{
    struct Case {
        const char* name;
        int mode, reg;
        uint16_t regBefore;
        std::initializer_list<uint16_t> following;
        uint16_t regAfterF, regAfterD;  // the register named by the operand
        uint16_t pcAfter;
    };
    const Case cases[] = {
        {"(R2)", 1, 2, DATA, {}, DATA, DATA, START + 2},
        {"(R2)+ steps by the length", 2, 2, DATA, {}, DATA + 4, DATA + 8, START + 2},
        {"@(R2)+ steps by 2", 3, 2, 04000, {}, 04002, 04002, START + 2},
        {"-(R2) steps by the length", 4, 2, 0, {}, DATA, DATA, START + 2},
        {"@-(R2) steps by 2", 5, 2, 04002, {}, 04000, 04000, START + 2},
        {"X(R2)", 6, 2, 01000, {01000}, 01000, 01000, START + 4},
        {"@X(R2)", 7, 2, 01000, {03000}, 01000, 01000, START + 4},
        {"relative", 6, 7, 0, {DATA - (START + 4)}, START + 4, START + 4, START + 4},
        {"@#absolute", 3, 7, 0, {DATA}, START + 4, START + 4, START + 4},
    };
    for (const bool dbl : {false, true}) {
        for (const Case& c : cases) {
            SetFPS(dbl ? CFPU::FPS_FD : 0);
            host.mem.fill(0);
            PutFloat(DATA, VALUE, 4);
            host.Poke(04000, DATA);
            const uint16_t before = c.mode == 4 ? static_cast<uint16_t>(DATA + (dbl ? 8 : 4)) : c.regBefore;
            host.regs[2] = before;
            fpu.SetAccumulator(1, 0x1111222233334444ull);
            Run(Op(LDF, 1, c.mode, c.reg), c.following);
            const std::string what = std::string(c.name) + (dbl ? " D" : " F");
            const uint64_t expected = dbl ? VALUE : ((VALUE >> 32 << 32) | 0x33334444ull);
            EXPECT_EQ(Words(fpu.GetAccumulator(1)), Words(expected)) << what;
            if (c.reg != 7) {
                EXPECT_EQ(host.regs[2], dbl ? c.regAfterD : c.regAfterF) << what;
            }
            EXPECT_EQ(host.regs[7], c.pcAfter) << what;
        }
    }
}

TEST_F(FPUTest, ImmediateModeSuppliesOneWord)
{
    // LDF #1: the upper half becomes 040200 000000, the lower half stays.
    fpu.SetAccumulator(0, 0x1111222233334444ull);
    Run(Op(LDF, 0, 2, 7), {040200, 0177777});
    EXPECT_EQ(Words(fpu.GetAccumulator(0)), "040200 000000 031463 042104");
    EXPECT_EQ(host.regs[7], START + 4);

    SetFPS(CFPU::FPS_FD);
    Run(Op(LDF, 0, 2, 7), {040200, 0177777, 0177777, 0177777});
    EXPECT_EQ(Words(fpu.GetAccumulator(0)), "040200 000000 000000 000000");
    EXPECT_EQ(host.regs[7], START + 4);

    // A store in immediate mode writes that one word (into the instruction
    // stream, as on the real machine).
    fpu.SetAccumulator(0, VALUE);
    Run(Op(STF, 0, 2, 7), {0, 0});
    EXPECT_EQ(host.Peek(START + 2), 040123);
    EXPECT_EQ(host.Peek(START + 4), 0);
}

TEST_F(FPUTest, ModeZeroNamesAccumulators)
{
    fpu.SetAccumulator(5, VALUE);
    fpu.SetAccumulator(2, 0x1111222233334444ull);
    SetFPS(CFPU::FPS_FD);
    Run(Op(LDF, 2, 0, 5));
    EXPECT_EQ(fpu.GetAccumulator(2), VALUE);

    // F mode: only the upper halves move.
    SetFPS(0);
    fpu.SetAccumulator(3, 0x1111222233334444ull);
    Run(Op(STF, 2, 0, 3));
    EXPECT_EQ(Words(fpu.GetAccumulator(3)), "040123 000111 031463 042104");

    // AC6 and AC7 do not exist: an opcode error before anything changes.
    for (const uint16_t instr : {Op(LDF, 0, 0, 6), Op(STF, 1, 0, 7), Op(CLRF, 0, 0, 6), Op(ADDF, 0, 0, 7),
                                 Op(STCFD, 0, 0, 6), Op(LDCDF, 0, 0, 7), Op(MODF, 0, 0, 6)}) {
        host.traps.clear();
        SetFPS(CFPU::FPS_FD | 015);
        for (int i = 0; i < 6; ++i)
            fpu.SetAccumulator(i, VALUE + i);
        Run(instr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(fpu.GetAccumulator(i), VALUE + i) << Octal(instr);
        EXPECT_EQ(fpu.GetFPS(), CFPU::FPS_FER | CFPU::FPS_FD | 015) << Octal(instr);
        EXPECT_EQ(fpu.GetFEC(), 2) << Octal(instr);
        ASSERT_EQ(host.traps.size(), 1u) << Octal(instr);
    }
}

TEST_F(FPUTest, IntegerOperands)
{
    // Mode 0: the register is the high word; a long read gets a low word of 0.
    host.regs[3] = 2;
    SetFPS(CFPU::FPS_FL | CFPU::FPS_FD);
    Run(Op(LDCIF, 0, 0, 3));
    EXPECT_EQ(Words(fpu.GetAccumulator(0)), Words(PatD(0, 128 + 18, 0)));  // 2 * 65536

    // Autoincrement steps by 4 for a long integer, by 2 for a short one.
    host.regs[2] = DATA;
    host.Poke(DATA, 0);
    host.Poke(DATA + 2, 3);
    Run(Op(LDCIF, 0, 2, 2));
    EXPECT_EQ(Words(fpu.GetAccumulator(0)), Words(PatD(0, 130, 1ull << 54)));  // 3
    EXPECT_EQ(host.regs[2], DATA + 4);
    SetFPS(CFPU::FPS_FD);
    host.Poke(DATA + 4, 0177775);
    Run(Op(LDCIF, 0, 2, 2));
    EXPECT_EQ(Words(fpu.GetAccumulator(0)), Words(PatD(1, 130, 1ull << 54)));  // -3
    EXPECT_EQ(host.regs[2], DATA + 6);

    // STCFL to a register stores the high word only; to memory both words,
    // high first; in immediate mode one word.
    SetFPS(CFPU::FPS_FL | CFPU::FPS_FD);
    fpu.SetAccumulator(1, PatD(1, 128 + 17, 0));  // -65536 = 0177777 0000000
    Run(Op(STCFI, 1, 0, 4));
    EXPECT_EQ(host.regs[4], 0177777);
    host.regs[2] = 03000;
    Run(Op(STCFI, 1, 1, 2));
    EXPECT_EQ(host.Peek(03000), 0177777);
    EXPECT_EQ(host.Peek(03002), 0);
    Run(Op(STCFI, 1, 2, 7), {1, 1});
    EXPECT_EQ(host.Peek(START + 2), 0177777);
    EXPECT_EQ(host.Peek(START + 4), 1);
    EXPECT_EQ(host.regs[7], START + 4);

    // STST: FEC then FEA; a register or an immediate word takes FEC only.
    fpu.SetFEC(6);
    fpu.SetFEA(012346);
    Run(Op(STST, 0, 1, 2));
    EXPECT_EQ(host.Peek(03000), 6);
    EXPECT_EQ(host.Peek(03002), 012346);
    Run(Op(STST, 0, 0, 1));
    EXPECT_EQ(host.regs[1], 6);
    Run(Op(STST, 0, 2, 7), {0, 0});
    EXPECT_EQ(host.Peek(START + 2), 6);
    EXPECT_EQ(host.Peek(START + 4), 0);
    EXPECT_EQ(host.regs[7], START + 4);
    EXPECT_FALSE(Trapped());
}

// Conditions that no FP11 error code names are reported as opcode errors
// (code 2); the access or the register transfer still happens.
TEST_F(FPUTest, OddAddressesAndStackOrPCAsIntegerRegister)
{
    SetFPS(CFPU::FPS_FD);
    host.regs[0] = DATA + 1;
    Run(Op(LDF, 0, 1, 0));
    EXPECT_EQ(fpu.GetFEC(), 2);
    EXPECT_EQ(host.reads, (std::vector<uint16_t>{DATA + 1, DATA + 3, DATA + 5, DATA + 7}));
    ASSERT_EQ(host.traps.size(), 1u);

    host.traps.clear();
    fpu.SetFEC(0);
    host.regs[6] = 0700;
    fpu.SetAccumulator(0, PatD(0, 130, 0));  // 2
    Run(Op(STEXP, 0, 0, 6));
    EXPECT_EQ(host.regs[6], 2) << "SP is still written";
    EXPECT_EQ(fpu.GetFEC(), 2);
    EXPECT_EQ(host.traps.size(), 1u);
}
