// The line assembler: typed lines and their words, and every listed line
// assembled back into the words it was listed from.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "debugger/Assembler.h"
#include "debugger/Disassembler.h"
#include "debugger/FlatTarget.h"
#include "debugger/InstructionTable.h"

namespace {
AssemblerOptions All() { return AssemblerOptions{true, true, true, true}; }

struct Line {
    uint16_t address;
    const wchar_t* text;
    int result;
    std::vector<uint16_t> words;
    AssemblerOptions options = All();
};

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
}  // namespace

TEST(Assembler, Lines) {
    AssemblerOptions noEis = All();
    noEis.eis = false;
    const Line lines[] = {
        {01000, L"mov #1000,r0", 2, {012700, 01000}},
        {01000, L"MOV R1,@#177714", 2, {010137, 0177714}},
        {01000, L"BR 1000", 1, {000777}},
        {01000, L"BR 1400", 1, {000577}},
        {01000, L"BR 1402", 0, {}},          // 0400 bytes ahead: one too far
        {01000, L"BR 400", 0, {}},
        {0, L"BR 177402", 1, {000600}},      // backwards across the wrap
        {0177700, L"BR 2", 1, {000440}},     // forwards across the wrap
        {01000, L"SOB R1,774", 1, {077103}},
        {01000, L"SOB R1,1004", 0, {}},      // forward target
        {0, L"SOB R0,177604", 1, {077077}},  // backwards across the wrap
        {01000, L"CLR 1010", 2, {005067, 4}},
        {01000, L"RETURN", 1, {000207}},
        {01000, L"RET", 1, {000207}},
        {01000, L"RTS PC", 1, {000207}},
        {01000, L"ADDF (R2),AC1", 1, {0172112}},
        {01000, L"LDCIF R1,AC0", 1, {0177001}},
        {01000, L"STF AC1,(R2)", 1, {0174112}},
        {01000, L"STEXP AC0,R3", 1, {0175003}},
        {01000, L"LDD AC4,AC0", 1, {0172404}},
        {01000, L"LDD R1,AC0", 0, {}},       // register mode names an accumulator
        {01000, L"STD AC4,R1", 0, {}},       // only AC0-AC3 as the accumulator operand
        {01000, L"MUL R1,R2", -1, {}, noEis},
        {01000, L"MUL R1,R2", 1, {070201}},
        {01000, L"-5", 1, {0177773}},
        {01000, L".WORD", -1, {}},
        {01000, L".WORD -1", 1, {0177777}},
        {01000, L"WORD 17", 1, {017}},
        {01000, L".BYTE 1", -1, {}},
        {01000, L"-X", -1, {}},
        {01000, L"EMT 400", 0, {}},
        {01000, L"EMT 377", 1, {0104377}},
        {01000, L"CALL 2000", 2, {004767, 0774}},
        {01000, L"JSR PC,@#100", 2, {004737, 0100}},
        {01000, L"MOV 10(R1),@20(R2)", 3, {016172, 010, 020}},
        {01000, L"MOV @(R1)+,@-(R2)", 1, {013152}},
        {01000, L"CLR (R1 )", 0, {}},
        {01000, L"MOV #,R0", 2, {012700, 0}},
        {01000, L"CLR X", 0, {}},
        {01000, L"MOV R0", 0, {}},
        {01000, L"mov r0 , r1", 1, {010001}},
        {01000, L"   ", -1, {}},
        {01000, L"FOO R1", -1, {}},
        {01000, L"PUSH R3", 1, {010346}},
        {01000, L"POP R3", 1, {012603}},
        {01000, L"MOV #-1,-(SP)", 2, {012746, 0177777}},
        {01000, L"MOV 1010,1020", 3, {016767, 4, 012}},
        {01000, L"MARK 77", 1, {006477}},
        {01000, L"MARK 100", 0, {}},
        {01000, L"CLRD AC5", 1, {0170405}},
        {01000, L"FADD R3", 1, {075003}},
        {01000, L"NOP junk after it", 1, {000240}},
    };
    for (const Line& l : lines) {
        uint16_t words[8] = {};
        const int r = AssembleLine(l.address, words, l.text, l.options);
        ASSERT_EQ(r, l.result) << Narrow(l.text);
        for (size_t i = 0; i < l.words.size(); ++i) {
            EXPECT_EQ(words[i], l.words[i]) << Narrow(l.text) << " word " << i;
        }
    }
}

// Every word of the opcode space, listed at a few addresses with the
// operand words it takes, assembles back to the same words; the forms that
// cannot are the documented ones.
TEST(Assembler, EveryListedLineAssemblesBack) {
    InstructionTableOptions o;
    o.enableMMG = o.enableEIS = o.enableFIS = o.enableFPU = true;
    ASSERT_TRUE(BuildInstructionTable(true, o));
    // NOP260 has no spelling of its own; START and STEP have one spelling
    // each for their four words.
    const std::set<unsigned> cannot = {000260, 000010, 000011, 000013, 000014, 000015, 000017};
    FlatTarget t;
    long failures = 0;
    std::string report;
    for (const uint16_t address : {uint16_t(01000), uint16_t(0), uint16_t(0177600), uint16_t(0100000)}) {
        DecodeContext c;
        c.Target = &t;
        for (unsigned op = 0; op < 0200000; ++op) {
            t.Load(address, {uint16_t(op), 012, 0177770, 0100, 0200});
            std::wstring text;
            uint16_t listed[5] = {};
            c.FpuDouble = (op & 1) != 0;  // both letter forms of the FPU mnemonics
            c.FpuLong = (op & 2) != 0;
            const int n = DisassembleInstruction(c, address, text, listed);
            const std::wstring plain = StripColorTags(text);
            uint16_t words[8] = {};
            const int r = AssembleLine(address, words, plain, All());
            if (cannot.count(op)) {
                EXPECT_TRUE(r < 1 || words[0] != op) << Narrow(plain);
                continue;
            }
            // FIS on the PC lists its four data words; they are not text.
            const int compare = (op >= 075000 && op <= 075037 && (op & 7) == 7) ? 1 : n;
            bool same = r == compare;
            for (int i = 0; same && i < compare; ++i) same = words[i] == listed[i];
            if (!same && ++failures <= 10) {
                report += Narrow(plain) + " at " + std::to_string(address) + " gives " + std::to_string(r) + "\n";
            }
        }
    }
    EXPECT_EQ(failures, 0) << report;
    ReleaseRetiredTables();
}
