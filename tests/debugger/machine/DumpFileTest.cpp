// Memory dump files on real machines: the save dialog's range fields, a
// range saved and loaded back byte for byte, ranges and loads cut at the
// end of their source (never past it), the BK-0011M's pages mapped for a
// load, and the AZBK card's segments, each limited to its own 4 KB.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/BinFile.h"
#include "common/ScratchDir.h"
#include "config/Config.h"
#include "core/Board.h"
#include "debugger/DumpFile.h"
#include "debugger/MemDump.h"
#include "debugger/machine/StoppedMachine.h"
#include "core/DeviceFactory.h"
#include "devices/BusDevices.h"

namespace {

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void WriteShortBin(const std::filesystem::path& p, uint16_t address, const std::vector<uint8_t>& data) {
    ASSERT_EQ(WriteBinFile(p, BinForm::Short, address, data.data(), uint16_t(data.size())), BinWriteError::None);
}

std::vector<uint8_t> Pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + seed + (i >> 8));
    return v;
}

struct DumpFile : StoppedMachine {
    void SetUp() override {
        StoppedMachine::SetUp();
        g_Config.useLongBinFormat = false;
    }
    testtmp::ScratchDir dir;
};

}  // namespace

TEST(DumpRangeFields, EachFieldKeepsTheOthersInStep) {
    CDumpRangeFields f;
    EXPECT_EQ(f.Start(), 0);
    EXPECT_EQ(f.End(), 040000);
    EXPECT_EQ(f.Length(), 040000);
    struct Case {
        char field;  // s start, e end, l length
        uint16_t value;
        int start, end, length;
    };
    // Each row acts on the fields as the row before left them.
    const Case cases[] = {
        {'s', 01000, 01000, 040000, 037000},
        {'s', 050000, 050000, 050000, 0},       // an end below the start moves up
        {'e', 030000, 030000, 050000, 020000},  // an end below the start swaps
        {'l', 0177777, 030000, 0177776, 0147776},  // "unknown" is the last usable value, cut
        {'e', 0177777, 030000, 0177776, 0147776},
        {'l', 0100, 030000, 030100, 0100},
        {'s', 0177777, 0177777, 0177777, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << std::oct << c.value);
        if (c.field == 's') f.SetStart(c.value);
        else if (c.field == 'e') f.SetEnd(c.value);
        else f.SetLength(c.value);
        EXPECT_EQ(f.Start(), c.start);
        EXPECT_EQ(f.End(), c.end);
        EXPECT_EQ(f.Length(), c.length);
    }
}

TEST_F(DumpFile, AddressSpaceSavedAndLoadedBackByteForByte) {
    CMemDump d(*m->p);
    const std::vector<uint8_t> data = Pattern(0400, 5);
    for (size_t i = 0; i < data.size(); ++i) m->p->PokeByte(uint16_t(01000 + i), data[i]);

    // The defaults: 040000 bytes from 0, with load address 0.
    const auto whole = dir / "whole.bin";
    ASSERT_EQ(SaveDumpFile(d, 0, 040000, whole), DumpFileResult::Done);
    const std::vector<uint8_t> bytes = FileBytes(whole);
    ASSERT_EQ(bytes.size(), 040000u + 4);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 040000);
    EXPECT_EQ(bytes[4 + 01000], data[0]);

    const auto part = dir / "part.bin";
    ASSERT_EQ(SaveDumpFile(d, 01000, 0400, part), DumpFileResult::Done);
    for (int i = 0; i < 0400; ++i) m->p->PokeByte(uint16_t(01000 + i), 0);
    // At the file's own address, then at one given instead.
    uint32_t written = 0;
    ASSERT_EQ(LoadDumpFile(d, part, 0, &written), DumpFileResult::Done);
    EXPECT_EQ(written, 0400u);
    ASSERT_EQ(LoadDumpFile(d, part, 02000), DumpFileResult::Done);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(m->p->PeekByte(uint16_t(01000 + i)), data[i]) << i;
        ASSERT_EQ(m->p->PeekByte(uint16_t(02000 + i)), data[i]) << i;
    }
    // A file that is not there, or not a BK binary file, loads nothing.
    EXPECT_EQ(LoadDumpFile(d, dir / "none.bin", 0), DumpFileResult::Unreadable);
    // A range that runs past 0177777 is cut there (no wrap to 0).
    ASSERT_EQ(SaveDumpFile(d, 0177700, 0400, part), DumpFileResult::Done);
    EXPECT_EQ(FileBytes(part).size(), 0100u + 4);
}

TEST_F(DumpFile, RegionRangesEndAtTheRegionAndLoadsNeverWritePastIt) {
    // The region is the first 8 KB of a larger block: what lies after it
    // must survive every load.
    std::vector<uint8_t> block(8192 + 64, 0xA5);
    std::fill(block.begin(), block.begin() + 8192, 0);
    m->p->MemoryBlocks().push_back({L"FIX", 0140000, 8192, block.data()});
    CMemDump d(*m->p);
    d.SelectSource(int(m->p->MemoryBlocks().size()), 0);
    ASSERT_EQ(d.Lower(), 0140000u);

    const auto f = dir / "f.bin";
    // A start outside the region saves nothing; a length past it is cut.
    EXPECT_EQ(SaveDumpFile(d, 0100000, 040000, f), DumpFileResult::OutsideSource);
    EXPECT_FALSE(std::filesystem::exists(f));
    block[8191] = 077;
    ASSERT_EQ(SaveDumpFile(d, 0157000, 040000, f), DumpFileResult::Done);
    const std::vector<uint8_t> saved = FileBytes(f);
    ASSERT_EQ(saved.size(), 01000u + 4);
    EXPECT_EQ(saved[2] | saved[3] << 8, 01000);
    EXPECT_EQ(saved.back(), 077);

    struct Case {
        uint16_t fileAddress, forced;
        size_t length;
        DumpFileResult result;
        uint32_t written;
    };
    const Case cases[] = {
        {0157770, 0, 0100, DumpFileResult::Done, 010},     // cut at the region's end
        {01000, 0, 0100, DumpFileResult::OutsideSource, 0},  // the file's own address is not in it
        {01000, 0140000, 0100, DumpFileResult::Done, 0100},
        {01000, 0160000, 0100, DumpFileResult::OutsideSource, 0},  // just past the end
        {01000, 0140000, 020100, DumpFileResult::Done, 020000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.fileAddress << " " << c.forced);
        WriteShortBin(f, c.fileAddress, Pattern(c.length, 3));
        uint32_t written = 0;
        EXPECT_EQ(LoadDumpFile(d, f, c.forced, &written), c.result);
        EXPECT_EQ(written, c.written);
        for (size_t i = 8192; i < block.size(); ++i) ASSERT_EQ(block[i], 0xA5) << "written past the region at " << i;
    }
    EXPECT_EQ(block[0], Pattern(1, 3)[0]);
}

TEST_F(DumpFile, PageWindowOfARegion) {
    std::vector<uint8_t> page(0x4000);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i ^ (i >> 7));
    m->p->MemoryBlocks().push_back({L"PAGED", 0xFFFFFFFFu, 0x4000, page.data()});
    CMemDump d(*m->p);
    d.SelectSource(int(m->p->MemoryBlocks().size()), 1);
    const auto f = dir / "w.bin";
    ASSERT_EQ(SaveDumpFile(d, 040000, 040000, f), DumpFileResult::Done);
    std::vector<uint8_t> bytes = FileBytes(f);
    ASSERT_EQ(bytes.size(), 0x4000u + 4);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), bytes.begin() + 4));
    ASSERT_EQ(SaveDumpFile(d, 070000, 020000, f), DumpFileResult::Done);
    EXPECT_EQ(FileBytes(f).size(), 010000u + 4);  // cut at 077777
}

// The BK-0011M's two memory windows take the pages the load names, and the
// board's own mapping comes back afterwards.
TEST(DumpFileBK11, LoadWithPagesMappedWritesThoseRamPages) {
    machine::Machine m(15, false);
    testtmp::ScratchDir dir;
    CMemDump d(*m.p);
    CBK001001& board = m.Board();
    m.p->PokeWord(040000, 0123456);
    const auto f = dir / "p.bin";
    const std::vector<uint8_t> data = Pattern(0200, 9);
    WriteShortBin(f, 040000, data);
    ASSERT_EQ(LoadDumpFileInPages(d, f, 0, 3, 1), DumpFileResult::Done);
    WriteShortBin(f, 0100000, data);
    ASSERT_EQ(LoadDumpFileInPages(d, f, 0, 3, 6), DumpFileResult::Done);
    const uint8_t* ram = board.GetMemory();
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(ram[3 * 0x4000 + i], data[i]) << i;
        ASSERT_EQ(ram[6 * 0x4000 + i], data[i]) << i;
    }
    EXPECT_EQ(m.p->PeekWord(040000), 0123456) << "the board's own page is back in window 0";
}

TEST_F(DumpFile, BK0010IgnoresThePages) {
    CMemDump d(*m->p);
    const auto f = dir / "p.bin";
    WriteShortBin(f, 01000, Pattern(020, 4));
    ASSERT_EQ(LoadDumpFileInPages(d, f, 040000, 3, 6), DumpFileResult::Done);
    EXPECT_EQ(m->p->PeekByte(040000), Pattern(1, 4)[0]);
}

// The card's memory is 8192 segments of 4 KB behind one region of 4 KB:
// each segment is a window of its own, and nothing reaches past it.
TEST(DumpFileAZBK, SegmentsAreWindowsOfTheirOwn4K) {
    RegisterBusDevices();
    struct Unregister {
        ~Unregister() { RegisterDeviceCreator(MPI_AZBK, nullptr); }
    } unregister;
    machine::Machine m(9, false);
    testtmp::ScratchDir dir;
    CBKMPIDevice* card = m.p->GetAZBK();
    ASSERT_NE(card, nullptr);
    uint8_t* mem = card->GetMemory();
    const uint32_t size = card->GetMemorySize();
    ASSERT_EQ(size, 8192u * 4096);
    int source = 0;
    for (size_t i = 0; i < m.p->MemoryBlocks().size(); ++i)
        if (m.p->MemoryBlocks()[i].name == L"AZBK") source = int(i) + 1;
    ASSERT_GT(source, 0);

    CMemDump d(*m.p);
    d.SelectSource(source, 2);
    EXPECT_TRUE(d.Segmented());
    EXPECT_EQ(d.Lower(), 0100000u);
    EXPECT_EQ(d.Upper(), 0110000u);
    EXPECT_FALSE(d.SetSegment(8192));
    EXPECT_FALSE(d.SetSegment(-1));
    ASSERT_TRUE(d.SetSegment(5));

    // Edits and reads land in segment 5.
    EXPECT_TRUE(d.Edit(0, 1, L"123456", CMemDump::Mode::Words));
    EXPECT_EQ(mem[5 * 4096] | mem[5 * 4096 + 1] << 8, 0123456);
    mem[5 * 4096 + 4095] = 0x77;
    EXPECT_EQ(d.ReadByte(0107777), 0x77);

    // A file of 8 KB fills segment 5 and stops there: segment 6 stays.
    const auto f = dir / "seg.bin";
    const std::vector<uint8_t> data = Pattern(8192, 2);
    ASSERT_EQ(WriteBinFile(f, BinForm::Short, 0100000, data.data(), uint16_t(data.size())), BinWriteError::None);
    std::fill(mem + 6 * 4096, mem + 7 * 4096, 0x5A);
    uint32_t written = 0;
    ASSERT_EQ(LoadDumpFile(d, f, 0, &written), DumpFileResult::Done);
    EXPECT_EQ(written, 4096u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, mem + 5 * 4096));
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(mem[6 * 4096 + i], 0x5A) << i;

    // The last segment ends where the card's memory does.
    ASSERT_TRUE(d.SetSegment(8191));
    ASSERT_EQ(LoadDumpFile(d, f, 0, &written), DumpFileResult::Done);
    EXPECT_EQ(written, 4096u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, mem + size - 4096));
    const auto back = dir / "back.bin";
    ASSERT_EQ(SaveDumpFile(d, 0100000, 040000, back), DumpFileResult::Done);
    const std::vector<uint8_t> saved = FileBytes(back);
    ASSERT_EQ(saved.size(), 4096u + 4);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, saved.begin() + 4));
}

// A region named "AZBK" whose memory is not the card's gives only its
// first segment: the others have no memory to read or write.
TEST_F(DumpFile, SegmentsWithoutTheCardHoldNothing) {
    std::vector<uint8_t> region(4096 + 16, 0x11);
    m->p->MemoryBlocks().push_back({L"AZBK", 0xFFFFFFFFu, 4096, region.data()});
    CMemDump d(*m->p);
    d.SelectSource(int(m->p->MemoryBlocks().size()), 0);
    ASSERT_TRUE(d.SetSegment(1));
    EXPECT_EQ(d.ReadByte(0), 0);
    d.WriteWord(0, 0xFFFF);
    for (uint8_t b : region) ASSERT_EQ(b, 0x11);
    ASSERT_TRUE(d.SetSegment(0));
    EXPECT_EQ(d.ReadByte(0), 0x11);
}
