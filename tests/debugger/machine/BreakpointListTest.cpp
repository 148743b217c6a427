// The breakpoint pane's rows and commands on a BK-0010-01: the texts of
// each kind of breakpoint, what a hit shows (a byte write by an
// instruction), and adding, deleting and switching by selected rows.
#include <gtest/gtest.h>

#include "debugger/BreakpointList.h"
#include "debugger/machine/StoppedMachine.h"

namespace {

struct Bpts : StoppedMachine {
    std::vector<std::wstring> Column(int c) {
        std::vector<std::wstring> out;
        for (const BreakpointRowText& r : BreakpointRows(*dbg)) {
            const std::wstring* t[5] = {&r.mark, &r.address, &r.type, &r.conditions, &r.state};
            out.push_back(*t[c]);
        }
        return out;
    }
};

using W = std::vector<std::wstring>;

}  // namespace

TEST(BreakpointText, AccessMasks) {
    EXPECT_EQ(BreakpointAccessText(BPT_READ), L"R");
    EXPECT_EQ(BreakpointAccessText(BPT_WRITE | BPT_BYTE), L"B W");
    EXPECT_EQ(BreakpointAccessText(BPT_READ | BPT_WRITE | BPT_BYTE), L"B RW");
    EXPECT_EQ(BreakpointAccessText(0), L"");
}

TEST_F(Bpts, RowsShowEachBreakpointAndTheHitOfAByteWrite) {
    ASSERT_TRUE(dbg->AddAddressBreakpoint(01234));
    ASSERT_TRUE(AddMemoryBreakpointOnce(*dbg, 02000, BPT_WRITE | BPT_BYTE));
    // Another memory breakpoint on the same address is not added, whatever
    // its conditions.
    EXPECT_FALSE(AddMemoryBreakpointOnce(*dbg, 02000, BPT_READ));
    EXPECT_EQ(Column(1), (W{L"001234", L"002000"}));
    EXPECT_EQ(Column(2), (W{L"Обычный", L"Доступ к памяти"}));
    EXPECT_EQ(Column(3), (W{L"", L"B W"}));
    EXPECT_EQ(Column(0), (W{L"", L""}));

    // 01000: MOVB R0,@#2000, then BR .
    m->p->PokeWord(01000, 0110037);
    m->p->PokeWord(01002, 02000);
    m->p->PokeWord(01004, 0777);
    m->Cpu().SetPC(01000);
    m->p->RunUntil(-1);
    m->RunSeconds(0.1);
    ASSERT_TRUE(m->p->IsStoppedInDebugger());
    // The hit stays shown after the loop has taken the hit's mark.
    EXPECT_EQ(Column(0), (W{L"", L"*"}));
    const std::wstring state = Column(4)[1];
    EXPECT_EQ(state.rfind(L"<--  B W  [001000: MOVB", 0), 0u) << std::string(state.begin(), state.end());
    EXPECT_EQ(state.substr(state.size() - 2), L" ]");
    EXPECT_EQ(Column(4)[0], L"");
    // Going on clears it.
    m->p->RunUntil(-1);
    EXPECT_EQ(Column(4)[1], L"");
}

TEST_F(Bpts, DeleteAndSwitchBySelectedRows) {
    for (uint16_t a : {0100, 0200, 0300, 0400}) ASSERT_TRUE(dbg->AddAddressBreakpoint(a));
    ASSERT_TRUE(AddMemoryBreakpointOnce(*dbg, 0500, BPT_READ));
    EXPECT_TRUE(ToggleBreakpointRows(*dbg, {0, 4}));
    EXPECT_EQ(Column(0), (W{L"-", L"", L"", L"", L"-"}));
    EXPECT_FALSE(ToggleBreakpointRows(*dbg, {}));

    // The middle memory breakpoint's row goes; the next row keeps nothing of it.
    EXPECT_EQ(DeleteBreakpointRows(*dbg, {4, 1}), 1);
    EXPECT_EQ(Column(1), (W{L"000100", L"000300", L"000400"}));
    EXPECT_EQ(Column(3), (W{L"", L"", L""}));
    // Deleting the last row selects the new last one; deleting all, none.
    EXPECT_EQ(DeleteBreakpointRows(*dbg, {2}), 1);
    EXPECT_EQ(DeleteBreakpointRows(*dbg, {0, 1}), -1);
    EXPECT_TRUE(dbg->GetBreakpoints().empty());
    EXPECT_EQ(DeleteBreakpointRows(*dbg, {}), -1);
}
