// Instruction groups run one at a time on the RAM rig: each case gives the
// code at 01000, the registers, PSW and memory before, and what must hold
// after one step (registers, PSW, memory, ticks of the BK-0010 set).
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <utility>
#include <vector>

#include "CpuRig.h"

// Defined outside the unnamed namespace because CpuRig.h declares it and the dispatch table tests
// link to it. The result has no leading zero: 01002 prints as 1002.
std::string Octal(unsigned v) {
    std::ostringstream s;
    s << std::oct << v;
    return s.str();
}

namespace {
using Words = std::vector<std::pair<uint16_t, uint16_t>>;  // address, word
using Regs = std::vector<std::pair<int, uint16_t>>;        // register, value

// Expectations are partial: a register or memory word that a case does not list is not checked,
// and an empty list checks nothing. The table rows fill the fields by position, so a new field or
// a changed order affects every row.
struct Case {
    const char* name;
    std::vector<uint16_t> code;  // at 01000; PC starts there, SP at 0700
    Regs regs;
    uint16_t psw;
    Words mem;
    Regs expRegs;
    int expPsw;  // -1: not checked
    Words expMem;
    int ticks;   // -1: not checked
};

// Rows of options are positional too: {true, false, false} sets the first three and leaves cbug at
// its default of true.
struct Options {
    bool eis = false, fis = false, vm1g = false, cbug = true;
};

// Each case gets its own rig, so no registers, memory or pending state carry over from one row to
// the next. All mismatches of a case are gathered into one text, so a single failure shows the
// registers, PSW, memory and ticks together.
void RunCases(const std::vector<Case>& cases, Options o = {}, MPIDeviceID board = MPI_BK001001) {
    for (const Case& k : cases) {
        CPUOptions opt;
        opt.emulateEIS = o.eis;
        opt.emulateFIS = o.fis;
        opt.emulateVM1G = o.vm1g;
        opt.emulateCBug = o.cbug;
        CpuRig rig(opt, board);
        rig.Load(01000, k.code);
        rig.cpu.SetPC(01000);
        // The default SP goes in before the case's own registers, so a row can replace it: RTS PC
        // starts with SP at 0676, where its return address lies.
        rig.cpu.SetRegister(6, 0700);
        for (auto [r, v] : k.regs) rig.cpu.SetRegister(r, v);
        // Memory is filled in list order after the code, so a later pair for the same address
        // wins, also over a word of the code.
        for (auto [a, v] : k.mem) rig.board->SetWord(a, v);
        rig.cpu.SetPSW(k.psw);
        // The rig turns a bus error into a return value of 64 ticks, so it shows up here as a
        // wrong result and not as an exception.
        const int32_t ticks = rig.Step();
        std::ostringstream diff;
        for (auto [r, v] : k.expRegs) {
            if (rig.cpu.GetRegister(r) != v) {
                diff << " R" << r << "=" << Octal(rig.cpu.GetRegister(r)) << " want " << Octal(v);
            }
        }
        // The whole word is compared, priority and high bits included, not just the four condition
        // codes.
        if (k.expPsw >= 0 && rig.cpu.GetPSW() != k.expPsw) {
            diff << " PSW=" << Octal(rig.cpu.GetPSW()) << " want " << Octal(unsigned(k.expPsw));
        }
        for (auto [a, v] : k.expMem) {
            if (rig.board->Word(a) != v) {
                diff << " [" << Octal(a) << "]=" << Octal(rig.board->Word(a)) << " want " << Octal(v);
            }
        }
        if (k.ticks >= 0 && ticks != k.ticks) {
            diff << " ticks=" << ticks << " want " << k.ticks;
        }
        // A case needs at least one code word, because its first word is printed as part of the
        // name.
        EXPECT_TRUE(diff.str().empty()) << k.name << " (" << Octal(k.code[0]) << "):" << diff.str();
    }
}

constexpr int N = PSW_N, Z = PSW_Z, V = PSW_V, C = PSW_C;

// CMP subtracts destination from source, SUB source from destination. With R0 = 1 and R1 = 2, CMP
// borrows and gives N and C; SUB with R0 = 2 and R1 = 1 computes 1 - 2 and leaves 0177777 in R1.
// XOR and BIT keep C and clear V, as MOV does.
TEST(CpuInstructions, TwoOperand) {
    // Indexed operands count from the PC behind their own index word: in the PC-relative MOV that
    // is 01004, plus 010 gives 01014. Byte autoincrement steps by 1, but by 2 on SP, which keeps
    // the stack even. MOVB to a register extends the sign, while BISB leaves the high byte alone.
    // An odd address selects the high byte of its word, so 0377 stored at 02001 turns 0x1234 into
    // 0xFF34.
    RunCases({
        {"MOV R0,R1", {0010001}, {{0, 0123456}}, 0, {}, {{1, 0123456}, {7, 01002}}, N, {}, 12},
        {"MOV keeps C, clears V", {0010001}, {{0, 0}}, V | C, {}, {{1, 0}}, Z | C, {}, 12},
        {"MOV #imm,R2", {0012702, 0777}, {}, 0, {}, {{2, 0777}, {7, 01004}}, 0, {}, 28},
        {"MOV @#abs,@#abs", {0013737, 02000, 02002}, {}, 0, {{02000, 0100}, {02002, 0}}, {{7, 01006}}, 0,
         {{02002, 0100}}, 60},
        {"MOV (R0)+,-(R1)", {0012041}, {{0, 02000}, {1, 02010}}, 0, {{02000, 7}},
         {{0, 02002}, {1, 02006}}, 0, {{02006, 7}}, 40},
        {"MOV X(R0),@Y(R1)", {0016071, 4, 6}, {{0, 02000}, {1, 02100}}, 0, {{02004, 055}, {02106, 02200}},
         {{7, 01006}}, 0, {{02200, 055}}, 72},
        {"MOV PC-relative", {0016700, 0000010}, {}, 0, {{01014, 0444}}, {{0, 0444}}, 0, {}, 40},
        {"MOVB #200,R0 sign-extends", {0112700, 0200}, {{0, 0}}, 0, {}, {{0, 0177600}}, N, {}, 28},
        {"MOVB R0,(R1) writes one byte", {0110011}, {{0, 0377}, {1, 02001}}, 0, {{02000, 0x1234}}, {}, N,
         {{02000, 0xFF34}}, 32},
        {"MOVB (R1)+ steps by 1", {0112100}, {{1, 02001}}, 0, {{02000, 0x0100}}, {{0, 1}, {1, 02002}}, 0, {}, 28},
        {"MOVB (SP)+ steps by 2", {0112600}, {{6, 02000}}, 0, {{02000, 5}}, {{0, 5}, {6, 02002}}, 0, {}, 28},
        {"MOVB -(R2) steps by 1", {0114200}, {{2, 02002}}, 0, {{02000, 0x0900}}, {{0, 9}, {2, 02001}}, 0, {}, 28},
        {"CMP equal", {0020001}, {{0, 5}, {1, 5}}, N | V | C, {}, {}, Z, {}, 12},
        {"CMP borrow", {0020001}, {{0, 1}, {1, 2}}, 0, {}, {}, N | C, {}, 12},
        {"CMP overflow", {0020001}, {{0, 0100000}, {1, 1}}, 0, {}, {}, V, {}, 12},
        {"CMPB", {0120001}, {{0, 0x0180}, {1, 0x0201}}, 0, {}, {}, V, {}, 12},
        {"BIT", {0030001}, {{0, 0x0F00}, {1, 0x00FF}}, V | C, {}, {}, Z | C, {}, 12},
        {"BIC", {0040001}, {{0, 0x00FF}, {1, 0xFFFF}}, V, {}, {{1, 0xFF00}}, N, {}, 12},
        {"BISB keeps the high byte", {0150001}, {{0, 0x0080}, {1, 0x1200}}, 0, {}, {{1, 0x1280}}, N, {}, 12},
        {"ADD carry and zero", {0060001}, {{0, 1}, {1, 0177777}}, 0, {}, {{1, 0}}, Z | C, {}, 12},
        {"ADD overflow", {0060001}, {{0, 1}, {1, 077777}}, 0, {}, {{1, 0100000}}, N | V, {}, 12},
        {"ADD to memory", {0060011}, {{0, 2}, {1, 02000}}, 0, {{02000, 3}}, {}, 0, {{02000, 5}}, 36},
        {"SUB borrow", {0160001}, {{0, 2}, {1, 1}}, 0, {}, {{1, 0177777}}, N | C, {}, 12},
        {"SUB overflow", {0160001}, {{0, 1}, {1, 0100000}}, 0, {}, {{1, 077777}}, V, {}, 12},
        {"XOR", {0074001}, {{0, 0x0FF0}, {1, 0xFFFF}}, V | C, {}, {{1, 0xF00F}}, N | C, {}, 12},
        {"XOR memory", {0074011}, {{0, 1}, {1, 02000}}, 0, {{02000, 1}}, {}, Z, {{02000, 0}}, 32},
    });
}

// INC and DEC leave C as it was, so several rows start with C or V set to show which flags are
// kept and which are cleared. NEG sets C for any nonzero value in these rows and clears it for 0;
// 0100000 is its own negative and also sets V. ADC and SBC use C as the operand: 0 with C set
// becomes 0177777 under SBC.
TEST(CpuInstructions, OneOperand) {
    // Shifts and rotates set V to N xor C: ROR of 1 gives 0 with C set and N clear, so V is set.
    // SWAB takes its flags from the new low byte: 0x8001 becomes 0x0180 and sets N. MFPS extends
    // the sign in a register, so 0340 reads as 0177740, and N is added to the PSW afterwards. MTPS
    // of 0377 over 04000 gives 04357: the high byte stays and the T bit, 020, is not taken.
    RunCases({
        {"CLR", {0005000}, {{0, 0123}}, N | V | C, {}, {{0, 0}}, Z, {}, 12},
        {"CLR memory", {0005010}, {{0, 02000}}, 0, {{02000, 7}}, {}, Z, {{02000, 0}}, 28},
        {"CLRB keeps the high byte", {0105000}, {{0, 0x1234}}, 0, {}, {{0, 0x1200}}, Z, {}, 12},
        {"COM", {0005100}, {{0, 0}}, 0, {}, {{0, 0177777}}, N | C, {}, 12},
        {"INC overflow keeps C", {0005200}, {{0, 077777}}, C, {}, {{0, 0100000}}, N | V | C, {}, 12},
        {"INCB wraps", {0105200}, {{0, 0x00FF}}, 0, {}, {{0, 0}}, Z, {}, 12},
        {"DEC overflow", {0005300}, {{0, 0100000}}, 0, {}, {{0, 077777}}, V, {}, 12},
        {"NEG", {0005400}, {{0, 1}}, 0, {}, {{0, 0177777}}, N | C, {}, 12},
        {"NEG 0", {0005400}, {{0, 0}}, C, {}, {{0, 0}}, Z, {}, 12},
        {"NEG 0100000", {0005400}, {{0, 0100000}}, 0, {}, {{0, 0100000}}, N | V | C, {}, 12},
        {"ADC carry out", {0005500}, {{0, 0177777}}, C, {}, {{0, 0}}, Z | C, {}, 12},
        {"ADC overflow", {0005500}, {{0, 077777}}, C, {}, {{0, 0100000}}, N | V, {}, 12},
        {"SBC borrow", {0005600}, {{0, 0}}, C, {}, {{0, 0177777}}, N | C, {}, 12},
        {"SBC overflow", {0005600}, {{0, 0100000}}, C, {}, {{0, 077777}}, V, {}, 12},
        {"TST", {0005700}, {{0, 0100000}}, V | C, {}, {{0, 0100000}}, N, {}, 12},
        {"TST (R0)", {0005710}, {{0, 02000}}, 0, {{02000, 0}}, {}, Z, {}, 24},
        {"TSTB odd byte", {0105710}, {{0, 02001}}, 0, {{02000, 0x8000}}, {}, N, {}, 24},
        {"ROR", {0006000}, {{0, 1}}, 0, {}, {{0, 0}}, Z | C | V, {}, 12},
        {"ROR carry in", {0006000}, {{0, 0}}, C, {}, {{0, 0100000}}, N | V, {}, 12},
        {"ROL", {0006100}, {{0, 0100000}}, 0, {}, {{0, 0}}, Z | C | V, {}, 12},
        {"ASR keeps the sign", {0006200}, {{0, 0100001}}, 0, {}, {{0, 0140000}}, N | C, {}, 12},
        {"ASL", {0006300}, {{0, 040000}}, 0, {}, {{0, 0100000}}, N | V, {}, 12},
        {"RORB", {0106000}, {{0, 0x0101}}, 0, {}, {{0, 0x0100}}, Z | C | V, {}, 12},
        {"ASLB", {0106300}, {{0, 0x00C0}}, 0, {}, {{0, 0x0080}}, N | C, {}, 12},
        {"SWAB", {0000300}, {{0, 0x8001}}, V | C, {}, {{0, 0x0180}}, N, {}, 12},
        {"SWAB zero low byte", {0000300}, {{0, 0x0001}}, 0, {}, {{0, 0x0100}}, Z, {}, 12},
        {"SXT with N", {0006700}, {{0, 5}}, N | C, {}, {{0, 0177777}}, N | C, {}, 12},
        {"SXT without N", {0006700}, {{0, 5}}, V, {}, {{0, 0}}, Z, {}, 12},
        {"MFPS R1", {0106701}, {{1, 0}}, 0340, {}, {{1, 0177740}}, 0350, {}, 12},
        {"MFPS to memory", {0106711}, {{1, 02001}}, 0201, {{02000, 0}}, {}, 0211, {{02000, 0x8100}}, 28},
        {"MTPS keeps the high byte, cannot set T", {0106400}, {{0, 0377}}, 04000, {}, {}, 04357, {}, 24},
        {"MTPS #", {0106427, 0340}, {}, 0, {}, {{7, 01004}}, 0340, {}, 32},
    });
}

// Branch offsets are in words from the address behind the branch: 0000402 goes to 01002 + 4 =
// 01006, and 0000777 goes back to 01000. A branch costs 16 ticks whether it is taken or not. Rows
// with -1 for the PSW look at the control flow and not at the flags.
TEST(CpuInstructions, BranchesAndJumps) {
    // JMP and JSR to a register have no address to go to and trap through 4. For JSR, SP ends at
    // 0674, so the trap frame is the only thing pushed. MARK 2 ignores the old SP: it takes PC
    // 01002 plus two words, 01006, pops R5 from there and continues at the former R5. SOB
    // decrements before it tests, so 1 falls through and 0 wraps to 0177777 and loops.
    RunCases({
        {"BR forward", {0000402}, {}, 0, {}, {{7, 01006}}, 0, {}, 16},
        {"BR back", {0000777}, {}, 0, {}, {{7, 01000}}, 0, {}, 16},
        {"BNE not taken", {0001001}, {}, Z, {}, {{7, 01002}}, Z, {}, 16},
        {"BEQ", {0001401}, {}, Z, {}, {{7, 01004}}, Z, {}, 16},
        {"BGE N=V", {0002001}, {}, N | V, {}, {{7, 01004}}, -1, {}, 16},
        {"BLT", {0002401}, {}, N, {}, {{7, 01004}}, -1, {}, 16},
        {"BGT not with Z", {0003001}, {}, Z, {}, {{7, 01002}}, -1, {}, 16},
        {"BLE", {0003401}, {}, Z, {}, {{7, 01004}}, -1, {}, 16},
        {"BPL", {0100001}, {}, 0, {}, {{7, 01004}}, -1, {}, 16},
        {"BMI", {0100401}, {}, N, {}, {{7, 01004}}, -1, {}, 16},
        {"BHI", {0101001}, {}, 0, {}, {{7, 01004}}, -1, {}, 16},
        {"BLOS", {0101401}, {}, C, {}, {{7, 01004}}, -1, {}, 16},
        {"BVC", {0102001}, {}, V, {}, {{7, 01002}}, -1, {}, 16},
        {"BVS", {0102401}, {}, V, {}, {{7, 01004}}, -1, {}, 16},
        {"BCC", {0103001}, {}, 0, {}, {{7, 01004}}, -1, {}, 16},
        {"BCS", {0103401}, {}, C, {}, {{7, 01004}}, -1, {}, 16},
        {"JMP (R0)", {0000110}, {{0, 02000}}, 0, {}, {{7, 02000}}, -1, {}, 20},
        {"JMP @#", {0000137, 03000}, {}, 0, {}, {{7, 03000}}, -1, {}, 32},
        {"JMP R3 traps to 4", {0000103}, {{3, 05}}, 0, {{4, 04000}, {6, 0340}}, {{3, 05}, {6, 0674}, {7, 04000}},
         0340, {{0676, 0}, {0674, 01002}}, 40},
        {"JSR PC,@#", {0004737, 03000}, {}, 0, {}, {{6, 0676}, {7, 03000}}, -1, {{0676, 01004}}, 40},
        {"JSR R5,(R0)", {0004510}, {{0, 02000}, {5, 0555}}, 0, {}, {{5, 01002}, {6, 0676}, {7, 02000}}, -1,
         {{0676, 0555}}, 32},
        {"JSR PC,R3 traps to 4", {0004703}, {}, 0, {{4, 04000}, {6, 0}}, {{6, 0674}, {7, 04000}}, 0, {}, 40},
        {"RTS PC", {0000207}, {{6, 0676}}, 0, {{0676, 03000}}, {{6, 0700}, {7, 03000}}, -1, {}, 32},
        {"RTS R5", {0000205}, {{5, 03000}, {6, 0676}}, 0, {{0676, 0444}}, {{5, 0444}, {6, 0700}, {7, 03000}}, -1,
         {}, 32},
        {"MARK 2", {0006402}, {{5, 03000}}, 0, {{01006, 0777}}, {{5, 0777}, {6, 01010}, {7, 03000}}, -1, {}, 56},
        {"SOB loops", {0077001}, {{0, 2}}, 0, {}, {{0, 1}, {7, 01000}}, -1, {}, 24},
        {"SOB falls through at 1", {0077001}, {{0, 1}}, 0, {}, {{0, 0}, {7, 01002}}, -1, {}, 24},
        {"SOB from 0 wraps", {0077001}, {{0, 0}}, 0, {}, {{0, 0177777}, {7, 01000}}, -1, {}, 24},
        {"NOP", {0000240}, {}, N | Z | V | C, {}, {{7, 01002}}, N | Z | V | C, {}, 12},
        {"CCC", {0000257}, {}, 0357, {}, {}, 0340, {}, 12},
        {"SCC", {0000277}, {}, 0, {}, {}, 017, {}, 12},
        {"CLC|CLV", {0000243}, {}, 017, {}, {}, N | Z, {}, 12},
    });
}

TEST(CpuInstructions, TrapsAndSystem) {
    // Each vector has its own PC and its own PSW, so a trap through the wrong vector is seen in
    // both.
    const Words vectors = {{010, 04010}, {012, 0341}, {014, 04014}, {016, 0342}, {020, 04020}, {022, 0343},
                           {030, 04030}, {032, 0344}, {034, 04034}, {036, 0345}};
    // The shared vectors are copied and the extra words appended, so the original list stays
    // usable for the other rows and an extra word would win on a shared address.
    auto with = [&](Words extra) {
        Words w = vectors;
        w.insert(w.end(), extra.begin(), extra.end());
        return w;
    };
    // A trap takes the low byte of the PSW from the vector and keeps bits 8-9: 01417 with vector
    // PSW 0342 becomes 01742. Bits 10-15 are dropped from the live PSW but still saved on the
    // stack. RTI follows the same rule for the word it pops. WAIT leaves PC on itself. HALT saves
    // PC and PSW at 0177674 and 0177676 and loads new ones from 0160002 and 0160004; START takes
    // them back from the save area.
    RunCases({
        {"BPT", {0000003}, {}, 01417, vectors, {{6, 0674}, {7, 04014}}, 01742, {{0676, 01417}, {0674, 01002}}, 64},
        {"IOT", {0000004}, {}, 0, vectors, {{7, 04020}}, 0343, {}, 104},
        {"EMT", {0104017}, {}, 0, vectors, {{7, 04030}}, 0344, {}, 64},
        {"TRAP", {0104400}, {}, 0, vectors, {{7, 04034}}, 0345, {}, 64},
        {"reserved 000007", {0000007}, {}, 0, vectors, {{7, 04010}}, 0341, {{0674, 01002}}, 40},
        {"reserved SPL", {0000230}, {}, 0, vectors, {{7, 04010}}, 0341, {}, 40},
        {"trap clears bits 10-15", {0000003}, {}, 06000, vectors, {}, 0342, {{0676, 06000}}, 64},
        {"RTI", {0000002}, {{6, 0674}}, 0, {{0674, 03000}, {0676, 0177777}}, {{6, 0700}, {7, 03000}}, 0377, {}, 40},
        {"RTI keeps bits 8-9", {0000002}, {{6, 0674}}, 01400, {{0674, 03000}, {0676, 0}}, {}, 01400, {}, 40},
        {"RTT", {0000006}, {{6, 0674}}, 0, {{0674, 03000}, {0676, 0}}, {{7, 03000}}, 0, {}, 40},
        {"WAIT", {0000001}, {}, 0, {}, {{7, 01000}}, 0, {}, 12},
        {"HALT", {0000000}, {}, 0341, with({{0160002, 05000}, {0160004, 0177777}}), {{7, 05000}}, 0377,
         {{0177674, 01002}, {0177676, 0341}, {0177716, 0210}}, 68},
        {"START", {0000010}, {}, 01000, {{0177674, 03000}, {0177676, 0177777}}, {{7, 03000}}, 0177377,
         {{0177716, 0200}}, 68},
        {"RESET", {0000005}, {}, 0, {}, {{7, 01002}}, 0, {}, 1140},
    });
}

// The board ID is what selects the timing set, so the same words cost differently: a register MOV
// takes 16 ticks here against 12, while SOB takes 21 against 24. Most rows check the ticks alone.
TEST(CpuInstructions, BK0011Timing) {
    RunCases({
        {"MOV R0,R1", {0010001}, {}, 0, {}, {}, -1, {}, 16},
        {"MOV #,@#", {0012737, 1, 02000}, {}, 0, {}, {}, -1, {{02000, 1}}, 64},
        {"SOB", {0077001}, {{0, 2}}, 0, {}, {}, -1, {}, 21},
        {"IOT", {0000004}, {}, 0, {{020, 04000}}, {}, -1, {}, 128},
        {"ADD (R0)+,(R1)+", {0062021}, {{0, 02000}, {1, 02002}}, 0, {}, {}, -1, {}, 48},
    }, {}, MPI_BK0011M);
}

// Tick sums are written as operand cost plus operation cost, and shifts add 42 ticks per step.
// Shift counts are six bits with a sign: 077 is one step right and 040 is 32 steps right, which
// costs 24 + 42 * 32 + 24.
TEST(CpuInstructions, EIS) {
    const Options eis{true, false, false};
    // An even register holds the high word and the next one the low word: 3 times -2 gives 0177777
    // and 0177772. With an odd register both halves go to the same place and the low word remains.
    // DIV leaves its registers unchanged on overflow or a zero divisor. A quotient of 32768 is
    // accepted as 0100000 without V, while 65536 overflows. ASHC of 1:0 by one step right moves
    // the bit into the low word as 0100000.
    RunCases({
        {"MUL", {0070001}, {{0, 3}, {1, 0177776}}, 0, {}, {{0, 0177777}, {1, 0177772}}, N, {}, 12 + 96},
        {"MUL odd register keeps the low word", {0070101}, {{1, 0400}, {1, 0400}}, 0, {}, {{1, 0}}, C, {},
         12 + 96},
        {"MUL giving -32768 sets C", {0070001}, {{0, 0100000}, {1, 1}}, 0, {}, {{0, 0177777}, {1, 0100000}},
         N | C, {}, 108},
        {"MUL zero", {0070027, 0}, {{0, 0123}}, C | V, {}, {{0, 0}, {1, 0}}, Z, {}, 24 + 96},
        {"DIV", {0071002}, {{0, 0}, {1, 7}, {2, 2}}, 0, {}, {{0, 3}, {1, 1}}, 0, {}, 12 + 112},
        {"DIV negative remainder follows dividend", {0071002}, {{0, 0177777}, {1, 0177771}, {2, 2}}, 0, {},
         {{0, 0177775}, {1, 0177777}}, N, {}, 124},
        {"DIV 65536/2 gives 0100000 without V", {0071002}, {{0, 1}, {1, 0}, {2, 2}}, 0, {},
         {{0, 0100000}, {1, 0}}, 0, {}, 124},
        {"DIV quotient 65536 overflows", {0071002}, {{0, 2}, {1, 0}, {2, 2}}, N | Z | C, {}, {{0, 2}, {1, 0}}, V,
         {}, 124},
        {"DIV 0x80000000 overflows", {0071002}, {{0, 0100000}, {1, 0}, {2, 0177777}}, 0, {},
         {{0, 0100000}, {1, 0}}, V, {}, 124},
        {"DIV by zero", {0071002}, {{0, 1}, {1, 2}, {2, 0}}, N | Z, {}, {{0, 1}, {1, 2}}, V | C, {}, 124},
        {"ASH left", {0072027, 3}, {{0, 1}}, 0, {}, {{0, 010}}, 0, {}, 24 + 42 * 3 + 24},
        {"ASH left changes sign", {0072027, 1}, {{0, 040000}}, 0, {}, {{0, 0100000}}, N | V, {}, 24 + 42 + 24},
        {"ASH right", {0072027, 077}, {{0, 3}}, 0, {}, {{0, 1}}, C, {}, 24 + 42 + 24},
        {"ASH 0 keeps V and C", {0072027, 0}, {{0, 5}}, V | C, {}, {{0, 5}}, V | C, {}, 24 + 24},
        {"ASH by 040 fills with the sign", {0072027, 040}, {{0, 0100000}}, 0, {}, {{0, 0177777}}, N | C, {},
         24 + 42 * 32 + 24},
        {"ASH by 040 of a positive value", {0072027, 040}, {{0, 077777}}, C, {}, {{0, 0}}, Z, {}, 24 + 42 * 32 + 24},
        {"ASHC left", {0073027, 4}, {{0, 0}, {1, 0110000}}, 0, {}, {{0, 011}, {1, 0}}, 0, {}, 24 + 42 * 4 + 32},
        {"ASHC right", {0073027, 077}, {{0, 1}, {1, 0}}, 0, {}, {{0, 0}, {1, 0100000}}, 0, {}, 24 + 42 + 32},
        {"ASHC odd register ends with the low word", {0073127, 1}, {{1, 0100001}}, 0, {}, {{1, 2}}, -1, {}, -1},
    }, eis);
}

TEST(CpuInstructions, MulAloneOn1801VM1G) {
    const Options vm1g{false, false, true};
    // The three trapping rows give vector 010 an address, so PC 04000 and 40 ticks show the
    // reserved-word trap and not an executed instruction.
    RunCases({
        {"MUL", {0070001}, {{0, 3}, {1, 4}}, 0, {}, {{0, 0}, {1, 014}}, 0, {}, 108},
        {"DIV traps", {0071002}, {}, 0, {{010, 04000}}, {{7, 04000}}, -1, {}, 40},
        {"ASH traps", {0072002}, {}, 0, {{010, 04000}}, {{7, 04000}}, -1, {}, 40},
        {"ASHC traps", {0073002}, {}, 0, {{010, 04000}}, {{7, 04000}}, -1, {}, 40},
    }, vm1g);
}

// FIS numbers as two words: 1.0 = 040200 000000, 2.0 = 040400 0, 3.0 = 040500 0.
TEST(CpuInstructions, FIS) {
    const Options fis{false, true, false};
    // Vector 0244 is loaded just for the rows that expect a floating-point trap.
    const Words vec244 = {{0244, 04000}, {0246, 0}};
    // The parameters follow memory order: B lies first, at the address in the register, and A
    // behind it. The operation is A op B, so block(2.0, 3.0) under FDIV gives 3/2.
    auto block = [](uint16_t bh, uint16_t bl, uint16_t ah, uint16_t al) {
        return Words{{02000, bh}, {02002, bl}, {02004, ah}, {02006, al}};
    };
    // The first list is taken by value, so appending the vector does not touch the caller's
    // operands.
    auto with = [](Words a, const Words& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The result replaces A and the register moves on by 4 to point at it, 02000 to 02004. On a
    // trap the register stays put and the flags that tell the cause are in the stacked PSW at
    // 0676: N, V and C for a zero divisor, V for overflow, N and V for underflow. The rounding row
    // adds 2^-24 to 1.0, exactly half of the last place, and rounds up. With R7 the block sits in
    // the code, and PC moves past all eight bytes, from 01002 to 01012.
    RunCases({
        {"FADD 1+2", {0075000}, {{0, 02000}}, 0, block(040200, 0, 040400, 0), {{0, 02004}}, 0,
         {{02004, 040500}, {02006, 0}}, 250},
        {"FSUB 2-1", {0075010}, {{0, 02000}}, 0, block(040200, 0, 040400, 0), {{0, 02004}}, 0,
         {{02004, 040200}, {02006, 0}}, 250},
        {"FSUB 1-2", {0075010}, {{0, 02000}}, 0, block(040400, 0, 040200, 0), {}, N, {{02004, 0140200}}, 250},
        {"FADD x + -x is 0", {0075000}, {{0, 02000}}, 0, block(0140500, 01234, 040500, 01234), {}, Z,
         {{02004, 0}, {02006, 0}}, 250},
        {"FADD B zero passes A", {0075000}, {{0, 02000}}, C | V, block(0, 0, 0140500, 7), {}, N,
         {{02004, 0140500}, {02006, 7}}, 250},
        {"FADD A zero passes B", {0075000}, {{0, 02000}}, 0, block(040500, 1, 0, 0), {}, 0,
         {{02004, 040500}, {02006, 1}}, 250},
        {"FADD rounds", {0075000}, {{0, 02000}}, 0, block(032200, 0, 040200, 0), {}, 0,
         {{02004, 040200}, {02006, 1}}, 250},
        {"FMUL 2*3", {0075020}, {{0, 02000}}, 0, block(040400, 0, 040500, 0), {}, 0,
         {{02004, 040700}, {02006, 0}}, 350},
        {"FMUL by zero", {0075020}, {{0, 02000}}, 0, block(0, 0, 040500, 0), {}, Z, {{02004, 0}, {02006, 0}}, 350},
        {"FDIV 3/2", {0075030}, {{0, 02000}}, 0, block(040400, 0, 040500, 0), {}, 0,
         {{02004, 040300}, {02006, 0}}, 350},
        {"FDIV -1/3", {0075030}, {{0, 02000}}, 0, block(040500, 0, 0140200, 0), {}, N,
         {{02004, 0137652}, {02006, 0125253}}, 350},
        {"FDIV by zero traps to 0244", {0075030}, {{0, 02000}}, 0, with(block(0, 0, 040200, 0), vec244),
         {{0, 02000}, {7, 04000}}, -1, {{02004, 040200}, {0676, N | V | C}}, 40},
        {"FMUL overflow", {0075020}, {{0, 02000}}, 0, with(block(077600, 0, 077600, 0), vec244),
         {{0, 02000}, {7, 04000}}, -1, {{0676, V}}, 300},
        {"FMUL underflow", {0075020}, {{0, 02000}}, 0, with(block(000600, 0, 000600, 0), vec244), {}, -1,
         {{0676, N | V}}, 300},
        {"FADD with R7 continues behind the block", {0075007, 040200, 0, 040200, 0}, {}, 0, {},
         {{7, 01012}}, 0, {{01006, 040400}, {01010, 0}}, 250},
    }, fis);
}

TEST(CpuInstructions, CBug) {
    // A byte result written to a register (MOVB, MFPS) hides C from a
    // branch on C that follows at once; the PSW itself keeps C.
    struct Branch {
        const char* name;
        uint16_t word;       // offset 1: taken goes to 01006, else 01004
        // Z has to be clear for this to hold, since BHI and BLOS test Z as well as C.
        bool takenWithC;     // with C set and Z clear
    };
    const Branch branches[] = {
        {"BCS", 0103401, true}, {"BCC", 0103001, false}, {"BHI", 0101001, false}, {"BLOS", 0101401, true},
    };
    const uint16_t setters[] = {0110001, 0106701};  // MOVB R0,R1; MFPS R1
    for (bool on : {true, false}) {
        for (const Branch& b : branches) {
            for (uint16_t setter : setters) {
                CPUOptions opt;
                opt.emulateCBug = on;
                CpuRig rig(opt);
                // The branch lies at 01002, so offset 1 leads to 01006 and falling through to
                // 01004. Just two steps are run, so neither target word is executed.
                rig.Load(01000, {setter, b.word, 0000000, 0005500});
                // A nonzero R0 keeps Z clear after MOVB, so C alone decides all four branches.
                // MFPS reads the PSW with C set, which is nonzero too.
                rig.cpu.SetRegister(0, 1);
                rig.cpu.SetPC(01000);
                rig.cpu.SetPSW(PSW_C);
                rig.Step();
                // The flag itself must survive the setter; otherwise a wrong branch could come
                // from a lost C and not from the hidden one.
                EXPECT_EQ(rig.cpu.GetPSW() & PSW_C, PSW_C);
                rig.Step();
                // With the bug on, the branch acts as if C were clear, so each outcome is
                // reversed: BCS falls through to 01004 although C is set.
                const bool taken = on ? !b.takenWithC : b.takenWithC;
                EXPECT_EQ(rig.cpu.GetPC(), taken ? 01006 : 01004)
                    << b.name << " after " << std::oct << setter << ", C bug " << on;
                EXPECT_EQ(rig.cpu.GetPSW() & PSW_C, PSW_C) << b.name;
            }
        }
    }
    // A branch that does not follow at once sees C; MOV does not set the bug.
    CpuRig rig;
    // The first word is a register MOV, which keeps C, so the BCS behind it must be taken.
    rig.Load(01000, {0010001, 0103401});
    rig.cpu.SetPC(01000);
    rig.cpu.SetPSW(PSW_C);
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.cpu.GetPC(), 01006);
}

TEST(CpuInstructions, WaitsAreTakenOffTheCost) {
    // A page that reports 4 ticks of wait per access (like ROM) makes the
    // instruction cheaper by 4 per access; internal registers count 4 too.
    CpuRig rig;
    // Entry 0 is changed as a copy and written back, so its other fields stay. It covers 0 to
    // 017777, which holds both the code at 01000 and the operand at 02000.
    MemMapEntry e = rig.board->GetMemMapEntry(0);
    e.timing = 4;
    rig.board->SetMemMapEntry(0, e);
    rig.Load(01000, {0012737, 5, 02000, 0013700, 0177706});
    rig.cpu.SetPC(01000);
    // Four accesses fall in that page, so 48 - 16 leaves 32 ticks.
    EXPECT_EQ(rig.Step(), 48 - 4 * 4);  // fetch, immediate, address, store
    // Page 7 keeps its own entry, so the last 4 come from the CPU's register at 0177706 and not
    // from the map: 40 - 8 - 4 = 28.
    EXPECT_EQ(rig.Step(), 40 - 2 * 4 - 4);  // fetch, address word, internal register
}

TEST(CpuInstructions, MovToTheReadSideDoesNotReadDestination) {
    // CLR reads its destination, MOV does not: a page that cannot be read
    // but can be written tells them apart.
    CpuRig rig;
    // Entry 2 covers 040000 to 057777. The code stays in page 0, so fetches still work and just
    // the destination is affected.
    MemMapEntry e = rig.board->GetMemMapEntry(2);
    e.readable = false;
    rig.board->SetMemMapEntry(2, e);
    rig.Load(01000, {0012737, 1, 040000, 0005037, 040000});
    rig.cpu.SetPC(01000);
    rig.Step();
    EXPECT_EQ(rig.busErrors, 0);
    // Word looks into the memory array directly and bypasses the page map, so it can check a page
    // the CPU cannot read.
    EXPECT_EQ(rig.board->Word(040000), 1);
    // CLR fails on its destination read; the rig catches the exception, counts it and keeps it in
    // lastError.
    rig.Step();
    EXPECT_EQ(rig.busErrors, 1);
    // The read message together with the address 040000 shows that the destination read failed,
    // and not the write or a fetch.
    EXPECT_EQ(rig.lastError.m_strMessage, L"Can't read this address.");
    EXPECT_EQ(rig.lastError.m_addr, 040000);
}
}  // namespace
