// The tape between two threads: the emulation loop copies the signal block
// by block (and records into the tape) while the UI thread loads new files,
// starts, stops, rewinds and replaces the signal. Every buffer change waits
// for the block being copied; run under the sanitizers this shows a buffer
// freed under the loop or a field shared without the tape's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "devices/sound/SoundDevices.h"
#include "devices/tape/Tape.h"
#include "tests/core/machine/MachineRig.h"
#include "tests/devices/tape/TapeRig.h"

using namespace machine;
using namespace std::chrono_literals;

namespace {
constexpr int kBK001001 = 1;

// Waits until the last finished sound block does (or does not) hold the
// tape's signal, for at most `limit`.
bool WaitForBlock(CPlatform& p, bool withSignal, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<double> block;
    for (;;) {
        p.TakeSoundBlock(block);
        bool signal = false;
        for (double v : block) signal = signal || v != 0.0;
        if (signal == withSignal) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(200us);
    }
}
}  // namespace

TEST(TapeThreads, LoopCopiesBlocksWhileTheUiLoadsStopsAndReplacesTheSignal) {
    Machine m(kBK001001, false);
    g_Config.speakerEnabled = false;
    g_Config.covoxEnabled = false;
    g_Config.menestrelEnabled = false;
    g_Config.ay8910Enabled = false;
    g_Config.speakerDCOffsetCorrect = false;
    auto sound = std::make_unique<CSoundDevices>(m.p->DeviceContext());
    m.p->ApplySampleRate();
    m.p->ApplySoundConfig();
    ASSERT_TRUE(m.p->ResetMachine());
    m.p->PokeWord(01000, 000777);  // BR .
    m.Cpu().SetPC(01000);
    CTape& tape = sound->Tape();
    // The loop stops before the tape goes, also when a check fails.
    struct StopAtExit {
        CPlatform& p;
        ~StopAtExit() { p.StopEmulation(); }
    } stopAtExit{*m.p};

    // A BK program as a file, and the same signal as a WAVE file.
    taperig::TempDir dir("movra-tapet-");
    std::vector<uint8_t> prog = {0, 010, 0200, 0};
    for (int i = 0; i < 0200; ++i) prog.push_back(uint8_t(i * 7 + 3));
    taperig::WriteBytes(dir / "PROG.bin", prog);
    ASSERT_TRUE(m.p->LoadTapeFile(dir / "PROG.bin"));
    ASSERT_TRUE(tape.SaveWaveFile(dir / "PROG.wav"));

    m.p->StartEmulation();
    int played = 0;
    const int rounds = 6;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(m.p->LoadTapeFile(dir / "PROG.bin")) << i;
        tape.SetPlaying(true);
        if (WaitForBlock(*m.p, true)) ++played;
        // For a while nothing but the tape's own lock stands between the
        // two threads: files replace the signal the loop is copying, the
        // recording replaces it again, the position jumps and playing
        // restarts, as fast as the UI thread can.
        const auto end = std::chrono::steady_clock::now() + 30ms;
        for (int k = 0; std::chrono::steady_clock::now() < end; ++k) {
            ASSERT_TRUE(m.p->LoadTapeFile(dir / (k % 2 ? "PROG.wav" : "PROG.bin"))) << i;
            tape.SetPlaying(true);
            tape.StartRecording(false, false);
            tape.SetPosition(uint32_t(k * 997));
            std::this_thread::sleep_for(1ms);
            tape.StopRecording();
            tape.SetPlaying(true);
            ASSERT_TRUE(tape.AllocBuffer(1024)) << i;
        }
        tape.Stop();
        EXPECT_TRUE(WaitForBlock(*m.p, false)) << i;
    }
    m.p->StopEmulation();
    EXPECT_EQ(played, rounds) << "the loop copied the tape's blocks while the UI worked on it";

    // What is left is sound: the file loads and decodes to its bytes.
    ASSERT_TRUE(m.p->LoadTapeFile(dir / "PROG.wav"));
    TapeFileInfo info;
    info.Clear();
    ASSERT_TRUE(tape.DecodeTapeFile(info, false));
    EXPECT_EQ(tape.GetData(), std::vector<uint8_t>(prog.begin() + 4, prog.end()));
}
