// The main frame on a real BK-0010-01 (without its screen window): the
// menus' texts, the window layout and its stamp, the timers around a state
// save, a question the emulation thread asks while the UI waits for it to
// end, dropped files, the About box and the state-file preview.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <atomic>
#include <thread>

#include "AppSupport.h"
#include "base/Text.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "shell/StatePreview.h"
#include "shell/app/AboutDlg.h"
#include "shell/app/LoadMemoryDlg.h"
#include "shell/app/MainFrame.h"

namespace {

// The window layout goes to a folder of the test's own.
QTemporaryDir& ConfigHome() {
    static QTemporaryDir dir;
    return dir;
}

void AppWithOwnSettings() {
    static bool once = [] {
        qputenv("XDG_CONFIG_HOME", ConfigHome().path().toUtf8());
        App();
        return true;
    }();
    (void)once;
}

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
        const std::filesystem::path roms = testdata::Path("roms");
        auto rom = [&](unsigned key, const char* file) {
            g_Config.ini.SetValueStringByID(40128, key, PathToWide(roms / file));
        };
        rom(40059, "monit10.rom");
        rom(40062, "basic10_1.rom");
        rom(40063, "basic10_2.rom");
        rom(40064, "basic10_3.rom");
        rom(40060, "focal.rom");
        rom(40061, "tests.rom");
        g_Config.modelName = L"BK-0010-01";
        g_Config.FindBKModel();
        g_Config.pauseCPUAfterStart = false;
        frame = std::make_unique<CMainFrame>(p);
        previous = SetHost(frame.get());
        // A box nobody expects is noted and closed, so a test never hangs on it.
        QObject::connect(&boxCloser, &QTimer::timeout, [this] {
            if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (closeBoxes) {
                    boxes.push_back(b->text().toStdString());
                    b->close();
                }
            }
        });
        boxCloser.start(50);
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
    QTimer boxCloser;
    bool closeBoxes = true;
    std::vector<std::string> boxes;
};

TEST_F(FrameTest, MenusCarryTheProgramsTexts) {
    struct Item {
        const char* object;
        const char* text;
    };
    const Item items[] = {
        {"32830", "&Загрузить состояние..."}, {"32832", "&Сохранить состояние..."}, {"57665", "В&ыход"},
        {"32928", "Старт БК 0010Ш"},          {"33003", "Старт БК 0011М + AZBK"},    {"59393", "&Строка состояния"},
        {"57664", "&О программе..."},
    };
    for (const Item& i : items) {
        const QAction* a = frame->findChild<QAction*>(QString::fromLatin1(i.object));
        ASSERT_NE(a, nullptr) << i.object;
        EXPECT_EQ(a->text().toStdString(), i.text);
    }
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles.join('|').toStdString(), "&Файл|&Конфигурация|&Вид|&Справка");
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
        frame = std::make_unique<CMainFrame>(p);
        SetHost(frame.get());
        EXPECT_EQ(frame->findChild<QToolBar*>(QStringLiteral("104"))->isHidden(), c.restored);
        EXPECT_EQ(frame->findChild<QToolBar*>(QStringLiteral("105"))->isHidden(), !c.restored);
        EXPECT_EQ(WorkspaceValue(QStringLiteral("AppCode")).toInt(), 22);
    }
    SetWorkspaceValue(QStringLiteral("Layout"), QVariant());
    QSettings missing(ConfigHome().path() + "/none.ini", QSettings::IniFormat);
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

    closeBoxes = false;
    // The person answers "Abort" to the box when it shows.
    std::wstring shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text().toStdWString();
            box->button(QMessageBox::Abort)->click();
        }
    });
    answer.start(20);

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
    EXPECT_NE(shown.find(L"177600"), std::wstring::npos) << QString::fromStdWString(shown).toStdString();
    EXPECT_FALSE(frame->QuestionPending());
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
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(frame->windowTitle().startsWith(QStringLiteral("БК 0010-01"))) << frame->windowTitle().toStdString();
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
    EXPECT_TRUE(CAboutDlg::VersionText().startsWith(QStringLiteral("Movra для Windows v")));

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
