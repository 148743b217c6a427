// CSIDOS3: the four real disks listed and extracted (every directory), the
// page information in the extra column and through the host-name suffix,
// and every write path on disks made in memory and on a copy of a real
// one, each checked against an independent reading of the catalogue.
#include "Csidos3Layout.h"
#include "WriteOps.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "base/Text.h"
#include "explorer/BKFloppyImage_CSIDOS3.h"
#include "explorer/NameHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed * 3 + i * 11 + i / 507);
    return v;
}

std::unique_ptr<CBKFloppyImage_Csidos3> Open(const fsinv::MemoryImage& img, bool write = true) {
    return fsinv::OpenInMemory<CBKFloppyImage_Csidos3>(img, DISK_OS_TYPE::CSIDOS3, 0, write);
}

std::vector<uint8_t> Load(const char* rel) {
    const auto b = testdata::ReadAll(testdata::Path(rel));
    return std::vector<uint8_t>(b.begin(), b.end());
}

class Csidos3RealDisk : public ::testing::TestWithParam<const char*> {};

TEST_P(Csidos3RealDisk, EveryFileListsAndExtractsAsItsSlice) {
    REQUIRE_TESTDATA(GetParam());
    EXPECT_EQ(ProbeDiskImage(testdata::Path(GetParam())).osType, DISK_OS_TYPE::CSIDOS3);
    const std::vector<uint8_t> img = Load(GetParam());
    const csi::Cat raw = csi::Parse(img);
    fsinv::MemoryImage mem(img);
    auto fs = Open(mem, false);
    ASSERT_TRUE(fs);
    const fsinv::Snapshot snap = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(fsinv::JoinLines(snap.errors), "");
    size_t liveFiles = 0;
    for (const auto& r : raw.recs) liveFiles += r.Status() >= 1 && r.Status() <= 200 && !r.Dir();
    // Records of directories 192-199 show in the root as well as in their own.
    EXPECT_GE(snap.files.size(), liveFiles);
    EXPECT_GT(liveFiles, 0u);
    for (const auto& [path, rec] : snap.files) {
        SCOPED_TRACE(WideToUtf8(path));
        const BKCatalogEntry& e = rec.entry;
        // The record is one of the catalogue's, and the bytes its slice.
        bool found = false;
        for (const auto& r : raw.recs)
            found |= std::equal(r.b.begin(), r.b.end(), e.raw.begin()) && r.Start() == uint32_t(e.startBlock) &&
                     r.Bytes() == uint32_t(e.size);
        EXPECT_TRUE(found);
        ASSERT_LE(size_t(e.startBlock) * 512 + rec.data.size(), img.size());
        EXPECT_TRUE(std::equal(rec.data.begin(), rec.data.end(), img.begin() + std::ptrdiff_t(e.startBlock) * 512));
        // The page information survives extraction and adding back.
        std::wstring host = MakeHostSafeName(e.name);
        fs->AddExtractSuffix(e, host);
        EXPECT_EQ(CBKFloppyImage_Csidos3::TakePageSuffix(host), uint8_t(e.extra & 0177)) << WideToUtf8(host);
        EXPECT_EQ(host, MakeHostSafeName(e.name));
    }
    EXPECT_TRUE(mem.trace->WrittenBlocks().empty());
}

INSTANTIATE_TEST_SUITE_P(Disks, Csidos3RealDisk,
                         ::testing::Values("disks/CSIDOS_330.DSK", "disks/CSIDOS_332MIR.DSK",
                                           "disks/MUSIC_RELEASE.img", "disks/emptycsi.IMG"));

TEST(Csidos3RealDiskDetails, RootListingOfTheSystemDisk) {
    REQUIRE_TESTDATA("disks/CSIDOS_330.DSK");
    fsinv::MemoryImage mem(Load("disks/CSIDOS_330.DSK"));
    auto fs = Open(mem, false);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    EXPECT_EQ(fs->DataBlocks(), 1600 - 10);
    EXPECT_EQ(fs->CatalogRecords(), 200);
    EXPECT_EQ(fs->ExtraColumnTitleId(), 723u);
    bool docs = false, hidden = false;
    for (const auto& e : fs->Catalog()) {
        if (e.name == L"DOCS-CSI") {
            docs = true;
            EXPECT_EQ(e.recordType, FS_RECORD_DIR);
            EXPECT_EQ(e.ownDirNumber, 1);
        }
        hidden |= (e.flags & FS_ATTR_HIDDEN) != 0;
    }
    EXPECT_TRUE(docs);
    EXPECT_TRUE(hidden) << "directory 198 shows in the root, hidden";
    // A read-only disk refuses every change and stays as it was.
    const std::vector<uint8_t> before = *mem.bytes;
    BKCatalogEntry any = fs->Catalog()[1];
    EXPECT_FALSE(fs->RemoveEntry(any, true));
    BKCatalogEntry d;
    d.name = L"NEWDIR";
    d.flags = FS_ATTR_DIR;
    EXPECT_FALSE(fs->MakeDirectory(d));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_EQ(*mem.bytes, before);
}

// CSIDOS leaves files and free areas out of catalogue order (a file written
// into an area freed earlier keeps its place in the catalogue). The squeeze
// works in block order: every file keeps its bytes, the free space ends as
// one area behind the last file, and a second squeeze finds nothing to do.
TEST(Csidos3RealDiskDetails, SqueezeWorksInBlockOrderOnRealDisks) {
    for (const char* rel : {"disks/CSIDOS_330.DSK", "disks/CSIDOS_332MIR.DSK", "disks/MUSIC_RELEASE.img"}) {
        SCOPED_TRACE(rel);
        REQUIRE_TESTDATA(rel);
        fsinv::MemoryImage mem(Load(rel));
        auto fs = Open(mem);
        ASSERT_TRUE(fs && fs->LoadCatalog());
        const int32_t freeBefore = fs->FreeBlocks();
        const auto before = fsinv::TakeSnapshot(*fs);
        ASSERT_TRUE(fs->Squeeze()) << fs->LastError();
        ASSERT_TRUE(fs->LoadCatalog());
        EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {}, true)), "");
        EXPECT_EQ(fs->FreeBlocks(), freeBefore);
        EXPECT_EQ(fsinv::JoinLines(csi::Check(csi::Parse(*mem.bytes))), "");
        // Files one after another from block 10, then the one free area.
        uint32_t next = 10;
        const csi::Cat c = csi::Parse(*mem.bytes);
        for (size_t i = 0; i < c.recs.size(); ++i) {
            const csi::Rec& r = c.recs[i];
            if (r.Dir()) continue;
            EXPECT_EQ(r.Start(), next) << "#" << i;
            next += r.Blocks();
            if (r.Status() == 0376 || r.Status() == 0377) {
                EXPECT_EQ(i + 1, c.recs.size()) << "free space left at #" << i;
                EXPECT_EQ(int32_t(r.Blocks()), freeBefore);
            }
        }
        const std::vector<uint8_t> squeezed = *mem.bytes;
        EXPECT_TRUE(fs->Squeeze()) << fs->LastError();
        EXPECT_EQ(*mem.bytes, squeezed);
    }
}

// On this disk the free space lies in many deleted files: a file larger
// than any of them asks for the squeeze, and after it fits.
TEST(Csidos3RealDiskDetails, AnAddThatNeedsASqueezeFitsAfterIt) {
    REQUIRE_TESTDATA("disks/MUSIC_RELEASE.img");
    fsinv::MemoryImage mem(Load("disks/MUSIC_RELEASE.img"));
    auto fs = Open(mem);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    const auto before = fsinv::TakeSnapshot(*fs);
    const auto data = Pattern(size_t(fs->FreeBlocks()) * 512, 4);
    BKCatalogEntry e;
    e.name = L"ALL.DAT";
    e.size = int32_t(data.size());
    bool squeeze = false;
    EXPECT_FALSE(fs->WriteEntryData(e, data.data(), squeeze));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_NEED_SQUEEZE);
    ASSERT_TRUE(squeeze);
    BKCatalogEntry retry;
    retry.name = L"ALL.DAT";
    retry.size = int32_t(data.size());
    ASSERT_TRUE(fs->WriteEntryData(retry, data.data(), squeeze)) << fs->LastError();
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fs->FreeBlocks(), 0);
    const auto after = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"all.dat"}, true)), "");
    ASSERT_TRUE(after.files.count(L"all.dat"));
    EXPECT_EQ(after.files.at(L"all.dat").data, data);
    EXPECT_EQ(fsinv::JoinLines(csi::Check(csi::Parse(*mem.bytes))), "");
}

// The files of the system's own folders (192 and up) show in the root,
// hidden; there they are deleted and renamed as any other.
TEST(Csidos3RealDiskDetails, HiddenSystemFilesAreHandledInTheRoot) {
    REQUIRE_TESTDATA("disks/INSULT.IMG");
    fsinv::MemoryImage mem(Load("disks/INSULT.IMG"));
    auto fs = Open(mem);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    const auto before = fsinv::TakeSnapshot(*fs);
    const BKCatalogEntry* boot = writeops::FindNamed(*fs, L"boot.exe", false);
    ASSERT_TRUE(boot);
    EXPECT_TRUE(boot->flags & FS_ATTR_HIDDEN);
    EXPECT_EQ(writeops::RemoveFound(*fs, boot, L"boot.exe", false), 0);
    EXPECT_FALSE(writeops::FindNamed(*fs, L"boot.exe", false));

    BKCatalogEntry starter = *writeops::FindNamed(*fs, L"starter.exe", false);
    starter.name = L"begin.exe";
    starter.loadAddress = 02000;
    EXPECT_TRUE(fs->UpdateEntry(starter)) << fs->LastError();

    auto fresh = Open(mem);
    ASSERT_TRUE(fresh && fresh->LoadCatalog());
    const BKCatalogEntry* begin = writeops::FindNamed(*fresh, L"begin.exe", false);
    ASSERT_TRUE(begin);
    EXPECT_TRUE(begin->flags & FS_ATTR_HIDDEN);
    EXPECT_EQ(begin->loadAddress, 02000);
    EXPECT_EQ(begin->dirNumber, 195);
    const auto after = fsinv::TakeSnapshot(*fresh);
    EXPECT_EQ(after.files.at(L"begin.exe").data, before.files.at(L"starter.exe").data);
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"boot.exe", L"starter.exe", L"begin.exe"})),
              "");
    EXPECT_EQ(fsinv::JoinLines(csi::Check(csi::Parse(*mem.bytes))), "");
}

// Another tool writes names in capitals or with blanks before them, the
// explorer in small letters: a name the folder holds in any case is taken.
TEST(Csidos3Names, AnAddedNameMatchesTheFoldersNameInAnyCase) {
    struct Case {
        const char* disk;  // a real disk, or nullptr for a fresh one
        const wchar_t* existing;  // added first on a fresh disk, then put in capitals
        std::vector<const wchar_t*> taken;
    };
    const Case cases[] = {
        {nullptr, L"привет.txt", {L"ПРИВЕТ.TXT", L"привет.txt", L"Привет.Txt"}},
        {"disks/INSULT.IMG", nullptr, {L"INSULT.05", L"insult.05", L"Insult.05"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk ? c.disk : "fresh disk");
        if (c.disk && !std::filesystem::exists(testdata::Path(c.disk))) GTEST_SKIP() << "test data not found";
        fsinv::MemoryImage mem(c.disk ? Load(c.disk) : csi::Blank());
        auto fs = Open(mem);
        ASSERT_TRUE(fs && fs->LoadCatalog());
        if (c.existing) {
            BKCatalogEntry e;
            e.name = c.existing;
            e.size = 10;
            ASSERT_EQ(writeops::AddEntry(*fs, e, Pattern(10, 1)), 0);
            // As another tool would have written it: capital letters.
            uint8_t* rec = mem.bytes->data() + 2 * 512 + 12;
            for (int i = 2; i < 13; ++i)
                if (rec[i] >= 0300 && rec[i] < 0340) rec[i] += 040;
                else if (rec[i] >= 'a' && rec[i] <= 'z') rec[i] -= 040;
            ASSERT_TRUE(fs->LoadCatalog());
        }
        const std::vector<uint8_t> before = *mem.bytes;
        for (const wchar_t* name : c.taken) {
            BKCatalogEntry e;
            e.name = name;
            e.size = 100;
            EXPECT_EQ(writeops::AddEntry(*fs, e, Pattern(100, 2)), IMAGE_ERROR_FILE_EXISTS) << WideToUtf8(name);
        }
        EXPECT_EQ(*mem.bytes, before);
        EXPECT_EQ(fsinv::JoinLines(csi::Check(csi::Parse(*mem.bytes))), "");
    }
}

TEST(Csidos3RealDiskDetails, AddToACopyOfARealDisk) {
    REQUIRE_TESTDATA("disks/emptycsi.IMG");
    fsinv::MemoryImage mem(Load("disks/emptycsi.IMG"));
    auto fs = Open(mem);
    ASSERT_TRUE(fs);
    const auto before = fsinv::TakeSnapshot(*fs);
    BKCatalogEntry e;
    e.name = L"GAME.BIN#7-3";
    e.size = 3000;
    e.loadAddress = 01000;
    const auto data = Pattern(3000, 5);
    bool squeeze = false;
    ASSERT_TRUE(fs->WriteEntryData(e, data.data(), squeeze)) << fs->LastError();
    const auto after = fsinv::TakeSnapshot(*fs);
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, after, {L"game.bin"})), "");
    ASSERT_TRUE(after.files.count(L"game.bin"));
    EXPECT_EQ(after.files.at(L"game.bin").data, data);
    EXPECT_EQ(fs->ExtraColumnText(after.files.at(L"game.bin").entry), L"БК10; 7:3");
    EXPECT_EQ(fsinv::JoinLines(csi::Check(csi::Parse(*mem.bytes))), "");
}

TEST(Csidos3Pages, ExtraColumnAndSuffix) {
    fsinv::MemoryImage mem(csi::Blank());
    auto fs = Open(mem);
    ASSERT_TRUE(fs && fs->LoadCatalog());
    BKCatalogEntry e;
    e.name = L"PROG.BIN#7!5";  // no suffix would give the same
    e.size = 100;
    bool squeeze = false;
    const auto data = Pattern(100, 1);
    ASSERT_TRUE(fs->WriteEntryData(e, data.data(), squeeze));
    ASSERT_TRUE(fs->LoadCatalog());
    const BKCatalogEntry& got = fs->Catalog()[1];
    EXPECT_EQ(got.name, L"prog.bin");
    EXPECT_EQ(got.raw[13], 0x59);
    EXPECT_EQ(fs->ExtraColumnText(got), L"БК11; 7:5");
    std::wstring host = L"prog.bin";
    fs->AddExtractSuffix(got, host);
    EXPECT_EQ(host, L"prog.bin#7!5");
    struct Case {
        const wchar_t* name;
        uint8_t info;
        const wchar_t* rest;
    };
    const Case cases[] = {
        {L"A.BIN", 0x59, L"A.BIN"},         // no suffix: BK-0011, pages 7 and 5
        {L"A.BIN#0-1", 0x60, L"A.BIN"},     // page 0 code 6, BK-0010, page 1 code 0
        {L"A.BIN#9x9", 0x59, L"A.BIN"},     // not digits 0-7: the defaults
        {L"A.BIN#12", 0x59, L"A.BIN#12"},   // two characters only: no suffix
        {L"A#1-1.BIN", 0x59, L"A#1-1.BIN"}, // in the stem, not the extension
        {L"NOEXT#5-4", 0x14, L"NOEXT"},     // a name without extension keeps its pages too
    };
    for (const Case& c : cases) {
        std::wstring n = c.name;
        EXPECT_EQ(CBKFloppyImage_Csidos3::TakePageSuffix(n), c.info) << WideToUtf8(c.name);
        EXPECT_EQ(n, c.rest);
    }
}

TEST(Csidos3Lengths, BytesOrBlocks) {
    fsinv::MemoryImage mem(csi::Blank());
    auto fs = Open(mem);
    uint8_t rec[20] = {};
    rec[13] = 0x59;
    CBKFloppyImage_Csidos3::SetRecordLength(rec, 65535);
    EXPECT_EQ(rec[13], 0x59);
    EXPECT_EQ(fs->RecordBytes(rec), 65535u);
    EXPECT_EQ(fs->CompareLength(rec, 65535), 0);
    EXPECT_EQ(fs->CompareLength(rec, 65534), 1);
    CBKFloppyImage_Csidos3::SetRecordLength(rec, 65536);
    EXPECT_EQ(rec[13], 0xD9);  // page bits kept
    EXPECT_EQ(fs->RecordBytes(rec), 128u * 512);
    EXPECT_EQ(fs->CompareLength(rec, 128 * 512 - 100), 0);  // compared in blocks
    EXPECT_EQ(fs->CompareLength(rec, 128 * 512 + 1), -1);
}

class Csidos3Disk : public ::testing::Test {
protected:
    void Make(uint16_t blocks = 1600) {
        image = std::make_unique<fsinv::MemoryImage>(csi::Blank(blocks));
        fs = Open(*image);
        ASSERT_TRUE(fs && fs->LoadCatalog());
    }
    int Add(const std::wstring& name, const std::vector<uint8_t>& data, bool* squeezeOut = nullptr,
            bool squeezeIn = false) {
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(data.size());
        e.loadAddress = 01000;
        return writeops::AddEntry(*fs, e, data, squeezeOut, squeezeIn);
    }
    const BKCatalogEntry* Find(const std::wstring& name) const {
        return writeops::FindNamed(*fs, name, false);
    }
    int Remove(const std::wstring& name, bool force = false) {
        return writeops::RemoveFound(*fs, Find(name), name, force);
    }
    std::string Invariants() const { return fsinv::JoinLines(csi::Check(csi::Parse(*image->bytes))); }
    csi::Cat Raw() const { return csi::Parse(*image->bytes); }

    std::unique_ptr<fsinv::MemoryImage> image;
    std::unique_ptr<CBKFloppyImage_Csidos3> fs;
};

TEST_F(Csidos3Disk, AddSplitsTheFreeAreaAndStoresLongFilesInBlocks) {
    Make();
    const auto big = Pattern(70000, 1), mid = Pattern(60000, 2);
    ASSERT_EQ(Add(L"BIG.DAT", big), 0);
    ASSERT_EQ(Add(L"MID.DAT", mid), 0);
    const csi::Cat c = Raw();
    ASSERT_EQ(c.recs.size(), 3u);
    EXPECT_EQ(c.recs[0].b[13] & 0x80, 0x80);
    EXPECT_EQ(csi::W(&c.recs[0].b[18]), 137);
    EXPECT_EQ(c.recs[1].b[13] & 0x80, 0);
    EXPECT_EQ(csi::W(&c.recs[1].b[18]), 60000);
    EXPECT_EQ(c.recs[1].Start(), 10 + 137);
    EXPECT_EQ(c.recs[2].Status(), 0376);  // the rest, right after the new file
    EXPECT_EQ(c.recs[2].Start(), 10 + 137 + 118);
    EXPECT_EQ(Invariants(), "");
    const auto snap = fsinv::TakeSnapshot(*fs);
    auto big512 = big;
    big512.resize(137 * 512, 0);  // counted in blocks: read back whole
    EXPECT_EQ(snap.files.at(L"big.dat").data, big512);
    EXPECT_EQ(snap.files.at(L"mid.dat").data, mid);
    EXPECT_EQ(fs->FreeBlocks(), 1590 - 137 - 118);
}

TEST_F(Csidos3Disk, DeleteReuseRenameAndErrors) {
    Make(200);
    ASSERT_EQ(Add(L"A.BIN", Pattern(2048, 1)), 0);
    ASSERT_EQ(Add(L"B.BIN", Pattern(1000, 2)), 0);
    ASSERT_EQ(Add(L"C.BIN", Pattern(512, 3)), 0);
    EXPECT_EQ(Add(L"a.bin", Pattern(10, 4)), IMAGE_ERROR_FILE_EXISTS);
    EXPECT_EQ(Add(L"HUGE", Pattern(200 * 512, 4)), IMAGE_ERROR_DISK_FULL);
    auto before = fsinv::TakeSnapshot(*fs);
    ASSERT_EQ(Remove(L"a.bin"), 0);
    EXPECT_EQ(Raw().recs[0].Status(), 0377);
    EXPECT_EQ(fs->Catalog()[1].flags & FS_ATTR_DELETED, uint32_t(FS_ATTR_DELETED));
    // An equal length reuses the deleted record once no free area fits.
    ASSERT_EQ(Add(L"FILL", Pattern((200 - 10 - 4 - 2 - 1) * 512, 9)), 0);
    ASSERT_EQ(Add(L"D.BIN", Pattern(2000, 5)), 0);
    EXPECT_EQ(Raw().recs[0].Name().substr(0, 5), "d    ");
    EXPECT_EQ(Raw().recs[0].Start(), 10);
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"a.bin", L"d.bin", L"fill"})),
              "");
    // Rename and a new load address.
    BKCatalogEntry e = *Find(L"b.bin");
    e.name = L"RENAMED.TXT";
    e.loadAddress = 02000;
    ASSERT_TRUE(fs->UpdateEntry(e));
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_TRUE(Find(L"renamed.txt"));
    EXPECT_EQ(Find(L"renamed.txt")->loadAddress, 02000);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"renamed.txt").data, Pattern(1000, 2));
    // Protection.
    Raw();
    (*image->bytes)[2 * 512 + 12 + 20 * 2 + 1] = 0200;  // c.bin
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(Remove(L"c.bin"), IMAGE_ERROR_FILE_PROTECTED);
    EXPECT_EQ(Remove(L"c.bin", true), 0);
    // Space only in pieces: error 17 with the squeeze flag; the retry
    // squeezes first and then fits.
    ASSERT_EQ(Remove(L"renamed.txt"), 0);
    bool squeeze = false;
    EXPECT_EQ(Add(L"E.BIN", Pattern(1100, 6), &squeeze), IMAGE_ERROR_NEED_SQUEEZE);
    EXPECT_TRUE(squeeze);
    before = fsinv::TakeSnapshot(*fs);
    ASSERT_EQ(Add(L"E.BIN", Pattern(1100, 6), &squeeze, true), 0);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"e.bin").data, Pattern(1100, 6));
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {L"e.bin"}, true)), "");
    EXPECT_EQ(Invariants(), "");
}

TEST_F(Csidos3Disk, DirectoriesMakeEnterAndDrop) {
    Make();
    BKCatalogEntry d;
    d.name = L"GAMES";
    d.flags = FS_ATTR_DIR;
    d.recordType = FS_RECORD_DIR;
    ASSERT_TRUE(fs->MakeDirectory(d)) << fs->LastError();
    EXPECT_EQ(d.ownDirNumber, 1);
    BKCatalogEntry again = d;
    again.rawLength = 0;
    EXPECT_FALSE(fs->MakeDirectory(again));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_DIR_EXISTS);
    ASSERT_TRUE(fs->LoadCatalog());
    BKCatalogEntry games = *Find(L"games");
    ASSERT_TRUE(fs->EnterDirectory(games));
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_EQ(Add(L"INSIDE.BIN", Pattern(700, 1)), 0);
    EXPECT_EQ(Raw().recs[1].Status(), 2);  // directory 1 + 1
    // Up again; a directory holding a file cannot go.
    BKCatalogEntry up = fs->Catalog()[0];
    ASSERT_TRUE(fs->EnterDirectory(up));
    ASSERT_TRUE(fs->LoadCatalog());
    games = *Find(L"games");
    EXPECT_FALSE(fs->DropDirectory(games));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_DIR_NOT_EMPTY);
    const auto snap = fsinv::TakeSnapshot(*fs);
    ASSERT_TRUE(snap.files.count(L"games/inside.bin"));
    // Emptied, it goes, and a squeeze takes its record out.
    ASSERT_TRUE(fs->EnterDirectory(games));
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_EQ(Remove(L"inside.bin"), 0);
    up = fs->Catalog()[0];
    ASSERT_TRUE(fs->EnterDirectory(up));
    ASSERT_TRUE(fs->LoadCatalog());
    games = *Find(L"games");
    ASSERT_TRUE(fs->DropDirectory(games));
    EXPECT_EQ(Raw().recs[0].Status(), 0312);
    ASSERT_TRUE(fs->Squeeze());
    for (const auto& r : Raw().recs) EXPECT_NE(r.Status(), 0312);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(Csidos3Disk, SqueezeMovesFilesDownAndEmptyFilesKeepOrder) {
    Make();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Add(L"F" + std::to_wstring(i), Pattern(600 * (i + 1), uint8_t(i))), 0);
    ASSERT_EQ(Add(L"EMPTY", {}), 0);
    ASSERT_EQ(Add(L"LAST", Pattern(100, 9)), 0);
    ASSERT_EQ(Remove(L"f1"), 0);
    ASSERT_EQ(Remove(L"f3"), 0);
    const auto before = fsinv::TakeSnapshot(*fs);
    ASSERT_TRUE(fs->Squeeze()) << fs->LastError();
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {}, true)), "");
    const csi::Cat c = Raw();
    uint32_t next = 10;
    for (size_t i = 0; i + 1 < c.recs.size(); ++i) {
        EXPECT_EQ(c.recs[i].Start(), next) << i;
        next += c.recs[i].Blocks();
    }
    EXPECT_EQ(c.recs.back().Status(), 0376);
    EXPECT_EQ(c.recs.back().Start(), next);
    EXPECT_EQ(Invariants(), "");
    // The order holds, so a second squeeze is accepted.
    EXPECT_TRUE(fs->Squeeze()) << fs->LastError();
}

// Two areas that share blocks are damage no order can mend: the squeeze
// refuses before anything moves.
TEST_F(Csidos3Disk, SqueezeRefusesOverlappingAreas) {
    Make();
    ASSERT_EQ(Add(L"A.BIN", Pattern(3000, 1)), 0);
    ASSERT_EQ(Add(L"B.BIN", Pattern(3000, 2)), 0);
    ASSERT_EQ(Add(L"C.BIN", Pattern(3000, 3)), 0);
    ASSERT_EQ(Remove(L"a.bin"), 0);
    csi::PutW(image->bytes->data() + 2 * 512 + 12 + 2 * 20 + 14, 12);  // C starts inside B
    ASSERT_TRUE(fs->LoadCatalog());
    const std::vector<uint8_t> before = *image->bytes;
    EXPECT_FALSE(fs->Squeeze());
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FS_FORMAT);
    EXPECT_EQ(*image->bytes, before);
}

// The catalogue has 200 places; a record behind them would land in block 10,
// the first data block.
TEST_F(Csidos3Disk, NeverA201stRecord) {
    Make();
    // 199 records: 198 small files and the free area behind them.
    for (int i = 0; i < 198; ++i) ASSERT_EQ(Add(L"F" + std::to_wstring(i), Pattern(10, uint8_t(i))), 0) << i;
    ASSERT_EQ(Raw().recs.size(), 199u);
    bool squeeze = false;
    EXPECT_EQ(Add(L"SPLIT", Pattern(10, 1), &squeeze), IMAGE_ERROR_CATALOG_FULL);
    EXPECT_TRUE(squeeze);
    // Deleted files still take their places: with 200 records and free
    // records counted from live ones only, a directory must not be added.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Remove(L"f" + std::to_wstring(i)), 0);
    const std::vector<uint8_t> guard(image->bytes->begin() + 10 * 512, image->bytes->begin() + 11 * 512);
    ASSERT_EQ(Raw().recs.size(), 199u);
    BKCatalogEntry d;
    d.name = L"DIR";
    d.flags = FS_ATTR_DIR;
    ASSERT_TRUE(fs->MakeDirectory(d)) << fs->LastError();
    ASSERT_EQ(Raw().recs.size(), 200u);
    ASSERT_TRUE(fs->LoadCatalog());
    BKCatalogEntry d2;
    d2.name = L"DIR2";
    d2.flags = FS_ATTR_DIR;
    EXPECT_FALSE(fs->MakeDirectory(d2));
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_CATALOG_FULL);
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), image->bytes->begin() + 10 * 512));
    EXPECT_EQ(Raw().recs.size(), 200u);
}

}  // namespace
