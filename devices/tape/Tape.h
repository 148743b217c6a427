#pragma once
// The cassette recorder: one tape signal (frames of two doubles at the host
// output rate), played into the machine's tape input and recorded from its
// sound output, and the files around it (WAVE, raw doubles, the state-file
// tape ".tap", BK binary files).
//
// The BK tape format. Everything is made of impulses: an impulse of n units
// is a high half and a low half, n x 8 and n x 7 frames at 44100 Hz with the
// unit of 15 frames. A bit is a data impulse (2 units for a 1, 1 for a 0)
// followed by a 1-unit impulse, least significant bit first. A file is
//
//   pilot tone   4096 impulses of 1 unit
//   marker       4, 2, 1
//   tone         8 impulses of 1 unit, marker
//   header       20 bytes: address, length (little-endian), 16 name bytes
//   tone         8 impulses of 1 unit, marker
//   data         length bytes, then the checksum (low, high)
//   end impulse  12 units
//   tail tone    256 impulses of 1 unit, marker
//
// The decoder measures whole periods (a high run and the low run after it)
// and classifies each against the mean period of the tone before it, so it
// follows the speed of the recording; a signal recorded upside down is found
// by the long half of the first marker and read with high and low swapped.
// Frame counts that stand for time (the encoder's unit, the tolerance of a
// tone, the silence that ends a recording) are those of 44100 Hz scaled by
// the signal's rate, so the same tape reads alike at every output rate.
//
// Threads: the emulation loop plays and records one block at a time; the UI
// thread loads, saves, decodes and starts or stops recordings. Both take the
// tape's one mutex for each such operation, so a buffer is never replaced
// while the loop copies it. The playing and recording flags are atomics the
// loop reads without the lock, so a stopped tape costs it nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ErrorHandler.h"
#include "core/PlatformLinks.h"

// One BK file found on (or written to) the tape. Positions are frame
// indexes into the signal; a position the decoder did not reach reads -1
// (the record is filled with 0xFF bytes first). The 20 bytes from `address`
// to the end of `name` are the file's header as it stands on the tape.
#pragma pack(push, 1)
struct TapeFileInfo {
    int32_t pilotStart;
    int32_t pilotEnd;
    int32_t headerToneStart;
    int32_t headerToneEnd;
    int32_t headerStart;
    uint16_t address;
    uint16_t length;
    uint8_t name[16];  // BK codes, no terminator
    int32_t dataToneStart;
    int32_t dataToneEnd;
    int32_t dataStart;
    uint16_t checksum;  // as read from the tape, or as the encoder wrote it
    int32_t checksumEnd;
    int32_t tailToneStart;
    int32_t fileEnd;

    // Every byte 0xFF: no position known.
    void Clear();
    uint8_t* HeaderBytes() { return reinterpret_cast<uint8_t*>(&address); }
};
#pragma pack(pop)
static_assert(sizeof(TapeFileInfo) == 66, "the record is stored and compared as 66 bytes");

// A sample format as a WAVE file's format chunk lays it out.
struct TapeFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t bytesPerSecond = 44100 * 16;
    uint16_t blockAlign = 16;
    uint16_t bitsPerSample = 64;
    uint16_t extraSize = 0;
};

class CTape : public CTapeLink {
public:
    static constexpr uint32_t kBaseRate = 44100;       // the rate the tape's frame counts are given at
    static constexpr int32_t kUnit = 15;                // frames per unit impulse at 44100 Hz
    static constexpr double kHigh = 32767.0 / 32768.0;  // the encoder's high level
    static constexpr uint32_t kRecordStart = 0x400000;  // frames of a new record buffer
    static constexpr uint32_t kRecordGrowth = 0x200000;

    CTape();
    ~CTape() override;
    CTape(const CTape&) = delete;
    CTape& operator=(const CTape&) = delete;

    // --- the emulation loop (CTapeLink) ---
    bool IsPlaying() const override { return m_playing.load(std::memory_order_relaxed); }
    // Copies min(n, frames left) frames from the play position to `block`;
    // at the end playing and ready are cleared and the position rewinds.
    int PlaySamples(double* block, int frames) override;
    // After every sound block; does nothing unless recording.
    void RecordSamples(const double* block, int frames) override;
    // ".wav" (0), ".tap" (1) or ".bin" (2): loaded, decoded and made ready
    // to play. False when the file could not be loaded.
    bool LoadFile(const std::filesystem::path& path, int kind) override;
    // The output rate: relabels the signal, does not convert it.
    void SetSampleRate(int rate) override;
    // Starts or pauses playback of a loaded signal; the shell's stop also
    // rewinds.
    void SetPlaying(bool on) override;
    void Stop();

    // What the tape cannot do for want of memory, and the state-file
    // container's errors, go to the handler (none: a message box).
    void SetErrorHandler(ErrorHandler h) { m_onError = std::move(h); }

    // --- flags and the signal ---
    bool IsReady() const { return m_ready.load(std::memory_order_relaxed); }
    void SetReady(bool on) { m_ready.store(on, std::memory_order_relaxed); }
    bool IsRecording() const { return m_recording.load(std::memory_order_relaxed); }
    bool IsWaitingForStart() const { return m_waitingForStart; }
    uint32_t GetLength() const { return m_length; }
    void SetLength(uint32_t frames);
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetPosition() const { return m_position; }
    void SetPosition(uint32_t frame);
    // The signal, two doubles a frame (null when there is none). Direct use
    // is for the owner's thread while the tape neither plays nor records.
    double* GetBuffer() { return m_signal.get(); }
    const double* GetBuffer() const { return m_signal.get(); }
    const TapeFormat& GetFormat() const { return m_format; }
    uint32_t GetSampleRate() const { return m_format.sampleRate; }
    double GetThreshold() const { return m_threshold; }
    double GetMeanPeriod() const { return m_meanPeriod; }
    void SetMeanPeriod(double m) { m_meanPeriod = m; }
    bool IsInverted() const { return m_inverted; }
    void SetInverted(bool on) { m_inverted = on; }
    int32_t GetCodecPosition() const { return m_codecPos; }
    void SetCodecPosition(int32_t frame) { m_codecPos = frame; }
    // The data of the file last decoded, loaded or encoded.
    const std::vector<uint8_t>& GetData() const { return m_data; }
    void SetData(std::vector<uint8_t> data) { m_data = std::move(data); }

    // The level of a frame: its two channels mixed as the sound output
    // mixes, so it never leaves -1..1.
    static double FrameLevel(const double* signal, uint32_t frame) {
        const double* f = signal + 2 * size_t(frame);
        double l = 0.0;
        for (int c = 0; c < 2; ++c) {
            const double v = f[c];
            const double s = l + v;
            l = l * v > 0.0 ? (v > 0.0 ? s - l * v : s + l * v) : s;
        }
        return l;
    }

    // --- buffer and conversion ---
    // A zeroed signal of at least n frames, length 0; false (capacity 0)
    // when it cannot be had.
    bool AllocBuffer(uint32_t frames);
    // The threshold: the mean frame level of the signal where it swings,
    // silence left out.
    void CalcAverage();
    // That level for `frames` frames of a signal, in stretches of `block`
    // frames.
    static double SignalThreshold(const double* signal, uint32_t frames, uint32_t block);
    static constexpr int32_t kLevelBlock = 441;    // 10 ms at 44100 Hz
    static constexpr size_t kLoudStretches = 10;   // 0.1 s of them set the scale
    // Replaces the signal by interleaved samples of any supported format
    // (8 or 16-bit PCM, or doubles) and rate, converted to two channels at
    // the tape's rate; returns the frames (0 on failure). The caller stores
    // them as the length.
    uint32_t ConvertSamples(const TapeFormat& src, const uint8_t* bytes, size_t count);
    // Converts the signal between rates; the format takes rate `to`.
    void Resample(uint32_t from, uint32_t to);

    // --- files ---
    bool LoadWaveFile(const std::filesystem::path& path);
    bool LoadRawFile(const std::filesystem::path& path);
    bool LoadMSF(const std::filesystem::path& path, bool quiet);
    bool LoadBinFile(const std::filesystem::path& path, TapeFileInfo& info);
    bool SaveWaveFile(const std::filesystem::path& path);
    bool SaveMSF(const std::filesystem::path& path);
    // `longForm`: with the name and the checksum ("Use long Bin format").
    bool SaveBinFile(const std::filesystem::path& path, const TapeFileInfo& info, bool longForm);

    // --- the BK format ---
    // Finds and reads one BK file from the start of the signal.
    bool DecodeTapeFile(TapeFileInfo& info, bool headerOnly);
    // Writes the signal of one BK file from the info's header and the
    // decoded data; without a signal buffer only counts the frames (the
    // codec position afterwards).
    bool EncodeTapeFile(TapeFileInfo& info);
    // Checksum of the decoded data over the info's length; 0 with no data.
    uint16_t CalcChecksum(const TapeFileInfo& info) const;

    // --- recording ---
    void StartRecording(bool autoStart, bool autoEnd);
    void StopRecording();

    // --- decoder steps, from the codec position ---
    // One whole period in frames (a run and the opposite run after it);
    // -1 at the end of the signal.
    int32_t ReadPeriod(int32_t& pos, uint32_t frames) const;
    // A period in units of the mean period: 0, 1, 2, 4 or 8.
    int ClassifyPeriod(int32_t period) const;
    // A run of at least `count` nearly equal periods after the first.
    bool FindTone(int count, int32_t& start, int32_t& length);
    bool FindSync();
    bool ReadMarker();
    bool ReadByte(uint8_t& byte);

private:
    // Frame buffers come from calloc (see Tape.cpp).
    struct FreeFrames {
        void operator()(double* p) const;
    };
    using FrameBuffer = std::unique_ptr<double[], FreeFrames>;
    struct Signal {
        FrameBuffer frames;
        uint32_t count = 0;
    };
    static Signal MakeSignal(uint32_t frames);
    // The conversion of ConvertSamples into a new buffer.
    Signal Convert(const TapeFormat& src, const uint8_t* bytes, size_t count, uint32_t toRate) const;
    void ReplaceSignal(Signal s);
    void StopRecordingLocked();
    bool DetectRecordStart(uint32_t n);
    bool PutImpulse(int32_t units);
    bool PutByte(uint8_t b);
    bool EncodeLocked(TapeFileInfo& info);
    // Frames at the tape's rate for a time given in frames at 44100 Hz.
    int64_t Scaled(int64_t baseFrames) const { return baseFrames * m_format.sampleRate / kBaseRate; }
    double Tolerance() const { return 3.0 * m_format.sampleRate / kBaseRate; }
    bool IsHigh(const double* s, uint32_t frame) const { return FrameLevel(s, frame) >= m_threshold; }

    void Report(const std::wstring& text) const;
    void ReportOutOfMemory() const;

    mutable std::recursive_mutex m_lock;
    ErrorHandler m_onError;
    TapeFormat m_format;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_ready{false};
    FrameBuffer m_signal;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    uint32_t m_position = 0;

    std::atomic<bool> m_recording{false};
    FrameBuffer m_record;
    uint32_t m_recordLength = 0;
    uint32_t m_recordCapacity = 0;
    bool m_waitingForStart = false;
    bool m_autoEnd = false;

    std::vector<uint8_t> m_data;
    int32_t m_codecPos = 0;
    int64_t m_encodePos = 0;  // the encoder's position in frames at 44100 Hz
    double m_threshold = 0.0;
    int32_t m_unit = kUnit;
    double m_meanPeriod = 0.0;
    bool m_inverted = false;
};
