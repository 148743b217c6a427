// The real BK-0010-01 as the judge of the tape signal: with the ROM-routine
// shortcuts off, the monitor's own loader (EMT 36) reads what the tape plays
// into its input bit, and what the monitor writes through its tape output is
// recorded and decoded back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "devices/SoundDevices.h"
#include "devices/Tape.h"
#include "tests/devices/tape/TapeRig.h"
#include "tests/core/machine/MachineRig.h"

using namespace machine;

namespace {
using taperig::Val;
constexpr int kBK001001 = 1;
constexpr uint16_t kCaller = 037000, kBlock = 037100;

struct TapeMachine {
    Machine m{kBK001001};
    std::unique_ptr<CSoundDevices> sound;
    CTape& tape() { return sound->Tape(); }

    explicit TapeMachine(int rate = 44100) {
        g_Config.emulateLoadTapeOperations = false;
        g_Config.emulateSaveTapeOperations = false;
        g_Config.speakerEnabled = true;
        g_Config.speakerFilterEnabled = true;
        g_Config.speakerDCOffsetCorrect = false;
        g_Config.covoxEnabled = false;
        g_Config.menestrelEnabled = false;
        g_Config.ay8910Enabled = false;
        g_Config.soundSampleRate = rate;
        sound = std::make_unique<CSoundDevices>(*m.p);
        m.p->ApplySampleRate();
        m.p->ApplySoundConfig();
        EXPECT_TRUE(m.p->ResetMachine());
        m.RunSeconds(1.0);  // the monitor is up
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
        m.Cpu().SetRegister(6, 036776);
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
    const auto dir = std::filesystem::temp_directory_path() / ("movra-tapem-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "PROG.bin", std::ios::binary);
        const uint8_t head[4] = {0, 010, uint8_t(data.size()), uint8_t(data.size() >> 8)};
        f.write(reinterpret_cast<const char*>(head), 4);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    TapeMachine t;
    ASSERT_TRUE(t.m.p->LoadTapeFile(dir / "PROG.bin"));
    std::filesystem::remove_all(dir);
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
