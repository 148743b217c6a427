// The common base of the file systems: opening, the up-link, entering
// directories, directory numbers, block transfers and the status line.
#include "common/FsInvariants.h"
#include "common/ScratchDir.h"
#include "explorer/BKFloppyImage_Prototype.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The base as a file system with nothing of its own, its helpers opened up.
class CBareFs : public CBKFloppyImage_Prototype {
public:
    using CBKFloppyImage_Prototype::CBKFloppyImage_Prototype;
    bool ReadEntryData(BKCatalogEntry& e, uint8_t* b) override { return ReadContiguousEntry(e, b); }
    void SetBlockSize(uint32_t n) { m_nBlockSize = n; }
    void SetMaxDir(uint8_t n) { m_nMaxDirNumber = n; }
    void SetOwnUp(bool b) { m_bOwnUpEntries = b; }
    void SetCurrentDir(int32_t d) { m_nCurrentDir = d; }
    uint32_t CurrentBlock() const { return m_nCurrentBlock; }
    // The order is free records, catalogue records, free blocks, data blocks. The four share one
    // type, so the compiler will not notice a swap.
    void SetCounters(int32_t fr, int32_t cr, int32_t fb, int32_t db) {
        m_nFreeRecords = fr;
        m_nCatalogRecords = cr;
        m_nFreeBlocks = fb;
        m_nDataBlocks = db;
    }
};

std::vector<uint8_t> NumberedImage(size_t blocks) {
    std::vector<uint8_t> img(blocks * 512);
    // Each byte holds the number of its own 512-byte block, so a buffer shows which blocks it was
    // read from. The numbers repeat after 256 blocks; the images here have at most 20.
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i / 512);
    return img;
}

TEST(Prototype, FreshCatalogStartsWithTheUpLink) {
    fsinv::MemoryImage img(NumberedImage(20));
    auto fs = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS, 1024);
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_EQ(fs->Catalog().size(), 1u);
    const BKCatalogEntry& up = fs->Catalog()[0];
    EXPECT_EQ(up.name, L"..");
    EXPECT_EQ(up.flags, FS_ATTR_DIR);
    EXPECT_EQ(up.recordType, FS_RECORD_UPLINK);
    // Directory -1 lies above the root: entering this record asks to leave the disk.
    EXPECT_EQ(up.ownDirNumber, -1);
    // The up-link carries the offset the image was opened with, in bytes: 1024 and not block 2.
    EXPECT_EQ(up.startBlock, 1024);
    EXPECT_EQ(fs->FreeBlocks(), -1);

    // A system with its own ".." records gets none added below the root.
    fs->SetOwnUp(true);
    fs->SetCurrentDir(3);
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_TRUE(fs->Catalog().empty());
    // In the root the link is added even though the flag is still set, since the root has no
    // parent that a record could point to.
    fs->SetCurrentDir(0);
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->Catalog().size(), 1u);

    fs->Close();
    EXPECT_FALSE(fs->LoadCatalog());
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_IMAGE_NOT_OPEN);
    EXPECT_FALSE(fs->SaveCatalog());
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_IMAGE_NOT_OPEN);
}

TEST(Prototype, EnteringDirectories) {
    fsinv::MemoryImage img(NumberedImage(20));
    auto fs = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS);
    ASSERT_TRUE(fs->LoadCatalog());
    BKCatalogEntry up = fs->Catalog()[0];
    EXPECT_TRUE(fs->EnterDirectory(up));
    EXPECT_EQ(fs->CurrentDir(), -1);  // the request to leave the disk

    BKCatalogEntry file;
    file.recordType = FS_RECORD_FILE;
    EXPECT_FALSE(fs->EnterDirectory(file));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NOT_A_DIR);

    BKCatalogEntry link;
    // The directory flag is set here as well, so the refusal shows that the flag alone does not
    // make a record enterable.
    link.flags = FS_ATTR_DIR | FS_ATTR_LINK;
    link.recordType = FS_RECORD_LINK;
    EXPECT_FALSE(fs->EnterDirectory(link));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NOT_A_DIR);

    // The base knows no directories: a directory record does not exist.
    BKCatalogEntry dir;
    dir.flags = FS_ATTR_DIR;
    dir.recordType = FS_RECORD_DIR;
    // This record passes as a directory and fails only when its number is looked up, hence a
    // different error from the two above.
    EXPECT_FALSE(fs->EnterDirectory(dir));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_DIR_NOT_EXISTS);
    EXPECT_FALSE(fs->MakeDirectory(dir));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NO_DIRS);
}

TEST(Prototype, DirectoryNumbers) {
    fsinv::MemoryImage img(NumberedImage(2));
    auto fs = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS);
    // The limit itself is not handed out: 127 leaves the numbers 1 to 126. Each call also marks
    // the number it returns, or the loop would get 1 every time.
    fs->SetMaxDir(127);
    for (int n = 1; n <= 126; ++n) ASSERT_EQ(fs->FindFreeDirNumber(), n);
    // Zero means that no number is left. It cannot be mistaken for a directory, because 0 is the
    // root.
    EXPECT_EQ(fs->FindFreeDirNumber(), 0);

    // A second object on the same image starts with an empty set of numbers, as the set belongs to
    // the object and not to the image.
    auto fs2 = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS);
    EXPECT_TRUE(fs2->MarkDirNumber(5));
    EXPECT_FALSE(fs2->MarkDirNumber(5));
    // A number out of range is refused just like one already taken.
    EXPECT_FALSE(fs2->MarkDirNumber(300));
    EXPECT_EQ(fs2->FindFreeDirNumber(), 1);
    int last = 0;
    while (int n = fs2->FindFreeDirNumber()) last = n;
    EXPECT_EQ(last, 254);  // with the default limit the numbers run to 254
}

TEST(Prototype, BlockTransfers) {
    fsinv::MemoryImage img(NumberedImage(20));
    auto fs = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS, 5120);
    ASSERT_TRUE(fs->SeekBlock(0));
    // The image was opened at byte 5120, so block 0 of the file system is block 5120 / 512 = 10 of
    // the image.
    EXPECT_EQ(fs->CurrentBlock(), 10u);

    std::vector<uint8_t> buf(1024, 0xEE);
    img.trace->Clear();
    // 513 bytes are rounded up to two whole blocks, and both land in the buffer in full, as its
    // last byte shows. A buffer must therefore have room for the rounded size, here 1024 bytes.
    ASSERT_TRUE(fs->SeekRead(1, buf.data(), 513));
    EXPECT_EQ(img.trace->ReadBlocks(), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(buf[0], 11);
    EXPECT_EQ(buf[1023], 12);
    // The position moves on past the last block read: 11 + 2 = 13.
    EXPECT_EQ(fs->CurrentBlock(), 13u);

    img.trace->Clear();
    ASSERT_TRUE(fs->SeekRead(2, buf.data(), 0));
    EXPECT_TRUE(img.trace->transfers.empty());

    // Past the end of the image: a read error, not a crash.
    EXPECT_FALSE(fs->SeekRead(9, buf.data(), 1024));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_READ);

    auto ro = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS, 0, false);
    EXPECT_FALSE(ro->SeekWrite(2, buf.data(), 512));
    EXPECT_EQ(ro->LastError(), IMAGE_ERROR_WRITE);

    fs->SetBlockSize(1024);
    EXPECT_EQ(fs->BlocksForBytes(1024), 1u);
    EXPECT_EQ(fs->BlocksForBytes(1025), 2u);
    EXPECT_EQ(fs->BlocksForBytes(0), 0u);
    // The current block is still counted in units of 512 bytes: 10 for the offset plus two blocks
    // of 1024 bytes, which are four units.
    ASSERT_TRUE(fs->SeekBlock(2));
    EXPECT_EQ(fs->CurrentBlock(), 14u);
}

TEST(Prototype, ReadContiguousEntryStaysInsideTheImage) {
    fsinv::MemoryImage img(NumberedImage(20));
    auto fs = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS);
    BKCatalogEntry e;
    e.recordType = FS_RECORD_FILE;
    // 1000 bytes need two blocks, 18 and 19, the last two of the image. Bytes 0 to 511 come from
    // the first and the rest from the second.
    e.startBlock = 18;
    e.size = 1000;
    std::vector<uint8_t> data;
    ASSERT_TRUE(fsinv::ReadEntry(*fs, e, data));
    EXPECT_EQ(data.size(), 1000u);
    EXPECT_EQ(data[0], 18);
    EXPECT_EQ(data[999], 19);
    e.startBlock = 19;  // one block short
    EXPECT_FALSE(fsinv::ReadEntry(*fs, e, data));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_READ);
    // The largest signed 32-bit number: adding the block count or multiplying by 512 in 32 bits
    // would overflow, and the entry must be refused all the same.
    e.startBlock = 0x7FFFFFFF;
    EXPECT_FALSE(fsinv::ReadEntry(*fs, e, data));
    // The start block is still impossible, yet the error names the wrong kind of record, so the
    // flag is tested before the range.
    e.flags = FS_ATTR_DIR;
    EXPECT_FALSE(fsinv::ReadEntry(*fs, e, data));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NOT_A_FILE);
    BKCatalogEntry empty;
    // An entry without data needs no block, so its start block is not held against it.
    empty.startBlock = 1000000;
    EXPECT_TRUE(fsinv::ReadEntry(*fs, empty, data));
}

TEST(Prototype, OpeningFiles) {
    const testtmp::ScratchDir dir;
    const auto path = dir / "ro.img";
    {
        // The inner braces close the stream, which puts all 2048 bytes on disk before the file is
        // made read-only and opened again.
        std::ofstream f(path, std::ios::binary);
        f << std::string(2048, 'x');
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    DiskProbeResult info;
    info.path = path;
    CBareFs fs(info);
    // Without the right to write, opening falls back to reading and still succeeds.
    ASSERT_TRUE(fs.Open());
    // root can write anything; then the file simply opens for writing.
    if (::geteuid() != 0) {
        EXPECT_TRUE(fs.IsReadOnly());
    }
    EXPECT_EQ(fs.ImageInfo().imageSize, 2048u);

    info.path = dir / "missing.img";
    CBareFs missing(info);
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.LastError(), IMAGE_ERROR_CANNOT_OPEN_IMAGE);
}

TEST(Prototype, InfoTextAndCapabilities) {
    fsinv::MemoryImage img(NumberedImage(2));
    auto fs = fsinv::OpenInMemory<CBareFs>(img, DISK_OS_TYPE::MKDOS);
    // The counters pick the word forms, one record and 22 blocks, and the byte figures are blocks
    // times 512: 22 gives 11264 and 1580 gives 808960.
    fs->SetCounters(1, 173, 22, 1580);
    EXPECT_EQ(fs->InfoText(),
              L"Свободно в каталоге: 1 запись из 173. Свободно: 22 блока / 11264 байта из 1580 / 808960");
    EXPECT_EQ(fs->FreeBytes(), 22u * 512);
    EXPECT_EQ(fs->ListCapabilities(), 0x07u);
}

}  // namespace
