// The listing line of each instruction family under every combination of
// the instruction-set options, and the decode state carried between lines.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "debugger/Disassembler.h"
#include "debugger/FlatTarget.h"
#include "debugger/InstructionTable.h"

namespace {
// Which option shows a case's instruction.
enum class Shown { Always, MMG, EIS, EISorVM1G, FIS, FPU };

// One instruction and the line expected for it. The words are loaded at the address, so words must
// hold at least length entries. When the option set hides the group, text and length don't apply:
// the line must then be the first word as data, one word long.
struct Case {
    uint16_t address;
    std::vector<uint16_t> words;
    const wchar_t* text;  // tags stripped
    int length;           // in words
    // Rows that omit this must list the same under all 256 option sets, including the .WORD rows
    // such as 0170003, which stays data even with the FPU group shown.
    Shown shown = Shown::Always;
};

// Targets are relative to the address behind the last word read. CALL at 01000 has its offset 0100
// at 01002, so it names 01004 + 0100 = 01104. SOB with count 5 goes back five words: 01002 - 012 =
// 0770. BR 000600 at 0 has offset -0200 words, so 2 - 0400 wraps to 177402.
const Case kCases[] = {
    {01000, {010037, 0177566}, L"MOV   R0,@#177566", 2},
    {01000, {012737, 0400, 0177714}, L"MOV   #400,@#177714", 3},
    {01000, {004767, 0100}, L"CALL  1104", 2},
    {01000, {004537, 01234}, L"JSR   R5,@#1234", 2},
    {01000, {000207}, L"RETURN", 1},
    {01000, {000203}, L"RTS   R3", 1},
    {01000, {077105}, L"SOB   R1,000770", 1},
    {01000, {000240}, L"NOP   ", 1},
    {01000, {000241}, L"CLC", 1},
    {01000, {000253}, L"CLNVC", 1},
    {01000, {000257}, L"CCC", 1},
    {01000, {000260}, L"NOP260", 1},
    {01000, {000261}, L"SEC", 1},
    {01000, {000277}, L"SCC", 1},
    {01000, {000000}, L"HALT  ", 1},
    {01000, {000002}, L"RTI   ", 1},
    {01000, {000007}, L".WORD 000007", 1},
    {01000, {007123}, L".WORD 007123", 1},
    {01000, {000401}, L"BR    001004", 1},
    {01000, {000777}, L"BR    001000", 1},
    {0, {000600}, L"BR    177402", 1},
    {01000, {0103402}, L"BCS   001006", 1},
    {01000, {016102, 0177776}, L"MOV   177776(R1),R2", 2},
    {01000, {017172, 010, 020}, L"MOV   @10(R1),@20(R2)", 3},
    {01000, {013152}, L"MOV   @(R1)+,@-(R2)", 1},
    {01000, {000167, 010}, L"JMP   1014", 2},
    {01000, {005077, 4}, L"CLR   @1010", 2},
    {01000, {005047}, L"CLR   -(PC)", 1},
    {01000, {005017}, L"CLR   (PC)", 1},
    {01000, {012700, 0177777}, L"MOV   #177777,R0", 2},
    {01000, {0105267, 2}, L"INCB  1006", 2},
    {01000, {0110526}, L"MOVB  R5,(SP)+", 1},
    {01000, {0104377}, L"EMT   377", 1},
    {01000, {0104400}, L"TRAP  0", 1},
    {01000, {006403}, L"MARK  3", 1},
    {01000, {074102}, L"XOR   R1,R2", 1},
    {01000, {006702}, L"SXT   R2", 1},
    {01000, {0106427, 0340}, L"MTPS  #340", 2},
    {01000, {0106700}, L"MFPS  R0", 1},
    {01000, {000307}, L"SWAB  PC", 1},
    {01000, {070102}, L"MUL   R2,R1", 1, Shown::EISorVM1G},
    {01000, {071227, 010}, L"DIV   #10,R2", 2, Shown::EIS},
    {01000, {072301}, L"ASH   R1,R3", 1, Shown::EIS},
    {01000, {073467, 4}, L"ASHC  1010,R4", 2, Shown::EIS},
    {01000, {075001}, L"FADD  R1", 1, Shown::FIS},
    {01000, {075037, 1, 2, 3, 4}, L"FDIV  PC", 5, Shown::FIS},
    {01000, {006510}, L"MFPI  (R0)", 1, Shown::MMG},
    {01000, {0106627, 7}, L"MTPD  #7", 2, Shown::MMG},
    {01000, {0170000}, L"CFCC  ", 1, Shown::FPU},
    {01000, {0170003}, L".WORD 170003", 1},
    {01000, {0170127, 0200}, L"LDFPS #200", 2, Shown::FPU},
    {01000, {0170401}, L"CLRF  AC1", 1, Shown::FPU},
    {01000, {0170512}, L"TSTF  (R2)", 1, Shown::FPU},
    {01000, {0172112}, L"ADDF  (R2),AC1", 1, Shown::FPU},
    {01000, {0172401}, L"LDF   AC1,AC0", 1, Shown::FPU},
    {01000, {0174112}, L"STF   AC1,(R2)", 1, Shown::FPU},
    {01000, {0177001}, L"LDCIF R1,AC0", 1, Shown::FPU},
    {01000, {0175003}, L"STEXP AC0,R3", 1, Shown::FPU},
    {01000, {0175403}, L"STCFI AC0,R3", 1, Shown::FPU},
    {01000, {0176101}, L"STCFD AC1,AC1", 1, Shown::FPU},
    {01000, {0177402}, L"LDCFD AC2,AC0", 1, Shown::FPU},
    {01000, {0176402}, L"LDEXP R2,AC0", 1, Shown::FPU},
};

// Only the enable bits and vm1g decide what is expected. The emulate bits are left out, so running
// all 256 sets also proves that they do not change the listing.
bool IsShown(Shown s, const InstructionTableOptions& o) {
    switch (s) {
        case Shown::Always: return true;
        case Shown::MMG: return o.enableMMG;
        case Shown::EIS: return o.enableEIS;
        // vm1g alone brings in MUL but not DIV, ASH or ASHC, which stay data words until EIS is
        // enabled.
        case Shown::EISorVM1G: return o.enableEIS || o.vm1g;
        case Shown::FIS: return o.enableFIS;
        case Shown::FPU: return o.enableFPU;
    }
    return false;
}

// Zero-padded to match the data-word form, as in 000007. The largest value, 177777, takes six
// digits and the terminator, so eight characters are enough.
std::wstring Octal6(uint16_t v) {
    wchar_t b[8];
    swprintf(b, 8, L"%06o", unsigned(v));
    return b;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
// Clang answers through __has_feature, GCC through the macros above. The name is tested with
// defined first because a compiler without it could not parse the call.
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// The process's peak resident size so far.
long PeakResidentKB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives this in kilobytes. It is a high-water mark that does not fall when memory is
    // freed, so only a difference between two readings says anything about one test.
    return u.ru_maxrss;
}

// A memory with its own decode context. The context points at the member t, so a copied Listing
// would still read the original's memory; pass it by pointer or reference.
struct Listing {
    FlatTarget t;
    DecodeContext c;
    Listing() { c.Target = &t; }
    // The context survives from call to call, so the order of calls affects the text. A caller's
    // words buffer needs room for five, the length of FDIV PC with its four data words.
    std::wstring Line(uint16_t a, int* length = nullptr, uint16_t* words = nullptr) {
        std::wstring text;
        uint16_t w[5] = {};
        const int n = DisassembleInstruction(c, a, text, words ? words : w);
        if (length) *length = n;
        return StripColorTags(text);
    }
};
}  // namespace

TEST(Disassembler, CaseTableUnderEveryOptionCombination) {
    // Read before the first build, so the growth measured below covers every table this test
    // makes.
    const long peakBefore = PeakResidentKB();
    for (unsigned bits = 0; bits < 256; ++bits) {
        const InstructionTableOptions o = OptionsFromBits(bits);
        ASSERT_TRUE(BuildInstructionTable(true, o));
        // No thread reads the tables here: the one just replaced goes now,
        // so 256 tables of 2.5 MB never pile up.
        ReleaseRetiredTables();
        for (const Case& k : kCases) {
            // A fresh context for each case keeps a compare or a SETx from one row out of the
            // next.
            Listing l;
            l.t.Load(k.address, k.words);
            int n = 0;
            uint16_t words[5] = {};
            const std::wstring got = l.Line(k.address, &n, words);
            const bool shown = IsShown(k.shown, o);
            // With EIS and vm1g both off, for example, 070102 must list as .WORD 070102 instead of
            // MUL.
            const std::wstring want = shown ? std::wstring(k.text) : L".WORD " + Octal6(k.words[0]);
            ASSERT_EQ(Narrow(got), Narrow(want)) << "options " << bits << " word " << std::oct << k.words[0];
            // A hidden DIV #10 takes one word, not two: its operand is left for the next line.
            // Stopping here on a mismatch also keeps the loop below within k.words.
            ASSERT_EQ(n, shown ? k.length : 1) << Narrow(want) << " options " << bits;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(words[i], k.words[size_t(i)]) << Narrow(want);
            }
        }
    }
    // A sanitizer keeps freed blocks in quarantine, so the peak says
    // nothing there.
    if (!kSanitized) {
        // The limit is 64 MB, while 256 unreleased tables would need about 640 MB.
        EXPECT_LT(PeakResidentKB() - peakBefore, 64 * 1024) << "the peak grew by more than a few tables";
    }
}

TEST(Disassembler, TagsAsStored) {
    ASSERT_TRUE(BuildInstructionTable(true, InstructionTableOptions{}));
    Listing l;
    l.t.Load(01000, {012737, 0400, 0177714});
    std::wstring text;
    uint16_t w[5];
    DisassembleInstruction(l.c, 01000, text, w);
    // A tag is <C> and exactly one digit, so <C>4400 is tag 4 before the number 400, and
    // <C>1177714 is tag 1 before the address 177714.
    EXPECT_EQ(Narrow(text), "MOV   <C>5#<C>4400<C>5,<C>5@#<C>1177714");
    l.t.Load(01000, {004767, 0100});
    DisassembleInstruction(l.c, 01000, text, w);
    EXPECT_EQ(Narrow(text), "CALL  <C>11104");
    l.t.Load(01000, {077105});
    DisassembleInstruction(l.c, 01000, text, w);
    EXPECT_EQ(Narrow(text), "SOB   <C>3R1<C>5,<C>1000770");
    l.t.Load(01000, {016102, 0177776});
    DisassembleInstruction(l.c, 01000, text, w);
    EXPECT_EQ(Narrow(text), "MOV   <C>4177776<C>5(<C>3R1<C>5)<C>5,<C>3R2");
    // An unfinished tag at the end of the text is kept as ordinary characters.
    EXPECT_EQ(Narrow(StripColorTags(L"<C>1abc<C>5,<C")), "abc,<C");
}

// BCC and BCS read as BHIS and BLO right after a compare, and the
// floating-point letters follow the SETx instructions of the listing; each
// caller's context keeps its own.
TEST(Disassembler, DecodeStateBelongsToTheCaller) {
    InstructionTableOptions o;
    // Without this group the SETx words and the arithmetic would all list as .WORD.
    o.enableFPU = true;
    ASSERT_TRUE(BuildInstructionTable(true, o));
    Listing a, b;
    for (Listing* l : {&a, &b}) {
        l->t.Load(01000, {020001, 0103000, 0103400, 0170011, 0172001, 0172401, 0170001, 0172401, 0170012, 0177001});
    }
    EXPECT_EQ(Narrow(a.Line(01000)), "CMP   R0,R1");
    EXPECT_EQ(Narrow(a.Line(01002)), "BHIS  001004");
    // The compare reaches only the line directly after it; the BHIS in between has used it up, so
    // this is not BLO.
    EXPECT_EQ(Narrow(a.Line(01004)), "BCS   001006");
    // The other listing has seen no compare.
    EXPECT_EQ(Narrow(b.Line(01002)), "BCC   001004");
    EXPECT_EQ(Narrow(a.Line(01006)), "SETD  ");
    EXPECT_EQ(Narrow(a.Line(01010)), "ADDD  AC1,AC0");
    // Both memories hold the same words, but b never listed the SETD at 01006, so it keeps the F
    // letter.
    EXPECT_EQ(Narrow(b.Line(01010)), "ADDF  AC1,AC0");
    EXPECT_EQ(Narrow(a.Line(01012)), "LDD   AC1,AC0");
    EXPECT_EQ(Narrow(a.Line(01014)), "SETF  ");
    EXPECT_EQ(Narrow(a.Line(01016)), "LDF   AC1,AC0");
    EXPECT_EQ(Narrow(a.Line(01020)), "SETL  ");
    EXPECT_EQ(Narrow(a.Line(01022)), "LDCLF R1,AC0");
    EXPECT_EQ(Narrow(b.Line(01022)), "LDCIF R1,AC0");
}
