// The disassembly pane's rows on a BK-0010-01 stopped in the debugger: the
// listing follows the disassembler line by line and wraps at 16 bits, the
// icon column marks breakpoints and the PC, the keys and the wheel move the
// start address, and an edited instruction is assembled into memory.
#include <gtest/gtest.h>

#include "config/Config.h"
#include "debugger/Debugger.h"
#include "debugger/Disassembler.h"
#include "debugger/DisasmListing.h"
#include "debugger/machine/StoppedMachine.h"

namespace {

struct Listing : StoppedMachine {
    void SetUp() override {
        StoppedMachine::SetUp();
        if (IsSkipped()) return;
        list = std::make_unique<CDisasmListing>(*dbg, *m->p);
    }
    void Load(uint16_t a, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            m->p->PokeWord(a, w);
            a = uint16_t(a + 2);
        }
    }
    std::unique_ptr<CDisasmListing> list;
};

}  // namespace

TEST_F(Listing, RowsFollowTheDisassemblerAndWrapAt16Bits) {
    // 01000 MOV #1234,R0 (two words), 01004 JSR PC,@#2000 (two), 01010 NOP.
    Load(01000, {012700, 01234, 004737, 02000, 000240});
    list->SetStartText(L"1000");
    list->Build(3);
    ASSERT_EQ(list->Rows().size(), 3u);
    const uint16_t want[] = {01000, 01004, 01010};
    DecodeContext c = dbg->MakeContext();
    for (size_t i = 0; i < 3; ++i) {
        const CDisasmListing::Row& r = list->Rows()[i];
        EXPECT_EQ(r.address, want[i]);
        std::wstring text;
        uint16_t words[5];
        EXPECT_EQ(r.length, DisassembleInstruction(c, r.address, text, words));
        EXPECT_EQ(r.text, text);
    }
    EXPECT_EQ(CDisasmListing::CodeText(list->Rows()[0]), L"012700 001234");

    // 0177776 then 0: the address typed is read up to its first non-octal
    // character.
    list->SetStartText(L"177776x9");
    EXPECT_EQ(g_Config.startDisasmAddress, 0177776);
    list->Build(2);
    EXPECT_EQ(list->Rows()[1].address, 0);
    list->SetStartText(L"zz");
    EXPECT_EQ(list->Start(), 0);
}

TEST_F(Listing, KeysAndWheelMoveByWordsBackAndInstructionsOn) {
    Load(01000, {012700, 01234, 004737, 02000, 000240, 000240});
    list->SetStart(01000);
    list->Build(3);
    struct Case {
        CDisasmListing::Key key;
        int selected;
        uint16_t from, to;
        bool moves;
    };
    const Case cases[] = {
        {CDisasmListing::Key::Up, 0, 01000, 0776, true},
        {CDisasmListing::Key::Up, 0, 0, 0177776, true},
        {CDisasmListing::Key::PageUp, 0, 01000, 0772, true},
        {CDisasmListing::Key::Down, 2, 01000, 01004, true},        // one instruction on
        {CDisasmListing::Key::PageDown, 2, 01000, 01012, true},    // after the last row
        {CDisasmListing::Key::Down, 1, 01000, 01000, false},       // not on the last row
        {CDisasmListing::Key::Up, 1, 01000, 01000, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << k.from << " key " << int(k.key));
        list->SetStart(k.from);
        list->Build(3);
        EXPECT_EQ(list->OnKey(k.key, k.selected), k.moves);
        EXPECT_EQ(list->Start(), k.to);
        EXPECT_EQ(list->Rows()[0].address, k.to);
    }
    list->SetStart(01000);
    list->Build(3);
    EXPECT_TRUE(list->OnWheel(-120));
    EXPECT_EQ(list->Start(), 01004);
    EXPECT_TRUE(list->OnWheel(120));
    EXPECT_EQ(list->Start(), 01002);
    // Without a whole row there is nothing to move.
    list->Build(0);
    EXPECT_FALSE(list->OnWheel(-120));
    EXPECT_FALSE(list->OnKey(CDisasmListing::Key::Up, 0));
    EXPECT_EQ(list->Start(), 01002);
}

TEST_F(Listing, IconColumnTogglesBreakpointsAndMarksThePC) {
    Load(01000, {000240, 000240, 000240});
    m->p->GetCPU().SetPC(01002);
    ASSERT_TRUE(dbg->AddMemoryBreakpoint(01004, BPT_READ));
    list->SetStart(01000);
    list->Build(3);
    using M = CDisasmListing::Mark;
    EXPECT_EQ(list->Rows()[2].mark, M::Memory);
    EXPECT_TRUE(list->Rows()[1].pc);
    EXPECT_FALSE(list->Rows()[0].pc);

    EXPECT_TRUE(list->ToggleBreakpoint(0));
    EXPECT_EQ(list->Rows()[0].mark, M::Address);
    // The row with a memory breakpoint gets an address breakpoint too; its
    // mark stays that of the first breakpoint of the list.
    EXPECT_TRUE(list->ToggleBreakpoint(2));
    EXPECT_EQ(dbg->GetBreakpoints().size(), 3u);
    EXPECT_EQ(list->Rows()[2].mark, M::Memory);
    ASSERT_TRUE(dbg->SetBreakpointEnabled(1, false));
    list->Build(3);
    EXPECT_EQ(list->Rows()[0].mark, M::AddressOff);
    EXPECT_TRUE(list->ToggleBreakpoint(0));
    EXPECT_EQ(list->Rows()[0].mark, M::None);
    EXPECT_EQ(dbg->GetBreakpoints().size(), 2u);

    // Running, the PC has no mark.
    m->p->RunUntil(-1);
    list->Build(3);
    for (const auto& r : list->Rows()) EXPECT_FALSE(r.pc);
}

TEST_F(Listing, AnEditedInstructionIsAssembledIntoMemory) {
    Load(01000, {000240, 000240, 000240, 000240});
    list->SetStart(01000);
    list->Build(3);
    // Three words; the rows after it move on.
    EXPECT_TRUE(list->Assemble(1, L"MOV #1234,@#2000"));
    EXPECT_EQ(m->p->PeekWord(01002), 012737);
    EXPECT_EQ(m->p->PeekWord(01004), 01234);
    EXPECT_EQ(m->p->PeekWord(01006), 02000);
    EXPECT_EQ(list->Rows()[1].length, 3);
    EXPECT_EQ(list->Rows()[2].address, 01010);
    // A text that is no instruction leaves memory as it was.
    EXPECT_FALSE(list->Assemble(0, L"NOSUCH R9"));
    EXPECT_EQ(m->p->PeekWord(01000), 000240);
}

TEST(ListingText, PiecesFollowTheColourTags) {
    using P = std::vector<std::pair<int, std::wstring>>;
    EXPECT_EQ(CDisasmListing::Pieces(L"MOV<C>4#1234<C>5,<C>3R0"),
              (P{{-1, L"MOV"}, {4, L"#1234"}, {5, L","}, {3, L"R0"}}));
    // A tag digit above 7 wraps to the table; "<C>" without a digit is text.
    EXPECT_EQ(CDisasmListing::Pieces(L"<C>9X<C>Y"), (P{{1, L"X<C>Y"}}));
    EXPECT_EQ(CDisasmListing::Pieces(L""), P{});
}
