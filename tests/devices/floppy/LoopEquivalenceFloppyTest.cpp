// The batched emulation loop against the one-pass-per-tick form while a
// floppy controller boots a system: the word clock of the drive, the
// controller's registers polled by the ROM, the disk's data landing in
// memory, the screen and the sound, tick for tick alike.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "tests/core/bk11/Bk11Rig.h"
#include "tests/core/machine/LoopCompare.h"
#include "devices/BusDevices.h"
#include "devices/floppy/FDDStd.h"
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
    RegisterBusDevices();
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

// A program writes a track through the data register: it hands over a word,
// waits a while (up to a few word times, so some words find the write
// register still full and some are late), polls the data request and hands
// over the next one; every 256 words it asks for a marker, steps the head
// and hands over the next word at once. The controller's word clock runs behind the CPU
// in the batched form and must be brought up before every register write.
TEST(LoopEquivalenceFloppyTest, TrackWritesThroughTheDataRegisterRunAlike) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    const uint16_t program[] = {
        0012704, 0177130,  // 01000 MOV #177130,R4
        0012705, 0177132,  // 01004 MOV #177132,R5
        0012714, 0000021,  // 01010 MOV #21,(R4)       drive A, motor
        0005002,           // 01014 CLR R2
        0010215,           // 01016 MOV R2,(R5)        hand over a word
        0005202,           // 01020 INC R2
        0010203,           // 01022 MOV R2,R3
        0042703, 0177700,  // 01024 BIC #177700,R3
        0005203,           // 01030 INC R3
        0077301,           // 01032 SOB R3,01032       wait 1-64 rounds
        0032702, 0000377,  // 01034 BIT #377,R2
        0001003,           // 01040 BNE 01050
        0012714, 0001321,  // 01042 MOV #1321,(R4)     marker, step in
        0000763,           // 01046 BR 01016       the next word at once
        0012714, 0000021,  // 01050 MOV #21,(R4)
        0105714,           // 01054 TSTB (R4)          data request?
        0100376,           // 01056 BPL 01054
        0000756,           // 01060 BR 01016
    };
    FloppyMachine ref("MKDOS210.bkd", false);
    FloppyMachine fast("MKDOS210.bkd", false);
    for (FloppyMachine* f : {&ref, &fast}) {
        f->m->RunSeconds(0.3);
        for (size_t i = 0; i < std::size(program); ++i) f->m->p->PokeWord(uint16_t(01000 + 2 * i), program[i]);
        f->m->Cpu().SetPSW(0340);
        f->m->Cpu().SetPC(01000);
    }
    Witness wr(*ref.m->p, true, true, false, true), wf(*fast.m->p, true, true, false, true);
    RunBoth(wr, wf, 2 * 3000000, [](int, CPlatform&) {});
    const auto* a = dynamic_cast<CFDDStd326*>(ref.m->p->GetFDD());
    const auto* b = dynamic_cast<CFDDStd326*>(fast.m->p->GetFDD());
    ASSERT_TRUE(a && b);
    EXPECT_GT(a->GetCylinder(), 5) << "the program went over several tracks";
    EXPECT_EQ(a->GetCylinder(), b->GetCylinder());
    // What was written: the track under the head, and the tracks left
    // behind (written back into the images at each step).
    CFloppyDrive* da = const_cast<CFDDStd326*>(a)->GetDrive(0);
    CFloppyDrive* db = const_cast<CFDDStd326*>(b)->GetDrive(0);
    EXPECT_EQ(0, std::memcmp(da->RawTrack(), db->RawTrack(), da->GetRawLength()));
    EXPECT_EQ(0, std::memcmp(da->MarkFlags(), db->MarkFlags(), da->GetRawLength() / 2));
    EXPECT_TRUE(Read(ref.image) == Read(fast.image)) << "the images differ";
}
