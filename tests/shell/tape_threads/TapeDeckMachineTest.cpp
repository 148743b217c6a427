// The tape pane's keys on a running BK-0010-01 with the tape shortcuts off:
// the monitor saves a program through its tape output while the deck
// records, the key is released while the emulation thread still runs, the
// recording is saved as files, and the BIN file played back loads through
// the monitor again. Under ThreadSanitizer this shows a record buffer
// swapped under the emulation thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "devices/sound/SoundDevices.h"
#include "devices/tape/Tape.h"
#include "shell/TapeControl.h"
#include "shell/TapeUnit.h"
#include "tests/core/machine/MachineRig.h"
#include "tests/shell/tape/TapeShellRig.h"

using namespace machine;
namespace fs = std::filesystem;

namespace {
constexpr int kBK001001 = 1;
constexpr uint16_t kCaller = 01000, kBlock = 01100, kData = 02000;

// Lets the emulation thread run `seconds` of emulated time, judged by its
// frame count; false when it did not get there within a bound far beyond
// any machine's speed.
bool RunFor(CPlatform& p, double seconds) {
    const uint64_t target = p.GetFrameCount() + uint64_t(seconds * 48.828);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (p.GetFrameCount() < target) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// EMT 36 with its parameter block: command 2 writes, 3 reads.
void PrepareEmt36(CPlatform& p, uint8_t command, uint16_t length, const char* name) {
    const uint16_t prog[] = {012701, kBlock, 0104036, 000777};
    for (int i = 0; i < 4; ++i) p.PokeWord(uint16_t(kCaller + 2 * i), prog[i]);
    for (uint16_t a = kBlock; a < kBlock + 060; a += 2) p.PokeWord(a, 0);
    p.PokeByte(kBlock, command);
    p.PokeWord(kBlock + 2, kData);
    p.PokeWord(kBlock + 4, length);
    for (int i = 0; i < 16; ++i) p.PokeByte(uint16_t(kBlock + 6 + i), uint8_t(i < int(std::strlen(name)) ? name[i] : ' '));
    p.PokeByte(0301, 0377);
}
}  // namespace

TEST(TapeDeckMachine, MonitorSaveRecordedAndPlayedBackWhileTheMachineRuns) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Machine m(kBK001001);
    g_Config.emulateLoadTapeOperations = false;
    g_Config.emulateSaveTapeOperations = false;
    g_Config.tapeAutoStartDetection = false;
    g_Config.tapeAutoEndDetection = false;
    g_Config.useLongBinFormat = false;
    g_Config.speakerEnabled = true;
    g_Config.speakerFilterEnabled = true;
    g_Config.speakerDCOffsetCorrect = false;
    g_Config.covoxEnabled = false;
    g_Config.menestrelEnabled = false;
    g_Config.ay8910Enabled = false;
    auto sound = std::make_unique<CSoundDevices>(m.p->DeviceContext());
    m.p->ApplySampleRate();
    m.p->ApplySoundConfig();
    ASSERT_TRUE(m.p->ResetMachine());
    m.RunSeconds(1.0);  // the monitor is up
    struct StopAtExit {
        CPlatform& p;
        ~StopAtExit() { p.StopEmulation(); }
    } stopAtExit{*m.p};
    CTape& tape = sound->Tape();
    CTapeControl deck(tape);
    tapeshell::TempDir dir("movra-tapedeck-");

    std::vector<uint8_t> data(0200);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 7);
    for (size_t i = 0; i < data.size(); ++i) m.p->PokeByte(uint16_t(kData + i), data[i]);
    PrepareEmt36(*m.p, 2, uint16_t(data.size()), "DECK");
    m.Cpu().SetRegister(6, kCaller);
    m.Cpu().SetPSW(0);
    m.Cpu().SetPC(kCaller);
    deck.Record(true);
    m.p->StartEmulation();
    // Two seconds of silence after the file, then the key is released while
    // the loop goes on recording.
    ASSERT_TRUE(RunFor(*m.p, 5.0));
    ASSERT_TRUE(deck.Record(false)) << "the recording is offered";
    ASSERT_TRUE(RunFor(*m.p, 0.5));
    m.p->StopEmulation();
    ASSERT_EQ(m.Cpu().GetPC(), kCaller + 6) << "the monitor's save returned";
    ASSERT_TRUE(deck.SaveRecording(dir / "DECK.bin"));
    ASSERT_TRUE(deck.SaveRecording(dir / "deck.wav"));
    const auto bin = testdata::ReadAll(dir / "DECK.bin");
    ASSERT_EQ(bin.size(), data.size() + 4);
    EXPECT_EQ(bin[0] | bin[1] << 8, kData);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bin.begin() + 4));
    // The tape manager reads the same recording.
    CTapeUnit unit;
    ASSERT_TRUE(unit.LoadFile(dir / "deck.wav"));
    ASSERT_TRUE(unit.Decode());
    EXPECT_EQ(unit.Name(), L"DECK");
    EXPECT_TRUE(unit.ChecksumGood());

    // The BIN file played back into the monitor's loader.
    for (size_t i = 0; i < data.size(); ++i) m.p->PokeByte(uint16_t(kData + i), 0);
    ASSERT_TRUE(m.p->LoadTapeFile(dir / "DECK.bin"));
    PrepareEmt36(*m.p, 3, 0, "DECK");
    m.Cpu().SetRegister(6, kCaller);
    m.Cpu().SetPSW(0);
    m.Cpu().SetPC(kCaller);
    m.p->StartEmulation();
    deck.Play();
    ASSERT_TRUE(RunFor(*m.p, 4.0));
    m.p->StopEmulation();
    ASSERT_EQ(m.Cpu().GetPC(), kCaller + 6) << "the monitor's load returned";
    EXPECT_EQ(m.p->PeekByte(0301), 0) << "error code of the monitor";
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(m.p->PeekByte(uint16_t(kData + i)), data[i]) << i;
    sound.reset();
}
