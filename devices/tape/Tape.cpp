/*
 * Keeps a tape as interleaved stereo doubles and moves it between files, playback, recording and
 * BK bytes. The loaders turn a WAVE file, a state file, a BK binary or raw frames into m_signal,
 * then set the threshold that parts high from low for the decoder. Encoding runs m_data through
 * PutByte and PutImpulse into the signal; decoding measures periods and puts the bytes back into
 * m_data. Recording fills a buffer of its own, which becomes the signal when it stops. One
 * recursive lock guards this state, so locked methods can call each other.
 */
#include "devices/tape/Tape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <functional>
#include <limits>
#include <system_error>

#include "base/BKText.h"
#include "base/BinFile.h"
#include "base/FileIO.h"
#include "base/MessageBoxes.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "config/LZW.h"
#include "config/MSF.h"
#include "devices/sound/SoundDSP.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

struct FileCloser {
    // unique_ptr does not call its deleter for null, so fclose gets an open stream here. Its
    // result is dropped, which is why written files are closed through CloseWritten.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file is read only when it is a regular file: a FIFO named as a tape
// would block the UI until some other program wrote into it.
File OpenFile(const std::filesystem::path& path, const char* mode) {
    return File(mode[0] == 'r' ? OpenRegularFileStream(path) : std::fopen(path.c_str(), mode));
}

// Closes a file being written; false when anything written did not reach it.
bool CloseWritten(File f) {
    // Released first, or the deleter would close the stream a second time. The error flag has to
    // be read before fclose, which frees the stream; fclose flushes the last buffer, so a full
    // disk may show only in its result.
    std::FILE* raw = f.release();
    const bool ok = !std::ferror(raw);
    return (std::fclose(raw) == 0) && ok;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Stores the low 16 bits and drops the rest, so a negative sample cast to unsigned comes out in
// two's complement: -2 is written as FE FF.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Buffers of frames come from calloc: a large one is handed out as fresh
// zero pages that cost nothing until written, and a record buffer grows by
// realloc without copying.
double* AllocFrames(uint32_t frames) {
    // A frame is two doubles, left then right, 16 bytes. Zero frames give null just as a failed
    // allocation does, so a caller that allows an empty buffer must tell the two apart by the
    // count.
    return frames ? static_cast<double*>(std::calloc(size_t(frames), 2 * sizeof(double))) : nullptr;
}

// The sample rates a file may give: far outside them a short file would
// resample into gigabytes.
constexpr uint32_t kMinFileRate = 1000;
constexpr uint32_t kMaxFileRate = 1000000;
// A signal has at most 2^31 - 1 frames (the decoder's positions are signed
// 32-bit).
constexpr uint64_t kMaxFrames = uint64_t(std::numeric_limits<int32_t>::max());

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = wchar_t(std::towlower(c));
    return s;
}

}  // namespace

// Sets every byte to 0xFF, so a signed position that the decoder does not reach reads as -1.
void TapeFileInfo::Clear() { std::memset(static_cast<void*>(this), 0xFF, sizeof *this); }

// ------------------------------------------------------------ construction ---

CTape::CTape() = default;

CTape::~CTape() = default;

// The frames come from calloc and realloc, so they must go back through free, not delete.
void CTape::FreeFrames::operator()(double* p) const { std::free(p); }

// The loaders report while they hold m_lock, so a call to PlaySamples on another thread waits
// until the handler or the message box returns.
void CTape::Report(const std::wstring& text) const {
    if (m_onError) {
        m_onError(text);
    } else {
        ShowErrorText(text);
    }
}

void CTape::ReportOutOfMemory() const { Report(LoadStringW(IDS_OUT_OF_MEMORY)); }

// The count is set only together with the frames, so callers test frames to learn whether the
// allocation worked.
CTape::Signal CTape::MakeSignal(uint32_t frames) {
    Signal s;
    if (double* p = AllocFrames(frames)) {
        s.frames.reset(p);
        s.count = frames;
    }
    return s;
}

// Takes over the frames and their count as the new capacity. The length is only cut to fit, and
// the position is not touched: callers set both afterwards.
void CTape::ReplaceSignal(Signal s) {
    m_signal.reset();
    m_signal.reset(s.frames.release());
    m_capacity = s.count;
    m_length = std::min(m_length, m_capacity);
}

// ---------------------------------------------------------------- playback ---

int CTape::PlaySamples(double* block, int frames) {
    Lock l(m_lock);
    if (!m_playing.load(std::memory_order_relaxed)) return 0;
    int k = 0;
    // Only the first k frames of the block are written, and k is returned. With 1000 frames on the
    // tape, the position at 900 and 256 asked for, 100 are copied and the call returns 100.
    if (m_signal && m_position < m_length && frames > 0) {
        k = int(std::min<uint32_t>(uint32_t(frames), m_length - m_position));
        std::memcpy(block, m_signal.get() + 2 * size_t(m_position), size_t(k) * 2 * sizeof(double));
        m_position += uint32_t(k);
    }
    // The end is handled in the call that delivers the last frame, not in the next one. Clearing
    // m_ready as well means SetPlaying(true) does nothing until it is set again, as LoadFile does.
    if (m_position >= m_length || !m_signal) {
        m_playing.store(false, std::memory_order_relaxed);
        m_ready.store(false, std::memory_order_relaxed);
        m_position = 0;
    }
    return k;
}

// Starts only when a tape is ready and not empty. The position is left alone, so switching off and
// on again resumes where playback was; Stop is the call that rewinds.
void CTape::SetPlaying(bool on) {
    Lock l(m_lock);
    m_playing.store(on && m_ready.load(std::memory_order_relaxed) && m_length > 0, std::memory_order_relaxed);
}

void CTape::Stop() {
    Lock l(m_lock);
    m_playing.store(false, std::memory_order_relaxed);
    m_position = 0;
}

void CTape::SetPosition(uint32_t frame) {
    Lock l(m_lock);
    // The length itself is allowed as a position; the next PlaySamples then copies nothing and
    // ends playback.
    m_position = std::min(frame, m_length);
}

// Moves the end within the buffer without reallocating. A shorter length keeps the frames beyond
// it in memory, and a longer one brings them back, up to m_capacity.
void CTape::SetLength(uint32_t frames) {
    Lock l(m_lock);
    m_length = std::min(frames, m_capacity);
    m_position = std::min(m_position, m_length);
}

// Changes only what the frames are said to be: they are not converted, so the same signal then
// lasts longer or shorter. Resample changes the rate and the frames together.
void CTape::SetSampleRate(int rate) {
    if (rate <= 0) return;
    Lock l(m_lock);
    m_format.sampleRate = uint32_t(rate);
    m_format.bytesPerSecond = uint32_t(rate) * 16;
}

bool CTape::LoadFile(const std::filesystem::path& path, int kind) {
    Lock l(m_lock);
    // Playback stops before the loader runs, and m_ready stays clear if it fails, so an old signal
    // that is still in memory cannot be started.
    m_playing.store(false, std::memory_order_relaxed);
    m_ready.store(false, std::memory_order_relaxed);
    m_position = 0;
    TapeFileInfo info;
    info.Clear();
    bool ok = false;
    switch (kind) {
        case 0: ok = LoadWaveFile(path); break;
        case 1: ok = LoadMSF(path, false); break;
        case 2: ok = LoadBinFile(path, info); break;
        default: break;
    }
    // An unknown kind ends here too. The length is tested separately because a WAVE file with an
    // empty data chunk loads with true and no frames.
    if (!ok || m_length == 0) return false;
    // A signal that holds no file of the monitor's format (a turbo
    // loader's) still plays; the decoding only describes it.
    DecodeTapeFile(info, false);
    m_position = 0;
    m_ready.store(true, std::memory_order_relaxed);
    return true;
}

// ------------------------------------------------------ buffer, conversion ---

bool CTape::AllocBuffer(uint32_t frames) {
    Lock l(m_lock);
    // The old buffer is reused when it is large enough and cleared by hand, since calloc zeroes
    // only fresh ones. Otherwise it is freed before the new one is asked for, so the two never
    // stand in memory together; a failure then leaves an empty tape.
    if (!m_signal || m_capacity < frames) {
        m_signal.reset();
        m_length = 0;
        m_position = 0;
        m_signal.reset(AllocFrames(frames));
        if (!m_signal) {
            m_capacity = 0;
            // Null is the expected result for zero frames, so that case is a success.
            return frames == 0;
        }
    } else {
        std::memset(m_signal.get(), 0, size_t(frames) * 2 * sizeof(double));
    }
    m_capacity = frames;
    // The length is only cut, never raised to the new size: a caller that means to fill the buffer
    // must set m_length itself, as LoadBinFile does.
    m_length = std::min(m_length, frames);
    m_threshold = 0.0;
    return true;
}

// Must run after m_length is set and whenever the signal is replaced, because the decoder and
// SaveMSF compare against m_threshold. The block is held at 1 frame or more, as SignalThreshold
// returns 0 for a block of 0.
void CTape::CalcAverage() {
    Lock l(m_lock);
    m_threshold = SignalThreshold(m_signal.get(), m_length, uint32_t(std::max<int64_t>(Scaled(kLevelBlock), 1)));
}

double CTape::SignalThreshold(const double* signal, uint32_t frames, uint32_t block) {
    if (!signal || frames == 0 || block == 0) return 0.0;
    // The level between high and low is the mean of the signal where there
    // is one: a recording holds silence before and after the file, at a
    // level of its own (the speaker at rest sits below the signal's low
    // level), and the mean of everything would slide towards it until the
    // low half of every impulse counts as high. Silence is told apart by
    // its swing: stretches of 10 ms are kept whose levels span at least a
    // quarter of the swing that a tenth of a second of the loudest
    // stretches reaches, so a click does not set the scale.
    struct Stretch {
        double sum, swing;
        uint32_t frames;
    };
    std::vector<Stretch> stretches;
    std::vector<double> swings;
    double total = 0.0;
    try {
        // Reserving here keeps the push_back calls below, which stand outside the try, from
        // allocating. The extra one is for a short last stretch: 1000 frames in blocks of 441 make
        // three.
        stretches.reserve(frames / block + 1);
        swings.reserve(frames / block + 1);
    } catch (const std::bad_alloc&) {
        // Without memory for the stretches the plain mean of the whole signal has to do.
        for (uint32_t i = 0; i < frames; ++i) total += FrameLevel(signal, i);
        return total / double(frames);
    }
    for (uint32_t at = 0; at < frames; at += block) {
        const uint32_t n = std::min(block, frames - at);
        // The starting values lie outside the nominal range of -1 to 1, so the first frame
        // replaces both.
        double sum = 0.0, lo = 2.0, hi = -2.0;
        for (uint32_t i = at; i < at + n; ++i) {
            const double v = FrameLevel(signal, i);
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        total += sum;
        stretches.push_back({sum, hi - lo, n});
        swings.push_back(hi - lo);
    }
    // There is at least one stretch, as frames is not 0, so the subtraction cannot wrap. With
    // fewer stretches than kLoudStretches the index falls on the quietest of them.
    const size_t loud = std::min(kLoudStretches, swings.size()) - 1;
    // Descending order puts the loudest swings first, and only the element at this index needs to
    // be in its place. The call shuffles swings, which is why each Stretch keeps a copy of its
    // own.
    std::nth_element(swings.begin(), swings.begin() + ptrdiff_t(loud), swings.end(), std::greater<double>());
    // If the swing at that index is 0.8, stretches that swing by 0.2 or more are kept.
    const double least = swings[loud] / 4.0;
    double sum = 0.0;
    uint64_t n = 0;
    for (const Stretch& s : stretches) {
        // The second test matters when least is 0: without it, stretches of one constant level
        // would pass as signal.
        if (s.swing >= least && s.swing > 0.0) {
            sum += s.sum;
            n += s.frames;
        }
    }
    // All of it silent: its mean.
    return n ? sum / double(n) : total / double(frames);
}

// Turns bytes laid out as src says into stereo doubles at toRate. It changes nothing of the tape,
// and each failure returns a signal without frames. Given a default TapeFormat with just the rate
// filled in, it reads frames in the signal's own layout, which is how the callers resample.
CTape::Signal CTape::Convert(const TapeFormat& src, const uint8_t* bytes, size_t count, uint32_t toRate) const {
    Signal out;
    const size_t bytesPerSample = src.bitsPerSample / 8;
    // A block alignment too small for the channels' samples would read past
    // the end of the bytes.
    if (src.blockAlign == 0 || src.channels == 0 || size_t(src.channels) * bytesPerSample > src.blockAlign ||
        src.sampleRate == 0 || toRate == 0) {
        return out;
    }
    // An incomplete frame at the end is dropped: 1003 bytes with an alignment of 4 give 250
    // frames.
    const size_t n = count / src.blockAlign;
    if (n == 0 || n > kMaxFrames) return out;
    // 8-bit samples are unsigned around 128, so 0 becomes -1.0, 128 becomes 0.0 and 255 about
    // 0.992. 16-bit ones are signed, from -1.0 to just under 1.0. Doubles are copied out with
    // memcpy because the bytes need not be aligned for them.
    auto sample = [&](size_t frame, int ch) -> double {
        const uint8_t* p = bytes + frame * src.blockAlign + size_t(ch) * bytesPerSample;
        switch (src.bitsPerSample) {
            case 8: return (double(p[0]) - 128.0) / 128.0;
            case 16: return double(int16_t(Le16(p))) / 32768.0;
            case 64: {
                double d;
                std::memcpy(&d, p, sizeof d);
                return d;
            }
            default: return 0.0;
        }
    };
    // Channels past the second are ignored, and a mono source is copied to both sides.
    const int used = std::min<int>(src.channels, 2);
    if (src.sampleRate == toRate) {
        out = MakeSignal(uint32_t(n));
        if (!out.frames) return out;
        double* f = out.frames.get();
        for (size_t i = 0; i < n; ++i) {
            const double a = sample(i, 0);
            f[2 * i] = a;
            f[2 * i + 1] = used > 1 ? sample(i, 1) : a;
        }
        return out;
    }
    const double step = double(src.sampleRate) / double(toRate);
    // Works out the resampled length before anything is allocated. From 22050 to 44100 Hz the step
    // is 0.5, so 100 frames give trunc(99 / 0.5) + 1 = 199.
    if (std::trunc(double(n - 1) / step) + 1.0 > double(kMaxFrames)) return out;
    std::vector<double> resampled[2];
    try {
        // The resampler takes one channel as a plain array, so each channel is picked out into
        // this buffer in turn. It is freed at the end of the try block, before the output frames
        // are allocated.
        std::vector<double> in(n);
        for (int ch = 0; ch < used; ++ch) {
            for (size_t i = 0; i < n; ++i) in[i] = sample(i, ch);
            if (ResampleCubic(in.data(), int32_t(n), resampled[ch], double(toRate), double(src.sampleRate), 0.5) != 0) {
                return out;
            }
        }
    } catch (const std::bad_alloc&) {
        return out;
    }
    size_t k = 0;
    // The longer channel sets the length, and the loop below fills the shorter one up with zeros.
    for (int ch = 0; ch < used; ++ch) k = std::max(k, resampled[ch].size());
    out = MakeSignal(uint32_t(k));
    if (!out.frames) return out;
    double* f = out.frames.get();
    const std::vector<double>& right = used > 1 ? resampled[1] : resampled[0];
    for (size_t i = 0; i < k; ++i) {
        f[2 * i] = i < resampled[0].size() ? resampled[0][i] : 0.0;
        f[2 * i + 1] = i < right.size() ? right[i] : 0.0;
    }
    return out;
}

// Replaces the signal and returns the new frame count, but leaves m_length at 0. The caller sets
// the length and then calls CalcAverage; until then the tape counts as empty. A failed conversion
// returns no frames, and the old signal is gone.
uint32_t CTape::ConvertSamples(const TapeFormat& src, const uint8_t* bytes, size_t count) {
    Lock l(m_lock);
    Signal s = Convert(src, bytes, count, m_format.sampleRate);
    const uint32_t n = s.count;
    ReplaceSignal(std::move(s));
    m_length = 0;
    m_position = 0;
    m_threshold = 0.0;
    return n;
}

// Converts the tape and its format together.
void CTape::Resample(uint32_t from, uint32_t to) {
    Lock l(m_lock);
    if (from == to || to == 0) return;
    m_format.channels = 2;
    m_format.sampleRate = to;
    m_format.bytesPerSecond = to * 16;
    m_format.blockAlign = 16;
    m_format.bitsPerSample = 64;
    TapeFormat src;
    src.sampleRate = from;
    // Convert reads from the current frames, so they can be given up only after it has returned.
    Signal s = Convert(src, reinterpret_cast<const uint8_t*>(m_signal.get()), size_t(m_length) * 16, to);
    const uint32_t n = s.count;
    ReplaceSignal(std::move(s));
    m_length = n;
    // The position keeps its frame number, cut to the new length, and is not scaled by the change
    // of rate.
    m_position = std::min(m_position, m_length);
}

// ------------------------------------------------------------- WAVE files ---

bool CTape::LoadWaveFile(const std::filesystem::path& path) {
    Lock l(m_lock);
    File f = OpenFile(path, "rb");
    if (!f) return false;
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return false;
    uint8_t riff[12];
    if (std::fread(riff, 1, 12, f.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0) return false;
    // The chunks in any order up to "data"; an odd-sized chunk is followed
    // by a pad byte.
    TapeFormat fmt;
    bool haveFormat = false;
    uint32_t dataSize = 0;
    for (;;) {
        uint8_t head[8];
        if (std::fread(head, 1, 8, f.get()) != 8) return false;
        const uint32_t size = Le32(head + 4);
        // Worked out in 64 bits, because a size of 0xFFFFFFFF plus its pad byte would wrap to 0 in
        // 32.
        uint64_t skip = uint64_t(size) + (size & 1);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uint8_t raw[18] = {};
            // The format chunk may be longer than the fields used here. Of a 40-byte chunk 18
            // bytes are read, and skip drops to 22 so that the seek lands on the next chunk.
            const size_t take = std::min<uint32_t>(size, 18);
            if (take < 16 || std::fread(raw, 1, take, f.get()) != take) return false;
            fmt.formatTag = Le16(raw);
            fmt.channels = Le16(raw + 2);
            fmt.sampleRate = Le32(raw + 4);
            fmt.bytesPerSecond = Le32(raw + 8);
            fmt.blockAlign = Le16(raw + 12);
            fmt.bitsPerSample = Le16(raw + 14);
            fmt.extraSize = 0;
            skip -= take;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            // The samples cannot be read without the format, so a data chunk that comes first is
            // refused.
            if (!haveFormat) return false;
            dataSize = size;
            break;
        }
        // Seeking past the end of a file succeeds, so a chunk size that is too large shows only at
        // the next read of a header, which ends the loop with false.
        if (fseeko(f.get(), off_t(skip), SEEK_CUR) != 0) return false;
    }
    // PCM of 8 or 16 bits only, with a block alignment that holds the
    // channels' samples: anything else would read as noise or silence.
    if (fmt.formatTag != 1 || fmt.channels == 0 || (fmt.bitsPerSample != 8 && fmt.bitsPerSample != 16) ||
        fmt.blockAlign != fmt.channels * (fmt.bitsPerSample / 8) || fmt.sampleRate < kMinFileRate ||
        fmt.sampleRate > kMaxFileRate) {
        return false;
    }
    // Up to here a refused file has left the signal as it was; from here on the old tape is given
    // up.
    m_playing.store(false, std::memory_order_relaxed);
    m_ready.store(false, std::memory_order_relaxed);
    m_length = 0;
    m_position = 0;
    // A data size beyond the end of the file is not trusted: what is there
    // is read, and a cut-off recording loads as far as it goes.
    const off_t at = ftello(f.get());
    const uint64_t left = at >= 0 && uint64_t(at) < fileSize ? fileSize - uint64_t(at) : 0;
    const size_t want = size_t(std::min<uint64_t>(dataSize, left));
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(want);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }
    const size_t got = want ? std::fread(bytes.data(), 1, want, f.get()) : 0;
    f.reset();
    const uint32_t n = ConvertSamples(fmt, bytes.data(), got);
    // ConvertSamples leaves the length at 0. It has to be set before CalcAverage, which looks at
    // the first m_length frames only.
    m_length = n;
    CalcAverage();
    return true;
}

bool CTape::SaveWaveFile(const std::filesystem::path& path) {
    Lock l(m_lock);
    const uint16_t channels = 2;
    const uint16_t align = channels * 2;
    const uint64_t dataSize = uint64_t(m_length) * align;
    // The RIFF size counts everything after its own field: 46 header bytes less the first 8 is 38,
    // plus the samples. A signal whose total does not fit 32 bits is refused before the file is
    // created.
    if (dataSize + 38 > std::numeric_limits<uint32_t>::max()) return false;
    File f = OpenFile(path, "wb");
    if (!f) return false;
    uint8_t h[46];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, uint32_t(dataSize + 38));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // The format chunk is 18 bytes, the 16 of plain PCM and a 2-byte extra size, which puts "data"
    // at offset 38.
    Put32(h + 16, 18);
    Put16(h + 20, 1);
    Put16(h + 22, channels);
    Put32(h + 24, m_format.sampleRate);
    Put32(h + 28, m_format.sampleRate * align);
    Put16(h + 32, align);
    Put16(h + 34, 16);
    Put16(h + 36, m_format.extraSize);
    std::memcpy(h + 38, "data", 4);
    Put32(h + 42, uint32_t(dataSize));
    bool ok = std::fwrite(h, 1, sizeof h, f.get()) == sizeof h;
    // One second of frames at a time.
    const uint32_t piece = std::max<uint32_t>(m_format.sampleRate, 1);
    std::vector<uint8_t> out(size_t(piece) * align);
    for (uint32_t i = 0; ok && i < m_length; i += piece) {
        const uint32_t k = std::min(piece, m_length - i);
        for (uint32_t j = 0; j < k; ++j) {
            for (int c = 0; c < 2; ++c) {
                const double x = m_signal[2 * size_t(i + j) + size_t(c)] * 32768.0;
                // Limited before the cast, since converting a NaN or an out-of-range double to an
                // integer is undefined. A sample of 1.0 gives 32768 and is stored as 32767; a NaN
                // fails both comparisons and becomes 0.
                const int32_t s = x >= 32767.0 ? 32767 : x <= -32768.0 ? -32768 : std::isnan(x) ? 0 : int32_t(x);
                Put16(&out[size_t(j) * align + size_t(c) * 2], uint32_t(s));
            }
        }
        ok = std::fwrite(out.data(), 1, size_t(k) * align, f.get()) == size_t(k) * align;
    }
    // The close comes first in the expression so that it runs, and its result counts, even after a
    // failed write.
    return CloseWritten(std::move(f)) && ok;
}

// Reads a file that is nothing but frames in the signal's own layout at kBaseRate, without a
// header. A read that falls short of the file's size fails before the old tape is touched.
bool CTape::LoadRawFile(const std::filesystem::path& path) {
    Lock l(m_lock);
    File f = OpenFile(path, "rb");
    if (!f) return false;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }
    if (size && std::fread(bytes.data(), 1, size_t(size), f.get()) != size) return false;
    TapeFormat raw;
    raw.sampleRate = kBaseRate;
    m_playing.store(false, std::memory_order_relaxed);
    m_ready.store(false, std::memory_order_relaxed);
    const uint32_t n = ConvertSamples(raw, bytes.data(), bytes.size());
    m_length = n;
    CalcAverage();
    return true;
}

// --------------------------------------------------- the state-file tape ---

bool CTape::LoadMSF(const std::filesystem::path& path, bool quiet) {
    Lock l(m_lock);
    CMSFManager msf;
    msf.SetErrorHandler([this](const std::wstring& text) { Report(text); });
    if (!msf.OpenFile(path, true, quiet)) return false;
    uint32_t value = 0;
    size_t length = 0;
    // The first call passes no buffer and only learns the size; the second one, below, fills it.
    // Here value is the number of bytes the codes unpack to.
    if (!msf.GetBlockTape(nullptr, 0, value, length)) return false;
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    // The stored length is held against the file's size before it is used for an allocation, and
    // it must be even because the codes are 16 bits each.
    if (ec || length > fileSize || (length & 1)) return false;
    std::vector<uint8_t> raw(length);
    if (!msf.GetBlockTape(raw.data(), raw.size(), value, length)) return false;
    std::vector<uint16_t> codes(length / 2);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = Le16(&raw[2 * i]);
    // The byte count comes from the file: it must be one the codes can
    // unpack to, and eight frames a byte must stay a signal's size.
    if (value == 0 || value > LzwMaxUnpackedSize(codes.size()) || uint64_t(value) * 8 > kMaxFrames) return false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(value);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }
    if (LzwUnpack(bytes, codes) != LzwStatus::Ok) return false;
    Signal s = MakeSignal(value * 8);
    if (!s.frames) return false;
    // Each byte holds eight frames, lowest bit first. Byte 2 with the value 0x05 sets frames 16
    // and 18; the frames of clear bits stay at the zero that calloc gave them.
    for (uint32_t i = 0; i < value; ++i) {
        for (int k = 0; k < 8; ++k) {
            if (bytes[i] >> k & 1) {
                double* fr = s.frames.get() + 2 * (size_t(i) * 8 + size_t(k));
                fr[0] = fr[1] = kHigh;
            }
        }
    }
    // The block stands at 44100 Hz, so it is converted when the tape runs at another rate.
    if (m_format.sampleRate != kBaseRate) {
        TapeFormat src;
        src.sampleRate = kBaseRate;
        s = Convert(src, reinterpret_cast<const uint8_t*>(s.frames.get()), size_t(s.count) * 16, m_format.sampleRate);
        if (!s.frames) return false;
    }
    // The tape changes only now that the whole block has been unpacked, so every failure above
    // keeps the old signal.
    m_playing.store(false, std::memory_order_relaxed);
    m_ready.store(false, std::memory_order_relaxed);
    const uint32_t n = s.count;
    ReplaceSignal(std::move(s));
    m_length = n;
    m_position = 0;
    CalcAverage();
    return true;
}

bool CTape::SaveMSF(const std::filesystem::path& path) {
    Lock l(m_lock);
    // The block holds the signal at 44100 Hz; the tape itself keeps its
    // rate, so a save changes nothing of what plays.
    const double* frames = m_signal.get();
    uint32_t count = m_length;
    Signal converted;
    if (m_format.sampleRate != kBaseRate && count) {
        TapeFormat src;
        src.sampleRate = m_format.sampleRate;
        converted = Convert(src, reinterpret_cast<const uint8_t*>(frames), size_t(count) * 16, kBaseRate);
        if (!converted.frames) {
            ReportOutOfMemory();
            return false;
        }
        frames = converted.frames.get();
        count = converted.count;
    }
    // Up to seven frames at the end that do not fill a byte are dropped: 1003 frames give 125
    // bytes.
    std::vector<uint8_t> bytes(count / 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) {
            // One bit is left of each frame, whether it reaches the threshold, so m_threshold must
            // belong to the present signal. LoadMSF sets the frames in the same bit order.
            if (FrameLevel(frames, uint32_t(i * 8 + size_t(k))) >= m_threshold) b |= uint8_t(1 << k);
        }
        bytes[i] = b;
    }
    std::vector<uint16_t> codes;
    LzwPack(bytes, codes);
    std::vector<uint8_t> data(codes.size() * 2);
    for (size_t i = 0; i < codes.size(); ++i) Put16(&data[2 * i], codes[i]);
    CMSFManager msf;
    msf.SetErrorHandler([this](const std::wstring& text) { Report(text); });
    if (!msf.OpenFile(path, false)) return false;
    const bool written = msf.SetBlockTape(data, uint32_t(bytes.size()));
    // CloseFile stands first so that the file is closed even when the block could not be written.
    return msf.CloseFile() && written;
}

// -------------------------------------------------------- BK binary files ---

bool CTape::LoadBinFile(const std::filesystem::path& path, TapeFileInfo& info) {
    Lock l(m_lock);
    File f = OpenFile(path, "rb");
    if (!f) return false;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    uint8_t head[4];
    // A file must stay below 65536 bytes, because one without a known layout becomes data as a
    // whole and its size has to fit the 16-bit length.
    if (ec || size >= 65536 || std::fread(head, 1, 4, f.get()) != 4) return false;
    const uint32_t s = uint32_t(size);
    uint16_t address = Le16(head), length = Le16(head + 2);
    long dataAt = 4;
    bool hasChecksum = false;
    // The layout is told by the size alone. For a stored length of 100, a file of 104 bytes is the
    // 4-byte header and the data, 106 adds a checksum, and 122 has a 16-byte name before the data
    // as well.
    if (s == uint32_t(length) + 4) {
    } else if (s == uint32_t(length) + 6) {
        hasChecksum = true;
    } else if (s == uint32_t(length) + 22) {
        dataAt = 20;
        hasChecksum = true;
    } else {
        // Not a BK binary file: the whole of it is the data, loaded at 0.
        dataAt = 0;
        address = 0;
        length = uint16_t(s);
    }
    std::vector<uint8_t> data;
    try {
        data.resize(length);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }
    if (std::fseek(f.get(), dataAt, SEEK_SET) != 0 ||
        (length && std::fread(data.data(), 1, length, f.get()) != length)) {
        return false;
    }
    uint8_t sum[2];
    // The checksum follows the data directly, so the stream already stands on it after the read
    // above.
    const bool stored = hasChecksum && std::fread(sum, 1, 2, f.get()) == 2;
    f.reset();
    // Has to come before CalcChecksum and EncodeLocked, which both work on m_data.
    m_data = std::move(data);
    info.address = address;
    info.length = length;
    const uint16_t fileChecksum = stored ? Le16(sum) : CalcChecksum(info);

    // The name from the file's name: "GAME.COD.bin" and "GAME.cod" both give
    // GAME in six places and ".COD" after it, as the BK's own names of
    // BASIC files stand; anything else is the name, cut to 16 places.
    std::wstring name = PathToWide(path.filename());
    auto ext = [](const std::wstring& n) {
        const size_t dot = n.find_last_of(L'.');
        return dot == std::wstring::npos ? std::wstring() : Lower(n.substr(dot));
    };
    if (ext(name) == Lower(LoadStringW(IDS_BIN_EXTENSION))) name.resize(name.size() - 4);
    const std::wstring e = ext(name);
    if (e == L".cod" || e == L".bin") {
        // Six places of name and four of extension fill ten of the sixteen; the rest must be zero,
        // not what info held before.
        std::memset(info.name, 0, sizeof info.name);
        UnicodeToBKString(name.substr(0, name.size() - 4), info.name, 6);
        std::memcpy(info.name + 6, e == L".cod" ? ".COD" : ".BIN", 4);
    } else {
        UnicodeToBKString(name, info.name, 16);
    }

    m_playing.store(false, std::memory_order_relaxed);
    m_ready.store(false, std::memory_order_relaxed);
    // Without a signal PutImpulse counts frames and writes none, so the encoder runs twice: once
    // to learn the size, then once more into a buffer of that size.
    m_signal.reset();
    m_capacity = m_length = m_position = 0;
    EncodeLocked(info);  // the counting pass
    const uint32_t frames = uint32_t(m_codecPos);
    if (!AllocBuffer(frames)) {
        ReportOutOfMemory();
        return false;
    }
    // AllocBuffer leaves the length at 0, and PutImpulse stops at m_length, so it must be set
    // before the second pass.
    m_length = frames;
    const bool encoded = EncodeLocked(info);
    // The tape carries the checksum of the data, as the monitor's save
    // writes it; the record keeps the one the file holds, so a file that
    // disagrees with its data shows.
    info.checksum = fileChecksum;
    CalcAverage();
    return encoded;
}

// Writes m_data, not the signal, so the bytes must have been loaded or decoded before. The long
// form comes to length + 22 bytes and the short one to length + 4, two of the sizes LoadBinFile
// knows.
bool CTape::SaveBinFile(const std::filesystem::path& path, const TapeFileInfo& info, bool longForm) {
    Lock l(m_lock);
    if (m_data.empty() && info.length) return false;
    if (info.length > m_data.size()) return false;
    File f = OpenFile(path, "wb");
    if (!f) return false;
    uint8_t head[4];
    Put16(head, info.address);
    Put16(head + 2, info.length);
    bool ok = std::fwrite(head, 1, 4, f.get()) == 4;
    if (ok && longForm) ok = std::fwrite(info.name, 1, 16, f.get()) == 16;
    if (ok && info.length) ok = std::fwrite(m_data.data(), 1, info.length, f.get()) == info.length;
    if (ok && longForm) {
        uint8_t sum[2];
        Put16(sum, info.checksum);
        ok = std::fwrite(sum, 1, 2, f.get()) == 2;
    }
    return CloseWritten(std::move(f)) && ok;
}

uint16_t CTape::CalcChecksum(const TapeFileInfo& info) const {
    Lock l(m_lock);
    if (m_data.empty() || info.length == 0) return 0;
    // The smaller of the two lengths is used, so a record that claims more bytes than m_data holds
    // does not read past its end.
    return BinChecksum(m_data.data(), std::min<size_t>(info.length, m_data.size()));
}

// ----------------------------------------------------------------- encoder ---

bool CTape::PutImpulse(int32_t units) {
    // The high part of each unit is one frame longer than the low part. With m_unit at 21, one
    // unit is 11 frames high and 10 low, and two units are 22 and 20.
    const int64_t high = int64_t(units) * (m_unit / 2 + 1);
    const int64_t low = int64_t(units) * (m_unit / 2);
    // The impulse's times are kept at 44100 Hz and placed at the signal's
    // rate, so no rounding adds up along the file.
    const int64_t from = Scaled(m_encodePos);
    const int64_t mid = Scaled(m_encodePos + high);
    const int64_t to = Scaled(m_encodePos + high + low);
    m_encodePos += high + low;
    // In the counting pass to is the running total, so after the last impulse m_codecPos holds the
    // number of frames needed.
    if (!m_signal) {
        m_codecPos = int32_t(std::min<int64_t>(to, int64_t(kMaxFrames)));
        return true;
    }
    double* s = m_signal.get();
    for (int64_t i = from; i < to; ++i) {
        // The buffer is full: the position is left at its end, and false travels up through
        // PutByte and EncodeLocked to stop the encoding.
        if (i >= int64_t(m_length)) {
            m_codecPos = int32_t(m_length);
            return false;
        }
        s[2 * i] = s[2 * i + 1] = i < mid ? kHigh : 0.0;
    }
    m_codecPos = int32_t(to);
    return true;
}

// Writes the lowest bit first, each bit as two impulses: two units for a 1 or one unit for a 0,
// then a one-unit impulse to part it from the next. The byte 0x01 therefore takes 17 units.
bool CTape::PutByte(uint8_t b) {
    for (int bit = 0; bit < 8; ++bit) {
        if (!PutImpulse((b >> bit & 1) ? 2 : 1) || !PutImpulse(1)) return false;
    }
    return true;
}

bool CTape::EncodeTapeFile(TapeFileInfo& info) {
    Lock l(m_lock);
    return EncodeLocked(info);
}

// Lays a file out as a long pilot tone, two markers with a short tone between, 20 header bytes,
// tone and marker, the data and its checksum, and an end tone. DecodeTapeFile walks through the
// same order, so a change here needs its match there. Both positions start at 0 on each pass.
bool CTape::EncodeLocked(TapeFileInfo& info) {
    m_codecPos = 0;
    m_encodePos = 0;
    m_unit = kUnit;
    if (info.length > m_data.size()) return false;
    auto tone = [this](int n) {
        for (int i = 0; i < n; ++i) {
            if (!PutImpulse(1)) return false;
        }
        return true;
    };
    // The first impulse is far longer than those of a tone and so breaks it; the two-unit one
    // after it is what FindSync and ReadMarker check.
    auto marker = [this] { return PutImpulse(4) && PutImpulse(2) && PutImpulse(1); };
    if (!tone(4096) || !marker() || !tone(8) || !marker()) return false;
    const uint8_t* header = info.HeaderBytes();
    for (int i = 0; i < 20; ++i) {
        if (!PutByte(header[i])) return false;
    }
    if (!tone(8) || !marker()) return false;
    for (uint32_t i = 0; i < info.length; ++i) {
        if (!PutByte(m_data[i])) return false;
    }
    // Low byte first, as the decoder reads it. The 12-unit impulse that follows falls in class 8
    // and tells DecodeTapeFile that the end tone comes next; the marker after that tone gives
    // FindTone the break it needs to finish.
    info.checksum = CalcChecksum(info);
    return PutByte(uint8_t(info.checksum)) && PutByte(uint8_t(info.checksum >> 8)) && PutImpulse(12) && tone(256) &&
           marker();
}

// ----------------------------------------------------------------- decoder ---

namespace {
// One period of the signal from `pos`: skip to the start of a high run,
// count it and the low run after it (high and low swapped when inverted);
// the position is left on the next period's first frame. -1 when the
// signal ends first, with the position unchanged.
int32_t MeasurePeriod(const double* s, uint32_t limit, int32_t& pos, double threshold, bool inverted) {
    if (!s) return -1;
    // A negative position counts as the start of the signal.
    uint32_t i = pos > 0 ? uint32_t(pos) : 0;
    auto high = [&](uint32_t k) { return (CTape::FrameLevel(s, k) >= threshold) != inverted; };
    while (i < limit && !high(i)) ++i;
    const uint32_t a = i;
    while (i < limit && high(i)) ++i;
    while (i < limit && !high(i)) ++i;
    // A period counts only when another high run begins before the limit, since its low run has no
    // known end otherwise. The last impulse of a signal is therefore not returned.
    if (i >= limit) return -1;
    pos = int32_t(i);
    return int32_t(i - a);
}
}  // namespace

int32_t CTape::ReadPeriod(int32_t& pos, uint32_t frames) const {
    return MeasurePeriod(m_signal.get(), std::min(frames, m_length), pos, m_threshold, m_inverted);
}

// Sorts a period by its ratio to m_meanPeriod, so FindTone must have succeeded before. With a mean
// of 21, periods of 21, 42, 84 and 252 give ratios of 1, 2, 4 and 12 and the classes 1, 2, 4 and
// 8. Class 0 is too short for any impulse.
int CTape::ClassifyPeriod(int32_t period) const {
    const double r = double(period) / m_meanPeriod;
    if (r < 0.7) return 0;
    if (r < 1.3) return 1;
    if (r < 2.6) return 2;
    if (r < 5.2) return 4;
    return 8;
}

// Looks for a run of periods in which each is close to the one before, so a slow drift in speed
// does not break it. Since matches are counted, not periods, and the first period has only the
// starting 0 to be compared with, the encoder's tone of 8 is sought with a count of 7.
bool CTape::FindTone(int count, int32_t& start, int32_t& length) {
    double sum = 0.0;
    int accepted = 0;
    bool found = false;
    int32_t previous = 0;
    int32_t runStart = m_codecPos;
    int32_t toneStart = 0;
    const double tolerance = Tolerance();
    for (;;) {
        const int32_t mark = m_codecPos;
        const int32_t p = ReadPeriod(m_codecPos, m_length);
        // A tone that runs to the end of the signal is not a find, even when it is long enough: a
        // different period has to close it.
        if (p < 0) {
            m_codecPos = mark;
            return false;
        }
        if (std::abs(previous - p) <= tolerance) {
            sum += p;
            if (++accepted == count && !found) {
                found = true;
                toneStart = runStart;
            }
        } else if (found) {
            // Steps back to the start of the period that broke the tone, so the long impulse of a
            // marker is still there for FindSync or ReadMarker.
            m_codecPos = mark;
            start = toneStart;
            length = m_codecPos - toneStart;
            m_meanPeriod = sum / accepted;
            return true;
        } else {
            sum = 0.0;
            accepted = 0;
            // The new run is taken to begin after the odd period, while previous keeps that period
            // for the next comparison.
            runStart = m_codecPos;
        }
        previous = p;
    }
}

// Finds the marker after the pilot and the polarity of the signal with it.
bool CTape::FindSync() {
    const double* s = m_signal.get();
    if (!s) return false;
    // Single runs are compared with the mean of whole periods. At a mean of 21, a pilot run of 11
    // gives 0.52 and the 44 high frames of a four-unit impulse give 2.1, so only the latter is in
    // range.
    auto inRange = [this](uint32_t n) {
        const double r = double(n) / m_meanPeriod;
        return r >= 1.4 && r <= 2.6;
    };
    uint32_t b = m_codecPos > 0 ? uint32_t(m_codecPos) : 0;
    for (;;) {
        uint32_t n = 0;
        while (b < m_length && IsHigh(s, b)) ++b, ++n;
        if (b >= m_length) return false;
        if (inRange(n)) break;
        n = 0;
        while (b < m_length && !IsHigh(s, b)) ++b, ++n;
        if (b >= m_length) return false;
        if (inRange(n)) {
            // The high part of an impulse comes first. When the first long run is a low one, high
            // and low are swapped, and later calls of ReadPeriod read the signal the other way
            // round.
            m_inverted = true;
            break;
        }
    }
    m_codecPos = int32_t(b);
    // Reading starts inside the long impulse. The rest of it is skipped as a low run, so d is the
    // two-unit impulse of the marker and e the one-unit impulse after it.
    const int32_t d = ReadPeriod(m_codecPos, m_length);
    const int32_t e = d < 0 ? -1 : ReadPeriod(m_codecPos, m_length);
    if (d < 0 || e < 0) {
        m_codecPos = int32_t(b);
        return false;
    }
    const int c = ClassifyPeriod(d);
    if (c == 2) return true;
    if (c != 1) m_codecPos = int32_t(b);
    return false;
}

bool CTape::ReadMarker() {
    for (;;) {
        const int32_t p = ReadPeriod(m_codecPos, m_length);
        if (p < 0) return false;
        // Passes over whatever is left of the tone until the long impulse that opens a marker.
        if (ClassifyPeriod(p) >= 4) break;
    }
    // The next period must be the two-unit one. The one after it is read only to move the position
    // onto the first impulse of what follows the marker.
    const int32_t mark = m_codecPos;
    const int32_t b = ReadPeriod(m_codecPos, m_length);
    const int32_t c = b < 0 ? -1 : ReadPeriod(m_codecPos, m_length);
    if (b < 0 || c < 0) {
        m_codecPos = mark;
        return false;
    }
    const int k = ClassifyPeriod(b);
    if (k == 2) return true;
    if (k != 1) m_codecPos = mark;
    return false;
}

// Undoes PutByte: the first period of each pair gives the bit, while the second only has to exist.
// With a mean of 21, the pair 42 and 21 is a 1. When a pair does not fit, the position goes back
// to its start and byte holds just the bits read so far.
bool CTape::ReadByte(uint8_t& byte) {
    byte = 0;
    uint8_t mask = 1;
    for (int i = 0; i < 8; ++i) {
        const int32_t mark = m_codecPos;
        const int32_t b = ReadPeriod(m_codecPos, m_length);
        const int32_t c = b < 0 ? -1 : ReadPeriod(m_codecPos, m_length);
        const int k = b < 0 ? 0 : ClassifyPeriod(b);
        if (b < 0 || c < 0 || (k != 1 && k != 2)) {
            m_codecPos = mark;
            return false;
        }
        if (k == 2) byte |= mask;
        mask = uint8_t(mask << 1);
    }
    return true;
}

// Fills info step by step and stops at the first part that is missing, so fields beyond that point
// keep the 0xFF of Clear.
bool CTape::DecodeTapeFile(TapeFileInfo& info, bool headerOnly) {
    Lock l(m_lock);
    if (!m_signal) return false;
    m_codecPos = 0;
    // Must be reset for each file, as only FindSync sets it. The pilot can be found before the
    // polarity is known, because the length of a whole period is the same either way.
    m_inverted = false;
    info.Clear();
    int32_t start = 0, length = 0;
    // 1024 matches are enough out of the 4096 impulses that are written, so a recording may lack
    // the beginning of the pilot.
    if (!FindTone(1024, start, length)) return false;
    info.pilotStart = start;
    info.pilotEnd = m_codecPos;
    if (!FindSync()) return false;
    // Besides finding its place, each short tone measures m_meanPeriod afresh, so header and data
    // are each read at the speed the tape has there.
    if (!FindTone(7, start, length)) return false;
    info.headerToneStart = start;
    info.headerToneEnd = m_codecPos;
    if (!ReadMarker()) return false;
    info.headerStart = m_codecPos;
    uint8_t* header = info.HeaderBytes();
    for (int i = 0; i < 20; ++i) {
        if (!ReadByte(header[i])) return false;
    }
    if (!FindTone(7, start, length)) return false;
    info.dataToneStart = start;
    info.dataToneEnd = m_codecPos;
    if (!ReadMarker()) return false;
    // With headerOnly, m_data keeps what it held.
    if (headerOnly) return true;
    try {
        // The length comes from the header just decoded, so the header has to be read first.
        m_data.assign(info.length, 0);
    } catch (const std::bad_alloc&) {
        m_data.clear();
        ReportOutOfMemory();
        return false;
    }
    info.dataStart = m_codecPos;
    for (uint32_t i = 0; i < info.length; ++i) {
        if (!ReadByte(m_data[i])) return false;
    }
    uint8_t lo = 0, hi = 0;
    if (!ReadByte(lo) || !ReadByte(hi)) return false;
    // The checksum is passed on as it stands on the tape and not compared with the data;
    // CalcChecksum gives the other side of that comparison.
    info.checksum = uint16_t(lo | hi << 8);
    info.checksumEnd = m_codecPos;
    // The file is taken to reach the end of the signal unless an end tone is found below. The look
    // ahead uses a copy of the position, so m_codecPos stays after the checksum when no end
    // impulse follows.
    info.fileEnd = int32_t(m_length);
    int32_t pos = m_codecPos;
    const int32_t p = ReadPeriod(pos, m_length);
    if (p >= 0 && ClassifyPeriod(p) == 8) {
        m_codecPos = pos;
        if (FindTone(128, start, length)) {
            info.tailToneStart = start;
            info.fileEnd = start + length;
        }
    }
    return true;
}

// --------------------------------------------------------------- recording ---

void CTape::StartRecording(bool autoStart, bool autoEnd) {
    Lock l(m_lock);
    // The tape in m_signal is left alone until the recording stops. While autoStart waits for a
    // tone, blocks are looked at but not kept.
    m_recordLength = 0;
    m_autoEnd = autoEnd;
    m_waitingForStart = autoStart;
    m_threshold = 0.0;
    m_record.reset();
    m_recordCapacity = 0;
    m_record.reset(AllocFrames(kRecordStart));
    // Without a buffer the recording does not start, and m_recording stays as it was.
    if (m_record) {
        m_recordCapacity = kRecordStart;
        m_recording.store(true, std::memory_order_relaxed);
    }
}

void CTape::StopRecording() {
    Lock l(m_lock);
    StopRecordingLocked();
}

void CTape::StopRecordingLocked() {
    // Needed because a second call would put the empty record buffer in place of the signal.
    if (!m_recording.load(std::memory_order_relaxed)) return;
    m_recording.store(false, std::memory_order_relaxed);
    m_signal.reset();
    // The buffer changes owner without a copy, so m_capacity may be well above m_length.
    m_signal.reset(m_record.release());
    m_capacity = m_recordCapacity;
    m_length = m_recordLength;
    m_position = std::min(m_position, m_length);
    m_recordLength = m_recordCapacity = 0;
    // Replaces the threshold of the last block by one for the whole recording.
    CalcAverage();
}

void CTape::RecordSamples(const double* block, int frames) {
    // Tested without the lock first, so calls cost little while nothing is recorded, and again
    // under it, because the recording may have been stopped in between.
    if (!m_recording.load(std::memory_order_relaxed) || frames <= 0) return;
    Lock l(m_lock);
    if (!m_recording.load(std::memory_order_relaxed)) return;
    const uint32_t n = uint32_t(frames);
    // A loop, since one block may be larger than a single growth step.
    while (uint64_t(m_recordLength) + n >= m_recordCapacity) {
        const uint64_t grown = uint64_t(m_recordCapacity) + kRecordGrowth;
        void* p = grown <= kMaxFrames ? std::realloc(m_record.get(), size_t(grown) * 2 * sizeof(double)) : nullptr;
        if (!p) {
            // A failed realloc leaves the old block valid, so what was recorded so far becomes the
            // signal.
            StopRecordingLocked();
            return;
        }
        (void)m_record.release();
        // realloc has already dealt with the old block, so the pointer was released and not freed;
        // freeing it here again would corrupt the heap.
        m_record.reset(static_cast<double*>(p));
        m_recordCapacity = uint32_t(grown);
    }
    // The block is written behind the recorded frames but counts only once m_recordLength grows at
    // the end. While the start is awaited, each block therefore overwrites the one before.
    double* at = m_record.get() + 2 * size_t(m_recordLength);
    std::memcpy(at, block, size_t(n) * 2 * sizeof(double));
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) sum += FrameLevel(at, i);
    // The block's own mean serves as the threshold for DetectRecordStart.
    m_threshold = sum / double(n);
    if (!m_waitingForStart && m_autoEnd) {
        // The end of a recording: silence, a stretch of frames of one level.
        const int64_t limit = Scaled(500);
        double previous = -1.0;
        int64_t same = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const double v = FrameLevel(at, i);
            same = v == previous ? same + 1 : 0;
            previous = v;
            if (same >= limit) {
                m_autoEnd = false;
                StopRecordingLocked();
                return;
            }
        }
    }
    if (DetectRecordStart(n)) m_recordLength += n;
}

// Returns true when the block is to be kept.
bool CTape::DetectRecordStart(uint32_t n) {
    if (!m_waitingForStart) return true;
    // While waiting the block stands at the start of the buffer; it is kept
    // once it holds a steady tone (the pilot of a file).
    const double tolerance = Tolerance();
    int32_t pos = 0;
    int32_t previous = -1;
    int matches = 0;
    for (;;) {
        // m_inverted may be left from an earlier decoding, which does no harm here, as the length
        // of a whole period does not depend on it.
        const int32_t p = MeasurePeriod(m_record.get(), n, pos, m_threshold, m_inverted);
        if (p < 0) break;
        if (std::abs(p - previous) <= tolerance) {
            // Fifty matches in a row are needed within one block, because the counters are local.
            // The length is set to 0 and the caller then adds n, so the recording begins with this
            // whole block.
            if (++matches >= 50) {
                m_recordLength = 0;
                m_waitingForStart = false;
                return true;
            }
        } else {
            matches = 0;
        }
        previous = p;
    }
    m_recordLength = 0;
    return false;
}
