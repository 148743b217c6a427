// The free space a disk reports is what an add can use: the data area as far
// as the image holds it, less the files. Blocks a disk-size word claims past
// the end of the image (mk_dos.img: 1788 on 1600 blocks, mk317.bkd: 1600 on
// 1406) and NORD's own blocks before its first data block (word 0470 on
// NORDBK10.bkd: 100) are not free. The add's check before writing then
// refuses what cannot fit, and all that is reported takes a file.
#include "../fs/RecordLayout.h"
#include "../fs2/AoNordLayout.h"
#include "ManagerRig.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;

uint16_t Word(const std::vector<uint8_t>& img, size_t at) { return uint16_t(img[at] | (img[at + 1] << 8)); }

struct Disk {
    const char* name;
    const char* file;
    DISK_OS_TYPE type;
    // Free blocks from an independent reading of the catalogue.
    std::function<int32_t(const std::vector<uint8_t>&)> expectedFree;
    std::function<std::vector<std::string>(const std::vector<uint8_t>&)> check;
};

// Test names and failure lines name the disk.
void PrintTo(const Disk& d, std::ostream* os) { *os << d.name; }

int32_t MkDosFree(const std::vector<uint8_t>& img) {
    const layout::Cat c = layout::Parse(img, layout::Kind::MKDos);
    int32_t used = 0;
    for (const layout::Rec& r : c.recs)
        if (!r.deleted && !r.dir) used += r.len;
    return int32_t(std::min<size_t>(c.size, img.size() / 512)) - c.first - used;
}

std::vector<std::string> MkDosCheck(const std::vector<uint8_t>& img) {
    return layout::Check(layout::Parse(img, layout::Kind::MKDos), layout::Kind::MKDos, uint32_t(img.size() / 512));
}

const Disk kDisks[] = {
    {"mk_dos", "disks/mk_dos.img", DISK_OS_TYPE::MKDOS, MkDosFree, MkDosCheck},
    {"mk317", "disks/mk317.bkd", DISK_OS_TYPE::MKDOS, MkDosFree, MkDosCheck},
    // NORDBK10 takes its size from the image (word 026 is 0, the image
    // is the larger); its files lie from block 100 on.
    {"NORDBK10", "disks/NORDBK10.bkd", DISK_OS_TYPE::NORD,
     [](const std::vector<uint8_t>& img) {
         int32_t used = 0;
         for (const aonord::Rec& r : aonord::Parse(aonord::Sys::Nord, img))
             if (r.live && !r.dir) used += r.len;
         return int32_t(img.size() / 512) - Word(img, 0470) - used;
     },
     [](const std::vector<uint8_t>& img) { return aonord::Check(aonord::Sys::Nord, img); }},
};

class FreeSpace : public ::testing::TestWithParam<Disk> {};

TEST_P(FreeSpace, IsWhatAnAddCanUse) {
    const Disk& d = GetParam();
    REQUIRE_TESTDATA(d.file);
    rig::TempDir tmp;
    const fs::path image = tmp.path / "disk.img";
    const auto original = testdata::ReadAll(testdata::Path(d.file));
    rig::WriteHostFile(image, original);
    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(image, d.type), 0u);
    CBKFloppyImage_Prototype& fsys = *ex.manager.FileSystem();
    const int32_t expected = d.expectedFree(original);
    ASSERT_GE(expected, 0);
    EXPECT_EQ(fsys.FreeBlocks(), expected);
    EXPECT_EQ(fsys.FreeBytes(), uint32_t(expected) * 512);

    // One byte more than is free: refused before the disk is touched.
    const fs::path in = tmp.path / "in";
    fs::create_directory(in);
    std::vector<uint8_t> data(fsys.FreeBytes() + 1);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 509);
    rig::WriteHostFile(in / "TOOBIG.DAT", data);
    const AddOpResult big = ex.manager.AddPath(in / "TOOBIG.DAT");
    EXPECT_EQ(big.nAddOp, ADDOP_DISK_FULL);
    EXPECT_TRUE(big.bFatal);
    EXPECT_EQ(rig::ReadHostFile(image), original);
    if (expected == 0) return;

    // All of it takes one file (after a squeeze where the holes lie apart).
    data.pop_back();
    rig::WriteHostFile(in / "ALL.DAT", data);
    const fsinv::Snapshot before = fsinv::TakeSnapshot(fsys);
    ex.window.answers = {BK_IDYES, BK_IDYES, BK_IDYES};
    const AddOpResult all = ex.manager.AddPath(in / "ALL.DAT");
    ASSERT_EQ(all.nAddOp, ADDOP_OK) << "error " << all.nError;
    ex.manager.Close();

    const rig::Reread fresh = rig::ReadAfresh(image, d.type);
    const fsinv::Snapshot& now = fresh.snap;
    EXPECT_TRUE(now.errors.empty()) << fsinv::JoinLines(now.errors);
    ASSERT_EQ(now.files.count(L"ALL.DAT"), 1u);
    EXPECT_EQ(now.files.at(L"ALL.DAT").data, data);
    EXPECT_EQ(fresh.fs->FreeBlocks(), 0);
    EXPECT_TRUE(fsinv::DiffSnapshots(before, now, {L"ALL.DAT"}, true).empty())
        << fsinv::JoinLines(fsinv::DiffSnapshots(before, now, {L"ALL.DAT"}, true));
    const std::vector<uint8_t> bytes = rig::ReadHostFile(image);
    EXPECT_TRUE(d.check(bytes).empty()) << fsinv::JoinLines(d.check(bytes));
}

INSTANTIATE_TEST_SUITE_P(Disks, FreeSpace, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<Disk>& i) { return std::string(i.param.name); });

}  // namespace
