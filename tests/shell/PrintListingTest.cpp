// The printed listing's pages: how many a range takes, which lines each
// page holds, and that every range ends (odd ends, ranges past the top of
// memory).
#include <gtest/gtest.h>

#include <array>

#include "debugger/Disassembler.h"
#include "shell/PrintListing.h"

namespace {

// 64 KB of memory, NOPs unless written.
struct FlatMemory : CDebugTarget {
    std::array<uint16_t, 32768> words;
    FlatMemory() { words.fill(0240); }
    uint16_t PeekWord(uint16_t a) const override { return words[a >> 1]; }
    uint16_t GetRegister(int) const override { return 0; }
    uint16_t GetPSW() const override { return 0; }
    void Put(uint16_t a, std::initializer_list<uint16_t> ws) {
        for (uint16_t w : ws) {
            words[a >> 1] = w;
            a = uint16_t(a + 2);
        }
    }
};

struct PrintListingTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(BuildInstructionTable(false, InstructionTableOptions{})); }
    DecodeContext Context() {
        DecodeContext c;
        c.Target = &memory;
        return c;
    }
    FlatMemory memory;
};

}  // namespace

TEST_F(PrintListingTest, PageCountFollowsTheRange) {
    struct Case {
        uint16_t from, to;
        int pages;
    } cases[] = {
        {01000, 01000, 1},            // an empty range still prints a page
        {02000, 01000, 1},            // from beyond to
        {01000, 01000 + 2 * 60, 1},   // 60 one-word instructions
        {01000, 01000 + 2 * 61, 2},   // 61
        {01000, 01000 + 2 * 120, 2},  // 120
        {01000, 01001, 1},            // an odd end the even addresses never hit
        {01000, 01000 + 2 * 60 + 1, 2},
        {01001, 01003, 1},            // an odd start
        {0177700, 0177777, 1},        // the last instructions of memory: 32 of them, then past the top
        {0, 0177777, 547},            // the whole of memory: 32768 one-word instructions
    };
    for (const Case& c : cases) {
        DecodeContext ctx = Context();
        EXPECT_EQ(CountPrintPages(ctx, c.from, c.to), c.pages) << std::oct << c.from << " " << c.to;
    }
    // An instruction whose words run past the top of memory ends the range
    // instead of wrapping round to 0.
    memory.Put(0177774, {012737, 0});  // MOV #x, @#y: three words from 0177774
    DecodeContext ctx = Context();
    EXPECT_EQ(CountPrintPages(ctx, 0177770, 0177777), 1);
}

TEST_F(PrintListingTest, PagesHoldSixtyLinesAndStopAtTheEnd) {
    // MOV #1, R0 (two words), then NOPs.
    memory.Put(01000, {012700, 000001});
    DecodeContext ctx = Context();
    uint32_t address = 01000;
    const uint16_t to = 01000 + 4 + 2 * 70;  // 71 instructions: 60 and 11
    std::vector<PrintListingLine> page = ListingPage(ctx, &address, to);
    ASSERT_EQ(page.size(), 60u);
    EXPECT_EQ(page[0].address, L"0001000  |");
    EXPECT_EQ(page[0].words, L"  |012700   000001");
    EXPECT_EQ(page[0].instruction.find(L"<C>"), std::wstring::npos);
    EXPECT_NE(page[0].instruction.find(L"MOV"), std::wstring::npos);
    EXPECT_EQ(page[1].address, L"0001004  |");
    EXPECT_EQ(page[1].words, L"  |000240");
    EXPECT_EQ(address, 01000u + 4 + 2 * 59);
    page = ListingPage(ctx, &address, to);
    EXPECT_EQ(page.size(), 11u);
    EXPECT_EQ(page.back().address, L"0001216  |");
    EXPECT_GE(address, to);
    EXPECT_EQ(CountPrintPages(ctx, 01000, to), 2);

    // A page starting at or past the end still prints its one line.
    address = 02000;
    EXPECT_EQ(ListingPage(ctx, &address, 01000).size(), 1u);
}
