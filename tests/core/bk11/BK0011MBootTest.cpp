// The real BK-0011M ROM set: reset state, the start-up screen through the
// page the board shows, and the frame interrupts the ROM turns on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Bk11Rig.h"

using namespace bk11;
using machine::Machine;

TEST(BK0011MBoot, StartsAtTheSystemRomAndShowsItsStartUpScreen) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = ScratchDir();
    UseRealBK11MRoms(dir);
    Machine m(kBK0011M);
    EXPECT_EQ(m.Cpu().GetPC(), 0140000);
    EXPECT_EQ(m.Cpu().GetPSW(), 0340);
    EXPECT_EQ(m.p->PeekWord(0177716), 0140300);
    // The MSTD block of this configuration shows its ROM at 0160000.
    const auto mstd = testdata::ReadAll(testdata::Path("roms/b11m_mstd.rom"));
    EXPECT_EQ(m.p->PeekWord(0160000), uint16_t(mstd[0] | (mstd[1] << 8)));
    EXPECT_EQ(m.p->PeekWord(0177576), uint16_t(mstd[017576] | (mstd[017577] << 8)));

    VectorCounter frames(0100);
    m.Cpu().SetDebugHooks(&frames);
    m.RunSeconds(3.0);
    const int page = m.Board().GetScreenPage();
    if (const char* out = std::getenv("MOVRA_SCREEN_DIR")) {
        machine::WritePGM(std::filesystem::path(out) / "bk0011m.pgm", PagePixels(m.Board(), page));
    }
    // Without a floppy controller the system ROM starts BASIC: its title
    // "БЕЙСИК БК11/10 (С) ОКБ "ЭКСИТОН"", "Ok" and the cursor, in the page
    // the board shows.
    EXPECT_EQ(page, 5);
    EXPECT_EQ(PageHash(m.Board(), page), 0x17a7edf5cf270993ull);
    EXPECT_GE(m.Cpu().GetPC(), 0100000);

    // The ROM leaves the frame interrupt off (bit 14 of the latch); a program
    // turns it on with the latch's palette kept, as BK programs do.
    EXPECT_EQ(frames.count, 0);
    EXPECT_EQ(m.Board().GetPaletteLatch() & 040000, 040000);
    int wait = 0;
    m.p->BusWriteWord(0177662, 007400, wait);
    m.RunSeconds(10.0);
    // 320 lines of 64 us: 48.83 frames per second.
    EXPECT_NEAR(frames.count / 10.0, 48.83, 0.15);
    EXPECT_EQ(PageHash(m.Board(), page), 0x17a7edf5cf270993ull);
    m.Cpu().SetDebugHooks(nullptr);
}
