// The BK-0011M with the SMK512 controller and its real ROM: the ROM takes
// over the start address, waits for a hard disk that is not there, and
// boots the floppy in drive A through the standard registers.
#include <gtest/gtest.h>

#include "devices/floppy/FDDPaged.h"
#include "tests/devices/disks/DiskRig.h"

using namespace disktest;

TEST(SmkBoot, Rt11FromDriveA) {
    REQUIRE_TESTDATA("roms/disk_smk512_v205.rom");
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    REQUIRE_TESTDATA("disks/rt11v4_1.img");
    DiskMachine dm(kBK0011M_SMK512, {.realBoardRoms = true, .realSMKRom = true, .floppy = "rt11v4_1.img"});
    CPlatform& p = *dm.m->p;
    auto& c = dm.Controller<CFDD_SMK512>();
    EXPECT_EQ(c.GetDiskRoutine(), 0160372) << "the ROM's disk driver is recognised";
    // The ROM's last words show through at 0177716 in mode 7: the machine
    // starts in the controller's ROM, not in the board's.
    EXPECT_EQ(dm.m->Cpu().GetPC(), 0166400);
    dm.m->RunSeconds(40.0);
    Shot(p, "smk512-rt11");
    // "ОС БК-11 V 4.1", its copyright, "No LD units mounted", the date.
    EXPECT_EQ(PixelHash(BoardScreen(p)), 12373344498669665228ull);
    const auto original = Bytes(testdata::Path("disks/rt11v4_1.img"));
    dm.m.reset();
    const auto after = Bytes(dm.floppy);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), after.begin())) << "the system disk is not overwritten";
}
