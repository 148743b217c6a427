// The IDE drive's task file on hand-made images: identify, reading and
// writing sectors by LBA and by cylinder, head and sector, the errors, the
// soft reset, master and slave on one cable, and what the drive leaves in
// the image when it goes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "base/HDIHeader.h"
#include "devices/ide/HDD.h"
#include "tests/devices/disks/DiskRig.h"

using namespace disktest;

namespace {

enum : uint16_t { BSY = 0x80, DRDY = 0x40, DF = 0x20, DSC = 0x10, DRQ = 0x08, ERR = 0x01 };

// Word i of disk sector n: a value no other sector has.
uint16_t SectorWord(uint64_t n, int i) { return uint16_t(n * 977 + uint64_t(i) * 31 + 7); }

// An image of the geometry with the HDI header and every sector filled.
std::filesystem::path MakeImage(const ScratchDir& dir, const char* name, HdiGeometry g, int64_t sectorsStored = -1) {
    const int64_t total = int64_t(g.cylinders) * g.heads * g.sectors;
    const int64_t stored = sectorsStored < 0 ? total : sectorsStored;
    std::vector<uint8_t> img(size_t(stored + 1) * 512);
    FillHdiHeader(g, img.data(), L"BK-TEST00000000");
    for (int64_t n = 0; n < stored; ++n) {
        for (int i = 0; i < 256; ++i) {
            const uint16_t w = SectorWord(uint64_t(n), i);
            img[size_t(n + 1) * 512 + size_t(2 * i)] = uint8_t(w);
            img[size_t(n + 1) * 512 + size_t(2 * i + 1)] = uint8_t(w >> 8);
        }
    }
    WriteBytes(dir / name, img);
    return dir / name;
}

constexpr HdiGeometry kGeometry{20, 4, 17};  // 1360 sectors

// Waits for the worker to finish a command.
uint16_t WaitReady(CHDD& d) {
    for (int i = 0; i < 5000; ++i) {
        const uint16_t s = d.ReadReg(CHDD::REG_STATUS);
        if (!(s & BSY)) return s;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "the drive stays busy";
    return 0xFFFF;
}

struct Address {
    bool lba;
    int c, h, s;  // LBA mode: s is the 28-bit number
};

uint16_t Command(CHDD& d, uint8_t cmd, Address a, int count) {
    d.WriteReg(CHDD::REG_COUNT, uint16_t(count));
    if (a.lba) {
        d.WriteReg(CHDD::REG_SECTOR, uint16_t(a.s & 0xFF));
        d.WriteReg(CHDD::REG_CYL_LOW, uint16_t((a.s >> 8) & 0xFF));
        d.WriteReg(CHDD::REG_CYL_HIGH, uint16_t((a.s >> 16) & 0xFF));
        d.WriteReg(CHDD::REG_DEVHEAD, uint16_t(0x40 | ((a.s >> 24) & 0xF)));
    } else {
        d.WriteReg(CHDD::REG_SECTOR, uint16_t(a.s));
        d.WriteReg(CHDD::REG_CYL_LOW, uint16_t(a.c & 0xFF));
        d.WriteReg(CHDD::REG_CYL_HIGH, uint16_t(a.c >> 8));
        d.WriteReg(CHDD::REG_DEVHEAD, uint16_t(a.h));
    }
    d.WriteReg(CHDD::REG_STATUS, cmd);
    return WaitReady(d);
}

// Reads sectors through the data register: false when DRQ ended early.
bool ReadWords(CHDD& d, int words, std::vector<uint16_t>& out) {
    for (int i = 0; i < words; ++i) {
        if (!(d.ReadReg(CHDD::REG_STATUS) & DRQ)) return false;
        out.push_back(d.ReadReg(CHDD::REG_DATA));
    }
    return true;
}

}  // namespace

// Reading by LBA and by cylinder, head and sector, across track and
// cylinder ends; a count of 0 is 256 sectors; the last sector of the disk
// comes from the end of the file.
TEST(Hdd, ReadSectors) {
    ScratchDir dir;
    CHDD d;
    ASSERT_TRUE(d.Attach(PathToWide(MakeImage(dir, "hd.hdi", kGeometry)), false));
    EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS), DRDY | DSC);
    struct Case {
        Address a;
        int count;
        int64_t firstLba;
        int sectors;
    } cases[] = {
        {{true, 0, 0, 0}, 1, 0, 1},            // LBA 0: file offset 512
        {{true, 0, 0, 1359}, 1, 1359, 1},      // the last: total sectors x 512
        {{true, 0, 0, 250}, 3, 250, 3},        // LBA 250..252 carries into cylinder low
        {{false, 0, 0, 1}, 2, 0, 2},
        {{false, 1, 3, 17}, 2, (1 * 4 + 3) * 17 + 16, 2},  // last sector of a cylinder, then the next one
        {{false, 0, 2, 16}, 3, 2 * 17 + 15, 3},           // across a head
        {{true, 0, 0, 100}, 0, 100, 256},                 // 0 is 256
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "first " << k.firstLba << " count " << k.count);
        const uint16_t st = Command(d, 0x20, k.a, k.count);
        EXPECT_EQ(st, DRDY | DSC | DRQ);
        std::vector<uint16_t> words;
        ASSERT_TRUE(ReadWords(d, 256 * k.sectors, words));
        for (int n = 0; n < k.sectors; ++n) {
            for (int i = 0; i < 256; i += 51) {
                ASSERT_EQ(words[size_t(n * 256 + i)], SectorWord(uint64_t(k.firstLba + n), i)) << "sector " << n << " word " << i;
            }
        }
        EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS), DRDY | DSC) << "the transfer is over";
        EXPECT_EQ(d.ReadReg(CHDD::REG_DATA), 0xFFFF);
        EXPECT_EQ(d.ReadReg(CHDD::REG_ERROR), 0);
    }
}

// Addresses outside the disk, a data access without a transfer, a short
// image, a command for the other drive.
TEST(Hdd, Errors) {
    ScratchDir dir;
    struct Case {
        const char* what;
        uint8_t cmd;
        Address a;
        uint16_t status, error;
    } cases[] = {
        {"CHS sector 0", 0x20, {false, 0, 0, 0}, DRDY | DSC | ERR, 0x14},
        {"CHS sector 18 of 17", 0x20, {false, 0, 0, 18}, DRDY | DSC | ERR, 0x14},
        {"CHS head 4 of 4", 0x20, {false, 0, 4, 1}, DRDY | DSC | ERR, 0x14},
        {"CHS cylinder 20 of 20", 0x30, {false, 20, 0, 1}, DRDY | DSC | ERR, 0x14},
        {"LBA = total sectors", 0x20, {true, 0, 0, 1360}, DRDY | DSC | ERR, 0x14},
        {"SEEK outside", 0x70, {true, 0, 0, 5000}, DRDY | DSC | ERR, 0x14},
        {"LBA beyond the stored sectors", 0x20, {true, 0, 0, 1300}, DRDY | DSC | ERR, 0x45},
    };
    // The header promises 1360 sectors; the file holds 1200 of them.
    const auto path = MakeImage(dir, "short.hdi", kGeometry, 1200);
    for (const Case& k : cases) {
        CHDD d;
        ASSERT_TRUE(d.Attach(PathToWide(path), false));
        EXPECT_EQ(Command(d, k.cmd, k.a, 1), k.status) << k.what;
        EXPECT_EQ(d.ReadReg(CHDD::REG_ERROR), k.error) << k.what;
        EXPECT_EQ(d.GetTransferState(), CHDD::XFER_NONE) << k.what;
    }
    CHDD d;
    ASSERT_TRUE(d.Attach(PathToWide(path), false));
    // Data written while no write runs.
    Command(d, 0x20, {true, 0, 0, 5}, 1);
    d.WriteReg(CHDD::REG_DATA, 0);
    EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS) & (ERR | DRQ), ERR);
    EXPECT_EQ(d.ReadReg(CHDD::REG_ERROR), 0x14);
    // A soft reset after the aborted transfer: the diagnostic signature.
    d.WriteReg(CHDD::REG_ALTSTATUS, 4);
    EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS), DRDY);
    EXPECT_EQ(d.ReadReg(CHDD::REG_ERROR), 1);
    EXPECT_EQ(d.ReadReg(CHDD::REG_COUNT), 1);
    EXPECT_EQ(d.ReadReg(CHDD::REG_SECTOR), 1);
    EXPECT_EQ(d.GetTransferState(), CHDD::XFER_IDLE);
    // The slave selected: the master neither answers nor takes commands,
    // except EXECUTE DEVICE DIAGNOSTIC.
    d.WriteReg(CHDD::REG_DEVHEAD, 0x10);
    EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS), 0xFFFF);
    d.WriteReg(CHDD::REG_STATUS, 0x20);
    EXPECT_EQ(d.ReadRegDebug(CHDD::REG_STATUS, false), 0x20) << "the last command it took";
    d.WriteReg(CHDD::REG_STATUS, 0x90);
    d.WaitIdle();
    EXPECT_EQ(d.ReadRegDebug(CHDD::REG_STATUS, true), DRDY);
}

// IDENTIFY DEVICE hands out the header; a header with a bad sum is refused.
TEST(Hdd, IdentifyAndHeaderCheck) {
    ScratchDir dir;
    const auto path = MakeImage(dir, "hd.hdi", kGeometry);
    const auto image = Bytes(path);
    CHDD d;
    ASSERT_TRUE(d.Attach(PathToWide(path), false));
    EXPECT_EQ(d.GetTotalSectors(), 1360);
    d.WriteReg(CHDD::REG_STATUS, 0xEC);
    EXPECT_EQ(WaitReady(d) & DRQ, DRQ);
    std::vector<uint16_t> words;
    ASSERT_TRUE(ReadWords(d, 256, words));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(words[size_t(i)], image[2 * i] | image[2 * i + 1] << 8) << i;
    EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS) & DRQ, 0);

    auto bad = image;
    bad[2] ^= 1;  // the cylinder count; byte 510 still 0xA5
    WriteBytes(dir / "bad.hdi", bad);
    CHDD e;
    EXPECT_FALSE(e.Attach(PathToWide(dir / "bad.hdi"), false));
    EXPECT_FALSE(e.IsOpen());
    EXPECT_EQ(e.ReadReg(CHDD::REG_STATUS), 0xFFFF);
    e.WriteReg(CHDD::REG_STATUS, 0x20);
    EXPECT_EQ(e.ReadReg(CHDD::REG_STATUS), 0xFFFF);
    EXPECT_EQ(Bytes(dir / "bad.hdi"), bad);
}

// Written sectors land at (LBA + 1) x 512 and nothing else of the file
// changes; a read-only image takes nothing; the drive leaves nothing
// pending when it goes.
TEST(Hdd, WriteSectors) {
    ScratchDir dir;
    const auto path = MakeImage(dir, "hd.hdi", kGeometry);
    auto expect = Bytes(path);
    {
        CHDD d;
        ASSERT_TRUE(d.Attach(PathToWide(path), false));
        EXPECT_EQ(Command(d, 0x30, {false, 2, 1, 17}, 2), DRDY | DSC | DRQ);
        const int64_t first = (2 * 4 + 1) * 17 + 16;
        for (int i = 0; i < 512; ++i) {
            ASSERT_EQ(d.ReadReg(CHDD::REG_STATUS) & (DRQ | BSY), DRQ) << i;
            const uint16_t w = uint16_t(0xC000 + i);
            d.WriteReg(CHDD::REG_DATA, w);
            const size_t at = size_t(first + 1) * 512 + size_t(i) * 2;
            expect[at] = uint8_t(w);
            expect[at + 1] = uint8_t(w >> 8);
        }
        EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS), DRDY | DSC);
        EXPECT_FALSE(d.IsBufferModified());
        // A third sector begun and not finished: it never reaches the image.
        Command(d, 0x30, {true, 0, 0, 40}, 1);
        for (int i = 0; i < 100; ++i) d.WriteReg(CHDD::REG_DATA, 0xDEAD);
        // IDENTIFY reads the header into the buffer: it must not end up in
        // a sector when the drive goes.
        d.WriteReg(CHDD::REG_ALTSTATUS, 4);
        d.WriteReg(CHDD::REG_ALTSTATUS, 0);
        d.WriteReg(CHDD::REG_STATUS, 0xEC);
        WaitReady(d);
    }
    EXPECT_EQ(Bytes(path), expect);

    // Read-only: DF, and the image untouched.
    if (!floppytest::SetImmutable(path, true)) GTEST_SKIP() << "no immutable files here";
    CHDD r;
    ASSERT_TRUE(r.Attach(PathToWide(path), false));
    EXPECT_TRUE(r.IsReadOnly());
    EXPECT_EQ(Command(r, 0x30, {true, 0, 0, 3}, 1), DRDY | DSC | DF);
    r.WriteReg(CHDD::REG_DATA, 1);
    floppytest::SetImmutable(path, false);
    EXPECT_EQ(Bytes(path), expect);
}

// A sector the host cannot write ends the transfer with DF and ERR (error
// 5), not with a ready status that hides the loss.
TEST(Hdd, FailedWriteIsReported) {
    ScratchDir dir;
    const auto path = MakeImage(dir, "hd.hdi", kGeometry);
    CHDD d;
    ASSERT_TRUE(d.Attach(PathToWide(path), false));
    ASSERT_EQ(Command(d, 0x30, {true, 0, 0, 1000}, 2), DRDY | DSC | DRQ);
    // Files may not grow past 100 KB: the write at 500 KB fails (EFBIG).
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim { 100 * 1024, old.rlim_max };
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    for (int i = 0; i < 256; ++i) d.WriteReg(CHDD::REG_DATA, 0x1234);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS), DRDY | DSC | DF | ERR);
    EXPECT_EQ(d.ReadReg(CHDD::REG_ERROR), 5);
    EXPECT_EQ(d.GetTransferState(), CHDD::XFER_NONE);
    d.WriteReg(CHDD::REG_DATA, 0x1234);
    EXPECT_EQ(d.ReadReg(CHDD::REG_STATUS) & DRQ, 0) << "the second sector is not asked for";
}

// Commands race the emulated program's polling on two threads; the drive
// is destroyed while a command may still run. ThreadSanitizer watches.
TEST(Hdd, WorkerUnderLoad) {
    ScratchDir dir;
    const auto path = MakeImage(dir, "hd.hdi", kGeometry);
    for (int round = 0; round < 20; ++round) {
        CHDD d;
        ASSERT_TRUE(d.Attach(PathToWide(path), false));
        for (int k = 0; k < 10; ++k) {
            Command(d, k % 2 ? 0x40 : 0x20, {true, 0, 0, k * 7}, 4);
            std::vector<uint16_t> words;
            if (k % 2 == 0) {
                ASSERT_TRUE(ReadWords(d, 1024, words));
                EXPECT_EQ(words[1023], SectorWord(uint64_t(k * 7 + 3), 255));
            }
        }
        d.WriteReg(CHDD::REG_COUNT, 8);
        d.WriteReg(CHDD::REG_STATUS, 0x40);  // left running
        d.ReadReg(CHDD::REG_ERROR);
    }
}
