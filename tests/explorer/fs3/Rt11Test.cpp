// RT-11: the real system disk against an independent reading of its
// directory, and the write paths (add into the empty area, split, reuse,
// delete, rename, squeeze) on disks made in memory, each followed by the
// directory's invariants and a check that no other file changed. Damaged
// directories (segment loops, wild counts) must not hang or overrun.
#include "Rt11Layout.h"
#include "WriteOps.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "base/Text.h"
#include "explorer/BKFloppyImage_RT11.h"
#include "explorer/Rt11Date.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Most tests write through CBKFloppyImage_RT11 and then parse the same bytes with rt11::Parse, so
// a mistake made alike in the driver's reading and writing still shows. The Rt11Disk fixture holds
// one image and one file system on it: Make builds a blank disk and calls Reopen, and both must
// come before the other helpers, since the two pointers start out null. Add and Remove reload the
// catalogue after the call, while tests that call the driver directly reload it themselves. A test
// that patches raw bytes has to open the image again before the driver can be expected to see
// them.
const char* kImage = "disks/rt11v4_1.img";

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The i / 509 term keeps blocks apart. 512 * 13 is a multiple of 256, so without it every
    // 512-byte block would hold the same bytes and a swapped block would go unnoticed; with it,
    // byte 0 is seed and byte 512 is seed + 1.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13 + i / 509);
    return v;
}

// The catalogue is not loaded here; callers do that themselves, which lets the damage tests look
// at a load that fails.
std::unique_ptr<CBKFloppyImage_RT11> Open(const fsinv::MemoryImage& img, bool write = true) {
    return fsinv::OpenInMemory<CBKFloppyImage_RT11>(img, DISK_OS_TYPE::RT11, 0, write);
}

// Gives UTF-8, so that catalogue names compare directly with the std::string names of the parser.
std::string Wide(const std::wstring& s) { return WideToUtf8(s); }

TEST(Rt11RealDisk, CatalogueAndDataMatchAnIndependentReading) {
    REQUIRE_TESTDATA(kImage);
    const auto bytes = testdata::ReadAll(testdata::Path(kImage));
    const std::vector<uint8_t> img(bytes.begin(), bytes.end());
    EXPECT_EQ(ProbeDiskImage(testdata::Path(kImage)).osType, DISK_OS_TYPE::RT11);
    const rt11::Directory dir = rt11::Parse(img);
    ASSERT_FALSE(dir.broken);
    // Keeps the loop below from passing on a directory that parsed to next to nothing.
    ASSERT_GT(dir.entries.size(), 10u);
    EXPECT_TRUE(rt11::Check(dir, uint32_t(img.size() / 512)).empty());

    fsinv::MemoryImage mem(img);
    auto fs = Open(mem, false);
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->LoadCatalog()) << fs->LastError();
    const auto& cat = fs->Catalog();
    ASSERT_EQ(cat.size(), dir.entries.size() + 1);  // and the up-link
    EXPECT_EQ(cat[0].recordType, FS_RECORD_UPLINK);
    EXPECT_EQ(fs->ExtraColumnTitleId(), 724u);
    size_t permanent = 0;
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        const rt11::Entry& want = dir.entries[i];
        // The up-link takes slot 0, so parsed entry i is catalogue entry i + 1. This holds because
        // empty areas are listed too, in disk order.
        const BKCatalogEntry& got = cat[i + 1];
        SCOPED_TRACE(want.name + "." + want.type);
        if (want.Empty()) {
            EXPECT_TRUE(got.flags & FS_ATTR_DELETED);
            continue;
        }
        ++permanent;
        // A blank type drops the dot as well: the name is then NAME, not "NAME.".
        const std::string name = want.type.empty() ? want.name : want.name + "." + want.type;
        EXPECT_EQ(Wide(got.name), name);
        EXPECT_EQ(got.size, int(want.length) * 512);
        EXPECT_EQ(got.blocks, int(want.length));
        EXPECT_EQ(uint32_t(got.startBlock), want.start);
        EXPECT_EQ(got.recordType, want.type == "DSK" ? FS_RECORD_LOGDISK : FS_RECORD_FILE);
        // The date column from the date word, decoded here by hand.
        const unsigned day = (want.date >> 5) & 31, month = (want.date >> 10) & 15;
        // Five low bits count years from 1972 and the top two bits add 32 each: 19 with top bits 0
        // gives 1991, and the largest value is 1972 + 31 + 96 = 2099.
        const unsigned year = 1972 + (want.date & 31) + 32 * (want.date >> 14);
        // A zero day or month means that the entry has no date, and the column must then be empty
        // rather than show a made-up one.
        if (day && month) {
            const std::string text = Wide(fs->ExtraColumnText(got));
            ASSERT_EQ(text.size() > 0, true);
            EXPECT_EQ(std::stoi(text.substr(0, 2)), int(day));
            EXPECT_EQ(text.substr(text.size() - 4), std::to_string(year));
        } else {
            EXPECT_EQ(fs->ExtraColumnText(got), L"");
        }
        // Extracted bytes are the slice at the computed start block.
        BKCatalogEntry e = got;
        std::vector<uint8_t> data;
        ASSERT_TRUE(fsinv::ReadEntry(*fs, e, data)) << fs->LastError();
        const size_t at = size_t(want.start) * 512;
        // Has to stop the test before std::equal, which does not check the end of its second
        // range.
        ASSERT_LE(at + data.size(), img.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), img.begin() + std::ptrdiff_t(at)));
    }
    EXPECT_GT(permanent, 10u);
    // The disk carries the VM1 test program.
    bool tst = false;
    // rfind with position 0 can match at the start alone, so this is a prefix test and any type is
    // accepted.
    for (const auto& e : cat) tst |= e.name.rfind(L"TSTVM1", 0) == 0;
    EXPECT_TRUE(tst);
    // Nothing was written while reading.
    EXPECT_TRUE(mem.trace->WrittenBlocks().empty());
}

TEST(Rt11RealDisk, ReadOnlyImageRefusesChangesAndStaysByteIdentical) {
    REQUIRE_TESTDATA(kImage);
    const auto bytes = testdata::ReadAll(testdata::Path(kImage));
    fsinv::MemoryImage mem(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto fs = Open(mem, false);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    BKCatalogEntry victim = fs->Catalog()[1];
    // Force is given on purpose: it may override a file's own protection, but not that of the
    // image.
    EXPECT_FALSE(fs->RemoveEntry(victim, true));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    BKCatalogEntry add;
    add.name = L"NEW.TXT";
    add.size = 10;
    bool squeeze = false;
    const auto data = Pattern(10, 1);
    EXPECT_FALSE(fs->WriteEntryData(add, data.data(), squeeze));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_EQ(*mem.bytes, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

class Rt11Disk : public ::testing::Test {
protected:
    void Make(uint32_t blocks = 1600, uint16_t segments = 4, uint16_t extra = 0) {
        image = std::make_unique<fsinv::MemoryImage>(rt11::Blank(blocks, segments, extra));
        Reopen();
    }
    void Reopen() {
        // The old file system is let go before a new one opens the same image, so two never work
        // on it at once.
        fs.reset();
        fs = Open(*image);
        ASSERT_TRUE(fs);
        ASSERT_TRUE(fs->LoadCatalog()) << fs->LastError();
    }
    // The entry's size comes from the data and its date stays at the default; tests that need a
    // date call WriteEntryData directly. The catalogue is reloaded even after a failed add, so
    // take pointers from Find again afterwards.
    int Add(const std::wstring& name, const std::vector<uint8_t>& data, bool* squeezeOut = nullptr,
            bool squeezeIn = false) {
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(data.size());
        return writeops::AddEntry(*fs, e, data, squeezeOut, squeezeIn);
    }
    // Deleted entries are skipped, so a removed file gives null even while its empty area is still
    // listed.
    const BKCatalogEntry* Find(const std::wstring& name) const {
        return writeops::FindNamed(*fs, name, false);
    }
    int Remove(const std::wstring& name, bool force = false) {
        return writeops::RemoveFound(*fs, Find(name), name, force);
    }
    // Parses the image bytes, not the driver's memory, so it shows what has really been written.
    rt11::Directory Raw() const { return rt11::Parse(*image->bytes); }
    // An empty string means that all the rules hold; otherwise the broken ones are listed and
    // appear in the failure message.
    std::string Invariants() const {
        return fsinv::JoinLines(rt11::Check(Raw(), uint32_t(image->bytes->size() / 512)));
    }
    std::vector<uint8_t> Read(const std::wstring& name) {
        const BKCatalogEntry* p = Find(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. A missing file fails the test here and gives empty data.
        EXPECT_TRUE(p);
        std::vector<uint8_t> out;
        if (p) {
            EXPECT_TRUE(fsinv::ReadEntry(*fs, *p, out));
        }
        return out;
    }
    // RT-11 keeps whole blocks: the file reads back as its bytes and the
    // zeros of its last block.
    static std::vector<uint8_t> Blocks(std::vector<uint8_t> data) {
        // Rounds up to whole blocks: 1500 bytes give 2011 / 512 = 3 blocks, or 1536 bytes, while
        // empty data stays empty.
        data.resize((data.size() + 511) / 512 * 512, 0);
        return data;
    }

    // Declared before fs so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<fsinv::MemoryImage> image;
    std::unique_ptr<CBKFloppyImage_RT11> fs;
};

TEST_F(Rt11Disk, AddSplitsTheEmptyAreaAndReadsBack) {
    Make();
    const uint32_t freeBefore = uint32_t(fs->FreeBlocks());
    // Four segments fill blocks 6 to 13, so the first file's 3 blocks are 14 to 16 and the second
    // file's single block is 17.
    const auto a = Pattern(1500, 3), b = Pattern(512, 9);
    ASSERT_EQ(Add(L"prog.sav", a), 0);  // lower case is upper-cased
    auto before = fsinv::TakeSnapshot(*fs);
    // Drops the writes of the first add, so the block check below sees the second one alone.
    image->trace->Clear();
    ASSERT_EQ(Add(L"DATA.DAT", b), 0);
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(Read(L"PROG.SAV"), Blocks(a));
    EXPECT_EQ(Read(L"DATA.DAT"), Blocks(b));
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"DATA.DAT"})), "");
    // Only the directory and the new file's block were written.
    for (uint32_t blk : image->trace->WrittenBlocks())
        EXPECT_TRUE((blk >= 6 && blk < 14) || blk == 17) << blk;
    const rt11::Directory d = Raw();
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries[0].name, "PROG");
    EXPECT_EQ(d.entries[0].start, 14u);
    EXPECT_EQ(d.entries[0].length, 3);
    EXPECT_EQ(d.entries[1].start, 17u);
    EXPECT_TRUE(d.entries[2].Empty());
    // The blank disk's single area of 1586 blocks has given up 3 + 1 and now starts at block 18
    // with 1582.
    EXPECT_EQ(d.entries[2].length, 1600 - 14 - 4);
    EXPECT_EQ(uint32_t(fs->FreeBlocks()), freeBefore - 4);
}

TEST_F(Rt11Disk, NameAndDateEncoding) {
    Make();
    BKCatalogEntry e;
    e.name = L"verylongname.text";
    e.size = 1;
    // The low five bits hold 19 for 1972 + 19, the month sits from bit 10 and the day from bit 5.
    e.extra = Rt11DateToTime(uint16_t((19) | (3 << 10) | (15 << 5)));  // 15 March 1991
    bool squeeze = false;
    const uint8_t byte = 7;
    ASSERT_TRUE(fs->WriteEntryData(e, &byte, squeeze));
    ASSERT_TRUE(fs->LoadCatalog());
    const rt11::Directory d = Raw();
    // Five characters from the front, VERYL, and then the final E of the long name; the type text
    // becomes TE and its last T in the same way.
    EXPECT_EQ(d.entries[0].name, "VERYLE");  // cut to 6, the last character kept
    EXPECT_EQ(d.entries[0].type, "TET");
    EXPECT_EQ(fs->ExtraColumnText(fs->Catalog()[1]), L"15-Мар-1991");
    // Characters outside the RADIX-50 alphabet become blanks.
    BKCatalogEntry c;
    // Neither of the first two characters is in the alphabet, so the stored name is two blanks and
    // a 1, which reads back as 1.
    c.name = L"Я_1.B";
    c.size = 0;
    ASSERT_TRUE(fs->WriteEntryData(c, &byte, squeeze));
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_TRUE(Find(L"1.B")) << "blanks inside the name are trimmed only at the ends";
}

TEST_F(Rt11Disk, RemoveLeavesAnEmptyAreaThatAnEqualFileReuses) {
    // Data starts at block 14 and the files take 2 + 4 + 1 blocks, so no empty area is left at the
    // end and D can only go where B was.
    Make(14 + 7);  // the three files fill the disk
    ASSERT_EQ(Add(L"A.BIN", Pattern(1024, 1)), 0);
    ASSERT_EQ(Add(L"B.BIN", Pattern(2048, 2)), 0);
    ASSERT_EQ(Add(L"C.BIN", Pattern(512, 3)), 0);
    auto before = fsinv::TakeSnapshot(*fs);
    ASSERT_EQ(Remove(L"B.BIN"), 0);
    bool listed = false;
    for (const auto& e : fs->Catalog())
        if (e.flags & FS_ATTR_DELETED && e.name == L"x.BIN") listed = true;
    EXPECT_TRUE(listed) << "the removed file lists as an empty area with an x";
    const size_t count = Raw().entries.size();
    // 2000 bytes round up to 4 blocks, exactly the length B left behind.
    ASSERT_EQ(Add(L"D.BIN", Pattern(2000, 4)), 0);
    EXPECT_EQ(Raw().entries.size(), count) << "same length: no new entry";
    EXPECT_EQ(Raw().entries[1].name, "D");
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"B.BIN", L"D.BIN"})), "");
    // A shorter file splits an area in the middle and leaves the rest.
    ASSERT_EQ(Remove(L"A.BIN"), 0);
    // Takes one of the two blocks A had; the other must remain as an empty entry of length 1 right
    // behind E.
    ASSERT_EQ(Add(L"E.BIN", Pattern(100, 5)), 0);
    const auto d = Raw();
    EXPECT_EQ(d.entries[0].name, "E");
    EXPECT_TRUE(d.entries[1].Empty());
    EXPECT_EQ(d.entries[1].length, 1);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(Rt11Disk, ErrorsOfTheWritePaths) {
    Make(200);
    ASSERT_EQ(Add(L"A.BIN", Pattern(600, 1)), 0);
    EXPECT_EQ(Add(L"A.BIN", Pattern(10, 1)), IMAGE_ERROR_FILE_EXISTS);
    // The data area has 200 - 14 = 186 blocks, so 200 could not fit even on an empty disk.
    EXPECT_EQ(Add(L"HUGE.BIN", Pattern(200 * 512, 1)), IMAGE_ERROR_DISK_FULL);
    // Protected files need force.
    rt11::PutW(*image->bytes, 6 * 512 + 10, 0102000);
    // The status word was changed behind the driver's back, so its loaded catalogue is out of date
    // until the image is read again.
    Reopen();
    EXPECT_EQ(Remove(L"A.BIN"), IMAGE_ERROR_FILE_PROTECTED);
    EXPECT_EQ(Remove(L"A.BIN", true), 0);
    BKCatalogEntry ghost;
    ghost.name = L"NONE.X";
    // Called directly, since the Remove helper returns -1 for an unknown name without asking the
    // driver.
    EXPECT_FALSE(fs->RemoveEntry(ghost, false));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FILE_NOT_FOUND);
    BKCatalogEntry dir;
    dir.flags = FS_ATTR_DIR;
    dir.name = L"X";
    EXPECT_FALSE(fs->MakeDirectory(dir));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NO_DIRS);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(Rt11Disk, RenameKeepsDataAndPlace) {
    Make();
    const auto a = Pattern(700, 1);
    ASSERT_EQ(Add(L"OLD.TXT", a), 0);
    // A copy, because the catalogue entry is const and the catalogue is reloaded further down.
    BKCatalogEntry e = *Find(L"OLD.TXT");
    e.name = L"new.doc";
    ASSERT_TRUE(fs->UpdateEntry(e));
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_FALSE(Find(L"OLD.TXT"));
    ASSERT_TRUE(Find(L"NEW.DOC"));
    EXPECT_EQ(Find(L"NEW.DOC")->startBlock, 14);
    EXPECT_EQ(Read(L"NEW.DOC"), Blocks(a));
    EXPECT_EQ(Invariants(), "");
}

TEST_F(Rt11Disk, SqueezeMakesFilesContiguousAndEndsWithEmptyFil) {
    Make();
    // The files are 1 to 6 blocks long. Removing F1, F2 and F4 leaves a double hole of 5 blocks
    // and a single one of 5, so both merged and separate gaps are squeezed.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Add(L"F" + std::to_wstring(i) + L".DAT", Pattern(512 * (i + 1), uint8_t(i))), 0);
    // A file without blocks must survive the squeeze too, though there is no data to move for it.
    ASSERT_EQ(Add(L"ZERO.DAT", {}), 0);
    ASSERT_EQ(Remove(L"F1.DAT"), 0);
    ASSERT_EQ(Remove(L"F2.DAT"), 0);
    ASSERT_EQ(Remove(L"F4.DAT"), 0);
    auto before = fsinv::TakeSnapshot(*fs);
    ASSERT_TRUE(fs->Squeeze()) << fs->LastError();
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {}, true)), "");
    const rt11::Directory d = Raw();
    uint32_t next = 14;
    // Leaves out the last entry, the empty area checked below. The files should start at 14 (F0),
    // 15 (F3), 19 (F5) and 25 (ZERO), with free space from 25 on.
    for (size_t i = 0; i + 1 < d.entries.size(); ++i) {
        EXPECT_TRUE(d.entries[i].Permanent()) << d.entries[i].name;
        EXPECT_EQ(d.entries[i].start, next);
        next += d.entries[i].length;
    }
    EXPECT_TRUE(d.entries.back().Empty());
    EXPECT_EQ(d.entries.back().name, "EMPTY");
    EXPECT_EQ(d.entries.back().type, "FIL");
    EXPECT_EQ(d.entries.back().start + d.entries.back().length, 1600u);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(Rt11Disk, SqueezeFlagFromAFragmentedDiskThenRetry) {
    Make(14 + 12);
    ASSERT_EQ(Add(L"A", Pattern(512 * 4, 1)), 0);
    ASSERT_EQ(Add(L"B", Pattern(512 * 4, 2)), 0);
    ASSERT_EQ(Add(L"C", Pattern(512 * 4, 3)), 0);
    ASSERT_EQ(Remove(L"A"), 0);
    ASSERT_EQ(Remove(L"C"), 0);
    bool squeeze = false;
    // Of 12 data blocks 8 are free, but as two holes of 4 around B, so 6 in a row exist only after
    // a squeeze. The add must fail and say so through the flag.
    EXPECT_EQ(Add(L"D", Pattern(512 * 6, 4), &squeeze), IMAGE_ERROR_DISK_FULL);
    EXPECT_TRUE(squeeze);
    auto before = fsinv::TakeSnapshot(*fs);
    // With the flag set on entry the driver may move B down to block 14, which joins the free
    // blocks into one run of 8.
    ASSERT_EQ(Add(L"D", Pattern(512 * 6, 4), &squeeze, true), 0);
    EXPECT_EQ(Read(L"D"), Pattern(512 * 6, 4));
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"D"}, true)), "");
    EXPECT_EQ(Invariants(), "");
}

// The directory's own first data block is the one written back, even when
// it differs from what its size would suggest (a disk with a gap behind the
// directory); computing it would shift every file.
TEST_F(Rt11Disk, SaveKeepsTheLoadedFirstDataBlock) {
    Make();
    rt11::PutW(*image->bytes, 6 * 512 + 8, 20);  // data from block 20, not 14
    // The empty area is shortened to match, so that it still ends exactly at block 1600.
    rt11::PutW(*image->bytes, 6 * 512 + 10 + 8, 1600 - 20);
    Reopen();
    const auto a = Pattern(1000, 7);
    ASSERT_EQ(Add(L"A.BIN", a), 0);
    EXPECT_EQ(Raw().firstData, 20);
    EXPECT_EQ(Find(L"A.BIN")->startBlock, 20);
    // Looks at the raw image, because a driver that shifted both its writes and its reads would
    // still read the file back correctly.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), image->bytes->begin() + 20 * 512));
    Reopen();
    EXPECT_EQ(Read(L"A.BIN"), Blocks(a));
}

// A directory of one segment holds 72 entries; it must never spill into a
// second segment, which on this disk is file data.
TEST_F(Rt11Disk, DirectoryNeverGrowsIntoFileData) {
    // One segment takes blocks 6 and 7. The files added below are empty and write no data of their
    // own, so any change in block 8 would come from the directory.
    Make(400, 1);
    const auto guard = Pattern(512, 0x5A);
    std::copy(guard.begin(), guard.end(), image->bytes->begin() + 8 * 512);  // block 8: first data block
    int added = 0, err = 0;
    bool squeeze = false;
    while ((err = Add(L"F" + std::to_wstring(added), {}, &squeeze)) == 0) ++added;
    EXPECT_EQ(err, IMAGE_ERROR_CATALOG_FULL);
    // A segment has room for (1024 - 10) / 14 = 72 entries. The lower bound below catches a driver
    // that gives up much too early.
    EXPECT_LE(added, 72);
    EXPECT_GT(added, 60);
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), image->bytes->begin() + 8 * 512));
    EXPECT_EQ(Raw().chain.size(), 1u);
    EXPECT_EQ(Invariants(), "");
}

// RT-11 may fill a segment to its last place, with no end marker; written
// back with one place kept per segment, such a directory needs a second
// segment, which this disk does not have: the change is refused instead.
TEST_F(Rt11Disk, AFullSegmentIsNotWrittenIntoTheNextBlocks) {
    Make(400, 1);
    std::vector<uint8_t>& img = *image->bytes;
    for (int i = 0; i < 72; ++i) {  // 507 / 7 entries, one block each
        const size_t e = 6 * 512 + 10 + size_t(i) * 14;
        // For entry 1 this also overwrites the end marker that Blank put there; without that,
        // reading would stop after the first file.
        rt11::PutW(img, e, 02000);
        rt11::PutW(img, e + 2, rt11::ToRad50("F" + std::to_string(i / 10) + std::to_string(i % 10)));
        rt11::PutW(img, e + 6, rt11::ToRad50("DAT"));
        rt11::PutW(img, e + 8, 1);
    }
    const auto guard = Pattern(1024, 0x33);
    std::copy(guard.begin(), guard.end(), img.begin() + 8 * 512);  // where a segment 2 would go
    // Taken after all the patches. img refers to the image's own bytes, so comparing it later
    // shows whatever the driver has written.
    const std::vector<uint8_t> before = img;
    Reopen();
    ASSERT_EQ(fs->Catalog().size(), 73u);
    EXPECT_EQ(Remove(L"F05.DAT"), IMAGE_ERROR_CATALOG_FULL);
    EXPECT_EQ(img, before);
    // The refused removal must have left the entries readable, and renaming, which changes no
    // entry count, has to be refused on the same grounds.
    BKCatalogEntry e = *Find(L"F07.DAT");
    e.name = L"G07.DAT";
    EXPECT_FALSE(fs->UpdateEntry(e));
    EXPECT_EQ(img, before);
}

TEST_F(Rt11Disk, DamagedDirectories) {
    struct Case {
        const char* what;
        size_t offset;  // byte in segment 1
        uint16_t value;
        bool loads;
    };
    // Each case damages one header word of a disk with 4 segments. The self-loop is the one that
    // loads: its segment has been read in full by the time the link leads back to it.
    const Case cases[] = {
        {"32 segments", 0, 32, false},
        {"entries wider than a record holds", 6, 52, false},
        {"next segment beyond the directory", 2, 9, false},
        {"next segment is itself (loop)", 2, 1, true},
        {"wild next segment", 2, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new disk for each case, so that damage does not add up.
        Make();
        ASSERT_EQ(Add(L"KEEP.ME", Pattern(600, 1)), 0);
        rt11::PutW(*image->bytes, 6 * 512 + c.offset, c.value);
        // Open and not Reopen, because Reopen takes a failed load as a test failure.
        fs = Open(*image);
        ASSERT_TRUE(fs);
        EXPECT_EQ(fs->LoadCatalog(), c.loads);
        if (c.loads) {
            EXPECT_TRUE(Find(L"KEEP.ME"));
        } else {
            EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FS_FORMAT);
        }
    }
    // A chain 1 -> 2 -> 1 is read once through each segment.
    Make();
    rt11::PutW(*image->bytes, 6 * 512 + 2, 2);
    // Segment 2 starts at block 6 + 2 = 8. Its first status ends it at once, so it adds no entries
    // of its own.
    rt11::PutW(*image->bytes, 8 * 512 + 2, 1);
    rt11::PutW(*image->bytes, 8 * 512 + 10, 04000);
    fs = Open(*image);
    ASSERT_TRUE(fs->LoadCatalog());
    // The up-link and the empty area of segment 1; reading that segment a second time would list
    // the area twice and give 3.
    EXPECT_EQ(fs->Catalog().size(), 2u);
    // A home block whose pointer is 0 means block 6.
    Make();
    rt11::PutW(*image->bytes, 512 + 0724, 0);
    fs = Open(*image);
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->FirstDirBlock(), 6);
}

TEST(Rt11LogicalDisk, DskFilesListAsLogicalDisks) {
    auto img = rt11::Blank(200);
    fsinv::MemoryImage mem(img);
    auto fs = Open(mem);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    BKCatalogEntry e;
    e.name = L"INNER.DSK";
    e.size = 20 * 512;
    bool squeeze = false;
    // The contents are all zeros, so it is the DSK type that must make this a logical disk, not
    // anything found inside.
    std::vector<uint8_t> data(e.size, 0);
    ASSERT_TRUE(fs->WriteEntryData(e, data.data(), squeeze));
    ASSERT_TRUE(fs->LoadCatalog());
    const BKCatalogEntry& d = fs->Catalog()[1];
    EXPECT_EQ(d.recordType, FS_RECORD_LOGDISK);
    EXPECT_TRUE(d.flags & FS_ATTR_LOGDISK);
    EXPECT_EQ(d.size, 20 * 512);
    // Entered through a copy, since d refers into the catalogue, which entering may replace.
    BKCatalogEntry enter = d;
    EXPECT_TRUE(fs->EnterDirectory(enter));
    EXPECT_EQ(fs->CurrentDir(), 0);
}

}  // namespace
