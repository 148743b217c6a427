// The BK-0011 and BK-0011M boards: page register, ROM units, palette latch,
// output latch, power-on fill, STOP lock, reset state and clock.
#include <gtest/gtest.h>

#include "Bk11Rig.h"

using namespace bk11;
using machine::Machine;

namespace {

// What the bus shows at an address of each window, told by the tag words:
// RAM pages are marked with 0170000 + page at their first word.
struct Shown {
    uint16_t w1, w2;
};

void MarkRamPages(CBK001001& board) {
    for (int p = 0; p < 8; ++p) {
        uint8_t* m = board.GetMemory() + p * 16384;
        m[0] = uint8_t(p);
        m[1] = 0360;
    }
}

Shown Windows(CPlatform& p) { return Shown{p.PeekWord(040000), p.PeekWord(0100000)}; }

uint16_t RamTag(int page) { return uint16_t(0170000 + page); }
uint16_t RomTag(int bank) { return uint16_t(0100000 + bank); }

}  // namespace

// One table of 0177716 page words on both boards: the page register kept,
// what windows 1 and 2 show, and the output latch after the write.
TEST(BK0011Board, PageWordsMapWindowsThroughTheScrambledPageTable) {
    struct Case {
        int config;
        uint16_t word;
        uint16_t pageReg;
        uint16_t w1, w2;  // tag words shown at 040000 and 0100000
        uint16_t latch;   // output latch after the write (0200 after the bus reset)
    };
    const Case cases[] = {
        // BK-0011M: a page word changes only the pages.
        {kBK0011M, 04000, 04000, RamTag(1), RamTag(1), 0200},          // T[0] = 1 in both windows
        {kBK0011M, 05400, 05400, RamTag(1), RamTag(3), 0200},          // bits 8-10 = 3 -> page 3
        {kBK0011M, 054002, 054002, RamTag(7), RomTag(18), 0200},       // T[5] = 7; bit 1 -> unit 9
        {kBK0011M, 064000, 064000, RamTag(0), RamTag(1), 0200},        // page 0 through the value 6
        {kBK0011M, 004001, 004001, RamTag(1), RomTag(16), 0200},       // bit 0 -> unit 8
        {kBK0011M, 004013, 004013, RamTag(1), RomTag(16), 0200},       // bit 0 wins over 1 and 3
        {kBK0011M, 004010, 004010, RamTag(1), RomTag(20), 0200},       // bit 3 -> unit 10
        {kBK0011M, 004020, 004020, RamTag(1), RomTag(22), 0200},       // bit 4 -> unit 11
        {kBK0011M, 000100, 000000, RamTag(1), RamTag(1), 0100},        // not a page word: output latch
        {kBK0011M, 010344, 000000, RamTag(1), RamTag(1), 010344},      // bits 2, 5-7, 12 of the latch
        // BK-0011: pages and latch together, and only from a page word.
        {kBK0011, 04000, 04000, RamTag(1), RamTag(1), 0000},
        {kBK0011, 074340, 074000, RamTag(6), RamTag(1), 0340},
        {kBK0011, 000100, 000000, RamTag(1), RamTag(1), 0200},         // neither changes
        {kBK0011, 004004, 004004, RamTag(1), RamTag(1), 0000},         // bit 2: the screen page bit
    };
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "config " << c.config << ", word 0" << std::oct << c.word);
        Machine m(c.config, false);
        MarkRamPages(m.Board());
        const uint16_t before = m.p->PeekWord(0177716);
        int wait = 0;
        m.p->BusWriteWord(0177716, c.word, wait);
        EXPECT_EQ(m.Board().GetPageRegister(), c.pageReg);
        const Shown s = Windows(*m.p);
        EXPECT_EQ(s.w1, c.w1);
        EXPECT_EQ(s.w2, c.w2);
        EXPECT_EQ(m.Board().GetSysRegOutput(), c.latch);
        // A program write sets bit 2 of the input side, whatever it wrote.
        EXPECT_EQ(m.p->PeekWord(0177716), before | 4);
    }
}

TEST(BK0011Board, RomUnitsAndSystemRomFollowTheirImages) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir, {20});  // "BK11 Optional Page12.1" empty
    Machine m(kBK0011M, false);
    int wait = 0;
    // The system ROM at 0140000, with its 4 ticks of wait.
    EXPECT_EQ(m.p->BusReadWord(0140000, wait), RomTag(24));
    EXPECT_EQ(wait, 4);
    // Unit 10 without its first image: 0100000 is not answered, 0120000 is.
    m.p->BusWriteWord(0177716, 004010, wait);
    wait = 0;
    EXPECT_THROW(m.p->BusReadWord(0100000, wait), CExceptionHalt);
    EXPECT_EQ(m.p->BusReadWord(0120000, wait), RomTag(21));
    // ROM is never written; the write is not answered.
    EXPECT_THROW(m.p->BusWriteWord(0120000, 1, wait), CExceptionHalt);
    // The extra-ROM flag selects unit 11 only while bits 0, 1 and 3 are clear.
    m.Board().SelectExtRom(true);
    EXPECT_EQ(m.p->PeekWord(0120000), RomTag(21));
    m.p->BusWriteWord(0177716, 004000, wait);
    EXPECT_EQ(m.p->PeekWord(0100000), RomTag(22));
    EXPECT_EQ(m.p->PeekWord(0120000), RomTag(23));
    m.Board().SelectExtRom(false);
    // DisableSystemRom hides the system ROM and brings it back.
    m.Board().DisableSystemRom(true);
    EXPECT_THROW(m.p->BusReadWord(0140000, wait), CExceptionHalt);
    m.Board().DisableSystemRom(false);
    EXPECT_EQ(m.p->PeekWord(0140000), RomTag(24));
    // The BK-0010 ROM switches of the controllers change nothing here.
    m.Board().DisableUpperRom(true);
    m.Board().DisableMonitorRom(true);
    EXPECT_EQ(m.p->PeekWord(0140000), RomTag(24));
    // Nothing answers 0160000-0177577 on the board alone.
    m.p->RemoveAllDevices();
    ASSERT_TRUE(m.p->AddDevice(MPI_BK0011M));
    m.p->ResetMachine();
    EXPECT_THROW(m.p->BusReadWord(0160000, wait), CExceptionHalt);
}

TEST(BK0011Board, PaletteLatchKeepsItsFixedBitsAndChoosesTheScreenPage) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    Machine m(kBK0011M, false);
    FakeScreen screen;
    m.p->SetScreen(&screen);
    m.p->ResetMachine();
    // After a reset: palette 15, screen page 5, frame interrupt off.
    EXPECT_EQ(m.Board().GetPaletteLatch(), 047400);
    EXPECT_EQ(screen.paletteOffset, 07400);
    EXPECT_EQ(m.Board().GetScreenPage(), 5);
    int wait = 0;
    m.p->BusWriteWord(0177662, 0100000, wait);
    EXPECT_EQ(m.Board().GetPaletteLatch(), 0100000);
    EXPECT_EQ(screen.paletteOffset, 0);
    EXPECT_EQ(m.Board().GetScreenPage(), 6);
    // Bits 0-7, 12 and 13 are not latched.
    m.p->BusWriteWord(0177662, 037777, wait);
    EXPECT_EQ(m.Board().GetPaletteLatch(), 007400);
    // A byte at the even address clears bits 8-15 of the latched set.
    m.p->BusWriteWord(0177662, 0144400, wait);
    m.p->BusWriteByte(0177662, 0377, wait);
    EXPECT_EQ(m.Board().GetPaletteLatch(), 0);
    // A byte at the odd address lands in the high half.
    m.p->BusWriteByte(0177663, 0012, wait);
    EXPECT_EQ(m.Board().GetPaletteLatch(), 005000);
    EXPECT_EQ(screen.paletteOffset, 05000);
    m.p->SetScreen(nullptr);
}

TEST(BK0011Board, ScreenPageOfTheBK0011ComesFromThePageRegister) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    Machine m(kBK0011, false);
    int wait = 0;
    EXPECT_EQ(m.Board().GetScreenPage(), 5);
    m.p->BusWriteWord(0177662, 0100000, wait);  // the STOP lock on this board
    EXPECT_EQ(m.Board().GetScreenPage(), 5);
    m.p->BusWriteWord(0177716, 004004, wait);
    EXPECT_EQ(m.Board().GetScreenPage(), 6);
}

TEST(BK0011Board, PowerOnFillComesInRunsOfEightWords) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    for (int config : {kBK0011, kBK0011M}) {
        Machine m(config, false);
        const uint8_t* mem = m.Board().GetMemory();
        auto word = [mem](uint32_t i) { return uint16_t(mem[2 * i] | (mem[2 * i + 1] << 8)); };
        ASSERT_EQ(m.Board().GetMemorySize(), 212992u);
        const struct {
            uint32_t index;
            uint16_t value;
        } expect[] = {{0, 0}, {7, 0}, {8, 0177777}, {15, 0177777}, {56, 0177777}, {64, 0177777},
                      {71, 0177777}, {72, 0}, {128, 0}, {136, 0177777}};
        for (const auto& e : expect) {
            EXPECT_EQ(word(e.index), e.value) << "word " << e.index;
        }
    }
}

TEST(BK0011Board, DebuggerMappingAndItsRestore) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    Machine m(kBK0011M, false);
    MarkRamPages(m.Board());
    int wait = 0;
    m.p->BusWriteWord(0177716, 004001, wait);  // window 2: ROM unit 8
    m.Board().MapPagesForAccess(6, 3);         // page 6 itself, not T[6]
    EXPECT_EQ(m.p->PeekWord(040000), RamTag(6));
    EXPECT_EQ(m.p->PeekWord(0100000), RamTag(3));
    m.p->PokeWord(0100002, 012345);
    m.Board().MapPagesForAccess(-1, -1);  // negative leaves both alone
    EXPECT_EQ(m.p->PeekWord(0100000), RamTag(3));
    m.Board().RestoreMemoryMap();
    EXPECT_EQ(m.p->PeekWord(040000), RamTag(1));
    EXPECT_EQ(m.p->PeekWord(0100000), RomTag(16));
    EXPECT_EQ(m.Board().GetMemory()[3 * 16384 + 2], 0345);
}

TEST(BK0011Board, StopKeyLock) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    struct Case {
        int config;
        uint16_t addr, lockWord, unlockWord;
    };
    // BK-0011M: bit 12 of the output latch; BK-0011: bit 15 of the palette latch.
    for (const Case& c : {Case{kBK0011M, 0177716, 010000, 0}, Case{kBK0011, 0177662, 0100000, 047400}}) {
        Machine m(c.config, false);
        CCPU& cpu = m.Cpu();
        int wait = 0;
        m.p->BusWriteWord(c.addr, c.lockWord, wait);
        m.Board().StopKeyDown();
        EXPECT_FALSE(cpu.GetFlag(CPU_HALT_REQUEST));
        m.Board().StopKeyUp();
        m.p->BusWriteWord(c.addr, c.unlockWord, wait);
        m.Board().StopKeyDown();
        EXPECT_TRUE(cpu.GetFlag(CPU_HALT_REQUEST));
        cpu.SetFlag(CPU_HALT_REQUEST, false);
        // Released while locked: the release is not seen, so the next press
        // raises nothing until a release gets through.
        m.p->BusWriteWord(c.addr, c.lockWord, wait);
        m.Board().StopKeyUp();
        m.p->BusWriteWord(c.addr, c.unlockWord, wait);
        m.Board().StopKeyDown();
        EXPECT_FALSE(cpu.GetFlag(CPU_HALT_REQUEST));
        m.Board().StopKeyUp();
        m.Board().StopKeyDown();
        EXPECT_TRUE(cpu.GetFlag(CPU_HALT_REQUEST));
    }
}

TEST(BK0011Board, FourMegahertzWithTheBK0011TimingAndNamedPages) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    for (int config : {kBK0011, kBK0011M}) {
        Machine m(config, false);
        EXPECT_EQ(m.p->GetBaseFrequency(), 4000000);
        EXPECT_EQ(m.p->GetCurrentFrequency(), 4000000);
        EXPECT_DOUBLE_EQ(m.p->GetTicksPerVideoWord(), 4000000.0 / 750000.0);
        EXPECT_EQ(&m.Cpu().GetTimingSet(), &g_CPUTimingBK0011);
        EXPECT_TRUE(m.p->GetDeviceFlags() & CPlatform::DEV_BK11);
        // Start at 0140000: 0177716 reads 0140300 after the reset.
        EXPECT_EQ(m.Cpu().GetPC(), 0140000);
        EXPECT_EQ(m.p->PeekWord(0177716), 0140300);
        const auto& blocks = m.p->MemoryBlocks();
        ASSERT_EQ(blocks.size(), 8u);
        EXPECT_EQ(blocks[0].name, L"БК11:0");
        EXPECT_EQ(blocks[0].address, 0u);
        EXPECT_EQ(blocks[7].name, L"БК11:7");
        EXPECT_EQ(blocks[7].address, 0xFFFFFFFFu);
        EXPECT_EQ(blocks[7].memory, m.Board().GetMemory() + 7 * 16384);
        EXPECT_EQ(blocks[7].size, 16384u);
    }
}

// The monitors' tape routines go to the shortcuts only with their setting on
// and the monitor's call in place before them.
TEST(BK0011Board, TapeRoutinesOfBothMonitors) {
    struct Shortcuts : CRomRoutineLink {
        bool EmulateTapeLoad(uint16_t pc) override {
            loads.push_back(pc);
            return true;
        }
        bool EmulateTapeSave(uint16_t pc) override {
            saves.push_back(pc);
            return true;
        }
        std::vector<uint16_t> loads, saves;
    };
    struct Case {
        int config;
        uint16_t save, load, sigAddr, sig0, sig1;
    };
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    for (const Case& c : {Case{kBK0011M, 0155170, 0155604, 0154614, 004767, 0165536},
                          Case{kBK0011, 0144264, 0145006, 0143752, 016706, 074240}}) {
        Machine m(c.config, false);
        Shortcuts s;
        m.p->SetRomRoutines(&s);
        g_Config.emulateSaveTapeOperations = true;
        g_Config.emulateLoadTapeOperations = true;
        // Without the signature nothing is taken.
        EXPECT_FALSE(m.Board().OnInstructionHook(c.save));
        m.p->PokeWord(c.sigAddr, c.sig0);
        m.p->PokeWord(uint16_t(c.sigAddr + 2), c.sig1);
        EXPECT_TRUE(m.Board().OnInstructionHook(uint16_t(c.save + 1)));  // the low bit is ignored
        EXPECT_TRUE(m.Board().OnInstructionHook(c.load));
        EXPECT_FALSE(m.Board().OnInstructionHook(uint16_t(c.load + 2)));
        g_Config.emulateSaveTapeOperations = false;
        EXPECT_FALSE(m.Board().OnInstructionHook(c.save));
        g_Config.emulateLoadTapeOperations = false;
        EXPECT_FALSE(m.Board().OnInstructionHook(c.load));
        // The loop's form without the virtual call passes the same addresses.
        g_Config.emulateLoadTapeOperations = true;
        auto& board = static_cast<CBK0011M&>(m.Board());
        EXPECT_TRUE(board.OnInstructionHookBK11(uint16_t(c.load + 1)));
        EXPECT_FALSE(board.OnInstructionHookBK11(uint16_t(c.load + 2)));
        EXPECT_FALSE(board.OnInstructionHookBK11(c.save));
        g_Config.emulateSaveTapeOperations = true;
        EXPECT_TRUE(board.OnInstructionHookBK11(c.save));
        EXPECT_FALSE(board.OnInstructionHookBK11(uint16_t(c.save - 2)));
        EXPECT_FALSE(board.OnInstructionHookBK11(0116642));
        g_Config.emulateSaveTapeOperations = false;
        g_Config.emulateLoadTapeOperations = false;
        EXPECT_EQ(s.saves, (std::vector<uint16_t>{c.save, c.save}));
        EXPECT_EQ(s.loads, (std::vector<uint16_t>{c.load, c.load}));
        m.p->SetRomRoutines(nullptr);
    }
}
