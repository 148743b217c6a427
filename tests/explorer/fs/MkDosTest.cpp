// MKDOS beyond the flat table: directories, links, logical disks,
// protected files and the walk over one directory; MicroDOS has none.
#include "RecordLayout.h"
#include "common/FsInvariants.h"
#include "explorer/BKFloppyImage_MKDOS.h"
#include "explorer/BKFloppyImage_MicroDOS.h"

#include <gtest/gtest.h>

namespace {

using layout::Kind;

class MkDos : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void Open() {
        fs = fsinv::OpenInMemory<CBKFloppyImage_MKDos>(image, DISK_OS_TYPE::MKDOS);
        ASSERT_TRUE(fs);
        ASSERT_TRUE(fs->LoadCatalog());
    }
    BKCatalogEntry DirEntry(const std::wstring& name) {
        BKCatalogEntry d;
        d.name = name;
        d.flags = FS_ATTR_DIR;
        d.recordType = FS_RECORD_DIR;
        return d;
    }
    bool MakeDir(const std::wstring& name) {
        BKCatalogEntry d = DirEntry(name);
        const bool ok = fs->MakeDirectory(d);
        lastError = fs->LastError();
        EXPECT_TRUE(fs->LoadCatalog());
        return ok;
    }
    BKCatalogEntry Listed(const std::wstring& name) {
        for (const BKCatalogEntry& e : fs->Catalog())
            if (e.name == name) return e;
        ADD_FAILURE() << "not listed: " << fsinv::Narrow(name);
        return {};
    }
    bool Add(const std::wstring& name, size_t size, uint32_t flags = 0) {
        std::vector<uint8_t> data(size, 0x5A);
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(size);
        e.flags = flags;
        bool squeeze = false;
        const bool ok = fs->WriteEntryData(e, data.data(), squeeze);
        EXPECT_TRUE(fs->LoadCatalog());
        return ok;
    }
    bool Enter(const std::wstring& name) {
        BKCatalogEntry e = Listed(name);
        const bool ok = fs->EnterDirectory(e);
        EXPECT_TRUE(fs->LoadCatalog());
        return ok;
    }
    void Up() {
        BKCatalogEntry up = fs->Catalog().front();
        ASSERT_EQ(up.recordType, FS_RECORD_UPLINK);
        ASSERT_TRUE(fs->EnterDirectory(up));
        ASSERT_TRUE(fs->LoadCatalog());
    }
    std::string Invariants() const {
        return fsinv::JoinLines(layout::Check(layout::Parse(*image.bytes, Kind::MKDos), Kind::MKDos, 1600));
    }
    uint8_t* Slot(int i) { return image.bytes->data() + 0500 + 24 * i; }

    int lastError = 0;
    fsinv::MemoryImage image{layout::Blank(Kind::MKDos)};
    std::unique_ptr<CBKFloppyImage_MKDos> fs;
};

TEST_F(MkDos, DirectoriesHoldTheirFiles) {
    ASSERT_TRUE(Add(L"ROOTFILE", 1000));
    ASSERT_TRUE(MakeDir(L"GAMES"));
    const BKCatalogEntry games = Listed(L"GAMES");
    EXPECT_EQ(games.recordType, FS_RECORD_DIR);
    EXPECT_EQ(games.flags & FS_ATTR_DIR, FS_ATTR_DIR);
    EXPECT_EQ(games.ownDirNumber, 1);
    EXPECT_EQ(games.raw[2], 0177);
    // Like MKDOS, the record starts where free space starts.
    EXPECT_EQ(games.startBlock, 22);

    ASSERT_TRUE(Enter(L"GAMES"));
    EXPECT_EQ(fs->CurrentDir(), 1);
    ASSERT_EQ(fs->Catalog().size(), 1u);
    EXPECT_EQ(fs->Catalog()[0].ownDirNumber, 0);  // the up-link leads to the root
    ASSERT_TRUE(Add(L"INSIDE", 700));
    EXPECT_EQ(Listed(L"INSIDE").dirNumber, 1);
    ASSERT_TRUE(MakeDir(L"DEEPER"));
    EXPECT_EQ(Listed(L"DEEPER").ownDirNumber, 2);
    ASSERT_TRUE(Enter(L"DEEPER"));
    EXPECT_EQ(fs->DirStack(), (std::vector<int32_t>{0, 1}));
    Up();
    Up();
    EXPECT_EQ(fs->CurrentDir(), 0);
    EXPECT_EQ(fs->Catalog().size(), 3u);  // up-link, ROOTFILE, GAMES
    EXPECT_EQ(Invariants(), "");

    const fsinv::Snapshot snap = fsinv::TakeSnapshot(*fs);
    EXPECT_TRUE(snap.errors.empty());
    EXPECT_EQ(snap.files.count(L"GAMES/INSIDE"), 1u);
    EXPECT_EQ(snap.dirs, (std::set<std::wstring>{L"GAMES", L"GAMES/DEEPER"}));

    // The same name in another directory is another file.
    ASSERT_TRUE(Add(L"INSIDE", 10));
    BKCatalogEntry again = DirEntry(L"GAMES");
    EXPECT_FALSE(fs->MakeDirectory(again));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_DIR_EXISTS);
    EXPECT_EQ(again.ownDirNumber, 1);
    BKCatalogEntry notDir;
    notDir.name = L"X";
    EXPECT_FALSE(fs->MakeDirectory(notDir));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NOT_A_DIR);
}

TEST_F(MkDos, DroppingDirectories) {
    ASSERT_TRUE(MakeDir(L"D1"));
    ASSERT_TRUE(Enter(L"D1"));
    ASSERT_TRUE(Add(L"F", 100));
    Up();
    BKCatalogEntry d1 = Listed(L"D1");
    EXPECT_FALSE(fs->DropDirectory(d1));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_DIR_NOT_EMPTY);
    ASSERT_TRUE(Enter(L"D1"));
    BKCatalogEntry f = Listed(L"F");
    ASSERT_TRUE(fs->RemoveEntry(f, false));
    ASSERT_TRUE(fs->LoadCatalog());
    Up();
    d1 = Listed(L"D1");
    ASSERT_TRUE(fs->DropDirectory(d1));
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(Invariants(), "");
    for (const BKCatalogEntry& e : fs->Catalog()) EXPECT_FALSE(e.name == L"D1" && !(e.flags & FS_ATTR_DELETED));
    // The removed directory's slot and number are taken again.
    ASSERT_TRUE(MakeDir(L"D2"));
    EXPECT_EQ(Listed(L"D2").ownDirNumber, 1);
    EXPECT_EQ(Slot(0)[0], 1);
    EXPECT_EQ(Slot(0)[4], '2');
    BKCatalogEntry file;
    file.name = L"F";
    EXPECT_FALSE(fs->DropDirectory(file));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NOT_A_DIR);
}

TEST_F(MkDos, DirectoryNumbersRunOut) {
    for (int i = 1; i <= 126; ++i) ASSERT_TRUE(MakeDir(L"D" + std::to_wstring(i))) << i;
    const std::vector<uint8_t> before = *image.bytes;
    EXPECT_FALSE(MakeDir(L"D127"));
    EXPECT_EQ(lastError, IMAGE_ERROR_NO_DIR_NUMBERS);
    EXPECT_EQ(*image.bytes, before);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(MkDos, RecordKindsFromTheDisk) {
    ASSERT_TRUE(Add(L"LOGDISK", 10 * 512));
    ASSERT_TRUE(Add(L"SAFE", 100, FS_ATTR_PROTECTED));
    ASSERT_TRUE(MakeDir(L"LINK5"));
    ASSERT_TRUE(MakeDir(L"PLAIN128"));
    Slot(0)[0] = 2;                             // logical disk
    Slot(2)[20] = 5;                            // a link to drive 5
    Slot(3)[20] = 0;
    Slot(3)[21] = 0;
    Slot(3)[20] = 128;                          // 128: a plain directory
    Open();
    const BKCatalogEntry ld = Listed(L"LOGDISK");
    EXPECT_EQ(ld.recordType, FS_RECORD_LOGDISK);
    EXPECT_EQ(ld.flags, FS_ATTR_LOGDISK);
    EXPECT_EQ(ld.size, 10 * 512);
    EXPECT_EQ(Listed(L"SAFE").flags, FS_ATTR_PROTECTED);
    EXPECT_EQ(Slot(1)[0], 1);
    const BKCatalogEntry link = Listed(L"LINK5");
    EXPECT_EQ(link.recordType, FS_RECORD_LINK);
    EXPECT_EQ(link.flags, FS_ATTR_DIR | FS_ATTR_LINK);
    EXPECT_EQ(Listed(L"PLAIN128").recordType, FS_RECORD_DIR);

    BKCatalogEntry l = link;
    EXPECT_FALSE(fs->EnterDirectory(l));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NOT_A_DIR);
    std::vector<uint8_t> data;
    EXPECT_FALSE(fsinv::ReadEntry(*fs, link, data));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NOT_A_FILE);
    // Entering a logical disk succeeds and stays here: the image manager opens it.
    BKCatalogEntry d = ld;
    EXPECT_TRUE(fs->EnterDirectory(d));
    EXPECT_EQ(fs->CurrentDir(), 0);
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_OK);
    // It goes only by force.
    d = ld;
    EXPECT_FALSE(fs->RemoveEntry(d, false));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FILE_PROTECTED);
    d = ld;
    EXPECT_TRUE(fs->RemoveEntry(d, true));
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(Invariants(), "");
}

TEST_F(MkDos, DamagedDirectoryNumbers) {
    ASSERT_TRUE(MakeDir(L"A"));
    ASSERT_TRUE(MakeDir(L"B"));
    Slot(1)[0] = 1;  // two directories numbered 1
    Open();
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_DUP_DIR_NUMBER);
    EXPECT_EQ(fs->Catalog().size(), 3u);
}

// A first-data word of 0 and an end record pointing at block 0 must not
// put a file into the catalogue area.
TEST_F(MkDos, DamagedFirstDataWordKeepsTheCatalogue) {
    image.bytes->at(0470) = 0;
    image.bytes->at(0500 + 16) = 0;
    Open();
    image.trace->Clear();
    ASSERT_TRUE(Add(L"F", 3000));
    EXPECT_EQ(Listed(L"F").startBlock, 20);
    for (const BlockTransfer& t : image.trace->transfers)
        if (t.write && t.first > 0) {
            EXPECT_GE(t.first, 20u);
        }
}

TEST_F(MkDos, DeletedRecordsListInTheRoot) {
    ASSERT_TRUE(MakeDir(L"SUB"));
    ASSERT_TRUE(Enter(L"SUB"));
    ASSERT_TRUE(Add(L"GONE", 600));
    ASSERT_TRUE(Add(L"KEPT", 600));
    BKCatalogEntry g = Listed(L"GONE");
    ASSERT_TRUE(fs->RemoveEntry(g, false));
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->Catalog().size(), 2u);  // up-link and KEPT
    Up();
    const BKCatalogEntry gone = Listed(L"GONE");
    EXPECT_EQ(gone.flags, FS_ATTR_DELETED);
    EXPECT_EQ(gone.dirNumber, 0);
}

// Once the last file is deleted and the catalogue reloaded, its hole lies
// where the end record is looked for. A directory made then takes that slot
// with the end record's place behind it: the end record must still give
// the rest of the disk, and all of it must stay usable.
TEST_F(MkDos, DirectoryAfterTheLastFileWasDeletedKeepsTheFreeSpace) {
    ASSERT_TRUE(Add(L"KEEP", 1000));
    const int32_t freeWithKeep = fs->FreeBlocks();
    ASSERT_TRUE(Add(L"GONE", 3000));
    BKCatalogEntry gone = Listed(L"GONE");
    ASSERT_TRUE(fs->RemoveEntry(gone, false));
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_TRUE(MakeDir(L"NEWDIR"));
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fs->FreeBlocks(), freeWithKeep);
    // The whole of it still takes a file, right behind KEEP.
    ASSERT_TRUE(Add(L"FILL", size_t(freeWithKeep) * 512)) << fs->LastError();
    EXPECT_EQ(Listed(L"FILL").startBlock, 20 + 2);
    EXPECT_EQ(fs->FreeBlocks(), 0);
    EXPECT_EQ(Invariants(), "");
    std::vector<uint8_t> data;
    ASSERT_TRUE(fsinv::ReadEntry(*fs, Listed(L"KEEP"), data));
    EXPECT_EQ(data, std::vector<uint8_t>(1000, 0x5A));
}

// A bad area (status 0200) holds its blocks and counts in word 030 like a
// file; listing and removing must agree on that, or the last record drops
// out of the listing and its blocks are handed to the next file.
TEST_F(MkDos, BadAreaRecordsCountAsRecords) {
    ASSERT_TRUE(Add(L"A", 1000));
    ASSERT_TRUE(Add(L"B", 1500));
    ASSERT_TRUE(Add(L"C", 700));
    ASSERT_TRUE(Add(L"D", 2000));
    const int32_t freeBefore = fs->FreeBlocks();
    Slot(1)[0] = 0200;  // B's area marked bad, word 030 still 4
    Open();
    std::vector<std::wstring> names;
    for (const BKCatalogEntry& e : fs->Catalog()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"..", L"A", L"B", L"C", L"D"}));
    EXPECT_EQ(Listed(L"B").flags, FS_ATTR_BAD);
    EXPECT_EQ(fs->FreeBlocks(), freeBefore);
    EXPECT_EQ(Invariants(), "");

    BKCatalogEntry bad = Listed(L"B");
    ASSERT_TRUE(fs->RemoveEntry(bad, false));
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fs->FreeBlocks(), freeBefore + 3);
    const BKCatalogEntry d = Listed(L"D");
    ASSERT_EQ(d.size, 2000);
    // The next add goes into the freed area or behind D, never over it.
    ASSERT_TRUE(Add(L"E", 5000));
    std::vector<uint8_t> data;
    ASSERT_TRUE(fsinv::ReadEntry(*fs, Listed(L"D"), data));
    EXPECT_EQ(data, std::vector<uint8_t>(2000, 0x5A));
    EXPECT_EQ(Invariants(), "");
}

// A length word larger than the file's blocks hold is cut to the blocks:
// reading on would hand out the bytes of the files behind it.
TEST_F(MkDos, SizeIsCappedByTheBlocks) {
    ASSERT_TRUE(Add(L"SHORT", 1000));
    ASSERT_TRUE(Add(L"NEXT", 600));
    Slot(0)[22] = 0377;
    Slot(0)[23] = 0377;  // 65535 bytes on 2 blocks
    Open();
    const BKCatalogEntry e = Listed(L"SHORT");
    EXPECT_EQ(e.size, 1024);
    std::vector<uint8_t> data;
    ASSERT_TRUE(fsinv::ReadEntry(*fs, e, data));
    EXPECT_EQ(data.size(), 1024u);
}

TEST_F(MkDos, WalkCoversOneDirectory) {
    ASSERT_TRUE(Add(L"R1", 10));
    ASSERT_TRUE(MakeDir(L"SUB"));
    ASSERT_TRUE(Add(L"R2", 10));
    ASSERT_TRUE(Enter(L"SUB"));
    ASSERT_TRUE(Add(L"S1", 10));
    Up();
    std::vector<std::wstring> seen;
    BKCatalogEntry e;
    for (bool more = fs->BeginWalk(e); more; more = fs->NextInWalk(e)) {
        seen.push_back(e.name);
        if (e.name == L"SUB") {
            // A walk inside a walk comes back to where the outer one was.
            BKCatalogEntry d = e, inner;
            ASSERT_TRUE(fs->EnterDirectory(d));
            std::vector<std::wstring> sub;
            for (bool m = fs->BeginWalk(inner); m; m = fs->NextInWalk(inner)) sub.push_back(inner.name);
            EXPECT_EQ(sub, (std::vector<std::wstring>{L"S1"}));
            BKCatalogEntry up;
            up.flags = FS_ATTR_DIR;
            up.recordType = FS_RECORD_UPLINK;
            up.ownDirNumber = 0;
            ASSERT_TRUE(fs->EnterDirectory(up));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"R1", L"SUB", L"R2"}));
}

TEST(MicroDos, HasNoDirectories) {
    fsinv::MemoryImage image(layout::Blank(Kind::MicroDos));
    auto fs = fsinv::OpenInMemory<CBKFloppyImage_MicroDos>(image, DISK_OS_TYPE::MICRODOS);
    ASSERT_TRUE(fs->LoadCatalog());
    BKCatalogEntry d;
    d.name = L"DIR";
    d.flags = FS_ATTR_DIR;
    d.recordType = FS_RECORD_DIR;
    EXPECT_FALSE(fs->MakeDirectory(d));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NO_DIRS);
    EXPECT_FALSE(fs->DropDirectory(d));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NO_DIRS);
    // A bad area with an empty name lists as BAD.
    image.bytes->at(0500) = 0200;
    image.bytes->at(030) = 1;
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_EQ(fs->Catalog().size(), 2u);
    EXPECT_EQ(fs->Catalog()[1].name, L"BAD");
    EXPECT_EQ(fs->Catalog()[1].flags, FS_ATTR_BAD);
}

}  // namespace
