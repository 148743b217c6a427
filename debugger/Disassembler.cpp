// The disassembler: operand forms of the PDP-11 addressing modes and the
// format operations of the instruction table.
#include "debugger/Disassembler.h"

#include "debugger/DisasmFormats.h"

namespace {
// The three-bit register field of an opcode is the index. Each name brings its own colour tag 3,
// so callers add tags only for the punctuation around it.
const wchar_t* const kRegNames[8] = {L"<C>3R0", L"<C>3R1", L"<C>3R2", L"<C>3R3",
                                     L"<C>3R4", L"<C>3R5", L"<C>3SP", L"<C>3PC"};
// An operand of mode 0 can name all eight accumulators, while the two-bit field in bits 6-7 of an
// FPU opcode reaches only AC0 to AC3.
const wchar_t* const kAcNames[8] = {L"<C>3AC0", L"<C>3AC1", L"<C>3AC2", L"<C>3AC3",
                                    L"<C>3AC4", L"<C>3AC5", L"<C>3AC6", L"<C>3AC7"};
constexpr const wchar_t* kSep = L"<C>5,";

// Plain octal, no leading zeros ("%o").
void AppendOctal(std::wstring& out, unsigned v) {
    wchar_t buf[12];
    int n = 0;
    // Digits come out lowest first, so they are buffered and then copied backwards. Testing at the
    // end makes 0 print as one digit, and twelve places are enough for the eleven octal digits of
    // a 32-bit value.
    do {
        buf[n++] = wchar_t(L'0' + (v & 7));
        v >>= 3;
    } while (v != 0);
    while (n > 0) {
        out.push_back(buf[--n]);
    }
}

// Six octal digits ("%06o").
void AppendOctal6(std::wstring& out, unsigned v) {
    // With a 16-bit value the first digit is bit 15 alone, 0 or 1; 0400 prints as 000400.
    for (int shift = 15; shift >= 0; shift -= 3) {
        out.push_back(wchar_t(L'0' + ((v >> shift) & 7)));
    }
}

// Bit 0 is cleared because the target is read by words: an odd address gives the word that
// contains it.
inline uint16_t Peek(const DecodeContext& c, uint16_t a) { return c.Target->PeekWord(uint16_t(a & 0177776)); }
// Holds only once DisassembleInstruction has set NextWord to the word after the opcode.
inline uint16_t OpAddress(const DecodeContext& c) { return uint16_t(c.NextWord - 2); }
inline wchar_t FpuLetter(const DecodeContext& c) { return c.FpuDouble ? L'D' : L'F'; }

// The destination (bits 0-5) at NextWord into words[1].
int Dst(DecodeContext& c, uint16_t* words) { return FormatOperand(c, 0, c.NextWord, c.Operands, words[1]); }

// Mode 0 of a floating-point operand names an accumulator, or for the
// exponent and integer conversions a general register.
int FpuOperand(DecodeContext& c, uint16_t* words, bool generalRegister) {
    // Modes 1-7 address memory through the general registers, as in an integer instruction, so the
    // common formatter handles them.
    if ((c.Opcode & 070) != 0) {
        return Dst(c, words);
    }
    c.Operands += generalRegister ? kRegNames[c.Opcode & 7] : kAcNames[c.Opcode & 7];
    return 0;
}

// Condition-code letters N, Z, V, C of bits 3-0.
void CodeLetters(DecodeContext& c, const wchar_t* prefix) {
    // Replaces the whole mnemonic, then adds a letter for each set bit from 010 down to 1: 0263
    // has bits 2 and 1 set and gives SEVC.
    c.Mnemonic = prefix;
    static const wchar_t letters[4] = {L'N', L'Z', L'V', L'C'};
    for (int i = 0; i < 4; ++i) {
        if (c.Opcode & (010 >> i)) {
            c.Mnemonic.push_back(letters[i]);
        }
    }
}
}  // namespace

int FormatOperand(DecodeContext& c, int field, uint16_t address, std::wstring& text, uint16_t& word) {
    // In 012701 the source bits are 027, mode 2 on register 7, and the destination bits are 001,
    // mode 0 on register 1.
    const unsigned bits = field == 2 ? (c.Opcode >> 6) & 077 : c.Opcode & 077;
    const int mode = int(bits >> 3) & 7, reg = int(bits & 7);
    const wchar_t* name = kRegNames[reg];
    // On the PC the modes that take a following word have their own notation: mode 2 is an
    // immediate, mode 3 an absolute address, and modes 6 and 7 are relative.
    if (reg == 7) {
        switch (mode) {
            case 0: text += L"<C>3PC"; return 0;
            case 1: text += L"<C>5(<C>3PC<C>5)"; return 0;
            case 4: text += L"<C>5-(<C>3PC<C>5)"; return 0;
            case 5: text += L"<C>5@-(<C>3PC<C>5)"; return 0;
            case 2:
            case 3:
                word = Peek(c, address);
                text += mode == 2 ? L"<C>5#<C>4" : L"<C>5@#<C>1";
                AppendOctal(text, word);
                return 1;
            default:
                word = Peek(c, address);
                text += mode == 6 ? L"<C>1" : L"<C>5@<C>1";
                // Shows the target instead of the stored offset. The PC has moved past the operand
                // word when the offset is added, so 0177774 at address 01002 prints as 1000, the
                // sum wrapping at 16 bits.
                AppendOctal(text, uint16_t(address + 2 + word));
                return 1;
        }
    }
    switch (mode) {
        case 0: text += name; return 0;
        case 1: text += L"<C>5("; text += name; text += L"<C>5)"; return 0;
        case 2: text += L"<C>5("; text += name; text += L"<C>5)+"; return 0;
        case 3: text += L"<C>5@("; text += name; text += L"<C>5)+"; return 0;
        case 4: text += L"<C>5-("; text += name; text += L"<C>5)"; return 0;
        case 5: text += L"<C>5@-("; text += name; text += L"<C>5)"; return 0;
        // Index modes 6 and 7. The offset prints unsigned, so -2 appears as 177776.
        default:
            word = Peek(c, address);
            text += mode == 6 ? L"<C>4" : L"<C>5@<C>4";
            AppendOctal(text, word);
            text += L"<C>5(";
            text += name;
            text += L"<C>5)";
            return 1;
    }
}

int DisassembleInstruction(DecodeContext& c, uint16_t address, std::wstring& text, uint16_t* words) {
    // The compare flag lives for one instruction: it moves to PrevAfterCompare here, and only
    // FmtCompare raises it again. The names BHIS and BLO therefore depend on calls that follow the
    // code in order with the same context.
    c.PrevAfterCompare = c.AfterCompare;
    c.AfterCompare = false;
    const uint16_t op = Peek(c, address);
    c.NextWord = uint16_t(address + 2);
    c.Opcode = op;
    words[0] = op;
    // The format operations append to Operands, so text left from the previous line would stay in
    // front of the new one.
    c.Operands.clear();
    const InstructionDescriptor* d = FindDescriptor(op);
    int n = 0;
    if (d) {
        // Has to come before the format call, which may replace the mnemonic or overwrite single
        // letters in it.
        c.Mnemonic = d->mnemonic;
        n = d->format(c, words);
    } else {
        c.Mnemonic = L".WORD ";
        n = disasm::FmtWord(c, words);
    }
    text = c.Mnemonic;
    text += c.Operands;
    // The format operation counts the words after the opcode; the opcode itself is the one added
    // here.
    return n + 1;
}

std::wstring StripColorTags(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The test asks for a character after the tag, so a "<C>" that ends the text is copied as
        // it stands. Otherwise the loop's own increment steps past the digit: "<C>3R0" becomes
        // "R0".
        if (i + 3 < text.size() && text.substr(i, 3) == L"<C>") {
            i += 3;  // the tag and its digit
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

namespace disasm {

int FmtNone(DecodeContext&, uint16_t*) { return 0; }

int FmtWord(DecodeContext& c, uint16_t*) {
    c.Operands += L"<C>1";
    AppendOctal6(c.Operands, c.Opcode);
    return 0;
}

// 0240 clears nothing and keeps the table's NOP. 0257, with all four bits set, has a name of its
// own; 0250 becomes CLN.
int FmtClearCodes(DecodeContext& c, uint16_t*) {
    if (c.Opcode == 0257) {
        c.Mnemonic = L"CCC";
    } else if (c.Opcode & 017) {
        CodeLetters(c, L"CL");
    }
    return 0;
}

int FmtSetCodes(DecodeContext& c, uint16_t*) {
    if (c.Opcode == 0277) {
        c.Mnemonic = L"SCC";
    } else if (c.Opcode & 017) {
        CodeLetters(c, L"SE");
    }
    return 0;
}

// A return through the PC is written without an operand.
int FmtRts(DecodeContext& c, uint16_t*) {
    const int n = c.Opcode & 7;
    if (n == 7) {
        c.Mnemonic = L"RETURN";
    } else {
        c.Operands += kRegNames[n];
    }
    return 0;
}

int FmtSingle(DecodeContext& c, uint16_t* words) { return Dst(c, words); }

int FmtMark(DecodeContext& c, uint16_t*) {
    c.Operands += L"<C>4";
    AppendOctal(c.Operands, c.Opcode & 077);
    return 0;
}

int FmtTrapCode(DecodeContext& c, uint16_t*) {
    c.Operands += L"<C>4";
    AppendOctal(c.Operands, c.Opcode & 0377);
    return 0;
}

int FmtBranch(DecodeContext& c, uint16_t*) {
    c.Operands += L"<C>1";
    // The low byte is a signed count of words from the word after the opcode. 0777 at 01000 has -1
    // there, so the target is 01002 - 2 = 01000, the branch itself.
    AppendOctal6(c.Operands, uint16_t(OpAddress(c) + 2 + 2 * int8_t(c.Opcode & 0377)));
    return 0;
}

// BCC and BHIS are the same opcode; after a compare, carry clear means unsigned higher or same,
// hence the other name.
int FmtBcc(DecodeContext& c, uint16_t* words) {
    if (c.PrevAfterCompare) {
        c.Mnemonic = L"BHIS  ";
    }
    return FmtBranch(c, words);
}

int FmtBcs(DecodeContext& c, uint16_t* words) {
    if (c.PrevAfterCompare) {
        c.Mnemonic = L"BLO   ";
    }
    return FmtBranch(c, words);
}

int FmtJsr(DecodeContext& c, uint16_t* words) {
    const int r = (c.Opcode >> 6) & 7;
    // A call linked through the PC saves just the return address, so no link register is printed.
    if (r == 7) {
        c.Mnemonic = L"CALL  ";
    } else {
        c.Operands += kRegNames[r];
        c.Operands += kSep;
    }
    return Dst(c, words);
}

int FmtEis(DecodeContext& c, uint16_t* words) {
    const int n = Dst(c, words);
    // The register of bits 6-8 is the destination here and is written last; in XOR the same bits
    // hold the source and are written first.
    c.Operands += kSep;
    c.Operands += kRegNames[(c.Opcode >> 6) & 7];
    return n;
}

int FmtXor(DecodeContext& c, uint16_t* words) {
    c.Operands += kRegNames[(c.Opcode >> 6) & 7];
    c.Operands += kSep;
    return Dst(c, words);
}

int FmtFis(DecodeContext& c, uint16_t* words) {
    const int r = c.Opcode & 7;
    c.Operands += kRegNames[r];
    if (r != 7) {
        return 0;
    }
    // With the PC as the register, the four words after the opcode are taken as operand data. They
    // go into `words` but not into the text, and this is the case that needs room for five words.
    for (int i = 0; i < 4; ++i) {
        words[1 + i] = Peek(c, uint16_t(c.NextWord + 2 * i));
    }
    return 4;
}

int FmtSob(DecodeContext& c, uint16_t*) {
    c.Operands += kRegNames[(c.Opcode >> 6) & 7];
    c.Operands += kSep;
    c.Operands += L"<C>1";
    // The six-bit count is unsigned and goes backwards: 077002 at 01004 gives 01006 - 4 = 01002.
    AppendOctal6(c.Operands, uint16_t(OpAddress(c) + 2 - 2 * (c.Opcode & 077)));
    return 0;
}

int FmtDouble(DecodeContext& c, uint16_t* words) {
    const int s = FormatOperand(c, 2, c.NextWord, c.Operands, words[1]);
    c.Operands += kSep;
    // The source's extra word comes first in memory. When it exists (s is 1), the destination's
    // word is read two bytes later and stored in words[2] instead of words[1].
    const int d = FormatOperand(c, 0, uint16_t(c.NextWord + 2 * s), c.Operands, words[1 + s]);
    return s + d;
}

int FmtCompare(DecodeContext& c, uint16_t* words) {
    c.AfterCompare = true;
    return FmtDouble(c, words);
}

// The four mode instructions leave their mark in the context, and later FPU mnemonics take their
// letters from it. The result follows the order of disassembly, not the order of execution.
int FmtSetF(DecodeContext& c, uint16_t*) {
    c.FpuDouble = false;
    return 0;
}
int FmtSetD(DecodeContext& c, uint16_t*) {
    c.FpuDouble = true;
    return 0;
}
int FmtSetI(DecodeContext& c, uint16_t*) {
    c.FpuLong = false;
    return 0;
}
int FmtSetL(DecodeContext& c, uint16_t*) {
    c.FpuLong = true;
    return 0;
}

int FmtFpuOne(DecodeContext& c, uint16_t* words) {
    // Overwrites the placeholder x in the row's text, so the index must match the mnemonic: CLRx
    // has it at 3, LDx and STx at 2.
    c.Mnemonic[3] = FpuLetter(c);
    return FpuOperand(c, words, false);
}

int FmtFpuSrcAc(DecodeContext& c, uint16_t* words) {
    const unsigned group = c.Opcode & 0177400;
    const int n = FpuOperand(c, words, group == 0176400 || group == 0177000);  // LDEXP, LDCjx
    c.Operands += kSep;
    c.Operands += kAcNames[(c.Opcode >> 6) & 3];
    return n;
}

int FmtFpuSrc(DecodeContext& c, uint16_t* words) {
    c.Mnemonic[3] = FpuLetter(c);
    return FmtFpuSrcAc(c, words);
}

int FmtFpuLoad(DecodeContext& c, uint16_t* words) {
    c.Mnemonic[2] = FpuLetter(c);
    return FmtFpuSrcAc(c, words);
}

int FmtFpuLdcInt(DecodeContext& c, uint16_t* words) {
    // Two placeholders: with long integers and double precision, LDCjx turns into LDCLD.
    c.Mnemonic[3] = c.FpuLong ? L'L' : L'I';
    c.Mnemonic[4] = FpuLetter(c);
    return FmtFpuSrcAc(c, words);
}

int FmtFpuLdcFloat(DecodeContext& c, uint16_t* words) {
    c.Mnemonic[3] = c.FpuDouble ? L'D' : L'F';
    c.Mnemonic[4] = c.FpuDouble ? L'F' : L'D';
    return FmtFpuSrcAc(c, words);
}

int FmtFpuAcDst(DecodeContext& c, uint16_t* words) {
    // Bits 8-15 tell the rows apart, since several share this function and only some take an
    // integer destination.
    const unsigned group = c.Opcode & 0177400;
    c.Operands += kAcNames[(c.Opcode >> 6) & 3];
    c.Operands += kSep;
    return FpuOperand(c, words, group == 0175000 || group == 0175400);  // STEXP, STCxj
}

int FmtFpuStore(DecodeContext& c, uint16_t* words) {
    c.Mnemonic[2] = FpuLetter(c);
    return FmtFpuAcDst(c, words);
}

int FmtFpuStcInt(DecodeContext& c, uint16_t* words) {
    c.Mnemonic[3] = FpuLetter(c);
    c.Mnemonic[4] = c.FpuLong ? L'L' : L'I';
    return FmtFpuAcDst(c, words);
}

int FmtFpuStcFloat(DecodeContext& c, uint16_t* words) {
    // The conversion starts from the current precision and ends in the other one, so double mode
    // gives STCDF.
    c.Mnemonic[3] = c.FpuDouble ? L'D' : L'F';
    c.Mnemonic[4] = c.FpuDouble ? L'F' : L'D';
    return FmtFpuAcDst(c, words);
}

}  // namespace disasm
