// The main frame's media panes on a real BK-0010-01, used as a person uses
// them: "-b" and dropped scripts typed by the script runner, the on-screen
// keyboard clicked, the serial console typed into and pasted into, the
// serial-port dialog bridging the line to a pseudo-terminal.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/Text.h"
#include "common/BoxAnswers.h"
#include "common/QtAppSupport.h"
#include "common/RecordingHost.h"
#include "common/RomKeys.h"
#include "common/TestData.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/serial/SerialRig.h"
#include "shell/ScriptRunner.h"
#include "shell/app/ConsoleBox.h"
#include "shell/app/IRPSConfDlg.h"
#include "shell/app/MainFrame.h"
#include "shell/app/VKbdView.h"
#include "shell/controls/HostMessages.h"

namespace {

// Ends the test program with a message when a step does not come back: a
// hang would otherwise only show as the suite's time-out.
class Watchdog {
public:
    Watchdog(int seconds, const char* what) {
        m_thread = std::thread([this, seconds, what] {
            std::unique_lock<std::mutex> l(m_lock);
            if (!m_cv.wait_for(l, std::chrono::seconds(seconds), [this] { return m_done; })) {
                std::fprintf(stderr, "FAIL: %s did not come back\n", what);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> l(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// Programs at 01000, run with the interrupts masked.
// Echo: each byte received is sent back.
const std::vector<uint16_t> kEcho = {
    0105737, 0177560,  // 1000: TSTB @#177560
    0100375,           // 1004: BPL 1000
    0113700, 0177562,  // 1006: MOVB @#177562, R0
    0105737, 0177564,  // 1012: TSTB @#177564
    0100375,           // 1016: BPL 1012
    0110037, 0177566,  // 1020: MOVB R0, @#177566
    0000765,           // 1024: BR 1000
};
// Flood: 'A' sent for ever.
const std::vector<uint16_t> kFlood = {
    0105737, 0177564,           // 1000: TSTB @#177564
    0100375,                    // 1004: BPL 1000
    0112737, 0101, 0177566,     // 1006: MOVB #'A, @#177566
    0000771,                    // 1014: BR 1000
};

struct MediaPanesTest : ::testing::Test {
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath("config").toUtf8());
        App();
        REQUIRE_TESTDATA("roms/monit10.rom");
        RegisterSerialLine();
        host.programFolder = QDir(dir.path()).filesystemPath();
        {
            ScopedHost scoped(host);
            g_Config.InitConfig(L"movra.ini");
        }
        testdata::SetBasic10RomKeys();
        g_Config.modelName = L"BK-0010-01";
        g_Config.FindBKModel();
        g_Config.pauseCPUAfterStart = false;
        g_Config.enableIRPSDevice = false;
        g_Config.virtualKeyboardType = 0;
        frame = std::make_unique<CMainFrame>(p);
        previous = SetHost(frame.get());
        // Scripts keep the machine's time, however fast it runs here.
        frame->ScriptRunner().SetClock([this] { return uint32_t(double(p.GetFrameCount()) * 1000.0 / 48.828); });
        // A file question nobody expects is noted and closed, so a test
        // never hangs on it (message boxes are answered, never shown).
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                unexpected.push_back(w->windowTitle().toStdString());
                w->close();
            }
        });
        closer.start(50);
    }
    void TearDown() override {
        if (!frame) return;
        p.StopEmulation();
        p.RemoveAllDevices();
        SetHost(previous);
        frame.reset();
        g_Config.enableIRPSDevice = false;
    }
    std::filesystem::path Scratch(const char* name) const { return QDir(dir.path()).filesystemPath() / name; }
    // A machine of configuration 1 running `program` at 01000.
    void RunProgram(const std::vector<uint16_t>& program) {
        ASSERT_TRUE(frame->Controller().CreateConfiguration(1, false));
        for (size_t i = 0; i < program.size(); ++i) p.PokeWord(uint16_t(01000 + 2 * i), program[i]);
        p.GetCPU().SetPC(01000);
        p.GetCPU().SetPSW(0340);
        p.StartEmulation();
    }
    CConsoleBox* Console() const { return frame->ConsolePane()->Console(); }
    CIRPS* Line() { return dynamic_cast<CIRPS*>(p.GetIRPS()); }

    CScopedBoxAnswers boxes;
    QTemporaryDir dir;
    CRecordingHost host;
    CPlatform p;
    std::unique_ptr<CMainFrame> frame;
    CHost* previous = nullptr;
    QTimer closer;
    std::vector<std::string> unexpected;
};

}  // namespace

TEST_F(MediaPanesTest, BinOptionLoadsAndStartsTheProgramThroughTheMonitor) {
    REQUIRE_TESTDATA("programs/games/PONG.bin");
    g_ScriptsFolder = testdata::SourceDir() / "shell/scripts";
    const std::filesystem::path bin = testdata::Path("programs/games/PONG.bin");
    const std::vector<unsigned char> file = testdata::ReadAll(bin);
    const uint16_t length = uint16_t(file[2] | file[3] << 8);
    ASSERT_TRUE(frame->Controller().StartPlatform({L"-b", PathToWide(bin)}));
    EXPECT_EQ(g_Config.modelIndex, 1);
    ASSERT_TRUE(frame->ScriptRunner().IsRunning());
    // BASIC, then the monitor's load and start: typed in the machine's
    // time, every key read by the BK.
    ASSERT_TRUE(WaitFor([&] { return !frame->ScriptRunner().IsRunning(); }, 60000));
    EXPECT_FALSE(p.GetBoard()->GetKeyStatus() & 0200);
    // The monitor took the file (its load address and length in its cells)
    // and started it: the processor is found in it.
    EXPECT_EQ(p.PeekWord(0264), 01000);
    EXPECT_EQ(p.PeekWord(0266), length);
    bool inProgram = false;
    for (int i = 0; i < 50 && !inProgram; ++i) {
        QTest::qWait(20);
        p.SuspendCPU(false);
        const uint16_t pc = p.GetCPU().GetPC();
        inProgram = pc >= 01000 && pc < 01000 + length;
        p.ResumeCPU(false);
    }
    EXPECT_TRUE(inProgram);
    EXPECT_TRUE(unexpected.empty());
    EXPECT_TRUE(boxes.asked.empty()) << boxes.Texts();
}

TEST_F(MediaPanesTest, ADroppedScriptIsTypedIntoTheRunningMachine) {
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, true));
    const std::filesystem::path script = Scratch("print.bkscript");
    std::ofstream(script, std::ios::binary) << "PRINT 2+3\r\n";
    EXPECT_EQ(frame->OnOpenDroppedFile(QString::fromStdWString(PathToWide(script))), 0);
    ASSERT_TRUE(frame->ScriptRunner().IsRunning());
    ASSERT_TRUE(WaitFor([&] { return !frame->ScriptRunner().IsRunning(); }, 60000));
    EXPECT_EQ(p.GetBoard()->GetKeyData(), 012);
    EXPECT_FALSE(p.GetBoard()->GetKeyStatus() & 0200) << "BASIC read every key";
}

TEST_F(MediaPanesTest, TheOnScreenKeyboardTypesAndShowsItsLatchedModifiers) {
    ASSERT_TRUE(frame->Controller().CreateConfiguration(1, false));
    CBKVKBDView* pane = frame->KeyboardPane();
    QDockWidget* dock = frame->findChild<QDockWidget*>(QStringLiteral("Keyboard"));
    dock->setVisible(true);
    dock->raise();
    frame->resize(1400, 1000);
    frame->show();
    QCoreApplication::removePostedEvents(frame.get(), int(WM_START_PLATFORM));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    CBKKbdButn* kbd = pane->Keyboard();
    ASSERT_GT(kbd->width(), 100);
    CBK001001* board = p.GetBoard();
    // A click at a key's place on the picture, however large it is shown.
    auto click = [&](int type, int code = -1) {
        for (const VKbdKey& k : kbd->Model().Keys()) {
            if (k.type != type || (code >= 0 && k.code != code)) continue;
            const QPoint at((k.left + k.right) / 2 * kbd->width() / 1024, (k.top + k.bottom) / 2 * kbd->height() / 401);
            QTest::mouseClick(kbd, Qt::LeftButton, {}, at);
            return;
        }
        ADD_FAILURE() << "no key " << type << " " << code;
    };
    auto shownPressed = [&](int type) {
        for (const VKbdKey& k : kbd->Model().Keys()) {
            if (k.type != type) continue;
            const QPoint inside(k.left + 6, k.top + (k.bottom - k.top) / 2);
            return kbd->Composite().pixel(inside) == KeyboardPicture(pane->PictureId() + 1).pixel(inside);
        }
        return false;
    };
    click(VKT_CHAR, 061);
    EXPECT_EQ(board->GetKeyData(), 061);
    board->ClearKeyReady();
    click(VKT_SHIFT);
    EXPECT_TRUE(shownPressed(VKT_SHIFT));
    click(VKT_CHAR, 061);
    EXPECT_EQ(board->GetKeyData(), 041);
    EXPECT_FALSE(shownPressed(VKT_SHIFT));
    // The view kept the focus: host keys still reach the BK.
    EXPECT_FALSE(kbd->hasFocus());

    // The keyboard type of the settings: the membrane picture and table.
    g_Config.virtualKeyboardType = 1;
    frame->AttachPanes();
    EXPECT_EQ(pane->PictureId(), CVirtualKeyboard::kMembranePicture);
    EXPECT_EQ(kbd->Model().Keys().size(), 90u);
    board->ClearKeyReady();
    click(VKT_CHAR, 020);  // a key the push-button keyboard has not
    EXPECT_EQ(board->GetKeyData(), 020);
    click(VKT_SHIFT2);
    EXPECT_TRUE(shownPressed(VKT_SHIFT2));
    click(VKT_SHIFT2);
    EXPECT_FALSE(shownPressed(VKT_SHIFT2));
}

TEST_F(MediaPanesTest, TheConsoleShowsWhatTheBkSendsAndSendsWhatIsTypedAndPasted) {
    g_Config.enableIRPSDevice = true;
    g_Config.mapToComPort = std::wstring(g_ConsolePortName);
    g_Config.ttyMode = 0;
    g_Config.ttySpeed = 9600;
    RunProgram(kEcho);
    ASSERT_NE(Line(), nullptr);
    CConsoleBox* box = Console();
    box->setFocus();
    QTest::keyClicks(box, "hi");
    ASSERT_TRUE(WaitFor([&] { return box->toPlainText() == "hi"; })) << box->toPlainText().toStdString();
    // Pasted text is typed, its line ends as carriage returns; the BK's
    // echo of those shows nothing, its line feed a new line.
    QApplication::clipboard()->setText(QStringLiteral("Ab\r\ncd\nЖ"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return box->toPlainText() == "hiAbcdЖ"; })) << box->toPlainText().toStdString();
    EXPECT_TRUE(box->Input().Empty());
    // Cutting text above the last line does nothing.
    QTest::keyClick(box, Qt::Key_Return);
    QKeyEvent lineFeed(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
    QApplication::sendEvent(box, &lineFeed);  // the echo starts a line
    ASSERT_TRUE(WaitFor([&] { return box->toPlainText() == "hiAbcdЖ\n"; }));
    QTextCursor c = box->textCursor();
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    box->setTextCursor(c);
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->toPlainText().toStdString(), "hiAbcdЖ\n");
}

TEST_F(MediaPanesTest, TheConsoleKeepsItsLimitInWholeLines) {
    CConsoleBox* box = Console();
    box->SetTextLimit(9);
    box->AppendText(L"ab\r\ncd\r\n");
    box->AppendText(L"xyz");
    EXPECT_EQ(box->toPlainText().toStdString(), "cd\nxyz");
    box->AppendText(L"0123456789");
    EXPECT_EQ(box->toPlainText().toStdString(), "0123456789");
}

TEST_F(MediaPanesTest, TheDialogsOkNeverWaitsForTheLinesWorkers) {
    // A BK that sends without pause to the console: the dialog's OK stops
    // and starts the line's workers while they hand text to this thread.
    g_Config.enableIRPSDevice = true;
    g_Config.mapToComPort = std::wstring(g_ConsolePortName);
    g_Config.ttySpeed = 115200;
    RunProgram(kFlood);
    ASSERT_TRUE(WaitFor([&] { return Console()->toPlainText().size() > 100; }));
    {
        Watchdog guard(60, "the serial settings' OK with a busy console");
        for (int i = 0; i < 20; ++i) ApplySerialSettings(p);
    }
    const int before = Console()->toPlainText().size();
    EXPECT_TRUE(WaitFor([&] { return Console()->toPlainText().size() > before; }));
}

TEST_F(MediaPanesTest, TheDialogBridgesTheLineToAPseudoTerminal) {
    serialtest::Pty pty;
    if (pty.slave.empty()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    g_Config.enableIRPSDevice = true;
    g_Config.mapToComPort = std::wstring(g_ConsolePortName);
    RunProgram(kFlood);
    g_Config.mapToComPort = L"/dev/ttyNONE";  // a port that is not listed
    // The dialog offers the pseudo-terminal; its OK stores the choice.
    CIRPSConfDlg dialog(frame.get());
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Box(2000)->currentIndex(), 0) << "an unlisted port shows the marker";
    EXPECT_EQ(dialog.Box(2000)->itemText(0).toStdString(), "<empty>");
    const int at = dialog.Box(2000)->findText(QString::fromStdString(pty.slave));
    ASSERT_GE(at, 1);
    dialog.Box(2000)->setCurrentIndex(at);
    dialog.Box(2001)->setCurrentIndex(dialog.Box(2001)->findText("115200"));
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(g_Config.mapToComPort, pty.SlaveName());
    EXPECT_EQ(g_Config.ttySpeed, 115200);
    {
        // The BK floods a port nobody reads: its transmit worker ends up
        // waiting for the port. OK must still come back.
        Watchdog guard(60, "the serial settings' OK with a blocked transmitter");
        ApplySerialSettings(p);
        ASSERT_TRUE(Line()->IsPortOpen());
        // Blocked: the transmitter stays busy for a second of the BK's time.
        auto busy = [&] {
            uint16_t status = 0;
            int wait = 0;
            Line()->DebugReadWord(uint16_t(Line()->GetBaseAddress() + 4), status, wait);
            return !(status & CIRPS::TCSR_READY);
        };
        uint64_t since = p.GetFrameCount();
        ASSERT_TRUE(WaitFor([&] {
            if (!busy()) since = p.GetFrameCount();
            return p.GetFrameCount() > since + 50;
        }, 20000));
        ApplySerialSettings(p);
    }
    const std::vector<uint8_t> sent = pty.Receive(64);
    ASSERT_GE(sent.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 64), std::vector<uint8_t>(64, 'A'));

    // Now an echo, on a machine built again (the build stores the settings
    // and reads them back): the host's bytes come back.
    g_Config.enableIRPSDevice = true;
    RunProgram(kEcho);
    ASSERT_TRUE(Line() && Line()->IsPortOpen());
    pty.Receive(1 << 20, std::chrono::milliseconds(100));  // what the flood left
    pty.Send({'p', 'i', 'n', 'g'});
    EXPECT_EQ(pty.Receive(4), (std::vector<uint8_t>{'p', 'i', 'n', 'g'}));
    // The marker takes the line back to the console.
    CIRPSConfDlg again(frame.get());
    ASSERT_TRUE(again.Create());
    EXPECT_EQ(again.Box(2000)->currentText().toStdString(), pty.slave);
    again.Box(2000)->setCurrentIndex(0);
    again.findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_EQ(g_Config.mapToComPort, g_ConsolePortName);
    ApplySerialSettings(p);
    EXPECT_FALSE(Line()->IsPortOpen());
    EXPECT_TRUE(unexpected.empty());
    EXPECT_TRUE(boxes.asked.empty()) << boxes.Texts();
}
