// The AZBK card's registers, its windows and paging, on a BK-0011M board
// that records the ROM switches the card asks for.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <sstream>

#include "AZBKRig.h"
#include "core/MemoryAccess.h"

using namespace azbktest;

namespace {

std::string Octal(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%o", v);
    return b;
}

// Pages of the 16 windows, the masks and the configuration register.
std::string Paging(const CAZBK& c) {
    std::ostringstream s;
    s << "win";
    for (unsigned i = 0; i < 16; ++i) s << ' ' << Octal(c.Window(i).bank);
    s << " | map " << Octal(c.MappedMask()) << " wp " << Octal(c.WriteProtectMask()) << " wt "
      << Octal(c.WriteThroughMask()) << " cfg " << Octal(c.ConfigRegister());
    return s.str();
}

}  // namespace

// Power-on with the card folder: the board hides its ROMs, only window 15
// is the card's (its ROM page 0100, read-only), and the processor starts at
// 0170000 in the card's ROM because 0177716 reads 0170200.
TEST(AZBKCard, PowerOnStartsInTheCardRom) {
    CardMachine m;
    EXPECT_EQ(m.Log(), "upper1 monitor1 system1 ext0 ");
    EXPECT_EQ(m.Read(0177716), 0170200);
    EXPECT_EQ(m.p->GetCPU().GetPC(), 0170000);
    int wait = 0;
    EXPECT_EQ(m.p->BusReadWord(0170000, wait), 0170000);
    EXPECT_EQ(m.p->BusReadWord(0176776, wait), 0176776);
    EXPECT_EQ(m.card->MappedMask(), 0100000);
    EXPECT_EQ(m.card->Window(15).bank, 0100u);
    EXPECT_TRUE(m.card->Window(15).readable);
    EXPECT_FALSE(m.card->Window(15).writable);
    EXPECT_EQ(m.card->ConfigRegister() & 060000, 040000);  // bit 14 set, bit 13 clear
    // The ROM page takes no write, and the card does not answer one.
    EXPECT_FALSE(m.Write(0170000, 0));
    EXPECT_EQ(m.p->PeekWord(0170000), 0170000);
    // The card's memory powers on cleared (not the boards' RAM pattern),
    // but for the ROM the card folder put in.
    const uint8_t* mem = m.card->CardMemory();
    const uint8_t* rom = mem + 0100 * kAzbkPageSize;
    EXPECT_TRUE(std::all_of(mem, rom, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(rom + 8192, mem + kAzbkMemorySize, [](uint8_t b) { return b == 0; }));
}

// Without its folder the card stays out of the way: the board keeps its
// ROMs and the machine starts where the board says.
TEST(AZBKCard, WithoutItsFolderTheBoardStarts) {
    CardMachine m({}, false);
    EXPECT_EQ(m.Log(), "");
    EXPECT_EQ(m.card->MappedMask(), 0);
    EXPECT_FALSE(m.card->RestartFlag());
    EXPECT_EQ(m.p->GetCPU().GetPC(), 0140000);
}

// The register map: what a word written reads back, and whether the card
// answers at all (a register it does not answer lets another device or the
// bus error take the access).
TEST(AZBKCard, RegisterMapByTable) {
    CardMachine m;
    struct Case {
        uint16_t addr;
        bool write;
        uint16_t value;
        bool answersWrite;
        bool answersRead;
        uint16_t reads;
    } cases[] = {
        {0177130, true, 0177777, true, true, 0},
        {0177132, true, 0177777, true, true, 0},
        {0177160, true, 0, true, true, 0},
        {0177162, true, 0123456, true, true, 0123456},
        {0177164, true, 0177777, true, true, 0377},
        {0177166, true, 01234, true, true, 01234},
        {0177170, true, 0177777, true, true, 0},
        {0177176, true, 0177777, true, true, 0},
        {0177200, true, 0100001, true, true, 0100001},
        {0177212, true, 0177777, true, true, 7},
        {0177230, true, 063223, true, true, 063223},
        {0177232, true, 0177777, true, true, 017777},
        {0177234, true, 0177777, true, true, 0777},
        {0177240, true, 0100001, true, true, 1},
        {0177244, true, 0177777, true, true, 0777},
        {0177250, true, 0177777, true, true, 0777},
        {0177254, true, 0177777, true, true, 0377},
        {0177272, true, 0177777, true, true, 017777},
        {0177306, true, 020001, true, true, 1},
        {0177344, true, 0123, true, true, 0123},
        {0177350, true, 0177777, false, true, 0},
        {0177352, true, 0177777, false, true, 0},
        {0177370, true, 0, true, true, 017},
        {0177560, true, 0123, true, true, 0123},
        {0177566, true, 0177, true, true, 0177},
        // The controller's data registers answer only while it is ready.
        {0177222, true, 1, false, false, 0},
        {0177224, true, 1, false, false, 0},
        {0177226, true, 1, false, false, 0},
        // BK registers the card watches but leaves to the board.
        {0177662, true, 0, false, false, 0},
        {0177664, true, 01330, false, false, 0},
        {0177714, true, 0, false, false, 0},
        {0177716, true, 0, false, true, 0170200},
        // Not the card's.
        {0177210, true, 0, false, false, 0},
        {0177260, true, 0, false, false, 0},
        {0177400, true, 0, false, false, 0},
        {0177776, true, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Octal(c.addr));
        if (c.write) {
            EXPECT_EQ(m.Write(c.addr, c.value), c.answersWrite);
        }
        uint16_t v = 0177777;
        EXPECT_EQ(m.card->ReadWord(c.addr, v), c.answersRead);
        EXPECT_EQ(v, c.reads);
    }
    // 0177350 keeps the applied mode, and the machine's own write does not
    // change it.
    EXPECT_EQ(m.Read(0177350), 0);
}

// Byte accesses: the AY ports take the register number from an even byte
// and the data from an odd one; an odd byte elsewhere is dropped.
TEST(AZBKCard, ByteAccessesOfTheAyPorts) {
    CardMachine m;
    EXPECT_TRUE(m.Write(0177172, 0x2307));
    EXPECT_TRUE(m.card->WriteByte(0177173, 0x55));
    EXPECT_EQ(m.Read(0177172), 0x5507);  // register number kept
    uint8_t b = 0;
    EXPECT_TRUE(m.card->ReadByte(0177173, b));
    EXPECT_EQ(b, 0x55);
    EXPECT_TRUE(m.card->WriteByte(0177174, 011));
    EXPECT_EQ(m.Read(0177174), 011);
    // An odd byte of another register: answered, nothing changes.
    EXPECT_TRUE(m.card->WriteByte(0177233, 0377));
    EXPECT_EQ(m.Read(0177232), 4);
    // An even byte is a word with the high byte 0.
    EXPECT_TRUE(m.card->WriteByte(0177560, 0377));
    EXPECT_EQ(m.Read(0177560), 0377);
    // The 8-bit DAC: a byte goes to both channels, scaled.
    EXPECT_TRUE(m.card->WriteByte(0177206, 2));
    EXPECT_EQ(m.Read(0177200), 256);
    EXPECT_EQ(m.Read(0177202), 256);
    EXPECT_EQ(m.Read(0177204), 256);
    EXPECT_TRUE(m.Write(0177206, 0x0201));
    EXPECT_EQ(m.Read(0177200), 128);
    EXPECT_EQ(m.Read(0177202), 256);
    EXPECT_TRUE(m.card->ReadByte(0177206, b));
    EXPECT_EQ(b, 0);  // the high byte of 0177200
}

// The palette port gives 15-bit colours; an index past the palette reads 0
// and takes nothing.
TEST(AZBKCard, PaletteThroughItsPort) {
    CardMachine m;
    m.Write(0177234, 336);
    EXPECT_EQ(m.Read(0177236), 020);  // 0x000080: blue 16 of 31
    m.Write(0177234, 337);
    EXPECT_EQ(m.Read(0177236), 077777);
    m.Write(0177234, 338);
    const uint32_t before = g_AzbkPalette[0].load();
    m.Write(0177236, 077777);
    EXPECT_EQ(m.Read(0177236), 0);
    EXPECT_EQ(g_AzbkPalette[0].load(), before);
    m.Write(0177234, 5);
    m.Write(0177236, (1 << 10) | (2 << 5) | 3);
    EXPECT_EQ(g_AzbkPalette[5].load(), 0xFF081018u);
    EXPECT_EQ(m.Read(0177236), (1 << 10) | (2 << 5) | 3);
    EXPECT_EQ(m.Read(0177234), 5);  // not advanced
    ResetAzbkPalette();
}

// The random register: a debugger read shows the last number and does not
// move the sequence on.
TEST(AZBKCard, DebuggerReadOfTheRandomRegisterChangesNothing) {
    CardMachine m;
    const uint16_t r1 = m.Read(0177550);
    uint16_t d = 0;
    EXPECT_TRUE(m.card->DebugReadWord(0177550, d));
    EXPECT_EQ(d, r1);
    EXPECT_TRUE(m.card->DebugReadWord(0177550, d));
    EXPECT_EQ(d, r1);
    // Processor reads go on through the sequence.
    bool changed = false;
    for (int i = 0; i < 8 && !changed; ++i) changed = m.Read(0177550) != r1;
    EXPECT_TRUE(changed);
}

// Paging scenarios from power-on: the writes of each row, then the windows,
// masks, configuration register and the board's switches.
TEST(AZBKCard, PagingScenariosByTable) {
    struct Write {
        uint16_t addr, value;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        const char* paging;
        const char* board;
    } cases[] = {
        {"power-on", {}, "win 0 1 2 3 4 5 6 7 10 11 12 13 14 15 16 100 | map 100000 wp 0 wt 0 cfg 40000", ""},
        {"mode write without arming is ignored",
         {{0177130, 0100}},
         "win 0 1 2 3 4 5 6 7 10 11 12 13 14 15 16 100 | map 100000 wp 0 wt 0 cfg 40000",
         ""},
        {"configuration 1: windows 8-15 are bank pages, 8-11 the card's",
         {{0177130, 06}, {0177130, 020}},
         "win 0 1 2 3 4 5 6 7 204 205 206 207 200 201 202 203 | map 177400 wp 0 wt 0 cfg 140000",
         "monitor1 system1 ext1 "},
        {"a second arming write keeps it armed",
         {{0177130, 06}, {0177130, 016}, {0177130, 020}},
         "win 0 1 2 3 4 5 6 7 204 205 206 207 200 201 202 203 | map 177400 wp 0 wt 0 cfg 140000",
         "monitor1 system1 ext1 "},
        {"configuration 2: windows 12-15 only",
         {{0177130, 06}, {0177130, 040}},
         "win 0 1 2 3 4 5 6 7 0 0 0 0 204 205 206 207 | map 170000 wp 0 wt 0 cfg 40000",
         "monitor0 system1 ext0 "},
        {"ROM options move the bank: bits 0, 2, 3 and 10",
         {{0177130, 06}, {0177130, 02015 | 040}},
         "win 0 1 2 3 4 5 6 7 0 0 0 0 374 375 376 377 | map 170000 wp 0 wt 0 cfg 40000",
         "monitor0 system1 ext0 "},
        {"configuration 3: an absolute page in window 14",
         {{0177130, 06}, {0177130, 060}},
         "win 0 1 2 3 4 5 6 7 0 0 202 203 205 204 0 207 | map 176000 wp 0 wt 0 cfg 140000",
         "monitor0 system1 ext1 "},
        {"configuration 4 (mode 0100): all of windows 8-15, window 8 protected",
         {{0177130, 06}, {0177130, 0100}},
         "win 0 1 2 3 4 5 6 7 200 201 202 203 204 205 206 207 | map 177400 wp 400 wt 0 cfg 140000",
         "monitor1 system1 ext1 "},
        {"configuration 7: ROM pages in windows 14 and 15",
         {{0177130, 06}, {0177130, 0160}},
         "win 0 1 2 3 4 5 6 7 0 0 206 207 200 201 110 100 | map 176000 wp 0 wt 0 cfg 140000",
         "monitor0 system1 ext1 "},
        {"BK-0011 paging: RAM pages, the card keeps copies of windows 0-11",
         {{0177716, 04000 | (3 << 12) | (5 << 8)}},
         "win 30 31 32 33 14 15 16 17 24 25 26 27 14 15 16 100 | map 100000 wp 0 wt 7777 cfg 40000",
         ""},
        {"BK-0011 paging with bit 9: the card maps 0-077777 and windows 8-11",
         {{0177346, 01000}, {0177716, 04000 | (1 << 12)}},
         "win 30 31 32 33 4 5 6 7 0 1 2 3 14 15 16 100 | map 107777 wp 0 wt 0 cfg 41000",
         "ext0 "},
        {"a ROM chosen through 0177716 with bit 5: the card's ROM pages",
         {{0177346, 040}, {0177716, 04002}},
         "win 30 31 32 33 0 1 2 3 124 125 122 123 14 15 16 100 | map 107400 wp 0 wt 377 cfg 40040",
         "ext0 "},
        {"bit 12 without bits 9 and 14 blocks the paging",
         {{0177346, 010000}, {0177716, 04000 | (3 << 12)}},
         "win 0 1 2 3 4 5 6 7 10 11 12 13 14 15 16 100 | map 100000 wp 0 wt 0 cfg 50000",
         "ext0 "},
        {"a word without bit 11 pages nothing",
         {{0177716, 0300}},
         "win 0 1 2 3 4 5 6 7 10 11 12 13 14 15 16 100 | map 100000 wp 0 wt 0 cfg 40000",
         ""},
        {"configuration 1 first, then the BK-0011 paging keeps windows 8-11",
         {{0177130, 06}, {0177130, 020}, {0177716, 04000 | (2 << 8)}},
         "win 30 31 32 33 0 1 2 3 204 205 206 207 200 201 202 203 | map 177400 wp 0 wt 377 cfg 140000",
         "monitor1 system1 ext1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardMachine m;
        CRecordingBoard::Log().clear();
        for (const Write& w : c.writes) m.Write(w.addr, w.value);
        EXPECT_EQ(Paging(*m.card), c.paging);
        EXPECT_EQ(m.Log(), c.board);
    }
}

TEST(AZBKCard, AppliedModeAndConfigurationDetails) {
    CardMachine m;
    m.Write(0177130, 06);
    m.Write(0177130, 0100);
    EXPECT_EQ(m.Read(0177350), 0100);
    EXPECT_FALSE(m.card->Window(8).writable);
    EXPECT_TRUE(m.card->Window(9).writable);
    // Bit 14 of the configuration register stays as the reset left it; bits
    // 2-3 = 11 ask for the BK frame interrupt.
    m.Write(0177346, 014);
    EXPECT_EQ(m.card->ConfigRegister() & 040000, 040000);
    EXPECT_TRUE(m.card->WantsBKFrameInterrupt());
    m.Write(0177346, 0);
    EXPECT_FALSE(m.card->WantsBKFrameInterrupt());
}

// A page register keeps 13 bits; a window on a ROM page takes no write
// even with its write-protect bit clear.
TEST(AZBKCard, WindowsOnRomPagesAreReadOnly) {
    CardMachine m;
    m.Write(0177300 + 2 * 3, 020000 | 0150);
    EXPECT_EQ(m.Read(0177300 + 2 * 3), 0150);
    m.Write(0177300 + 2 * 4, 0200);
    m.Write(0177340, 0100000 | 030);
    EXPECT_TRUE(m.card->Window(3).readable);
    EXPECT_FALSE(m.card->Window(3).writable);
    EXPECT_TRUE(m.card->Window(4).writable);
    EXPECT_FALSE(m.Write(030000, 1));
    EXPECT_TRUE(m.Write(040000, 0123));
    EXPECT_EQ(memaccess::LoadWord(m.card->CardMemory() + 0200 * kAzbkPageSize), 0123);
    m.Write(0177342, 020);  // write-protect window 4
    EXPECT_FALSE(m.Write(040000, 0456));
    EXPECT_EQ(memaccess::LoadWord(m.card->CardMemory() + 0200 * kAzbkPageSize), 0123);
}

// A window that is not mapped but writes through: the board keeps the
// write and the card a copy, unless the window's page is ROM or protected.
TEST(AZBKCard, WriteThroughKeepsACopyButRespectsProtection) {
    CardMachine m;
    uint8_t* mem = m.card->CardMemory();
    m.Write(0177300 + 2 * 1, 0300);
    m.Write(0177300 + 2 * 2, 0110);  // a ROM page
    m.Write(0177344, 016);           // windows 1, 2, 3 write through
    m.Write(0177300 + 2 * 3, 0301);
    m.Write(0177342, 010);           // window 3 protected
    int wait = 0;
    m.p->BusWriteWord(010000, 0111, wait);
    m.p->BusWriteWord(020000, 0222, wait);
    m.p->BusWriteWord(030000, 0333, wait);
    m.p->BusWriteByte(010003, 077, wait);
    EXPECT_EQ(memaccess::LoadWord(mem + 0300 * kAzbkPageSize), 0111);
    EXPECT_EQ(mem[0300 * kAzbkPageSize + 3], 077);
    EXPECT_EQ(memaccess::LoadWord(mem + 0110 * kAzbkPageSize), 0);
    EXPECT_EQ(memaccess::LoadWord(mem + 0301 * kAzbkPageSize), 0);
    // The board's RAM took every write.
    EXPECT_EQ(m.p->PeekWord(010000), 0111);
    EXPECT_EQ(m.p->PeekWord(020000), 0222);
    EXPECT_EQ(m.p->PeekWord(030000), 0333);
}

// 0177662 on the card: with bits 11 and 12 of 0177346 both clear the card
// follows the palette and screen page and leaves the write to the board;
// with one of them it ignores it; with both it answers and switches the BK
// frame interrupt.
TEST(AZBKCard, PaletteRegisterOfTheBoard) {
    CardMachine m;
    EXPECT_FALSE(m.Write(0177662, 0100000 | (5 << 8)));
    EXPECT_EQ(m.Read(0177232), 034);
    m.Write(0177346, 04000);
    EXPECT_FALSE(m.Write(0177662, 0));
    EXPECT_EQ(m.Read(0177232), 034);
    m.Write(0177346, 014000);
    EXPECT_TRUE(m.Write(0177662, 0));
    EXPECT_EQ(m.Read(0177232), 4);
    EXPECT_EQ(m.card->ConfigRegister() & 014, 014);
    EXPECT_TRUE(m.card->WantsBKFrameInterrupt());
    EXPECT_TRUE(m.Write(0177662, 040000));
    EXPECT_EQ(m.card->ConfigRegister() & 014, 0);
    EXPECT_FALSE(m.card->WantsBKFrameInterrupt());
}

// The machine's restart starts the processor in the card's ROM again and
// resets the card's registers. The processor runs on after the restart until
// the emulation stops: the ROM's every word is BR . so that it leaves the
// registers as the restart set them, however long that is.
TEST(AZBKCard, RestartGoesBackToTheCardRom) {
    std::vector<uint8_t> idle;
    for (uint32_t a = 0170000; a < 0200000; a += 2) {
        idle.push_back(0377);  // 000777, BR .
        idle.push_back(001);
    }
    CardMachine m(idle);
    m.Write(0177130, 06);
    m.Write(0177130, 020);
    m.Write(0177344, 0377);
    m.p->GetCPU().SetPC(01000);
    m.p->StartEmulationThread();
    m.p->StartEmulation();
    bool a16m = false;
    m.p->RestartMachine(a16m, false);
    m.p->StopEmulation();
    EXPECT_FALSE(m.card->RestartFlag());
    EXPECT_EQ(m.card->MappedMask(), 0100000);
    EXPECT_EQ(m.card->WriteThroughMask(), 0);
    EXPECT_EQ(m.card->ConfigRegister() & 0100000, 0);
}
