// The MSTD blocks on every board they plug into: where their ROMs appear,
// the board's sockets they hide, the EXT32 RAM banks and their select.
#include <gtest/gtest.h>

#include "Bk11Rig.h"

using namespace bk11;
using machine::Machine;

namespace {
uint16_t Tag(unsigned t) { return uint16_t(0100000 + t); }

// Focal, the optional image and the MSTD image tagged 5, 6, 7.
void UseTaggedMSTD10(const std::filesystem::path& dir, bool focal = true) {
    machine::SetRomKey(KEY_BK10_FOCAL, focal ? TaggedRom(dir, 5) : L"<empty>");
    machine::SetRomKey(KEY_BK10_OPT_MSTD, TaggedRom(dir, 6));
    machine::SetRomKey(machine::KEY_MSTD, TaggedRom(dir, 7));
}
}  // namespace

// Both BK-0010 boards with the BK-0010 block: its ROMs at 0120000 and
// 0160000, the board's sockets there gone quiet, 0140000 answered by no one.
TEST(MSTD10, RomsReplaceTheBoardSocketsOnBothBoards) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const auto dir = ScratchDir();
    for (MPIDeviceID board : {MPI_BK001001, MPI_BK0010}) {
        SCOPED_TRACE(board);
        Machine m(kBK001001_MSTD);
        UseTaggedMSTD10(dir);
        if (board == MPI_BK0010) {
            m.p->RemoveAllDevices();
            ASSERT_TRUE(m.p->AddDevice(MPI_BK0010));
            ASSERT_TRUE(m.p->AddDevice(MPI_MSTD10));
        }
        ASSERT_TRUE(m.p->ResetMachine());
        int wait = 0;
        EXPECT_EQ(m.p->BusReadWord(0120000, wait), Tag(5));
        EXPECT_EQ(wait, 4);
        EXPECT_EQ(m.p->BusReadWord(0177576, wait), Tag(7));
        EXPECT_EQ(m.p->BusReadWord(0160001, wait), Tag(7));  // odd address: the word below
        EXPECT_THROW(m.p->BusReadWord(0140000, wait), CExceptionHalt);
        // ROM takes no program write, and the monitor stays in its socket.
        EXPECT_THROW(m.p->BusWriteWord(0120000, 0, wait), CExceptionHalt);
        EXPECT_EQ(m.p->PeekWord(0100000), testdata::ReadAll(testdata::Path("roms/monit10.rom"))[0] |
                                              (testdata::ReadAll(testdata::Path("roms/monit10.rom"))[1] << 8));
        // The I/O page stays the board's.
        EXPECT_EQ(m.p->PeekWord(0177664), 0330);
        // The debugger patches the ROM image.
        m.p->PokeWord(0160002, 012345);
        EXPECT_EQ(m.p->PeekWord(0160002), 012345);
    }
}

TEST(MSTD10, AnswersItsRangeWithoutAnImage) {
    const auto dir = ScratchDir();
    UseTaggedMSTD10(dir, false);
    Machine m(kBK001001_MSTD, false);
    // The power-on fill of the block's memory at 0120000: words alternate.
    int wait = 0;
    EXPECT_EQ(m.p->BusReadWord(0120000, wait), CBKMPIDevice::PowerOnWord(0120000 / 2));
    EXPECT_EQ(m.p->BusReadWord(0120002, wait), CBKMPIDevice::PowerOnWord(0120002 / 2));
    EXPECT_FALSE(m.p->GetBus().GetDevice(1)->GetMemMapEntry(5).readable);
}

TEST(MSTD10, Ext32BanksSwitchByAnyWriteToTheMonitorRange) {
    const auto dir = ScratchDir();
    Machine m(kBK001001_EXT32, false);
    UseTaggedMSTD10(dir);
    m.p->ResetMachine();
    auto& ext = dynamic_cast<CBKMSTD10_EXT32&>(*m.p->GetBus().GetDevice(1));
    int wait = 0;
    // A word of its own in every bank.
    for (uint16_t b = 0; b < 4; ++b) {
        wait = 0;
        m.p->BusWriteByte(0100000 + 2 * b, uint8_t(b), wait);
        EXPECT_EQ(wait, 4);
        EXPECT_EQ(ext.GetSelectedBank(), b);
        wait = 0;
        m.p->BusWriteWord(0140000, uint16_t(0123400 + b), wait);
        EXPECT_EQ(wait, 2);
    }
    // A byte of 2 anywhere in 0100000-0117777 brings bank 2; the value is
    // not kept anywhere.
    m.p->BusWriteByte(0117777, 6, wait);
    wait = 0;
    EXPECT_EQ(m.p->BusReadWord(0140000, wait), 0123402);
    EXPECT_EQ(wait, 2);
    EXPECT_EQ(ext.GetMemory()[2 * 8192], 002);
    m.p->BusWriteWord(0100000, 0177775, wait);  // bits 0-1 = 1
    EXPECT_EQ(m.p->PeekWord(0140000), 0123401);
    // The ROMs of the block stay where they were; the board's are hidden.
    EXPECT_EQ(m.p->PeekWord(0120000), Tag(5));
    EXPECT_EQ(m.p->PeekWord(0160000), Tag(7));
    // The debugger's poke into 0140000 goes into the selected bank.
    m.p->PokeWord(0140004, 054321);
    EXPECT_EQ(ext.GetMemory()[8192 + 4], 0321);
    const auto& blocks = m.p->MemoryBlocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[3].name, L"БК10EXT:3");
    EXPECT_EQ(blocks[3].address, 0140000u);
    EXPECT_EQ(blocks[3].size, 8192u);
    EXPECT_EQ(blocks[3].memory, ext.GetMemory() + 3 * 8192);
}

TEST(MSTD11, OneRomAt160000OnBothBK0011Boards) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    for (int config : {kBK0011, kBK0011M}) {
        Machine m(config, false);
        ASSERT_EQ(m.p->GetBus().GetDeviceCount(), 2u);
        EXPECT_EQ(m.p->GetBus().GetDevice(1)->GetDeviceID(), config == kBK0011 ? MPI_MSTD11 : MPI_MSTD11M);
        int wait = 0;
        EXPECT_EQ(m.p->BusReadWord(0160000, wait), Tag(7));
        EXPECT_EQ(wait, 4);
        EXPECT_EQ(m.p->BusReadByte(0177577, wait), uint8_t(Tag(7) >> 8));
        EXPECT_THROW(m.p->BusWriteWord(0160000, 0, wait), CExceptionHalt);
        // The board's registers above 0177600 are the board's alone.
        EXPECT_EQ(m.p->PeekWord(0177716), 0140300);
        // Below 0160000 the block is silent.
        EXPECT_EQ(m.p->PeekWord(0140000), Tag(24));
    }
}
