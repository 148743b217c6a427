// AO-DOS and NORD: the real disks read against an independent parse of
// their catalogues, the sizing rules of block 0 as tables of cases, where
// the catalogue is written, and every write path followed by the invariant
// checks (no overlapping areas, untouched files unchanged, AO-DOS copies
// equal).
#include "AoNordLayout.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "explorer/BKFloppyImage_AODOS.h"
#include "explorer/BKFloppyImage_NORD.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {

// Stores a word low byte first at a byte offset. The caller must make sure that both at and at + 1
// lie inside the image.
void SetW(std::vector<uint8_t>& img, size_t at, uint16_t v) {
    img[at] = uint8_t(v);
    img[at + 1] = uint8_t(v >> 8);
}

using namespace aonord;

// (start block, size, bytes) of every live file: what an extraction must give.
using FileKey = std::tuple<uint32_t, uint32_t, std::vector<uint8_t>>;
// Builds the expected result straight from the records, without the explorer classes. A file
// reaching past the end of the image keeps its key but gets empty data, so it cannot match an
// extraction that returned bytes. The multiset keeps equal entries apart by count.
std::multiset<FileKey> ExpectedFiles(const std::vector<Rec>& recs, const std::vector<uint8_t>& img) {
    std::multiset<FileKey> out;
    for (const Rec& r : recs) {
        if (!r.live || r.dir) continue;
        const size_t at = size_t(r.start) * 512;
        const size_t size = r.Size();
        std::vector<uint8_t> data;
        if (at + size <= img.size()) data.assign(img.begin() + long(at), img.begin() + long(at + size));
        out.insert({r.start, r.Size(), data});
    }
    return out;
}

// Reduces a snapshot to the same keys as ExpectedFiles, so the two sets compare directly. Names
// and directories drop out of the comparison, and so do bad areas and logical disks.
std::multiset<FileKey> ExtractedFiles(const fsinv::Snapshot& snap) {
    std::multiset<FileKey> out;
    for (const auto& [path, f] : snap.files)
        if (!(f.entry.flags & (FS_ATTR_BAD | FS_ATTR_LOGDISK)))
            out.insert({uint32_t(f.entry.startBlock), uint32_t(f.entry.size), f.data});
    return out;
}

// Returns the common base class, which lets one test body run against both systems. With write
// false the object refuses changes with IMAGE_ERROR_WRITE_PROTECTED.
std::unique_ptr<CBKFloppyImage_RecordTable> OpenFs(Sys sys, const fsinv::MemoryImage& image, bool write = true) {
    if (sys == Sys::AoDos) return fsinv::OpenInMemory<CBKFloppyImage_AODos>(image, DISK_OS_TYPE::AODOS, 0, write);
    return fsinv::OpenInMemory<CBKFloppyImage_Nord>(image, DISK_OS_TYPE::NORD, 0, write);
}

// --- real disks ---

struct RealDisk {
    const char* file;
    Sys sys;
    // A lower limit for the number of files listed. The write test sets it to 0 because it does
    // not look at it.
    size_t minFiles;
};

class AoNordRealImage : public ::testing::TestWithParam<RealDisk> {};

TEST_P(AoNordRealImage, ExtractsEveryFileAsTheCatalogueDescribesIt) {
    const std::string rel = std::string("disks/") + GetParam().file;
    REQUIRE_TESTDATA(rel);
    const std::vector<uint8_t> img = testdata::ReadAll(testdata::Path(rel));
    fsinv::MemoryImage image(img);
    // Opened without write access, as this test just reads.
    auto fsys = OpenFs(GetParam().sys, image, false);
    ASSERT_TRUE(fsys);
    ASSERT_TRUE(fsys->LoadCatalog()) << fsys->LastError();
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_OK);
    const fsinv::Snapshot snap = fsinv::TakeSnapshot(*fsys);
    EXPECT_TRUE(snap.errors.empty()) << fsinv::JoinLines(snap.errors);
    const std::vector<Rec> recs = Parse(GetParam().sys, img);
    EXPECT_EQ(ExtractedFiles(snap), ExpectedFiles(recs, img));
    // Two readers that both stopped too early could still agree with each other; the minimum count
    // catches that.
    EXPECT_GE(snap.files.size(), GetParam().minFiles);
    size_t dirs = 0;
    for (const Rec& r : recs) dirs += r.live && r.dir;
    EXPECT_EQ(snap.dirs.size(), dirs);
    // Data may start at block 20 at the earliest: the two 5120-byte catalogue areas before it take
    // 10240 bytes, or 20 blocks of 512.
    EXPECT_TRUE(fsinv::CheckExtents(Extents(recs), 20, uint32_t(img.size() / 512)).empty());
}

INSTANTIATE_TEST_SUITE_P(Disks, AoNordRealImage,
                         ::testing::Values(RealDisk{"AODOS210.bkd", Sys::AoDos, 50},
                                           RealDisk{"AOMEDIA3.IMG", Sys::AoDos, 50},
                                           RealDisk{"NORDBK10.bkd", Sys::Nord, 40}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Cuts the name at the dot, which is not allowed in a test name:
                             // "AODOS210.bkd" becomes "AODOS210".
                             return n.substr(0, n.find('.'));
                         });

TEST(AoNordRealImage, WritesOnACopyTouchOnlyWhatTheyChange) {
    for (const RealDisk& d : {RealDisk{"AODOS210.bkd", Sys::AoDos, 0}, RealDisk{"NORDBK10.bkd", Sys::Nord, 0}}) {
        SCOPED_TRACE(d.file);
        const std::string rel = std::string("disks/") + d.file;
        if (!std::filesystem::exists(testdata::Path(rel))) GTEST_SKIP() << "test data not found: " << rel;
        fsinv::MemoryImage image(testdata::ReadAll(testdata::Path(rel)));
        auto fsys = OpenFs(d.sys, image);
        const fsinv::Snapshot before = fsinv::TakeSnapshot(*fsys);
        // 3000 bytes need six blocks, the last one filled to 440 bytes, so the exact size has to
        // survive as well as the block count. The byte pattern repeats after 256 bytes, which
        // makes a shift by a few bytes visible.
        std::vector<uint8_t> data(3000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
        BKCatalogEntry e;
        e.name = L"NEWFILE.BIN";
        e.size = int32_t(data.size());
        e.loadAddress = 01000;
        bool squeeze = false;
        ASSERT_TRUE(fsys->WriteEntryData(e, data.data(), squeeze)) << fsys->LastError();
        const fsinv::Snapshot after = fsinv::TakeSnapshot(*fsys);
        // NEWFILE.BIN is the one path allowed to differ; a change to another file or directory
        // shows up as a line in the diff.
        EXPECT_TRUE(fsinv::DiffSnapshots(before, after, {L"NEWFILE.BIN"}).empty())
            << fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"NEWFILE.BIN"}));
        ASSERT_EQ(after.files.count(L"NEWFILE.BIN"), 1u);
        EXPECT_EQ(after.files.at(L"NEWFILE.BIN").data, data);
        const std::vector<Rec> recs = Parse(d.sys, *image.bytes);
        EXPECT_TRUE(fsinv::CheckExtents(Extents(recs), 20, uint32_t(image.bytes->size() / 512)).empty())
            << fsinv::JoinLines(fsinv::CheckExtents(Extents(recs), 20, uint32_t(image.bytes->size() / 512)));
        // AO-DOS keeps two equal copies of the catalogue, at bytes 0 and 5120. NORD is left out
        // because its word 044 decides which of the two areas is written.
        if (d.sys == Sys::AoDos) {
            EXPECT_TRUE(std::equal(image.bytes->begin(), image.bytes->begin() + 5120, image.bytes->begin() + 5120));
        }
    }
}

// --- blank disks made in memory ---

std::vector<uint8_t> Blank(Sys sys, uint32_t blocks = 1600, char version = '3', uint16_t place = 3) {
    // Needs at least 20 blocks: the copy at the end fills bytes 5120 to 10239, and blocks - 20
    // would wrap around on a smaller disk. The default of 1600 blocks leaves 1580 for data.
    std::vector<uint8_t> img(size_t(blocks) * 512, 0);
    SetW(img, 0466, uint16_t(blocks));
    SetW(img, 0470, 20);
    // The end record: where free space starts and how much there is.
    SetW(img, 0500 + 16, 20);
    SetW(img, 0500 + 18, uint16_t(blocks - 20));
    if (sys == Sys::Nord) {
        // Byte 10 is the version character and word 044 the catalogue's place. Parse stops at the
        // file count only when the version is '3'.
        img[10] = uint8_t(version);
        SetW(img, 044, place);
    }
    // Has to come last, so that the second copy receives the fields set above.
    std::copy(img.begin(), img.begin() + 5120, img.begin() + 5120);
    return img;
}

// The tests share one cycle: Make puts a blank disk in memory, an operation changes it through
// fsys, LoadCatalog refreshes the listing, and Check compares the disk with the state kept in
// last. A test that uses Check must take a first snapshot into last itself.
class AoNordWrite : public ::testing::TestWithParam<Sys> {
protected:
    void Make(std::vector<uint8_t> img) {
        image = std::make_unique<fsinv::MemoryImage>(std::move(img));
        Reload();
    }
    // Opens a new object on the same bytes. It is needed after a test patches the image by hand,
    // so that nothing read earlier by the old object is used.
    void Reload() {
        fsys = OpenFs(GetParam(), *image);
        ASSERT_TRUE(fsys);
        ASSERT_TRUE(fsys->LoadCatalog()) << fsys->LastError();
    }
    // The checks every write must pass.
    void Check(const std::set<std::wstring>& touched) {
        // Looks at the disk from two sides: the records are parsed from the raw bytes, while the
        // snapshot goes through fsys, and both must give the same files.
        const std::vector<uint8_t>& img = *image.get()->bytes;
        const std::vector<Rec> recs = Parse(GetParam(), img);
        const auto bad = fsinv::CheckExtents(Extents(recs), 20, uint32_t(img.size() / 512));
        EXPECT_TRUE(bad.empty()) << fsinv::JoinLines(bad);
        if (GetParam() == Sys::AoDos) {
            EXPECT_TRUE(std::equal(img.begin(), img.begin() + 5120, img.begin() + 5120));
        }
        const fsinv::Snapshot now = fsinv::TakeSnapshot(*fsys);
        EXPECT_TRUE(now.errors.empty()) << fsinv::JoinLines(now.errors);
        const auto diff = fsinv::DiffSnapshots(last, now, touched, true);
        EXPECT_TRUE(diff.empty()) << fsinv::JoinLines(diff);
        EXPECT_EQ(ExtractedFiles(now), ExpectedFiles(recs, img));
        // The present state becomes the next baseline, so touched needs to name just what changed
        // since the previous Check.
        last = now;
    }
    // Fills the file with a pattern that depends on seed, so files with different seeds can be
    // told apart. The catalogue is reloaded even after a refused write, which leaves Find with a
    // current listing. The result is returned for the caller to judge.
    bool Add(const std::wstring& name, size_t size, uint8_t seed, bool* squeeze = nullptr, bool squeezeIn = false) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(seed + i * 3);
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(size);
        bool sq = squeezeIn;
        const bool ok = fsys->WriteEntryData(e, data.data(), sq);
        if (squeeze) *squeeze = sq;
        EXPECT_TRUE(fsys->LoadCatalog());
        return ok;
    }
    // Searches the current directory's listing only, so a file inside GAMES is found after
    // entering it. It returns a copy, which callers may edit and hand back to UpdateEntry. A
    // missing name records a failure and gives a default entry rather than stopping the test.
    BKCatalogEntry Find(const std::wstring& name) const {
        for (const auto& e : fsys->Catalog())
            if (e.name == name && !(e.flags & FS_ATTR_DELETED)) return e;
        ADD_FAILURE() << "not listed: " << fsinv::Narrow(name);
        return {};
    }

    // Declared before fsys and therefore destroyed after it, so the bytes outlive the object
    // working on them.
    std::unique_ptr<fsinv::MemoryImage> image;
    std::unique_ptr<CBKFloppyImage_RecordTable> fsys;
    fsinv::Snapshot last;
};

TEST_P(AoNordWrite, AddRemoveRenameSqueezeAndDirectories) {
    Make(Blank(GetParam()));
    last = fsinv::TakeSnapshot(*fsys);
    ASSERT_TRUE(Add(L"A.BIN", 1000, 1));
    Check({L"A.BIN"});
    ASSERT_TRUE(Add(L"B.BIN", 70000, 2));
    Check({L"B.BIN"});
    // 136 blocks hold 69632 bytes, and the remaining 368 need one more. The size does not fit a
    // 16-bit word: the record keeps 70000 - 65536 = 4464, and Rec::Size adds 65536 back because
    // 137 / 128 is 1.
    EXPECT_EQ(Find(L"B.BIN").blocks, 137);
    ASSERT_TRUE(Add(L"C.BIN", 513, 3));
    Check({L"C.BIN"});

    BKCatalogEntry a = Find(L"A.BIN");
    // A.BIN held blocks 20 and 21, so removing it leaves a hole of two blocks in front of B.BIN.
    ASSERT_TRUE(fsys->RemoveEntry(a, false)) << fsys->LastError();
    ASSERT_TRUE(fsys->LoadCatalog());
    Check({L"A.BIN"});
    // A shorter file takes the front of the hole.
    ASSERT_TRUE(Add(L"D.BIN", 100, 4));
    Check({L"D.BIN"});
    EXPECT_EQ(Find(L"D.BIN").startBlock, 20);

    BKCatalogEntry c = Find(L"C.BIN");
    c.name = L"RENAMED.TXT";
    c.loadAddress = 0100;
    ASSERT_TRUE(fsys->UpdateEntry(c)) << fsys->LastError();
    ASSERT_TRUE(fsys->LoadCatalog());
    EXPECT_EQ(Find(L"RENAMED.TXT").loadAddress, 0100);
    // A rename looks to the diff like one path going and another appearing, so both names are
    // listed as touched.
    Check({L"C.BIN", L"RENAMED.TXT"});

    // The squeeze reclaims every deletion, the explorer's own marks too.
    BKCatalogEntry b = Find(L"B.BIN");
    ASSERT_TRUE(fsys->RemoveEntry(b, false));
    ASSERT_TRUE(fsys->LoadCatalog());
    Check({L"B.BIN"});
    ASSERT_TRUE(fsys->Squeeze()) << fsys->LastError();
    ASSERT_TRUE(fsys->LoadCatalog());
    // No path may change here, although RENAMED.TXT moves. Before the squeeze it lies at block
    // 159, behind the two blocks of A.BIN and the 137 of B.BIN; afterwards it lies at 21.
    Check({});
    for (const Rec& r : Parse(GetParam(), *image->bytes)) EXPECT_TRUE(r.live || r.dir) << "hole left in slot " << r.slot;
    const BKCatalogEntry renamed = Find(L"RENAMED.TXT");
    EXPECT_EQ(uint32_t(renamed.startBlock), 20u + 1);  // right behind D.BIN

    BKCatalogEntry dir;
    dir.name = L"GAMES";
    dir.flags = FS_ATTR_DIR;
    ASSERT_TRUE(fsys->MakeDirectory(dir)) << fsys->LastError();
    ASSERT_TRUE(fsys->LoadCatalog());
    Check({L"GAMES"});
    BKCatalogEntry games = Find(L"GAMES");
    EXPECT_EQ(games.recordType, FS_RECORD_DIR);
    ASSERT_TRUE(fsys->EnterDirectory(games));
    ASSERT_TRUE(fsys->LoadCatalog());
    ASSERT_TRUE(Add(L"IN.BIN", 600, 5));
    // Membership is kept as a number: the file's dirNumber equals the ownDirNumber of the
    // directory it was added in.
    EXPECT_EQ(Find(L"IN.BIN").dirNumber, games.ownDirNumber);
    // The first entry of a subdirectory's listing leads back to the parent. Going up before Check
    // also gives the next Find the root listing, where GAMES is.
    BKCatalogEntry up = fsys->Catalog()[0];
    ASSERT_TRUE(fsys->EnterDirectory(up));
    ASSERT_TRUE(fsys->LoadCatalog());
    Check({L"GAMES/IN.BIN"});
    games = Find(L"GAMES");
    // The directory still holds IN.BIN, so it must not be dropped; otherwise the file would carry
    // the number of a directory that is gone.
    EXPECT_FALSE(fsys->DropDirectory(games));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_DIR_NOT_EMPTY);
    BKCatalogEntry twin;
    twin.name = L"GAMES";
    twin.flags = FS_ATTR_DIR;
    EXPECT_FALSE(fsys->MakeDirectory(twin));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_DIR_EXISTS);
    // The refused entry comes back holding the number of the directory that already has this name.
    EXPECT_EQ(twin.ownDirNumber, games.ownDirNumber);

    // A name that is there: error 12, and the entry shows what is there.
    BKCatalogEntry dup;
    dup.name = L"D.BIN";
    dup.size = 5;
    bool squeeze = false;
    const uint8_t five[5] = {};
    EXPECT_FALSE(fsys->WriteEntryData(dup, five, squeeze));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_FILE_EXISTS);
    // The size went in as 5 and comes back as 100, the size of the D.BIN already on the disk.
    EXPECT_EQ(dup.size, 100);
}

TEST_P(AoNordWrite, RemovedDirectorySlotIsReused) {
    Make(Blank(GetParam()));
    BKCatalogEntry dir;
    dir.name = L"OLD";
    dir.flags = FS_ATTR_DIR;
    ASSERT_TRUE(fsys->MakeDirectory(dir));
    // Takes the slot after OLD, so the removed record lies in front of a live one and cannot just
    // be cut off the end of the catalogue.
    ASSERT_TRUE(Add(L"AFTER.BIN", 10, 1));
    BKCatalogEntry old = Find(L"OLD");
    ASSERT_TRUE(fsys->DropDirectory(old)) << fsys->LastError();
    ASSERT_TRUE(fsys->LoadCatalog());
    // Points into the image's own bytes and is read again after MakeDirectory below, so it relies
    // on writes changing the vector in place without resizing it.
    const uint8_t* slot0 = image->bytes->data() + 0500;
    if (GetParam() == Sys::AoDos) {
        EXPECT_EQ(slot0[1], 0200);  // only bit 7 added
    } else {
        // 0375 has bit 7 set, the bit that Parse takes as the removal of a NORD directory. The
        // removed record's directory byte becomes 1.
        EXPECT_EQ(slot0[0], 0375);
        EXPECT_EQ(slot0[1], 1);
    }
    BKCatalogEntry fresh;
    fresh.name = L"NEW";
    fresh.flags = FS_ATTR_DIR;
    ASSERT_TRUE(fsys->MakeDirectory(fresh)) << fsys->LastError();
    ASSERT_TRUE(fsys->LoadCatalog());
    // The new name must stand in slot 0, which shows that the removed record was taken over.
    // AO-DOS names start at byte 2; in a NORD directory record byte 2 holds the 0177 mark, so the
    // name starts at byte 3.
    EXPECT_EQ(std::memcmp(slot0 + (GetParam() == Sys::AoDos ? 2 : 3), "NEW", 3), 0);
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_OK);  // no duplicate number
}

TEST_P(AoNordWrite, ProtectionAndRefusals) {
    Make(Blank(GetParam()));
    ASSERT_TRUE(Add(L"KEEP.BIN", 10, 1));
    // AO-DOS: a hidden file needs force; NORD: status byte 2.
    (*image->bytes)[0500] = GetParam() == Sys::AoDos ? 2 : 2;
    // The status byte was patched in the first catalogue area only. Copying it across keeps the
    // two areas equal, and Reload makes fsys read the patched bytes.
    std::copy(image->bytes->begin(), image->bytes->begin() + 5120, image->bytes->begin() + 5120);
    Reload();
    BKCatalogEntry keep = Find(L"KEEP.BIN");
    EXPECT_FALSE(fsys->RemoveEntry(keep, false));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_FILE_PROTECTED);
    EXPECT_TRUE(fsys->RemoveEntry(keep, true)) << fsys->LastError();
    if (GetParam() == Sys::Nord) {
        EXPECT_EQ((*image->bytes)[0500], 0375);
        EXPECT_EQ((*image->bytes)[0501], 1);
    }
    // Larger than the disk: error 16, nothing written.
    const std::vector<uint8_t> before = *image->bytes;
    ASSERT_TRUE(fsys->LoadCatalog());
    // One block more than the disk reports free, the smallest whole-block size that has to be
    // refused.
    std::vector<uint8_t> big(size_t(fsys->FreeBlocks() + 1) * 512);
    BKCatalogEntry e;
    e.name = L"BIG.BIN";
    e.size = int32_t(big.size());
    bool squeeze = false;
    EXPECT_FALSE(fsys->WriteEntryData(e, big.data(), squeeze));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_DISK_FULL);
    EXPECT_EQ(*image->bytes, before);
    // A read-only image refuses every change.
    fsys = OpenFs(GetParam(), *image, false);
    ASSERT_TRUE(fsys->LoadCatalog());
    // The entry is still too large for the disk, yet the expected error is the write protection,
    // so that check must come before the search for room.
    EXPECT_FALSE(fsys->WriteEntryData(e, big.data(), squeeze));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
}

INSTANTIATE_TEST_SUITE_P(Systems, AoNordWrite, ::testing::Values(Sys::AoDos, Sys::Nord),
                         [](const auto& info) { return info.param == Sys::AoDos ? "AoDos" : "Nord"; });

// Parse takes an AO-DOS record with a length of zero blocks as a directory. A file without bytes
// comes close to that form, so the test makes sure it is still listed as a file of size 0. No data
// is read, which is why the pointer may be null.
TEST(AoDos, EmptyFileStaysAFile) {
    fsinv::MemoryImage image(Blank(Sys::AoDos));
    auto fsys = OpenFs(Sys::AoDos, image);
    ASSERT_TRUE(fsys->LoadCatalog());
    BKCatalogEntry e;
    e.name = L"EMPTY.TXT";
    bool squeeze = false;
    ASSERT_TRUE(fsys->WriteEntryData(e, nullptr, squeeze)) << fsys->LastError();
    ASSERT_TRUE(fsys->LoadCatalog());
    bool found = false;
    for (const auto& c : fsys->Catalog()) {
        if (c.name != L"EMPTY.TXT") continue;
        found = true;
        EXPECT_EQ(c.recordType, FS_RECORD_FILE);
        EXPECT_EQ(c.size, 0);
        EXPECT_FALSE(c.flags & FS_ATTR_DIR);
    }
    EXPECT_TRUE(found);
}

// Disk size (word 0466), first data block (0470) and image size.
TEST(AoDos, SizingRules) {
    struct Case {
        uint16_t sizeWord, firstWord;
        uint32_t imageBlocks;
        uint32_t disk, first;
    };
    // A zero size word gives 1600 blocks even on an image of 1000, and a first block of 50 is then
    // replaced by 20. Size words of 32768 and 40000 give way to the image size, 1620 and 1700. A
    // usable pair is taken as it stands: 800 and 30 leave 770 data blocks.
    const Case cases[] = {
        {1600, 20, 1600, 1600, 20},  {0, 20, 1000, 1600, 20},    {0, 50, 1000, 1600, 20},
        {40000, 0, 1700, 1700, 20},  {32768, 20, 1620, 1620, 20}, {800, 30, 1600, 800, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word 0466 " << c.sizeWord << ", 0470 " << c.firstWord << ", image "
                                        << c.imageBlocks);
        std::vector<uint8_t> img = Blank(Sys::AoDos, 1600);
        // Blank lays out 1600 blocks; the resize then cuts the image short or extends it with
        // zeros, without touching the words in block 0.
        img.resize(size_t(c.imageBlocks) * 512);
        SetW(img, 0466, c.sizeWord);
        SetW(img, 0470, c.firstWord);
        fsinv::MemoryImage image(img);
        auto fsys = fsinv::OpenInMemory<CBKFloppyImage_AODos>(image, DISK_OS_TYPE::AODOS);
        ASSERT_TRUE(fsys->LoadCatalog());
        EXPECT_EQ(fsys->DiskSize(), c.disk);
        EXPECT_EQ(fsys->FirstDataBlock(), int32_t(c.first));
        EXPECT_EQ(fsys->DataBlocks(), int32_t(c.disk - c.first));
    }
}

// The version byte and words 026, 042, 044, 0466 against the image size.
TEST(Nord, SizingRules) {
    struct Case {
        char version;
        uint16_t w466, w42, w26, w44;
        uint32_t imageBlocks;
        int32_t dataBlocks;
    };
    // The first two rows differ only in the version, yet expect 380 and 390 data blocks, so the
    // version takes part in the sizing. Both numbers exceed the 300 blocks of the image, which
    // shows that the result is not capped by the image size.
    const Case cases[] = {
        {'3', 0, 3, 0, 0, 300, 380},        {'2', 0, 3, 0, 0, 300, 390},     {'3', 1600, 0, 0, 1, 1620, 1600},
        {'2', 1600, 0, 5, 3, 1000, 980},    {'2', 40000, 1, 0, 2, 700, 780}, {'3', 800, 0, 0, 7, 800, 800},
        {'2', 0, 9, 0, 1, 100, 90},         {'2', 0, 0, 0, 1, 1620, 1610},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " 0466=" << c.w466 << " 042=" << c.w42
                                        << " 026=" << c.w26 << " 044=" << c.w44 << " image " << c.imageBlocks);
        std::vector<uint8_t> img = Blank(Sys::Nord, std::max<uint32_t>(c.imageBlocks, 40), c.version, c.w44);
        img.resize(size_t(c.imageBlocks) * 512);
        // The words go into both catalogue areas, because word 044 varies between the rows and
        // decides which area is read.
        for (size_t at : {size_t(0), size_t(5120)}) {
            SetW(img, at + 0466, c.w466);
            SetW(img, at + 042, c.w42);
            SetW(img, at + 026, c.w26);
        }
        fsinv::MemoryImage image(img);
        auto fsys = fsinv::OpenInMemory<CBKFloppyImage_Nord>(image, DISK_OS_TYPE::NORD);
        ASSERT_TRUE(fsys->LoadCatalog());
        EXPECT_EQ(fsys->DataBlocks(), c.dataBlocks);
        EXPECT_EQ(fsys->Version(), c.version == '3' ? 30 : 20);
    }
}

// Word 044 says where the catalogue is read from and written to; a value
// that names no place still leaves the catalogue saved where it was read.
TEST(Nord, CatalogueIsWrittenWhereWord044Says) {
    struct Case {
        uint16_t w44;
        bool block0, block10;
    };
    // Place 2 means the area at block 10 alone and 3 means both areas. The other values tried,
    // among them 4 and 0100, end up with the area at block 0 alone.
    const Case cases[] = {{0, true, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, true, false},
                          {0100, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word 044 = " << c.w44);
        fsinv::MemoryImage image(Blank(Sys::Nord, 1600, '3', c.w44));
        const std::vector<uint8_t> before = *image.bytes;
        auto fsys = fsinv::OpenInMemory<CBKFloppyImage_Nord>(image, DISK_OS_TYPE::NORD);
        ASSERT_TRUE(fsys->LoadCatalog());
        BKCatalogEntry e;
        e.name = L"X.BIN";
        e.size = 10;
        const uint8_t ten[10] = {1, 2, 3};
        bool squeeze = false;
        ASSERT_TRUE(fsys->WriteEntryData(e, ten, squeeze)) << fsys->LastError();
        const auto& img = *image.bytes;
        // An area counts as written when its 5120 bytes differ from the copy taken before the
        // write. An area that should stay alone must therefore match to the byte.
        EXPECT_EQ(!std::equal(img.begin(), img.begin() + 5120, before.begin()), c.block0);
        EXPECT_EQ(!std::equal(img.begin() + 5120, img.begin() + 10240, before.begin() + 5120), c.block10);
        // Read back from where it was written, the file is there.
        auto again = fsinv::OpenInMemory<CBKFloppyImage_Nord>(image, DISK_OS_TYPE::NORD);
        const fsinv::Snapshot snap = fsinv::TakeSnapshot(*again);
        EXPECT_EQ(snap.files.count(L"X.BIN"), 1u);
    }
}

TEST(Nord, RecordKinds) {
    std::vector<uint8_t> img = Blank(Sys::Nord, 1600, '2', 3);
    // Writes one 24-byte record: two status bytes, a name padded with spaces to 14 bytes, then
    // three words. A directory's 0177 mark is passed as the first character of the name, which
    // puts it in byte 2. Bytes 22 and 23 stay zero.
    const auto put = [&](int slot, uint8_t b0, uint8_t b1, const char* name, uint16_t start, uint16_t len,
                         uint16_t addr) {
        uint8_t* r = img.data() + 0500 + slot * 24;
        r[0] = b0;
        r[1] = b1;
        std::memset(r + 2, ' ', 14);
        std::memcpy(r + 2, name, std::strlen(name));
        r[16] = uint8_t(start);
        r[17] = uint8_t(start >> 8);
        r[18] = uint8_t(len);
        r[19] = uint8_t(len >> 8);
        r[20] = uint8_t(addr);
        r[21] = uint8_t(addr >> 8);
    };
    put(0, 0, 0, "A:DISK", 20, 100, 0);
    put(1, 0375, 1, "GONE.BIN", 120, 5, 0);
    put(2, 3, 0, "\177SUB", 0, 0, 0);
    // Apart from its name and number, this record differs from SUB just in the word at byte 20,
    // which is 5 instead of 0, and it is expected to list as a link.
    put(3, 4, 0, "\177LINK", 0, 0, 5);
    put(4, 0375, 1, "\177OLD1", 0, 0, 0);
    put(5, 0375, 1, "\177OLD2", 0, 0, 0);
    put(6, 5, 0, "RO.BIN", 125, 1, 0);
    // The end marker NORD writes itself.
    put(7, 0377, 0377, "-?-?", 126, 1474, 0);
    std::copy(img.begin(), img.begin() + 5120, img.begin() + 5120);
    fsinv::MemoryImage image(img);
    auto fsys = fsinv::OpenInMemory<CBKFloppyImage_Nord>(image, DISK_OS_TYPE::NORD);
    ASSERT_TRUE(fsys->LoadCatalog());
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_OK);  // two removed directories with number 0375
    // Slots 0 to 6 count, the three removed records among them; the end marker in slot 7 does not.
    EXPECT_EQ(fsys->SlotsInUse(), 7);
    std::map<std::wstring, BKCatalogEntry> byName;
    for (const auto& e : fsys->Catalog()) byName[e.name] = e;
    EXPECT_EQ(byName[L"A:DISK"].recordType, FS_RECORD_LOGDISK);
    // The record's byte count is zero, so the size has to come from the length in blocks: 100 *
    // 512 = 51200.
    EXPECT_EQ(byName[L"A:DISK"].size, 100 * 512);
    // Asks with count, because operator[] would insert a default entry for a missing name.
    EXPECT_EQ(byName.count(L"GONE.BIN"), 0u);  // a deleted file lists in directory 1
    EXPECT_EQ(byName[L"SUB"].recordType, FS_RECORD_DIR);
    EXPECT_EQ(byName[L"SUB"].ownDirNumber, 3);
    EXPECT_EQ(byName[L"LINK"].recordType, FS_RECORD_LINK);
    EXPECT_TRUE(byName[L"RO.BIN"].flags & FS_ATTR_READONLY);
    EXPECT_TRUE(byName[L"RO.BIN"].flags & FS_ATTR_PROTECTED);
    BKCatalogEntry disk = byName[L"A:DISK"];
    // Entering a logical disk reports success, but the current directory stays the root.
    EXPECT_TRUE(fsys->EnterDirectory(disk));
    EXPECT_EQ(fsys->CurrentDir(), 0);
}

TEST(AoDos, ScanStopsAtTheEndRecordAndCountsTwoDirectoriesInOneParent) {
    std::vector<uint8_t> img = Blank(Sys::AoDos);
    SetW(img, 030, 50);  // the count claims more than the catalogue holds
    uint8_t* r = img.data() + 0500;
    // Writes directory numbers 1 and 2 into slots 0 and 1, with byte 1 left at zero for both, so
    // they share one parent. The loop leaves r at slot 2 for the end record.
    for (int i = 0; i < 2; ++i, r += 24) {
        r[0] = uint8_t(i + 1);
        std::memcpy(r + 2, i ? "TWO           " : "ONE           ", 14);
    }
    r[16] = 20;  // end record after them
    fsinv::MemoryImage image(img);
    auto fsys = fsinv::OpenInMemory<CBKFloppyImage_AODos>(image, DISK_OS_TYPE::AODOS);
    ASSERT_TRUE(fsys->LoadCatalog());
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_OK);
    // The scan must end at slot 2, whose first four bytes are zero, although its start word is 20
    // and the count of 50 is far from reached.
    EXPECT_EQ(fsys->SlotsInUse(), 2);
    EXPECT_EQ(fsys->Catalog().size(), 3u);
}

}  // namespace
