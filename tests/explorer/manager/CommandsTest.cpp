// The file commands of the explorer's window, run headless through the
// image manager with scripted answers: adding files and whole folders with
// the overwrite questions, the squeeze question, deleting with the
// questions for non-empty directories and protected files, renaming, and
// the text view's temporary file.
#include "../fs/RecordLayout.h"
#include "../fs3/Rt11Layout.h"
#include "ManagerRig.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "explorer/FileSystemFactory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

namespace {

namespace fs = std::filesystem;

constexpr const char* kEmptyAndos = "disks/empty.bkd";

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every live file of the image, "DIR/NAME" -> bytes, read by a file system
// opened afresh on the file, and the directories.
struct Tree {
    std::map<std::wstring, std::vector<uint8_t>> files;
    std::set<std::wstring> dirs;
};
Tree ReadTree(const fs::path& image) {
    auto fsys = CreateFileSystem(ProbeDiskImage(image));
    Tree t;
    if (!fsys || !fsys->Open()) return t;
    const fsinv::Snapshot snap = fsinv::TakeSnapshot(*fsys);
    EXPECT_TRUE(snap.errors.empty()) << snap.errors[0];
    for (const auto& [path, rec] : snap.files) t.files[UpperRu(path)] = rec.data;
    for (const auto& d : snap.dirs) t.dirs.insert(UpperRu(d));
    return t;
}

// An ANDOS disk (the real empty one) in a folder of its own, with a host
// folder "in" for the files to add.
struct AndosDisk {
    rig::TempDir tmp;
    fs::path image = tmp.path / "disk.bkd";
    fs::path in = tmp.path / "in";
    rig::Explorer ex;

    bool Make() {
        if (!fs::exists(testdata::Path(kEmptyAndos))) return false;
        fs::copy_file(testdata::Path(kEmptyAndos), image);
        fs::create_directory(in);
        return ex.OpenImage(image) != 0;
    }
    fs::path Host(const std::string& rel, const std::string& text) {
        const fs::path p = in / rel;
        fs::create_directories(p.parent_path());
        rig::WriteHostFile(p, Bytes(text));
        return p;
    }
    int Find(const std::wstring& name) { return ex.list.Find(ex.manager, name); }
};

TEST(AddCommand, FolderTreeGoesInAndMergesIntoTheDirectoryOfItsName) {
    AndosDisk d;
    if (!d.Make()) GTEST_SKIP() << "test data not found: " << kEmptyAndos;
    d.Host("SUB/A.TXT", "alpha");
    d.Host("SUB/DEEP/C.TXT", "gamma");
    // A link back up inside the folder is not followed (it would never end).
    fs::create_directory_symlink("..", d.in / "SUB" / "LOOP");
    d.ex.manager.AddHostPaths({d.in / "SUB"});
    EXPECT_TRUE(d.ex.window.results.empty()) << d.ex.window.results[0].code;
    EXPECT_TRUE(d.ex.window.questions.empty());

    // A second host folder of the same name adds to the directory there.
    const fs::path other = d.tmp.path / "other" / "SUB";
    fs::create_directories(other);
    rig::WriteHostFile(other / "B.TXT", Bytes("beta"));
    d.ex.manager.AddHostPaths({other, d.tmp.path / "vanished.txt"});
    EXPECT_TRUE(d.ex.window.results.empty()) << d.ex.window.results[0].code;
    // The list is refilled at the root, where the add began.
    EXPECT_EQ(d.ex.manager.FileSystem()->CurrentDir(), 0);
    EXPECT_GE(d.Find(L"SUB"), 0);

    const Tree t = ReadTree(d.image);
    EXPECT_EQ(t.dirs, (std::set<std::wstring>{L"SUB", L"SUB/DEEP"}));
    EXPECT_EQ(t.files.size(), 3u);
    EXPECT_EQ(t.files.at(L"SUB/A.TXT"), Bytes("alpha"));
    EXPECT_EQ(t.files.at(L"SUB/B.TXT"), Bytes("beta"));
    EXPECT_EQ(t.files.at(L"SUB/DEEP/C.TXT"), Bytes("gamma"));
}

TEST(AddCommand, FolderOnADiskWithoutDirectoriesAddsItsFilesWhereTheListStands) {
    rig::TempDir tmp;
    const fs::path image = tmp.path / "micro.img";
    rig::WriteHostFile(image, layout::Blank(layout::Kind::MicroDos));
    const fs::path folder = tmp.path / "GAMES";
    fs::create_directory(folder);
    rig::WriteHostFile(folder / "ONE", Bytes("1111"));
    rig::WriteHostFile(folder / "TWO", Bytes("22"));
    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(image), 0u);
    ex.manager.AddHostPaths({folder});
    EXPECT_TRUE(ex.window.results.empty()) << ex.window.results[0].code;
    const Tree t = ReadTree(image);
    EXPECT_TRUE(t.dirs.empty());
    EXPECT_EQ(t.files.size(), 2u);
    EXPECT_EQ(t.files.at(L"ONE"), Bytes("1111"));
    EXPECT_EQ(t.files.at(L"TWO"), Bytes("22"));
}

// A file of the same name: Yes replaces it, No keeps it and goes on with
// the next path, Cancel stops the whole add without a message.
TEST(AddCommand, OverwriteQuestionYesNoCancel) {
    const struct {
        const char* name;
        int answer;
        const char* expectA;
        bool expectB;
    } kCases[] = {
        {"yes", BK_IDYES, "new", true},
        {"no", BK_IDNO, "old", true},
        {"cancel", BK_IDCANCEL, "old", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        AndosDisk d;
        if (!d.Make()) GTEST_SKIP() << "test data not found: " << kEmptyAndos;
        d.ex.manager.AddHostPaths({d.Host("A.TXT", "old")});
        const fs::path newer = d.tmp.path / "newer";
        fs::create_directory(newer);
        rig::WriteHostFile(newer / "A.TXT", Bytes("new"));
        rig::WriteHostFile(newer / "B.TXT", Bytes("bee"));
        d.ex.window.answers = {c.answer};
        d.ex.manager.AddHostPaths({newer / "A.TXT", newer / "B.TXT"});

        ASSERT_EQ(d.ex.window.questions.size(), 1u);
        EXPECT_EQ(d.ex.window.questions[0], L"Файл \"A.TXT\" уже существует. Перезаписать?");
        EXPECT_EQ(d.ex.window.questionFlags[0], unsigned(BK_MB_YESNOCANCEL | BK_MB_ICONINFORMATION));
        EXPECT_TRUE(d.ex.window.results.empty()) << d.ex.window.results[0].code;
        const Tree t = ReadTree(d.image);
        EXPECT_EQ(t.files.at(L"A.TXT"), Bytes(c.expectA));
        EXPECT_EQ(t.files.count(L"B.TXT"), c.expectB ? 1u : 0u);
    }
}

// A protected file of that name is asked for again: No stops the add, Yes
// replaces it.
TEST(AddCommand, ProtectedFileOfTheSameNameAsksAgain) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        AndosDisk d;
        if (!d.Make()) GTEST_SKIP() << "test data not found: " << kEmptyAndos;
        // A host file without write permission goes in read-only, which
        // ANDOS protects against deletion.
        const fs::path locked = d.Host("LOCKED.TXT", "old");
        fs::permissions(locked, fs::perms::owner_read, fs::perm_options::replace);
        d.ex.manager.AddHostPaths({locked});
        ASSERT_TRUE(d.ex.window.results.empty());
        ASSERT_NE(d.ex.manager.EntryAt(d.Find(L"LOCKED.TXT")).flags & FS_ATTR_READONLY, 0u);

        const fs::path newer = d.tmp.path / "newer";
        fs::create_directory(newer);
        rig::WriteHostFile(newer / "LOCKED.TXT", Bytes("new"));
        rig::WriteHostFile(newer / "NEXT.TXT", Bytes("next"));
        d.ex.window.answers = {BK_IDYES, replace ? BK_IDYES : BK_IDNO};
        d.ex.manager.AddHostPaths({newer / "LOCKED.TXT", newer / "NEXT.TXT"});
        ASSERT_EQ(d.ex.window.questions.size(), 2u);
        EXPECT_EQ(d.ex.window.questions[1], L"Файл \"LOCKED.TXT\" защищён. Всё равно перезаписать?");
        EXPECT_EQ(d.ex.window.questionFlags[1], unsigned(BK_MB_YESNO | BK_MB_ICONINFORMATION));
        EXPECT_TRUE(d.ex.window.results.empty()) << d.ex.window.results[0].code;
        const Tree t = ReadTree(d.image);
        EXPECT_EQ(t.files.at(L"LOCKED.TXT"), Bytes(replace ? "new" : "old"));
        EXPECT_EQ(t.files.count(L"NEXT.TXT"), replace ? 1u : 0u);
    }
}

TEST(AddCommand, WithoutADiskReportsThatNoImageIsOpen) {
    rig::Explorer ex;
    ex.manager.AddHostPaths({"/"});
    ASSERT_EQ(ex.window.results.size(), 1u);
    EXPECT_EQ(ex.window.results[0].code, 0x10001u);
}

// An RT-11 disk whose free blocks lie in two pieces: the file fits only
// after a squeeze, and the user is asked first.
TEST(AddCommand, SqueezeQuestion) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        rig::TempDir tmp;
        const fs::path image = tmp.path / "rt11.dsk";
        rig::WriteHostFile(image, rt11::Blank(14 + 12));
        const fs::path in = tmp.path / "in";
        fs::create_directory(in);
        for (const char* name : {"A", "B", "C"}) rig::WriteHostFile(in / name, std::vector<uint8_t>(4 * 512, uint8_t(name[0])));
        const std::vector<uint8_t> big(6 * 512, 0x5A);
        rig::WriteHostFile(in / "D", big);

        rig::Explorer ex;
        ASSERT_EQ(ex.OpenImage(image), 0x3Fu);
        ex.manager.AddHostPaths({in / "A", in / "B", in / "C"});
        ASSERT_TRUE(ex.window.results.empty());
        ex.list.selection = {ex.list.Find(ex.manager, L"A"), ex.list.Find(ex.manager, L"C")};
        ex.manager.DeleteSelected();
        ASSERT_TRUE(ex.window.results.empty());
        const std::vector<uint8_t> before = rig::ReadHostFile(image);

        ex.window.answers = {yes ? BK_IDYES : BK_IDNO};
        ex.manager.AddHostPaths({in / "D"});
        ASSERT_EQ(ex.window.questions.size(), 1u);
        EXPECT_EQ(ex.window.questions[0], L"Попытка 3 из 3.\nДиск сильно фрагментирован. Выполнить сквизирование?");
        const Tree t = ReadTree(image);
        if (yes) {
            EXPECT_TRUE(ex.window.results.empty()) << ex.window.results[0].code;
            EXPECT_EQ(t.files.at(L"D"), big);
            EXPECT_EQ(t.files.at(L"B"), std::vector<uint8_t>(4 * 512, 'B'));
        } else {
            // Refused: the disk's own error, once, and not a byte written.
            ASSERT_EQ(ex.window.results.size(), 1u);
            EXPECT_EQ(ex.window.results[0].flags, unsigned(BK_MB_ICONERROR));
            EXPECT_EQ(ex.window.results[0].code, unsigned(IMAGE_ERROR_DISK_FULL));
            EXPECT_EQ(rig::ReadHostFile(image), before);
        }
    }
}

// A selection of a non-empty directory, a protected file and an ordinary
// file: one question each for the first two, and the answers decide.
TEST(DeleteCommand, QuestionsForANonEmptyDirectoryAndAProtectedFile) {
    const struct {
        const char* name;
        int dirAnswer, fileAnswer;
    } kCases[] = {{"yes-no", BK_IDYES, BK_IDNO}, {"no-yes", BK_IDNO, BK_IDYES}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        AndosDisk d;
        if (!d.Make()) GTEST_SKIP() << "test data not found: " << kEmptyAndos;
        d.Host("DIR/INNER.TXT", "inner");
        const fs::path locked = d.Host("LOCKED.TXT", "locked");
        fs::permissions(locked, fs::perms::owner_read, fs::perm_options::replace);
        d.Host("PLAIN.TXT", "plain");
        d.ex.manager.AddHostPaths({d.in / "DIR", locked, d.in / "PLAIN.TXT"});
        ASSERT_TRUE(d.ex.window.results.empty());

        d.ex.list.selection = {d.Find(L"DIR"), d.Find(L"LOCKED.TXT"), d.Find(L"PLAIN.TXT")};
        d.ex.window.answers = {c.dirAnswer, c.fileAnswer};
        d.ex.manager.DeleteSelected();
        ASSERT_EQ(d.ex.window.questions.size(), 2u);
        EXPECT_EQ(d.ex.window.questions[0], L"Директория не пуста. Удалить рекурсивно всё её содержимое?");
        EXPECT_EQ(d.ex.window.questions[1], L"Файл защищён. Всё равно удалить?");
        EXPECT_TRUE(d.ex.window.results.empty()) << d.ex.window.results[0].code;

        const Tree t = ReadTree(d.image);
        EXPECT_EQ(t.dirs.count(L"DIR"), c.dirAnswer == BK_IDYES ? 0u : 1u);
        EXPECT_EQ(t.files.count(L"DIR/INNER.TXT"), c.dirAnswer == BK_IDYES ? 0u : 1u);
        EXPECT_EQ(t.files.count(L"LOCKED.TXT"), c.fileAnswer == BK_IDYES ? 0u : 1u);
        EXPECT_EQ(t.files.count(L"PLAIN.TXT"), 0u);
        // The list shows what is left.
        EXPECT_EQ(d.Find(L"PLAIN.TXT"), -1);
    }
}

TEST(RenameCommand, NewNameIsWrittenAndARefusalIsReported) {
    AndosDisk d;
    if (!d.Make()) GTEST_SKIP() << "test data not found: " << kEmptyAndos;
    d.ex.manager.AddHostPaths({d.Host("OLD.TXT", "data"), d.Host("OTHER.TXT", "x")});
    BKCatalogEntry e = d.ex.manager.EntryAt(d.Find(L"OLD.TXT"));
    e.name = L"NEW.TXT";
    d.ex.manager.UpdateSelected(e);
    EXPECT_TRUE(d.ex.window.results.empty()) << d.ex.window.results[0].code;
    EXPECT_GE(d.Find(L"NEW.TXT"), 0);
    Tree t = ReadTree(d.image);
    EXPECT_EQ(t.files.at(L"NEW.TXT"), Bytes("data"));
    EXPECT_EQ(t.files.count(L"OLD.TXT"), 0u);

    // A record the disk no longer has cannot be renamed: said, and the
    // image stays as it was.
    const std::vector<uint8_t> before = rig::ReadHostFile(d.image);
    BKCatalogEntry gone = d.ex.manager.EntryAt(d.Find(L"OTHER.TXT"));
    d.ex.list.selection = {d.Find(L"OTHER.TXT")};
    d.ex.manager.DeleteSelected();
    const std::vector<uint8_t> afterDelete = rig::ReadHostFile(d.image);
    EXPECT_NE(afterDelete, before);
    gone.name = L"GHOST.TXT";
    d.ex.manager.UpdateSelected(gone);
    ASSERT_EQ(d.ex.window.results.size(), 1u);
    EXPECT_EQ(d.ex.window.results[0].code, unsigned(IMAGE_ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(rig::ReadHostFile(d.image), afterDelete);
}

// A viewer that opens its file in its own time finds it there, also after
// a second view of the same file; the files go with the manager.
TEST(TextViewFile, StaysForALateViewerUntilTheManagerEnds) {
    AndosDisk d;
    if (!d.Make()) GTEST_SKIP() << "test data not found: " << kEmptyAndos;
    d.ex.manager.AddHostPaths({d.Host("README.TXT", "hello")});
    d.ex.manager.Reset();
    rig::List list;
    rig::Window window;
    window.keepViewedFiles = true;
    auto manager = std::make_unique<CBKImageManager>(&list, &window);
    ASSERT_NE(manager->Open(ProbeDiskImage(d.image), false), 0u);
    ASSERT_TRUE(manager->FillList(0, 0));
    const BKCatalogEntry e = manager->EntryAt(list.Find(*manager, L"README.TXT"));
    ASSERT_TRUE(manager->ViewAsText(e));
    ASSERT_TRUE(manager->ViewAsText(e));
    ASSERT_EQ(window.viewedFiles.size(), 2u);
    EXPECT_NE(window.viewedFiles[0], window.viewedFiles[1]);
    for (const fs::path& f : window.viewedFiles) {
        EXPECT_EQ(f.filename(), "README.TXT");
        EXPECT_EQ(rig::ReadHostFile(f), window.viewedTexts[0]);
    }
    const fs::path folder = manager->TempFolder();
    ASSERT_FALSE(folder.empty());
    manager.reset();
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
