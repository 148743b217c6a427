#pragma once
// A machine of the real BK ROMs for the tests: its own platform object, the
// ROM keys pointed at the test-data files, and helpers to look at the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "base/Text.h"

namespace machine {

// String ids of the "Rom modules" keys the BK-0010 boards read.
enum : unsigned {
    KEY_ROM_SECTION = 40128,
    KEY_MONITOR = 40059,
    KEY_FOCAL84 = 40372,
    KEY_MSTD = 40061,
    KEY_BASIC1 = 40062,
    KEY_BASIC2 = 40063,
    KEY_BASIC3 = 40064,
};

inline void SetRomKey(unsigned key, const std::wstring& value) {
    g_Config.ini.SetValueStringByID(KEY_ROM_SECTION, key, value);
}

inline std::wstring Rom(const char* name) { return PathToWide(testdata::Path(std::string("roms/") + name)); }

// The BK-0010-01 set (monitor and BASIC) or the BK-0010 set (monitor, FOCAL
// and the MSTD test ROM), from the test data.
inline void UseRealRoms() {
    SetRomKey(KEY_MONITOR, Rom("monit10.rom"));
    SetRomKey(KEY_BASIC1, Rom("basic10_1.rom"));
    SetRomKey(KEY_BASIC2, Rom("basic10_2.rom"));
    SetRomKey(KEY_BASIC3, Rom("basic10_3.rom"));
    SetRomKey(KEY_FOCAL84, Rom("focal.rom"));
    SetRomKey(KEY_MSTD, Rom("tests.rom"));
}

inline void UseNoRoms() {
    for (unsigned k : {KEY_MONITOR, KEY_BASIC1, KEY_BASIC2, KEY_BASIC3, KEY_FOCAL84, KEY_MSTD}) {
        SetRomKey(k, L"<empty>");
    }
}

// Default settings for a machine test: the processor of the BK-0010, no
// dialogs, 44100 Hz.
inline void DefaultSettings() {
    g_Config.emulateFPUInstructionsSet = false;
    g_Config.emulateFISInstructionsSet = false;
    g_Config.emulateEISInstructionsSet = false;
    g_Config.emulate177702Behavior = true;
    g_Config.emulateCBug = true;
    g_Config.emulateCPU1801VM1G = false;
    g_Config.cpuFrequency = 0;
    g_Config.cpuStartAddress = 0;
    g_Config.soundSampleRate = 44100;
    g_Config.showDialogOnAccessViolation = false;
    g_Config.pauseCPUAfterStart = false;
    g_Config.enableIRPSDevice = false;
    g_Config.emulateFDDIO = false;
    g_Config.lowRamFlag = false;
}

// 512 x 256 monochrome from screen memory 040000-077777: 64 bytes a line,
// the low bit of each byte the leftmost pixel.
inline std::vector<uint8_t> ScreenPixels(CPlatform& p) {
    std::vector<uint8_t> px(512 * 256);
    for (int y = 0; y < 256; ++y) {
        for (int xb = 0; xb < 64; ++xb) {
            const uint8_t b = p.PeekByte(uint16_t(040000 + y * 64 + xb));
            for (int bit = 0; bit < 8; ++bit) {
                px[size_t(y * 512 + xb * 8 + bit)] = (b >> bit) & 1 ? 255 : 0;
            }
        }
    }
    return px;
}

inline void WritePGM(const std::filesystem::path& file, const std::vector<uint8_t>& px) {
    std::ofstream f(file, std::ios::binary);
    f << "P5\n512 256\n255\n";
    f.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
}

// FNV-1a over the 16 KB of screen memory.
inline uint64_t ScreenHash(CPlatform& p) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t a = 040000; a < 0100000; ++a) {
        h = (h ^ p.PeekByte(uint16_t(a))) * 1099511628211ull;
    }
    return h;
}

// A platform with a machine of the configuration, reset and ready to run.
struct Machine {
    CRecordingHost host;
    ScopedHost scoped{host};
    std::unique_ptr<CPlatform> p = std::make_unique<CPlatform>();

    explicit Machine(int config, bool realRoms = true) {
        DefaultSettings();
        realRoms ? UseRealRoms() : UseNoRoms();
        p->ApplyCpuOptions();
        p->RebuildCpuTable();
        EXPECT_TRUE(p->CreateMachine(config));
        p->ApplySampleRate();
        EXPECT_TRUE(p->ResetMachine());
    }
    ~Machine() {
        p->StopEmulation();
        p.reset();
    }
    CBK001001& Board() { return *p->GetBoard(); }
    CCPU& Cpu() { return p->GetCPU(); }
    // Runs emulated seconds on the test's thread.
    void RunSeconds(double s, bool perTick = false) {
        p->RunTicks(int64_t(s * p->GetCurrentFrequency()), perTick);
    }
};

}  // namespace machine
