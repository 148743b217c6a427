// The drive buttons, the tape command, the Tools menu and a drive's image
// opened in the explorer, on Movra's main frame as a person uses them: the
// file questions answered in place of the dialogs, real programs in the
// Tools folder.
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QToolBar>
#include <QToolButton>
#include <fstream>
#include <sys/stat.h>

#include "base/ToolsEntry.h"
#include "shell/ToolsFolder.h"
#include "shell/app/FileChooser.h"
#include "tests/core/machine/MachineRig.h"
#include "tests/shell/app_commands/AppFixture.h"

namespace fs = std::filesystem;

namespace {

struct DrivesTools : apptest::AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        if (IsSkipped()) return;
        testdata::SetRomKeys({{40099, "disk_326.rom"}});
        for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, fs::path(L"<empty>"));
    }
    void TearDown() override {
        SetFileChooser({});
        AppFixture::TearDown();
    }
    // The frame made again, reading the Tools folder `tools`.
    void Reopen(const fs::path& tools) {
        p.StopEmulation();
        p.RemoveAllDevices();
        frame.reset();
        g_ToolsFolder = tools;
        frame = std::make_unique<CMainFrame>(p);
        frame->SetSound(sound.get());
        frame->runDialog = [this](QDialog& d) { return Answer(d); };
    }
    fs::path CopyImage(const char* name) {
        fs::create_directories(dir / "img");
        const fs::path to = dir / "img" / name;
        fs::copy_file(testdata::Path(std::string("disks/") + name), to, fs::copy_options::overwrite_existing);
        return to;
    }
    // A shell script in the Tools folder.
    void Script(const std::string& name, const std::string& body) {
        fs::create_directories(dir / "Tools");
        const fs::path p = dir / "Tools" / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        ::chmod(p.c_str(), 0755);
    }
    CFDDStd326* Floppy() { return dynamic_cast<CFDDStd326*>(p.GetFDD()); }
    QMenu* DriveMenu(int n) { return Command(32834 + n)->menu(); }
    // What the drive's pop-up shows as it opens.
    void OpenDriveMenu(int n) { emit DriveMenu(n)->aboutToShow(); }
    std::string ImageItem(int n) { return Command(32846 + n)->text().toStdString(); }
};

TEST_F(DrivesTools, ChosenFloppyImageBootsMkdosFromTheToolbar) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    // Without a floppy controller the drive buttons stay greyed.
    ASSERT_TRUE(Start(1));
    frame->UpdateCommandStates();
    EXPECT_FALSE(Command(32834)->isEnabled());

    ASSERT_TRUE(Start(4));  // BK-0010-01 with the standard controller
    frame->UpdateCommandStates();
    for (int n = 0; n < 4; ++n) EXPECT_TRUE(Command(32834 + n)->isEnabled()) << n;
    // The button sits on the standard toolbar and drops down its menu.
    auto* bar = frame->findChild<QToolBar*>(QStringLiteral("59392"));
    ASSERT_NE(bar, nullptr);
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(Command(32834)));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);

    OpenDriveMenu(0);
    EXPECT_EQ(ImageItem(0), "<empty>");
    EXPECT_FALSE(Command(32842)->isVisible());

    // The image folder is made on its first use: a missing one would be
    // offered as the file's name.
    fs::remove_all(g_ImgFolder);
    const fs::path image = CopyImage("MKDOS210.bkd");
    FileChoice asked;
    SetFileChooser([&](const FileChoice& c) {
        asked = c;
        return QString::fromStdString(image.string());
    });
    Command(32834)->trigger();
    EXPECT_TRUE(fs::is_directory(g_ImgFolder));
    EXPECT_EQ(asked.preview, FileChoice::Preview::DiskImage);
    EXPECT_EQ(asked.folder.toStdString(), g_ImgFolder.string());
    EXPECT_EQ(g_Config.GetDriveImage(0), image);
    ASSERT_TRUE(Floppy()->IsAttached(0));
    OpenDriveMenu(0);
    EXPECT_EQ(ImageItem(0), image.string());
    // No explorer among the tools: its item stays hidden.
    EXPECT_FALSE(Command(32842)->isVisible());

    // The controller ROM boots the disk: MKDOS's file panel, as the floppy
    // tests reach it from the same image.
    p.StopEmulation();
    auto run = [this](double s) { p.RunTicks(int64_t(s * p.GetCurrentFrequency())); };
    run(1.0);
    for (const char* c = "S160000\n"; *c; ++c) {
        p.PressKey(uint8_t(*c == '\n' ? 012 : *c));
        run(0.06);
        p.ReleaseKeys();
        run(0.06);
    }
    run(20.0);
    EXPECT_EQ(machine::ScreenHash(p), 0xb6b1cbf285b5c417ull);

    // Detached: the drive is empty and so is its setting.
    Command(32838)->trigger();
    EXPECT_FALSE(Floppy()->IsAttached(0));
    EXPECT_EQ(g_Config.GetShortDriveImage(0), L"<empty>");
    OpenDriveMenu(0);
    EXPECT_EQ(ImageItem(0), "<empty>");
}

TEST_F(DrivesTools, TapeFileChosenWithItsPreviewStartsPlaying) {
    REQUIRE_TESTDATA("programs/games/KLAVES.BIN");
    ASSERT_TRUE(Start(1));
    g_Config.emulateLoadTapeOperations = false;
    FileChoice asked;
    SetFileChooser([&](const FileChoice& c) {
        asked = c;
        return QString::fromStdString(testdata::Path("programs/games/KLAVES.BIN").string());
    });
    frame->UpdateCommandStates();
    fs::remove_all(g_TapesFolder);
    Command(32831)->trigger();
    EXPECT_TRUE(fs::is_directory(g_TapesFolder));
    EXPECT_EQ(asked.preview, FileChoice::Preview::Tape);
    EXPECT_EQ(asked.suffix.toStdString(), "tap");
    ASSERT_NE(p.GetTape(), nullptr);
    EXPECT_TRUE(p.GetTape()->IsPlaying());
    // Greyed while the machine's own tape routines load.
    g_Config.emulateLoadTapeOperations = true;
    frame->UpdateCommandStates();
    EXPECT_FALSE(Command(32831)->isEnabled());
}

TEST_F(DrivesTools, TheToolsMenuListsTheSuitesTools) {
    const fs::path tools = testdata::BinDir() / "Tools";
    for (const char* name : {"Brelvik", "Gorvath", "Tilvo"}) {
        if (!fs::exists(tools / name)) GTEST_SKIP() << "not built: " << (tools / name).string();
    }
    Reopen(tools);
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles.join('|').toStdString(), "&Файл|&Конфигурация|&Управление|&Опции|&Отладка|&Вид|&Инструменты|&Справка");
    auto* menu = frame->findChild<QMenu*>(QStringLiteral("ToolsMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->menuAction()->isEnabled());
    QStringList items;
    for (QAction* a : menu->actions()) items << a->objectName() + '=' + a->text();
    EXPECT_EQ(items.join('|').toStdString(), "197=Brelvik|198=Gorvath|199=Tilvo");
    EXPECT_EQ(frame->Tools().explorer, 0);

    // An empty folder greys the menu.
    fs::create_directories(dir / "NoTools");
    Reopen(dir / "NoTools");
    menu = frame->findChild<QMenu*>(QStringLiteral("ToolsMenu"));
    EXPECT_FALSE(menu->menuAction()->isEnabled());
    EXPECT_TRUE(menu->actions().isEmpty());
}

TEST_F(DrivesTools, ToolStartsWithItsArgumentsWithoutAShell) {
    const fs::path out = dir / "ran.txt";
    Script("tool", "[ \"$1\" = --tools-param ] && { printf '0x544F4C00\\t1\\tMine\\t2\\t-a \"b c\"\\n'; exit 0; }\n"
                   "printf '%s|' \"$@\" > '" + out.string() + ".part'; mv '" + out.string() + ".part' '" + out.string() + "'");
    Reopen(dir / "Tools");
    ASSERT_EQ(frame->Tools().tools.size(), 1u);
    EXPECT_TRUE(frame->OnToolsCommand(0));
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(out), 20000);
    std::ifstream f(out);
    std::string args((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, "-a|b c|");
    EXPECT_FALSE(frame->OnToolsCommand(1));
}

// The explorer runs as a process of its own while Movra stays live; the
// drive lets go of the image meanwhile and takes it back afterwards.
TEST_F(DrivesTools, DriveImageOpensInTheExplorerAndComesBack) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    const fs::path seen = dir / "explorer.txt";
    const fs::path release = dir / "release";
    Script("explorer", "[ \"$1\" = --tools-param ] && { printf '0x544F4C01\\t120\\tBrelvik\\t121\\t\"\"\\n'; exit 0; }\n"
                       "printf '%s|' \"$@\" > '" + seen.string() + "'\n"
                       "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done");
    Reopen(dir / "Tools");
    ASSERT_EQ(frame->Tools().explorer, 0);
    ASSERT_TRUE(Start(4));
    // Nothing happens for a drive without an image.
    Command(32842)->trigger();
    EXPECT_FALSE(frame->ExplorerRunning());

    const fs::path image = CopyImage("MKDOS210.bkd");
    SetFileChooser([&](const FileChoice&) { return QString::fromStdString(image.string()); });
    frame->UpdateCommandStates();
    Command(32835)->trigger();  // drive B
    ASSERT_TRUE(Floppy()->IsAttached(1));
    OpenDriveMenu(1);
    EXPECT_TRUE(Command(32843)->isVisible());

    Command(32843)->trigger();
    ASSERT_TRUE(frame->ExplorerRunning());
    EXPECT_FALSE(p.IsThreadAlive());
    EXPECT_FALSE(Floppy()->IsAttached(1));
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(seen), 20000);
    // The window answers meanwhile; a second explorer is not started.
    Command(32843)->trigger();
    std::ofstream(release).put('x');
    QTRY_VERIFY_WITH_TIMEOUT(!frame->ExplorerRunning(), 20000);
    std::ifstream f(seen);
    std::string args((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, image.string() + "|");
    EXPECT_TRUE(Floppy()->IsAttached(1));
    EXPECT_TRUE(p.IsThreadAlive());
    EXPECT_EQ(g_Config.GetDriveImage(1), image);
}

}  // namespace
