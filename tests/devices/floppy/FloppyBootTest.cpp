// Real BK disk systems booted from images by the real controller ROM on a
// BK-0010-01 with the standard controller: through the registers, and
// through the emulated disk-driver call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "devices/floppy/FDDStd.h"
#include "tests/devices/floppy/FloppyMachine.h"

using namespace floppytest;

namespace {

// The controller ROM's own sector routine called from a small BK program:
// write four sectors from memory, read them back elsewhere.
struct DriverCall {
    uint16_t drive, side, track, sector;
    int16_t count;  // words: positive reads, negative writes
    uint16_t address;
};

// Runs `JSR PC, entry` with R3 = 02000 from 01000; false when the routine
// did not return within five emulated seconds.
bool RunRoutine(FloppyMachine& fm, uint16_t entry) {
    CPlatform& p = *fm.m->p;
    const uint16_t prog[] = {012703, 002000, 004737, entry, 000777};
    for (int i = 0; i < 5; ++i) p.PokeWord(uint16_t(01000 + 2 * i), prog[i]);
    CCPU& cpu = fm.m->Cpu();
    cpu.SetRegister(6, 0776);
    cpu.SetPSW(0340);
    cpu.SetPC(01000);
    for (int i = 0; i < 100 && cpu.GetPC() != 01010; ++i) {
        fm.m->RunSeconds(0.05);
    }
    return cpu.GetPC() == 01010;
}

// The ROM's initialisation of its parameter area at 02000 (entry 0160010).
bool InitDriver(FloppyMachine& fm) {
    for (uint16_t a = 02000; a < 02100; a += 2) fm.m->p->PokeWord(a, 0);
    return RunRoutine(fm, 0160010);
}

// The ROM's sector routine (0160372) on a request. Returns the error byte
// of 052 with the C flag in bit 8, or -1 when it did not return.
int CallDriver(FloppyMachine& fm, const DriverCall& c) {
    CPlatform& p = *fm.m->p;
    p.PokeWord(02026, c.address);
    p.PokeWord(02030, uint16_t(c.count));
    p.PokeByte(02032, uint8_t(c.side));
    p.PokeByte(02033, uint8_t(c.track));
    p.PokeByte(02034, uint8_t(c.drive));
    p.PokeByte(02035, uint8_t(c.sector));
    p.PokeWord(052, 0177777);
    if (!RunRoutine(fm, 0160372)) return -1;
    return p.PeekByte(052) | ((fm.m->Cpu().GetPSW() & 1) << 8);
}

// With the emulated call off the ROM drives the registers; with it on the
// host moves the sectors. Both leave the same bytes in the image, and both
// read the sectors back.
TEST(FloppyBoot, RomDriverWritesAndReadsSectors) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    const auto original = floppytest::Read(testdata::Path("disks/MKDOS210.bkd"));
    const auto data = floppytest::Random(2048, 77);
    std::vector<uint8_t> results[2];
    for (bool io : {false, true}) {
        FloppyMachine fm("MKDOS210.bkd", io);
        fm.m->RunSeconds(1.0);
        CPlatform& p = *fm.m->p;
        for (size_t i = 0; i < data.size(); ++i) p.PokeByte(uint16_t(03000 + i), data[i]);
        ASSERT_TRUE(InitDriver(fm));
        // A first read lets the driver learn the disk's format.
        EXPECT_EQ(CallDriver(fm, {0, 0, 0, 1, 256, 020000}), 0) << "first read, io=" << io;
        EXPECT_EQ(CallDriver(fm, {0, 1, 5, 3, -1024, 03000}), 0) << "write, io=" << io;
        EXPECT_EQ(CallDriver(fm, {0, 1, 5, 3, 1024, 010000}), 0) << "read, io=" << io;
        for (size_t i = 0; i < data.size(); ++i) {
            ASSERT_EQ(p.PeekByte(uint16_t(010000 + i)), data[i]) << "io=" << io << " byte " << i;
        }
        // A drive without an image and a sector out of range are refused.
        EXPECT_EQ(CallDriver(fm, {1, 0, 0, 1, 256, 010000}) & 0xFF, 6) << "io=" << io;
        fm.m.reset();  // the controller goes, its tracks reach the image
        results[io] = floppytest::Read(fm.image);
    }
    auto expect = original;
    std::memcpy(expect.data() + (5 * 2 + 1) * 5120 + 2 * 512, data.data(), data.size());
    EXPECT_EQ(results[0], expect) << "through the registers";
    EXPECT_EQ(results[1], expect) << "through the emulated call";
}

// Three disk systems of the BK-0010 boot from their images with "S160000"
// in the monitor, once through the registers and once through the emulated
// driver call, and reach the same screen: the NORD title page, the MKDOS
// 2.10 and 3.17 file panels. Nothing of the images is overwritten; MKDOS
// 2.10 keeps a copy of its first 4480 bytes on cylinder 80, past the end of
// an 80-cylinder image, and both ways write the same bytes there (the word
// clock grows the file by the whole track it wrote, with zeros).
TEST(FloppyBoot, DiskSystemsBootBothWays) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    struct Case {
        const char* disk;
        uint64_t screen;
    } cases[] = {
        {"NORDBK10.bkd", 0x2feabd68509b9c0eull},
        {"MKDOS210.bkd", 0xb6b1cbf285b5c417ull},
        {"BK_MANIA96.BKD", 0x47a44230c9e92325ull},
    };
    for (const auto& c : cases) {
        if (!std::filesystem::exists(testdata::Path(std::string("disks/") + c.disk))) {
            GTEST_SKIP() << "test data not found: " << c.disk;
        }
        const auto original = floppytest::Read(testdata::Path(std::string("disks/") + c.disk));
        std::vector<uint8_t> after[2];
        for (bool io : {false, true}) {
            FloppyMachine fm(c.disk, io);
            auto* fdd = dynamic_cast<CFDDStd326*>(fm.m->p->GetFDD());
            ASSERT_NE(fdd, nullptr);
            EXPECT_EQ(fdd->GetDiskRoutine(), 0160372) << "the 326 driver is recognised";
            EXPECT_TRUE(fdd->IsAttached(0));
            fm.m->RunSeconds(1.0);
            fm.Type("S160000\n");
            fm.m->RunSeconds(20.0);
            Shot(*fm.m->p, std::string(c.disk) + (io ? "-io" : "-reg"));
            EXPECT_EQ(ScreenHash(*fm.m->p), c.screen) << c.disk << (io ? " with" : " without") << " the emulated call";
            fm.m.reset();
            after[io] = floppytest::Read(fm.image);
            ASSERT_GE(after[io].size(), original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end(), after[io].begin())) << c.disk << " io=" << io;
        }
        // What the system wrote past the end is the same both ways.
        const size_t common = std::min(after[0].size(), after[1].size());
        EXPECT_TRUE(std::equal(after[0].begin(), after[0].begin() + common, after[1].begin())) << c.disk;
        if (std::string(c.disk) == "MKDOS210.bkd") {
            EXPECT_EQ(after[1].size(), original.size() + 4480);
            EXPECT_EQ(after[0].size(), original.size() + 5120);
            EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4480, after[0].begin() + original.size()));
            EXPECT_TRUE(std::all_of(after[0].begin() + original.size() + 4480, after[0].end(), [](uint8_t b) { return b == 0; }));
        } else {
            EXPECT_EQ(after[0].size(), original.size()) << c.disk;
            EXPECT_EQ(after[1].size(), original.size()) << c.disk;
        }
    }
}
// The 253 ROM keeps its driver at 0160422 and returns at 0161540; with a
// drive call at that entry the host does the transfer. (The 253 ROM was made
// for the BK-0011 and does not boot a BK-0010-01, so the disk is read
// through its hook here.)
TEST(FloppyBoot, Rom253DriverIsHooked) {
    REQUIRE_TESTDATA("roms/disk_253.rom");
    REQUIRE_TESTDATA("disks/NORDBK10.bkd");
    FloppyMachine fm("NORDBK10.bkd", true, true);
    auto* fdd = dynamic_cast<CFDDStd253*>(fm.m->p->GetFDD());
    ASSERT_NE(fdd, nullptr);
    EXPECT_EQ(fdd->GetDiskRoutine(), 0160422);
    EXPECT_EQ(fdd->GetDiskReturn(), 0161540);
    CPlatform& p = *fm.m->p;
    for (uint16_t a = 02000; a < 02100; a += 2) p.PokeWord(a, 0);
    p.PokeWord(02026, 010000);
    p.PokeWord(02030, 0400);
    p.PokeByte(02033, 1);  // track 1, side 0, sector 2
    p.PokeByte(02035, 2);
    CCPU& cpu = fm.m->Cpu();
    cpu.SetRegister(3, 02000);
    cpu.SetPC(0160422);
    ASSERT_TRUE(fdd->EmulateFDDIO());
    EXPECT_EQ(cpu.GetPC(), 0161540);
    EXPECT_EQ(cpu.GetPSW() & 1, 0);
    const auto image = floppytest::Read(testdata::Path("disks/NORDBK10.bkd"));
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(p.PeekByte(uint16_t(010000 + i)), image[(2 * 10 + 1) * 512 + i]) << i;
    }
}
}  // namespace
