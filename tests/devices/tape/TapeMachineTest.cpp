// The real BK-0010-01 as the judge of the tape signal: with the ROM-routine
// shortcuts off, the monitor's own loader (EMT 36) reads what the tape plays
// into its input bit, and what the monitor writes through its tape output is
// recorded and decoded back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "devices/sound/SoundDevices.h"
#include "devices/tape/Tape.h"
#include "tests/devices/tape/TapeRig.h"
#include "tests/core/machine/MachineRig.h"
#include "common/ScratchDir.h"

using namespace machine;

namespace {
using taperig::Val;
constexpr int kBK001001 = 1;
// The caller and its parameter block sit below the programs the tests load,
// the stack under them.
constexpr uint16_t kCaller = 01000, kBlock = 01100;

struct TapeMachine {
    Machine m;
    std::unique_ptr<CSoundDevices> sound;
    CTape& tape() { return sound->Tape(); }

    explicit TapeMachine(int rate = 44100, bool realRoms = true) : m(kBK001001, realRoms) {
        g_Config.emulateLoadTapeOperations = false;
        g_Config.emulateSaveTapeOperations = false;
        g_Config.speakerEnabled = true;
        g_Config.speakerFilterEnabled = true;
        g_Config.speakerDCOffsetCorrect = false;
        g_Config.covoxEnabled = false;
        g_Config.menestrelEnabled = false;
        g_Config.ay8910Enabled = false;
        g_Config.soundSampleRate = rate;
        sound = std::make_unique<CSoundDevices>(m.p->DeviceContext());
        m.p->ApplySampleRate();
        m.p->ApplySoundConfig();
        EXPECT_TRUE(m.p->ResetMachine());
        if (realRoms) {
            m.RunSeconds(1.0);  // the monitor is up
        }
    }
    ~TapeMachine() {
        m.p->StopEmulation();
        sound.reset();
        g_Config.soundSampleRate = 44100;
    }
    // Starts EMT 36 with the parameter block: command 3 reads, 2 writes.
    void StartEmt36(uint8_t command, uint16_t address, uint16_t length, const uint8_t* name) {
        CPlatform& p = *m.p;
        const uint16_t prog[] = {012701, kBlock, 0104036, 000777};
        for (int i = 0; i < 4; ++i) p.PokeWord(uint16_t(kCaller + 2 * i), prog[i]);
        for (uint16_t a = kBlock; a < kBlock + 060; a += 2) p.PokeWord(a, 0);
        p.PokeByte(kBlock, command);
        p.PokeWord(kBlock + 2, address);
        p.PokeWord(kBlock + 4, length);
        for (int i = 0; i < 16; ++i) p.PokeByte(uint16_t(kBlock + 6 + i), name[i]);
        p.PokeByte(0301, 0377);
        m.Cpu().SetRegister(6, kCaller);
        m.Cpu().SetPSW(0);
        m.Cpu().SetPC(kCaller);
    }
    // Runs until the monitor returns to the caller; false after `seconds`.
    bool RunToReturn(double seconds) {
        for (double t = 0; t < seconds; t += 0.25) {
            m.RunSeconds(0.25);
            if (m.Cpu().GetPC() == kCaller + 6) return true;
        }
        return false;
    }
    std::vector<uint8_t> Memory(uint16_t at, size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = m.p->PeekByte(uint16_t(at + i));
        return v;
    }
};

}  // namespace

TEST(TapeMachine, ProgramPlayedAsTapeLoadsThroughTheMonitor) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    std::vector<uint8_t> data(0400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 5);
    const testtmp::ScratchDir dir;
    {
        std::ofstream f(dir / "PROG.bin", std::ios::binary);
        const uint8_t head[4] = {0, 010, uint8_t(data.size()), uint8_t(data.size() >> 8)};
        f.write(reinterpret_cast<const char*>(head), 4);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    TapeMachine t;
    ASSERT_TRUE(t.m.p->LoadTapeFile(dir / "PROG.bin"));
    TapeFileInfo info;
    info.Clear();
    ASSERT_TRUE(t.tape().DecodeTapeFile(info, true));
    t.tape().SetPosition(0);
    t.StartEmt36(3, 0, 0, info.name);
    t.tape().SetPlaying(true);
    ASSERT_TRUE(t.RunToReturn(20.0)) << "pc " << std::oct << t.m.Cpu().GetPC();
    EXPECT_EQ(t.m.p->PeekByte(0301), 0) << "error code of the monitor";
    EXPECT_EQ(t.m.p->PeekWord(kBlock + 026), 04000);
    EXPECT_EQ(t.Memory(04000, data.size()), data);
}

TEST(TapeMachine, MonitorSaveRecordedDecodesBack) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    TapeMachine t;
    std::vector<uint8_t> data(0300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 11 + 1);
    for (size_t i = 0; i < data.size(); ++i) t.m.p->PokeByte(uint16_t(02000 + i), data[i]);
    uint8_t name[16];
    std::memcpy(name, "SAVED           ", 16);
    t.tape().StartRecording(false, false);
    t.StartEmt36(2, 02000, uint16_t(data.size()), name);
    ASSERT_TRUE(t.RunToReturn(30.0)) << "pc " << std::oct << t.m.Cpu().GetPC();
    t.m.RunSeconds(0.2);
    t.tape().StopRecording();
    TapeFileInfo info;
    info.Clear();
    ASSERT_TRUE(t.tape().DecodeTapeFile(info, false));
    EXPECT_NEAR(t.tape().GetMeanPeriod(), 15.0, 0.5) << "the monitor writes the tape at the encoder's speed";
    EXPECT_EQ(Val(info.address), 02000);
    EXPECT_EQ(Val(info.length), data.size());
    EXPECT_EQ(0, std::memcmp(info.name, name, 16));
    EXPECT_EQ(t.tape().GetData(), data);
    EXPECT_EQ(Val(info.checksum), t.tape().CalcChecksum(info));
}

// The tape input is a comparator on the continuous signal: an edge reaches
// bit 5 of 0177716 at its own time, between two output samples, as the
// monitor's loader times it by counting loop passes. A tone of exactly 1100
// CPU ticks a period gives rising edges 1100 ticks apart at every output
// rate (taken at sample boundaries they would wander by a sample: 68 ticks
// at 44.1 kHz, 31 at 96 kHz).
TEST(TapeMachine, InputBitFollowsTheSignalBetweenSamples) {
    for (int rate : {44100, 48000, 96000}) {
        TapeMachine t(rate, false);
        t.m.p->PokeWord(01000, 000777);  // BR .
        t.m.Cpu().SetPC(01000);
        CTape& tape = t.tape();
        const double ticksPerPeriod = 1100.0;
        const double framesPerPeriod = ticksPerPeriod / t.m.p->GetTicksPerSample();
        const uint32_t n = uint32_t(rate / 4);
        ASSERT_TRUE(tape.AllocBuffer(n));
        tape.SetLength(n);
        double* s = tape.GetBuffer();
        for (uint32_t i = 0; i < n; ++i) {
            s[2 * i] = s[2 * i + 1] = 0.5 * std::sin(2.0 * M_PI * double(i) / framesPerPeriod);
        }
        tape.SetReady(true);
        tape.SetPlaying(true);
        t.m.RunSeconds(0.05);
        std::vector<int64_t> rises;
        bool was = true;
        for (int64_t tick = 0; tick < 40 * 1100; ++tick) {
            t.m.p->RunTicks(1);
            const bool high = t.m.Board().GetSysRegInput() & 040;
            if (high && !was) rises.push_back(tick);
            was = high;
        }
        ASSERT_GE(rises.size(), 30u) << rate;
        for (size_t i = 1; i < rises.size(); ++i) {
            EXPECT_NEAR(double(rises[i] - rises[i - 1]), ticksPerPeriod, 2.0) << rate << " edge " << i;
        }
    }
}

// A real cassette recording (sampled at 22050 Hz, 8-bit) played at its own
// speed: the monitor's loader finds its pilot, whose high halves jitter by
// up to 30 us and must not shrink by more than two loop passes from one to
// the next, reads the header and the whole body.
TEST(TapeMachine, RealRecordingLoadsThroughTheMonitorAtItsOwnSpeed) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    REQUIRE_TESTDATA("tapes/tape_regular.wav");
    const auto bodyBytes = testdata::ReadAll(testdata::Path("tapes/tape_regular.expected-body.bin"));
    const std::vector<uint8_t> body(bodyBytes.begin(), bodyBytes.end());
    TapeMachine t;
    ASSERT_TRUE(t.m.p->LoadTapeFile(testdata::Path("tapes/tape_regular.wav")));
    TapeFileInfo info;
    info.Clear();
    ASSERT_TRUE(t.tape().DecodeTapeFile(info, true));
    const uint16_t address = Val(info.address);
    ASSERT_GT(address, kBlock + 060) << "the file loads above the caller";
    t.tape().SetPosition(0);
    t.StartEmt36(3, 0, 0, info.name);
    t.tape().SetPlaying(true);
    ASSERT_TRUE(t.RunToReturn(140.0)) << "pc " << std::oct << t.m.Cpu().GetPC();
    EXPECT_EQ(t.m.p->PeekByte(0301), 0) << "error code of the monitor";
    EXPECT_EQ(t.m.p->PeekWord(kBlock + 026), address);
    EXPECT_EQ(t.m.p->PeekWord(kBlock + 030), body.size());
    EXPECT_EQ(t.Memory(address, body.size()), body);
}

// BASIC's CSAVE through the monitor's tape routine, recorded with the
// silence a user leaves before and after it: the silence is the speaker's
// resting level, not the middle of the signal, and must not move the level
// that tells the signal's high frames from its low ones.
TEST(TapeMachine, BasicSaveWithSilenceAroundDecodes) {
    REQUIRE_TESTDATA("roms/basic10_1.rom");
    TapeMachine t;
    t.m.RunSeconds(2.0);  // BASIC's "Ok"
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c) {
            t.m.p->PressKey(uint8_t(*c == '\n' ? 012 : *c));
            t.m.RunSeconds(0.1);
        }
    };
    type("10 PRINT 12345\n");
    t.tape().StartRecording(false, false);
    t.m.RunSeconds(3.0);
    type("CSAVE\"PROG\"\n");
    t.m.RunSeconds(12.0);
    t.tape().StopRecording();
    TapeFileInfo info;
    info.Clear();
    ASSERT_TRUE(t.tape().DecodeTapeFile(info, false)) << "threshold " << t.tape().GetThreshold();
    EXPECT_EQ(0, std::memcmp(info.name, "PROG", 4));
    EXPECT_EQ(Val(info.checksum), t.tape().CalcChecksum(info));
}
