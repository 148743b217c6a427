// Hard disks in the machine: images that Gorvath assembles from real BK
// floppy images, read and written by the BK-0011M's SMK512 controller
// through its inverted window; the Samara window; and every machine-table
// configuration with a paged or hard-disk controller built, run, saved and
// loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "debugger/Debugger.h"
#include "devices/floppy/FDDPaged.h"
#include "devices/floppy/FDDSamara.h"
#include "tests/devices/disks/DiskRig.h"
#include "tests/tools/hddtool/GorvathTestSupport.h"
#include "diskimage/HddImage.h"

using namespace disktest;

namespace {

// The task file behind the SMK512's window at 0177740 or the Samara's at
// 0177640 (the same order of registers). Put and Get deal in the drive's
// values, which the bus inverts; data words go as the BK program moves
// them, so a sector stored inverted in the image reads as it was.
struct Window {
    CPlatform& p;
    uint16_t base;
    enum : uint16_t { STATUS = 0, DEVHEAD = 2, CYLHIGH = 4, CYLLOW = 6, SECTOR = 010, COUNT = 012, ERROR = 014, DATA = 016 };
    void Put(uint16_t reg, uint16_t v) {
        int wait = 0;
        p.BusWriteWord(uint16_t(base + reg), uint16_t(~v), wait);
    }
    uint16_t Get(uint16_t reg) {
        int wait = 0;
        return uint16_t(~p.BusReadWord(uint16_t(base + reg), wait));
    }
    uint16_t Status() {
        for (int i = 0; i < 5000; ++i) {
            const uint16_t s = Get(STATUS);
            if (!(s & 0x80)) return s;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ADD_FAILURE() << "busy";
        return 0;
    }
    uint16_t Command(uint8_t cmd, uint32_t lba, int count) {
        Put(COUNT, uint16_t(count));
        Put(SECTOR, uint16_t(lba & 0xFF));
        Put(CYLLOW, uint16_t((lba >> 8) & 0xFF));
        Put(CYLHIGH, uint16_t((lba >> 16) & 0xFF));
        Put(DEVHEAD, uint16_t(0x40 | ((lba >> 24) & 0xF)));
        Put(STATUS, cmd);
        return Status();
    }
    // One sector of the disk as the BK reads it.
    std::vector<uint8_t> Read(uint32_t lba) {
        std::vector<uint8_t> s;
        if ((Command(0x20, lba, 1) & 0x09) != 0x08) return s;
        for (int i = 0; i < 256; ++i) {
            const uint16_t w = uint16_t(~Get(DATA));
            s.push_back(uint8_t(w));
            s.push_back(uint8_t(w >> 8));
        }
        return s;
    }
};

struct Layout {
    bool samara;
    bool hdi;
};

}  // namespace

class HddImages : public ::testing::TestWithParam<Layout> {};

// The partitions read back as the floppy images they were made from; two
// sectors written by the BK land inverted at (LBA + 1) x 512, and the
// header and every other byte of the file stay as they were. An image
// without the HDI header has no identify block: the drive refuses it.
TEST_P(HddImages, Bk0011mWithSmk512ReadsAndWritesPartitions) {
    const Layout c = GetParam();
    const std::vector<std::string> floppies = {"MKDOS210.bkd", "miamicbr.bkd", "rt11v4_1.img"};
    for (const auto& f : floppies) REQUIRE_TESTDATA("disks/" + f);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "fl");
    for (const auto& f : floppies) std::filesystem::copy_file(testdata::Path("disks/" + f), dir / "fl" / f);
    std::vector<std::string> args = {"-c", "100", "-h", "4", "-s", "17", "-p", "fl", "hd"};
    if (c.samara) args.insert(args.begin(), "-m");
    if (c.hdi) args.insert(args.begin(), "-i");
    const auto made = gorvath_test::RunGorvath(dir.path(), args);
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const auto image = dir / (c.hdi ? "hd.hdi" : "hd.img");
    const auto original = Bytes(image);

    auto dm = std::make_unique<DiskMachine>(kBK0011M_SMK512, DiskOptions{.hdd0 = image});
    Window w{*dm->m->p, 0177740};
    auto& hdd = dm->Controller<CFDD_SMK512>().GetHdd(0);
    if (!c.hdi) {
        EXPECT_FALSE(hdd.IsOpen());
        EXPECT_EQ(uint16_t(~w.Get(Window::STATUS)), 0) << "nobody answers: the window reads 0";
        w.Put(Window::COUNT, 1);
        w.Put(Window::STATUS, 0x30);
        for (int i = 0; i < 256; ++i) w.Put(Window::DATA, 0);
        EXPECT_EQ(uint16_t(~w.Get(Window::STATUS)), 0);
        dm.reset();
        EXPECT_EQ(Bytes(image), original);
        return;
    }
    ASSERT_TRUE(hdd.IsOpen());
    EXPECT_EQ(w.Get(Window::STATUS), 0x50);

    // Where each partition's data begins.
    std::vector<uint32_t> starts;
    if (c.samara) {
        const auto table = w.Read(kSamaraTableSector);
        ASSERT_EQ(table.size(), 512u);
        for (size_t i = 0; i < floppies.size(); ++i) {
            const uint32_t at = GetSamaraStart(table.data(), int(i));
            const auto header = w.Read(at);
            EXPECT_EQ(DecodeSamaraHeader(header.data()).drive, i + 2);
            starts.push_back(at + 1);
        }
    } else {
        const auto table = w.Read(kAltProTableSector);
        ASSERT_EQ(table.size(), 512u);
        EXPECT_EQ(SectorWord(table.data(), 252) & 0xFF, floppies.size());
        for (size_t i = 0; i < floppies.size(); ++i) {
            const AltProEntry e = GetAltProEntry(table.data(), int(i));
            starts.push_back((e.cylinder * 4u + e.head) * 17u);
        }
    }
    for (size_t i = 0; i < floppies.size(); ++i) {
        const auto floppy = Bytes(dir / "fl" / floppies[i]);
        const uint32_t sectors = uint32_t(floppy.size() / 512);
        for (uint32_t s : {0u, 1u, 2u, 3u, 17u, sectors / 2, sectors - 1}) {
            const auto got = w.Read(starts[i] + s);
            ASSERT_EQ(got.size(), 512u);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), floppy.begin() + s * 512)) << floppies[i] << " sector " << s;
        }
    }

    // Two sectors into the second partition.
    const uint32_t lba = starts[1] + 5;
    ASSERT_EQ(w.Command(0x30, lba, 2) & 0x09, 0x08);
    auto expect = original;
    for (int i = 0; i < 512; ++i) {
        const uint16_t v = uint16_t(0x5300 + i);
        w.Put(Window::DATA, uint16_t(~v));
        const size_t at = size_t(lba + 1) * 512 + size_t(2 * i);
        expect[at] = uint8_t(~v);
        expect[at + 1] = uint8_t(~v >> 8);
    }
    EXPECT_EQ(w.Status(), 0x50);
    dm.reset();
    EXPECT_EQ(Bytes(image), expect);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HddImages,
                         ::testing::Values(Layout{false, true}, Layout{true, true}, Layout{false, false}, Layout{true, false}),
                         [](const auto& info) {
                             return std::string(info.param.samara ? "Samara" : "AltPro") + (info.param.hdi ? "Hdi" : "Bare");
                         });

// The Samara window: the registers at their words, a slave selected with
// only a master attached reads 0, the drive address, and the extra RAM on
// the BK-0010-01 only.
TEST(SamaraController, WindowAndRam) {
    ScratchDir dir;
    std::vector<uint8_t> img(513 * 512, 0);
    FillHdiHeader(HdiGeometry{1, 2, 256}, img.data(), L"BK-SAMARA000000");
    img[(7 + 1) * 512] = 0x3C;
    WriteBytes(dir / "m.hdi", img);
    DiskMachine dm(kBK001001_SAMARA, {.hdd0 = dir / "m.hdi"});
    auto& c = dm.Controller<CFDD_Samara>();
    EXPECT_TRUE(c.HasExtraRam());
    Window w{*dm.m->p, 0177640};
    EXPECT_EQ(w.Get(Window::STATUS), 0x50);
    const auto s = w.Read(7);
    ASSERT_EQ(s.size(), 512u);
    EXPECT_EQ(s[0], 0xC3) << "stored inverted";
    int wait = 0;
    EXPECT_EQ(uint16_t(~dm.m->p->BusReadWord(0177620, wait)), 1) << "master selected, head 0";
    w.Put(Window::DEVHEAD, 0x13);
    EXPECT_EQ(dm.m->p->BusReadWord(0177640, wait), 0) << "the slave is not there";
    EXPECT_EQ(dm.m->p->BusReadWord(0177620, wait), 0);
    uint16_t v = 0;
    EXPECT_FALSE(c.ReadWord(0177624, v, wait)) << "a word of the window without a register";
    // Extra RAM at 0120000-0157777, wait 2.
    dm.m->p->BusWriteWord(0120000, 012345, wait);
    EXPECT_EQ(dm.m->p->BusReadWord(0120000, wait), 012345);

    DiskMachine bk11(kBK0011M_SAMARA, {});
    EXPECT_FALSE(bk11.Controller<CFDD_Samara>().HasExtraRam());
    EXPECT_FALSE(bk11.Controller<CFDD_Samara>().ReadWord(0120000, v, wait));
}

// Every configuration with one of these controllers builds, resets and
// runs; its state file loads into a fresh machine and saves again to the
// same bytes.
TEST(DiskConfigurations, BuildRunSaveLoad) {
    ScratchDir dir;
    std::vector<uint8_t> img(101 * 512, 0xFF);
    FillHdiHeader(HdiGeometry{1, 4, 25}, img.data(), L"BK-CONFIG000000");
    WriteBytes(dir / "h.hdi", img);
    for (int config : {kBK001001_FDD, kBK001001_A16M, kBK001001_SMK512, kBK001001_SAMARA, kBK001001_OPTOK, kBK0011_A16M, kBK0011_SMK512,
                       kBK0011_SAMARA, kBK0011M_A16M, kBK0011M_SMK512, kBK0011M_SAMARA}) {
        SCOPED_TRACE(g_BKModels[config].name.data());
        DiskMachine a(config, {.controllerRom = true, .hdd0 = dir / "h.hdi"});
        EXPECT_EQ(a.m->p->GetFDD()->GetDeviceID(), g_BKModels[config].addonId);
        a.m->RunSeconds(0.3);
        ASSERT_TRUE(a.m->p->SaveStateFile(dir / "a.msf"));
        DiskMachine b(config == kBK001001_A16M ? kBK0011M_SMK512 : kBK001001_A16M, {});
        ASSERT_TRUE(Restore(*b.m->p, dir / "a.msf"));
        EXPECT_EQ(b.m->p->GetFDD()->GetDeviceID(), g_BKModels[config].addonId);
        ASSERT_TRUE(b.m->p->SaveStateFile(dir / "b.msf"));
        EXPECT_EQ(Bytes(dir / "a.msf"), Bytes(dir / "b.msf"));
    }
}

// The debugger's IDE rows: each drive's task file as read and as written,
// from the controller's register table; the slave without an image took
// nothing, and a controller without drives has no rows.
TEST(SamaraController, TheDebuggerSeesEachDrivesTaskFile) {
    ScratchDir dir;
    std::vector<uint8_t> img(513 * 512, 0);
    FillHdiHeader(HdiGeometry{1, 2, 256}, img.data(), L"BK-SAMARA000000");
    WriteBytes(dir / "m.hdi", img);
    DiskMachine dm(kBK001001_SAMARA, {.hdd0 = dir / "m.hdi"});
    CDebugger dbg(*dm.m->p);
    Window w{*dm.m->p, 0177640};
    w.Put(Window::ERROR, 0125);  // the features register
    w.Put(Window::COUNT, 3);
    EXPECT_EQ(dbg.GetHDDRegValue(0, CHDD::REG_ERROR, true), 0125);
    EXPECT_NE(dbg.GetHDDRegValue(0, CHDD::REG_ERROR, false), 0125) << "the error register is another";
    EXPECT_EQ(dbg.GetHDDRegValue(0, CHDD::REG_COUNT, false), 3);
    EXPECT_EQ(dbg.GetHDDRegValue(0, CHDD::REG_COUNT, true), 3);
    EXPECT_NE(dbg.GetHDDRegValue(1, CHDD::REG_COUNT, false), 3);
    EXPECT_EQ(dbg.GetHDDRegValue(0, 10, false), 0);

    DiskMachine fdd(kBK001001_FDD, {});
    CDebugger other(*fdd.m->p);
    EXPECT_EQ(other.GetHDDRegValue(0, CHDD::REG_COUNT, false), 0);
}
