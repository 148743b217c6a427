// The sector walk over a real drive, seen through a fake drive that
// records every command and checks that each sector is addressed on the
// cylinder the heads were sought to.
#include "diskimage/BKBlockDevice.h"
#include "diskimage/host/LinuxFloppyDrive.h"
#include "ImageBuilder.h"

#include <map>
#include <tuple>

using namespace diskimage_test;

namespace {

struct DriveCall {
    char op;  // 'S' seek, 'R' read, 'W' write
    FdRwParams params;  // for reads and writes
    uint8_t cylinder;   // for seeks
    bool operator==(const DriveCall&) const = default;
};

DriveCall Seek(uint8_t c) { return {'S', {}, c}; }
DriveCall Rw(char op, uint8_t c, uint8_t h, uint8_t s) {
    FdRwParams p;
    p.phead = h;
    p.cyl = c;
    p.head = h;
    p.sector = s;
    p.eot = uint8_t(s + 1);
    return {op, p, 0};
}

std::ostream& operator<<(std::ostream& os, const DriveCall& c) {
    if (c.op == 'S') return os << "seek " << int(c.cylinder);
    const FdRwParams& p = c.params;
    return os << c.op << " flags " << int(p.flags) << " phead " << int(p.phead) << " C " << int(p.cyl) << " H "
              << int(p.head) << " R " << int(p.sector) << " N " << int(p.size) << " eot " << int(p.eot) << " gap "
              << int(p.gap) << " dtl " << int(p.datalen);
}

// A drive with a disk of `cylinders` x 2 x spt sectors.
class CFakeDrive : public CRawFloppyDrive {
public:
    CFakeDrive(std::vector<DriveCall>& log, unsigned cylinders, unsigned spt) : m_Log(log), m_Spt(spt) {
        m_Disk.resize(size_t(cylinders) * 2 * spt * 512);
        for (size_t i = 0; i < m_Disk.size(); ++i) m_Disk[i] = uint8_t(i / 512 * 3 + i);
        m_Cylinders = cylinders;
    }
    bool Seek(uint8_t cylinder) override {
        m_Log.push_back(::Seek(cylinder));
        m_Heads = cylinder;
        return true;
    }
    bool ReadSector(const FdRwParams& p, void* buffer, size_t length) override {
        m_Log.push_back({'R', p, 0});
        size_t off;
        if (!Locate(p, length, off)) return false;
        std::memcpy(buffer, m_Disk.data() + off, 512);
        return true;
    }
    bool WriteSector(const FdRwParams& p, const void* buffer, size_t length) override {
        m_Log.push_back({'W', p, 0});
        size_t off;
        if (!Locate(p, length, off)) return false;
        std::memcpy(m_Disk.data() + off, buffer, 512);
        return true;
    }
    Bytes& Disk() { return m_Disk; }
    int failAt = -1;  // the number of the sector command that fails

private:
    // The controller finds a sector only on the track under the heads, on
    // the selected side, with a matching ID.
    bool Locate(const FdRwParams& p, size_t length, size_t& off) {
        if (int(m_Log.size()) - 1 == failAt) return false;
        if (length != 512 || p.cyl != m_Heads || p.phead != p.head || p.head > 1 || p.sector < 1 ||
            p.sector > m_Spt || p.cyl >= m_Cylinders)
            return false;
        off = ((size_t(p.cyl) * 2 + p.head) * m_Spt + p.sector - 1) * 512;
        return true;
    }
    std::vector<DriveCall>& m_Log;
    Bytes m_Disk;
    unsigned m_Spt, m_Cylinders = 0;
    unsigned m_Heads = 0xFFFF;
};

// Opens a CBKBlockDevice on the fake drive through the drive-name route.
struct FakeDriveFixture : ::testing::Test {
    static inline std::vector<DriveCall>* s_Log;
    static inline CFakeDrive* s_Drive;
    static inline unsigned s_Cylinders = 84;
    static inline std::vector<std::tuple<unsigned, std::string, BKDiskGeometry>> s_Opens;

    static std::unique_ptr<CRawFloppyDrive> Opener(unsigned n, const std::filesystem::path& name,
                                                   const BKDiskGeometry& g) {
        s_Opens.emplace_back(n, name.string(), g);
        auto d = std::make_unique<CFakeDrive>(*s_Log, s_Cylinders, g.sectors);
        s_Drive = d.get();
        return d;
    }
    void SetUp() override {
        s_Log = &log;
        s_Opens.clear();
        m_Previous = SetFloppyDriveOpener(&Opener);
    }
    void TearDown() override { SetFloppyDriveOpener(m_Previous); }

    std::vector<DriveCall> log;
    FloppyDriveOpener m_Previous = nullptr;
};

}  // namespace

TEST(FloppyDriveTest, LbaToChs) {
    const BKDiskGeometry g10;
    BKDiskGeometry g9;
    g9.sectors = 9;
    struct Case {
        const BKDiskGeometry& g;
        uint32_t block;
        BKChs chs;
    } cases[] = {
        {g10, 0, {0, 0, 1}},   {g10, 9, {0, 0, 10}},  {g10, 10, {0, 1, 1}},   {g10, 19, {0, 1, 10}},
        {g10, 20, {1, 0, 1}},  {g10, 1659, {82, 1, 10}}, {g9, 9, {0, 1, 1}},  {g9, 18, {1, 0, 1}},
        {g9, 719, {39, 1, 9}}, {g10, 0xFFFFFFFF, {0xFFFFFFFFu / 20, 1, 6}},
    };
    for (const Case& c : cases) EXPECT_EQ(LbaToChs(c.g, c.block), c.chs) << "block " << c.block;

    CBKBlockDevice dev;
    EXPECT_EQ(dev.LbaToChs(10), (BKChs{0, 1, 1}));
    dev.SetNineSectorsPerTrack();
    EXPECT_EQ(dev.LbaToChs(9), (BKChs{0, 1, 1}));
}

TEST(FloppyDriveTest, DriveNames) {
    unsigned n = 99;
    EXPECT_TRUE(ParseFloppyDriveName("/dev/fd0", n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(ParseFloppyDriveName("/dev/fd1", n));
    EXPECT_EQ(n, 1u);
    for (const char* name : {"/dev/fd", "/dev/fd/0", "/dev/fd0u1440", "/dev/fdx", "dev/fd0", "/dev/fd123", "a.img"})
        EXPECT_FALSE(ParseFloppyDriveName(name, n)) << name;
}

TEST_F(FakeDriveFixture, MultiTrackReadSeeksOncePerCylinder) {
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open("/dev/fd1", false));
    ASSERT_EQ(s_Opens.size(), 1u);
    EXPECT_EQ(std::get<0>(s_Opens[0]), 1u);
    EXPECT_EQ(std::get<2>(s_Opens[0]).sectors, 10);
    EXPECT_EQ(dev.GetSizeBytes(), 83 * 2 * 10 * 512);

    // Block 18 is cylinder 0, head 1, sector 9; 25 blocks run over the
    // second side of cylinder 0, both sides of cylinder 1 and into 2.
    Bytes buf(25 * 512);
    ASSERT_TRUE(dev.ReadBlocks(buf.data(), 18, 25));
    std::vector<DriveCall> expected = {Seek(0), Rw('R', 0, 1, 9), Rw('R', 0, 1, 10), Seek(1)};
    for (uint8_t h = 0; h < 2; ++h)
        for (uint8_t s = 1; s <= 10; ++s) expected.push_back(Rw('R', 1, h, s));
    expected.push_back(Seek(2));
    expected.push_back(Rw('R', 2, 0, 1));
    expected.push_back(Rw('R', 2, 0, 2));
    expected.push_back(Rw('R', 2, 0, 3));
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), s_Drive->Disk().begin() + 18 * 512));
}

TEST_F(FakeDriveFixture, WriteUsesTheSameWalk) {
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open("/dev/fd0", false));
    Bytes data(3 * 512, 0x77);
    const Bytes before = s_Drive->Disk();
    ASSERT_TRUE(dev.WriteBlocks(data.data(), 19, 3));
    EXPECT_EQ(log, (std::vector<DriveCall>{Seek(0), Rw('W', 0, 1, 10), Seek(1), Rw('W', 1, 0, 1),
                                           Rw('W', 1, 0, 2)}));
    Bytes expected = before;
    std::fill(expected.begin() + 19 * 512, expected.begin() + 22 * 512, 0x77);
    EXPECT_EQ(s_Drive->Disk(), expected);
}

TEST_F(FakeDriveFixture, LastBlockOfAFullDrive) {
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open("/dev/fd0", false));
    Bytes buf(20 * 512);
    // The last sector of cylinder 82 leaves the heads on cylinder 83 and
    // the transfer succeeds.
    ASSERT_TRUE(dev.ReadBlocks(buf.data(), 83 * 20 - 1, 1));
    EXPECT_EQ(log, (std::vector<DriveCall>{Seek(82), Rw('R', 82, 1, 10), Seek(83)}));
    // Cylinder 83 itself can still be read, but the walk does not step
    // beyond it.
    log.clear();
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 83 * 20, 20));
    EXPECT_EQ(log.size(), 21u);
    EXPECT_EQ(log.back(), Rw('R', 83, 1, 10));
    // A start past cylinder 83 is refused before any command: the one-byte
    // cylinder of the command would wrap to a wrong track.
    log.clear();
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 84 * 20, 1));
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 256 * 20 + 3, 1));
    EXPECT_TRUE(log.empty());
}

TEST_F(FakeDriveFixture, FailingSectorStopsTheTransfer) {
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open("/dev/fd0", true));
    s_Drive->failAt = 3;  // seek, read, read, then this one
    Bytes buf(5 * 512, 0);
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 0, 5));
    EXPECT_EQ(log.size(), 4u);
    // The sectors before it have been transferred.
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1024, s_Drive->Disk().begin()));
}

TEST_F(FakeDriveFixture, NineSectorGeometryAndRewind) {
    CBKBlockDevice dev;
    dev.SetNineSectorsPerTrack();
    ASSERT_TRUE(dev.Open("/dev/fd0", false));
    EXPECT_EQ(std::get<2>(s_Opens.at(0)).sectors, 9);
    EXPECT_EQ(dev.GetSizeBytes(), 83 * 2 * 9 * 512);
    Bytes buf(2 * 512);
    ASSERT_TRUE(dev.ReadBlocks(buf.data(), 17, 2));
    EXPECT_TRUE(dev.Rewind());
    EXPECT_EQ(log, (std::vector<DriveCall>{Seek(0), Rw('R', 0, 1, 9), Seek(1), Rw('R', 1, 0, 1), Seek(0)}));
}

TEST_F(FakeDriveFixture, NoDriverNoDrive) {
    SetFloppyDriveOpener(nullptr);
    CBKBlockDevice dev;
    EXPECT_FALSE(dev.Open("/dev/fd0", false));
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(ProbeDiskImage(std::filesystem::path("/dev/fd0")).osType, DISK_OS_TYPE::READ_ERROR);
}

TEST_F(FakeDriveFixture, ProbeReadsADriveLikeAnImage) {
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open("/dev/fd0", false));
    Bytes& disk = s_Drive->Disk();
    std::fill(disk.begin(), disk.end(), 0);
    PutWord(disk, 0400, 0123456);
    PutWord(disk, 0402, 051414);
    PutWord(disk, 0466, 1600);
    const DiskProbeResult r = ProbeDiskImage(dev);
    EXPECT_EQ(r.osType, DISK_OS_TYPE::MKDOS);
    EXPECT_EQ(r.imageSize, 83u * 2 * 10 * 512);
    EXPECT_EQ(r.path, "/dev/fd0");
}

TEST(LinuxFloppyDriveTest, RefusesWhatIsNoFloppyDrive) {
    // Real drives cannot be tested here; what must hold is that a node of
    // another driver or a plain file is not taken for one.
    TempDir dir;
    const auto file = dir.Write("fd9", Blocks(4));
    BKDiskGeometry g;
    EXPECT_EQ(OpenLinuxFloppyDrive(0, file, g), nullptr);
    EXPECT_EQ(OpenLinuxFloppyDrive(0, "/dev/null", g), nullptr);
    EXPECT_EQ(OpenLinuxFloppyDrive(0, dir.Path() / "none", g), nullptr);

    const FloppyDriveOpener previous = GetFloppyDriveOpener();
    InstallLinuxFloppyDrives();
    EXPECT_EQ(GetFloppyDriveOpener(), &OpenLinuxFloppyDrive);
    SetFloppyDriveOpener(previous);
}
