// Brelvik's window as a person uses it: keys and clicks on the real dialog,
// with the message boxes, pickers and dialogs answered by the test instead
// of a person.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QTreeView>
#include <deque>
#include <set>

#include "explorer/fs/RecordLayout.h"
#include "common/FsInvariants.h"
#include "common/QtAppSupport.h"
#include "common/TestData.h"
#include "base/Host.h"
#include "base/ToolsEntry.h"
#include "diskimage/viewer/SprWnd.h"
#include "explorer/FileSystemFactory.h"
#include "explorer/NameHelpers.h"
#include "explorer/app/BrelvikDlg.h"
#include "explorer/app/BrelvikIds.h"
#include "explorer/app/ToolsParam.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& p) {
    const auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}
void WriteFile(const fs::path& p, const std::string& s) {
    std::ofstream f(p, std::ios::binary);
    f << s;
}
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A folder of the test's own, its settings file inside it.
struct Sandbox {
    Sandbox() {
        App();
        char tmpl[] = "/tmp/brelvik_window_XXXXXX";
        root = mkdtemp(tmpl);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(root / "config"));
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A freshly formatted MKDOS disk (directories, every write command).
    fs::path Blank() {
        const fs::path to = root / "blank.img";
        const std::vector<uint8_t> img = layout::Blank(layout::Kind::MKDos);
        std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
        return to;
    }
    // A copy of a real image, or an empty path when the test data is absent.
    fs::path Copy(const char* rel, const char* as = nullptr) {
        if (!fs::exists(testdata::Path(rel))) return {};
        const fs::path to = root / (as ? as : fs::path(rel).filename().string());
        fs::copy_file(testdata::Path(rel), to);
        return to;
    }
    fs::path root;
};

// The dialog with every outside answer scripted.
struct Window {
    explicit Window(const QString& tail = QString()) : dlg(tail) {
        dlg.hooks.messageBox = [this](const QString& text, unsigned flags) {
            messages.push_back(text);
            flagsSeen.push_back(flags);
            if (answers.empty()) return (flags & 0xF) == MB_OK ? int(IDOK) : int(IDNO);
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
        dlg.hooks.runDialog = [this](CBaseDialog& d) {
            if (!dialogs.empty()) {
                auto f = dialogs.front();
                dialogs.pop_front();
                return f(d);
            }
            return int(IDCANCEL);
        };
        dlg.hooks.viewText = [this](const QString& file) {
            viewed.push_back(file.toStdString());
            viewedBytes.push_back(ReadFile(file.toStdString()));
            return false;
        };
        dlg.hooks.openImageFile = [this](const QString&, const QString&) { return openAnswer; };
        dlg.hooks.chooseFolder = [this](const QString&, const QString&) { return folderAnswer; };
        EXPECT_TRUE(dlg.Create());
        // The command line's image is opened by a message the set-up posts.
        QCoreApplication::sendPostedEvents(&dlg);
    }
    ~Window() { dlg.hide(); }
    CBKListCtrl& List() { return *dlg.List(); }
    QString Cell(int row, int col) { return List().item(row, col) ? List().item(row, col)->text() : QString(); }
    int Row(const QString& name) {
        for (int r = 0; r < List().rowCount(); ++r)
            if (Cell(r, 0).compare(name, Qt::CaseInsensitive) == 0) return r;
        return -1;
    }
    // Focuses the row with the keyboard's focus, selecting only it.
    void Focus(int row) {
        List().ClearMarks();
        List().SetFocusItem(-1, row, false);
        List().setFocus();
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&List(), Qt::Key(key), mods); }
    // A key of the dialog's own (F1-F8, Delete, Alt+A).
    void Command(QKeySequence key) {
        QApplication::setActiveWindow(&dlg);
        QTest::keySequence(&dlg, key);
    }
    bool Enabled(int id) { return dlg.findChild<QWidget*>(QString::number(id))->isEnabled(); }

    CBrelvikDlg dlg;
    std::vector<QString> messages;
    std::vector<unsigned> flagsSeen;
    std::deque<int> answers;
    std::deque<std::function<int(CBaseDialog&)>> dialogs;
    std::vector<fs::path> viewed;
    std::vector<std::vector<uint8_t>> viewedBytes;
    QString openAnswer, folderAnswer;
};

// A picker answer: the named entries of `folder` chosen, as a person
// selects them in the picker's list and presses OK.
std::function<int(CBaseDialog&)> Pick(const fs::path& folder, std::vector<std::string> names) {
    return [folder, names](CBaseDialog& d) {
        auto& picker = dynamic_cast<CFFPickerDlg&>(d);
        EXPECT_TRUE(picker.Create());
        picker.GoTo(Q(folder));
        QFileSystemModel* m = picker.ListModel();
        const QModelIndex root = m->index(Q(folder));
        EXPECT_TRUE(WaitFor([&] { return m->rowCount(root) >= int(names.size()); }, 20000));
        for (const std::string& n : names) {
            const QModelIndex i = m->index(Q(folder / n));
            EXPECT_TRUE(i.isValid()) << n;
            picker.List()->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        static_cast<QDialog&>(picker).accept();
        return picker.result();
    };
}

// A rename or address answer: the text typed into the dialog's box, then OK.
std::function<int(CBaseDialog&)> Type(QString text, QString* shown = nullptr) {
    return [text, shown](CBaseDialog& d) {
        EXPECT_TRUE(d.Create());
        auto* edit = d.findChild<QLineEdit*>();
        if (shown) *shown = edit->text();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
        return d.result();
    };
}

// Every file of an image by name (upper case), read afresh from the file.
std::map<std::wstring, std::vector<uint8_t>> Files(const fs::path& image) {
    std::map<std::wstring, std::vector<uint8_t>> out;
    auto fsys = CreateFileSystem(ProbeDiskImage(image));
    if (!fsys || !fsys->Open()) return out;
    for (auto& [path, rec] : fsinv::TakeSnapshot(*fsys).files) out[UpperRu(path)] = rec.data;
    return out;
}

TEST(BrelvikWindow, OpensEveryRealImageOnItsCommandLineAndABrowseChangesNoByte) {
    if (!fs::exists(testdata::Path("disks"))) GTEST_SKIP() << "test data not found: " << testdata::Path("disks");
    std::vector<fs::path> images;
    for (const auto& e : fs::directory_iterator(testdata::Path("disks"))) images.push_back(e.path());
    std::sort(images.begin(), images.end());
    for (const fs::path& source : images) {
        SCOPED_TRACE(source.filename().string());
        Sandbox box;
        const fs::path image = box.root / source.filename();
        fs::copy_file(source, image);
        const std::vector<uint8_t> before = ReadFile(image);
        const DiskProbeResult probe = ProbeDiskImage(image);
        Window w(QStringLiteral("  \"") + Q(image) + QStringLiteral("\"  "));
        if (probe.osType == DISK_OS_TYPE::UNKNOWN || probe.osType == DISK_OS_TYPE::READ_ERROR) {
            ASSERT_EQ(w.messages.size(), 1u);
            continue;
        }
        ASSERT_TRUE(w.messages.empty()) << w.messages[0].toStdString();
        ASSERT_EQ(w.List().GetMode(), CBKListCtrl::Mode::Catalog);
        const char* titles[] = {"Имя", "Тип", "Блк.", "Адрес", "Размер", "Атрибуты"};
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(w.List().horizontalHeaderItem(c)->text(), QString::fromUtf8(titles[c]));
        EXPECT_EQ(w.Cell(0, 0), QStringLiteral(".."));
        EXPECT_EQ(w.Cell(0, 1), QStringLiteral("<Вверх>"));
        EXPECT_GT(w.List().rowCount(), 1);
        EXPECT_TRUE(w.dlg.InfoText().startsWith(QStringLiteral("Свободно"))) << w.dlg.InfoText().toStdString();
        CDlgStatusBar& bar = *w.dlg.StatusBar();
        EXPECT_EQ(bar.PaneText(0), Q(image));
        EXPECT_EQ(bar.PaneText(1), QString::fromStdWString(DiskOsName(probe.osType)));
        EXPECT_EQ(bar.PaneText(2), QStringLiteral("%1кб").arg(before.size() / 1024));
        EXPECT_EQ(bar.PaneText(3), probe.bootable ? QStringLiteral("Системный") : QString());
        EXPECT_EQ(bar.PaneText(4), QStringLiteral("RW"));
        EXPECT_TRUE(w.Enabled(IDC_BUTTON_EXTRACT));

        // Into the first directory or logical disk and back out, by keys.
        for (int r = 1; r < w.List().rowCount(); ++r) {
            const BKCatalogEntry e = w.dlg.Manager().EntryAt(r);
            if (!(e.flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK)) || e.recordType == FS_RECORD_LINK) continue;
            w.Focus(r);
            w.Key(Qt::Key_Return);
            EXPECT_TRUE(w.messages.empty()) << w.messages[0].toStdString();
            EXPECT_NE(w.dlg.PathText(), QStringLiteral("/"));
            w.Focus(0);
            w.Key(Qt::Key_PageUp, Qt::ControlModifier);
            EXPECT_EQ(w.dlg.PathText(), QStringLiteral("/"));
            break;
        }
        EXPECT_TRUE(w.messages.empty()) << w.messages[0].toStdString();
        EXPECT_EQ(ReadFile(image), before);
    }
}

TEST(BrelvikWindow, CommandLineTailIsTrimmedOfBlanksThenQuotes) {
    const struct {
        const char* tail;
        const char* path;
    } kCases[] = {
        {"  \"/x/disk.img\"  ", "/x/disk.img"},
        {"  \"\"", ""},
        {"\" \"", " "},
        {"\"  lead.img\"", "  lead.img"},
        {"\t/x/a b.img\r\n", "/x/a b.img"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CBrelvikDlg::TrimCommandTail(QString::fromUtf8(c.tail)), QString::fromUtf8(c.path)) << c.tail;
    // The blank left by a quote, a blank and a quote is tried as a path.
    Sandbox box;
    Window w(QStringLiteral("\" \""));
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].startsWith(QStringLiteral("Какая-то ошибка при чтении файла образа")));
}

TEST(BrelvikWindow, ResultBoxesByCode) {
    const struct {
        uint32_t code;
        unsigned flags;
        bool shown;
        const char* text;
        unsigned shownFlags;
    } kCases[] = {
        {7, 0, true, "Ошибка чтения файла образа.", MB_ICONWARNING},
        {25, MB_ICONERROR, true, "Закончились номера для директорий.", MB_ICONERROR},
        {26, 0, true, "Ошибочный параметр в IMAGE_ERROR_NUMBER", MB_ICONWARNING},
        {0x10002, MB_ICONINFORMATION, true, "Недостаточно места на диске.", MB_ICONERROR},
        {0x10005, MB_ICONINFORMATION, true, "Ошибочный параметр в ADDOP_ERRORS", MB_ICONINFORMATION},
        {0x20000, 0, false, "", 0},
    };
    Sandbox box;
    Window w;
    for (const auto& c : kCases) {
        w.messages.clear();
        w.flagsSeen.clear();
        w.dlg.ShowResult(c.flags, c.code);
        ASSERT_EQ(w.messages.size(), c.shown ? 1u : 0u) << c.code;
        if (!c.shown) continue;
        EXPECT_EQ(w.messages[0], QString::fromUtf8(c.text));
        EXPECT_EQ(w.flagsSeen[0], c.shownFlags);
    }
}

TEST(BrelvikWindow, ImageFolderModeListsFoldersAndImagesAndFindsItsWayBack) {
    Sandbox box;
    const fs::path images = box.root / "images";
    fs::create_directories(images / "Beta");
    fs::create_directories(images / "alpha");
    const fs::path img = box.Copy("disks/MKDOS210.bkd", "images/x.IMG");
    if (img.empty()) GTEST_SKIP() << "test data not found: disks/MKDOS210.bkd";
    WriteFile(images / "notes.txt", "not an image");
    WriteFile(images / "junk.bkd", std::string(100, 'j'));
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quendrel prod."), QStringLiteral("Brelvik"));
        s.setValue(QStringLiteral("ImagesPath"), Q(images));
    }
    Window w;
    ASSERT_EQ(w.List().GetMode(), CBKListCtrl::Mode::ImageFolder);
    // Up item, folders, images; each group in code-unit order.
    std::vector<QString> names;
    for (int r = 0; r < w.List().rowCount(); ++r) names.push_back(w.Cell(r, 0));
    EXPECT_EQ(names, (std::vector<QString>{"..", "Beta", "alpha", "junk.bkd", "x.IMG"}));
    EXPECT_EQ(w.Cell(1, 1), QStringLiteral("<Папка>"));
    EXPECT_TRUE(w.List().item(1, 0)->font().bold());
    EXPECT_EQ(w.Cell(4, 1), QStringLiteral("819200"));
    EXPECT_EQ(w.Cell(4, 2), QStringLiteral("MKDOS"));
    EXPECT_EQ(w.Cell(3, 2), QStringLiteral("Ошибка чтения"));
    EXPECT_FALSE(w.Enabled(IDC_BUTTON_EXTRACT));
    EXPECT_EQ(w.dlg.InfoText(), QStringLiteral("Файл образа не загружен."));

    // Into "alpha" and back: the folder's item is selected again.
    w.Focus(2);
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.dlg.PathText(), Q(images / "alpha"));
    ASSERT_EQ(w.Cell(0, 0), QStringLiteral(".."));
    w.Focus(0);
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.dlg.PathText(), Q(images));
    EXPECT_EQ(w.List().FocusIndex(), 2);

    // The image opens; ".." at its root comes back to the folder.
    w.Focus(4);
    w.Key(Qt::Key_Return);
    ASSERT_EQ(w.List().GetMode(), CBKListCtrl::Mode::Catalog);
    EXPECT_EQ(w.dlg.StatusBar()->PaneText(1), QStringLiteral("MKDOS"));
    EXPECT_TRUE(w.Enabled(IDC_BUTTON_ADD));
    w.Focus(0);
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.List().GetMode(), CBKListCtrl::Mode::ImageFolder);
    EXPECT_FALSE(w.Enabled(IDC_BUTTON_ADD));
    EXPECT_EQ(w.dlg.StatusBar()->PaneText(0), QString());
    EXPECT_TRUE(w.dlg.ImagePath().isEmpty());
    EXPECT_TRUE(w.messages.empty());
}

// A logical disk inside an MKDOS disk: Enter opens the disk it holds (a
// MicroDOS disk here), a file added there lands in the logical disk's own
// blocks, and ".." at its root comes back to the enclosing disk.
TEST(BrelvikWindow, LogicalDiskOpensInsideTheImageAndLeavesBack) {
    Sandbox box;
    const fs::path image = box.Blank();
    const fs::path in = box.root / "in";
    fs::create_directories(in);
    const std::vector<uint8_t> inner = layout::Blank(layout::Kind::MicroDos, 100);
    std::ofstream(in / "WORK", std::ios::binary)
        .write(reinterpret_cast<const char*>(inner.data()), std::streamsize(inner.size()));
    WriteFile(in / "NOTE.TXT", "inside");
    {
        Window w(Q(image));
        w.dialogs.push_back(Pick(in, {"WORK"}));
        w.Command(QKeySequence(Qt::Key_F5));
        ASSERT_GE(w.Row("WORK"), 0);
    }
    // The first record of the catalogue becomes a logical disk: status 2.
    std::vector<uint8_t> bytes = ReadFile(image);
    ASSERT_EQ(bytes[0502], 'W');
    bytes[0500] = 2;
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Window w(Q(image));
    const int row = w.Row("WORK");
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.Cell(row, 1), QStringLiteral("LOG"));
    const BKCatalogEntry log = w.dlg.Manager().EntryAt(row);
    w.Focus(row);
    w.Key(Qt::Key_Return);
    ASSERT_TRUE(w.messages.empty()) << w.messages[0].toStdString();
    EXPECT_EQ(w.dlg.StatusBar()->PaneText(1), QStringLiteral("MicroDOS"));
    EXPECT_EQ(w.dlg.StatusBar()->PaneText(2), QStringLiteral("50кб"));
    EXPECT_EQ(w.dlg.PathText(), QStringLiteral("/WORK/"));
    EXPECT_EQ(w.dlg.Manager().DiskDepth(), 1u);
    w.dialogs.push_back(Pick(in, {"NOTE.TXT"}));
    w.Command(QKeySequence(Qt::Key_F5));
    ASSERT_GE(w.Row("NOTE.TXT"), 0);

    w.Focus(0);
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.dlg.StatusBar()->PaneText(1), QStringLiteral("MKDOS"));
    EXPECT_EQ(w.dlg.PathText(), QStringLiteral("/"));
    EXPECT_EQ(w.dlg.Manager().DiskDepth(), 0u);
    EXPECT_GE(w.Row("WORK"), 0);
    EXPECT_EQ(w.List().GetMode(), CBKListCtrl::Mode::Catalog);
    EXPECT_TRUE(w.messages.empty());

    // The logical disk read on its own, at its place in the image.
    DiskProbeResult p = ProbeDiskImage(image, uint32_t(log.startBlock) * 512);
    ASSERT_EQ(p.osType, DISK_OS_TYPE::MICRODOS);
    p.imageSize = uint32_t(log.size);
    auto inside = CreateFileSystem(p);
    ASSERT_TRUE(inside && inside->Open());
    const auto files = fsinv::TakeSnapshot(*inside).files;
    ASSERT_EQ(files.count(L"NOTE.TXT"), 1u);
    EXPECT_EQ(files.at(L"NOTE.TXT").data, Bytes("inside"));
}

// F5 adds through the picker, with each answer to the question for a file
// of the same name; F7 brings the files back byte for byte.
TEST(BrelvikWindow, AddWithEveryOverwriteAnswerThenExtractTheSameBytes) {
    const struct {
        const char* name;
        int answer;
        const char* expectA;
        bool expectB;
    } kCases[] = {
        {"yes", IDYES, "second", true}, {"no", IDNO, "first", true}, {"cancel", IDCANCEL, "first", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const fs::path image = box.Blank();
        const fs::path one = box.root / "one", two = box.root / "two";
        fs::create_directories(one);
        fs::create_directories(two);
        WriteFile(one / "A.TXT", "first");
        WriteFile(two / "A.TXT", "second");
        WriteFile(two / "B.TXT", std::string(3000, 'b'));
        Window w(Q(image));
        ASSERT_TRUE(w.Enabled(IDC_BUTTON_ADD));
        w.dialogs.push_back(Pick(one, {"A.TXT"}));
        w.Command(QKeySequence(Qt::Key_F5));
        EXPECT_EQ(w.dlg.LoadPath(), Q(one));
        w.dialogs.push_back(Pick(two, {"A.TXT", "B.TXT"}));
        w.answers = {c.answer};
        w.Command(QKeySequence(Qt::Key_F5));
        ASSERT_EQ(w.messages.size(), 1u);
        EXPECT_EQ(w.messages[0], QStringLiteral("Файл \"A.TXT\" уже существует. Перезаписать?"));
        EXPECT_EQ(w.flagsSeen[0], unsigned(MB_YESNOCANCEL | MB_ICONINFORMATION));
        const auto files = Files(image);
        EXPECT_EQ(files.at(L"A.TXT"), Bytes(c.expectA));
        EXPECT_EQ(files.count(L"B.TXT"), c.expectB ? 1u : 0u);

        // Everything out again through F7.
        const fs::path out = box.root / "out";
        fs::create_directories(out);
        w.folderAnswer = Q(out);
        w.List().MarkAll();
        w.Command(QKeySequence(Qt::Key_F7));
        EXPECT_EQ(w.dlg.StoresPath(), Q(out));
        EXPECT_EQ(ReadFile(out / "A.TXT"), Bytes(c.expectA));
        if (c.expectB) {
            EXPECT_EQ(ReadFile(out / "B.TXT"), Bytes(std::string(3000, 'b')));
        }
        EXPECT_EQ(w.messages.size(), 1u);
        if (c.answer != IDYES) continue;

        // Once more into the same folder, where B.TXT is now a link that
        // leads out: nothing there is written over or followed.
        fs::remove(out / "B.TXT");
        WriteFile(box.root / "outside.txt", "keep");
        fs::create_symlink(box.root / "outside.txt", out / "B.TXT");
        w.List().MarkAll();
        w.Command(QKeySequence(Qt::Key_F7));
        EXPECT_EQ(ReadFile(box.root / "outside.txt"), Bytes("keep"));
        EXPECT_EQ(ReadFile(out / "A.TXT"), Bytes("second"));
        EXPECT_EQ(ReadFile(out / "A_1.TXT"), Bytes("second"));
        EXPECT_EQ(ReadFile(out / "B_1.TXT"), Bytes(std::string(3000, 'b')));
        EXPECT_EQ(w.messages.size(), 1u);
    }
}

// What a disk cannot do stays greyed, also from the keys, the list's
// requests and dropped files; a dropped file that is no image is refused.
TEST(BrelvikWindow, CommandsFollowTheDisksCapabilitiesAlsoForDrops) {
    Sandbox box;
    const fs::path image = box.root / "msdos.img";
    if (std::system(("mkfs.fat -C -n PCDISK '" + image.string() + "' 720 >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.fat not installed";
    ASSERT_EQ(ProbeDiskImage(image).osType, DISK_OS_TYPE::MSDOS);
    const std::vector<uint8_t> before = ReadFile(image);
    Window w(Q(image));
    ASSERT_TRUE(w.messages.empty());
    EXPECT_TRUE(w.Enabled(IDC_BUTTON_EXTRACT));
    for (int id : {IDC_BUTTON_ADD, IDC_BUTTON_DELETE, IDC_BUTTON_RENAME}) EXPECT_FALSE(w.Enabled(id)) << id;
    // The focused up-link is nothing to view.
    EXPECT_FALSE(w.Enabled(IDC_BUTTON_VIEW));
    // The list asks to enable what the disk does not allow: it stays off.
    w.dlg.OnSetControlState(IDC_BUTTON_DELETE, true);
    w.dlg.OnSetControlState(ID_CHANGE_ADDRESS, true);
    EXPECT_FALSE(w.Enabled(IDC_BUTTON_DELETE));
    EXPECT_FALSE(w.dlg.GetControlState(ID_CHANGE_ADDRESS));
    // The keys of greyed commands do nothing: no picker, no question.
    bool asked = false;
    w.dialogs.push_back([&](CBaseDialog&) {
        asked = true;
        return int(IDCANCEL);
    });
    for (auto key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F8, Qt::Key_Delete}) w.Command(QKeySequence(key));
    EXPECT_FALSE(asked);
    // A drop on the list is refused without a word.
    WriteFile(box.root / "drop.txt", std::string(4096, 'd'));
    EXPECT_FALSE(w.dlg.AcceptsDrop());
    w.dlg.OnAddDroppedFiles({Q(box.root / "drop.txt")});
    EXPECT_TRUE(w.messages.empty());
    EXPECT_EQ(ReadFile(image), before);
    // A file dropped on the window that is no image: said, the disk stays.
    const int rows = w.List().rowCount();
    w.dlg.OpenDroppedImage(Q(box.root / "drop.txt"));
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0], QStringLiteral("Неопознанная файловая система образа."));
    EXPECT_EQ(w.List().rowCount(), rows);
    EXPECT_EQ(w.dlg.ImagePath(), Q(image));

    // Without a disk a drop on the list says that no image is open; Enter
    // on the empty list and on the window does nothing.
    Window empty;
    empty.Key(Qt::Key_Return);
    QTest::keyClick(&empty.dlg, Qt::Key_Return);
    EXPECT_TRUE(empty.dlg.isVisible());
    EXPECT_TRUE(empty.dlg.AcceptsDrop());
    empty.dlg.OnAddDroppedFiles({Q(box.root / "drop.txt")});
    ASSERT_EQ(empty.messages.size(), 1u);
    EXPECT_EQ(empty.messages[0], QStringLiteral("Файл образа не открыт."));
}

// F6 asks for each selected file in turn; Alt+A only for files; a rename
// the disk refuses is said.
TEST(BrelvikWindow, RenameAndLoadAddressDialogs) {
    Sandbox box;
    const fs::path image = box.Blank();
    fs::create_directories(box.root / "in" / "DIR");
    WriteFile(box.root / "in" / "A.TXT", "aaa");
    WriteFile(box.root / "in" / "B.TXT", "bbb");
    Window w(Q(image));
    // OK in the picker with nothing selected adds nothing.
    const std::vector<uint8_t> blank = ReadFile(image);
    w.dialogs.push_back(Pick(box.root / "in", {}));
    w.Command(QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(w.dialogs.empty());
    EXPECT_TRUE(w.dlg.LoadPath().isEmpty());
    EXPECT_EQ(ReadFile(image), blank);
    w.dialogs.push_back(Pick(box.root / "in", {"A.TXT", "B.TXT", "DIR"}));
    w.Command(QKeySequence(Qt::Key_F5));
    ASSERT_GE(w.Row("B.TXT"), 0);

    // Two files marked: the first answer changes nothing, the second renames.
    w.Focus(w.Row("A.TXT"));
    w.Key(Qt::Key_Insert);
    w.List().ToggleMark(w.Row("B.TXT"));
    QString first, second;
    w.dialogs.push_back(Type(QStringLiteral("A.TXT"), &first));
    w.dialogs.push_back(Type(QStringLiteral("C.TXT"), &second));
    w.Command(QKeySequence(Qt::Key_F6));
    EXPECT_EQ(first, QStringLiteral("A.TXT"));
    EXPECT_EQ(second, QStringLiteral("B.TXT"));
    EXPECT_GE(w.Row("C.TXT"), 0);
    EXPECT_EQ(w.Row("B.TXT"), -1);
    EXPECT_EQ(Files(image).at(L"C.TXT"), Bytes("bbb"));

    // The directory and a file marked: one address question, in octal.
    w.List().ClearMarks();
    w.List().ToggleMark(w.Row("DIR"));
    w.List().ToggleMark(w.Row("A.TXT"));
    QString shown;
    w.dialogs.push_back(Type(QStringLiteral("1777"), &shown));
    w.Command(QKeySequence(Qt::ALT | Qt::Key_A));
    EXPECT_TRUE(w.dialogs.empty());
    EXPECT_EQ(shown, QStringLiteral("001000"));
    EXPECT_EQ(w.Cell(w.Row("A.TXT"), 3), QStringLiteral("1777"));

    EXPECT_TRUE(w.messages.empty());
}

// Permission checks for this thread also when it runs as root (root may
// write any file otherwise): the file's own mode decides, as for a user.
class AsPlainUser {
public:
    AsPlainUser() {
        m_head = {_LINUX_CAPABILITY_VERSION_3, 0};
        m_ok = syscall(SYS_capget, &m_head, m_saved) == 0;
        if (!m_ok) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = syscall(SYS_capset, &m_head, reduced) == 0;
    }
    ~AsPlainUser() {
        if (m_ok) syscall(SYS_capset, &m_head, m_saved);
    }
    bool Ok() const { return m_ok; }

private:
    __user_cap_header_struct m_head{};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

// An image the user may only read: every command that would write is
// refused with the disk's message, and not a byte changes.
TEST(BrelvikWindow, ReadOnlyImageIsNeverWritten) {
    Sandbox box;
    const fs::path image = box.Blank();
    fs::create_directories(box.root / "in");
    WriteFile(box.root / "in" / "A.TXT", "aaa");
    {
        Window w(Q(image));
        w.dialogs.push_back(Pick(box.root / "in", {"A.TXT"}));
        w.Command(QKeySequence(Qt::Key_F5));
        ASSERT_GE(w.Row("A.TXT"), 0);
    }
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    AsPlainUser user;
    if (!user.Ok()) GTEST_SKIP() << "this thread's capabilities cannot be changed";
    const std::vector<uint8_t> before = ReadFile(image);
    Window w(Q(image));
    ASSERT_TRUE(w.messages.empty());
    EXPECT_EQ(w.dlg.StatusBar()->PaneText(4), QStringLiteral("R"));
    const QString refused = QStringLiteral("Файл образа защищён от записи.");

    w.Focus(w.Row("A.TXT"));
    w.dialogs.push_back(Type(QStringLiteral("B.TXT")));
    w.Command(QKeySequence(Qt::Key_F6));
    w.dialogs.push_back(Type(QStringLiteral("2000")));
    w.Command(QKeySequence(Qt::ALT | Qt::Key_A));
    w.Focus(w.Row("A.TXT"));
    w.Command(QKeySequence(Qt::Key_Delete));
    WriteFile(box.root / "in" / "NEW.TXT", "new");
    w.dialogs.push_back(Pick(box.root / "in", {"NEW.TXT"}));
    w.Command(QKeySequence(Qt::Key_F5));
    w.dlg.OnAddDroppedFiles({Q(box.root / "in" / "NEW.TXT")});
    ASSERT_EQ(w.messages.size(), 5u);
    for (const QString& m : w.messages) EXPECT_EQ(m, refused);
    EXPECT_TRUE(w.dialogs.empty());
    EXPECT_EQ(ReadFile(image), before);
    EXPECT_GE(w.Row("A.TXT"), 0);
}

TEST(BrelvikWindow, OpenImageFilterTakesEitherCase) {
    EXPECT_EQ(ImageFileFilter(QStringLiteral("Образ диска БК (.img; .bkd; .dsk)|*.img;*.bkd;*.dsk|Все файлы (*.*)|*.*||")),
              QStringLiteral("Образ диска БК (.img; .bkd; .dsk) (*.img *.IMG *.bkd *.BKD *.dsk *.DSK);;"
                             "Все файлы (*.*) (*.*)"));
}

TEST(BrelvikWindow, AddressDialogReadsOctal) {
    EXPECT_EQ(ParseOctalAddress(QStringLiteral("1777")), 01777);
    EXPECT_EQ(ParseOctalAddress(QStringLiteral("9")), 0);
    EXPECT_EQ(ParseOctalAddress(QStringLiteral("")), 0);
    EXPECT_EQ(ParseOctalAddress(QStringLiteral("1238")), 0123);
    EXPECT_EQ(ParseOctalAddress(QStringLiteral("377777")), 0177777);
    Sandbox box;
    CChangeAddrDlg dlg(1000);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.Edit()->text(), QStringLiteral("001750"));
    // The box takes digits only.
    dlg.Edit()->clear();
    QTest::keyClicks(dlg.Edit(), QStringLiteral("7x7"));
    EXPECT_EQ(dlg.Edit()->text(), QStringLiteral("77"));
    static_cast<QDialog&>(dlg).accept();
    EXPECT_EQ(dlg.GetAddress(), 077);
}

// The catalogue's order and colours, and the marking keys.
TEST(BrelvikWindow, ListOrderColoursAndMarkingKeys) {
    EXPECT_EQ(CBKListCtrl::CatalogColor(FS_ATTR_DIR | FS_ATTR_DELETED, 0), 0xCCCCCCu);
    EXPECT_EQ(CBKListCtrl::CatalogColor(FS_ATTR_PROTECTED | FS_ATTR_HIDDEN, 0), 0x666666u);
    EXPECT_EQ(CBKListCtrl::CatalogColor(FS_ATTR_PROTECTED, 0), 0xA00000u);
    EXPECT_EQ(CBKListCtrl::CatalogColor(FS_ATTR_LOGDISK | FS_ATTR_BAD, 0), 0x0000CCu);
    EXPECT_TRUE(CBKListCtrl::CatalogBold(FS_ATTR_DIR | FS_ATTR_DELETED));

    Sandbox box;
    const fs::path image = box.Blank();
    const fs::path in = box.root / "in";
    for (const char* d : {"ZDIR", "ADIR"}) fs::create_directories(in / d);
    for (const char* f : {"C.TXT", "A.TXT", "B.TXT"}) WriteFile(in / f, f);
    Window w(Q(image));
    w.dialogs.push_back(Pick(in, {"ZDIR", "C.TXT", "ADIR", "A.TXT", "B.TXT"}));
    w.Command(QKeySequence(Qt::Key_F5));
    std::vector<QString> names;
    for (int r = 0; r < w.List().rowCount(); ++r) names.push_back(w.Cell(r, 0));
    EXPECT_EQ(names, (std::vector<QString>{"..", "ADIR", "ZDIR", "A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_TRUE(w.List().item(1, 0)->font().bold());
    EXPECT_FALSE(w.List().item(3, 0)->font().bold());
    EXPECT_EQ(w.List().item(1, 0)->font().weight(), QFont::Black);

    // Ctrl+A marks everything; Down then clears the marks first.
    w.Focus(1);
    w.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.List().Selection().size(), 6u);
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w.List().Selection(), std::vector<int>{2});
    EXPECT_FALSE(w.List().IsMarked(1));
    // A alone does nothing.
    w.Key(Qt::Key_A);
    EXPECT_EQ(w.List().Selection(), std::vector<int>{2});
    // Insert marks and moves on; on the last item the focus stays there.
    w.Key(Qt::Key_Insert);
    EXPECT_TRUE(w.List().IsMarked(2));
    EXPECT_EQ(w.List().FocusIndex(), 3);
    w.Focus(5);
    w.Key(Qt::Key_Insert);
    EXPECT_TRUE(w.List().IsMarked(5));
    EXPECT_EQ(w.List().FocusIndex(), 5);
    // Down keeps a marked item selected.
    w.Key(Qt::Key_Up);
    EXPECT_EQ(w.List().Selection(), (std::vector<int>{4, 5}));

    // Click on 2, Shift-click on 5: 2 to 5 are marked.
    const auto click = [&](int row, Qt::KeyboardModifiers mods) {
        const QRect r = w.List().visualRect(w.List().model()->index(row, 0));
        QTest::mouseClick(w.List().viewport(), Qt::LeftButton, mods, r.center());
    };
    click(2, Qt::NoModifier);
    click(5, Qt::ShiftModifier);
    for (int r = 2; r <= 5; ++r) EXPECT_TRUE(w.List().IsMarked(r)) << r;
    EXPECT_FALSE(w.List().IsMarked(1));
    EXPECT_EQ(w.List().Selection(), (std::vector<int>{2, 3, 4, 5}));
    // Ctrl-click takes one out again.
    click(3, Qt::ControlModifier);
    EXPECT_EQ(w.List().Selection(), (std::vector<int>{2, 4, 5}));

    // Ctrl+PgDn on a file is a plain PgDn; on a directory it enters it.
    w.Focus(3);
    w.Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w.dlg.PathText(), QStringLiteral("/"));
    w.Focus(1);
    w.Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w.dlg.PathText(), QStringLiteral("/ADIR/"));
    w.Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w.dlg.PathText(), QStringLiteral("/"));
    EXPECT_TRUE(w.messages.empty());
}

// F3 hands a text file to the viewer, Enter too; F4 opens the sprite window.
TEST(BrelvikWindow, TextAndSpriteViews) {
    Sandbox box;
    const fs::path image = box.Blank();
    WriteFile(box.root / "HELLO.TXT", "HI\n");
    Window w(Q(image));
    w.dialogs.push_back(Pick(box.root, {"HELLO.TXT"}));
    w.Command(QKeySequence(Qt::Key_F5));
    w.Focus(w.Row("HELLO.TXT"));
    w.Command(QKeySequence(Qt::Key_F3));
    w.Key(Qt::Key_Return);
    ASSERT_EQ(w.viewed.size(), 2u);
    // UTF-16 with its byte-order mark, CR LF line ends; the file is still
    // there for a viewer that opens it late.
    const std::vector<uint8_t> text = {0xFF, 0xFE, 'H', 0, 'I', 0, '\r', 0, '\n', 0};
    EXPECT_EQ(w.viewedBytes[0], text);
    EXPECT_TRUE(fs::exists(w.viewed[0]));
    EXPECT_EQ(ReadFile(w.viewed[1]), text);

    w.Command(QKeySequence(Qt::Key_F4));
    CSprWnd* sprite = w.dlg.findChild<CSprWnd*>();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->windowTitle(), QStringLiteral("SpriteView: HELLO.TXT"));
    EXPECT_EQ(sprite->View()->Picture()->Length(), 3u);
    EXPECT_TRUE(sprite->isVisible());
    sprite->close();
}

TEST(BrelvikWindow, SettingsAreReadAsYesOrOneAndStoredOnClose) {
    const struct {
        const char* value;
        bool checked;
    } kCases[] = {{"Yes", true}, {"1", true}, {"yes", false}, {"No", false}, {"", false}};
    for (const auto& c : kCases) {
        Sandbox box;
        {
            QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quendrel prod."),
                        QStringLiteral("Brelvik"));
            s.setValue(QStringLiteral("UseBin"), QString::fromUtf8(c.value));
        }
        Window w;
        EXPECT_EQ(w.dlg.UseBinBox()->isChecked(), c.checked) << c.value;
        // The long form is offered only with the header on.
        EXPECT_EQ(w.dlg.UseLongBinBox()->isEnabled(), c.checked) << c.value;
        EXPECT_EQ(w.dlg.Manager().m_bUseBin, c.checked) << c.value;
    }
    Sandbox box;
    {
        Window w;
        QTest::mouseClick(w.dlg.UseBinBox(), Qt::LeftButton);
        QTest::mouseClick(w.dlg.AnalyseBox(), Qt::LeftButton);
        w.dlg.SetImagesPath(Q(box.root));
        QTest::mouseClick(w.dlg.findChild<QPushButton*>(QString::number(IDC_BUTTON_CLOSE)), Qt::LeftButton);
        EXPECT_EQ(w.dlg.result(), int(IDOK));
    }
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quendrel prod."), QStringLiteral("Brelvik"));
    EXPECT_EQ(s.value(QStringLiteral("UseBin")).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(s.value(QStringLiteral("UseLongBin")).toString(), QStringLiteral("No"));
    EXPECT_EQ(s.value(QStringLiteral("UseAnalyseExtract")).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(s.value(QStringLiteral("ImagesPath")).toString(), Q(box.root));
}

TEST(BrelvikWindow, ToolEntryAnswersOnlyTheRequestWord) {
    uint32_t request = kToolsRequest + 1, caption = 55, argument = 66;
    EXPECT_EQ(GetToolsParam(&request, &caption, &argument), -1);
    EXPECT_EQ(request, kToolsRequest + 1);
    EXPECT_EQ(caption, 55u);
    EXPECT_EQ(argument, 66u);
    request = kToolsRequest;
    EXPECT_EQ(GetToolsParam(&request, &caption, &argument), 0);
    EXPECT_EQ(request, kToolsReplyExplorer);
    EXPECT_EQ(request & kToolsReplyPrefixMask, kToolsReplyPrefix);
    EXPECT_EQ(caption, 120u);
    EXPECT_EQ(argument, 121u);

    std::string line;
    EXPECT_EQ(ToolsParamCommand(std::to_string(kToolsRequest).c_str(), line), 0);
    EXPECT_EQ(line, "0x544F4C01\t120\tBrelvik\t121\t\"\"");
    for (const char* bad : {"0", "0x4D565255", "word", "", "-1", "99999999999"}) {
        EXPECT_EQ(ToolsParamCommand(bad, line), 1) << bad;
        EXPECT_EQ(line, "");
    }
}

}  // namespace
