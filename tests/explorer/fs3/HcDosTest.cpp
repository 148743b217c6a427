// HC-DOS on disks built in these tests from the layout (1024-byte blocks,
// the block map at byte 512, 22-byte records of files 2-126 from byte
// 1312): listing, reading through the map, and every write path, each
// followed by an independent check of map and records.
#include "HcDosLayout.h"
#include "WriteOps.h"
#include "common/FsInvariants.h"
#include "base/Text.h"
#include "explorer/BKFloppyImage_HCDOS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

using namespace hcdos;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed * 5 + i * 3 + i / 1021);
    return v;
}

// Puts file n with `name` (16 bytes as given), its blocks and data.
void PutFile(std::vector<uint8_t>& img, int n, const char* name16, uint16_t addr, const std::vector<uint8_t>& data,
             const std::vector<int>& blocks, bool hidden = false) {
    std::memcpy(&img[RecAt(n)], name16, 16);
    PutW(img, RecAt(n) + 16, addr);
    PutW(img, RecAt(n) + 18, uint16_t(data.size()));
    for (size_t k = 0; k < blocks.size(); ++k) {
        img[kMap + size_t(blocks[k])] = uint8_t(n | (hidden ? 0x80 : 0));
        const size_t from = k * 1024;
        if (from < data.size())
            std::memcpy(&img[size_t(blocks[k]) * 1024], &data[from], std::min<size_t>(1024, data.size() - from));
    }
}

class HcDos : public writeops::InMemoryFsTest<CBKFloppyImage_HCDos, DISK_OS_TYPE::HCDOS> {
protected:
    int Add(const std::wstring& name, const std::vector<uint8_t>& data, uint32_t flags = 0) {
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(data.size());
        e.loadAddress = 01000;
        e.flags = flags;
        bool squeeze = false;
        const int err = writeops::AddEntry(*fs, e, data, &squeeze);
        EXPECT_FALSE(squeeze);
        return err;
    }
    int Remove(const std::wstring& name, bool force = false) {
        return writeops::RemoveFound(*fs, Find(name), name, force);
    }
    std::string Invariants() const { return fsinv::JoinLines(Check(*image->bytes)); }
};

TEST_F(HcDos, ListsAndReadsThroughTheBlockMap) {
    auto img = Blank();
    const auto a = Pattern(2500, 1), b = Pattern(300, 2);
    PutFile(img, 2, "PROGRAM     .BIN", 01001, a, {10, 11, 40});
    PutFile(img, 3, "HIDDEN FILE NAME", 02000, b, {12}, true);
    PutW(img, RecAt(2) + 20, uint16_t(19 | (3 << 10) | (15 << 5)));
    Make(img);
    ASSERT_EQ(fs->Catalog().size(), 3u);
    const BKCatalogEntry& p = fs->Catalog()[1];
    EXPECT_EQ(p.name, L"PROGRAM.BIN");
    EXPECT_EQ(p.loadAddress, 01000);
    EXPECT_TRUE(p.flags & FS_ATTR_PROTECTED);
    EXPECT_EQ(p.size, 2500);
    EXPECT_EQ(p.blocks, 3);
    EXPECT_EQ(p.startBlock, 2);
    EXPECT_GT(p.extra, 0);
    const BKCatalogEntry& h = fs->Catalog()[2];
    EXPECT_EQ(h.name, L"HIDDEN FILE NAME");
    EXPECT_TRUE(h.flags & FS_ATTR_HIDDEN);
    EXPECT_EQ(fs->BlockSize(), 1024u);
    EXPECT_EQ(fs->FreeRecords(), 126 - 4);
    EXPECT_EQ(fs->FreeBlocks(), 796 - 3 - 1);
    const auto snap = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(snap.files.at(L"PROGRAM.BIN").data, a);
    EXPECT_EQ(snap.files.at(L"HIDDEN FILE NAME").data, b);
    EXPECT_EQ(fs->ListCapabilities(), 0x13Fu);
}

TEST_F(HcDos, BrokenChainsAreFormatErrors) {
    auto img = Blank();
    PutFile(img, 2, "NOBLOCKS        ", 0, Pattern(100, 1), {});
    PutFile(img, 3, "SHORT           ", 0, Pattern(3000, 1), {20, 21});
    Make(img);
    for (int i : {1, 2}) {
        BKCatalogEntry e = fs->Catalog()[size_t(i)];
        std::vector<uint8_t> out;
        EXPECT_FALSE(fsinv::ReadEntry(*fs, e, out));
        EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FS_FORMAT);
    }
}

TEST_F(HcDos, AddNeverTouchesTheCatalogueBlocksAndReadsBack) {
    Make(Blank());
    const auto a = Pattern(2100, 3);
    image->trace->Clear();
    ASSERT_EQ(Add(L"game.cod", a), 0);
    const BKCatalogEntry* e = Find(L"GAME.COD");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->startBlock, 2);
    // Blocks 4, 5, 6 of 1024 bytes: device blocks 8-13, and the area 0-7.
    for (uint32_t blk : image->trace->WrittenBlocks()) EXPECT_TRUE(blk < 8 || (blk >= 8 && blk < 14)) << blk;
    EXPECT_EQ((*image->bytes)[kMap + 4], 2);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"GAME.COD").data, a);
    EXPECT_EQ(std::string(image->bytes->begin() + std::ptrdiff_t(RecAt(2)), image->bytes->begin() + std::ptrdiff_t(RecAt(2)) + 16),
              "GAME        .COD");
    // An empty file still takes a block.
    ASSERT_EQ(Add(L"EMPTY", {}), 0);
    EXPECT_EQ((*image->bytes)[kMap + 7], 3);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(HcDos, FilesFillTheGapsOfTheMap) {
    auto img = Blank();
    PutFile(img, 2, "FIRST           ", 0, Pattern(1024, 1), {4});
    PutFile(img, 3, "THIRD           ", 0, Pattern(1024, 2), {6});
    Make(img);
    const auto data = Pattern(3000, 7);
    ASSERT_EQ(Add(L"SPREAD", data), 0);
    EXPECT_EQ((*image->bytes)[kMap + 5], 4);
    EXPECT_EQ((*image->bytes)[kMap + 7], 4);
    EXPECT_EQ((*image->bytes)[kMap + 8], 4);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"SPREAD").data, data);
    EXPECT_EQ(Invariants(), "");
}

// Removing a record moves the later ones down a slot: their numbers change,
// and the map must change with them or they lose their blocks.
TEST_F(HcDos, RemoveRenumbersTheLaterFilesBlocks) {
    auto img = Blank();
    PutFile(img, 2, "ONE             ", 0, Pattern(1500, 1), {4, 5});
    PutFile(img, 3, "TWO             ", 0, Pattern(1024, 2), {6});
    PutFile(img, 4, "THREE           ", 0, Pattern(2048, 3), {7, 9}, true);
    Make(img);
    const auto before = fsinv::TakeSnapshot(*fs);
    ASSERT_EQ(Remove(L"ONE"), 0);
    EXPECT_EQ((*image->bytes)[kMap + 4], 0);
    EXPECT_EQ((*image->bytes)[kMap + 6], 2);
    EXPECT_EQ((*image->bytes)[kMap + 7], 0x83);  // hidden bit kept
    EXPECT_EQ((*image->bytes)[kMap + 9], 0x83);
    const auto after = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"ONE"}, true)), "");
    EXPECT_TRUE(Find(L"THREE")->flags & FS_ATTR_HIDDEN);
    EXPECT_EQ(fs->FreeRecords(), 126 - 4);
    EXPECT_EQ(Invariants(), "");
}

// Two records of one name (a disk written elsewhere): deleting one must
// remove that one and not the other.
TEST_F(HcDos, DuplicateNamesDeleteTheRightFile) {
    auto img = Blank();
    PutFile(img, 2, "SAME            ", 01000, Pattern(100, 1), {4});
    PutFile(img, 3, "SAME            ", 02000, Pattern(200, 2), {5});
    Make(img);
    BKCatalogEntry second = fs->Catalog()[2];
    ASSERT_EQ(second.loadAddress, 02000);
    ASSERT_TRUE(fs->RemoveEntry(second, false));
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_EQ(fs->Catalog().size(), 2u);
    EXPECT_EQ(fs->Catalog()[1].loadAddress, 01000);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"SAME").data, Pattern(100, 1));
    // And adding refuses a name that is there.
    EXPECT_EQ(Add(L"same", Pattern(5, 5)), IMAGE_ERROR_FILE_EXISTS);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(HcDos, ProtectionRenameAndLimits) {
    Make(Blank());
    ASSERT_EQ(Add(L"LOCKED.BIN", Pattern(10, 1), FS_ATTR_PROTECTED), 0);
    EXPECT_EQ(GetW(*image->bytes, RecAt(2) + 16), 01001);
    EXPECT_EQ(Remove(L"LOCKED.BIN"), IMAGE_ERROR_FILE_PROTECTED);
    BKCatalogEntry e = *Find(L"LOCKED.BIN");
    e.name = L"OPEN.TXT";
    e.flags = 0;
    e.loadAddress = 0100;
    ASSERT_TRUE(fs->UpdateEntry(e));
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_TRUE(Find(L"OPEN.TXT"));
    EXPECT_EQ(Find(L"OPEN.TXT")->loadAddress, 0100);
    EXPECT_EQ(Remove(L"OPEN.TXT"), 0);
    // The disk is full when the map is.
    // The size word holds 65535 bytes: a longer file is refused, not cut.
    EXPECT_EQ(Add(L"TOOBIG", std::vector<uint8_t>(70000, 1)), IMAGE_ERROR_DISK_FULL);
    EXPECT_EQ(Add(L"HUGE", std::vector<uint8_t>(60000, 1)), 0);
    for (int p = 4; p < 800; ++p) (*image->bytes)[kMap + size_t(p)] = uint8_t(p < 100 ? 2 : 0x7F);
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(Add(L"MORE", Pattern(10, 1)), IMAGE_ERROR_FS_FORMAT);
}

TEST_F(HcDos, CatalogueFullAndReadOnly) {
    Make(Blank());
    int added = 0, err = 0;
    while ((err = Add(L"F" + std::to_wstring(added), Pattern(1, 1))) == 0) ++added;
    EXPECT_EQ(added, 124);  // files 2 to 125: the last slot is never offered
    EXPECT_EQ(err, IMAGE_ERROR_CATALOG_FULL);
    EXPECT_EQ(Invariants(), "");
    const std::vector<uint8_t> before = *image->bytes;
    Reopen(false);
    EXPECT_EQ(Remove(L"F1"), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_EQ(Add(L"X", Pattern(1, 1)), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_EQ(*image->bytes, before);
}

}  // namespace
