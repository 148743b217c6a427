/*
 * Turns one typed line into machine words by recursive descent over a text view, with a cursor
 * that moves forward. The line is first tried as a data word; otherwise its leading name is looked
 * up in a table whose row gives the opcode bits, the operand shape and the option it depends on.
 * The shape picks the operand parsers, which OR register and mode bits into word 0 and append
 * extension words behind it. A running location advances with each appended word, because
 * PC-relative operands are computed from it. Operands therefore have to be parsed in the order
 * their extension words are to follow the opcode.
 */
#include "debugger/Assembler.h"

#include <cwctype>
#include <string>

#include "config/Config.h"

// Takes the four switches at the moment of the call, any nonzero setting counting as on; a later
// change of g_Config does not reach options already made.
AssemblerOptions AssemblerOptions::FromConfig() {
    AssemblerOptions o;
    o.mmg = g_Config.enableMMGInstructions != 0;
    o.eis = g_Config.enableEISInstructions != 0;
    o.fis = g_Config.enableFISInstructions != 0;
    o.fpu = g_Config.enableFPUInstructions != 0;
    return o;
}

namespace {
// Operand forms.
enum Form {
    F_NONE = 0,      // no operands
    F_BRANCH = 1,    // address
    F_EIS = 2,       // X , R
    F_TRAP = 3,      // 0-255
    F_SOB = 4,       // R , address
    F_MARK = 5,      // 0-63
    F_REG_X = 6,     // R , X (JSR, XOR)
    F_REG = 7,       // R (RTS, FIS)
    F_SRC = 8,       // X into the source field (PUSH)
    F_DST = 9,       // X
    F_TWO = 10,      // X , X
    F_FDST = 11,     // X, register mode names an accumulator
    F_FAC = 12,      // accumulator and a floating operand
    F_FACINT = 13,   // accumulator and an integer operand
};
// A G_ALL row can be typed under any options; the others need the matching AssemblerOptions flag.
enum Group { G_ALL = 0, G_MMG = 1, G_EIS = 2, G_FIS = 3, G_FPU = 4 };

// The base is OR-ed with the operand fields and never masked, so the bits an operand will fill
// must be zero in it. Bits already fixed belong to the instruction: PUSH has 46 in its destination
// field, which is -(SP), and leaves the source field open.
struct Row {
    const wchar_t* name;
    uint16_t base;
    Form form;
    Group group;
};

// Names must be in upper case, because the typed name is converted before it is compared. The
// lookup stops at the first row with the name, so a second row of the same name would not be
// reached. Different names may share a base, as BCC and BHIS do.
const Row kRows[] = {
    {L"HALT", 0000000, F_NONE, G_ALL}, {L"WAIT", 0000001, F_NONE, G_ALL}, {L"RTI", 0000002, F_NONE, G_ALL},
    {L"BPT", 0000003, F_NONE, G_ALL}, {L"IOT", 0000004, F_NONE, G_ALL}, {L"RESET", 0000005, F_NONE, G_ALL},
    {L"RTT", 0000006, F_NONE, G_ALL}, {L"START", 0000012, F_NONE, G_ALL}, {L"STEP", 0000016, F_NONE, G_ALL},
    {L"NOP", 0000240, F_NONE, G_ALL},
    {L"CLC", 0000241, F_NONE, G_ALL}, {L"CLV", 0000242, F_NONE, G_ALL}, {L"CLVC", 0000243, F_NONE, G_ALL},
    {L"CLZ", 0000244, F_NONE, G_ALL}, {L"CLZC", 0000245, F_NONE, G_ALL}, {L"CLZV", 0000246, F_NONE, G_ALL},
    {L"CLZVC", 0000247, F_NONE, G_ALL}, {L"CLN", 0000250, F_NONE, G_ALL}, {L"CLNC", 0000251, F_NONE, G_ALL},
    {L"CLNV", 0000252, F_NONE, G_ALL}, {L"CLNVC", 0000253, F_NONE, G_ALL}, {L"CLNZ", 0000254, F_NONE, G_ALL},
    {L"CLNZC", 0000255, F_NONE, G_ALL}, {L"CLNZV", 0000256, F_NONE, G_ALL}, {L"CCC", 0000257, F_NONE, G_ALL},
    {L"SEC", 0000261, F_NONE, G_ALL}, {L"SEV", 0000262, F_NONE, G_ALL}, {L"SEVC", 0000263, F_NONE, G_ALL},
    {L"SEZ", 0000264, F_NONE, G_ALL}, {L"SEZC", 0000265, F_NONE, G_ALL}, {L"SEZV", 0000266, F_NONE, G_ALL},
    {L"SEZVC", 0000267, F_NONE, G_ALL}, {L"SEN", 0000270, F_NONE, G_ALL}, {L"SENC", 0000271, F_NONE, G_ALL},
    {L"SENV", 0000272, F_NONE, G_ALL}, {L"SENVC", 0000273, F_NONE, G_ALL}, {L"SENZ", 0000274, F_NONE, G_ALL},
    {L"SENZC", 0000275, F_NONE, G_ALL}, {L"SENZV", 0000276, F_NONE, G_ALL}, {L"SCC", 0000277, F_NONE, G_ALL},
    {L"RET", 0000207, F_NONE, G_ALL}, {L"RETURN", 0000207, F_NONE, G_ALL},
    {L"BR", 0000400, F_BRANCH, G_ALL}, {L"BNE", 0001000, F_BRANCH, G_ALL}, {L"BEQ", 0001400, F_BRANCH, G_ALL},
    {L"BGE", 0002000, F_BRANCH, G_ALL}, {L"BLT", 0002400, F_BRANCH, G_ALL}, {L"BGT", 0003000, F_BRANCH, G_ALL},
    {L"BLE", 0003400, F_BRANCH, G_ALL}, {L"BPL", 0100000, F_BRANCH, G_ALL}, {L"BMI", 0100400, F_BRANCH, G_ALL},
    {L"BHI", 0101000, F_BRANCH, G_ALL}, {L"BLOS", 0101400, F_BRANCH, G_ALL}, {L"BVC", 0102000, F_BRANCH, G_ALL},
    {L"BVS", 0102400, F_BRANCH, G_ALL}, {L"BCC", 0103000, F_BRANCH, G_ALL}, {L"BCS", 0103400, F_BRANCH, G_ALL},
    {L"BHIS", 0103000, F_BRANCH, G_ALL}, {L"BLO", 0103400, F_BRANCH, G_ALL},
    {L"MUL", 0070000, F_EIS, G_EIS}, {L"DIV", 0071000, F_EIS, G_EIS}, {L"ASH", 0072000, F_EIS, G_EIS},
    {L"ASHC", 0073000, F_EIS, G_EIS},
    {L"EMT", 0104000, F_TRAP, G_ALL}, {L"TRAP", 0104400, F_TRAP, G_ALL},
    {L"SOB", 0077000, F_SOB, G_ALL}, {L"MARK", 0006400, F_MARK, G_ALL},
    {L"JSR", 0004000, F_REG_X, G_ALL}, {L"XOR", 0074000, F_REG_X, G_ALL},
    {L"FADD", 0075000, F_REG, G_FIS}, {L"FSUB", 0075010, F_REG, G_FIS}, {L"FMUL", 0075020, F_REG, G_FIS},
    {L"FDIV", 0075030, F_REG, G_FIS}, {L"RTS", 0000200, F_REG, G_ALL},
    {L"PUSH", 0010046, F_SRC, G_ALL}, {L"PUSHB", 0110046, F_SRC, G_ALL},
    {L"JMP", 0000100, F_DST, G_ALL}, {L"SWAB", 0000300, F_DST, G_ALL}, {L"MTPS", 0106400, F_DST, G_ALL},
    {L"MFPS", 0106700, F_DST, G_ALL},
    {L"MTPD", 0106600, F_DST, G_MMG}, {L"MFPD", 0106500, F_DST, G_MMG}, {L"MTPI", 0006600, F_DST, G_MMG},
    {L"MFPI", 0006500, F_DST, G_MMG},
    {L"SXT", 0006700, F_DST, G_ALL}, {L"CALL", 0004700, F_DST, G_ALL}, {L"POP", 0012600, F_DST, G_ALL},
    {L"POPB", 0112600, F_DST, G_ALL}, {L"CLR", 0005000, F_DST, G_ALL}, {L"COM", 0005100, F_DST, G_ALL},
    {L"INC", 0005200, F_DST, G_ALL}, {L"DEC", 0005300, F_DST, G_ALL}, {L"NEG", 0005400, F_DST, G_ALL},
    {L"ADC", 0005500, F_DST, G_ALL}, {L"SBC", 0005600, F_DST, G_ALL}, {L"TST", 0005700, F_DST, G_ALL},
    {L"ROR", 0006000, F_DST, G_ALL}, {L"ROL", 0006100, F_DST, G_ALL}, {L"ASR", 0006200, F_DST, G_ALL},
    {L"ASL", 0006300, F_DST, G_ALL}, {L"CLRB", 0105000, F_DST, G_ALL}, {L"COMB", 0105100, F_DST, G_ALL},
    {L"INCB", 0105200, F_DST, G_ALL}, {L"DECB", 0105300, F_DST, G_ALL}, {L"NEGB", 0105400, F_DST, G_ALL},
    {L"ADCB", 0105500, F_DST, G_ALL}, {L"SBCB", 0105600, F_DST, G_ALL}, {L"TSTB", 0105700, F_DST, G_ALL},
    {L"RORB", 0106000, F_DST, G_ALL}, {L"ROLB", 0106100, F_DST, G_ALL}, {L"ASRB", 0106200, F_DST, G_ALL},
    {L"ASLB", 0106300, F_DST, G_ALL},
    {L"MOV", 0010000, F_TWO, G_ALL}, {L"CMP", 0020000, F_TWO, G_ALL}, {L"BIT", 0030000, F_TWO, G_ALL},
    {L"BIC", 0040000, F_TWO, G_ALL}, {L"BIS", 0050000, F_TWO, G_ALL}, {L"MOVB", 0110000, F_TWO, G_ALL},
    {L"CMPB", 0120000, F_TWO, G_ALL}, {L"BITB", 0130000, F_TWO, G_ALL}, {L"BICB", 0140000, F_TWO, G_ALL},
    {L"BISB", 0150000, F_TWO, G_ALL}, {L"ADD", 0060000, F_TWO, G_ALL}, {L"SUB", 0160000, F_TWO, G_ALL},
    {L"CFCC", 0170000, F_NONE, G_FPU}, {L"SETF", 0170001, F_NONE, G_FPU}, {L"SETI", 0170002, F_NONE, G_FPU},
    {L"SETD", 0170011, F_NONE, G_FPU}, {L"SETL", 0170012, F_NONE, G_FPU},
    {L"LDFPS", 0170100, F_DST, G_FPU}, {L"STFPS", 0170200, F_DST, G_FPU}, {L"STST", 0170300, F_DST, G_FPU},
    {L"CLRD", 0170400, F_FDST, G_FPU}, {L"CLRF", 0170400, F_FDST, G_FPU}, {L"TSTD", 0170500, F_FDST, G_FPU},
    {L"TSTF", 0170500, F_FDST, G_FPU}, {L"ABSD", 0170600, F_FDST, G_FPU}, {L"ABSF", 0170600, F_FDST, G_FPU},
    {L"NEGD", 0170700, F_FDST, G_FPU}, {L"NEGF", 0170700, F_FDST, G_FPU},
    {L"MULD", 0171000, F_FAC, G_FPU}, {L"MULF", 0171000, F_FAC, G_FPU}, {L"MODD", 0171400, F_FAC, G_FPU},
    {L"MODF", 0171400, F_FAC, G_FPU}, {L"ADDD", 0172000, F_FAC, G_FPU}, {L"ADDF", 0172000, F_FAC, G_FPU},
    {L"LDD", 0172400, F_FAC, G_FPU}, {L"LDF", 0172400, F_FAC, G_FPU}, {L"SUBD", 0173000, F_FAC, G_FPU},
    {L"SUBF", 0173000, F_FAC, G_FPU}, {L"CMPD", 0173400, F_FAC, G_FPU}, {L"CMPF", 0173400, F_FAC, G_FPU},
    {L"STD", 0174000, F_FAC, G_FPU}, {L"STF", 0174000, F_FAC, G_FPU}, {L"DIVD", 0174400, F_FAC, G_FPU},
    {L"DIVF", 0174400, F_FAC, G_FPU}, {L"STCDF", 0176000, F_FAC, G_FPU}, {L"STCFD", 0176000, F_FAC, G_FPU},
    {L"LDCFD", 0177400, F_FAC, G_FPU}, {L"LDCDF", 0177400, F_FAC, G_FPU},
    {L"STEXP", 0175000, F_FACINT, G_FPU}, {L"STCDI", 0175400, F_FACINT, G_FPU},
    {L"STCDL", 0175400, F_FACINT, G_FPU}, {L"STCFI", 0175400, F_FACINT, G_FPU},
    {L"STCFL", 0175400, F_FACINT, G_FPU}, {L"LDEXP", 0176400, F_FACINT, G_FPU},
    {L"LDCID", 0177000, F_FACINT, G_FPU}, {L"LDCLD", 0177000, F_FACINT, G_FPU},
    {L"LDCIF", 0177000, F_FACINT, G_FPU}, {L"LDCLF", 0177000, F_FACINT, G_FPU},
};
// Adding or removing a row means changing this count too; a row lost by accident stops the build.
static_assert(std::size(kRows) == 170);

// The stores and the conversions out of an accumulator are written with the
// accumulator first, as the disassembler lists them.
bool AccumulatorFirst(uint16_t base) {
    // Compares whole table bases, so it must be given row->base and not word 0 after operand bits
    // were put in.
    return base == 0174000 || base == 0175000 || base == 0175400 || base == 0176000;
}

// Good for one line only: the cursor, word count and location start from their initial values and
// are not reset by Run. It owns neither the text nor the word buffer, so both must outlive it.
class CLineAssembler {
public:
    // The location starts just past the opcode word, where the first extension word would go, and
    // wraps at 16 bits.
    CLineAssembler(uint16_t address, uint16_t* words, std::wstring_view text)
        : m_words(words), m_text(text), m_loc(uint16_t(address + 2)), m_address(address) {}

    int Run(const AssemblerOptions& o);

private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The 0 at the end of the text matches no expected character, so callers can compare without
    // testing for the end. It would count as a blank, though, which is why SkipBlanks tests AtEnd
    // itself.
    wchar_t Peek() const { return AtEnd() ? 0 : m_text[m_pos]; }
    static bool IsBlank(wchar_t c) { return c <= 32; }
    static bool IsLetter(wchar_t c) { return std::iswalpha(wint_t(c)) != 0; }
    static bool IsOctal(wchar_t c) { return c >= L'0' && c <= L'7'; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(m_text[m_pos])) ++m_pos;
    }
    // Reads a letter followed by letters or digits, in upper case, so "r0" gives "R0". When no
    // letter is at the cursor the result is empty and the cursor stays, which the register lookups
    // turn into -1.
    std::wstring Identifier() {
        std::wstring id;
        if (!AtEnd() && IsLetter(Peek())) {
            while (!AtEnd() && (IsLetter(Peek()) || std::iswdigit(wint_t(Peek())))) {
                id.push_back(wchar_t(std::towupper(wint_t(m_text[m_pos++]))));
            }
        }
        return id;
    }
    // Octal digits; none where one is expected reads as 0, the end of the
    // text is an error.
    bool Number(uint16_t& v) {
        if (AtEnd()) return false;
        unsigned n = 0;
        while (!AtEnd() && IsOctal(Peek())) {
            // Digits beyond 16 bits are dropped from the top: 200001 reads as 1. An 8 or 9 ends
            // the number.
            n = (n << 3) | unsigned(m_text[m_pos++] - L'0');
        }
        v = uint16_t(n);
        return true;
    }
    // An optional "-" and a number.
    bool SignedNumber(uint16_t& v, bool& negative) {
        negative = false;
        if (Peek() == L'-') {
            negative = true;
            ++m_pos;
        }
        if (!Number(v)) return false;
        // Two's complement in 16 bits, so "-2" gives 177776. The separate flag lets a caller still
        // tell that a minus was typed.
        if (negative) v = uint16_t(0u - v);
        return true;
    }
    // Skips blanks before the comma only; those after it are left to the parser of the next
    // operand.
    bool Comma() {
        SkipBlanks();
        if (Peek() != L',') return false;
        ++m_pos;
        return true;
    }
    // The two arrays run in parallel: SP and PC are second names for 6 and 7. The name must
    // already be in upper case.
    static int RegisterValue(const std::wstring& id) {
        static const wchar_t* const names[] = {L"R0", L"R1", L"R2", L"R3", L"R4", L"R5", L"R6", L"R7", L"SP", L"PC"};
        static const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 7};
        for (int i = 0; i < 10; ++i) {
            if (id == names[i]) return values[i];
        }
        return -1;
    }
    // The count is the number of accumulators the target field can name: with 8, "AC5" gives 5;
    // with 4 it gives -1.
    static int AccumulatorValue(const std::wstring& id, int count) {
        if (id.size() == 3 && id[0] == L'A' && id[1] == L'C' && id[2] >= L'0' && id[2] < L'0' + count) {
            return id[2] - L'0';
        }
        return -1;
    }
    bool GeneralRegister(int& r) {
        SkipBlanks();
        r = RegisterValue(Identifier());
        return r >= 0;
    }
    bool Accumulator(int& a) {
        SkipBlanks();
        // Only four, since this number goes into bits 6-7 and bit 8 is part of the opcode: a 4
        // there would turn ADDF (172000) into LDF (172400).
        a = AccumulatorValue(Identifier(), 4);
        return a >= 0;
    }
    // Word count and location must move together, or a PC-relative second operand would be
    // computed for the wrong address. An operand appends at most one word, so two operands fill
    // words 1 and 2 at most.
    void Append(uint16_t w) {
        m_words[m_n++] = w;
        m_loc = uint16_t(m_loc + 2);
    }
    // One general operand into the field chosen by m_source; in register
    // mode an accumulator name when `accumulator` is set.
    bool Operand(bool accumulator);
    // The argument is six bits, mode in the upper three and register in the lower three. OR-ing
    // works once per field, as nothing clears an earlier value.
    void PutField(unsigned modeReg) { m_words[0] |= uint16_t(m_source ? (modeReg << 6) : modeReg); }

    uint16_t* m_words;
    std::wstring_view m_text;
    size_t m_pos = 0;
    // Address at which the next extension word will lie.
    uint16_t m_loc;
    uint16_t m_address;
    // Starts at 1 because word 0 is kept for the opcode; it is also the length Run returns for
    // instructions with a general operand.
    int m_n = 1;
    bool m_source = false;  // the field selector: bits 6-11 instead of 0-5
};

// The first character after an optional "@" decides the addressing mode. On false, word 0 may
// already hold bits of an earlier operand, so the caller has to give up the line.
bool CLineAssembler::Operand(bool accumulator) {
    SkipBlanks();
    unsigned deferred = 0;
    if (Peek() == L'@') {
        ++m_pos;
        if (AtEnd()) return false;
        // Deferred modes are the odd ones, so this bit is OR-ed into the mode found below:
        // autoincrement 020 becomes 030, index 060 becomes 070.
        deferred = 010;
        accumulator = false;  // after "@" a letter is a general register
    }
    const wchar_t c = Peek();
    if (c == L'#') {
        ++m_pos;
        uint16_t v = 0;
        bool neg = false;
        if (!SignedNumber(v, neg)) return false;
        // An immediate is autoincrement on PC: "#5" gives field 27 and a word 5, and "@#5" gives
        // 37 with the same word.
        PutField(027 | deferred);
        Append(v);
        return true;
    }
    // Accepts "(", a general register and ")" without blanks between them, and leaves the cursor
    // behind the ")" so that a following "+" can be seen.
    auto parenRegister = [this](int& r) {
        if (Peek() != L'(') return false;
        ++m_pos;
        r = RegisterValue(Identifier());
        if (r < 0 || Peek() != L')') return false;
        ++m_pos;
        return true;
    };
    if (c == L'(') {
        int r = 0;
        if (!parenRegister(r)) return false;
        // Plain "(R2)" is mode 1, field 12; a "+" makes it mode 2, field 22, and "@(R2)+" gives
        // 32.
        unsigned mode = 010;
        if (Peek() == L'+') {
            ++m_pos;
            mode = 020;
        }
        PutField((mode | deferred) | unsigned(r));
        return true;
    }
    // Looks one character ahead to tell "-(R3)", field 43, from a negative number such as
    // "-2(R3)". Only the minus is skipped here, since parenRegister expects the parenthesis
    // itself.
    if (c == L'-' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == L'(') {
        ++m_pos;
        int r = 0;
        if (!parenRegister(r)) return false;
        PutField((040 | deferred) | unsigned(r));
        return true;
    }
    // Has to be refused here, because Number would read a missing digit as 0 and take a lone "-"
    // for an address.
    if (c == L'-' && !(m_pos + 1 < m_text.size() && IsOctal(m_text[m_pos + 1]))) {
        return false;
    }
    if (c == L'-' || IsOctal(c)) {
        uint16_t v = 0;
        bool neg = false;
        if (!SignedNumber(v, neg)) return false;
        // A number directly followed by a parenthesis is an index: "10(R1)" gives field 61 and the
        // word 10.
        if (Peek() == L'(') {
            int r = 0;
            if (!parenRegister(r)) return false;
            PutField((060 | deferred) | unsigned(r));
            Append(v);
            return true;
        }
        PutField(067 | deferred);
        // A bare address becomes index mode on PC. The processor adds the word to the PC after
        // fetching it, hence the extra 2: "CLR 2000" at 1000 has its word at 1002, so it stores
        // 2000 - 1004 = 774.
        Append(uint16_t(v - uint16_t(m_loc + 2)));
        return true;
    }
    if (IsLetter(c)) {
        const std::wstring id = Identifier();
        // The two name sets exclude each other: a floating operand in register mode takes AC0 to
        // AC7 and refuses R0, an ordinary one the reverse.
        const int r = accumulator ? AccumulatorValue(id, 8) : RegisterValue(id);
        if (r < 0) return false;
        PutField(deferred | unsigned(r));
        return true;
    }
    return false;
}

// Failures before the row is found give -1 and those after it 0. Word 0 is filled step by step, so
// the buffer is meaningful only when the result is positive.
int CLineAssembler::Run(const AssemblerOptions& o) {
    SkipBlanks();
    if (AtEnd()) return -1;
    m_source = false;

    // Data words: ".WORD n", "WORD n", a bare number.
    auto dataWord = [this]() {
        SkipBlanks();
        uint16_t v = 0;
        bool neg = false;
        if (AtEnd() || !SignedNumber(v, neg)) return -1;
        m_words[0] = v;
        return 1;
    };
    if (Peek() == L'.') {
        ++m_pos;
        return Identifier() == L"WORD" ? dataWord() : -1;
    }
    if (Peek() == L'-' || IsOctal(Peek())) {
        // The digit after a minus is checked for the same reason as in Operand; "-1" passes and
        // gives the word 177777.
        if (Peek() == L'-' && !(m_pos + 1 < m_text.size() && IsOctal(m_text[m_pos + 1]))) return -1;
        return dataWord();
    }
    const std::wstring id = Identifier();
    // WORD has no table row, so it must be caught before the lookup.
    if (id == L"WORD") return dataWord();
    if (id.empty()) return -1;

    const Row* row = nullptr;
    for (const Row& r : kRows) {
        if (id == r.name) {
            const bool on = r.group == G_ALL || (r.group == G_MMG && o.mmg) || (r.group == G_EIS && o.eis) ||
                            (r.group == G_FIS && o.fis) || (r.group == G_FPU && o.fpu);
            if (on) row = &r;
            // Leaves the loop even when the group is switched off; the row then stays null and a
            // disabled mnemonic ends like an unknown one.
            break;
        }
    }
    if (!row) return -1;

    m_words[0] = row->base;
    // Clears both possible extension words, so the buffer needs at least three elements even for a
    // one-word instruction.
    m_words[1] = m_words[2] = 0;
    // Offsets of branches and SOB: the signed 16-bit distance, halved
    // toward zero.
    auto distance = [](uint16_t from, uint16_t to) { return int(int16_t(uint16_t(to - from))) / 2; };
    switch (row->form) {
        case F_NONE: return 1;
        case F_BRANCH: {
            SkipBlanks();
            uint16_t target = 0;
            if (!Number(target)) return 0;
            // Counted from the word after the branch: BR 1000 at 1000 has distance -2, offset -1,
            // and becomes 000777. The signed byte reaches from 376 bytes before the branch to 400
            // bytes after it, both octal.
            const int off = distance(uint16_t(m_address + 2), target);
            if (off < -128 || off > 127) return 0;
            m_words[0] |= uint16_t(off & 0377);
            return 1;
        }
        case F_EIS: {
            int r = 0;
            if (!Operand(false) || !Comma() || !GeneralRegister(r)) return 0;
            // The general operand fills bits 0-5 although it is typed first, and the register goes
            // to bits 6-8: MUL R2,R1 is 070102.
            m_words[0] |= uint16_t(r << 6);
            return m_n;
        }
        case F_TRAP:
        case F_MARK: {
            SkipBlanks();
            uint16_t v = 0;
            bool neg = false;
            if (!SignedNumber(v, neg)) return 0;
            const unsigned limit = row->form == F_TRAP ? 0377 : 077;
            // The limit alone would not stop every negative number, because "-177777" wraps to 1.
            // "-0" is let through.
            if ((neg && v != 0) || v > limit) return 0;
            m_words[0] |= v;
            return 1;
        }
        case F_SOB: {
            int r = 0;
            if (!GeneralRegister(r) || !Comma()) return 0;
            SkipBlanks();
            uint16_t target = 0;
            if (!Number(target)) return 0;
            // The arguments are swapped against the branch case, since SOB stores a positive count
            // of words to go back: SOB R1,1000 at 1010 gives (1012 - 1000) / 2 = 5 and the word
            // 077105.
            const int off = distance(target, uint16_t(m_address + 2));
            if (off < 0 || off > 077) return 0;
            m_words[0] |= uint16_t((r << 6) | off);
            return 1;
        }
        case F_REG_X: {
            int r = 0;
            // Register first in the text, but the general operand still goes to bits 0-5, as
            // m_source is false.
            if (!GeneralRegister(r) || !Comma() || !Operand(false)) return 0;
            m_words[0] |= uint16_t(r << 6);
            return m_n;
        }
        case F_REG: {
            int r = 0;
            if (!GeneralRegister(r)) return 0;
            m_words[0] |= uint16_t(r);
            return 1;
        }
        case F_SRC:
            // The open field of PUSH is the source: PUSH R1 becomes 010146, the same word as MOV
            // R1,-(SP).
            m_source = true;
            return Operand(false) ? m_n : 0;
        case F_DST: return Operand(false) ? m_n : 0;
        case F_TWO: {
            // The source is parsed first so that its extension word precedes the destination's. In
            // MOV #1,2000 at 1000 the immediate takes 1002, so the destination word at 1004 holds
            // 2000 - 1006 = 772.
            m_source = true;
            if (!Operand(false) || !Comma()) return 0;
            m_source = false;
            return Operand(false) ? m_n : 0;
        }
        case F_FDST: return Operand(true) ? m_n : 0;
        case F_FAC:
        case F_FACINT: {
            const bool floating = row->form == F_FAC;
            int ac = 0;
            // Only the order of the text differs; the fields are the same. ADDF (R2),AC1 gives
            // 172112 and STF AC1,(R2) gives 174112. With an integer operand, register mode names a
            // general register, as in LDEXP R0,AC1.
            if (AccumulatorFirst(row->base)) {
                if (!Accumulator(ac) || !Comma() || !Operand(floating)) return 0;
            } else {
                if (!Operand(floating) || !Comma() || !Accumulator(ac)) return 0;
            }
            m_words[0] |= uint16_t(ac << 6);
            return m_n;
        }
    }
    // Each present form returns inside the switch; a form added without a case would be reported
    // as wrong operands.
    return 0;
}
}  // namespace

// Makes a new parser for each call, so nothing carries over from one line to the next.
int AssembleLine(uint16_t address, uint16_t* words, std::wstring_view text, const AssemblerOptions& options) {
    CLineAssembler a(address, words, text);
    return a.Run(options);
}
