// MKDOS images of real BK disks: recognised, listed with every directory
// and compared record by record with an independent reading of the
// catalogue, every file extracted and compared with the image's own
// blocks, and every write path run on a copy in memory.
#include "RecordLayout.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "explorer/BKFloppyImage_MKDOS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using layout::Kind;

class RealMkDos : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        REQUIRE_TESTDATA(GetParam());
        const auto bytes = testdata::ReadAll(testdata::Path(GetParam()));
        // The bytes are kept twice: original stays as the disk was, while image is the copy that
        // fs works on and the write tests change.
        original.assign(bytes.begin(), bytes.end());
        image = std::make_unique<fsinv::MemoryImage>(original);
        fs = fsinv::OpenInMemory<CBKFloppyImage_MKDos>(*image, DISK_OS_TYPE::MKDOS);
        ASSERT_TRUE(fs);
        ASSERT_TRUE(fs->LoadCatalog());
    }
    // Division rounds down, so a last block that is cut short does not count.
    uint32_t ImageBlocks() const { return uint32_t(image->bytes->size() / 512); }
    // Reads the bytes afresh with the independent parser and not through fs, so a mistake in the
    // file system cannot hide itself. An empty string means that no rule is broken.
    std::string Invariants() const {
        return fsinv::JoinLines(layout::Check(layout::Parse(*image->bytes, Kind::MKDos), Kind::MKDos, ImageBlocks()));
    }
    int UsedOffset() const { return layout::UsedOffset(layout::Parse(*image->bytes, Kind::MKDos)); }
    // Every directory reachable from the root: number -> its listing.
    void Walk(int32_t dir, std::map<int32_t, std::vector<BKCatalogEntry>>& out, int depth = 0) {
        // The file system must already stand in dir when Walk is called, and it stands there
        // again, with the listing loaded, when Walk returns.
        ASSERT_TRUE(fs->LoadCatalog());
        ASSERT_EQ(fs->CurrentDir(), dir);
        // A copy is needed, because the recursion loads other directories into the catalogue while
        // this list is still being walked.
        const std::vector<BKCatalogEntry> list = fs->Catalog();
        out[dir] = list;
        for (const BKCatalogEntry& e : list) {
            // Deleted directories are not entered, and the depth limit stops the walk on a disk
            // whose directories lead back to each other.
            if (e.recordType != FS_RECORD_DIR || (e.flags & FS_ATTR_DELETED) || depth > 20) continue;
            BKCatalogEntry d = e;
            ASSERT_TRUE(fs->EnterDirectory(d)) << fsinv::Narrow(e.name);
            Walk(e.ownDirNumber, out, depth + 1);
            ASSERT_TRUE(fs->LoadCatalog());
            // The way back goes through the up-link, the first entry of the listing, so the walk
            // tests leaving a directory as well as entering it.
            BKCatalogEntry up = fs->Catalog().front();
            ASSERT_EQ(up.recordType, FS_RECORD_UPLINK);
            ASSERT_TRUE(fs->EnterDirectory(up));
            ASSERT_EQ(fs->CurrentDir(), dir);
        }
        ASSERT_TRUE(fs->LoadCatalog());
    }

    // A snapshot of the whole disk taken from the root, which returns to
    // directory `dir` (a directory of the root) afterwards.
    fsinv::Snapshot Snap(int32_t dir) {
        // Climbs one up-link at a time. The catalogue has to be loaded again at each level, since
        // the first entry must belong to the directory just reached.
        while (fs->CurrentDir() != 0) {
            EXPECT_TRUE(fs->LoadCatalog());
            BKCatalogEntry up = fs->Catalog().front();
            EXPECT_TRUE(fs->EnterDirectory(up));
        }
        fsinv::Snapshot snap = fsinv::TakeSnapshot(*fs);
        if (dir != 0) {
            // The list is that of the root, so a directory further down would not be found, and
            // the check of the current directory below would fail.
            for (const BKCatalogEntry& e : fs->Catalog())
                if (e.recordType == FS_RECORD_DIR && e.ownDirNumber == dir) {
                    BKCatalogEntry d = e;
                    EXPECT_TRUE(fs->EnterDirectory(d));
                    // The loop runs over the catalogue of fs itself, which may change once a
                    // directory is entered, so it must not go on.
                    break;
                }
        }
        EXPECT_EQ(fs->CurrentDir(), dir);
        EXPECT_TRUE(fs->LoadCatalog());
        return snap;
    }

    std::vector<uint8_t> original;
    // Members are destroyed in reverse order, so fs goes first, while the image it was opened on
    // still exists. Keep this order.
    std::unique_ptr<fsinv::MemoryImage> image;
    std::unique_ptr<CBKFloppyImage_MKDos> fs;
};

TEST_P(RealMkDos, RecognisedAndOpened) {
    const DiskProbeResult probe = ProbeDiskImage(testdata::Path(GetParam()));
    EXPECT_EQ(probe.osType, DISK_OS_TYPE::MKDOS);
    CBKFloppyImage_MKDos onFile(probe);
    ASSERT_TRUE(onFile.Open());
    ASSERT_TRUE(onFile.LoadCatalog());
    // Opened from the file or from memory, the same disk must list the same number of entries.
    EXPECT_EQ(onFile.Catalog().size(), fs->Catalog().size());
    EXPECT_EQ(onFile.ImageInfo().imageSize, original.size());
}

// The listing of every directory is exactly the records the independent
// reading places there, and every file's bytes are the image's blocks from
// its start block.
TEST_P(RealMkDos, ListingAndExtraction) {
    std::map<int32_t, std::vector<BKCatalogEntry>> dirs;
    Walk(0, dirs);
    // Parsed from the untouched bytes, this is the second opinion against which the listing is
    // measured.
    const layout::Cat cat = layout::Parse(original, Kind::MKDos);
    // The catalogue has room for 173 records, and what the parser does not count as used must be
    // reported free.
    EXPECT_EQ(fs->FreeRecords(), 173 - cat.files);
    EXPECT_EQ(fs->FirstDataBlock(), cat.first);
    size_t files = 0;
    for (const auto& [dir, list] : dirs) {
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front().recordType, FS_RECORD_UPLINK);
        // Multisets, because the same 24 bytes may occur in more than one record, and each
        // occurrence has to be matched.
        std::multiset<std::string> expected, listed;
        for (const layout::Rec& r : cat.recs) {
            // A deleted file is expected in the root listing whatever directory its record names.
            // Deleted directories and live records stay where the record puts them.
            const int where = r.deleted && !r.dir ? 0 : r.b1;
            if (where != dir) continue;
            // The key is the whole record, not just the name. Records are 24 bytes long and start
            // at 0500, which is 320, so slot 2 begins at 320 + 48 = 368.
            std::string key(reinterpret_cast<const char*>(original.data() + 0500 + 24 * r.slot), 24);
            // A bad-area record without a name is listed as BAD, padded with blanks to 14
            // characters. The expected bytes get the same name, or the two sets would differ.
            if (r.b0 == 0200 && r.name[0] == 0) std::memcpy(key.data() + 2, "BAD           ", 14);
            expected.insert(key);
        }
        // Entry 0 is the up-link, which stands for no record in the catalogue.
        for (size_t i = 1; i < list.size(); ++i) {
            const BKCatalogEntry& e = list[i];
            ASSERT_EQ(e.rawLength, 24);
            // The end record is never listed as a nameless file.
            EXPECT_FALSE(e.name.empty() && e.flags == 0) << "directory " << dir << " entry " << i;
            // No file is larger than the blocks it owns.
            if (!(e.flags & FS_ATTR_DIR)) {
                EXPECT_LE(e.size, e.blocks * 512) << fsinv::Narrow(e.name);
            }
            listed.insert(std::string(reinterpret_cast<const char*>(e.raw.data()), 24));
            // Directories hold no bytes of their own to extract, and the blocks of a deleted file
            // may belong to another file by now.
            if (e.flags & (FS_ATTR_DIR | FS_ATTR_DELETED)) continue;
            // The fields as the published layout gives them.
            const uint8_t* r = e.raw.data();
            EXPECT_EQ(e.startBlock, layout::W(r + 16));
            EXPECT_EQ(e.loadAddress, layout::W(r + 20));
            if (!(e.flags & FS_ATTR_LOGDISK)) {
                EXPECT_EQ(e.size, int32_t(layout::ReadRec(r, 0, Kind::MKDos).Size()));
            }
            std::vector<uint8_t> data;
            // Widened before multiplying, so the byte offset is not limited to 32 bits on a 64-bit
            // host.
            const size_t from = size_t(e.startBlock) * 512;
            if (from + size_t(e.size) <= original.size()) {
                // After the walk fs stands in the root, yet entries of other directories are read
                // too: reading needs the entry and not the current directory.
                ASSERT_TRUE(fsinv::ReadEntry(*fs, e, data)) << fsinv::Narrow(e.name);
                EXPECT_TRUE(std::equal(data.begin(), data.end(), original.begin() + long(from)))
                    << fsinv::Narrow(e.name);
                ++files;
            } else {
                // An image may be cut short. A file that runs past its end must be refused, not
                // returned in part.
                EXPECT_FALSE(fsinv::ReadEntry(*fs, e, data)) << fsinv::Narrow(e.name);
            }
        }
        // Comparing whole sets finds a record that is missing as well as one too many or one in
        // the wrong directory.
        EXPECT_EQ(listed, expected) << "directory " << dir;
    }
    // Guards against a test that passes because there was nothing to compare.
    EXPECT_GT(files, 5u);
}

// Each write path on a copy: the invariants still hold and no other file
// changed.
TEST_P(RealMkDos, WritePathsKeepTheOtherFiles) {
    ASSERT_EQ(Invariants(), "");
    const int usedOffset = UsedOffset();
    const std::vector<uint8_t> payload = [] {
        std::vector<uint8_t> v(3000);
        // The step of 13 is odd, so the pattern runs through all 256 values before it repeats, and
        // shifted data shows up. The 3000 bytes take six blocks.
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 13);
        return v;
    }();
    // The step below holds this by reference and so sees the value set later, once the working
    // directory is known.
    int32_t workDirRef = 0;
    // Runs one change between two snapshots of the whole disk and checks that only the names in
    // touched differ. It returns the result of the change without judging it, since a full disk
    // may rightly refuse. Only the squeeze passes true for moves, as it shifts files to other
    // blocks.
    const auto step = [&](const char* what, const std::set<std::wstring>& touched, bool moves,
                          const std::function<bool()>& op) {
        const fsinv::Snapshot before = Snap(workDirRef);
        const bool ok = op();
        EXPECT_TRUE(fs->LoadCatalog());
        const fsinv::Snapshot after = Snap(workDirRef);
        EXPECT_EQ(Invariants(), "") << what;
        EXPECT_EQ(UsedOffset(), usedOffset) << what;
        EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, touched, moves)), "") << what;
        EXPECT_TRUE(after.errors.empty()) << what;
        return ok;
    };
    // Work in the root, or in the first directory below it that holds files.
    const auto hasFile = [&] {
        // Looks only at the listing that is loaded, so LoadCatalog has to come first after a
        // change of directory. Files without blocks do not count, because deleting one would free
        // no space.
        for (const BKCatalogEntry& e : fs->Catalog())
            if (e.recordType == FS_RECORD_FILE && !(e.flags & FS_ATTR_DELETED) && e.blocks > 0) return true;
        return false;
    };
    std::wstring prefix;
    if (!hasFile()) {
        // Copied, because entering the directories below replaces the catalogue that the loop
        // would otherwise run over.
        const std::vector<BKCatalogEntry> root = fs->Catalog();
        for (const BKCatalogEntry& e : root) {
            if (e.recordType != FS_RECORD_DIR) continue;
            BKCatalogEntry d = e;
            ASSERT_TRUE(fs->EnterDirectory(d));
            ASSERT_TRUE(fs->LoadCatalog());
            if (hasFile()) {
                // The snapshots name files by their path from the root, so in a directory DOS the
                // file MC is DOS/MC, and the names in touched need the same beginning.
                prefix = e.name + L"/";
                break;
            }
            // No file here: back to the root before the next directory is tried, since that entry
            // belongs to the root listing.
            BKCatalogEntry up = fs->Catalog().front();
            ASSERT_TRUE(fs->EnterDirectory(up));
            ASSERT_TRUE(fs->LoadCatalog());
        }
    }
    workDirRef = fs->CurrentDir();
    // Delete the last plain file, add into the space it left, rename and
    // re-address another, make and remove a directory, squeeze.
    const BKCatalogEntry* victim = nullptr;
    // There is no break, so the last matching file of the listing wins.
    for (const BKCatalogEntry& e : fs->Catalog())
        if (e.recordType == FS_RECORD_FILE && !(e.flags & FS_ATTR_DELETED) && e.blocks > 0) victim = &e;
    ASSERT_TRUE(victim);
    // Copied before the step, which loads the catalogue again and leaves victim pointing into a
    // list that is gone.
    BKCatalogEntry gone = *victim;
    step("delete", {prefix + gone.name}, false, [&] { return fs->RemoveEntry(gone, false); });
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_OK);

    bool squeezed = false;
    step("add", {prefix + L"NEWFILE.BIN"}, squeezed, [&] {
        BKCatalogEntry e;
        e.name = L"NEWFILE.BIN";
        e.size = int32_t(payload.size());
        e.loadAddress = 01000;
        bool squeeze = false;
        if (fs->WriteEntryData(e, payload.data(), squeeze)) return true;
        // A disk may have no room for the file. These three refusals are accepted, and the step
        // still checks that nothing else has changed.
        EXPECT_TRUE(fs->LastError() == IMAGE_ERROR_NEED_SQUEEZE || fs->LastError() == IMAGE_ERROR_DISK_FULL ||
                    fs->LastError() == IMAGE_ERROR_CATALOG_FULL)
            << fs->LastError();
        return false;
    });

    BKCatalogEntry renamed;
    for (const BKCatalogEntry& e : fs->Catalog())
        if (e.recordType == FS_RECORD_FILE && !(e.flags & FS_ATTR_DELETED)) renamed = e;
    const std::wstring oldName = renamed.name;
    // Both names count as touched: in the second snapshot the old one is gone and the new one has
    // appeared.
    step("rename", {prefix + oldName, prefix + L"RENAMED.X"}, false, [&] {
        renamed.name = L"RENAMED.X";
        renamed.loadAddress = 0157000;
        return fs->UpdateEntry(renamed);
    });
    bool found = false;
    // The step has loaded the catalogue again, so the new name and address are read back from the
    // image and not from the entry passed in.
    for (const BKCatalogEntry& e : fs->Catalog()) found |= e.name == L"RENAMED.X" && e.loadAddress == 0157000;
    EXPECT_TRUE(found);

    BKCatalogEntry dir;
    dir.name = L"NEWDIR";
    dir.flags = FS_ATTR_DIR;
    dir.recordType = FS_RECORD_DIR;
    // Made outside a step, because the result decides what follows. The invariants are therefore
    // checked by hand after it.
    const bool made = fs->MakeDirectory(dir);
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(Invariants(), "");
    if (made) {
        BKCatalogEntry listed;
        // The entry is taken from the listing and not from dir, so that it carries what was really
        // written to the disk, such as the directory's own number.
        for (const BKCatalogEntry& e : fs->Catalog())
            if (e.name == L"NEWDIR") listed = e;
        ASSERT_EQ(listed.recordType, FS_RECORD_DIR);
        step("drop directory", {prefix + L"NEWDIR"}, false, [&] { return fs->DropDirectory(listed); });
    } else {
        EXPECT_TRUE(fs->LastError() == IMAGE_ERROR_CATALOG_FULL || fs->LastError() == IMAGE_ERROR_NO_DIR_NUMBERS);
    }
    // Nothing may be touched here: files may change their place, but not their names or contents.
    step("squeeze", {}, true, [&] { return fs->Squeeze(); });
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_OK);
}

INSTANTIATE_TEST_SUITE_P(Disks, RealMkDos,
                         ::testing::Values("disks/MKDOS210.bkd", "disks/mk_dos.img", "disks/mk317.bkd",
                                           "disks/RayDreams.bkd", "disks/BK_MANIA96.BKD",
                                           "disks/bkemu-android-test-disk.img", "disks/miamicbr.bkd",
                                           "disks/revolt.bkd"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // bkemu-android-test-disk.img becomes bkemu_android_test_disk. Folder
                             // and extension are dropped, so two disks must not share the rest of
                             // the name.
                             std::string n = std::filesystem::path(info.param).stem().string();
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace

namespace {

// MKDOS 2.10's own system disk: its word 030 counts the bad-area record, so
// the catalogue ends after PASCAL.OBJ with 342 blocks free (the end record's
// 340 and a 2-block hole); MONITOR's length word says 0177777 on 16 blocks.
TEST(RealMkDos210, CatalogueEndAndSizes) {
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    const auto bytes = testdata::ReadAll(testdata::Path("disks/MKDOS210.bkd"));
    fsinv::MemoryImage image(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto fs = fsinv::OpenInMemory<CBKFloppyImage_MKDos>(image, DISK_OS_TYPE::MKDOS);
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->FreeBlocks(), 342);
    EXPECT_EQ(fs->SlotsInUse(), 150);
    // Returns the first entry of that name in the loaded directory. A missing name is reported as
    // a failure, and the test goes on with an empty entry.
    const auto find = [&](const std::wstring& name) {
        for (const BKCatalogEntry& e : fs->Catalog())
            if (e.name == name) return e;
        ADD_FAILURE() << "not listed: " << fsinv::Narrow(name);
        return BKCatalogEntry{};
    };
    BKCatalogEntry bad = find(L"BOOTOT11M");
    // The name may also belong to a deleted record. The live one is wanted, since it is removed
    // further down.
    for (const BKCatalogEntry& e : fs->Catalog())
        if (e.name == L"BOOTOT11M" && !(e.flags & FS_ATTR_DELETED)) bad = e;
    EXPECT_EQ(bad.flags, FS_ATTR_BAD);

    BKCatalogEntry dos = find(L"DOS");
    ASSERT_TRUE(fs->EnterDirectory(dos));
    ASSERT_TRUE(fs->LoadCatalog());
    const BKCatalogEntry monitor = find(L"MONITOR");
    EXPECT_EQ(monitor.blocks, 16);
    // The size is what the 16 blocks can hold, 16 * 512 = 8192, and not the 65535 of the length
    // word.
    EXPECT_EQ(monitor.size, 8192);
    std::vector<uint8_t> data;
    ASSERT_TRUE(fsinv::ReadEntry(*fs, monitor, data));
    // MONITOR starts at block 20, so its bytes must be those of the image from 20 * 512 on.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 20 * 512));

    // The disk takes a file, and removing the bad area frees its 64 blocks
    // without losing the last file of the catalogue.
    BKCatalogEntry up = fs->Catalog().front();
    // Back to the root: the bad-area entry was found there, and the new file is to go there as
    // well.
    ASSERT_TRUE(fs->EnterDirectory(up));
    ASSERT_TRUE(fs->LoadCatalog());
    const fsinv::Snapshot before = fsinv::TakeSnapshot(*fs);
    // 20000 bytes fill 39 blocks and part of another, so the file takes 40 and leaves 342 - 40 =
    // 302 free. Removing the bad area then brings that to 366.
    std::vector<uint8_t> payload(20000, 0xA5);
    BKCatalogEntry add;
    add.name = L"ADDED.BIN";
    add.size = int32_t(payload.size());
    add.loadAddress = 01000;
    bool squeeze = false;
    ASSERT_TRUE(fs->WriteEntryData(add, payload.data(), squeeze)) << fs->LastError();
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->FreeBlocks(), 342 - 40);
    ASSERT_TRUE(fs->RemoveEntry(bad, false));
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->FreeBlocks(), 342 - 40 + 64);
    const fsinv::Snapshot after = fsinv::TakeSnapshot(*fs);
    // Only the added file and the removed area may differ; everything else on the disk must read
    // as before.
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"ADDED.BIN", L"BOOTOT11M"}, false)), "");
    EXPECT_EQ(fsinv::JoinLines(layout::Check(layout::Parse(*image.bytes, Kind::MKDos), Kind::MKDos, 1600)), "");
}

std::string Listing(const std::vector<BKCatalogEntry>& list) {
    std::string out;
    for (const BKCatalogEntry& e : list) {
        char line[160];
        // Addresses are printed in octal, as is usual for the BK, and flags in hex. The cast is
        // there because the octal format takes an unsigned number.
        std::snprintf(line, sizeof line, "%-14s type %d start %4d blocks %3d size %6d addr %06o flags %03x\n",
                      fsinv::Narrow(e.name).c_str(), e.recordType, e.startBlock, e.blocks, e.size,
                      unsigned(e.loadAddress), e.flags);
        out += line;
    }
    return out;
}

// The catalogue of a small real disk, as text.
TEST(RealMkDosGolden, MiamiCobra) {
    REQUIRE_TESTDATA("disks/miamicbr.bkd");
    CBKFloppyImage_MKDos fs(ProbeDiskImage(testdata::Path("disks/miamicbr.bkd")));
    ASSERT_TRUE(fs.Open());
    ASSERT_TRUE(fs.LoadCatalog());
    EXPECT_EQ(Listing(fs.Catalog()),
              "..             type 0 start    0 blocks   0 size      0 addr 000000 flags 020\n"
              "DOS            type 1 start   20 blocks   0 size      0 addr 000000 flags 020\n"
              "MIAMI COBRA    type 4 start   69 blocks 105 size  14052 addr 001000 flags 000\n");
    // Seven records are in use: two in the root and the five files of DOS. Their files take 105 +
    // 16 + 13 + 3 + 1 + 16 = 154 blocks, the number used in the check below.
    EXPECT_EQ(fs.FreeRecords(), 173 - 7);
    // The image lacks the disk's last block (its last sector is cut): that
    // block is not free.
    EXPECT_EQ(fs.FreeBlocks(), 1580 - 154 - 1);
    // Entry 0 is the up-link, so DOS is entry 1. It is copied because the next load replaces the
    // listing.
    BKCatalogEntry dos = fs.Catalog()[1];
    ASSERT_TRUE(fs.EnterDirectory(dos));
    ASSERT_TRUE(fs.LoadCatalog());
    // The files lie one behind the other: 20 + 16 = 36, then 49, 52 and 53, and MC ends at 69,
    // where MIAMI COBRA begins in the root listing.
    EXPECT_EQ(Listing(fs.Catalog()),
              "..             type 0 start    0 blocks   0 size      0 addr 000000 flags 020\n"
              "MONITOR        type 4 start   20 blocks  16 size   8192 addr 177777 flags 004\n"
              "MKDOS V3.15    type 4 start   36 blocks  13 size   6656 addr 001000 flags 004\n"
              "VD.SYS         type 4 start   49 blocks   3 size   1448 addr 001000 flags 004\n"
              "VDISK.COM      type 4 start   52 blocks   1 size     24 addr 040000 flags 004\n"
              "MC             type 4 start   53 blocks  16 size   8053 addr 001000 flags 004\n");
}

}  // namespace
