// The host audio output: buffer ring, pacing, mixing, sample format, WAV
// capture, and what happens when the device stops giving buffers back.
#include <gtest/gtest.h>

#include "common/ScratchDir.h"
#include "common/TestData.h"
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "base/StringTable.h"
#include "devices/sound/BkSound.h"

namespace {

// A device that keeps every buffer until the test plays it.
class CScriptedDevice : public CAudioDevice {
public:
    struct Shared {
        std::mutex lock;
        std::deque<std::vector<uint8_t>> queued;
        std::vector<uint8_t> played;
        int opens = 0, closes = 0, rate = 0;
        bool fail = false;
        std::function<void()> done;
    };
    explicit CScriptedDevice(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
    bool Open(int rate, std::function<void()> done) override {
        std::lock_guard<std::mutex> l(m_s->lock);
        if (m_s->fail) return false;
        ++m_s->opens;
        m_s->rate = rate;
        m_s->done = std::move(done);
        return true;
    }
    void Close() override {
        std::lock_guard<std::mutex> l(m_s->lock);
        ++m_s->closes;
        m_s->queued.clear();
        m_s->done = nullptr;
    }
    void Submit(const uint8_t* data, size_t bytes) override {
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->queued.emplace_back(data, data + bytes);
    }
    std::string Name() const override { return "scripted"; }

private:
    std::shared_ptr<Shared> m_s;
};

// Plays the oldest queued buffer.
bool PlayOne(CScriptedDevice::Shared& s) {
    std::function<void()> done;
    {
        std::lock_guard<std::mutex> l(s.lock);
        if (s.queued.empty()) return false;
        s.played.insert(s.played.end(), s.queued.front().begin(), s.queued.front().end());
        s.queued.pop_front();
        done = s.done;
    }
    if (done) done();
    return true;
}

size_t Queued(CScriptedDevice::Shared& s) {
    std::lock_guard<std::mutex> l(s.lock);
    return s.queued.size();
}

TEST(BkSound, BufferSizesAndBlockFrames) {
    struct Case {
        int rate, bufferBytes, blockFrames;
    } cases[] = {{44100, 1764, 1764}, {48000, 1920, 1920}, {96000, 3840, 3840}, {192000, 7680, 7680}};
    for (const Case& c : cases) {
        CBkSound s;
        EXPECT_EQ(s.SetSampleRate(c.rate), c.blockFrames) << c.rate;
        EXPECT_EQ(s.GetBufferBytes(), c.bufferBytes) << c.rate;
        EXPECT_EQ(c.bufferBytes % 4, 0);
    }
}

TEST(BkSound, SetSampleRateWithTheCurrentRateKeepsTheDevice) {
    auto sh = std::make_shared<CScriptedDevice::Shared>();
    CBkSound s(std::make_unique<CScriptedDevice>(sh));
    s.Open(0x7FFF, 44100);
    EXPECT_EQ(s.SetSampleRate(44100), 1764);
    EXPECT_EQ(sh->opens, 1);
    EXPECT_EQ(sh->closes, 0);
    EXPECT_EQ(s.SetSampleRate(48000), 1920);
    EXPECT_EQ(sh->opens, 2);
    EXPECT_EQ(sh->rate, 48000);
}

TEST(BkSound, MixingSaturates) {
    struct Case {
        double a, b, sum;
    } cases[] = {{0.5, 0.5, 0.75}, {-0.5, -0.5, -0.75}, {0.5, -0.5, 0.0}, {1.0, 0.3, 1.0},
                 {-1.0, -0.7, -1.0}, {0.0, 0.4, 0.4}, {0.4, 0.0, 0.4}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CBkSound::MixOne(c.a, c.b), c.sum) << c.a << " + " << c.b;
    }
}

TEST(BkSound, SamplesAreTruncatedAndLimited) {
    auto sh = std::make_shared<CScriptedDevice::Shared>();
    CBkSound s(std::make_unique<CScriptedDevice>(sh));
    s.Open(0x7FFF, 44100);
    s.WriteSample(1.0, -1.0);
    s.WriteSample(0.00002, -0.00002);
    s.WriteSample(2.0, -3.0);
    for (int i = 3; i < 441; ++i) s.WriteSample(0.5, -0.25);
    ASSERT_TRUE(PlayOne(*sh));
    std::vector<int16_t> pcm(sh->played.size() / 2);
    std::memcpy(pcm.data(), sh->played.data(), sh->played.size());
    ASSERT_EQ(pcm.size(), 882u);
    const int16_t want[] = {32767, -32768, 0, 0, 32767, -32768, 16384, -8192};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pcm[size_t(i)], want[i]) << i;
}

TEST(BkSound, TheNinthBufferWaitsForTheFirstToBePlayed) {
    auto sh = std::make_shared<CScriptedDevice::Shared>();
    CBkSound s(std::make_unique<CScriptedDevice>(sh));
    s.Open(0x7FFF, 44100);
    for (int i = 0; i < 8 * 441; ++i) s.WriteSample(0.1, 0.1);
    EXPECT_EQ(Queued(*sh), 8u);
    auto writer = std::async(std::launch::async, [&s] { s.WriteSample(0.2, 0.2); });
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    PlayOne(*sh);
    EXPECT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(BkSound, CloseDoesNotWaitForTheBufferBeingFilled) {
    // Seven buffers played, the eighth half filled by the emulation: the
    // close must neither wait for that one nor forever for the device.
    auto sh = std::make_shared<CScriptedDevice::Shared>();
    CBkSound s(std::make_unique<CScriptedDevice>(sh));
    s.Open(0x7FFF, 44100);
    for (int i = 0; i < 7 * 441 + 200; ++i) s.WriteSample(0.1, 0.1);
    while (PlayOne(*sh)) {
    }
    auto t0 = std::chrono::steady_clock::now();
    s.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    // A device that plays nothing more: closed after the drain time.
    CBkSound s2(std::make_unique<CScriptedDevice>(sh));
    s2.Open(0x7FFF, 44100);
    for (int i = 0; i < 3 * 441; ++i) s2.WriteSample(0.1, 0.1);
    t0 = std::chrono::steady_clock::now();
    s2.SetSampleRate(48000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(CBkSound::kDrainMs + 500));
    EXPECT_TRUE(s2.IsOpen());
}

// Seconds of wall time that writing `buffers` whole buffers at 44100 Hz takes.
double TimeBuffers(CBkSound& s, int buffers) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < buffers * 441; ++i) s.WriteSample(0.1, 0.1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(BkSound, AStalledDeviceIsDroppedAndTheClockKeepsRealTime) {
    auto sh = std::make_shared<CScriptedDevice::Shared>();
    CBkSound s(std::make_unique<CScriptedDevice>(sh));
    s.Open(0x7FFF, 44100);
    EXPECT_TRUE(s.StatusNote().empty());
    EXPECT_TRUE(s.IsPaced());
    for (int i = 0; i < 9 * 441; ++i) s.WriteSample(0.1, 0.1);  // waits kStallMs, then gives up
    EXPECT_EQ(s.DeviceName(), "clock");
    EXPECT_TRUE(s.IsPaced());
    EXPECT_EQ(s.StatusNote(), LoadStringW(IDS_SOUND_STALLED));
    // No more stalls: 30 buffers (0.3 s) take their time less the ring's
    // lead, not the stall's two seconds.
    const double wall = TimeBuffers(s, 30);
    EXPECT_GT(wall, 0.2);
    EXPECT_LT(wall, 1.0);
}

TEST(BkSound, NoDeviceFallsBackToTheClockWithANote) {
    auto sh = std::make_shared<CScriptedDevice::Shared>();
    sh->fail = true;
    CBkSound s(std::make_unique<CScriptedDevice>(sh));
    EXPECT_EQ(s.Open(0x7FFF, 44100), -1);
    EXPECT_EQ(s.DeviceName(), "clock");
    EXPECT_TRUE(s.IsPaced());
    EXPECT_TRUE(s.NeedsSamples());
    EXPECT_EQ(s.StatusNote(), LoadStringW(IDS_SOUND_NO_DEVICE));
    // Nothing heard, yet real time: 0.5 s of buffers take 0.5 s less the
    // ring ahead of the clock (70 ms).
    const double wall = TimeBuffers(s, 50);
    EXPECT_GT(wall, 0.4);
    EXPECT_LT(wall, 1.5);
    // A rate change closes without waiting on the silent ring.
    const auto t0 = std::chrono::steady_clock::now();
    s.SetSampleRate(48000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(s.DeviceName(), "clock");
    // When the device comes back, the next open uses it again.
    sh->fail = false;
    s.SetSampleRate(44100);
    EXPECT_EQ(s.DeviceName(), "scripted");
    EXPECT_TRUE(s.StatusNote().empty());
}

using testdata::ReadAll;
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(BkSound, CaptureOfTenBuffersWithoutADevice) {
    // The null device: the capture still gets everything (the machine runs
    // unpaced), and the header is rewritten when the output goes away.
    const testtmp::ScratchDir dir;
    const auto file = dir / "capture.wav";
    {
        CBkSound s;
        s.Open(0x7FFF, 44100);
        s.StopCapture();  // never started: nothing
        EXPECT_FALSE(s.NeedsSamples());
        ASSERT_TRUE(s.StartCaptureFile(file));
        EXPECT_TRUE(s.NeedsSamples());
        for (int i = 0; i < 10 * 441 + 100; ++i) s.WriteSample(0.25, -0.25);
    }
    const std::vector<uint8_t> b = ReadAll(file);
    ASSERT_EQ(b.size(), 46u + 17640u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), 17678u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 18u);
    EXPECT_EQ(Le32(b, 24), 44100u);
    EXPECT_EQ(Le32(b, 28), 176400u);
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
    EXPECT_EQ(Le32(b, 42), 17640u);
    EXPECT_EQ(b[46] | b[47] << 8, 8192);
    EXPECT_FALSE(CBkSound().StartCaptureFile("/nonexistent-dir/c.wav"));
}

}  // namespace
