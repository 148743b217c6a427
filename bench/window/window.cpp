// Speed of the machine in Movra's window: the main frame with its screen
// window (the renderer plug-in of the program folder), its status panes and
// timers, over a BK-0010-01 that boots its ROMs to BASIC and runs the same
// printing loop as bench_machine's "basic" workload, typed through the
// view. The sound output is the null device (no audio server is asked), so
// only the window can slow the machine; the maximum-speed command is on, as
// a user runs a program fast.
//
// The result counts processor ticks: "speed: <N>x real time" is ticks per
// wall second over the BK-0010-01's 3 MHz, the figure bench_machine gives
// for its emulated seconds, so the two compare directly.
//
// Usage (needs an X server; pin it to two cores, for the emulation thread
// and the window): xvfb-run -a taskset -c 3,4 bench_window [seconds]
// [test-data folder]
#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/Text.h"
#include "bench/BenchSetup.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "shell/app/MainFrame.h"

namespace {
// The frame, with the renderer plug-ins of the build's program folder.
class CBenchFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    std::filesystem::path ProgramFolder() const override { return MOVRA_BIN_DIR; }
};

void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (bench::HelpAsked(argc, argv)) {
        std::puts("Usage: bench_window [seconds] [test-data folder]\n"
                  "Times a BK-0010-01 running BASIC in Movra's window for the seconds (default 10), from the ROMs\n"
                  "in roms/ of the folder (default: " MOVRA_TESTDATA_DIR "). Needs an X server (xvfb-run -a).");
        return 0;
    }
    // The window layout the frame keeps at exit goes to a scratch folder,
    // not to the user's.
    QTemporaryDir layout;
    qputenv("XDG_CONFIG_HOME", layout.path().toUtf8());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::filesystem::path data = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::path(MOVRA_TESTDATA_DIR);
    const std::filesystem::path roms = data / "roms";
    if (!bench::AllReadable({roms / "monit10.rom", roms / "basic10_1.rom", roms / "basic10_2.rom", roms / "basic10_3.rom"})) {
        return 1;
    }
    QTemporaryDir scratch;
    g_Config.InitConfig(PathToWide(std::filesystem::path(scratch.path().toStdString()) / "movra.ini"));
    auto rom = [&](unsigned key, const char* file) { g_Config.ini.SetValueStringByID(40128, key, PathToWide(roms / file)); };
    rom(40059, "monit10.rom");
    rom(40062, "basic10_1.rom");
    rom(40063, "basic10_2.rom");
    rom(40064, "basic10_3.rom");
    g_Config.modelName = L"BK-0010-01";
    g_Config.FindBKModel();
    g_Config.pauseCPUAfterStart = false;
    g_Config.screenRenderType = 2;  // the plain raster renderer: no GPU under xvfb

    CPlatform& p = g_Platform;
    CBenchFrame frame(p);
    CHost* previous = SetHost(&frame);
    frame.show();
    // The start-up (screen window, first machine) runs from the event loop.
    for (int i = 0; i < 500 && !(p.GetBoard() && p.IsRunning()); ++i) Pump(10);
    if (!p.GetBoard()) {
        std::fprintf(stderr, "the machine did not start\n");
        return 1;
    }
    Pump(1500);  // BASIC's prompt (the machine runs unpaced)
    for (const char* c = "10 FOR I=1 TO 30000\n20 PRINT I;\n30 NEXT I\nRUN\n"; *c; ++c) {
        p.PressKey(uint8_t(*c == '\n' ? 012 : *c));
        Pump(20);
        p.ReleaseKeys();
        Pump(20);
    }
    frame.Controller().MaximumSpeed();
    Pump(500);

    const int32_t hz = p.GetCurrentFrequency();
    const uint64_t frames0 = p.GetFrameCount();
    const auto t0 = std::chrono::steady_clock::now();
    Pump(seconds * 1000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t frames = p.GetFrameCount() - frames0;
    // The raster's frames follow emulated time, whatever the frequency: a
    // frame is 320 lines of 48 word times of 1/kDen s.
    p.StopEmulation();
    const double framesPerSecond = double(CRaster::kDen) / (320.0 * 48.0);
    const double emulated = double(frames) / framesPerSecond;  // emulated seconds
    const double ticks = emulated * double(hz);
    std::printf("basic in the window, maximum speed (%d Hz): %llu frames, emulated %.2f s in %.3f s wall\n", hz,
                (unsigned long long)frames, emulated, wall);
    std::printf("speed: %.1fx real time\n", ticks / 3000000.0 / wall);
    frame.close();
    p.RemoveAllDevices();
    SetHost(previous);
    return 0;
}
