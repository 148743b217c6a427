// The AZBK card's PCM player with the program's audio output: a sample in
// card memory is heard on the host's audio server.
//
// Needs the PulseAudio daemon of pulse_test.sh (a null sink, whose monitor
// the test records with parec); run any other way it skips.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "config/Config.h"
#include "core/DeviceFactory.h"
#include "core/Platform.h"
#include "common/QtAppSupport.h"
#include "devices/BusDevices.h"
#include "devices/azbk/AZBK.h"
#include "devices/azbk/AZBKRig.h"
#include "devices/sound/host/AudioSink.h"

namespace {

bool HavePulse() { return std::getenv("MOVRA_PULSE_TEST") != nullptr; }

constexpr int kBK0011M_AZBK = 20;
constexpr uint16_t kStartPage = 0300;
constexpr int kPages = 10;
constexpr int kPeriod = 128;  // frames: 344.5 Hz at 44100
constexpr int16_t kLevel = 12000;

// What the server's null sink played while `play` ran: `seconds` of 16-bit
// stereo frames recorded from its monitor.
template <class F>
std::vector<int16_t> Record(double seconds, F play) {
    const size_t want = size_t(seconds * 44100) * 2;
    const std::string cmd =
        "timeout " + std::to_string(seconds + 5) +
        " parec --device=movra_null.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=20";
    std::FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return {};
    std::vector<int16_t> out;
    std::thread reader([&] {
        int16_t buf[4096];
        size_t n;
        while (out.size() < want && (n = std::fread(buf, sizeof(int16_t), 4096, pipe)) > 0) {
            out.insert(out.end(), buf, buf + n);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // parec connects
    play();
    reader.join();
    ::pclose(pipe);  // parec ends on its next write
    return out;
}

}  // namespace

TEST(PulseAudio, AZBKCardPcmIsHeardOnTheServer) {
    if (!HavePulse()) GTEST_SKIP() << "needs the PulseAudio daemon of pulse_test.sh";
    App();
    CRecordingHost host;
    ScopedHost scoped{host};
    g_Config.InitConfig(L"movra.ini");
    g_Config.lowRamFlag = false;
    g_Config.cpuStartAddress = 0;
    g_Config.pauseCPUAfterStart = false;
    g_Config.soundSampleRate = 44100;
    azbktest::NoBoardRoms();
    azbktest::CardFolder folder({});
    g_Config.programDir = folder.root;
    host.programFolder = folder.root;
    // The card as the program registers it: its player gets a device of
    // the host's sound card.
    RegisterBusDevices([] { return std::make_unique<CQtAudioDevice>(); });
    // The other tests of this program run without the card.
    struct Unregister {
        ~Unregister() {
            RegisterBusDevices();
            RegisterDeviceCreator(MPI_AZBK, nullptr);
        }
    } unregister;

    std::vector<int16_t> heard;
    {
        CPlatform p;
        p.ApplyCpuOptions();
        p.RebuildCpuTable();
        ASSERT_TRUE(p.CreateMachine(kBK0011M_AZBK));
        p.ApplySampleRate();
        ASSERT_TRUE(p.ResetMachine());
        auto* card = dynamic_cast<CAZBK*>(p.GetAZBK());
        ASSERT_NE(card, nullptr);

        // A square wave, the same on both channels, over whole pages.
        uint8_t* mem = card->CardMemory() + size_t(kStartPage) * CAZBKPcm::kPageBytes;
        for (int f = 0; f < kPages * int(CAZBKPcm::kPageBytes) / 4; ++f) {
            const int16_t v = (f % kPeriod) < kPeriod / 2 ? kLevel : int16_t(-kLevel);
            for (int c = 0; c < 2; ++c) {
                mem[4 * f + 2 * c] = uint8_t(v);
                mem[4 * f + 2 * c + 1] = uint8_t(uint16_t(v) >> 8);
            }
        }
        heard = Record(2.0, [&] {
            card->WriteWord(0177162, kStartPage);
            card->WriteWord(0177164, 0);
            card->WriteWord(0177166, uint16_t(kPages * CAZBKPcm::kPageBytes / 2));
            card->WriteWord(0177160, CAZBKPcm::kPlay);  // repeating, 16-bit stereo
        });
        EXPECT_TRUE(card->Sound().IsPaced()) << "the player is not on the server: "
                                             << WideToUtf8(card->Sound().StatusNote());
        card->WriteWord(0177160, CAZBKPcm::kStop);
        p.RemoveAllDevices();
    }
    g_Config.programDir.clear();

    // The left channel where the wave is heard: loud, and its sign changes
    // every half period.
    std::vector<int> crossings;
    int loud = 0;
    for (size_t i = 2; i + 1 < heard.size(); i += 2) {
        if (std::abs(heard[i]) > 1000) ++loud;
        if ((heard[i - 2] < 0) != (heard[i] < 0) && std::abs(heard[i]) > 1000) crossings.push_back(int(i / 2));
    }
    ASSERT_GT(heard.size(), 44100u * 2) << "parec recorded too little";
    ASSERT_GT(loud, 44100 / 2) << "less than half a second of the wave was heard";
    ASSERT_GT(crossings.size(), 100u);
    int steady = 0;
    for (size_t k = 1; k < crossings.size(); ++k) steady += std::abs(crossings[k] - crossings[k - 1] - kPeriod / 2) <= 2;
    EXPECT_GT(steady, int(crossings.size() * 9 / 10)) << "the wave's period is not the sample's";
}
