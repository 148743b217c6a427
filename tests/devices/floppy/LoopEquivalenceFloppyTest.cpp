// The batched emulation loop against the one-pass-per-tick form while a
// floppy controller boots a system: the word clock of the drive, the
// controller's registers polled by the ROM, the disk's data landing in
// memory, the screen and the sound, tick for tick alike.
#include <gtest/gtest.h>

#include "tests/core/bk11/Bk11Rig.h"
#include "tests/core/machine/LoopCompare.h"
#include "tests/devices/floppy/FloppyMachine.h"

using namespace floppytest;
using namespace loopcompare;

TEST(LoopEquivalenceFloppyTest, MKDOSBootsTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    FloppyMachine ref("MKDOS210.bkd", false);
    FloppyMachine fast("MKDOS210.bkd", false);
    Witness wr(*ref.m->p, true, true, false, true), wf(*fast.m->p, true, true, false, true);
    const char* keys = "S160000\n";
    RunBoth(wr, wf, 8 * 3000000, [&](int chunk, CPlatform& p) {
        if (chunk >= 10 && chunk < 10 + 8) p.PressKey(uint8_t(keys[chunk - 10] == '\n' ? 012 : keys[chunk - 10]));
    });
    EXPECT_GT(wf.screen.frames.size(), 300u);
}

// The BK-0011M at 4 MHz with its controller: the system ROM boots RT-11
// from drive A by itself.
TEST(LoopEquivalenceFloppyTest, RT11BootsOnTheBK0011MTheSameInBothForms) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/rt11v4_1.img");
    RegisterFloppyControllers();
    const auto roms = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(roms);
    SetRomKey(kKeyKngmd, Rom("disk_326.rom"));
    ScratchDir dir;
    g_Config.SetDriveImage(0, dir.Copy("disks/rt11v4_1.img", "ref.img"));
    for (int i = 1; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
    Machine ref(16);  // "BK-0011M_FDD"
    g_Config.SetDriveImage(0, dir.Copy("disks/rt11v4_1.img", "fast.img"));
    Machine fast(16);
    std::filesystem::remove_all(roms);
    ASSERT_EQ(fast.p->GetCurrentFrequency(), 4000000);
    Witness wr(*ref.p, true, true, false, true), wf(*fast.p, true, true, false, true);
    RunBoth(wr, wf, 8 * 4000000, [](int, CPlatform&) {});
    EXPECT_GT(wf.screen.frames.size(), 300u);
    for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
}
