// Holografy OS and Dale OS: disks built here from their layouts are listed
// and read; both refuse every change and leave the image as it was.
#include "common/FsInvariants.h"
#include "explorer/BKFloppyImage_DaleOS.h"
#include "explorer/BKFloppyImage_Holografy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Stores the low byte first. There is no range check: at + 1 must lie inside the image.
void PutW(std::vector<uint8_t>& img, size_t at, uint16_t v) {
    img[at] = uint8_t(v);
    img[at + 1] = uint8_t(v >> 8);
}

// i * 29 alone repeats every 256 bytes; i / 503 shifts the sequence so that neighbouring blocks
// differ and a read from the wrong block shows.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 29 + i / 503);
    return v;
}

// Every change a file system offers, tried on `fs`; all must fail and
// leave `image` byte for byte as it was.
void ExpectRefusesEveryChange(CBKFloppyImage_Prototype& fs, const fsinv::MemoryImage& image) {
    // A copy, since a reference would change along with the image and the last comparison would
    // always pass.
    const std::vector<uint8_t> before = *image.bytes;
    EXPECT_EQ(fs.ListCapabilities(), 0x07u);
    // Entry 0 is not a file, so the disk needs at least one file for entry 1 to exist. A failure
    // here leaves only this helper; the calling test goes on.
    ASSERT_GE(fs.Catalog().size(), 2u);
    BKCatalogEntry e = fs.Catalog()[1];
    // Each refusal gives its reason, not error 0.
    EXPECT_FALSE(fs.RemoveEntry(e, true));
    EXPECT_EQ(fs.LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    e.name = L"RENAMED";
    EXPECT_FALSE(fs.UpdateEntry(e));
    EXPECT_EQ(fs.LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    BKCatalogEntry add;
    add.name = L"NEW";
    add.size = 4;
    const uint8_t data[4] = {1, 2, 3, 4};
    // Starts as true so that the check below proves the call cleared it: a refused write must not
    // suggest that squeezing would help.
    bool squeeze = true;
    EXPECT_FALSE(fs.WriteEntryData(add, data, squeeze));
    EXPECT_EQ(fs.LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_FALSE(squeeze);
    BKCatalogEntry dir;
    dir.name = L"DIR";
    dir.flags = FS_ATTR_DIR;
    EXPECT_FALSE(fs.MakeDirectory(dir));
    // Directories are refused for a reason of their own, not as a write-protected disk.
    EXPECT_EQ(fs.LastError(), IMAGE_ERROR_NO_DIRS);
    EXPECT_EQ(*image.bytes, before);
}

// Builds the table at block 31 from 24-byte records: a blank-padded 16-byte name, then words for
// first block, length in blocks, load address and start address. `a` must fit in the seven blocks
// 33-39, or the copy of `b` to block 40 overwrites its end.
std::vector<uint8_t> HolografyDisk(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> img(1600 * 512, 0);
    const size_t cat = 31 * 512;
    std::memcpy(&img[cat], "FIRST PROGRAM   ", 16);
    PutW(img, cat + 16, 33);
    // The length is kept in whole blocks, so a file reads back as a multiple of 512 bytes. The
    // tests use 1536 and 512 bytes to compare exactly.
    PutW(img, cat + 18, uint16_t((a.size() + 511) / 512));
    PutW(img, cat + 20, 01000);
    PutW(img, cat + 22, 01000);
    std::memcpy(&img[cat + 24], "SECOND          ", 16);
    PutW(img, cat + 24 + 16, 40);
    PutW(img, cat + 24 + 18, uint16_t((b.size() + 511) / 512));
    PutW(img, cat + 24 + 20, 040000);
    // Differs from the load address, unlike in the first record, so the extra column shows which
    // of the two words it displays.
    PutW(img, cat + 24 + 22, 040200);
    std::copy(a.begin(), a.end(), img.begin() + 33 * 512);
    std::copy(b.begin(), b.end(), img.begin() + 40 * 512);
    // A third record with length 0 ends the table.
    std::memcpy(&img[cat + 48], "NOT LISTED      ", 16);
    return img;
}

TEST(Holografy, ListsReadsAndShowsTheStartAddress) {
    const auto a = Pattern(1536, 1), b = Pattern(512, 2);
    fsinv::MemoryImage mem(HolografyDisk(a, b));
    auto fs = fsinv::OpenInMemory<CBKFloppyImage_Holography>(mem, DISK_OS_TYPE::HOLOGRAFY);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    ASSERT_EQ(fs->Catalog().size(), 3u);
    const BKCatalogEntry& p = fs->Catalog()[1];
    EXPECT_EQ(p.name, L"FIRST PROGRAM");
    EXPECT_EQ(p.loadAddress, 01000);
    EXPECT_EQ(p.size, 1536);
    EXPECT_EQ(p.startBlock, 33);
    EXPECT_EQ(fs->ExtraColumnTitleId(), 739u);
    EXPECT_EQ(fs->ExtraColumnText(p), L"001000");
    EXPECT_EQ(fs->ExtraColumnText(fs->Catalog()[2]), L"040200");
    // The table holds 42 records and two are used.
    EXPECT_EQ(fs->FreeRecords(), 40);
    EXPECT_EQ(fs->DataBlocks(), 1600 - 33);
    // The files take 3 + 1 blocks.
    EXPECT_EQ(fs->FreeBlocks(), 1600 - 33 - 4);
    const auto snap = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(snap.files.at(L"FIRST PROGRAM").data, a);
    EXPECT_EQ(snap.files.at(L"SECOND").data, b);
    ExpectRefusesEveryChange(*fs, mem);
}

TEST(Holografy, AFullTableAndWildRecords) {
    std::vector<uint8_t> img(100 * 512, 0);  // a short image
    for (int i = 0; i < 42; ++i) {
        const size_t at = 31 * 512 + size_t(i) * 24;
        img[at] = uint8_t('A' + i % 26);
        // Records 0-40 point to blocks 33-73, inside the 100-block image; the last one points to
        // block 65520, far outside it.
        PutW(img, at + 16, uint16_t(i == 41 ? 0xFFF0 : 33 + i));
        PutW(img, at + 18, 1);
    }
    fsinv::MemoryImage mem(img);
    auto fs = fsinv::OpenInMemory<CBKFloppyImage_Holography>(mem, DISK_OS_TYPE::HOLOGRAFY);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    // 42 records of 24 bytes fill 1008 of the 1024 bytes in blocks 31 and 32, too little room for
    // another. Entry 0 makes it 43.
    EXPECT_EQ(fs->Catalog().size(), 43u);  // no 43rd record is read
    EXPECT_EQ(fs->FreeRecords(), 0);
    // Still 1600 - 33: the count does not follow the length of the short image.
    EXPECT_EQ(fs->DataBlocks(), 1567);
    BKCatalogEntry wild = fs->Catalog()[42];
    std::vector<uint8_t> out;
    // The wild record is listed like the others; only reading its data fails.
    EXPECT_FALSE(fsinv::ReadEntry(*fs, wild, out));  // beyond the image
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_READ);
}

// One catalogue record as DaleDisk writes it. The name must not exceed 16 characters, as it is
// copied at its full length into a 16-byte field. In flags, 1 marks a live file, 2 a read-only
// one, 0x10 a system one and 4 the end of the catalogue.
struct DaleRec {
    const char* name;
    uint16_t addr, size, start, flags;
};

// Builds a disk with its header in block 1 and its catalogue in blocks 2-9. Signing fewer than
// eight blocks gives a catalogue that breaks off. More than 144 records would run past block 9.
std::vector<uint8_t> DaleDisk(const std::vector<DaleRec>& recs, int blocksSigned = 8) {
    std::vector<uint8_t> img(1600 * 512, 0);
    PutW(img, 512, 0x6144);
    // First data block and total number of blocks; the expected DataBlocks() is their difference,
    // 1580.
    PutW(img, 512 + 6, 20);
    PutW(img, 512 + 8, 1600);
    for (int b = 2; b < 2 + blocksSigned; ++b) PutW(img, size_t(b) * 512 + 510, 0x4255);
    for (size_t i = 0; i < recs.size(); ++i) {
        // 18 records of 28 bytes take 504 bytes and stay clear of the signature word at 510.
        // Record 20 goes to block 3 at offset 56.
        const size_t at = (2 + i / 18) * 512 + (i % 18) * 28;
        std::memset(&img[at], ' ', 16);
        std::memcpy(&img[at], recs[i].name, std::strlen(recs[i].name));
        PutW(img, at + 16, recs[i].addr);
        PutW(img, at + 18, recs[i].size);
        PutW(img, at + 20, recs[i].start);
        PutW(img, at + 22, recs[i].flags);
        img[at + 24] = 0x12;
    }
    return img;
}

TEST(DaleOs, ListsEveryRecordUpToTheEndMark) {
    auto img = DaleDisk({{"LIVE.BIN", 01000, 1000, 20, 1},
                         {"GONE.BIN", 02000, 600, 22, 0},
                         {"LOCKED", 0, 512, 24, 1 | 2},
                         {"SYS", 0, 100, 25, 1 | 0x10},
                         {"END", 0, 0, 0, 4},
                         {"AFTER", 0, 10, 26, 1}});
    const auto data = Pattern(1000, 4);
    std::copy(data.begin(), data.end(), img.begin() + 20 * 512);
    fsinv::MemoryImage mem(img);
    auto fs = fsinv::OpenInMemory<СBKFloppyImage_DaleOS>(mem, DISK_OS_TYPE::DALE);
    ASSERT_TRUE(fs && fs->LoadCatalog()) << fs->LastError();
    const auto& cat = fs->Catalog();
    // Entry 0 and four files, the deleted one included. The end mark is not listed and AFTER,
    // behind it, is not reached.
    ASSERT_EQ(cat.size(), 5u);
    EXPECT_EQ(cat[1].name, L"LIVE.BIN");
    EXPECT_EQ(cat[1].loadAddress, 01000);
    EXPECT_EQ(cat[1].size, 1000);
    EXPECT_EQ(cat[1].startBlock, 20);
    EXPECT_TRUE(cat[2].flags & FS_ATTR_DELETED);
    EXPECT_TRUE(cat[3].flags & FS_ATTR_READONLY);
    EXPECT_TRUE(cat[4].flags & FS_ATTR_SYSTEM);
    // Only the three live records count as used; the deleted one is free again.
    EXPECT_EQ(fs->FreeRecords(), 144 - 3);
    EXPECT_EQ(fs->DataBlocks(), 1600 - 20);
    // LIVE.BIN takes two blocks, LOCKED and SYS one each; the deleted file's blocks count as free.
    EXPECT_EQ(fs->FreeBlocks(), 1600 - 20 - 2 - 1 - 1);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"LIVE.BIN").data, data);
    ExpectRefusesEveryChange(*fs, mem);
}

TEST(DaleOs, SignaturesAreRequired) {
    {
        auto img = DaleDisk({{"A", 0, 10, 20, 1}});
        // One bit off the expected word is enough for the disk to be refused.
        PutW(img, 512, 0x6145);
        fsinv::MemoryImage mem(img);
        auto fs = fsinv::OpenInMemory<СBKFloppyImage_DaleOS>(mem, DISK_OS_TYPE::DALE);
        EXPECT_FALSE(fs->LoadCatalog());
        EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FS_FORMAT);
    }
    {
        // No end mark: the catalogue runs on into block 3, which is unsigned.
        std::vector<DaleRec> recs(18, DaleRec{"F", 0, 10, 20, 1});
        // 18 records fill block 2 exactly, and only that block is signed, so loading fails on
        // moving to block 3.
        fsinv::MemoryImage mem(DaleDisk(recs, 1));
        auto fs = fsinv::OpenInMemory<СBKFloppyImage_DaleOS>(mem, DISK_OS_TYPE::DALE);
        EXPECT_FALSE(fs->LoadCatalog());
        EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FS_FORMAT);
    }
    {
        // 144 records and no end mark: all eight blocks, nothing beyond.
        std::vector<DaleRec> recs(144, DaleRec{"F", 0, 10, 20, 1});
        // The records share one name and one start block, and loading still accepts them.
        fsinv::MemoryImage mem(DaleDisk(recs));
        auto fs = fsinv::OpenInMemory<CBKFloppyImage_DaleOS>(mem, DISK_OS_TYPE::DALE);
        ASSERT_TRUE(fs->LoadCatalog());
        EXPECT_EQ(fs->Catalog().size(), 145u);
        EXPECT_EQ(fs->FreeRecords(), 0);
    }
}

}  // namespace
