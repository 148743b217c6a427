#pragma once
// What the platform, its emulation loop and the boards need of the devices,
// windows and debugger that live in other libraries (the peripheral devices,
// the screen window, the debugger, the shell's script runner).
//
// Each is the smallest interface the calls need. The platform holds a
// pointer to each (not owned unless said otherwise); a null pointer means the
// device is absent and the loop skips the call, so a machine without a
// screen or sound output pays nothing for them.
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>

class CConfig;
struct DibPicture;

// The screen window as the raster and the boards see it.
class CScreenLink {
public:
    virtual ~CScreenLink() = default;
    // One visible line of 32 video words, fetched by the raster word by word;
    // `quarterScreen` is the scroll register's bit 9 clear at the line's last
    // word. Called at the end of the visible part of each line.
    virtual void PrepareScreenLine(int line, const uint16_t (&words)[32], bool quarterScreen) = 0;
    // `count` whole lines in a row, lines `line`, `line` + 1, ..., whose
    // words lie one after another in board memory from `video` (64 bytes a
    // line, low byte first), as PrepareScreenLine would get them one by one.
    // The raster passes lines it fetches late in one call.
    virtual void PrepareScreenLines(int line, int count, const uint8_t* video, bool quarterScreen) {
        static_assert(std::endian::native == std::endian::little, "video words are copied as they lie in memory");
        for (int i = 0; i < count; ++i, video += 64) {
            uint16_t words[32];
            std::memcpy(words, video, sizeof words);
            PrepareScreenLine(line + i, words, quarterScreen);
        }
    }
    // The frame is complete (the end of the vertical retrace).
    virtual void DrawScreen() = 0;
    // Reset and bus reset of the board: scroll byte and quarter-screen flag,
    // the palette offset.
    virtual void SetScroll(uint8_t scrollByte, bool quarterScreen) { (void)scrollByte, (void)quarterScreen; }
    virtual void SetPaletteOffset(int offset) { (void)offset; }
    // The AZBK card's picture: 1024 x 768 pixels (0xAARRGGBB, top row
    // first) that the card draws into, or null; and the finished picture
    // shown while the AZBK texture is the selected one, `changed` when the
    // card drew into it since the last one.
    virtual uint32_t* AZBKPixels() { return nullptr; }
    virtual void PresentAZBK(bool changed) { (void)changed; }
    // The picture on the screen for a state file's preview; false when there
    // is none.
    virtual bool GetScreenshot(DibPicture& picture) {
        (void)picture;
        return false;
    }
    // "Emulate Mouse": a write of the parallel port. True with the new input
    // word when the mouse strobe fired.
    virtual bool MouseStrobe(uint16_t value, uint16_t& portInput) {
        (void)value, (void)portInput;
        return false;
    }
};

// One sound device (speaker, Covox, Menestrel, one AY generator) as the
// board and the loop see it.
class CSoundSourceLink {
public:
    virtual ~CSoundSourceLink() = default;
    virtual bool IsEnabled() const = 0;
    // The next output sample.
    virtual void GetSample(double& left, double& right) = 0;
    // A value written to the device's port.
    virtual void SetData(uint16_t value) { (void)value; }
    virtual void Reset() {}
    // A new sample rate (the settings' "Sound Sample Rate"; the AY chips
    // take their clock and model with it).
    virtual void ReInit(const CConfig& settings) { (void)settings; }
    // True while the device gives one constant sample and will until its
    // next port write: the mixer then takes HeldSample instead of making
    // samples.
    virtual bool IsQuiet() const { return false; }
    virtual void HeldSample(double& left, double& right) const { left = right = 0.0; }
    // Takes its switches (enabled, filter, DC correction, stereo) from the
    // settings into its own fields.
    virtual void ApplySettings(const CConfig& settings) { (void)settings; }
};

// The speaker adds its output smoothing, run on every CPU tick while its
// filter is on, and the DC correction of the tape input.
class CSpeakerLink : public CSoundSourceLink {
public:
    virtual bool IsFilterOn() const = 0;
    // `ticks` smoothing steps of `tickPeriod` seconds each, with the current
    // output level; the result must equal `ticks` single steps.
    virtual void SmoothSteps(int32_t ticks, double tickPeriod) = 0;
    virtual bool IsDCCorrectionOn() const { return false; }
    virtual double DCOffsetCorrect(double v) { return v; }
};

// The AY pair behind port 0177714.
class CAYPairLink {
public:
    virtual ~CAYPairLink() = default;
    virtual void WriteAddress(uint16_t value) = 0;
    virtual void WriteData(uint8_t value) = 0;
    // Chip selection and both chips' reset (the board's bus reset).
    virtual void ResetChips(uint16_t chipSelection) = 0;
    virtual CSoundSourceLink* GetChip(int n) = 0;
    // The PSG log's frame marker, written at the end of every frame.
    virtual void MarkFrame() {}
    // Takes its switches and the chips' addressing ("Multi AY Work Mode",
    // "2nd AY8910 Enabled") from the settings into its own fields.
    virtual void ApplySettings(const CConfig& settings) { (void)settings; }
};

// The host audio output, the pacing of the emulation.
class CAudioOutLink {
public:
    virtual ~CAudioOutLink() = default;
    // Applies the sample rate; returns the frames in a 40 ms block.
    virtual int SetSampleRate(int rate) = 0;
    // One stereo sample. Blocks while the device holds every buffer.
    virtual void WriteSample(double left, double right) = 0;
    // The machine has run `seconds` more of its own time (a frame, at its
    // end, before the frame is shown): an output that keeps real time holds
    // the emulation thread here until its clock has come so far, so frames
    // leave at the machine's own rate. An unpaced output returns at once.
    virtual void Pace(double seconds) { (void)seconds; }
    // False when nothing listens (no device and no capture): the samples
    // may then be skipped.
    virtual bool NeedsSamples() const { return true; }
    // `n` samples of one value (a stretch in which no source changed): the
    // same as `n` calls of WriteSample.
    virtual void WriteSamples(double left, double right, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            WriteSample(left, right);
        }
    }
};

// The tape recorder as the sound mixing sees it.
class CTapeLink {
public:
    virtual ~CTapeLink() = default;
    virtual bool IsPlaying() const = 0;
    // Copies up to `frames` stereo frames of the signal into `block` and
    // advances; stops playing at the end. Returns the frames copied.
    virtual int PlaySamples(double* block, int frames) = 0;
    // The mixed block, for recording.
    virtual void RecordSamples(const double* block, int frames) = 0;
    // Tape files: ".wav", ".tap" and ".bin" (`kind` 0, 1, 2); decoded and
    // made ready to play. False when the file could not be loaded.
    virtual bool LoadFile(const std::filesystem::path& path, int kind) = 0;
    // The output rate the signal is played and recorded at.
    virtual void SetSampleRate(int rate) { (void)rate; }
    // Starts or pauses playback of a loaded signal.
    virtual void SetPlaying(bool on) { (void)on; }
};

// The floppy controller's operations the loop and the platform call.
class CFloppyLink {
public:
    virtual ~CFloppyLink() = default;
    virtual bool EmulateFDDIO() = 0;   // the disk-routine hook (8 ticks when true)
    virtual void Periodic() = 0;       // one word time of the drive
    // n word times, as n Periodic calls would run them.
    virtual void RunWords(int64_t n) {
        for (; n > 0; --n) {
            Periodic();
        }
    }
    // True when the word clock changes nothing the CPU sees but what the
    // controller's registers in the I/O page read back (no interrupt, no
    // memory): the loop then lets it run behind the CPU and brings it up
    // before a read of the I/O page or a write the walk serves.
    virtual bool WordClockBehind() const { return false; }
    virtual void AttachFromConfig() {}
    // Every drive lets go of its image (a state file is about to replace the
    // machine).
    virtual void DetachAll() {}
    // The restart of a running machine with a paged controller: the
    // controller's paging goes back to its start mode and page 0, so the
    // board's start address reads through it.
    virtual void RestartPaging() {}
};

// The AZBK card's operations the loop calls.
class CAZBKLink {
public:
    virtual ~CAZBKLink() = default;
    virtual void LineTick() = 0;
    // n lines in a row, as n calls of LineTick.
    virtual void RunLines(int64_t n) {
        for (; n > 0; --n) LineTick();
    }
    // Lines the card can run before one whose work the CPU could see (a
    // blitter step, the frame's interrupt): 0 when the next line is one.
    virtual int64_t QuietLines() const { return 0; }
    // The card asks for the frame interrupt of the BK raster too.
    virtual bool WantsBKFrameInterrupt() const = 0;
    // The АР2 + 017 key toggles the card's video mode.
    virtual void ToggleVideoMode() {}
    // The machine's restart: the card's restart flag is set around the
    // board's restart, and the card's registers are reset after it.
    virtual void SetRestartFlag(bool on) { (void)on; }
    virtual void RestartRegisters() {}
};

// The serial line's transmitter as the loop sees it: a character the BK
// writes is on the line for one character period of machine time, so the
// BK sees the line's real timing however the host schedules the thread that
// hands the byte on.
class CSerialLink {
public:
    virtual ~CSerialLink() = default;
    // Machine time, in seconds, until the character on the line has left
    // it; 0 when none is on it.
    virtual double LineBusyFor() const = 0;
    // `seconds` of machine time pass.
    virtual void AdvanceLine(double seconds) = 0;
};

// The ROM-routine shortcuts (tape load and save of the BK monitor).
class CRomRoutineLink {
public:
    virtual ~CRomRoutineLink() = default;
    virtual bool EmulateTapeLoad(uint16_t pc) = 0;
    virtual bool EmulateTapeSave(uint16_t pc) = 0;
};

// Descriptor flags of the debugger's instruction table the loop reads.
enum : uint16_t {
    DF_CALL = 2,    // enters a subroutine or trap
    DF_RETURN = 4,  // returns from one
};

// The debugger's state the loop and run control use. The breakpoint list
// stays the debugger's; the loop only takes the hits the CPU marked.
class CDebuggerLink {
public:
    virtual ~CDebuggerLink() = default;
    // True when breakpoints are armed (read when the loop starts running;
    // breakpoints change only while the machine is stopped).
    virtual bool HasBreakpoints() const = 0;
    // For every breakpoint with a pending hit: clear the pending mark and set
    // the hit mark. True when there was any.
    virtual bool TakePendingHits() = 0;
    // Clears the hit mark of every breakpoint (run).
    virtual void ClearHitMarks() = 0;
    // The descriptor flags of an instruction word (DF_CALL, DF_RETURN).
    virtual uint16_t GetInstructionFlags(uint16_t instruction) const = 0;
};

// The shell's keyboard-script runner.
class CScriptRunnerLink {
public:
    virtual ~CScriptRunnerLink() = default;
    virtual void StopScript() = 0;
};
