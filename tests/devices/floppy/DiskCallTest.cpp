// The emulated call of the controller ROM's disk driver: the parameter
// area at R3, the errors in 052 and C, the image file read and written in
// place, and the raw track the controller holds kept in step with it.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/devices/floppy/FloppyMachine.h"

using namespace floppytest;

namespace {

constexpr uint16_t kArea = 02000;

struct Request {
    int drive = 0, side = 0, track = 0, sector = 1;
    int count = 0;  // words: positive reads, negative writes
    uint16_t address = 010000;
    bool singleSided = false;
};

struct DiskCall {
    FloppyMachine fm;
    CFDDStd326* fdd;
    std::vector<uint8_t> original;

    DiskCall() : fm("MKDOS210.bkd", true) {
        fdd = dynamic_cast<CFDDStd326*>(fm.m->p->GetFDD());
        original = Read(fm.image);
    }
    // Calls the driver through the hook; the error word, -1 when declined.
    int Call(const Request& r) {
        CPlatform& p = *fm.m->p;
        for (uint16_t a = kArea; a < kArea + 0100; a += 2) p.PokeWord(a, 0);
        p.PokeByte(uint16_t(kArea + 022 + (r.drive & 3)), r.singleSided ? 2 : 0);
        p.PokeWord(kArea + 060, 10);  // sectors per track, as the ROM's set-up leaves it
        p.PokeWord(kArea + 026, r.address);
        p.PokeWord(kArea + 030, uint16_t(r.count));
        p.PokeByte(kArea + 032, uint8_t(r.side));
        p.PokeByte(kArea + 033, uint8_t(r.track));
        p.PokeByte(kArea + 034, uint8_t(r.drive));
        p.PokeByte(kArea + 035, uint8_t(r.sector));
        p.PokeWord(052, 0177777);
        CCPU& cpu = fm.m->Cpu();
        cpu.SetRegister(3, kArea);
        cpu.SetPC(0160372);
        if (!fdd->EmulateFDDIO()) return -1;
        EXPECT_EQ(cpu.GetPC(), 0161564);
        const int err = p.PeekWord(052);
        EXPECT_EQ(cpu.GetPSW() & 1, err ? 1 : 0) << "C tells an error";
        return err;
    }
    void Fill(uint16_t at, const std::vector<uint8_t>& d) {
        for (size_t i = 0; i < d.size(); ++i) fm.m->p->PokeByte(uint16_t(at + i), d[i]);
    }
    std::vector<uint8_t> Memory(uint16_t at, size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = fm.m->p->PeekByte(uint16_t(at + i));
        return v;
    }
};

TEST(DiskCall, ErrorsOfTheParameterArea) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    DiskCall dc;
    struct Case {
        const char* what;
        Request r;
        int error;
    } cases[] = {
        {"count 0 does nothing", {0, 0, 0, 1, 0}, 0},
        {"drive 4", {4, 0, 0, 1, 256}, 3},
        {"drive 255", {255, 0, 0, 1, 256}, 3},
        {"no image in drive B", {1, 0, 0, 1, 256}, 6},
        {"sector 0", {0, 0, 0, 0, 256}, 012},
        {"sector 11", {0, 0, 0, 11, 256}, 012},
        {"side 2", {0, 2, 0, 1, 256}, 012},
        {"track 82", {0, 0, 0122, 1, 256}, 012},
        {"past the end of the image", {0, 1, 79, 10, 512}, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dc.Call(c.r), c.error) << c.what;
    }
    // The word at 0 of the area gets the control word of a transfer.
    dc.Call({0, 0, 0, 1, 256});
    EXPECT_EQ(dc.fm.m->p->PeekWord(kArea), 021);
    // Not at the driver's entry: declined, nothing touched.
    dc.fm.m->Cpu().SetPC(0160374);
    dc.fm.m->p->PokeWord(052, 0123);
    EXPECT_FALSE(dc.fdd->EmulateFDDIO());
    EXPECT_EQ(dc.fm.m->p->PeekWord(052), 0123);
    dc.fm.m.reset();
    EXPECT_EQ(Read(dc.fm.image), dc.original);
}

TEST(DiskCall, ReadsAndWritesSectorsInPlace) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    DiskCall dc;
    // Read 0400 words at track 0, side 0, sector 1: the image's first 512.
    ASSERT_EQ(dc.Call({0, 0, 0, 1, 0400}), 0);
    EXPECT_EQ(dc.Memory(010000, 512), std::vector<uint8_t>(dc.original.begin(), dc.original.begin() + 512));
    // Reading past the end of the image stops there: what it had is in
    // memory and nothing after it is touched.
    dc.Fill(020000, std::vector<uint8_t>(2048, 0x55));
    ASSERT_EQ(dc.Call({0, 1, 79, 9, 1024, 020000}), 7);
    EXPECT_EQ(dc.Memory(020000, 1024),
              std::vector<uint8_t>(dc.original.end() - 1024, dc.original.end()));
    EXPECT_EQ(dc.Memory(022000, 1024), std::vector<uint8_t>(1024, 0x55));
    // Write three sectors on a single-sided layout (track 7 is block 70).
    const auto data = Random(1536, 5);
    dc.Fill(030000, data);
    ASSERT_EQ(dc.Call({0, 0, 7, 4, -768, 030000, true}), 0);
    dc.fm.m.reset();
    auto expect = dc.original;
    std::memcpy(expect.data() + (7 * 10 + 3) * 512, data.data(), data.size());
    EXPECT_EQ(Read(dc.fm.image), expect);
}

TEST(DiskCall, WriteToReadOnlyImageIsRefused) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    DiskCall dc;
    dc.fdd->Detach(0);
    if (!SetImmutable(dc.fm.image, true)) {
        GTEST_SKIP() << "cannot make a read-only file here (immutable attribute refused)";
    }
    ASSERT_TRUE(dc.fdd->Attach(0, W(dc.fm.image)));
    ASSERT_TRUE(dc.fdd->IsReadOnly(0));
    dc.Fill(030000, Random(512, 6));
    EXPECT_EQ(dc.Call({0, 0, 3, 1, -256, 030000}), 1);
    EXPECT_EQ(dc.Call({0, 0, 3, 1, 256, 040000}), 0) << "reading still works";
    dc.fm.m.reset();
    SetImmutable(dc.fm.image, false);
    EXPECT_EQ(Read(dc.fm.image), dc.original);
}

// The call works on the file; the controller's raw track must follow: a
// track written in memory reaches the file before the call reads it, and a
// sector the call writes shows on the raw track under the head.
TEST(DiskCall, RawTrackStaysInStep) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    DiskCall dc;
    CFloppyDrive* d = dc.fdd->GetDrive(0);
    d->SeekTrack(2, 1);
    auto track = Random(5120, 7);
    d->EncodeTrack(track.data());
    d->SetModified();  // as after sector writes through the registers
    ASSERT_EQ(dc.Call({0, 1, 2, 1, 2560}), 0);
    EXPECT_EQ(dc.Memory(010000, 5120), track);

    const auto sector = Random(512, 8);
    dc.Fill(030000, sector);
    ASSERT_EQ(dc.Call({0, 1, 2, 5, -256, 030000}), 0);
    EXPECT_EQ(d->GetCylinder(), 2);
    EXPECT_EQ(0, std::memcmp(d->RawTrack() + 98 + 4 * 610 + 4, sector.data(), 512));
    // Leaving the track later writes nothing stale over the new sector.
    d->SetModified();
    d->SeekTrack(0, 0);
    dc.fm.m.reset();
    auto expect = dc.original;
    std::memcpy(expect.data() + (2 * 2 + 1) * 5120, track.data(), 5120);
    std::memcpy(expect.data() + ((2 * 2 + 1) * 10 + 4) * 512, sector.data(), 512);
    EXPECT_EQ(Read(dc.fm.image), expect);
}

}  // namespace
