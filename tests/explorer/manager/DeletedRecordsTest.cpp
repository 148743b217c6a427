// Recursive extraction and deletion meet the deleted records a folder
// keeps: a removed sub-folder and the files removed with it. They are holes
// of the catalogue, not members: the walk passes them, so a tree that once
// held them extracts and deletes whole. On real disks of the systems that
// keep deleted records in their folders.
#include "../fs2/AoNordLayout.h"
#include "ManagerRig.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "explorer/NameHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

struct Disk {
    const char* name;
    const char* file;
    DISK_OS_TYPE type;
    // The folder the test works in: made at the root when empty, else one
    // the disk holds (NORD keeps its deleted records in folder 1).
    const wchar_t* folder;
    std::function<std::vector<std::string>(const std::vector<uint8_t>&)> check;
};

// Test names and failure lines name the disk.
void PrintTo(const Disk& d, std::ostream* os) { *os << d.name; }

const Disk kDisks[] = {
    {"ANDOS", "disks/empty.bkd", DISK_OS_TYPE::ANDOS, L"", nullptr},
    {"AODOS", "disks/AODOS210.bkd", DISK_OS_TYPE::AODOS, L"",
     [](const std::vector<uint8_t>& img) { return aonord::Check(aonord::Sys::AoDos, img); }},
    {"NORD", "disks/NORDBK10.bkd", DISK_OS_TYPE::NORD, L".com.bat",
     [](const std::vector<uint8_t>& img) { return aonord::Check(aonord::Sys::Nord, img); }},
};

class DeletedRecords : public ::testing::TestWithParam<Disk> {
protected:
    CBKFloppyImage_Prototype& Fs() { return *ex.manager.FileSystem(); }
    BKCatalogEntry Listed(const std::wstring& name) {
        for (const BKCatalogEntry& e : Fs().Catalog())
            if (e.name == name && !(e.flags & FS_ATTR_DELETED)) return e;
        ADD_FAILURE() << "not listed: " << fsinv::Narrow(name);
        return {};
    }
    void Enter(const std::wstring& name) {
        BKCatalogEntry e = Listed(name);
        ASSERT_TRUE(Fs().EnterDirectory(e)) << Fs().LastError();
        ASSERT_TRUE(Fs().LoadCatalog());
    }
    void Up() {
        BKCatalogEntry up = Fs().Catalog().front();
        ASSERT_EQ(up.recordType, FS_RECORD_UPLINK);
        ASSERT_TRUE(Fs().EnterDirectory(up));
        ASSERT_TRUE(Fs().LoadCatalog());
    }
    void MakeDir(const std::wstring& name) {
        BKCatalogEntry d;
        d.name = name;
        d.flags = FS_ATTR_DIR;
        d.recordType = FS_RECORD_DIR;
        ASSERT_TRUE(Fs().MakeDirectory(d)) << Fs().LastError();
        ASSERT_TRUE(Fs().LoadCatalog());
    }
    void AddFile(const std::wstring& name, size_t size, uint8_t seed) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(seed + i * 7);
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(size);
        e.loadAddress = 01000;
        bool squeeze = false;
        ASSERT_TRUE(Fs().WriteEntryData(e, data.data(), squeeze)) << Fs().LastError();
        ASSERT_TRUE(Fs().LoadCatalog());
    }

    rig::TempDir tmp;
    rig::Explorer ex;
};

// The host files below `dir`, by path relative to it.
std::map<std::wstring, std::vector<uint8_t>> HostTree(const fs::path& dir) {
    std::map<std::wstring, std::vector<uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[PathToWide(fs::relative(e.path(), dir))] = rig::ReadHostFile(e.path());
    return out;
}

TEST_P(DeletedRecords, RecursiveExtractionAndDeletionPassOverThem) {
    const Disk& d = GetParam();
    REQUIRE_TESTDATA(d.file);
    const fs::path image = tmp.path / "disk.img";
    rig::WriteHostFile(image, testdata::ReadAll(testdata::Path(d.file)));
    const bool fat = d.type == DISK_OS_TYPE::ANDOS;
    const std::string fsckBefore = fat ? rig::FsckFat(image) : "", mdirBefore = fat ? rig::Mdir(image) : "";
    ASSERT_NE(ex.OpenImage(image, d.type), 0u);
    const fsinv::Snapshot original = fsinv::TakeSnapshot(Fs());
    const int32_t freeBefore = Fs().FreeBlocks();

    // A folder holding a sub-folder with a file of its own and, behind it,
    // a file; the sub-folder is then deleted with everything in it.
    std::wstring folder = d.folder;
    if (folder.empty()) {
        folder = L"OUTER";
        MakeDir(folder);
    }
    Enter(folder);
    MakeDir(L"INNER");
    Enter(L"INNER");
    AddFile(L"GONE.BIN", 1500, 2);
    Up();
    AddFile(L"KEEP.BIN", 700, 1);
    ASSERT_TRUE(ex.manager.DeleteEntry(Listed(L"INNER")));
    ASSERT_TRUE(Fs().LoadCatalog());
    Up();
    const fsinv::Snapshot before = fsinv::TakeSnapshot(Fs());
    ASSERT_TRUE(before.errors.empty()) << fsinv::JoinLines(before.errors);

    // Extracted, the folder gives exactly its live files.
    std::map<std::wstring, std::vector<uint8_t>> expected;
    const std::wstring prefix = folder + L"/";
    for (const auto& [path, rec] : before.files) {
        if (path.rfind(prefix, 0) != 0) continue;
        std::wstring host;
        for (size_t from = prefix.size(); from <= path.size();) {
            const size_t slash = std::min(path.find(L'/', from), path.size());
            host += (host.empty() ? L"" : L"/") + MakeHostSafeName(path.substr(from, slash - from));
            from = slash + 1;
        }
        expected[host] = rec.data;
    }
    ASSERT_EQ(expected.count(L"KEEP.BIN"), 1u);
    ex.Refill();
    const fs::path out = tmp.path / "out";
    fs::create_directory(out);
    ex.list.selection = {ex.list.Find(ex.manager, folder)};
    ASSERT_GE(ex.list.selection[0], 0);
    ex.manager.ExtractSelected(out);
    EXPECT_TRUE(ex.window.results.empty()) << "box " << ex.window.results[0].code;
    EXPECT_EQ(HostTree(out / WideToPath(MakeHostSafeName(folder))), expected);

    // Deleted recursively, after the one question, the folder goes whole.
    ex.list.selection = {ex.list.Find(ex.manager, folder)};
    ex.window.answers = {BK_IDYES};
    ex.manager.DeleteSelected();
    EXPECT_TRUE(ex.window.results.empty()) << "box " << ex.window.results[0].code;
    EXPECT_EQ(ex.window.questions.size(), 1u);
    EXPECT_LT(ex.list.Find(ex.manager, folder), 0);

    // Read afresh: everything else as the disk came, its free space back.
    ex.manager.Close();
    const rig::Reread fresh = rig::ReadAfresh(image, d.type);
    const fsinv::Snapshot& now = fresh.snap;
    EXPECT_TRUE(now.errors.empty()) << fsinv::JoinLines(now.errors);
    EXPECT_EQ(now.dirs.count(folder), 0u);
    std::set<std::wstring> gone;
    for (const auto& [path, rec] : original.files)
        if (path.rfind(prefix, 0) == 0) gone.insert(path);
    for (const auto& dir : original.dirs)
        if (dir == folder || dir.rfind(prefix, 0) == 0) gone.insert(dir);
    EXPECT_TRUE(fsinv::DiffSnapshots(original, now, gone).empty())
        << fsinv::JoinLines(fsinv::DiffSnapshots(original, now, gone));
    if (d.folder[0] == 0) {
        EXPECT_EQ(fresh.fs->FreeBlocks(), freeBefore);
    }
    const std::vector<uint8_t> bytes = rig::ReadHostFile(image);
    if (d.check) {
        EXPECT_TRUE(d.check(bytes).empty()) << fsinv::JoinLines(d.check(bytes));
    }
    if (fat) {
        EXPECT_EQ(rig::FsckFat(image), fsckBefore) << "fsck.fat finds nothing new";
        EXPECT_EQ(rig::Mdir(image), mdirBefore) << "mdir lists the disk as it came, its free bytes too";
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, DeletedRecords, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<Disk>& i) { return std::string(i.param.name); });

}  // namespace
