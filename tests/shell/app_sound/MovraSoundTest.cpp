// Movra's window with its sound: the machine the window starts plays
// through the host's audio server and runs at the speed of the real BK.
//
// The PulseAudio test needs a server: pulse_test.sh starts a daemon of its
// own with a null sink and runs it with MOVRA_PULSE_TEST set; run any other
// way it skips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <cstdlib>
#include <unistd.h>

#include "base/StringTable.h"
#include "base/Text.h"
#include "common/BoxAnswers.h"
#include "common/QtAppSupport.h"
#include "common/RecordingHost.h"
#include "common/HostTools.h"
#include "common/RomKeys.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "devices/sound/AYPair.h"
#include "core/Platform.h"
#include "devices/sound/SoundDevices.h"
#include "devices/sound/host/AudioSink.h"
#include "devices/sound/host/Tosquin.h"
#include "devices/screen/Velmar.h"
#include "shell/app/MainFrame.h"

namespace {

using Clock = std::chrono::steady_clock;

// The application ends before the program's static objects do, as it does
// in Movra's own main: Qt's audio back end then closes its connection to the
// server while its libraries are still loaded, instead of during exit.
class EndApplication : public ::testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};
[[maybe_unused]] const ::testing::Environment* const g_endApplication =
    ::testing::AddGlobalTestEnvironment(new EndApplication);

bool HavePulse() { return std::getenv("MOVRA_PULSE_TEST") != nullptr; }

// The window as the program makes it, with the plug-ins of the build's
// program folder.
class CTestFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    std::filesystem::path ProgramFolder() const override { return testdata::BinDir(); }
};

// Settings of a fresh program folder of its own, the BK-0010-01 with the
// test-data ROMs, drawn by the raster renderers (the offscreen platform has
// no OpenGL).
struct Settings {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("movra_app_sound_" + std::to_string(::getpid()));
    CRecordingHost host;
    Settings() {
        std::filesystem::create_directories(dir);
        host.programFolder = dir;
        ScopedHost scoped(host);
        g_Config.InitConfig(L"movra.ini");
        g_Config.modelName = L"BK-0010-01";
        g_Config.FindBKModel();
        g_Config.pauseCPUAfterStart = false;
        g_Config.cpuFrequency = 0;
        g_Config.soundSampleRate = 44100;
        g_Config.screenRenderType = RENDER_DIB;
        g_Config.oscilloscopeRenderType = 2;
        g_Config.SaveConfig();
        testdata::SetBasic10RomKeys();
    }
    ~Settings() { std::filesystem::remove_all(dir); }
};

// Emulated seconds of a BK-0010-01: 48.828125 frames a second at 3 MHz.
double EmulatedSeconds() { return double(g_Platform.GetFrameCount()) / 48.828125; }

// Movra's window with the application's sound devices, shown and running
// its machine; at the end the window closes, the machine stops and the
// previous host comes back before the sound devices go.
struct RunningWindow {
    // Boxes are answered in place of a person, never shown.
    CScopedBoxAnswers boxes;
    std::unique_ptr<CSoundDevices> sound = MakeHostSound(g_Platform.DeviceContext());
    CTestFrame frame{g_Platform};
    CHost* previous = nullptr;
    RunningWindow() {
        frame.SetSound(sound.get());
        previous = SetHost(&frame);
        frame.resize(1000, 800);
        frame.show();
    }
    ~RunningWindow() {
        frame.close();
        g_Platform.StopEmulation();
        // The next window starts as a new program would: without a machine.
        g_Platform.RemoveAllDevices();
        SetHost(previous);
    }
    static bool Started() {
        return WaitFor([] { return g_Platform.GetBoard() && g_Platform.IsRunning(); }, 10000);
    }
};

TEST(PulseAudio, MovraWindowRunsAtRealSpeed) {
    if (!HavePulse()) GTEST_SKIP() << "needs the PulseAudio daemon of pulse_test.sh";
    REQUIRE_TESTDATA("roms/monit10.rom");
    App();
    Settings settings;
    {
        RunningWindow win;
        CSoundDevices* sound = win.sound.get();
        ASSERT_TRUE(RunningWindow::Started());
        ASSERT_TRUE(sound->Audio().IsPaced()) << "no server: " << WideToUtf8(sound->Audio().StatusNote());
        QTest::qWait(500);  // the ring and the sink fill up
        const double e0 = EmulatedSeconds();
        const auto t0 = Clock::now();
        QTest::qWait(6000);
        const double emulated = EmulatedSeconds() - e0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("%.3f s emulated in %.3f s\n", emulated, wall);
        // One frame either side is 20 ms of the count.
        EXPECT_NEAR(emulated / wall, 1.0, 0.015);
    }
}

// Without an audio server the window's machine keeps real time by the
// clock and says so;
// its oscilloscope pane holds the oscilloscope window, whose block follows
// the sample rate and which is made again when its render type changes.
TEST(MovraWindow, OscilloscopePaneAndTheSoundNoteWithoutAServer) {
    if (HavePulse()) GTEST_SKIP() << "a server runs";
    REQUIRE_TESTDATA("roms/monit10.rom");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/movra-no-server", 1);
    ::setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
    App();
    Settings settings;
    {
        RunningWindow win;
        CTestFrame& frame = win.frame;
        CSoundDevices* sound = win.sound.get();
        ASSERT_TRUE(RunningWindow::Started());
        EXPECT_TRUE(sound->Audio().IsPaced());
        EXPECT_EQ(frame.StatusPane(0)->text(), QString::fromStdWString(LoadStringW(IDS_SOUND_NO_DEVICE)));
        // Real time, not as fast as the host can: 50 frames a second.
        const uint64_t f0 = g_Platform.GetFrameCount();
        QTest::qWait(1000);
        const uint64_t frames = g_Platform.GetFrameCount() - f0;
        EXPECT_GT(frames, 30u);
        EXPECT_LT(frames, 70u);
        CTosquin* osc = frame.findChild<CTosquin*>("Oscillator");
        ASSERT_NE(osc, nullptr);
        EXPECT_EQ(osc, frame.Oscilloscope());
        EXPECT_EQ(osc->RenderType(), 2);
        EXPECT_TRUE(WaitFor([osc] { return osc->BufferFrames() == 1764; }, 2000));
        // Blocks keep coming while the machine runs.
        QTest::qWait(200);

        g_Platform.StopEmulation();
        g_Config.soundSampleRate = 48000;
        frame.RecreateRenderers();
        EXPECT_TRUE(WaitFor([osc] { return osc->BufferFrames() == 1920; }, 2000));
        g_Config.oscilloscopeRenderType = 1;
        frame.RecreateRenderers();
        CTosquin* again = frame.Oscilloscope();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->RenderType(), 1);
        EXPECT_EQ(frame.findChildren<CTosquin*>().size(), 1u);
        EXPECT_TRUE(WaitFor([again] { return again->BufferFrames() == 1920; }, 2000));
        g_Config.soundSampleRate = 44100;
    }
}

using hosttools::Output;

// The encoder processes of this program, ended or not (a child that has
// ended and was never waited for stays listed as a zombie).
std::vector<int> EncoderProcesses() {
    std::vector<int> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (int pid; children >> pid;) {
            std::string comm;
            std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), comm);
            if (comm == "ffmpeg") found.push_back(pid);
        }
    }
    return found;
}

using testdata::ReadAll;
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The one file of `dir` whose name starts with `prefix` and ends with `ext`.
std::filesystem::path OnlyFile(const std::filesystem::path& dir, const std::string& prefix, const std::string& ext) {
    std::filesystem::path found;
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == ext) {
            found = e.path();
            ++n;
        }
    }
    return n == 1 ? found : std::filesystem::path();
}

// The AY register log of the sound bar and the capture bar, pressed as a
// person presses them while the BK runs: the log's check mark follows the
// log and the file plays back to the register writes the BK made; a capture
// leaves a WAV file of the time it ran (a whole number of 10 ms buffers)
// that sox reads, and the buttons follow the capture.
TEST(MovraWindow, PsgLogAndCaptureCommands) {
    if (HavePulse()) GTEST_SKIP() << "a server runs";
    REQUIRE_TESTDATA("roms/monit10.rom");
    App();
    Settings settings;
    g_Config.ffmpegPresent = true;  // the start button is enabled by it
    {
        RunningWindow win;
        CTestFrame& frame = win.frame;
        CSoundDevices* sound = win.sound.get();
        ASSERT_TRUE(RunningWindow::Started());
        QTest::qWait(500);
        // The program's folders, as the frame set them at start; they are
        // not there yet: the log and the capture make them.
        ASSERT_EQ(g_UserSavesFolder.parent_path(), settings.dir);
        ASSERT_FALSE(std::filesystem::exists(g_UserSavesFolder));
        ASSERT_FALSE(std::filesystem::exists(g_ScreenshotsFolder));

        QAction* log = frame.findChild<QAction*>("32869");
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(log->isCheckable());
        EXPECT_FALSE(log->isChecked());
        log->trigger();
        EXPECT_TRUE(log->isChecked());
        EXPECT_TRUE(sound->AYPair().IsLogging());
        // The BK writes two AY registers through its port (address words
        // and data bytes inverted on the bus), then waits.
        const std::vector<std::pair<int, int>> writes = {{8, 15}, {0, 100}};
        const uint16_t code[] = {
            0012737, uint16_t(~8 & 0xFFFF), 0177714,  // mov #^C8, @#177714
            0112737, uint16_t(~15 & 0377), 0177714,   // movb #^C15, @#177714
            0012737, uint16_t(~0 & 0xFFFF), 0177714,  // mov #^C0, @#177714
            0112737, uint16_t(~100 & 0377), 0177714,  // movb #^C100, @#177714
            0000777,                                  // br .
        };
        g_Platform.SuspendCPU(false);
        for (size_t i = 0; i < std::size(code); ++i) g_Platform.PokeWord(uint16_t(01000 + 2 * i), code[i]);
        g_Platform.GetCPU().SetPSW(0340);
        g_Platform.GetCPU().SetPC(01000);
        g_Platform.ResumeCPU(false);
        QTest::qWait(300);
        log->trigger();
        EXPECT_FALSE(log->isChecked());
        EXPECT_FALSE(sound->AYPair().IsLogging());
        const std::filesystem::path logFile = OnlyFile(g_UserSavesFolder, "AYlog_", ".psg");
        ASSERT_FALSE(logFile.empty());
        EXPECT_EQ(logFile.filename().string().size(), std::string("AYlog_20261217-121314.psg").size());
        const std::vector<uint8_t> bytes = ReadAll(logFile);
        ASSERT_GE(bytes.size(), 17u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PSG\x1A");
        std::vector<std::pair<int, int>> replayed;
        int frames = 0;
        for (size_t i = 16; i < bytes.size();) {
            if (bytes[i] == 0xFF) {
                ++frames;
                ++i;
                continue;
            }
            ASSERT_LT(i + 1, bytes.size());
            replayed.emplace_back(bytes[i], bytes[i + 1]);
            i += 2;
        }
        EXPECT_EQ(replayed, writes);
        EXPECT_GE(frames, 2);  // the start mark and at least one after the writes

        QAction* start = frame.findChild<QAction*>("32908");
        QAction* stop = frame.findChild<QAction*>("32909");
        ASSERT_NE(start, nullptr);
        ASSERT_NE(stop, nullptr);
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(stop->isEnabled());
        start->trigger();
        const double e0 = EmulatedSeconds();
        EXPECT_TRUE(sound->Audio().IsCapturing());
        EXPECT_FALSE(start->isEnabled());
        EXPECT_TRUE(stop->isEnabled());
        // Over a second of capture: waited for in emulated time, since a
        // loaded host may run the machine far behind the clock (bound: 60 s).
        for (int i = 0; i < 1200 && EmulatedSeconds() - e0 < 1.2; ++i) {
            QTest::qWait(50);
        }
        stop->trigger();
        const double emulated = EmulatedSeconds() - e0;
        EXPECT_FALSE(sound->Audio().IsCapturing());
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(stop->isEnabled());
        const std::filesystem::path wav = OnlyFile(g_ScreenshotsFolder, "capture_", ".wav");
        ASSERT_FALSE(wav.empty());
        const std::vector<uint8_t> w = ReadAll(wav);
        ASSERT_GE(w.size(), 46u);
        const uint32_t data = Le32(w, 42);
        EXPECT_EQ(w.size(), 46u + data);
        EXPECT_EQ(Le32(w, 4), data + 38);
        EXPECT_EQ(Le32(w, 24), 44100u);
        EXPECT_EQ(data % 1764, 0u);  // whole 10 ms buffers
        // As long as the machine ran meanwhile (a frame either side, and the
        // buffer being filled at the stop).
        const double seconds = double(data) / (44100.0 * 4);
        EXPECT_NEAR(seconds, emulated, 0.05);
        EXPECT_GT(seconds, 1.0);
        if (!Output("command -v sox").empty()) {
            EXPECT_EQ(Output("sox --i -r '" + wav.string() + "'"), "44100");
            EXPECT_EQ(Output("sox --i -s '" + wav.string() + "'"), std::to_string(data / 4));
        }
        // The encoder ends with its input and is not left a zombie.
        EXPECT_TRUE(WaitFor([] { return EncoderProcesses().empty(); }, 30000))
            << EncoderProcesses().size() << " encoder processes are left";

        // A log that cannot be written (a file stands where its folder
        // should be) is said to be so, and no log runs.
        std::filesystem::remove_all(g_UserSavesFolder);
        std::ofstream(g_UserSavesFolder) << "not a folder";
        win.boxes.asked.clear();
        log->trigger();
        EXPECT_FALSE(log->isChecked());
        EXPECT_FALSE(sound->AYPair().IsLogging());
        ASSERT_EQ(win.boxes.asked.size(), 1u) << win.boxes.Texts();
        EXPECT_TRUE(win.boxes.asked[0].text.contains(QStringLiteral("AYlog_"))) << win.boxes.Texts();
    }
}

}  // namespace

// The sound switches of the options menu, pressed while the BK runs: Covox,
// Menestrel and the AY share the port, so switching one on switches the
// other two off (settings and devices alike); the filters and DC-offset
// corrections reach the devices (both AY chips); the check marks follow the
// devices, and the device switches stand on the sound bar too.
TEST(MovraWindow, SoundSwitchesReachTheDevices) {
    if (HavePulse()) GTEST_SKIP() << "a server runs";
    REQUIRE_TESTDATA("roms/monit10.rom");
    App();
    Settings settings;
    g_Config.ay8910Enabled = true;
    g_Config.covoxEnabled = false;
    g_Config.menestrelEnabled = false;
    g_Config.speakerEnabled = true;
    {
        RunningWindow win;
        CTestFrame& frame = win.frame;
        CSoundDevices* sound = win.sound.get();
        ASSERT_TRUE(RunningWindow::Started());
        auto action = [&](int id) {
            QAction* a = frame.findChild<QAction*>(QString::number(id));
            EXPECT_NE(a, nullptr) << id;
            return a;
        };
        CAYPair& ay = sound->AYPair();
        QToolBar* bar = frame.findChild<QToolBar*>("103");
        QMenu* options = frame.findChild<QMenu*>("OptionsMenu");
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(options, nullptr);
        for (int id : {32863, 32860, 32866, 32862, 32859, 32853, 32851, 32852, 32850}) {
            ASSERT_NE(action(id), nullptr);
            EXPECT_TRUE(bar->actions().contains(action(id))) << id;
        }
        for (int id : {32863, 32860, 32866, 32862, 32859, 32869, 32872}) {
            EXPECT_TRUE(options->actions().contains(action(id))) << id;
        }
        frame.UpdateCommandStates();
        EXPECT_TRUE(action(32859)->isChecked());
        EXPECT_TRUE(action(32863)->isChecked());

        struct Step {
            int id;
            bool covox, menestrel, ay;
        };
        const Step steps[] = {
            {32860, true, false, false},   // Covox on: the AY goes
            {32862, false, true, false},   // Menestrel on: the Covox goes
            {32859, false, false, true},   // the AY on: the Menestrel goes
            {32859, false, false, false},  // the AY off: nothing comes back
            {32860, true, false, false},
            {32860, false, false, false},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.id);
            action(s.id)->trigger();
            EXPECT_EQ(g_Config.covoxEnabled.load(), s.covox);
            EXPECT_EQ(g_Config.menestrelEnabled.load(), s.menestrel);
            EXPECT_EQ(g_Config.ay8910Enabled.load(), s.ay);
            EXPECT_EQ(sound->Covox().IsEnabled(), s.covox);
            EXPECT_EQ(sound->Menestrel().IsEnabled(), s.menestrel);
            EXPECT_EQ(ay.Chip(0).IsEnabled(), s.ay);
            // The second chip follows the first where the settings have it.
            EXPECT_EQ(ay.Chip(1).IsEnabled(), s.ay && g_Config.secondAY8910Enabled);
            EXPECT_EQ(action(32860)->isChecked(), s.covox);
            EXPECT_EQ(action(32862)->isChecked(), s.menestrel);
            EXPECT_EQ(action(32859)->isChecked(), s.ay);
            EXPECT_TRUE(g_Platform.IsRunning());
        }

        // The other switches flip the device flag, whatever it was.
        struct Flip {
            int id;
            std::function<bool()> flag;
        };
        const Flip flips[] = {
            {32863, [&] { return sound->Speaker().IsEnabled(); }},
            {32866, [&] { return sound->Covox().IsStereo(); }},
            {32853, [&] { return sound->Speaker().IsFilterEnabled(); }},
            {32851, [&] { return sound->Covox().IsFilterEnabled(); }},
            {32852, [&] { return sound->Menestrel().IsFilterEnabled(); }},
            {32850, [&] { return ay.Chip(0).IsFilterEnabled() && ay.Chip(1).IsFilterEnabled(); }},
            {32875, [&] { return sound->Speaker().IsDCCorrectionOn(); }},
            {32876, [&] { return sound->Covox().IsDCCorrectionOn(); }},
            {32873, [&] { return sound->Menestrel().IsDCCorrectionOn(); }},
            {32874, [&] { return ay.Chip(0).IsDCCorrectionOn() && ay.Chip(1).IsDCCorrectionOn(); }},
        };
        for (const Flip& f : flips) {
            SCOPED_TRACE(f.id);
            const bool before = f.flag();
            EXPECT_EQ(action(f.id)->isChecked(), before);
            action(f.id)->trigger();
            EXPECT_NE(f.flag(), before);
            EXPECT_EQ(action(f.id)->isChecked(), !before);
        }
        EXPECT_TRUE(g_Platform.IsRunning());

    }
}
