// The sound output on the host's audio server through QAudioSink.
//
// The PulseAudio tests need a server: pulse_test.sh starts a daemon of its
// own with a null sink and runs them with MOVRA_PULSE_TEST set; run any other
// way they skip. The no-server test points the client at a socket that does
// not exist.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/StringTable.h"
#include "common/DesktopFolders.h"
#include "core/machine/MachineRig.h"
#include "devices/sound/SoundDevices.h"
#include "devices/sound/host/AudioSink.h"

namespace {

using machine::Machine;
using Clock = std::chrono::steady_clock;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    UsePrivateDesktopFolders();
    static QCoreApplication app(argc, argv);
    return app;
}

bool HavePulse() { return std::getenv("MOVRA_PULSE_TEST") != nullptr; }

// A BK-0010-01 in BASIC with every sound device and the Qt output.
struct PlayingMachine {
    Machine m{1};
    std::unique_ptr<CSoundDevices> sound;
    PlayingMachine() {
        g_Config.speakerEnabled = true;
        g_Config.speakerFilterEnabled = true;
        g_Config.ay8910Enabled = true;
        g_Config.covoxEnabled = true;
        sound = std::make_unique<CSoundDevices>(m.p->DeviceContext(), std::make_unique<CQtAudioDevice>());
        m.p->ApplySampleRate();
        m.p->ApplySoundConfig();
        m.p->ResetMachine();
    }
    ~PlayingMachine() {
        m.p->StopEmulation();
        sound.reset();
    }
    // Wall seconds for `s` emulated seconds.
    double Timed(double s) {
        const auto t0 = Clock::now();
        m.RunSeconds(s);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

TEST(PulseAudio, TenSecondsTakeTenSeconds) {
    if (!HavePulse()) GTEST_SKIP() << "needs the PulseAudio daemon of pulse_test.sh";
    REQUIRE_TESTDATA("roms/monit10.rom");
    App();
    PlayingMachine pm;
    ASSERT_TRUE(pm.sound->Audio().IsPaced()) << "no server: " << WideToUtf8(pm.sound->Audio().StatusNote());
    std::printf("device: %s\n", pm.sound->Audio().DeviceName().c_str());
    pm.Timed(0.5);  // the ring and the sink fill up
    const double wall = pm.Timed(10.0);
    std::printf("10 s emulated in %.3f s\n", wall);
    EXPECT_NEAR(wall, 10.0, 0.1);
}

// The server's stream starts playing a second or two after it opens; the
// machine must not wait for it: the first 0.3 s (the ring and the sink's
// buffer fill at once) take no longer than the sink's slack, and from then
// on every half second takes half a second.
TEST(PulseAudio, TheFirstSecondsKeepRealTimeToo) {
    if (!HavePulse()) GTEST_SKIP() << "needs the PulseAudio daemon of pulse_test.sh";
    REQUIRE_TESTDATA("roms/monit10.rom");
    App();
    PlayingMachine pm;
    ASSERT_TRUE(pm.sound->Audio().IsPaced());
    const double fill = pm.Timed(0.3);
    std::printf("the first 0.3 s emulated in %.3f s\n", fill);
    EXPECT_LT(fill, 0.45);
    double total = 0.0;
    for (int i = 0; i < 6; ++i) {
        const double wall = pm.Timed(0.5);
        std::printf("0.5 s emulated in %.3f s\n", wall);
        EXPECT_NEAR(wall, 0.5, 0.06) << i;
        total += wall;
    }
    EXPECT_NEAR(total, 3.0, 0.06);
}

TEST(PulseAudio, RateChangesWhilePlayingNeitherHangNorDrift) {
    if (!HavePulse()) GTEST_SKIP() << "needs the PulseAudio daemon of pulse_test.sh";
    REQUIRE_TESTDATA("roms/monit10.rom");
    App();
    PlayingMachine pm;
    ASSERT_TRUE(pm.sound->Audio().IsPaced());
    pm.Timed(1.0);
    for (int rate : {48000, 44100, 48000}) {
        g_Config.soundSampleRate = rate;
        const auto t0 = Clock::now();
        pm.m.p->ApplySampleRate();
        const double change = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_LT(change, 1.0) << rate;
        EXPECT_EQ(pm.sound->Audio().GetSampleRate(), rate);
        EXPECT_TRUE(pm.sound->Audio().IsPaced()) << rate;
        pm.Timed(0.5);  // fill again
        const double wall = pm.Timed(4.0);
        std::printf("%d Hz: change %.3f s, 4 s emulated in %.3f s\n", rate, change, wall);
        EXPECT_NEAR(wall, 4.0, 0.08) << rate;
    }
    g_Config.soundSampleRate = 44100;
}

TEST(AudioSink, NoServerGivesTheClockAndANote) {
    if (HavePulse()) GTEST_SKIP() << "a server runs";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/movra-no-server", 1);
    ::setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
    App();
    CBkSound out(std::make_unique<CQtAudioDevice>());
    out.Open(0x7FFF, 44100);
    EXPECT_EQ(out.DeviceName(), "clock");
    EXPECT_TRUE(out.IsPaced());
    EXPECT_EQ(out.StatusNote(), LoadStringW(IDS_SOUND_NO_DEVICE));
    // Silent, yet in real time: half a second of samples takes that long,
    // less the ring ahead of the clock.
    const auto t0 = Clock::now();
    for (int i = 0; i < 22050; ++i) out.WriteSample(0.1, -0.1);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GT(wall, 0.4);
    EXPECT_LT(wall, 1.5);
}

}  // namespace
