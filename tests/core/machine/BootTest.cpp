// The real BK-0010-01 and BK-0010 ROM sets booted by the machine: reset
// state, the start-up picture, keys, and the test program CPUTEST.
#include <gtest/gtest.h>

#include "MachineRig.h"

using namespace machine;

namespace {
constexpr int kBK0010 = 0;
constexpr int kBK001001 = 1;

// Keeps the picture for a look when asked: MOVRA_SCREEN_DIR=/some/folder.
void MaybeWritePicture(CPlatform& p, const char* name) {
    if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) {
        WritePGM(std::filesystem::path(dir) / (std::string(name) + ".pgm"), ScreenPixels(p));
    }
}

}  // namespace

TEST(BootTest, BK001001ResetsToTheMonitorAndShowsBasicReady) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Machine m(kBK001001);
    EXPECT_EQ(m.Cpu().GetPC(), 0100000);
    EXPECT_EQ(m.Cpu().GetPSW(), 0340);
    EXPECT_EQ(m.p->PeekWord(0177716), 0100300);
    EXPECT_EQ(m.p->PeekWord(0177660), 0100);
    EXPECT_EQ(m.p->PeekWord(0177664), 0330);
    m.RunSeconds(3.0);
    MaybeWritePicture(*m.p, "bk001001");
    // BASIC's title "БЕЙСИК (ВИЛЬНЮС,1986.07.24)", "Ok" and the cursor.
    EXPECT_EQ(ScreenHash(*m.p), 0xb9c28fa24486aa4aull);
    // The machine waits for a key inside the monitor ROM.
    EXPECT_GE(m.Cpu().GetPC(), 0100000);
    EXPECT_LT(m.Cpu().GetPC(), 0120000);
}

TEST(BootTest, BK0010ShowsFocalReady) {
    REQUIRE_TESTDATA("roms/focal.rom");
    Machine m(kBK0010);
    EXPECT_EQ(m.Cpu().GetPC(), 0100000);
    EXPECT_EQ(m.p->PeekWord(0177716), 0100300);
    m.RunSeconds(3.0);
    MaybeWritePicture(*m.p, "bk0010");
    // FOCAL's "?00 AT 0.00", "ГОТОВНОСТЬ К РАБОТЕ" and its "*" prompt.
    EXPECT_EQ(ScreenHash(*m.p), 0x6471c51e40ac9b67ull);
    // Nothing answers 0140000-0157777 on the BK-0010 board (no ROM there).
    int wait = 0;
    EXPECT_THROW(m.p->BusReadWord(0140000, wait), CExceptionHalt);
}

TEST(BootTest, AKeyAppearsOnTheScreenWithinAFewFrames) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Machine m(kBK001001);
    m.RunSeconds(3.0);
    const uint64_t before = ScreenHash(*m.p);
    const uint64_t frames = m.p->GetFrameCount();
    m.p->PressKey('A');
    m.RunSeconds(0.1);  // five frames
    EXPECT_EQ(m.p->GetFrameCount() - frames, 5u);
    MaybeWritePicture(*m.p, "bk001001_key");
    EXPECT_NE(ScreenHash(*m.p), before);
    EXPECT_EQ(m.p->PeekWord(0177660) & 0200, 0);  // the ROM took the code
    EXPECT_EQ(ScreenHash(*m.p), 0xc476fce0ba6852eeull);  // "A" after "Ok", the cursor beside it
}

TEST(BootTest, AKeyAppearsOnTheFocalScreen) {
    REQUIRE_TESTDATA("roms/focal.rom");
    Machine m(kBK0010);
    m.RunSeconds(3.0);
    const uint64_t before = ScreenHash(*m.p);
    m.p->PressKey('T');
    m.RunSeconds(0.1);
    MaybeWritePicture(*m.p, "bk0010_key");
    EXPECT_NE(ScreenHash(*m.p), before);
    EXPECT_EQ(ScreenHash(*m.p), 0x34006d5606f6656dull);  // "*T" and the cursor
}
