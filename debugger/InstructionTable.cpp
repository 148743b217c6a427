// The instruction table: length and next-address rules, and the octal rows
// the table is built from.
#include "debugger/InstructionTable.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "config/Config.h"
#include "debugger/DisasmFormats.h"

// Null until the first table is built. Readers take a plain pointer from it and may still use that
// pointer after a rebuild, which is why a replaced table is retired and not freed at once.
std::atomic<const InstructionDescriptor*> g_InstructionTable{nullptr};

// Takes a copy of the settings as they are now. The rows are fixed when the table is built, so a
// later change of the configuration shows only after a rebuild.
InstructionTableOptions InstructionTableOptions::FromConfig() {
    InstructionTableOptions o;
    o.enableMMG = g_Config.enableMMGInstructions != 0;
    o.enableEIS = g_Config.enableEISInstructions != 0;
    o.enableFIS = g_Config.enableFISInstructions != 0;
    o.enableFPU = g_Config.enableFPUInstructions != 0;
    o.vm1g = g_Config.emulateCPU1801VM1G;
    o.emulateEIS = g_Config.emulateEISInstructionsSet;
    o.emulateFIS = g_Config.emulateFISInstructionsSet;
    o.emulateFPU = g_Config.emulateFPUInstructionsSet;
    return o;
}

namespace {
using namespace disasm;
using Length = int (*)(const DecodeContext&);
using Next = uint16_t (*)(DecodeContext&);

// ------------------------------------------------------- length rules ---

// An operand field (mode in bits 3-5, register in bits 0-2) that takes a
// word after the opcode: immediate and absolute on the PC, index modes.
inline bool NeedsWord(unsigned field) {
    // 027 (mode 2 on the PC) and 067 (mode 6 on the PC) need a word, while 021 (mode 2 on R1) does
    // not, because only the PC makes mode 2 read from the instruction stream.
    const unsigned mode = (field >> 3) & 7, reg = field & 7;
    return ((mode == 2 || mode == 3) && reg == 7) || mode == 6 || mode == 7;
}

// Length rules count bytes, opcode included, and look at nothing but the opcode.
// DisassembleInstruction counts words instead, so the two differ by a factor of two.
int LenW1(const DecodeContext&) { return 2; }
int LenSS(const DecodeContext& c) { return NeedsWord(c.Opcode & 077) ? 4 : 2; }
// Each of the two fields can add its own word: 012701 has an immediate source and a plain register
// destination and gives 4, while 016767 has two relative operands and gives 6.
int LenDS(const DecodeContext& c) {
    return 2 + (NeedsWord((c.Opcode >> 6) & 077) ? 2 : 0) + (NeedsWord(c.Opcode & 077) ? 2 : 0);
}
// With the PC as the register the opcode is followed by four operand words, 2 + 8 = 10 bytes. This
// must agree with FmtFis, which reports the same four words.
int LenFIS(const DecodeContext& c) { return (c.Opcode & 7) == 7 ? 10 : 2; }

// ------------------------------------------------ next-address rules ---

inline uint16_t OpAddress(const DecodeContext& c) { return uint16_t(c.NextWord - 2); }
inline uint16_t Peek(const DecodeContext& c, uint16_t a) { return c.Target->PeekWord(uint16_t(a & 0177776)); }
// Memory is peeked by words, so the byte is cut from the word around it: address 01001 gives bits
// 8-15 of the word at 01000.
inline uint8_t PeekByte(const DecodeContext& c, uint16_t a) {
    const uint16_t w = Peek(c, a);
    return uint8_t((a & 1) ? w >> 8 : w);
}
// A register as the instruction sees it: the PC is already past the opcode.
inline uint16_t Reg(const DecodeContext& c, int n) { return n == 7 ? c.NextWord : c.Target->GetRegister(n); }
inline uint16_t Psw(const DecodeContext& c) { return c.Target->GetPSW(); }

// The length rule is a template argument, so each instance is an ordinary function that fits the
// `Next` pointer of a row.
template <Length L>
uint16_t NextSequential(DecodeContext& c) {
    return uint16_t(OpAddress(c) + L(c));
}
// For rows where the following address is not predicted: HALT, START, STEP, the MMG group and data
// words.
uint16_t NextUnknown(DecodeContext&) { return kUnknownAddress; }
// RTI and RTT pop the new PC first, so it is the word at the top of the stack. The stack pointer
// is only read, not moved.
uint16_t NextStack(DecodeContext& c) { return Peek(c, c.Target->GetRegister(6)); }
uint16_t NextRts(DecodeContext& c) {
    const int n = c.Opcode & 7;
    // RTS jumps to the address in the link register. When that register is the PC itself, the
    // address comes from the stack.
    return n == 7 ? Peek(c, c.Target->GetRegister(6)) : c.Target->GetRegister(n);
}
// MARK loads the PC from R5 and only then restores R5 from the stack, so the current R5 is the
// answer.
uint16_t NextMark(DecodeContext& c) { return c.Target->GetRegister(5); }
uint16_t NextSob(DecodeContext& c) {
    const uint16_t a = OpAddress(c);
    // The instruction decrements first and loops while the result is not zero. A register holding
    // 1 reaches zero and falls through; one holding 0 wraps to 0177777 and loops.
    if (Reg(c, (c.Opcode >> 6) & 7) == 1) {
        return uint16_t(a + 2);
    }
    return uint16_t(a + 2 - 2 * (c.Opcode & 077));
}

// Each value selects one case of NextBranch at compile time; the switch is repeated in every
// instance, but its condition is constant.
enum class Cond { BR, BNE, BEQ, BGE, BLT, BGT, BLE, BPL, BMI, BHI, BLOS, BVC, BVS, BCC, BCS };

template <Cond K>
uint16_t NextBranch(DecodeContext& c) {
    // The flags come from PswCopy and not from the target, so the caller has to fill it before
    // asking a branch for its next address.
    const uint16_t p = c.PswCopy;
    const bool n = p & 010, z = p & 4, v = p & 2, cy = p & 1;
    bool take = false;
    switch (K) {
        case Cond::BR: take = true; break;
        case Cond::BNE: take = !z; break;
        case Cond::BEQ: take = z; break;
        // The signed conditions compare N with V, because an overflow inverts the sign of the
        // result. The unsigned ones below use C and Z.
        case Cond::BGE: take = n == v; break;
        case Cond::BLT: take = n != v; break;
        case Cond::BGT: take = !z && n == v; break;
        case Cond::BLE: take = z || n != v; break;
        case Cond::BPL: take = !n; break;
        case Cond::BMI: take = n; break;
        case Cond::BHI: take = !cy && !z; break;
        case Cond::BLOS: take = cy || z; break;
        case Cond::BVC: take = !v; break;
        case Cond::BVS: take = v; break;
        case Cond::BCC: take = !cy; break;
        case Cond::BCS: take = cy; break;
    }
    const uint16_t a = OpAddress(c);
    // The same arithmetic as in FmtBranch: the signed low byte counts words from the word after
    // the opcode, so 0401 at 01000 goes to 01004 when taken and to 01002 when not.
    return take ? uint16_t(a + 2 + 2 * int8_t(c.Opcode & 0377)) : uint16_t(a + 2);
}

// JMP and JSR: the address the destination field names.
uint16_t NextJump(DecodeContext& c) {
    const int mode = (c.Opcode >> 3) & 7, n = c.Opcode & 7;
    const uint16_t a = OpAddress(c);
    // For the PC this is the address after the opcode. That makes mode 2 on the PC jump to the
    // following word, and mode 3 read the absolute target from it.
    const uint16_t r = Reg(c, n);
    switch (mode) {
        case 0: return kUnknownAddress;  // JMP Rn traps
        case 1:
        // A jump goes to the operand's address and not to its contents, so autoincrement uses the
        // register before it is stepped, just like mode 1.
        case 2: return r;
        case 3: return Peek(c, r);
        // Autodecrement steps the register before use, by 2 because a jump target is a word.
        case 4: return uint16_t(r - 2);
        case 5: return Peek(c, uint16_t(r - 2));
        default: {
            const uint16_t x = Peek(c, uint16_t(a + 2));
            // The index word is fetched before the base is used, which leaves the PC at a + 4.
            // 000167 at 01000 followed by 010 gives 01004 + 010 = 01014.
            const uint16_t base = n == 7 ? uint16_t(a + 4) : r;
            const uint16_t ea = uint16_t(base + x);
            // Mode 7 is deferred: the computed address holds the target.
            return mode == 6 ? ea : Peek(c, ea);
        }
    }
}

// One-operand instructions whose destination may be the PC itself.
enum class Op1 { CLR, COM, INC, DEC, NEG, ADC, SBC, ROR, ROL, ASR, ASL, SXT, SWAB, MFPS };

// Computes the value the instruction would leave in its operand, from the old value and the flags.
// NextSinglePC calls it with the PC as the operand, so the result is the next address.
template <Op1 O, bool Byte>
uint16_t Apply1(uint16_t v, uint16_t psw) {
    const unsigned cy = psw & 1;
    if constexpr (O == Op1::SXT) {
        // Spreads the N flag over the whole word and ignores the old value.
        return (psw & 010) ? 0177777 : 0;
    } else if constexpr (O == Op1::SWAB) {
        return uint16_t((v >> 8) | (v << 8));
    } else if constexpr (O == Op1::MFPS) {
        // The low byte of the PSW is sign-extended, as a byte moved to a register is: 0200 becomes
        // 0177600.
        const uint16_t b = psw & 0377;
        return uint16_t((b & 0200) ? (b | 0177400) : b);
    } else {
        // The operand width sets the sign bit that ASR keeps and ROR fills, and the mask that cuts
        // carries and borrows off the 32-bit result.
        constexpr unsigned sign = Byte ? 0200 : 0100000;
        constexpr unsigned mask = Byte ? 0377 : 0177777;
        const unsigned x = Byte ? (v & 0377) : v;
        unsigned r = 0;
        switch (O) {
            case Op1::CLR: r = 0; break;
            case Op1::COM: r = ~x; break;
            case Op1::INC: r = x + 1; break;
            case Op1::DEC: r = x - 1; break;
            case Op1::NEG: r = 0u - x; break;
            case Op1::ADC: r = x + cy; break;
            case Op1::SBC: r = x - cy; break;
            // The carry enters from the top: the word 01002 with carry set becomes 0401 with bit
            // 15 added, 0100401.
            case Op1::ROR: r = (x >> 1) | (cy ? sign : 0); break;
            case Op1::ROL: r = (x << 1) | cy; break;
            case Op1::ASR: r = (x >> 1) | (x & sign); break;
            case Op1::ASL: r = x << 1; break;
            default: break;
        }
        r &= mask;
        // A byte operation on a register leaves the high byte alone. DECB on 01400 borrows within
        // the low byte only and gives 01777.
        return Byte ? uint16_t((v & 0177400) | r) : uint16_t(r);
    }
}

// `O` and `Byte` choose the arithmetic; `Carry` marks the rows that raise CarryCleared when the
// destination is a register.
template <Op1 O, bool Byte, bool Carry>
uint16_t NextSinglePC(DecodeContext& c) {
    const unsigned dst = c.Opcode & 077;
    // Comes before the PC test, so the flag is raised for any register destination and not just
    // for the PC.
    if (Carry && (dst & 070) == 0) {
        c.CarryCleared = true;
    }
    // 07 is mode 0 on register 7, the one destination treated as a write to the PC. Everything
    // else continues at the following instruction.
    if (dst != 07) {
        return uint16_t(OpAddress(c) + LenSS(c));
    }
    // The operand is the PC already past the opcode: INC PC at 01000 starts from 01002 and yields
    // 01003.
    return Apply1<O, Byte>(c.NextWord, Psw(c));
}

// Two-operand instructions whose destination may be the PC itself.
enum class Op2 { MOV, ADD, SUB, BIC, BIS, MOVB, BICB, BISB };

// Works out the source operand from the live registers and memory without changing them, then
// applies the operation to the PC as destination.
template <Op2 O, bool Carry>
uint16_t NextDoublePC(DecodeContext& c) {
    const unsigned dst = c.Opcode & 077;
    if (Carry && (dst & 070) == 0) {
        c.CarryCleared = true;
    }
    if (dst != 07) {
        return uint16_t(OpAddress(c) + LenDS(c));
    }
    constexpr bool byte = O == Op2::MOVB || O == Op2::BICB || O == Op2::BISB;
    const int mode = (c.Opcode >> 9) & 7, n = (c.Opcode >> 6) & 7;
    // A local PC that moves over the source's extra word as the fetch would. It serves both as a
    // base for the source and as the old value of the destination, so the order of the steps on it
    // matters.
    uint16_t p = c.NextWord;
    // Reads `p` at the moment of the call, so a source on the PC sees every step made before it.
    auto reg = [&]() { return n == 7 ? p : c.Target->GetRegister(n); };
    // The source operand's address (modes 1-7) or value (mode 0).
    uint16_t s = 0;
    if (mode == 0) {
        s = reg();
    } else {
        uint16_t ea = 0;
        switch (mode) {
            case 1: ea = reg(); break;
            // On the PC this is an immediate: the address is taken before the step, so it points
            // at the word itself. Other registers need no step, since their new value does not
            // affect the result.
            case 2:
                ea = reg();
                if (n == 7) p += 2;
                break;
            case 3:
                // The pointer is read before the PC moves on; on the PC it is the absolute address
                // stored after the opcode.
                ea = Peek(c, reg());
                if (n == 7) p += 2;
                break;
            case 4:
                if (n == 7) {
                    p -= 2;
                    ea = p;
                } else {
                    // Byte operations step R0 to R5 by one. SP keeps stepping by two so that it
                    // stays even, and the PC is handled in the branch above.
                    ea = uint16_t(reg() - (byte && n < 6 ? 1 : 2));
                }
                break;
            case 5:
                if (n == 7) {
                    p -= 2;
                    ea = Peek(c, p);
                } else {
                    ea = Peek(c, uint16_t(reg() - 2));
                }
                break;
            default: {
                const uint16_t x = Peek(c, p);
                // The step must precede reg(): a relative source counts from the address after the
                // index word. With other registers as the base it still matters, because the old
                // PC is taken from `p` below.
                p += 2;
                ea = uint16_t(reg() + x);
                if (mode == 7) ea = Peek(c, ea);
                break;
            }
        }
        // A byte source is the byte at its own address, odd or even.
        s = byte ? PeekByte(c, ea) : Peek(c, ea);
    }
    // The old destination value, past any source word. ADD #10,PC at 01000 reads 010 from 01002,
    // has 01004 here and continues at 01014.
    const uint16_t v = p;
    // Byte operations use the low half alone, which for a register source drops its high byte.
    const uint16_t lo = s & 0377;
    switch (O) {
        case Op2::MOV: return s;
        case Op2::ADD: return uint16_t(v + s);
        case Op2::SUB: return uint16_t(v - s);
        case Op2::BIC: return uint16_t(v & ~s);
        case Op2::BIS: return uint16_t(v | s);
        // MOVB to a register extends the sign, so 0377 gives 0177777. BICB and BISB keep the high
        // byte, since `lo` has no bits there.
        case Op2::MOVB: return uint16_t((lo & 0200) ? (lo | 0177400) : lo);
        case Op2::BICB: return uint16_t(v & ~lo);
        case Op2::BISB: return uint16_t(v | lo);
    }
    return kUnknownAddress;
}

// ------------------------------------------------------------ building ---

// Binds ranges of instruction words, refusing to bind a word twice; every
// word left unbound is a data word.
class CRows {
public:
    explicit CRows(InstructionDescriptor* t) : m_t(t) {}
    // Both ends of the range are included. A word belongs to one row, so two overlapping ranges
    // stop the program on the first build that uses both instead of leaving the later row in force
    // unnoticed.
    void Set(unsigned first, unsigned last, const wchar_t* m, Length len, Next next, Format fmt, uint16_t flags) {
        for (unsigned w = first; w <= last && w < 0200000; ++w) {
            if (m_bound[w]) {
                std::fprintf(stderr, "debugger instruction table: word %06o bound twice\n", w);
                std::abort();
            }
            m_bound[w] = true;
            m_t[w] = InstructionDescriptor{m, len, next, fmt, flags};
        }
    }
    void Finish() {
        // Has to follow the last Set: it fills the gaps without marking them, so a later Set could
        // still overwrite them. A disabled group needs no rows of its own, since its words end up
        // here as data.
        for (unsigned w = 0; w < 0200000; ++w) {
            if (!m_bound[w]) {
                m_t[w] = InstructionDescriptor{L".WORD ", LenW1, NextUnknown, FmtWord, DF_STEPOVER};
            }
        }
    }

private:
    InstructionDescriptor* m_t;
    std::bitset<0200000> m_bound;
};

void Fill(InstructionDescriptor* t, const InstructionTableOptions& o) {
    // The map of bound words takes 8 KB, so it lives on the heap and not on the stack. It is
    // dropped when the table is full; the rows themselves belong to the caller.
    auto rows = std::make_unique<CRows>(t);
    CRows& r = *rows;

    r.Set(0000000, 0000000, L"HALT  ", LenW1, NextUnknown, FmtNone, 0);
    r.Set(0000001, 0000001, L"WAIT  ", LenW1, NextSequential<LenW1>, FmtNone, 0);
    r.Set(0000002, 0000002, L"RTI   ", LenW1, NextStack, FmtNone, DF_RETURN);
    // BPT and IOT, like EMT and TRAP below, are given the address after them as the next one,
    // which is where a handler normally returns, and not the handler's entry.
    r.Set(0000003, 0000003, L"BPT   ", LenW1, NextSequential<LenW1>, FmtNone, DF_STEPOVER);
    r.Set(0000004, 0000004, L"IOT   ", LenW1, NextSequential<LenW1>, FmtNone, DF_STEPOVER);
    r.Set(0000005, 0000005, L"RESET ", LenW1, NextSequential<LenW1>, FmtNone, 0);
    r.Set(0000006, 0000006, L"RTT   ", LenW1, NextStack, FmtNone, DF_RETURN);
    r.Set(0000010, 0000013, L"START ", LenW1, NextUnknown, FmtNone, DF_RETURN);
    r.Set(0000014, 0000017, L"STEP  ", LenW1, NextUnknown, FmtNone, DF_RETURN);
    r.Set(0000100, 0000177, L"JMP   ", LenSS, NextJump, FmtSingle, 0);
    r.Set(0000200, 0000207, L"RTS   ", LenW1, NextRts, FmtRts, DF_RETURN);
    // The mnemonic is only the default for the word with no flag bits set; FmtClearCodes and
    // FmtSetCodes rewrite it for the others.
    r.Set(0000240, 0000257, L"NOP   ", LenW1, NextSequential<LenW1>, FmtClearCodes, 0);
    r.Set(0000260, 0000277, L"NOP260", LenW1, NextSequential<LenW1>, FmtSetCodes, 0);
    r.Set(0000300, 0000377, L"SWAB  ", LenSS, NextSinglePC<Op1::SWAB, false, true>, FmtSingle, 0);

    struct BranchRow {
        unsigned first;
        const wchar_t* m;
        Next next;
        Format fmt;
    };
    static const BranchRow branches[] = {
        {0000400, L"BR    ", NextBranch<Cond::BR>, FmtBranch},   {0001000, L"BNE   ", NextBranch<Cond::BNE>, FmtBranch},
        {0001400, L"BEQ   ", NextBranch<Cond::BEQ>, FmtBranch},  {0002000, L"BGE   ", NextBranch<Cond::BGE>, FmtBranch},
        {0002400, L"BLT   ", NextBranch<Cond::BLT>, FmtBranch},  {0003000, L"BGT   ", NextBranch<Cond::BGT>, FmtBranch},
        {0003400, L"BLE   ", NextBranch<Cond::BLE>, FmtBranch},  {0100000, L"BPL   ", NextBranch<Cond::BPL>, FmtBranch},
        {0100400, L"BMI   ", NextBranch<Cond::BMI>, FmtBranch},  {0101000, L"BHI   ", NextBranch<Cond::BHI>, FmtBranch},
        {0101400, L"BLOS  ", NextBranch<Cond::BLOS>, FmtBranch}, {0102000, L"BVC   ", NextBranch<Cond::BVC>, FmtBranch},
        {0102400, L"BVS   ", NextBranch<Cond::BVS>, FmtBranch},  {0103000, L"BCC   ", NextBranch<Cond::BCC>, FmtBcc},
        {0103400, L"BCS   ", NextBranch<Cond::BCS>, FmtBcs},
    };
    for (const BranchRow& b : branches) {
        // A branch has its offset in the low byte, so each condition covers 0400 words.
        r.Set(b.first, b.first + 0377, b.m, LenW1, b.next, b.fmt, 0);
    }

    // Shares NextJump with JMP: the link register in bits 6-8 has no part in the target.
    r.Set(0004000, 0004777, L"JSR   ", LenSS, NextJump, FmtJsr, uint16_t(DF_STEPOVER | DF_CALL));

    // The word and byte forms differ in bit 15 of the opcode and in the width of the arithmetic,
    // so one row describes both.
    struct OneRow {
        const wchar_t* word;
        const wchar_t* byte;
        Next nextWord;
        Next nextByte;
    };
    static const OneRow ones[] = {
        {L"CLR   ", L"CLRB  ", NextSinglePC<Op1::CLR, false, false>, NextSinglePC<Op1::CLR, true, false>},
        {L"COM   ", L"COMB  ", NextSinglePC<Op1::COM, false, false>, NextSinglePC<Op1::COM, true, false>},
        {L"INC   ", L"INCB  ", NextSinglePC<Op1::INC, false, false>, NextSinglePC<Op1::INC, true, false>},
        {L"DEC   ", L"DECB  ", NextSinglePC<Op1::DEC, false, false>, NextSinglePC<Op1::DEC, true, false>},
        {L"NEG   ", L"NEGB  ", NextSinglePC<Op1::NEG, false, false>, NextSinglePC<Op1::NEG, true, false>},
        {L"ADC   ", L"ADCB  ", NextSinglePC<Op1::ADC, false, false>, NextSinglePC<Op1::ADC, true, false>},
        {L"SBC   ", L"SBCB  ", NextSinglePC<Op1::SBC, false, false>, NextSinglePC<Op1::SBC, true, false>},
        {L"TST   ", L"TSTB  ", NextSequential<LenSS>, NextSequential<LenSS>},
        {L"ROR   ", L"RORB  ", NextSinglePC<Op1::ROR, false, false>, NextSinglePC<Op1::ROR, true, false>},
        {L"ROL   ", L"ROLB  ", NextSinglePC<Op1::ROL, false, false>, NextSinglePC<Op1::ROL, true, false>},
        {L"ASR   ", L"ASRB  ", NextSinglePC<Op1::ASR, false, false>, NextSinglePC<Op1::ASR, true, false>},
        {L"ASL   ", L"ASLB  ", NextSinglePC<Op1::ASL, false, false>, NextSinglePC<Op1::ASL, true, false>},
    };
    // The order of `ones` is the order of the opcodes, 0100 apart. Entry 8, ROR, lands on
    // 0006000-0006077 and its byte form on 0106000-0106077; moving an entry would bind it to the
    // wrong words.
    for (unsigned i = 0; i < 12; ++i) {
        r.Set(0005000 + 0100 * i, 0005077 + 0100 * i, ones[i].word, LenSS, ones[i].nextWord, FmtSingle, 0);
        r.Set(0105000 + 0100 * i, 0105077 + 0100 * i, ones[i].byte, LenSS, ones[i].nextByte, FmtSingle, 0);
    }
    r.Set(0006400, 0006477, L"MARK  ", LenW1, NextMark, FmtMark, 0);
    if (o.enableMMG) {
        r.Set(0006500, 0006577, L"MFPI  ", LenSS, NextUnknown, FmtSingle, DF_STEPOVER);
        r.Set(0006600, 0006677, L"MTPI  ", LenSS, NextUnknown, FmtSingle, DF_STEPOVER);
        r.Set(0106500, 0106577, L"MFPD  ", LenSS, NextUnknown, FmtSingle, DF_STEPOVER);
        r.Set(0106600, 0106677, L"MTPD  ", LenSS, NextUnknown, FmtSingle, DF_STEPOVER);
    }
    r.Set(0006700, 0006777, L"SXT   ", LenSS, NextSinglePC<Op1::SXT, false, false>, FmtSingle, 0);

    r.Set(0010000, 0017777, L"MOV   ", LenDS, NextDoublePC<Op2::MOV, false>, FmtDouble, 0);
    // CMP and BIT write no destination, so even with the PC there the program goes on at the next
    // instruction and no arithmetic is needed. FmtCompare also marks the context for a BCC or BCS
    // that follows.
    r.Set(0020000, 0027777, L"CMP   ", LenDS, NextSequential<LenDS>, FmtCompare, 0);
    r.Set(0030000, 0037777, L"BIT   ", LenDS, NextSequential<LenDS>, FmtDouble, 0);
    r.Set(0040000, 0047777, L"BIC   ", LenDS, NextDoublePC<Op2::BIC, false>, FmtDouble, 0);
    r.Set(0050000, 0057777, L"BIS   ", LenDS, NextDoublePC<Op2::BIS, false>, FmtDouble, 0);
    r.Set(0060000, 0067777, L"ADD   ", LenDS, NextDoublePC<Op2::ADD, false>, FmtDouble, 0);

    const uint16_t eisFlag = o.emulateEIS ? 0 : DF_STEPOVER;
    // MUL is separate from the other EIS rows because the vm1g option alone is enough to enable
    // it, and then it carries no flag whether or not EIS is emulated.
    if (o.enableEIS || o.vm1g) {
        r.Set(0070000, 0070777, L"MUL   ", LenSS, NextSequential<LenSS>, FmtEis,
              (o.vm1g || o.emulateEIS) ? 0 : DF_STEPOVER);
    }
    // With EIS off these words stay unbound, and Finish turns 0071000-0073777 into data words.
    if (o.enableEIS) {
        r.Set(0071000, 0071777, L"DIV   ", LenSS, NextSequential<LenSS>, FmtEis, eisFlag);
        r.Set(0072000, 0072777, L"ASH   ", LenSS, NextSequential<LenSS>, FmtEis, eisFlag);
        r.Set(0073000, 0073777, L"ASHC  ", LenSS, NextSequential<LenSS>, FmtEis, eisFlag);
    }
    r.Set(0074000, 0074777, L"XOR   ", LenSS, NextSequential<LenSS>, FmtXor, 0);
    if (o.enableFIS) {
        const uint16_t f = o.emulateFIS ? 0 : DF_STEPOVER;
        // Each operation takes eight words, one for each register in bits 0-2, and the length rule
        // looks at those bits again for the PC.
        r.Set(0075000, 0075007, L"FADD  ", LenFIS, NextSequential<LenFIS>, FmtFis, f);
        r.Set(0075010, 0075017, L"FSUB  ", LenFIS, NextSequential<LenFIS>, FmtFis, f);
        r.Set(0075020, 0075027, L"FMUL  ", LenFIS, NextSequential<LenFIS>, FmtFis, f);
        r.Set(0075030, 0075037, L"FDIV  ", LenFIS, NextSequential<LenFIS>, FmtFis, f);
    }
    // The only row marked DF_LOOP; its next address depends on the counter register at the time of
    // the call.
    r.Set(0077000, 0077777, L"SOB   ", LenW1, NextSob, FmtSob, DF_LOOP);

    r.Set(0104000, 0104377, L"EMT   ", LenW1, NextSequential<LenW1>, FmtTrapCode, DF_STEPOVER);
    r.Set(0104400, 0104777, L"TRAP  ", LenW1, NextSequential<LenW1>, FmtTrapCode, DF_STEPOVER);
    r.Set(0106400, 0106477, L"MTPS  ", LenSS, NextSequential<LenSS>, FmtSingle, 0);
    r.Set(0106700, 0106777, L"MFPS  ", LenSS, NextSinglePC<Op1::MFPS, false, true>, FmtSingle, 0);

    r.Set(0110000, 0117777, L"MOVB  ", LenDS, NextDoublePC<Op2::MOVB, true>, FmtDouble, 0);
    r.Set(0120000, 0127777, L"CMPB  ", LenDS, NextSequential<LenDS>, FmtCompare, 0);
    r.Set(0130000, 0137777, L"BITB  ", LenDS, NextSequential<LenDS>, FmtDouble, 0);
    r.Set(0140000, 0147777, L"BICB  ", LenDS, NextDoublePC<Op2::BICB, false>, FmtDouble, 0);
    r.Set(0150000, 0157777, L"BISB  ", LenDS, NextDoublePC<Op2::BISB, false>, FmtDouble, 0);
    // SUB has bit 15 set but is a word operation. Its place among the byte rows comes from the
    // opcode alone, and Op2::SUB is treated as a word.
    r.Set(0160000, 0167777, L"SUB   ", LenDS, NextDoublePC<Op2::SUB, false>, FmtDouble, 0);

    if (o.enableFPU) {
        // One flag value for the whole FPU group: DF_STEPOVER when the instructions are enabled
        // but not emulated.
        const uint16_t f = o.emulateFPU ? 0 : DF_STEPOVER;
        const Next seqW1 = NextSequential<LenW1>, seqSS = NextSequential<LenSS>;
        r.Set(0170000, 0170000, L"CFCC  ", LenW1, seqW1, FmtNone, f);
        r.Set(0170001, 0170001, L"SETF  ", LenW1, seqW1, FmtSetF, f);
        r.Set(0170002, 0170002, L"SETI  ", LenW1, seqW1, FmtSetI, f);
        r.Set(0170011, 0170011, L"SETD  ", LenW1, seqW1, FmtSetD, f);
        r.Set(0170012, 0170012, L"SETL  ", LenW1, seqW1, FmtSetL, f);
        r.Set(0170100, 0170177, L"LDFPS ", LenSS, seqSS, FmtSingle, f);
        r.Set(0170200, 0170277, L"STFPS ", LenSS, seqSS, FmtSingle, f);
        r.Set(0170300, 0170377, L"STST  ", LenSS, seqSS, FmtSingle, f);
        r.Set(0170400, 0170477, L"CLRx  ", LenSS, seqSS, FmtFpuOne, f);
        r.Set(0170500, 0170577, L"TSTx  ", LenSS, seqSS, FmtFpuOne, f);
        r.Set(0170600, 0170677, L"ABSx  ", LenSS, seqSS, FmtFpuOne, f);
        r.Set(0170700, 0170777, L"NEGx  ", LenSS, seqSS, FmtFpuOne, f);
        // Rows with an accumulator field cover 0400 words, two bits of accumulator and six of
        // operand; those above, without the field, cover 0100.
        r.Set(0171000, 0171377, L"MULx  ", LenSS, seqSS, FmtFpuSrc, f);
        r.Set(0171400, 0171777, L"MODx  ", LenSS, seqSS, FmtFpuSrc, f);
        r.Set(0172000, 0172377, L"ADDx  ", LenSS, seqSS, FmtFpuSrc, f);
        r.Set(0172400, 0172777, L"LDx   ", LenSS, seqSS, FmtFpuLoad, f);
        r.Set(0173000, 0173377, L"SUBx  ", LenSS, seqSS, FmtFpuSrc, f);
        r.Set(0173400, 0173777, L"CMPx  ", LenSS, seqSS, FmtFpuSrc, f);
        r.Set(0174000, 0174377, L"STx   ", LenSS, seqSS, FmtFpuStore, f);
        r.Set(0174400, 0174777, L"DIVx  ", LenSS, seqSS, FmtFpuSrc, f);
        r.Set(0175000, 0175377, L"STEXP ", LenSS, seqSS, FmtFpuAcDst, f);
        r.Set(0175400, 0175777, L"STCxj ", LenSS, seqSS, FmtFpuStcInt, f);
        r.Set(0176000, 0176377, L"STCxy ", LenSS, seqSS, FmtFpuStcFloat, f);
        r.Set(0176400, 0176777, L"LDEXP ", LenSS, seqSS, FmtFpuSrcAc, f);
        r.Set(0177000, 0177377, L"LDCjx ", LenSS, seqSS, FmtFpuLdcInt, f);
        r.Set(0177400, 0177777, L"LDCxy ", LenSS, seqSS, FmtFpuLdcFloat, f);
    }
    r.Finish();
}

// Tables replaced by a rebuild, kept until no reader can hold them.
std::mutex g_RetiredLock;
// Guarded by g_RetiredLock, as is the storage of the current table. The lock covers building and
// freeing, while readers go through the atomic pointer without it.
std::vector<std::unique_ptr<InstructionDescriptor[]>> g_Retired;
// The published table's storage.
std::unique_ptr<InstructionDescriptor[]> g_Current;
}  // namespace

bool BuildInstructionTable(bool rebuild, const InstructionTableOptions& options) {
    std::lock_guard<std::mutex> l(g_RetiredLock);
    // Without `rebuild` an existing table is kept, whatever the options say; they count only when
    // a table is really built.
    if (!rebuild && g_Current) {
        return true;
    }
    std::unique_ptr<InstructionDescriptor[]> t(new (std::nothrow) InstructionDescriptor[0200000]);
    // On failure the published table and its storage stay as they were, so a failed rebuild leaves
    // the old rows in use.
    if (!t) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR);
        return false;
    }
    Fill(t.get(), options);
    // The release store comes after Fill, so a reader that loads the pointer with acquire order
    // sees finished rows.
    g_InstructionTable.store(t.get(), std::memory_order_release);
    if (g_Current) {
        // The old rows are kept alive because a reader may have taken the pointer just before the
        // store.
        g_Retired.push_back(std::move(g_Current));
    }
    g_Current = std::move(t);
    return true;
}

bool HasRetiredTables() {
    std::lock_guard<std::mutex> l(g_RetiredLock);
    return !g_Retired.empty();
}

// Frees every replaced table at once and leaves the current one. The caller must be sure that no
// reader still holds a pointer into an old table, since nothing here checks it.
void ReleaseRetiredTables() {
    std::lock_guard<std::mutex> l(g_RetiredLock);
    g_Retired.clear();
}
