// The handler table, the status instructions, the one-operand and
// conversion instructions, errors and traps.
#include "FPUTestSupport.h"

using namespace fpop;

namespace {
// Octal byte addresses. Operands are read at DATA and results stored at OUT, 01000 bytes higher,
// so a store cannot overwrite the operand under test.
constexpr uint16_t DATA = 02000;
constexpr uint16_t OUT = 03000;
} // namespace

TEST_F(FPUTest, WordsWithoutAnInstructionAreOpcodeErrors)
{
    // Walks all 64 words of the group. Five of them are instructions (170000 to 170002, 170011,
    // 170012), and the other 59 must raise error code 2.
    for (uint32_t word = 0170000; word <= 0170077; ++word) {
        const bool defined = word <= 0170002 || word == 0170011 || word == 0170012;
        host.traps.clear();
        // Cleared for every word because SETD and SETL leave mode bits behind, and the check at
        // the end of the loop wants FER and nothing else in the status.
        SetFPS(0);
        fpu.SetFEC(0);
        EXPECT_EQ(Run(static_cast<uint16_t>(word)), 8);
        EXPECT_EQ(host.regs[7], START + 2);
        if (defined) {
            EXPECT_TRUE(host.traps.empty()) << Octal(word);
            continue;
        }
        ASSERT_EQ(host.traps.size(), 1u) << Octal(word);
        EXPECT_EQ(host.traps[0].vector, 0244);
        // The trap sees the PC already past the word, while FEA holds the address of the failing
        // word itself.
        EXPECT_EQ(host.traps[0].pc, START + 2);
        EXPECT_EQ(fpu.GetFEC(), 2);
        EXPECT_EQ(fpu.GetFEA(), START);
        EXPECT_EQ(fpu.GetFPS(), CFPU::FPS_FER);
    }
}

TEST_F(FPUTest, StatusInstructions)
{
    SetFPS(0);
    Run(SETD);
    Run(SETL);
    EXPECT_EQ(fpu.GetFPS(), CFPU::FPS_FD | CFPU::FPS_FL);
    Run(SETF);
    EXPECT_EQ(fpu.GetFPS(), CFPU::FPS_FL);
    Run(SETI);
    EXPECT_EQ(fpu.GetFPS(), 0);

    // LDFPS loads every bit; STFPS never shows bits 4, 12 and 13.
    const uint16_t loaded = 0030377 | CFPU::FPS_FIUV;  // FER and FID clear: no trap
    // Mode 2 on register 7 is immediate addressing: the operand is the word that follows the
    // instruction.
    Run(Op(LDFPS, 0, 2, 7), {loaded});
    EXPECT_EQ(fpu.GetFPS(), loaded);
    host.regs[1] = OUT;
    Run(Op(STFPS, 0, 1, 1));
    // The mask 0147757 has zeros at bits 4, 12 and 13 only, so the 0030377 part comes back as
    // 0357. The register itself still holds the full value, as checked above.
    EXPECT_EQ(host.Peek(OUT), loaded & 0147757);

    // CFCC copies FN FZ FV FC into the CPU's condition codes only.
    SetFPS(CFPU::FPS_FN | CFPU::FPS_FC);
    // The low four bits start as 1110 and must become 1001, so this shows codes being cleared as
    // well as set. The twelve bits above them stay.
    host.psw = 0177776;
    Run(CFCC);
    EXPECT_EQ(host.psw, 0177771);
}

TEST_F(FPUTest, OneOperandInstructions)
{
    struct Case {
        const char* name;
        uint16_t op;
        uint64_t before, after;
        uint16_t codes;
    };
    // An exponent field of 0 makes the number count as zero whatever the sign and fraction hold.
    // FN still follows the sign bit, which is why TSTF reports FN and FZ together here.
    const uint64_t dirtyZero = PatF(1, 0, 0123);
    const uint64_t minusTwo = TWO | (1ull << 63);
    const Case cases[] = {
        {"CLRF", CLRF, minusTwo, 0, CFPU::FPS_FZ},
        {"TSTF negative", TSTF, minusTwo, minusTwo, CFPU::FPS_FN},
        {"TSTF dirty zero", TSTF, dirtyZero, dirtyZero, CFPU::FPS_FN | CFPU::FPS_FZ},
        {"ABSF", ABSF, minusTwo, TWO, 0},
        {"ABSF of a dirty zero is exact zero", ABSF, dirtyZero, 0, CFPU::FPS_FZ},
        {"NEGF", NEGF, TWO, minusTwo, CFPU::FPS_FN},
        {"NEGF of a dirty zero is exact zero", NEGF, dirtyZero, 0, CFPU::FPS_FZ},
    };
    // FV and FC are set before each instruction, so expected codes without them show that the
    // instruction clears both.
    for (const Case& c : cases) {
        // Written back to the same place: (R1)+ is stepped once.
        SetFPS(CFPU::FPS_FV | CFPU::FPS_FC);
        PutFloat(DATA, c.before, 2);
        // Marker in the word just after the two-word operand. It changes if an instruction writes
        // back four words in F mode.
        host.Poke(DATA + 4, 0125252);
        host.regs[1] = DATA;
        Run(Op(c.op, 0, 2, 1));
        EXPECT_EQ(Words(GetFloat(DATA, 2)), Words(c.after)) << c.name;
        EXPECT_EQ(host.Peek(DATA + 4), 0125252) << c.name;
        // An F operand is two words, so one step adds 4. Working out the address again for the
        // write would leave R1 at DATA + 8.
        EXPECT_EQ(host.regs[1], DATA + 4) << c.name;
        EXPECT_EQ(Codes(), c.codes) << c.name;
    }

    // On an accumulator in F mode only the upper half changes.
    fpu.SetAccumulator(4, minusTwo | 0x12345678);
    Run(Op(NEGF, 0, 0, 4));
    EXPECT_EQ(fpu.GetAccumulator(4), TWO | 0x12345678);
}

TEST_F(FPUTest, CompareSetsCodesOfSourceMinusAC)
{
    struct Case {
        uint64_t src, ac;
        uint16_t codes;
    };
    // The codes describe source minus AC: 1 - 2 is negative, hence FN for the first row. In the
    // last row both are zeros of opposite sign, and FN would appear if the sign came from AC.
    const Case cases[] = {
        {ONE, TWO, CFPU::FPS_FN},
        {TWO, ONE, 0},
        {ONE, ONE, CFPU::FPS_FZ},
        {0, TWO, CFPU::FPS_FN},  // a zero source gives -AC
        {TWO | (1ull << 63), 0, CFPU::FPS_FN},
        {PatF(0, 0, 7), PatF(1, 0, 0), CFPU::FPS_FZ},  // both zero: the source decides
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SetFPS(CFPU::FPS_FV | CFPU::FPS_FC);
        fpu.SetAccumulator(0, c.ac);
        PutFloat(DATA, c.src, 2);
        host.regs[0] = DATA;
        Run(Op(CMPF, 0, 1, 0));
        EXPECT_EQ(Codes(), c.codes) << i;
        // A compare only sets codes and must not write the difference back.
        EXPECT_EQ(fpu.GetAccumulator(0), c.ac) << i;
    }
}

TEST_F(FPUTest, ExponentInstructions)
{
    struct Case {
        uint64_t ac;
        uint16_t stored;
        uint16_t codes;
    };
    // The stored value is the exponent field minus 128: 1.0 has field 129 and gives 1, 0.5 has 128
    // and gives 0, 0.25 has 127 and gives -1, which is 0177777. The codes describe this stored
    // integer, not the number in the accumulator, so 0.5 sets FZ.
    const Case cases[] = {
        {ONE, 1, 0},
        {HALF, 0, CFPU::FPS_FZ},
        {QUARTER | (1ull << 63), 0177777, CFPU::FPS_FN},
        {PatF(0, 0, 5), 0, CFPU::FPS_FZ},
    };
    for (const Case& c : cases) {
        SetFPS(CFPU::FPS_FV | CFPU::FPS_FC);
        // All four CPU codes start set, so the later check proves that they are replaced by the
        // FPU's codes while the 0340 bits stay.
        host.psw = 0340 | 017;
        fpu.SetAccumulator(3, c.ac);
        host.regs[0] = OUT;
        Run(Op(STEXP, 3, 1, 0));
        EXPECT_EQ(host.Peek(OUT), c.stored);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(host.psw, 0340 | c.codes);
    }

    // LDEXP keeps sign and fraction.
    fpu.SetAccumulator(1, PatF(1, 129, 7));
    Run(Op(LDEXP, 1, 2, 7), {static_cast<uint16_t>(-5)});
    // The new field is 128 - 5 = 123. FN comes from the sign of the number, not from the negative
    // exponent operand.
    EXPECT_EQ(fpu.GetAccumulator(1), PatF(1, 123, 7));
    EXPECT_EQ(Codes(), CFPU::FPS_FN);
}

TEST_F(FPUTest, DivideByZero)
{
    for (const bool disabled : {false, true}) {
        host.traps.clear();
        fpu.SetFEC(0);
        fpu.SetFEA(0);
        // FV is set beforehand to show that a division by zero stops before the codes are updated.
        // AC must keep its old value for the same reason.
        SetFPS(static_cast<uint16_t>(CFPU::FPS_FV | (disabled ? CFPU::FPS_FID : 0)));
        fpu.SetAccumulator(0, TWO);
        // An immediate float takes a single word, the top one, so the PC ends at START + 4: two
        // bytes of instruction and two of operand.
        Run(Op(DIVF, 0, 2, 7), {0});
        EXPECT_EQ(fpu.GetAccumulator(0), TWO);
        EXPECT_EQ(fpu.GetFPS() & CFPU::FPS_FER, CFPU::FPS_FER);
        EXPECT_EQ(Codes(), CFPU::FPS_FV) << "condition codes unchanged";
        // With FID set the error shows only as FER: no trap is taken, and FEC and FEA keep the
        // zeros written above.
        if (disabled) {
            EXPECT_TRUE(host.traps.empty());
            EXPECT_EQ(fpu.GetFEC(), 0);
            EXPECT_EQ(fpu.GetFEA(), 0);
        } else {
            ASSERT_EQ(host.traps.size(), 1u);
            EXPECT_EQ(host.traps[0].vector, 0244);
            EXPECT_EQ(host.traps[0].pc, START + 4) << "the PC after the operands";
            EXPECT_EQ(fpu.GetFEC(), 4);
            EXPECT_EQ(fpu.GetFEA(), START);
        }
    }

    // A zero accumulator stays as it is.
    SetFPS(0);
    host.traps.clear();
    fpu.SetAccumulator(0, PatF(1, 0, 3));
    // 040200 is the top word of 1.0. The dividend keeps its sign and fraction bits instead of
    // being cleaned to an exact zero, and the codes are taken from it.
    Run(Op(DIVF, 0, 2, 7), {040200});
    EXPECT_EQ(fpu.GetAccumulator(0), PatF(1, 0, 3));
    EXPECT_EQ(Codes(), CFPU::FPS_FN | CFPU::FPS_FZ);
    EXPECT_TRUE(host.traps.empty());
}

TEST_F(FPUTest, ErrorIsKeptUntilLDFPS)
{
    Run(0170077);
    ASSERT_EQ(fpu.GetFPS(), CFPU::FPS_FER);
    // Neither a successful load nor a mode change may clear FER; only replacing the whole status
    // does.
    Run(Op(LDF, 0, 2, 7), {040200});
    Run(SETD);
    EXPECT_EQ(fpu.GetFPS() & CFPU::FPS_FER, CFPU::FPS_FER);
    Run(Op(LDFPS, 0, 2, 7), {0});
    EXPECT_EQ(fpu.GetFPS(), 0);

    // Reset clears status and error registers; the machine reset clears the
    // accumulators.
    Run(0170077);
    // The failing word just run left FER and code 2 behind, so the zeros expected after BusReset
    // are not simply left over from the start.
    fpu.SetAccumulator(5, ONE);
    fpu.BusReset();
    EXPECT_EQ(fpu.GetFPS(), 0);
    EXPECT_EQ(fpu.GetFEC(), 0);
    EXPECT_EQ(fpu.GetFEA(), 0);
    EXPECT_EQ(fpu.GetAccumulator(5), ONE);
    fpu.ResetAccumulators();
    EXPECT_EQ(fpu.GetAccumulator(5), 0u);
}

// When several conditions meet in one instruction the first one met is
// reported: minus zero (met while reading) before division by zero.
TEST_F(FPUTest, FirstConditionIsReported)
{
    SetFPS(CFPU::FPS_FIUV);
    // 0100000 has the sign set and a zero exponent, so it is both an undefined variable (12) and a
    // zero divisor (4).
    Run(Op(DIVF, 0, 2, 7), {0100000});
    EXPECT_EQ(fpu.GetFEC(), 12);
    EXPECT_EQ(host.traps.size(), 1u) << "one trap per instruction";
}

TEST_F(FPUTest, BusErrorLeavesTheUnit)
{
    // In D mode the operand has four words, and the second one fails. The load must therefore
    // collect all of them before it changes the accumulator.
    host.busErrors.insert(DATA + 2);
    host.regs[0] = DATA;
    SetFPS(CFPU::FPS_FD);
    fpu.SetAccumulator(0, ONE);
    EXPECT_THROW(Run(Op(LDF, 0, 2, 0)), CExceptionHalt);
    EXPECT_EQ(fpu.GetAccumulator(0), ONE);
    EXPECT_EQ(fpu.GetFPS(), CFPU::FPS_FD) << "not an FPU error";
    EXPECT_TRUE(host.traps.empty());
}

TEST(FPUExceptionTest, MessagesByCode)
{
    // Code 3 stands for values outside the table, which get the fallback text.
    const std::pair<int, const char*> cases[] = {
        {2, "Floating opcode error"},
        {4, "Floating divide by 0"},
        {6, "Floating to integer conversion error"},
        {8, "Floating overflow"},
        {10, "Floating underflow"},
        {12, "Floating undefined variable"},
        {14, "Maintenance trap"},
        {3, "Unknown error"},
    };
    for (const auto& [code, text] : cases) {
        const CFPUException e(code);
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(e.GetMessage(), text);
    }
}

// Cases where a wrong implementation loses data or gives a plainly wrong
// answer; each runs a short program and looks at one result.
TEST_F(FPUTest, EdgeCases)
{
    struct Step {
        uint16_t instr;
        // An initializer_list only refers to its elements. They live as long as the cases array,
        // so a Step or Case must not be copied somewhere that outlives it.
        std::initializer_list<uint16_t> following;
    };
    struct Case {
        const char* name;
        uint16_t fps;
        uint64_t ac0;
        std::initializer_list<Step> program;
        int outWords;         // words expected at OUT (R1 points there)
        // Left-justified as GetFloat returns it: a single word sits in bits 63 to 48, two words in
        // the upper half.
        uint64_t out;
        uint16_t codes;       // FPS bits 0-3 afterwards
        int fec;              // trapped with this code, 0: no trap
    };
    constexpr uint16_t FL = CFPU::FPS_FL, FIC = CFPU::FPS_FIC, FIUV = CFPU::FPS_FIUV;
    constexpr uint16_t FN = CFPU::FPS_FN, FZ = CFPU::FPS_FZ, FC = CFPU::FPS_FC;
    // Field 144 means 0.5 * 2^16 = 32768, one more than a 16-bit integer can hold, whereas -32768
    // just fits. Field 160 gives 2^31, the same limit for long integers.
    const uint64_t d32768 = PatF(0, 144, 0);
    const uint64_t dMinus32768 = PatF(1, 144, 0);
    const uint64_t dMinus2p5 = PatF(1, 130, 1u << 20);  // -10.1b
    // A conversion out of range stores 0 and sets FZ and FC; FIC only decides whether it also
    // traps with code 6. Fractions are cut toward zero, so the negative example gives -2
    // (0177776), not -3. In the CLRF row one trap is expected for two instructions: STF stores
    // minus zero without complaint, and CLRF traps on reading it but still clears the operand.
    const Case cases[] = {
        {"LDF then STD keeps the low half", 0, PatD(0, 1, 0123456701234567ull),
         {{Op(LDF, 0, 2, 7), {040200}}, {SETD, {}}, {Op(STF, 0, 1, 1), {}}},
         4, 0x4080000000000000ull | (0123456701234567ull & 0xFFFFFFFF), 0, 0},
        {"STCFI 32768.0", 0, d32768, {{Op(STCFI, 0, 1, 1), {}}}, 1, 0, FZ | FC, 0},
        {"STCFI 32768.0 with FIC", FIC, d32768, {{Op(STCFI, 0, 1, 1), {}}}, 1, 0, FZ | FC, 6},
        {"STCFI -32768.0", 0, dMinus32768, {{Op(STCFI, 0, 1, 1), {}}}, 1, 0100000ull << 48, FN, 0},
        {"STCFI -2.5", 0, dMinus2p5, {{Op(STCFI, 0, 1, 1), {}}}, 1, 0177776ull << 48, FN, 0},
        {"STCFL -2.5", FL, dMinus2p5, {{Op(STCFI, 0, 1, 1), {}}}, 2, 0xFFFFFFFEull << 32, FN, 0},
        {"STCFL 32768.0 fits", FL, d32768, {{Op(STCFI, 0, 1, 1), {}}}, 2, 0x00008000ull << 32, 0, 0},
        {"STCFL 2^31", FL | FIC, PatF(0, 160, 0), {{Op(STCFI, 0, 1, 1), {}}}, 2, 0, FZ | FC, 6},
        {"STCFL -2^31", FL | FIC, PatF(1, 160, 0), {{Op(STCFI, 0, 1, 1), {}}}, 2, 0x80000000ull << 32, FN, 0},
        {"STCFI 0.75", 0, THREE_QUARTERS, {{Op(STCFI, 0, 1, 1), {}}}, 1, 0, FZ, 0},
        {"STFPS hides bits 4, 12, 13", 0, 0,
         {{Op(LDFPS, 0, 2, 7), {0030020 | FN}}, {Op(STFPS, 0, 1, 1), {}}}, 1, uint64_t{FN} << 48, FN, 0},
        {"TSTF of minus zero with FIUV", FIUV, 0, {{Op(TSTF, 0, 2, 7), {0100000}}}, 0, 0, FN | FZ, 12},
        {"TSTF of minus zero without FIUV", 0, 0, {{Op(TSTF, 0, 2, 7), {0100000}}}, 0, 0, FN | FZ, 0},
        {"CLRF reads minus zero first", FIUV, MINUS_ZERO,
         {{Op(STF, 0, 1, 1), {}}, {Op(CLRF, 0, 1, 1), {}}}, 2, 0, FZ, 12},
        {"LDF of minus zero loads it and traps", FIUV, 0, {{Op(LDF, 0, 2, 7), {0100000}}, {Op(STF, 0, 1, 1), {}}},
         2, 1ull << 63, FN | FZ, 12},
    };
    for (const Case& c : cases) {
        host.traps.clear();
        host.mem.fill(0);
        // A case without an error expects FEC to be 0, so the code of an earlier case must not
        // remain.
        fpu.SetFEC(0);
        SetFPS(c.fps);
        fpu.SetAccumulator(0, c.ac0);
        host.psw = 0340;
        for (const Step& s : c.program) {
            host.regs[1] = OUT;
            Run(s.instr, s.following);
        }
        if (c.outWords) {
            EXPECT_EQ(Words(GetFloat(OUT, c.outWords)), Words(c.out)) << c.name;
        }
        EXPECT_EQ(Codes(), c.codes) << c.name;
        EXPECT_EQ(fpu.GetFEC(), c.fec) << c.name;
        EXPECT_EQ(host.traps.size(), c.fec ? 1u : 0u) << c.name;
        // The integer conversions copy their codes to the CPU.
        if ((c.program.begin()->instr & 0177700) == STCFI) {
            // The mask drops the mode and register bits but keeps the accumulator field, so this
            // check applies only when the first step is a conversion from accumulator 0.
            EXPECT_EQ(host.psw, 0340 | c.codes) << c.name;
        }
    }
}
