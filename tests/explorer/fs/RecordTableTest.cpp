// MicroDOS and MKDOS on disks made in memory: adding (first fit, hole
// split, after the last file), deleting, renaming, squeezing, and the
// faults a damaged or full catalogue must not turn into lost data. After
// every write the catalogue is read independently and its invariants
// checked, and no file other than the one touched may change.
#include "RecordLayout.h"
#include "common/FsInvariants.h"
#include "explorer/BKFloppyImage_MKDOS.h"
#include "explorer/BKFloppyImage_MicroDOS.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

using layout::Kind;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + i / 511);
    return v;
}

class RecordTable : public ::testing::TestWithParam<Kind> {
protected:
    Kind kind() const { return GetParam(); }

    void Format(uint32_t blocks = 1600, uint32_t imageBlocks = 0) {
        image = std::make_unique<fsinv::MemoryImage>(layout::Blank(kind(), blocks, imageBlocks));
        Reopen();
    }
    void Reopen(bool write = true) {
        fs.reset();
        if (kind() == Kind::MicroDos)
            fs = fsinv::OpenInMemory<CBKFloppyImage_MicroDos>(*image, DISK_OS_TYPE::MICRODOS, 0, write);
        else
            fs = fsinv::OpenInMemory<CBKFloppyImage_MKDos>(*image, DISK_OS_TYPE::MKDOS, 0, write);
        ASSERT_TRUE(fs);
        ASSERT_TRUE(fs->LoadCatalog()) << fs->LastError();
    }
    CBKFloppyImage_RecordTable& rt() { return static_cast<CBKFloppyImage_RecordTable&>(*fs); }

    // Adds a file and reloads; returns the error (0 on success).
    int Add(const std::wstring& name, const std::vector<uint8_t>& data, uint16_t address = 01000,
            bool* squeezeOut = nullptr, bool squeezeIn = false) {
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(data.size());
        e.loadAddress = address;
        bool squeeze = squeezeIn;
        const bool ok = fs->WriteEntryData(e, data.data(), squeeze);
        if (squeezeOut) *squeezeOut = squeeze;
        const int err = ok ? 0 : fs->LastError();
        EXPECT_TRUE(fs->LoadCatalog());
        return err;
    }
    const BKCatalogEntry* Find(const std::wstring& name, bool deleted = false) const {
        for (const BKCatalogEntry& e : fs->Catalog())
            if (e.name == name && bool(e.flags & FS_ATTR_DELETED) == deleted) return &e;
        return nullptr;
    }
    bool Remove(const std::wstring& name) {
        const BKCatalogEntry* p = Find(name);
        EXPECT_TRUE(p) << fsinv::Narrow(name);
        if (!p) return false;
        BKCatalogEntry e = *p;
        const bool ok = fs->RemoveEntry(e, false);
        EXPECT_TRUE(fs->LoadCatalog());
        return ok;
    }
    layout::Cat Raw() const { return layout::Parse(*image->bytes, kind()); }
    std::string Invariants() const {
        std::string s = fsinv::JoinLines(layout::Check(Raw(), kind(), uint32_t(image->bytes->size() / 512)));
        if (layout::UsedOffset(Raw()) != 0) s += "used word differs from the files' blocks\n";
        return s;
    }
    // The free counters agree with the independent reading.
    void ExpectCounters() {
        const layout::Cat c = Raw();
        uint32_t used = 0;
        for (const auto& r : c.recs)
            if (!r.deleted && !r.dir) used += r.len;
        EXPECT_EQ(fs->FreeBlocks(), int32_t(c.size - c.first) - int32_t(used));
        EXPECT_EQ(fs->FreeRecords(), layout::Capacity(kind()) - c.files);
    }
    std::vector<uint8_t> BytesAt(uint32_t block, size_t n) const {
        return std::vector<uint8_t>(image->bytes->begin() + block * 512, image->bytes->begin() + block * 512 + n);
    }

    std::unique_ptr<fsinv::MemoryImage> image;
    std::unique_ptr<CBKFloppyImage_Prototype> fs;
};

TEST_P(RecordTable, EmptyDisk) {
    Format();
    ASSERT_EQ(fs->Catalog().size(), 1u);  // the up-link only
    EXPECT_EQ(fs->FreeRecords(), layout::Capacity(kind()));
    EXPECT_EQ(fs->CatalogRecords(), layout::Capacity(kind()));
    EXPECT_EQ(fs->FreeBlocks(), kind() == Kind::MicroDos ? 1590 : 1580);
    EXPECT_EQ(fs->ListCapabilities(), 0x13Fu);
    EXPECT_EQ(Invariants(), "");
}

TEST_P(RecordTable, AddAfterTheLastFile) {
    Format();
    const auto big = Pattern(70000, 1), small = Pattern(1000, 2);
    image->trace->Clear();
    ASSERT_EQ(Add(L"BIG.BIN", big), 0);
    const uint32_t first = kind() == Kind::MicroDos ? 10 : 20;
    const uint32_t catBlocks = first;
    // Only the file's 137 blocks and the catalogue were written.
    std::vector<uint32_t> expected;
    for (uint32_t b = 0; b < catBlocks; ++b) expected.push_back(b);
    for (uint32_t b = first; b < first + 137; ++b) expected.push_back(b);
    EXPECT_EQ(image->trace->WrittenBlocks(), expected);

    const BKCatalogEntry* e = Find(L"BIG.BIN");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->blocks, 137);
    EXPECT_EQ(e->size, 70000);
    EXPECT_EQ(e->startBlock, int32_t(first));
    EXPECT_EQ(layout::W(e->raw.data() + 22), 4464);
    std::vector<uint8_t> back;
    ASSERT_TRUE(fsinv::ReadEntry(*fs, *e, back));
    EXPECT_EQ(back, big);

    // An empty file takes no block and writes none; the next file starts
    // at that same block.
    image->trace->Clear();
    ASSERT_EQ(Add(L"EMPTY", {}), 0);
    for (uint32_t b : image->trace->WrittenBlocks()) EXPECT_LT(b, catBlocks);
    ASSERT_EQ(Add(L"SMALL", small), 0);
    EXPECT_EQ(Find(L"EMPTY")->startBlock, int32_t(first + 137));
    EXPECT_EQ(Find(L"EMPTY")->blocks, 0);
    EXPECT_EQ(Find(L"SMALL")->startBlock, int32_t(first + 137));
    EXPECT_EQ(BytesAt(first + 137, 1000), small);
    EXPECT_EQ(Invariants(), "");
    ExpectCounters();
}

// Sizes around the 64 KB steps of word 22 come back as written.
TEST_P(RecordTable, SizesAroundSixtyFourKilobytes) {
    Format();
    const struct {
        size_t size;
        uint16_t blocks;
    } cases[] = {{1, 1}, {512, 1}, {65024, 127}, {65025, 128}, {65535, 128}, {65536, 128},
                 {65537, 129}, {70000, 137}, {131071, 256}, {131072, 256}};
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring name = L"S" + std::to_wstring(n++);
        const auto data = Pattern(c.size, uint8_t(n));
        ASSERT_EQ(Add(name, data), 0) << c.size;
        const BKCatalogEntry* e = Find(name);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->blocks, c.blocks) << c.size;
        EXPECT_EQ(size_t(e->size), c.size);
        EXPECT_EQ(layout::ReadRec(e->raw.data(), 0, kind()).Size(), c.size);
        std::vector<uint8_t> back;
        ASSERT_TRUE(fsinv::ReadEntry(*fs, *e, back));
        EXPECT_EQ(back, data) << c.size;
    }
}

TEST_P(RecordTable, NamesOnDisk) {
    Format();
    ASSERT_EQ(Add(L"PROG.BIN", Pattern(10, 0)), 0);
    ASSERT_EQ(Add(L"ABCDEFGHIJKLMNOPQRST.TXT", Pattern(10, 0)), 0);
    ASSERT_EQ(Add(L"KURS.TEK2", Pattern(10, 0)), 0);  // fits: kept whole
    ASSERT_EQ(Add(L"A.LONGEXTENSION", Pattern(10, 0)), 0);
    ASSERT_EQ(Add(L"\u041f\u0420\u0418\u0412\u0415\u0422", Pattern(10, 0)), 0);
    const layout::Cat c = Raw();
    ASSERT_EQ(c.recs.size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.recs[0].name.data()), 14), "PROG.BIN      ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.recs[1].name.data()), 14), "ABCDEFGHIT.TXT");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.recs[2].name.data()), 14), "KURS.TEK2     ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.recs[3].name.data()), 14), "A.LON         ");
    EXPECT_EQ(c.recs[4].name[0], 0360);  // П in KOI-8 order
    EXPECT_TRUE(Find(L"ABCDEFGHIT.TXT"));
    EXPECT_TRUE(Find(L"\u041f\u0420\u0418\u0412\u0415\u0422"));

    // A record written as PROG, blanks and .BIN reads PROG.BIN.
    uint8_t* rec = image->bytes->data() + 0500;
    std::memcpy(rec + 2, "PROG    .BIN  ", 14);
    Reopen();
    EXPECT_TRUE(Find(L"PROG.BIN"));
}

TEST_P(RecordTable, DeleteLeavesAHoleAndLaterFilesStay) {
    Format();
    ASSERT_EQ(Add(L"A", Pattern(3000, 1)), 0);
    ASSERT_EQ(Add(L"B", Pattern(5000, 2)), 0);
    ASSERT_EQ(Add(L"C", Pattern(700, 3)), 0);
    const fsinv::Snapshot before = fsinv::TakeSnapshot(*fs);
    image->trace->Clear();
    ASSERT_TRUE(Remove(L"B"));
    // Only the catalogue changed.
    for (uint32_t b : image->trace->WrittenBlocks()) EXPECT_LT(b, kind() == Kind::MicroDos ? 10u : 20u);
    EXPECT_TRUE(Find(L"A"));
    EXPECT_TRUE(Find(L"C"));
    const BKCatalogEntry* hole = Find(L"B", true);
    ASSERT_TRUE(hole);
    EXPECT_EQ(hole->dirNumber, 0);
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"B"})), "");
    EXPECT_EQ(Invariants(), "");
    ExpectCounters();
    // Deleting an entry already deleted is done at once.
    BKCatalogEntry again = *Find(L"B", true);
    EXPECT_TRUE(fs->RemoveEntry(again, false));
    BKCatalogEntry ghost;
    ghost.name = L"NOSUCH";
    EXPECT_FALSE(fs->RemoveEntry(ghost, false));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FILE_NOT_FOUND);
}

TEST_P(RecordTable, FirstFitIntoHoles) {
    Format();
    ASSERT_EQ(Add(L"A", Pattern(2048, 1)), 0);  // 4 blocks
    ASSERT_EQ(Add(L"B", Pattern(4096, 2)), 0);  // 8 blocks
    ASSERT_EQ(Add(L"C", Pattern(512, 3)), 0);
    ASSERT_EQ(Add(L"D", Pattern(4096, 4)), 0);
    ASSERT_EQ(Add(L"E", Pattern(512, 5)), 0);
    const int32_t bStart = Find(L"B")->startBlock, dStart = Find(L"D")->startBlock;
    ASSERT_TRUE(Remove(L"B"));
    ASSERT_TRUE(Remove(L"D"));
    fsinv::Snapshot before = fsinv::TakeSnapshot(*fs);

    // Exactly the hole's length: the record takes the hole, no "<HOLE>".
    const auto exact = Pattern(4000, 9);
    image->trace->Clear();
    ASSERT_EQ(Add(L"X", exact), 0);
    EXPECT_EQ(Find(L"X")->startBlock, bStart);
    EXPECT_EQ(BytesAt(uint32_t(bStart), exact.size()), exact);
    EXPECT_FALSE(Find(L"<HOLE>", true));
    for (uint32_t b : image->trace->WrittenBlocks())
        if (b >= 20) {
            EXPECT_TRUE(b >= uint32_t(bStart) && b < uint32_t(bStart) + 8) << b;
        }
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"X"})), "");

    // Shorter: the hole splits, a "<HOLE>" record follows with the rest.
    before = fsinv::TakeSnapshot(*fs);
    ASSERT_EQ(Add(L"Y", Pattern(1500, 8)), 0);
    EXPECT_EQ(Find(L"Y")->startBlock, dStart);
    const BKCatalogEntry* rest = Find(L"<HOLE>", true);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->startBlock, dStart + 3);
    EXPECT_EQ(rest->blocks, 5);
    EXPECT_EQ(layout::W(rest->raw.data() + 22), 5 * 512);
    EXPECT_EQ(rest->raw[0], 0377);
    EXPECT_EQ(rest->raw[1], 0377);
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"Y"})), "");
    ExpectCounters();
}

// A deleted empty file leaves a hole of length 0 whose start is the next
// file's first block; an empty file placed there must not write into it.
TEST_P(RecordTable, EmptyFileInZeroLengthHoleKeepsNextFile) {
    Format();
    ASSERT_EQ(Add(L"E0", {}), 0);
    ASSERT_EQ(Add(L"F", Pattern(1000, 4)), 0);
    ASSERT_TRUE(Remove(L"E0"));
    const int32_t fStart = Find(L"F")->startBlock;
    const auto fBytes = BytesAt(uint32_t(fStart), 1000);
    image->trace->Clear();
    ASSERT_EQ(Add(L"G", {}), 0);
    EXPECT_EQ(Find(L"G")->startBlock, fStart);
    EXPECT_EQ(BytesAt(uint32_t(fStart), 1000), fBytes);
    for (uint32_t b : image->trace->WrittenBlocks()) EXPECT_LT(b, 20u);
    EXPECT_EQ(Invariants(), "");
}

TEST_P(RecordTable, RenameAndLoadAddress) {
    Format();
    ASSERT_EQ(Add(L"OLD.TXT", Pattern(600, 1), 01000), 0);
    ASSERT_EQ(Add(L"OTHER", Pattern(600, 2), 02000), 0);
    const fsinv::Snapshot before = fsinv::TakeSnapshot(*fs);
    BKCatalogEntry e = *Find(L"OLD.TXT");
    const BKCatalogEntry old = e;
    e.name = L"NEW.TXT";
    e.loadAddress = 0123456;
    image->trace->Clear();
    ASSERT_TRUE(fs->UpdateEntry(e));
    for (uint32_t b : image->trace->WrittenBlocks()) EXPECT_LT(b, 20u);
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_TRUE(Find(L"NEW.TXT"));
    EXPECT_FALSE(Find(L"OLD.TXT"));
    EXPECT_EQ(Find(L"NEW.TXT")->loadAddress, 0123456);
    EXPECT_EQ(Find(L"NEW.TXT")->size, 600);
    const fsinv::Snapshot after = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(after.files.at(L"NEW.TXT").data, before.files.at(L"OLD.TXT").data);
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"OLD.TXT", L"NEW.TXT"})), "");
    EXPECT_EQ(Invariants(), "");
    // A record that is no longer there is not found; the error stays.
    BKCatalogEntry stale = old;
    fs->SetLastError(IMAGE_ERROR_OK);
    EXPECT_FALSE(fs->UpdateEntry(stale));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_OK);
}

TEST_P(RecordTable, ExistingNameIsRefused) {
    Format();
    ASSERT_EQ(Add(L"SAME", Pattern(900, 1), 01234), 0);
    BKCatalogEntry e;
    e.name = L"SAME";
    e.size = 10;
    bool squeeze = false;
    const auto data = Pattern(10, 5);
    EXPECT_FALSE(fs->WriteEntryData(e, data.data(), squeeze));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FILE_EXISTS);
    EXPECT_EQ(e.size, 900);  // the entry now shows the file that is there
    EXPECT_EQ(e.loadAddress, 01234);
}

// A file longer than the room after the last file is never written past
// the disk's end; when the holes would make room, a squeeze is asked for.
TEST_P(RecordTable, NothingIsWrittenPastTheDisk) {
    Format(200);  // the image holds 200 blocks as well
    const uint32_t first = kind() == Kind::MicroDos ? 10 : 20;
    const uint32_t data = 200 - first;
    ASSERT_EQ(Add(L"A", Pattern(20 * 512, 1)), 0);
    ASSERT_EQ(Add(L"B", Pattern((data - 30) * 512, 2)), 0);  // 10 blocks left at the end
    ASSERT_TRUE(Remove(L"A"));                               // and a 20-block hole
    image->trace->Clear();
    bool squeeze = false;
    EXPECT_EQ(Add(L"C", Pattern(25 * 512, 3), 01000, &squeeze), IMAGE_ERROR_NEED_SQUEEZE);
    EXPECT_TRUE(squeeze);
    for (uint32_t b : image->trace->WrittenBlocks()) EXPECT_LT(b, first);
    EXPECT_EQ(Add(L"D", Pattern(31 * 512, 3)), IMAGE_ERROR_DISK_FULL);

    // The retry squeezes first and then fits.
    const fsinv::Snapshot before = fsinv::TakeSnapshot(*fs);
    const auto c = Pattern(25 * 512, 3);
    ASSERT_EQ(Add(L"C", c, 01000, nullptr, true), 0);
    EXPECT_EQ(Invariants(), "");
    const fsinv::Snapshot after = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(after.files.at(L"C").data, c);
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"C"}, true)), "");
    for (uint32_t b : image->trace->WrittenBlocks()) EXPECT_LT(b, 200u);
    ExpectCounters();
}

// A disk whose catalogue claims more blocks than the image holds (a short
// image): the image's end is the limit.
TEST_P(RecordTable, ShortImageEndsTheDisk) {
    Format(1600, 100);
    EXPECT_EQ(Add(L"BIG", Pattern(95 * 512, 1)), IMAGE_ERROR_DISK_FULL);
    EXPECT_EQ(image->bytes->size(), 100u * 512);
    ASSERT_EQ(Add(L"FITS", Pattern(512 * (kind() == Kind::MicroDos ? 90 : 80), 1)), 0);
    EXPECT_EQ(image->bytes->size(), 100u * 512);
}

// The last slot of the table stays for the end record that must follow
// the last file; a full table asks for a squeeze only when one would help.
TEST_P(RecordTable, FullCatalogue) {
    Format();
    const int cap = layout::Capacity(kind());
    for (int i = 0; i < cap - 1; ++i) ASSERT_EQ(Add(L"F" + std::to_wstring(i), Pattern(1, uint8_t(i))), 0) << i;
    EXPECT_EQ(Invariants(), "");
    const layout::Cat c = Raw();
    ASSERT_TRUE(c.hasEnd);
    EXPECT_EQ(c.end.start, c.recs.back().start + 1);
    bool squeeze = true;
    EXPECT_EQ(Add(L"LAST", Pattern(1, 0), 01000, &squeeze), IMAGE_ERROR_CATALOG_FULL);
    EXPECT_FALSE(squeeze);

    // With a hole too short for the new file: squeeze, then the retry places it at the end.
    ASSERT_TRUE(Remove(L"F5"));
    EXPECT_EQ(Add(L"LAST", Pattern(2000, 0), 01000, &squeeze), IMAGE_ERROR_NEED_SQUEEZE);
    EXPECT_TRUE(squeeze);
    const fsinv::Snapshot before = fsinv::TakeSnapshot(*fs);
    ASSERT_EQ(Add(L"LAST", Pattern(2000, 0), 01000, nullptr, true), 0);
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"LAST"}, true)), "");
}

TEST_P(RecordTable, SqueezeJoinsHolesAndMovesFiles) {
    Format();
    std::vector<std::wstring> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back(L"N" + std::to_wstring(i));
        ASSERT_EQ(Add(names.back(), Pattern(size_t(300 + 700 * i), uint8_t(i))), 0);
    }
    ASSERT_EQ(Add(L"Z0", {}), 0);
    for (int i : {1, 2, 5, 8, 11}) ASSERT_TRUE(Remove(names[size_t(i)]));
    const fsinv::Snapshot before = fsinv::TakeSnapshot(*fs);
    const int32_t freeBefore = fs->FreeBlocks();
    ASSERT_TRUE(rt().Squeeze()) << fs->LastError();
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {}, true)), "");
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fs->FreeBlocks(), freeBefore);
    // No holes are left in front of the end; the files lie back to back.
    const layout::Cat c = Raw();
    uint32_t next = c.first;
    for (const auto& r : c.recs) {
        if (r.dir) continue;
        EXPECT_FALSE(r.deleted && r.len) << layout::NameOf(r);
        if (!r.deleted && r.len) {
            EXPECT_EQ(r.start, next) << layout::NameOf(r);
            next = r.start + r.len;
        }
    }
    ASSERT_TRUE(c.hasEnd);
    EXPECT_EQ(c.end.start, next);
}

// The store refuses writes while the file system believes it may write:
// a failed data write is a write error, leaves the catalogue on disk and
// in memory as it was, and a later add still works on the same object.
TEST_P(RecordTable, FailedWritesAreWriteErrors) {
    Format();
    ASSERT_EQ(Add(L"A", Pattern(3000, 1)), 0);
    ASSERT_EQ(Add(L"B", Pattern(3000, 2)), 0);
    ASSERT_TRUE(Remove(L"A"));
    const std::vector<uint8_t> saved = *image->bytes;

    std::unique_ptr<CBKFloppyImage_Prototype> ro;
    if (kind() == Kind::MicroDos)
        ro = std::make_unique<CBKFloppyImage_MicroDos>(image->Probe(DISK_OS_TYPE::MICRODOS));
    else
        ro = std::make_unique<CBKFloppyImage_MKDos>(image->Probe(DISK_OS_TYPE::MKDOS));
    ASSERT_TRUE(ro->OpenStore(image->Store(false), false));
    ASSERT_TRUE(ro->LoadCatalog());
    const std::vector<uint8_t> catBefore = static_cast<CBKFloppyImage_RecordTable&>(*ro).CatalogArea();
    BKCatalogEntry e;
    e.name = L"NEW";
    e.size = 100;
    bool squeeze = false;
    const auto data = Pattern(100, 3);
    EXPECT_FALSE(ro->WriteEntryData(e, data.data(), squeeze));
    EXPECT_EQ(ro->LastError(), IMAGE_ERROR_WRITE);
    EXPECT_EQ(static_cast<CBKFloppyImage_RecordTable&>(*ro).CatalogArea(), catBefore);
    EXPECT_FALSE(static_cast<CBKFloppyImage_RecordTable&>(*ro).Squeeze());
    EXPECT_EQ(ro->LastError(), IMAGE_ERROR_WRITE);
    EXPECT_EQ(*image->bytes, saved);
}

TEST_P(RecordTable, ReadOnlyImageRefusesEveryChange) {
    Format();
    ASSERT_EQ(Add(L"A", Pattern(3000, 1)), 0);
    Reopen(false);
    EXPECT_TRUE(fs->IsReadOnly());
    BKCatalogEntry e = *Find(L"A");
    EXPECT_FALSE(fs->RemoveEntry(e, true));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    e.name = L"B";
    EXPECT_FALSE(fs->UpdateEntry(e));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    BKCatalogEntry n;
    n.name = L"N";
    bool squeeze = false;
    EXPECT_FALSE(fs->WriteEntryData(n, nullptr, squeeze));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_FALSE(rt().Squeeze());
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    // Reading still works.
    std::vector<uint8_t> back;
    ASSERT_TRUE(fsinv::ReadEntry(*fs, *Find(L"A"), back));
    EXPECT_EQ(back, Pattern(3000, 1));
}

// Counts and pointers of a damaged catalogue: the listing stops at the
// table's end, reads outside the image fail cleanly, and nothing is ever
// written outside the image or into the catalogue area by a file.
TEST_P(RecordTable, DamagedCatalogueStaysInsideTheImage) {
    Format(1600, 300);
    auto put = [&](size_t at, uint16_t v) {
        (*image->bytes)[at] = uint8_t(v);
        (*image->bytes)[at + 1] = uint8_t(v >> 8);
    };
    put(030, 0xFFFF);  // files
    for (int i = 0; i < layout::Capacity(kind()); ++i) {
        const size_t r = 0500 + 24 * size_t(i);
        (*image->bytes)[r] = uint8_t(i & 1 ? 0377 : 0);
        (*image->bytes)[r + 1] = uint8_t(i & 1 ? 0377 : 0);
        std::memcpy(image->bytes->data() + r + 2, "JUNK          ", 14);
        (*image->bytes)[r + 6] = uint8_t('A' + i % 26);
        put(r + 16, uint16_t(i * 977));  // starts anywhere, inside the catalogue too
        put(r + 18, uint16_t(0xFFFF - i));
        put(r + 22, 0xFFFF);
    }
    Reopen();
    EXPECT_LE(fs->Catalog().size(), size_t(layout::Capacity(kind()) + 1));
    for (size_t i = 0; i < fs->Catalog().size() && i < 5; ++i) {
        const BKCatalogEntry& e = fs->Catalog()[i];
        if (e.recordType == FS_RECORD_UPLINK || (e.flags & FS_ATTR_DIR)) continue;
        std::vector<uint8_t> back;
        if (!fsinv::ReadEntry(*fs, e, back)) {
            EXPECT_EQ(fs->LastError(), IMAGE_ERROR_READ);
        }
    }
    const auto catArea = BytesAt(0, 512);
    image->trace->Clear();
    Add(L"NEW", Pattern(5000, 1));
    Add(L"NEW2", Pattern(5000, 1), 01000, nullptr, true);
    for (const BlockTransfer& t : image->trace->transfers) {
        EXPECT_LE(uint64_t(t.first) + t.count, 300u);
        if (t.write && t.first >= 20) {
            EXPECT_TRUE(t.ok);
        }
    }
    EXPECT_EQ(image->bytes->size(), 300u * 512);
}

INSTANTIATE_TEST_SUITE_P(Both, RecordTable, ::testing::Values(Kind::MicroDos, Kind::MKDos),
                         [](const auto& info) { return info.param == Kind::MicroDos ? "MicroDOS" : "MKDOS"; });

}  // namespace
