/*
 * Samples converted to 16-bit PCM collect at m_data + m_pos: the first one of a block claims a
 * ring slot in StartBuffer, the last one passes the block through HandOver to the capture file and
 * then to the device. The device answers with a callback that may run on another thread, so the
 * buffer counts and the epoch are used only under m_semLock, while the fill position belongs to
 * the writing side. A device that cannot open or stalls is swapped for the clock device and waits
 * in m_real for the next Open. Pace compares frames written with frames taken to time the
 * emulation.
 */
#include "devices/sound/BkSound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/FileNames.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"

namespace {
// Little-endian whatever the host's byte order, as WAV fields need: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
int16_t ToPcm(double v) {
    // Truncation toward zero, then the 16-bit range.
    const double s = std::trunc(v * 32768.0);
    // Full scale is not symmetric: 0.5 gives 16384 and -1.0 gives -32768, but 1.0 would give 32768
    // and is held at 32767 instead of wrapping to a negative sample.
    return int16_t(std::clamp(s, -32768.0, 32767.0));
}
}  // namespace

// Replacing a null pointer here lets the other methods call m_device without a check.
CBkSound::CBkSound(std::unique_ptr<CAudioDevice> device) : m_device(std::move(device)) {
    if (!m_device) {
        m_device = std::make_unique<CNullAudioDevice>();
    }
}

// Capture ends first so that its header gets the final size; Close then drains what the device
// still holds. A block only partly filled goes to neither.
CBkSound::~CBkSound() {
    StopCapture();
    Close();
}

std::wstring CBkSound::StatusNote() const {
    std::lock_guard<std::mutex> l(m_noteLock);
    return m_note;
}

// ------------------------------------------------------- clock device ---

bool CClockAudioDevice::Open(int rate, std::function<void()> done) {
    m_done = std::move(done);
    m_rate = rate > 0 ? rate : 44100;
    m_count = 0;
    m_first = 0;
    return true;
}

void CClockAudioDevice::Close() {
    m_done = nullptr;
    m_count = 0;
}

// Plays nothing and only keeps end times, so the data pointer is unused. The callback runs inside
// this call and takes the output's m_semLock, so the caller must not hold that lock here.
void CClockAudioDevice::Submit(const uint8_t*, size_t bytes) {
    const auto now = Clock::now();
    auto giveBack = [this] {
        // The slot is released before the callback runs, so the ring is already consistent when
        // the output hears of it.
        m_first = (m_first + 1) % 8;
        --m_count;
        if (m_done) m_done();
    };
    // Buffers whose time is over come back.
    while (m_count > 0 && m_ends[m_first] <= now) {
        giveBack();
    }
    // A frame is 4 bytes: 1764 bytes are 441 frames, which at 44100 Hz last 10 ms.
    const auto length = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes / 4) / double(m_rate)));
    // A buffer starts when the one before it ends, or now if the queue ran dry. With one ending 6
    // ms from now, a 10 ms buffer ends in 16 ms.
    const auto start = m_count > 0 ? std::max(now, m_ends[(m_first + m_count - 1) % 8]) : now;
    m_ends[(m_first + m_count) % 8] = start + length;
    ++m_count;
    if (m_count == 8) {
        // The whole ring is queued: the emulation waits here, for the
        // oldest buffer's end, as it would wait for the sound card.
        std::this_thread::sleep_until(m_ends[m_first]);
        giveBack();
    }
}

// ------------------------------------------------------------- output ---

void CBkSound::FallBackToClock(const std::wstring& why) {
    // Only the first device set aside is kept; if the clock itself is replaced later, the real
    // device in m_real is not overwritten by it.
    if (!m_real) {
        m_real = std::move(m_device);
    }
    m_device = std::make_unique<CClockAudioDevice>();
    std::lock_guard<std::mutex> l(m_noteLock);
    m_note = why;
}

int CBkSound::Open(uint16_t volume, int rate) {
    m_rate = rate;
    // 10 ms of 4-byte frames: 44100 Hz gives 1764 bytes, which is 882 samples or 441 frames.
    m_bufferBytes = rate * 4 / 100;
    m_samplesPerBuffer = m_bufferBytes / 2;
    if (m_open) {
        return 0;
    }
    try {
        m_buffers.assign(size_t(m_samplesPerBuffer) * kBuffers, 0);
    } catch (const std::bad_alloc&) {
        m_lastError = LoadStringW(IDS_OUT_OF_MEMORY);
        if (m_onError) m_onError(m_lastError);
        return -1;
    }
    // A device that stood aside for the clock gets another chance.
    if (m_real) {
        m_device = std::move(m_real);
    }
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> l(m_semLock);
        m_free = kBuffers;
        m_inDevice = 0;
        m_takenFrames = 0;
        // Each opening gets its own epoch, and the callback below carries a copy. A call left over
        // from an earlier opening fails the comparison and cannot free a buffer of the new ring.
        epoch = ++m_epoch;
    }
    int result = 0;
    auto done = [this, epoch] {
        std::lock_guard<std::mutex> l(m_semLock);
        if (epoch != m_epoch) {
            return;
        }
        BufferDone();
    };
    if (!m_device->Open(rate, done)) {
        FallBackToClock(LoadStringW(IDS_SOUND_NO_DEVICE));
        m_device->Open(rate, done);
        // The result is -1 although the output does open, on the clock device; a caller tells the
        // two failures apart with IsOpen.
        result = -1;
    } else {
        std::lock_guard<std::mutex> l(m_noteLock);
        m_note.clear();
    }
    m_device->SetVolume(volume);
    m_volume = volume;
    m_current = 0;
    m_pos = 0;
    m_data = m_buffers.data();
    m_writtenFrames = 0;
    m_paceStarted = false;
    m_open = true;
    return result;
}

// Both guards keep the counts in range: a surplus call can neither push m_inDevice below zero nor
// m_free above the ring size. Frames count as taken only for a buffer that was really handed over.
void CBkSound::BufferDone() {
    // Called with m_semLock held.
    if (m_inDevice > 0) {
        --m_inDevice;
        m_takenFrames += m_samplesPerBuffer / 2;
    }
    if (m_free < kBuffers) {
        ++m_free;
    }
    m_semCv.notify_all();
}

int CBkSound::BuffersInDevice() const {
    std::lock_guard<std::mutex> l(m_semLock);
    return m_inDevice;
}

double CBkSound::AheadMs() const {
    int64_t taken;
    {
        std::lock_guard<std::mutex> l(m_semLock);
        taken = m_takenFrames;
    }
    // The partly filled block counts too. Four blocks of 441 frames not yet returned at 44100 Hz
    // are 1764 frames, or 40 ms.
    return m_rate > 0 ? double(m_writtenFrames + m_pos / 2 - taken) * 1000.0 / double(m_rate) : 0.0;
}

void CBkSound::Pace(double seconds) {
    if (!m_open || m_device->IsNull() || m_rate <= 0) {
        return;
    }
    const Clock::time_point now = Clock::now();
    auto at = [this] {
        return m_paceOrigin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_paceTime));
    };
    if (!m_paceStarted) {
        // The first frame is due now; the ring fills ahead of it as the
        // device takes what it can.
        m_paceStarted = true;
        m_paceTime = 0.0;
        m_paceOrigin = now;
        return;
    }
    m_paceTime += seconds;
    // The device's side: more than the lead waiting means the host's clock
    // runs ahead of the device's, and the frames are held a little longer;
    // less, a little shorter.
    const double error = AheadMs() - double(kLeadMs);
    // An error of 10 ms moves the clock by 0.2 ms; from 12.5 ms on, the move stays at its 0.25 ms
    // limit, so a sudden jump in the queue never shows as a jump in frame timing.
    const double steer = std::clamp(error * 0.02, -kSteerMs, kSteerMs);
    // Moving the origin, not the due time of this frame alone, makes the correction last for all
    // later frames.
    m_paceOrigin += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(steer));
    const Clock::time_point due = at();
    if (due > now) {
        // A sleep cut short loses nothing: m_paceTime has already advanced, so the rest of the
        // wait falls to the following calls.
        std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(kPaceWaitMs)));
    } else if (now - due > std::chrono::milliseconds(kBehindMs)) {
        m_paceTime = 0.0;
        m_paceOrigin = now;
    }
}

void CBkSound::Close() {
    if (m_open) {
        // Only the buffers handed over are waited for (the one being filled
        // is the emulation's own), and not forever: a device that stopped
        // playing is closed anyway. The clock standing in plays nothing
        // that could be cut off.
        std::unique_lock<std::mutex> l(m_semLock);
        if (!m_real) {
            m_semCv.wait_for(l, std::chrono::milliseconds(kDrainMs), [this] { return m_inDevice == 0; });
        }
        // The epoch changes before the lock is released, so callbacks that arrive while the device
        // closes are ignored.
        ++m_epoch;
        // The lock must be free during the device's Close: a callback may be waiting for it on
        // another thread, and a Close that waits for that callback would never return.
        l.unlock();
        m_device->Close();
        l.lock();
        m_free = kBuffers;
        m_inDevice = 0;
    }
    m_buffers.clear();
    m_buffers.shrink_to_fit();
    m_data = nullptr;
    m_pos = 0;
    m_open = false;
}

int CBkSound::SetSampleRate(int rate) {
    if (rate != m_rate || !m_open) {
        // The volume is read before closing, because GetVolume gives 0 on a closed output.
        const uint16_t volume = m_open ? GetVolume() : m_volume;
        Close();
        Open(volume, rate);
    }
    return m_rate * 4 / 100;
}

void CBkSound::SetVolume(uint16_t v) {
    m_volume = v;
    if (m_open) {
        m_device->SetVolume(v);
    }
}

uint16_t CBkSound::GetVolume() const { return m_open ? m_device->GetVolume() : 0; }

// Takes one buffer out of m_free; BufferDone puts it back. The predicate is checked again after
// each wake-up, so a spurious one takes nothing.
bool CBkSound::AcquireBuffer() {
    std::unique_lock<std::mutex> l(m_semLock);
    if (m_free == 0 &&
        !m_semCv.wait_for(l, std::chrono::milliseconds(kStallMs), [this] { return m_free > 0; })) {
        return false;
    }
    --m_free;
    return true;
}

void CBkSound::StartBuffer() {
    if (AcquireBuffer()) {
        return;
    }
    // The device kept every buffer for seconds: it no longer plays. Let it
    // go; the machine goes on unpaced.
    {
        std::lock_guard<std::mutex> l(m_semLock);
        ++m_epoch;
        // One less than the ring, because the block about to be filled already counts as claimed.
        m_free = kBuffers - 1;
        m_inDevice = 0;
        m_takenFrames = m_writtenFrames;  // what the old device kept is gone
    }
    m_device->Close();
    FallBackToClock(LoadStringW(IDS_SOUND_STALLED));
    std::lock_guard<std::mutex> l(m_semLock);
    const uint64_t epoch = m_epoch;
    m_device->Open(m_rate, [this, epoch] {
        std::lock_guard<std::mutex> g(m_semLock);
        if (epoch == m_epoch) BufferDone();
    });
}

void CBkSound::WriteSample(double left, double right) {
    if (!m_open) {
        return;
    }
    // Position 0 means the block is not claimed yet, so the wait for the device happens here and
    // not at the end of the previous block.
    if (m_pos == 0) {
        StartBuffer();
    }
    m_data[m_pos] = ToPcm(left);
    m_data[m_pos + 1] = ToPcm(right);
    m_pos += 2;
    if (m_pos >= m_samplesPerBuffer) {
        HandOver();
    }
}

// Repeats one level for n frames, converting it just once. Zero or negative n writes nothing.
void CBkSound::WriteSamples(double left, double right, int64_t n) {
    if (!m_open) {
        return;
    }
    const int16_t l = ToPcm(left);
    const int16_t r = ToPcm(right);
    while (n > 0) {
        if (m_pos == 0) {
            StartBuffer();
        }
        // Fills up to the end of the block at most. With 882 samples a block, m_pos at 800 and n
        // at 100, the first pass writes 41 frames and hands over, the second writes 59.
        const int64_t k = std::min<int64_t>(n, (m_samplesPerBuffer - m_pos) / 2);
        int16_t* out = m_data + m_pos;
        for (int64_t i = 0; i < k; ++i) {
            out[2 * i] = l;
            out[2 * i + 1] = r;
        }
        m_pos += int(2 * k);
        n -= k;
        if (m_pos >= m_samplesPerBuffer) {
            HandOver();
        }
    }
}

void CBkSound::HandOver() {
    // The flag spares the lock when nothing is captured. The file is tested again under the lock,
    // since StopCapture may have closed it in between.
    if (m_capturing.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> l(m_captureLock);
        if (m_capture) {
            m_captureBytes += uint32_t(std::fwrite(m_data, 1, size_t(m_bufferBytes), m_capture));
        }
    }
    {
        std::lock_guard<std::mutex> l(m_semLock);
        // Counted before Submit, because the null device gives the buffer back inside that call
        // and BufferDone would find nothing to take off.
        ++m_inDevice;
    }
    m_writtenFrames += m_samplesPerBuffer / 2;
    m_device->Submit(reinterpret_cast<const uint8_t*>(m_data), size_t(m_bufferBytes));
    m_current = (m_current + 1) % kBuffers;
    m_data = m_buffers.data() + size_t(m_current) * size_t(m_samplesPerBuffer);
    m_pos = 0;
}

bool CBkSound::WaitForFreeBuffer(int ms) {
    std::unique_lock<std::mutex> l(m_semLock);
    return m_semCv.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_free > 0; });
}

// Copies one whole block of m_bufferBytes, so the caller may reuse its memory on return. On a
// stall the block is dropped and the device stays, unlike in StartBuffer.
void CBkSound::SubmitBuffer(const int16_t* block) {
    if (!m_open || !AcquireBuffer()) {
        return;
    }
    std::memcpy(m_data, block, size_t(m_bufferBytes));
    {
        std::lock_guard<std::mutex> l(m_semLock);
        ++m_inDevice;
    }
    m_device->Submit(reinterpret_cast<const uint8_t*>(m_data), size_t(m_bufferBytes));
    m_current = (m_current + 1) % kBuffers;
    m_data = m_buffers.data() + size_t(m_current) * size_t(m_samplesPerBuffer);
    m_pos = 0;
}

// ------------------------------------------------------------- capture ---

void CBkSound::WriteHeader() {
    uint8_t h[46] = {};
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 46 - 8 = 38 plus the data, so 1764 bytes of
    // sound give 1802.
    Put32(h + 4, m_captureBytes + 38);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 18);
    Put16(h + 20, 1);
    Put16(h + 22, 2);
    Put32(h + 24, uint32_t(m_rate));
    Put32(h + 28, uint32_t(m_rate) * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    Put16(h + 36, 0);
    std::memcpy(h + 38, "data", 4);
    Put32(h + 42, m_captureBytes);
    std::fseek(m_capture, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, m_capture);
    // Back to the end, so the next block is appended after the sound already written.
    std::fseek(m_capture, 0, SEEK_END);
}

bool CBkSound::StartCapture(const std::wstring& name) {
    MakeFolder(g_ScreenshotsFolder);
    return StartCaptureFile(g_ScreenshotsFolder / WideToPath(L"capture_" + name + L".wav"));
}

bool CBkSound::StartCaptureFile(const std::filesystem::path& path) {
    // Finishes a running capture first. It must come before the lock below, which StopCapture
    // takes itself and which is not recursive.
    StopCapture();
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f) {
        return false;
    }
    std::lock_guard<std::mutex> l(m_captureLock);
    m_capture = f;
    m_captureBytes = 0;
    WriteHeader();
    m_capturing.store(true, std::memory_order_relaxed);
    return true;
}

void CBkSound::StopCapture() {
    std::lock_guard<std::mutex> l(m_captureLock);
    m_capturing.store(false, std::memory_order_relaxed);
    if (m_capture) {
        // The size is known only now. Without a capture running the whole call changes nothing, so
        // it may be repeated.
        WriteHeader();
        std::fclose(m_capture);
        m_capture = nullptr;
    }
}
