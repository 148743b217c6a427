// A memory-dump pane's rows on a BK-0010-01 with two regions of its own: the
// address space as words and bytes with their characters, a region at a
// fixed address and one through its page windows, the wrap and clamp of
// the scrolling, in-place edits, and a region list replaced under the pane.
#include <gtest/gtest.h>

#include <vector>

#include "debugger/MemDump.h"
#include "debugger/machine/StoppedMachine.h"

namespace {

struct Dump : StoppedMachine {
    void SetUp() override {
        StoppedMachine::SetUp();
        if (IsSkipped()) return;
        fixed.assign(8192, 0);
        paged.assign(0x4000, 0);
        for (size_t i = 0; i < paged.size(); ++i) paged[i] = uint8_t(i * 7);
        m->p->MemoryBlocks().push_back({L"FIX", 0140000, uint32_t(fixed.size()), fixed.data()});
        m->p->MemoryBlocks().push_back({L"PAGED", 0xFFFFFFFFu, uint32_t(paged.size()), paged.data()});
    }
    std::vector<uint8_t> fixed, paged;
};

}  // namespace

TEST_F(Dump, AddressSpaceInWordsAndBytesWithEdits) {
    CMemDump d(*m->p);
    const std::vector<std::wstring> names = d.SourceNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], L"АП БК 64Кб");
    EXPECT_EQ(names[names.size() - 2], L"FIX");
    // "AB" at 01000, then 0177 and a control code.
    m->p->PokeWord(01000, 0x4241);
    m->p->PokeWord(01002, 0x0A7F);
    d.MoveTo(01003);  // down to the row's start
    EXPECT_EQ(d.Top(), 01000u);
    const auto words = d.Rows(2, CMemDump::Mode::Words);
    EXPECT_EQ(words[0].values[0], 0x4241);
    EXPECT_EQ(words[0].values[1], 0x0A7F);
    EXPECT_EQ(words[1].address, 01010u);
    EXPECT_EQ(words[0].chars.substr(0, 4), std::wstring(L"AB") + wchar_t(0x25A0) + L" ");
    const auto bytes = d.Rows(1, CMemDump::Mode::Bytes);
    EXPECT_EQ(bytes[0].values[0], 0x41);
    EXPECT_EQ(bytes[0].values[3], 0x0A);

    // Column 2 of row 1 is the word at 01012; a byte cell writes one byte,
    // 8 bits kept; the text is read up to its first non-octal character.
    EXPECT_TRUE(d.Edit(1, 2, L"123456x", CMemDump::Mode::Words));
    EXPECT_EQ(m->p->PeekWord(01012), 0123456);
    EXPECT_TRUE(d.Edit(0, 3, L"777", CMemDump::Mode::Bytes));
    EXPECT_EQ(m->p->PeekWord(01002), 0x0AFF);
    EXPECT_FALSE(d.Edit(0, 0, L"1", CMemDump::Mode::Words));
    EXPECT_FALSE(d.Edit(0, 5, L"1", CMemDump::Mode::Words));
}

TEST_F(Dump, ScrollingWrapsAndClampsInTheSource) {
    CMemDump d(*m->p);
    struct Case {
        CMemDump::Scroll kind;
        uint32_t from, to;
    };
    using S = CMemDump::Scroll;
    const int rows = 4;
    const Case cases[] = {
        {S::LineUp, 0, 0177770},         // wraps below the start
        {S::LineDown, 0177770, 0},       // and past the end
        {S::PageUp, 010, 0177750},
        {S::PageDown, 0177700, 0177740},  // the next address, clamped
        {S::PageDown, 0177770, 030},      // the next address wraps first
        {S::Home, 01234, 0},
        {S::End, 01234, 0177740},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.from << " " << int(c.kind));
        d.MoveTo(c.from);
        d.ScrollBy(c.kind, rows);
        EXPECT_EQ(d.Top(), c.to);
    }
    d.MoveTo(0);
    d.Wheel(-120, false, rows);
    EXPECT_EQ(d.Top(), 010u);
    d.Wheel(-120, true, rows);
    EXPECT_EQ(d.Top(), 050u);
    d.Wheel(120, true, rows);
    d.Wheel(120, false, rows);
    EXPECT_EQ(d.Top(), 0u);
    d.MoveTo(0300000);  // past the end: the last row
    EXPECT_EQ(d.Top(), 0177770u);
}

TEST_F(Dump, RegionsAtTheirAddressAndThroughPageWindows) {
    CMemDump d(*m->p);
    const int fix = int(m->p->MemoryBlocks().size()) - 1, pagedSource = fix + 1;
    d.SelectSource(fix, 0);
    EXPECT_FALSE(d.PageWindowed());
    EXPECT_EQ(d.Lower(), 0140000u);
    EXPECT_EQ(d.Upper(), 0140000u + 8192);
    EXPECT_EQ(d.Top(), 0140000u);
    // Edits go into the region's memory, not onto the bus.
    EXPECT_TRUE(d.Edit(1, 1, L"4321", CMemDump::Mode::Words));
    EXPECT_EQ(fixed[8], 0321);
    EXPECT_EQ(fixed[9], 010);
    d.ScrollBy(CMemDump::Scroll::LineUp, 4);  // wraps inside the region
    EXPECT_EQ(d.Top(), 0140000u + 8192 - 8);
    const auto last = d.Rows(2, CMemDump::Mode::Bytes);
    EXPECT_EQ(last[1].address, 0140000u);
    EXPECT_EQ(last[1].values[0], 0);
    EXPECT_EQ(last[1].values[1], 0);

    d.SelectSource(pagedSource, 2);
    EXPECT_TRUE(d.PageWindowed());
    EXPECT_EQ(d.Lower(), 0100000u);
    EXPECT_EQ(d.Top(), 0100000u);
    const auto rows = d.Rows(1, CMemDump::Mode::Bytes);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[0].values[i], uint8_t(i * 7));
    EXPECT_EQ(d.Rows(1, CMemDump::Mode::Words)[0].values[1], uint16_t(14 | (21 << 8)));

    // The machine rebuilt: its regions are gone, and the pane reads the
    // address space instead of memory that is no longer there.
    m->p->MemoryBlocks().clear();
    EXPECT_EQ(d.Source(), 0);
    EXPECT_EQ(d.Upper(), 0x10000u);
    d.MoveTo(01000);
    m->p->PokeWord(01000, 012345);
    EXPECT_EQ(d.Rows(1, CMemDump::Mode::Words)[0].values[0], 012345);
}
