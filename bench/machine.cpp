// Speed of the whole machine: a BK-0010-01 booted from its real ROMs, run
// unpaced (no audio device) by the emulation loop with the raster (320 lines
// of 48 word times, the frame timing and its interrupt logic) and the sound
// mixing at 44100 Hz. Headless, as the core runs without a window; with
// MOVRA_BENCH_SCREEN=1 the emulator's screen (its pixel conversion, without
// a window) takes every visible video word, with MOVRA_BENCH_SCREEN=null a
// screen that keeps nothing does. The boot leaves BASIC waiting for a key;
// a short BASIC loop is then typed in and run, so the CPU works through the
// interpreter and its screen output rather than idling.
//
// Usage: bench_machine [ROM folder] (default: the test-data ROM folder).
// The last line is "speed: <N>x real time" (emulated seconds per wall second).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/Config.h"
#include "core/Platform.h"
#include "base/Text.h"
#include "devices/ScreenCore.h"

namespace {
class CNullScreen : public CScreenLink {
public:
    void PrepareScreenLine(int, const uint16_t (&words)[32], bool) override {
        for (uint16_t w : words) sum += w;
    }
    void DrawScreen() override { ++frames; }
    uint64_t sum = 0;
    uint64_t frames = 0;
};

void SetRom(unsigned key, const std::filesystem::path& file) {
    g_Config.ini.SetValueStringByID(40128, key, PathToWide(file));
}

void Type(CPlatform& p, const char* text) {
    for (const char* c = text; *c; ++c) {
        p.PressKey(uint8_t(*c == '\n' ? 012 : *c));
        p.RunTicks(60000);  // one frame for the ROM to take the key
        p.ReleaseKeys();
        p.RunTicks(60000);
    }
}
}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path roms = argc > 1 ? std::filesystem::path(argv[1])
                                                : std::filesystem::path(MOVRA_TESTDATA_DIR) / "roms";
    SetRom(40059, roms / "monit10.rom");
    SetRom(40062, roms / "basic10_1.rom");
    SetRom(40063, roms / "basic10_2.rom");
    SetRom(40064, roms / "basic10_3.rom");
    g_Config.soundSampleRate = 44100;
    g_Config.emulate177702Behavior = true;
    g_Config.emulateCBug = true;

    CPlatform& p = g_Platform;
    CNullScreen screen;
    CScreenCore bkScreen;
    const char* screenKind = std::getenv("MOVRA_BENCH_SCREEN");
    if (screenKind && std::string(screenKind) == "null") {
        p.SetScreen(&screen);
    } else if (screenKind) {
        p.SetScreen(&bkScreen);
    }
    p.RebuildCpuTable();
    if (!p.CreateMachine(1)) {
        std::fprintf(stderr, "cannot create the BK-0010-01\n");
        return 1;
    }
    p.ApplySampleRate();
    p.ResetMachine();
    p.RunTicks(3 * 3000000);  // boot to BASIC's "Ok"
    Type(p, "10 FOR I=1 TO 30000\n20 PRINT I;\n30 NEXT I\nRUN\n");

    const int64_t ticks = 60LL * 3000000;  // one emulated minute
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t done = p.RunTicks(ticks);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double emulated = double(done) / 3000000.0;
    std::printf("emulated: %.1f s in %.3f s wall, %llu frames, screen frames %llu\n", emulated, wall,
                (unsigned long long)p.GetFrameCount(), (unsigned long long)(screen.frames + unsigned(bkScreen.TakeFrameCount())));
    std::printf("speed: %.1fx real time\n", emulated / wall);
    p.SetScreen(nullptr);
    return 0;
}
