// The main frame on a real BK-0010-01 (without its screen window): the
// menus' texts, the window layout and its stamp, the timers around a state
// save, a question the emulation thread asks while the UI waits for it to
// end, dropped files, the About box and the state-file preview.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QMenuBar>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <atomic>
#include <thread>

#include "common/BoxAnswers.h"
#include "common/QtAppSupport.h"
#include "shell/controls/HostMessages.h"
#include "base/Text.h"
#include "common/RecordingHost.h"
#include "common/RomKeys.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/azbk/AZBK.h"
#include "shell/StatePreview.h"
#include "shell/app/AboutDlg.h"
#include "shell/app/LoadMemoryDlg.h"
#include "shell/app/MainFrame.h"
#include "devices/screen/host/Screen.h"

namespace {

// The window layout goes to a folder of the test's own (App() sees to it).
void AppWithOwnSettings() { App(); }

// The workspace's values as the frame keeps them.
QVariant WorkspaceValue(const QString& key) {
    QSettings s(QStringLiteral("Quendrel prod."), QStringLiteral("MOVRAL2"));
    return s.value(QStringLiteral("Workspace/") + key);
}
void SetWorkspaceValue(const QString& key, const QVariant& v) {
    QSettings s(QStringLiteral("Quendrel prod."), QStringLiteral("MOVRAL2"));
    if (v.isNull()) s.remove(QStringLiteral("Workspace/") + key);
    else s.setValue(QStringLiteral("Workspace/") + key, v);
}

// The window as the program makes it, with the renderer plug-ins of the
// build's program folder.
class CTestFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    std::filesystem::path ProgramFolder() const override { return testdata::BinDir(); }
};

// A frame over its own platform, the settings in a scratch folder and the
// BK-0010-01 ROMs of the test data.
struct FrameTest : ::testing::Test {
    struct AppFirst {
        AppFirst() { AppWithOwnSettings(); }
    } app;
    void SetUp() override {
        REQUIRE_TESTDATA("roms/monit10.rom");
        host.programFolder = QDir(dir.path()).filesystemPath();
        {
            ScopedHost scoped(host);  // the settings file lives in the scratch folder
            g_Config.InitConfig(L"movra.ini");
        }
        testdata::SetBasic10RomKeys();
        testdata::SetRomKeys({{40060, "focal.rom"}, {40061, "tests.rom"}});
        g_Config.modelName = L"BK-0010-01";
        g_Config.FindBKModel();
        g_Config.pauseCPUAfterStart = false;
        frame = std::make_unique<CTestFrame>(p);
        previous = SetHost(frame.get());
    }
    // The view's screen window, drawn by the raster renderer (xvfb has no
    // OpenGL).
    CScreen* MakeScreen() {
        g_Config.screenRenderType = RENDER_DIB;
        if (frame->View()->CreateScreen() != 0) return nullptr;
        return frame->View()->Screen();
    }
    void TearDown() override {
        if (frame) {
            p.StopEmulation();
            p.RemoveAllDevices();
            SetHost(previous);
            frame.reset();
        }
    }
    QTemporaryDir dir;
    CRecordingHost host;
    CPlatform p;
    std::unique_ptr<CMainFrame> frame;
    CHost* previous = nullptr;
    // Boxes are answered in place of a person, never shown.
    CScopedBoxAnswers boxes;
};

TEST_F(FrameTest, MenusCarryTheProgramsTexts) {
    struct Item {
        const char* object;
        const char* text;
    };
    const Item items[] = {
        {"32830", "&Загрузить состояние..."}, {"32832", "&Сохранить состояние..."}, {"57665", "В&ыход"},
        {"32928", "Старт БК 0010Ш"},          {"33003", "Старт БК 0011М + AZBK"},    {"59393", "&Строка состояния"},
        {"57664", "&О программе..."},     {"32781", "&Рестарт БК"},            {"32927", "Максимальная скорость"},
        {"32861", "Включить &джойстик"},      {"32805", "Нет"},                      {"32815", "50"},
        {"32820", "Ост&анов CPU после запуска эмулятора"},                          {"32878", "&Цветной режим"},
        {"32887", "Свой"},                    {"33005", "Экран AZBK"},               {"215", "Office 2007 (чёрный стиль)"},
        {"32833", "С&криншот"},               {"32831", "Загрузить &ленту..."},      {"32916", "Раскладка клавиатуры ПК<->БК"},
    };
    for (const Item& i : items) {
        const QAction* a = frame->findChild<QAction*>(QString::fromLatin1(i.object));
        ASSERT_NE(a, nullptr) << i.object;
        EXPECT_EQ(a->text().toStdString(), i.text);
    }
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles.join('|').toStdString(), "&Файл|&Конфигурация|&Управление|&Опции|&Отладка|&Вид|&Инструменты|&Справка");
}

TEST_F(FrameTest, TheLayoutComesBackUnlessItsStampIsOfAnotherMake) {
    struct Case {
        const char* name;
        QVariant stamp;  // written before the next start; null: left as saved
        bool restored;
    };
    const Case cases[] = {
        {"stamp 22", QVariant(), true},
        {"older stamp", QVariant(21), false},
        {"stamp as text", QVariant(QStringLiteral("twenty-two")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->findChild<QToolBar*>(QStringLiteral("104"))->setVisible(false);
        frame->findChild<QToolBar*>(QStringLiteral("105"))->setVisible(true);
        frame->SaveLayout();
        if (!c.stamp.isNull()) SetWorkspaceValue(QStringLiteral("AppCode"), c.stamp);
        SetHost(previous);
        frame = std::make_unique<CTestFrame>(p);
        SetHost(frame.get());
        EXPECT_EQ(frame->findChild<QToolBar*>(QStringLiteral("104"))->isHidden(), c.restored);
        EXPECT_EQ(frame->findChild<QToolBar*>(QStringLiteral("105"))->isHidden(), !c.restored);
        EXPECT_EQ(WorkspaceValue(QStringLiteral("AppCode")).toInt(), 22);
    }
    SetWorkspaceValue(QStringLiteral("Layout"), QVariant());
    QSettings missing(QString::fromStdString((SettingsFolder() / "none.ini").string()), QSettings::IniFormat);
    EXPECT_TRUE(CMainFrame::CheckAppCode(missing));
    EXPECT_FALSE(CMainFrame::CheckAppCode(missing));
}

TEST_F(FrameTest, TimersStopAndStartAtOnceOnTheUiThreadAndAfterAPostFromOthers) {
    frame->OnStartTimers();
    EXPECT_TRUE(frame->TimersRunning());
    frame->OnStopTimers();
    EXPECT_FALSE(frame->TimersRunning());

    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, true));
    QTest::qWait(50);
    ASSERT_TRUE(frame->TimersRunning());
    // A state save: the timers are off during the write and on again after
    // it, with nothing left queued that would turn them off later.
    const std::filesystem::path state = QDir(dir.path()).filesystemPath() / "t.msf";
    ASSERT_TRUE(p.SaveStateFile(state));
    EXPECT_TRUE(frame->TimersRunning());
    QTest::qWait(50);
    EXPECT_TRUE(frame->TimersRunning());

    std::thread other([&] { frame->OnStopTimers(); });
    other.join();
    EXPECT_TRUE(frame->TimersRunning());  // posted: the UI thread acts on it in its loop
    EXPECT_TRUE(WaitFor([&] { return !frame->TimersRunning(); }));
}

TEST_F(FrameTest, AQuestionOfTheEmulationThreadIsAnsweredWhileTheUiWaitsForItToEnd) {
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, false));
    // TST @#177600 reads an I/O address nobody answers; then BR .
    p.PokeWord(01000, 005737);
    p.PokeWord(01002, 0177600);
    p.PokeWord(01004, 000777);
    p.GetCPU().SetPC(01000);
    g_Config.showDialogOnAccessViolation = true;

    // The person answers "Abort" to the box.
    boxes.answers.push_back(IDABORT);

    p.StartEmulation();
    // The UI thread does not look at its events: the question waits for it.
    for (int i = 0; i < 500 && !frame->QuestionPending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(frame->QuestionPending()) << "the machine did not ask about the bus error";

    std::atomic<bool> stopped{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!stopped) {
            fprintf(stderr, "StopEmulation waits for the emulation thread, which waits for the UI: deadlock\n");
            std::abort();
        }
    });
    p.StopEmulation();
    stopped = true;
    watchdog.join();
    g_Config.showDialogOnAccessViolation = false;
    EXPECT_FALSE(p.IsThreadAlive());
    ASSERT_EQ(boxes.asked.size(), 1u) << boxes.Texts();
    EXPECT_TRUE(boxes.asked[0].text.contains(QStringLiteral("177600"))) << boxes.Texts();
    EXPECT_EQ(boxes.asked[0].flags & 0xF, unsigned(MB_ABORTRETRYIGNORE));
    EXPECT_FALSE(frame->QuestionPending());
}

// A box the machine raises while it is built (a ROM file gone) is put to
// the answerer, never shown: a window test goes on at once, and the machine
// is built all the same.
TEST_F(FrameTest, ABoxOfTheMachineIsAnsweredNeverShown) {
    testdata::SetRomKeys({{40062, "no-such-basic.rom"}});
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, true));
    EXPECT_NE(p.GetBoard(), nullptr);
    ASSERT_EQ(boxes.asked.size(), 1u) << boxes.Texts();
    EXPECT_TRUE(boxes.asked[0].text.contains(QStringLiteral("no-such-basic.rom"))) << boxes.Texts();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    testdata::SetBasic10RomKeys();
}

TEST_F(FrameTest, ADroppedStateFileLoadsOtherFilesAreLeftAlone) {
    // A state of the BK-0010-01 with 32 KB more memory.
    g_Config.modelName = L"BK-0010-01_EXT32RAM";
    g_Config.FindBKModel();
    ASSERT_TRUE(frame->Controller().CreateConfiguration(g_Config.modelIndex, true));
    const std::filesystem::path state = QDir(dir.path()).filesystemPath() / "ext.msf";
    ASSERT_TRUE(p.SaveStateFile(state));
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, true));
    ASSERT_EQ(g_Config.modelIndex, 1);

    const QString text = dir.path() + "/notes.txt";
    QFile(text).open(QIODevice::WriteOnly);
    EXPECT_EQ(frame->OnOpenDroppedFile(text), 1);
    EXPECT_EQ(g_Config.modelIndex, 1);

    // Two files dropped: the first is opened.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdWString(state.wstring())), QUrl::fromLocalFile(text)});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QApplication::sendEvent(frame.get(), &drop);
    EXPECT_EQ(g_Config.modelIndex, 3);
    EXPECT_TRUE(boxes.asked.empty()) << boxes.Texts();
    // The title: the configuration, then the program and its version.
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("БК 0010-01 + доп. 32кб ОЗУ - ") + CAboutDlg::VersionText());
    EXPECT_FALSE(frame->windowTitle().contains(QStringLiteral("Windows")));
}

// The state dialogs open in the states' folder, made on its first use (a
// folder that is not there was offered as the file's name).
TEST_F(FrameTest, TheStateDialogsOpenInTheirFolderMadeOnFirstUse) {
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, false));
    for (int command : {32832, 32830}) {
        SCOPED_TRACE(command);
        g_MemoryFolder = QDir(dir.path()).filesystemPath() / ("Memory" + std::to_string(command));
        QString shownIn, offered = QStringLiteral("?");
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            shownIn = d->directory().absolutePath();
            if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) offered = name->text();
            d->reject();
        });
        frame->findChild<QAction*>(QString::number(command))->trigger();
        EXPECT_TRUE(std::filesystem::is_directory(g_MemoryFolder));
        EXPECT_EQ(shownIn, QString::fromStdWString(g_MemoryFolder.wstring()));
        EXPECT_TRUE(offered.isEmpty()) << offered.toStdString();
    }
}

TEST_F(FrameTest, TheStatePreviewNamesTheConfigurationAndShowsTheScreen) {
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, true));
    const std::filesystem::path state = QDir(dir.path()).filesystemPath() / "s.msf";
    ASSERT_TRUE(p.SaveStateFile(state));
    const QString junk = dir.path() + "/junk.msf";
    {
        QFile f(junk);
        f.open(QIODevice::WriteOnly);
        f.write("not a state file at all");
    }
    CLoadMemoryDlg d(frame.get(), dir.path());
    struct Case {
        QString path;
        const char* configuration;
        const char* status;
    };
    const Case cases[] = {
        {QString::fromStdWString(state.wstring()), "БК 0010-01", "Актуальная версия MSF файла."},
        {junk, "", "Ошибка открытия MSF файл."},
        {dir.path() + "/missing.msf", "", "Нет доступа."},
        {dir.path(), "", "Директоря"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        d.Describe(c.path);
        EXPECT_EQ(d.Configuration()->text().toStdString(), c.configuration);
        EXPECT_EQ(d.Status()->text().toStdString(), c.status);
    }
    d.Describe(QString::fromStdWString(state.wstring()));
    const StatePreview preview = DescribeStateFile(state);
    if (preview.hasPicture) {
        EXPECT_FALSE(d.Picture()->pixmap().isNull());
    }
    d.Describe(junk);
    EXPECT_TRUE(d.Picture()->pixmap().isNull());
}

TEST(AboutBox, VersionBuildTextAndThePages) {
    AppWithOwnSettings();
    CRecordingHost host;
    ScopedHost scoped(host);
    CAboutDlg about;
    QTimer::singleShot(50, [&] { about.EndDialog(IDOK); });
    EXPECT_EQ(about.DoModal(), IDOK);
    ASSERT_NE(about.Tabs(), nullptr);
    QStringList labels;
    for (int i = 0; i < about.Tabs()->count(); ++i) labels << about.Tabs()->tabText(i);
    EXPECT_EQ(labels.join('|').toStdString(), " Главное| Полезные ссылки|От автора");
    EXPECT_EQ(about.findChild<QLabel*>("1014")->text(), CAboutDlg::VersionText());
    EXPECT_TRUE(CAboutDlg::VersionText().startsWith(QStringLiteral("Movra v")));

    struct Case {
        const char* date;
        const char* time;
        const char* starts;
    };
    for (const Case& c : {Case{"Sep  4 2024", "13:47:04", "Compiled: 04 Sep 2024, 13:47:04, "},
                          Case{"Dec 17 2026", "09:05:00", "Compiled: 17 Dec 2026, 09:05:00, "},
                          Case{"junk", "25:99", "Compiled: , , "}}) {
        EXPECT_TRUE(CAboutDlg::BuildText(c.date, c.time).startsWith(QString::fromUtf8(c.starts)))
            << CAboutDlg::BuildText(c.date, c.time).toStdString();
    }
}

}  // namespace

namespace {
QAction* Command(CMainFrame& f, int id) { return f.findChild<QAction*>(QString::number(id)); }
// Shows the window without its start-up (which would want a screen
// renderer from the program folder), and waits until it is on the screen.
bool ShowWithoutStart(CMainFrame& f) {
    f.show();
    QCoreApplication::removePostedEvents(&f, int(WM_START_PLATFORM));
    return QTest::qWaitForWindowExposed(&f);
}
}  // namespace

TEST_F(FrameTest, SwitchesFollowTheirSettingsAndKeepTheirPartnersOff) {
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, false));
    g_Config.joystickEnabled = false;
    g_Config.icLoadBlock = true;
    // Joystick on switches the load block off, and the other way round.
    Command(*frame, 32861)->trigger();
    EXPECT_TRUE(g_Config.joystickEnabled);
    EXPECT_FALSE(g_Config.icLoadBlock);
    EXPECT_FALSE(Command(*frame, 32816)->isChecked());
    Command(*frame, 32816)->trigger();
    EXPECT_TRUE(g_Config.icLoadBlock);
    EXPECT_FALSE(g_Config.joystickEnabled);
    EXPECT_FALSE(Command(*frame, 32861)->isChecked());

    struct Rule {
        const char* what;
        std::function<void()> set;
        int id;
        bool enabled, checked;
    };
    const Rule rules[] = {
        {"Saves folder greyed without the tape save",
         [] { g_Config.emulateSaveTapeOperations = false, g_Config.useSavesDirectory = true; }, 32868, false, true},
        {"Saves folder with the tape save", [] { g_Config.emulateSaveTapeOperations = true; }, 32868, true, true},
        {"tape loading greyed while the tape routines load",
         [] { g_Config.emulateLoadTapeOperations = true; }, 32831, false, false},
        {"dump interval 10", [] { g_Config.registersDumpInterval = 10; }, 32811, true, true},
        {"a dump interval of no item becomes none", [] { g_Config.registersDumpInterval = 7; }, 32805, true, true},
        {"aspect 4:3", [] { g_Config.screenAspectRatio = 4.0 / 3.0; }, 32922, true, true},
        {"aspect 1.3 is one's own", [] { g_Config.screenAspectRatio = 1.3; }, 32925, false, true},
        {"no AZBK screen without the card", [] {}, 33005, false, false},
        {"steps only while stopped", [] {}, 32824, false, false},
    };
    for (const Rule& r : rules) {
        r.set();
        frame->UpdateCommandStates();
        const QAction* a = Command(*frame, r.id);
        ASSERT_NE(a, nullptr) << r.what;
        EXPECT_EQ(a->isEnabled(), r.enabled) << r.what;
        EXPECT_EQ(a->isChecked(), r.checked) << r.what;
    }
    EXPECT_EQ(g_Config.registersDumpInterval, 0);

    // IRQ 2 and 3 reach the processor; stepping opens once it is stopped.
    p.BreakIntoDebugger();
    Command(*frame, 32929)->trigger();
    Command(*frame, 32930)->trigger();
    EXPECT_TRUE(p.GetCPU().GetFlag(CPU_IRQ100_REQUEST));
    EXPECT_TRUE(p.GetCPU().GetFlag(CPU_IRQ270_REQUEST));
    frame->UpdateCommandStates();
    EXPECT_TRUE(Command(*frame, 32824)->isEnabled());
}

TEST_F(FrameTest, TheViewWidthPicksTheSizeItemAndTheWindowFollowsASize) {
    const int dpi = frame->logicalDpiX();
    g_Config.screenAspectRatio = 4.0 / 3.0;
    frame->OnViewResized(1024 * dpi / 96, 768 * dpi / 96);
    EXPECT_EQ(frame->ScreenSizeIndex(), 7);
    EXPECT_EQ(frame->StatusPane(5)->text().toStdString(), "Scr: 1024 x 768");
    frame->OnViewResized(700 * dpi / 96, 500);
    EXPECT_EQ(frame->ScreenSizeIndex(), 0);
    EXPECT_EQ(frame->CustomScreenWidth(), 700);
    EXPECT_EQ(frame->StatusPane(5)->text().toStdString(), "Scr: 700 x 525");

    // "512 х 384 (x1)" with 4:3: the view and the picture in it become
    // 512 x 384; then 1:1 keeps the width and makes both square, and 2:1
    // makes both twice as wide as high.
    CScreen* screen = MakeScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(ShowWithoutStart(*frame));
    struct Step {
        int command;
        QSize view;
    };
    const Step steps[] = {{32891, {512, 384}}, {32921, {512, 512}}, {32923, {512, 256}}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.command);
        Command(*frame, st.command)->trigger();
        EXPECT_TRUE(WaitFor([&] { return frame->View()->size() == st.view && screen->size() == st.view; }))
            << "view " << frame->View()->width() << "x" << frame->View()->height() << ", picture "
            << screen->width() << "x" << screen->height();
    }
    EXPECT_EQ(frame->ScreenSizeIndex(), 4);
    // "2048 x 1536 (x4)" is larger than the desktop, from a window moved
    // partly off it: the whole window comes back onto the desktop.
    g_Config.screenAspectRatio = 4.0 / 3.0;
    const QRect desk = frame->screen()->availableGeometry();
    frame->move(desk.right() - 200, desk.bottom() - 150);
    QTest::qWait(20);
    Command(*frame, 32898)->trigger();
    EXPECT_TRUE(WaitFor([&] { return desk.contains(frame->frameGeometry()); }))
        << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " " << frame->frameGeometry().width()
        << "x" << frame->frameGeometry().height();
    // "1024 x 768 (x2)" from there: the window stays whole on the desktop.
    Command(*frame, 32894)->trigger();
    EXPECT_TRUE(WaitFor([&] { return desk.contains(frame->frameGeometry()); }));
    g_Config.screenAspectRatio = 4.0 / 3.0;
}

// The AZBK configurations show the screen the card's setting names (the
// card's own by default); the other configurations the BK's.
TEST_F(FrameTest, TheAzbkConfigurationStartsOnTheScreenItsSettingNames) {
    RegisterAZBKCard();
    CScreen* screen = MakeScreen();
    ASSERT_NE(screen, nullptr);
    struct Case {
        int configuration;
        int setting;  // "AZ Default Screen", as the settings dialog sets it; -1: as it stands
        int source;
    };
    const Case cases[] = {{9, -1, 1}, {1, -1, 0}, {20, 0, 0}, {20, 1, 1}, {15, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        if (c.setting >= 0) g_Config.azDefaultScreen = c.setting;
        ASSERT_TRUE(frame->Controller().CreateConfiguration(c.configuration, false));
        frame->UpdateCommandStates();
        EXPECT_TRUE(Command(*frame, 33004 + c.source)->isChecked());
        EXPECT_EQ(screen->CurrentTextureIndex(), c.source);
    }
}

TEST_F(FrameTest, PanesStartInTheirPlacesAndTabGroups) {
    auto dock = [&](const char* name) { return frame->findChild<QDockWidget*>(QString::fromLatin1(name)); };
    struct Place {
        const char* name;
        Qt::DockWidgetArea side;
        bool visible;
    };
    const Place places[] = {
        {"CpuRegisters", Qt::LeftDockWidgetArea, true},    {"Tape", Qt::LeftDockWidgetArea, true},
        {"Disassembly", Qt::RightDockWidgetArea, true},    {"MemDump0", Qt::RightDockWidgetArea, true},
        {"FddRegisters", Qt::RightDockWidgetArea, true},   {"MemDump1", Qt::RightDockWidgetArea, false},
        {"AZBKRegisters", Qt::RightDockWidgetArea, false}, {"Oscilloscope", Qt::BottomDockWidgetArea, true},
        {"Console", Qt::BottomDockWidgetArea, false},      {"Keyboard", Qt::BottomDockWidgetArea, false},
        {"Breakpoints", Qt::BottomDockWidgetArea, false},
    };
    frame->resize(1600, 1000);
    ASSERT_TRUE(ShowWithoutStart(*frame));
    for (const Place& pl : places) {
        QDockWidget* d = dock(pl.name);
        ASSERT_NE(d, nullptr) << pl.name;
        EXPECT_EQ(frame->dockWidgetArea(d), pl.side) << pl.name;
        EXPECT_EQ(d->isVisible(), pl.visible) << pl.name;
        // A shown pane is no narrow strip: its title fits.
        if (pl.visible) {
            EXPECT_GE(d->width(), 200) << pl.name;
        }
    }
    auto tabs = [&](const char* name) {
        QStringList names;
        for (QDockWidget* d : frame->tabifiedDockWidgets(dock(name))) names << d->objectName();
        names.sort();
        return names.join(' ').toStdString();
    };
    EXPECT_EQ(tabs("MemDump0"), "FddRegisters MemDump1 MemDump2 MemDump3");
    EXPECT_EQ(tabs("Oscilloscope"), "Breakpoints Console Keyboard");
    EXPECT_EQ(tabs("Disassembly"), "AZBKRegisters");
    EXPECT_TRUE(tabs("CpuRegisters").empty());
    // The CPU registers stand over the tape pane.
    EXPECT_LT(dock("CpuRegisters")->y(), dock("Tape")->y());
    EXPECT_LT(dock("Disassembly")->y(), dock("MemDump0")->y());
}

TEST_F(FrameTest, AltAndF10ReachTheBkAndLeaveTheMenuBarAlone) {
    // The Windows style is the one whose menu bar takes a bare Alt.
    frame->OnApplicationLook(208);
    ASSERT_TRUE(QApplication::style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation));
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, false));
    ASSERT_TRUE(ShowWithoutStart(*frame));
    QApplication::setActiveWindow(frame.get());
    frame->View()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return frame->View()->hasFocus(); }));
    QWidget* view = frame->View();
    QTest::keyPress(view, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(frame->View()->Keyboard().GetIndicator(CKeyTranslator::IND_AR2));
    QTest::keyRelease(view, Qt::Key_Alt, Qt::NoModifier);
    QTest::qWait(20);
    EXPECT_FALSE(frame->View()->Keyboard().GetIndicator(CKeyTranslator::IND_AR2));
    EXPECT_EQ(frame->menuBar()->activeAction(), nullptr);
    EXPECT_TRUE(frame->View()->hasFocus());
    // F10 stays with the view as well.
    QTest::keyClick(view, Qt::Key_F10);
    QTest::qWait(20);
    EXPECT_EQ(frame->menuBar()->activeAction(), nullptr);
    EXPECT_TRUE(frame->View()->hasFocus());
    frame->OnApplicationLook(CMainFrame::kDefaultLook);
}

TEST_F(FrameTest, TheLookIsKeptInTheWorkspaceAndComesBackAtTheNextStart) {
    struct Case {
        int id;
        const char* style;
        const char* window;
    };
    const Case cases[] = {{208, "windows", nullptr}, {215, "fusion", "#535353"}, {214, "fusion", "#bfdbff"},
                          {213, "fusion", nullptr}};
    for (const Case& c : cases) {
        frame->OnApplicationLook(c.id);
        EXPECT_EQ(QApplication::style()->name().toStdString(), c.style) << c.id;
        if (c.window) {
            EXPECT_EQ(QApplication::palette().color(QPalette::Window).name().toStdString(), c.window) << c.id;
        }
        EXPECT_EQ(WorkspaceValue(QStringLiteral("ApplicationLook")).toInt(), c.id);
        EXPECT_TRUE(Command(*frame, c.id)->isChecked()) << c.id;
    }
    frame->OnApplicationLook(215);
    SetHost(previous);
    frame.reset();
    frame = std::make_unique<CTestFrame>(p);
    previous = SetHost(frame.get());
    EXPECT_EQ(frame->ApplicationLook(), 215);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name().toStdString(), "#535353");
    EXPECT_TRUE(Command(*frame, 215)->isChecked());
    frame->OnApplicationLook(CMainFrame::kDefaultLook);
}

namespace {
// The renderer's full-screen window, when there is one.
QWidget* FullScreenPicture() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isFullScreen()) return w;
    }
    return nullptr;
}
}  // namespace

// Scroll Lock with its modifiers switches the screen's modes (Qt never
// matches the lock keys as shortcuts); Ctrl+Alt+Scroll Lock takes the
// picture to full screen, where the keys stay with the view, and back. The
// view's context menu holds the screen commands, over the full-screen
// picture too: a way back without the keyboard.
TEST_F(FrameTest, ScrollLockKeysAndTheScreenMenuAlsoInFullScreen) {
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, true));
    CScreen* screen = MakeScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(ShowWithoutStart(*frame));
    QWidget* view = frame->View();
    g_Config.runInColorMode = true;
    screen->SetColorMode(true);
    struct Key {
        const char* what;
        Qt::KeyboardModifiers held;
        std::function<bool()> state;
    };
    const Key keys[] = {
        {"colour", Qt::NoModifier, [&] { return screen->ColorMode(); }},
        {"fade", Qt::ControlModifier, [&] { return screen->Afterglow(); }},
        {"smoothing", Qt::AltModifier, [] { return g_Config.smoothingScreen.load(); }},
        {"adaptive, in colour", Qt::ShiftModifier, [&] { return !screen->AdaptiveMono(); }},  // greyed: no change
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.what);
        const bool before = k.state();
        QTest::keyClick(view, Qt::Key_ScrollLock, k.held);
        EXPECT_EQ(k.state(), k.held == Qt::ShiftModifier ? before : !before);
        QTest::keyClick(view, Qt::Key_ScrollLock, k.held);
        EXPECT_EQ(k.state(), before);
    }
    QTest::keyClick(view, Qt::Key_ScrollLock);  // black and white: the adaptive mode may switch
    const bool adaptive = screen->AdaptiveMono();
    QTest::keyClick(view, Qt::Key_ScrollLock, Qt::ShiftModifier);
    EXPECT_NE(screen->AdaptiveMono(), adaptive);
    QTest::keyClick(view, Qt::Key_ScrollLock, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_ScrollLock);

    // The context menu of the view: the screen items of "Вид".
    QContextMenuEvent onScreen(QContextMenuEvent::Mouse, QPoint(20, 20), screen->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(screen, &onScreen);
    QMenu* menu = frame->ScreenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    QStringList items;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) items << (a->menu() ? a->menu()->title() : a->objectName());
    }
    EXPECT_EQ(items.join(' ').toStdString(),
              "Пропорции экрана Установить размер экрана 32899 32881 32878 32877 32882 33004 33005");
    menu->hide();

    // Full screen from the keyboard; the keys come to the view there.
    QTest::keyClick(view, Qt::Key_ScrollLock, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(screen->Renderer()->IsFullScreen());
    QWidget* picture = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (picture = FullScreenPicture()) != nullptr; }));
    EXPECT_EQ(picture->geometry(), picture->screen()->geometry());
    EXPECT_EQ(QWidget::keyboardGrabber(), view);
    // A box over the picture has the keys while it is up.
    QWidget* grabberUnderBox = view;
    MessageBoxAnswerer fixture = SetMessageBoxAnswerer([&](const MessageBoxQuestion&) {
        grabberUnderBox = QWidget::keyboardGrabber();
        return IDOK;
    });
    frame->MessageBox(L"?", L"", MB_OK);
    SetMessageBoxAnswerer(std::move(fixture));
    EXPECT_EQ(grabberUnderBox, nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), view);
    // A key pressed over the full-screen picture, as the X server delivers
    // it, reaches the BK.
    p.GetBoard()->SetKeyData(0);
    QTest::keyClick(picture->windowHandle(), Qt::Key_A);
    EXPECT_TRUE(WaitFor([&] { return (p.GetBoard()->GetKeyData() & 0137) == 'A'; }));
    QTest::keyClick(picture->windowHandle(), Qt::Key_ScrollLock, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(screen->Renderer()->IsFullScreen());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    // Out of full screen through the picture's context menu, which takes
    // the keys while it is open.
    Command(*frame, 32881)->trigger();
    ASSERT_TRUE(WaitFor([&] { return (picture = FullScreenPicture()) != nullptr; }));
    QContextMenuEvent onPicture(QContextMenuEvent::Mouse, QPoint(50, 50), picture->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(picture, &onPicture);
    EXPECT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    Command(*frame, 32881)->trigger();
    menu->hide();
    EXPECT_FALSE(screen->Renderer()->IsFullScreen());
    QTest::qWait(20);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(FrameTest, TheCaptureBarsStopButtonIsInsideAWindowOfTheUsualWidth) {
    // The first row of bars fills a 1024-pixel window; the capture bar,
    // shown, must not put its buttons past the window's right edge.
    ASSERT_TRUE(ShowWithoutStart(*frame));
    frame->resize(1000, 700);
    QToolBar* capture = frame->findChild<QToolBar*>("105");
    ASSERT_NE(capture, nullptr);
    capture->show();
    for (int id : {32908, 32909}) {
        QWidget* button = capture->widgetForAction(Command(*frame, id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(WaitFor([&] { return button->isVisible(); })) << id;
        const QRect r(button->mapTo(frame.get(), QPoint(0, 0)), button->size());
        EXPECT_LE(r.right(), frame->width()) << id;
        EXPECT_TRUE(frame->rect().contains(r)) << id;
    }
}
