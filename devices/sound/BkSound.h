#pragma once
// The host audio output: 16-bit stereo PCM in eight buffers of 10 ms.
//
// The emulation thread fills the buffers sample by sample and hands each
// full one to the host device; before it starts a buffer it waits until the
// device has given that buffer back. Eight buffers (80 ms) can wait in the
// device. A closed output (no device) writes nothing and paces nothing.
//
// Real time. At the end of each frame the machine asks the output to pace
// it (Pace): the thread sleeps until a clock reaches the frame's time, so
// frames leave one frame time apart, not in bursts as buffers come back.
// The clock is the host's monotonic clock, steered slowly by the device:
// what the device has taken of the buffers, against what was written, keeps
// about kLeadMs of sound waiting, and the clock moves by a little each frame
// towards that (a sound card's clock drifts from the host's; the device's
// wins in the long run, the host's gives each frame its exact moment). The
// ring of eight buffers stays the bound of how far the machine runs ahead.
//
// Everything played can also go into a WAV file while a capture runs.
//
// The host device sits behind CAudioDevice: the Qt sink of devices/sound/host/,
// the null device (no sound, unpaced) and, in the tests, a scripted one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ErrorHandler.h"
#include "core/PlatformLinks.h"

// A host audio device that plays whole buffers of 16-bit stereo frames.
class CAudioDevice {
public:
    virtual ~CAudioDevice() = default;
    // Opens for `rate` frames a second. `done` is called, from any thread,
    // once for every buffer submitted, when the device no longer reads it.
    // False when the device cannot play.
    virtual bool Open(int rate, std::function<void()> done) = 0;
    // Stops at once: buffers not yet played are dropped without a `done`.
    // When it returns the device touches no buffer and calls nothing.
    virtual void Close() = 0;
    // Queues a buffer; `data` stays valid until its `done`.
    virtual void Submit(const uint8_t* data, size_t bytes) = 0;
    virtual void SetVolume(uint16_t volume) { (void)volume; }
    virtual uint16_t GetVolume() const { return 0xFFFF; }
    // True for the null device: nothing is heard and nothing paces.
    virtual bool IsNull() const { return false; }
    virtual std::string Name() const = 0;
};

// No sound: every buffer comes back at once.
class CNullAudioDevice : public CAudioDevice {
public:
    bool Open(int, std::function<void()> done) override {
        m_done = std::move(done);
        return true;
    }
    void Close() override {}
    void Submit(const uint8_t*, size_t) override {
        if (m_done) m_done();
    }
    bool IsNull() const override { return true; }
    std::string Name() const override { return "null"; }

private:
    std::function<void()> m_done;
};

// No sound card, but the machine keeps real time: each buffer is "played"
// for as long as it would sound, by the host clock. The device holds at most
// the whole ring; a buffer handed over while all the others are still
// playing waits (on the emulation thread, in Submit) until the oldest is
// done. It stands in when the sound card cannot be opened or stops playing.
class CClockAudioDevice : public CAudioDevice {
public:
    bool Open(int rate, std::function<void()> done) override;
    void Close() override;
    void Submit(const uint8_t* data, size_t bytes) override;
    std::string Name() const override { return "clock"; }

private:
    using Clock = std::chrono::steady_clock;
    std::function<void()> m_done;
    int m_rate = 0;
    Clock::time_point m_ends[8] = {};  // when each buffer in the device ends, oldest first
    int m_count = 0;
    int m_first = 0;
};

class CBkSound : public CAudioOutLink {
public:
    static constexpr int kBuffers = 8;
    // How long a full ring waits for the device before the output is
    // declared stalled and dropped (the machine then runs unpaced).
    static constexpr int kStallMs = 2000;
    // How long Close waits for the buffers in the device to be played.
    static constexpr int kDrainMs = 500;
    // Sound written and not yet taken by the device that the pacing keeps.
    static constexpr int kLeadMs = 40;
    // The most the pacing clock moves in one frame (about 1.2% of a frame:
    // far more than two clocks drift, far less than a frame's jitter).
    static constexpr double kSteerMs = 0.25;
    // Further behind than this (the host stood still, the machine was
    // stopped), the pacing starts afresh from now instead of catching up.
    static constexpr int kBehindMs = 100;
    // The longest one pacing sleep: a caller that suspends the machine waits
    // for no more.
    static constexpr int kPaceWaitMs = 50;

    // `device` null: the null device.
    explicit CBkSound(std::unique_ptr<CAudioDevice> device = nullptr);
    ~CBkSound() override;

    // Where a failure to get the buffers goes (the owner shows it).
    void SetErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }
    const std::wstring& LastError() const { return m_lastError; }

    // Opens the output; when the device cannot play, the clock device stands
    // in (silent, still in real time) and the status note says so. Returns 0, or -1 when the real device failed or
    // the buffers could not be had (reported; the output stays closed: no
    // sound, no pacing, no capture).
    int Open(uint16_t volume, int rate);
    void Close();
    // --- CAudioOutLink ---
    int SetSampleRate(int rate) override;
    void WriteSample(double left, double right) override;
    void WriteSamples(double left, double right, int64_t n) override;
    void Pace(double seconds) override;
    bool NeedsSamples() const override {
        return (m_open && !m_device->IsNull()) || m_capturing.load(std::memory_order_relaxed);
    }

    // Saturating mix of one device's sample into `acc`.
    static double MixOne(double a, double b) {
        const double s = a + b;
        if (a * b > 0.0) {
            return b > 0.0 ? s - a * b : s + a * b;
        }
        return s;
    }
    // One 10 ms block of 16-bit stereo frames straight to the device (the
    // AZBK card's player); never captured.
    void SubmitBuffer(const int16_t* block);
    // Waits up to `ms` for a free buffer (true at once on a closed or null
    // output): a feeder that must stay stoppable (the AZBK card's player)
    // waits here in short steps and then submits without blocking.
    bool WaitForFreeBuffer(int ms);

    void SetVolume(uint16_t v);
    uint16_t GetVolume() const;

    // --- WAV capture ---
    bool StartCapture(const std::wstring& name);   // "capture_" + name + ".wav" in the screenshots folder (made when missing)
    bool StartCaptureFile(const std::filesystem::path& path);
    void StopCapture();
    bool IsCapturing() const { return m_capturing.load(std::memory_order_relaxed); }

    int GetSampleRate() const { return m_rate; }
    int GetBufferBytes() const { return m_bufferBytes; }
    bool IsOpen() const { return m_open; }
    bool IsPaced() const { return m_open && !m_device->IsNull(); }
    std::string DeviceName() const { return m_device->Name(); }
    // Empty while a real device plays; otherwise why there is no sound.
    std::wstring StatusNote() const;
    // Buffers now in the device.
    int BuffersInDevice() const;
    // Milliseconds of sound written and not yet taken by the device.
    double AheadMs() const;

private:
    // Waits for a free buffer; false on a stall.
    bool AcquireBuffer();
    // Before the first sample of a buffer: waits for it; on a stall the
    // device is dropped for the null one.
    void StartBuffer();
    void BufferDone();
    void HandOver();
    void WriteHeader();
    void FallBackToClock(const std::wstring& why);

    ErrorHandler m_onError;
    std::wstring m_lastError;
    std::unique_ptr<CAudioDevice> m_device;
    std::unique_ptr<CAudioDevice> m_real;  // kept while the clock device stands in
    int m_rate = 0;
    int m_bufferBytes = 0;
    int m_samplesPerBuffer = 0;  // 16-bit samples
    int m_current = 0;
    int m_pos = 0;
    std::vector<int16_t> m_buffers;
    int16_t* m_data = nullptr;
    bool m_open = false;
    uint16_t m_volume = 0x7FFF;

    mutable std::mutex m_semLock;
    std::condition_variable m_semCv;
    int m_free = kBuffers;      // buffers the emulation may fill
    int m_inDevice = 0;         // handed over and not yet given back
    uint64_t m_epoch = 0;       // bumped by Close: late `done` calls are ignored
    int64_t m_takenFrames = 0;  // frames of the buffers the device gave back

    // The pacing (emulation thread).
    using Clock = std::chrono::steady_clock;
    int64_t m_writtenFrames = 0;  // frames of the buffers handed over
    bool m_paceStarted = false;
    Clock::time_point m_paceOrigin;  // when the machine's time 0 is due
    double m_paceTime = 0.0;         // the machine's time since then, s

    mutable std::mutex m_noteLock;
    std::wstring m_note;

    std::mutex m_captureLock;
    std::FILE* m_capture = nullptr;
    uint32_t m_captureBytes = 0;
    std::atomic<bool> m_capturing{false};
};
