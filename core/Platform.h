#pragma once
// The emulated machine as one object: the CPU, the system bus with its
// device list, the device factory, machine creation, reset and restart, the
// timing constants of the emulation loop, the emulation thread with its run
// control that runs the raster (CRaster) and the sound mixing (CSoundMixer)
// as rows of one table of device clocks, and the launch options of the
// command line.
//
// Contents, by the file that defines each group:
//   Platform.cpp        construction, devices and look-ups, reset and
//                       restart, frequency and timing, sound set-up,
//                       keyboard interrupt, CPU settings
//   DeviceFactory.cpp   the device ids, their kinds and constructors
//   EmulationLoop.cpp   the thread, run control, the passes and the table
//                       of device clocks (the raster: Raster.cpp; the
//                       sound mixing: SoundMixer.cpp)
//   CommandLine.cpp     launch options, tape files
//
// Threads: machine creation, reset and the set-up run on the UI thread while
// the emulation thread is stopped; run control is called on the UI thread;
// KeyboardInterrupt and BreakIntoDebugger on either.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Board.h"
#include "core/CPU.h"
#include "core/CPUDebugHooks.h"
#include "core/DeviceClock.h"
#include "core/DeviceContext.h"
#include "core/PlatformLinks.h"
#include "core/Raster.h"
#include "core/SoundMixer.h"
#include "core/SystemBus.h"

class CMSFManager;
class CRomResolver;
class CStateArchive;

// The debugger's stepping modes, with the values the debugger has always
// used for them.
enum class StepKind : int { Run = 0, Into = 1, Out = 2, Over = 4 };
// The current stepping mode. Written by the debugger while the machine is
// stopped; read by the loop.
extern std::atomic<StepKind> StepMode;
// The call stack of the step-out and step-over tracking (the loop appends
// calls, the CPU's trap hooks append entries). Touched only by the emulation thread
// while it runs and by the UI thread while it is stopped.
extern std::vector<CallFrame> g_CallStack;
extern std::mutex g_CallStackLock;

class CPlatform {
public:
    // Kinds of devices in the current machine.
    enum DeviceFlags : uint32_t {
        DEV_BK11 = 0x1,       // BK-0011 or BK-0011M board
        DEV_FDD_STD = 0x2,    // floppy controller with the standard registers
        DEV_HDD = 0x4,        // hard-disk interface
        DEV_EXTMEM = 0x8,     // paged extra memory
        DEV_OPTOK = 0x10,     // OPTOK controller
        DEV_IRPS = 0x20,      // serial line
        DEV_AZBK = 0x40,      // AZBK card
    };

    // A named region of device memory the debugger's views show.
    struct MemoryBlock {
        std::wstring name;
        uint32_t address = 0;
        uint32_t size = 0;
        uint8_t* memory = nullptr;
    };

    // The launch options of a command line.
    enum LaunchFlags : uint32_t {
        LP_BIN = 0x1,
        LP_MSF = 0x2,
        LP_TAPE = 0x4,
        LP_SCRIPT = 0x8,
        LP_CONFIG = 0x10,
        LP_PAGES = 0x20,
        LP_LOAD_ADDRESS = 0x40,
        LP_START_ADDRESS = 0x80,
        LP_DUMP = 0x100,
        LP_RUN = 0x200,
        LP_RAW = 0x400,
        LP_PAGE0 = 0x10000,
        LP_PAGE1 = 0x20000,
    };
    struct LaunchParams {
        uint32_t flags = 0;
        std::wstring binFile;
        std::wstring msfFile;
        std::wstring tapeFile;
        std::wstring scriptFile;
        std::wstring pageText[2];
        uint16_t loadAddress = 0;
        uint16_t startAddress = 0;
    };

    // The loop's countdowns and the raster's position as the state file's
    // frame data keeps them (a copy: the raster and the mixer own theirs).
    struct LoopState {
        int32_t countdown = 0;        // ticks to the next instruction boundary
        double videoCount = 0.0;
        double soundCount = 0.0;
        double floppyCount = 0.0;
        double azbkCount = 0.0;
        uint16_t videoAddress = 0;    // byte offset in the 16 KB screen
        bool hRetrace = false;
        bool vRetrace = true;         // kept for state files; the raster uses the count
        int32_t vRetraceCount = 64;
        int32_t line = 0;             // 0-255
    };

    CPlatform();
    virtual ~CPlatform();
    CPlatform(const CPlatform&) = delete;
    CPlatform& operator=(const CPlatform&) = delete;

    // --- objects ---
    CCPU& GetCPU() { return *m_pCPU; }
    CSystemBus& GetBus() { return m_bus; }

    // --- system bus ---
    uint8_t BusReadByte(uint16_t addr, int& wait) { return m_bus.ReadByte(addr, wait); }
    uint16_t BusReadWord(uint16_t addr, int& wait) { return m_bus.ReadWord(addr, wait); }
    void BusWriteByte(uint16_t addr, uint8_t v, int& wait) { m_bus.WriteByte(addr, v, wait); }
    void BusWriteWord(uint16_t addr, uint16_t v, int& wait) { m_bus.WriteWord(addr, v, wait); }
    // Peeks may come from any thread, also while the machine runs (the
    // debugger's dump panes, the memory map): device memory is stored by the
    // emulation thread only through core/MemoryAccess.h, a word as one
    // relaxed atomic 16-bit store, and a peek reads it the same way, so it
    // sees either the old or the new word, never half of each, and the CPU
    // takes no lock for it. Pokes, and everything else that changes the
    // machine, happen only while the loop is stopped (SuspendCPU) or on the
    // emulation thread.
    uint8_t PeekByte(uint16_t addr) const { return m_bus.PeekByte(addr); }
    uint16_t PeekWord(uint16_t addr) const { return m_bus.PeekWord(addr); }
    void PokeByte(uint16_t addr, uint8_t v) { m_bus.PokeByte(addr, v); }
    void PokeWord(uint16_t addr, uint16_t v) { m_bus.PokeWord(addr, v); }

    // --- devices (DeviceFactory.cpp, Platform.cpp) ---
    // Creates the device, ORs its kind bits, configures it and appends it.
    // False for an unknown id or one whose class is not built in.
    bool AddDevice(MPIDeviceID id);
    // Board, add-on device, serial line (when "Enable IRPS Device" is on).
    bool CreateMachine(int index);
    void RemoveAllDevices();
    uint32_t GetDeviceFlags() const { return m_deviceFlags; }
    CBK001001* GetBoard();
    CBKMPIDevice* GetFDD();
    CBKMPIDevice* GetIRPS();
    CBKMPIDevice* GetAZBK();
    std::vector<MemoryBlock>& MemoryBlocks() { return m_memoryBlocks; }
    // What the devices built next are handed: the narrow view of the machine
    // (core/DeviceContext.h) and the resolver of their ROM files
    // (core/RomResolver.h; the settings' by default; not owned).
    CDeviceContext& DeviceContext() { return *m_pDeviceContext; }
    void SetRomResolver(const CRomResolver& roms) { m_pRoms = &roms; }

    // --- reset and restart ---
    bool ResetMachine();
    void RestartMachine(bool& a16m, bool startAt100000);

    // --- frequency and timing ---
    void UpdateCpuFrequency();
    void UpdateTimingConstants();
    static int GetStepCountFromModifiers(unsigned modifiers);
    int GetStepCountFromModifiers() const;
    int32_t GetBaseFrequency() const { return m_baseFrequency; }
    void SetBaseFrequency(int32_t hz) { m_baseFrequency = hz; }
    int32_t GetCurrentFrequency() const { return m_frequency.load(std::memory_order_relaxed); }
    void SetCurrentFrequency(int32_t hz) { m_frequency.store(hz, std::memory_order_relaxed); }
    static constexpr int32_t kMinFrequency = 1;
    static constexpr int32_t kMaxFrequency = 100000000;
    // The periods of the raster's and the sound's clocks, in ticks (each
    // clock counts in whole units of its own fraction of a tick:
    // LoopCountdown.h). The timed devices own their clocks
    // (CBKMPIDevice::Clock); the platform sets their periods with these.
    double GetTicksPerVideoWord() const { return double(m_videoPer.load(std::memory_order_relaxed)) / double(CRaster::kDen); }
    double GetTicksPerSample() const { return double(m_samplePer.load(std::memory_order_relaxed)) / double(m_mixer.GetDen()); }

    // --- sound set-up ---
    void ApplySampleRate();
    void ApplySoundConfig();
    int GetBlockFrames() const { return m_mixer.GetBlockFrames(); }

    // --- CPU settings: the settings' processor options into the CPU, and
    // the table rebuild after every full settings load ---
    void ApplyCpuOptions();
    void RebuildCpuTable();
    // Registers the rebuild with the settings object (call once at start).
    void BindSettings();

    // --- keyboard ---
    void KeyboardInterrupt(uint16_t vector);
    uint16_t GetHeldKeyboardVector() const { return m_heldKeyVector.load(std::memory_order_relaxed); }
    void DropHeldKeyboardVector() { m_heldKeyVector.store(0, std::memory_order_relaxed); }
    // The shell's key press on the board: code, status bit 7, no-key bit 6
    // and the interrupt when the ready bit was clear.
    void PressKey(uint8_t code, bool ar2 = false);
    void ReleaseKeys();

    // --- links to devices of other libraries (not owned; null = absent) ---
    void SetScreen(CScreenLink* s) { m_pScreen = s; }
    CScreenLink* GetScreen() const { return m_pScreen; }
    // The board has just switched the screen page the raster fetches from
    // (on the emulation thread): while the clocks run behind the CPU, the
    // write watch moves to the raster's lines in the new page. The bus's
    // write hook ran before the switching write, so it watched the old one.
    void ScreenPageMoved() {
        if (m_watching) {
            ArmWatch();
        }
    }
    void SetSpeaker(CSpeakerLink* s) { m_pSpeaker = s; }
    CSpeakerLink* GetSpeaker() const { return m_pSpeaker; }
    void SetCovox(CSoundSourceLink* s) { m_pCovox = s; }
    CSoundSourceLink* GetCovox() const { return m_pCovox; }
    void SetMenestrel(CSoundSourceLink* s) { m_pMenestrel = s; }
    CSoundSourceLink* GetMenestrel() const { return m_pMenestrel; }
    void SetAYPair(CAYPairLink* s) { m_pAY = s; }
    CAYPairLink* GetAYPair() const { return m_pAY; }
    void SetAudioOut(CAudioOutLink* s) { m_pAudio = s; }
    void SetTape(CTapeLink* s) { m_pTape = s; }
    CTapeLink* GetTape() const { return m_pTape; }
    void SetDebugger(CDebuggerLink* d) { m_pDebugger = d; }
    void SetScriptRunner(CScriptRunnerLink* s) { m_pScriptRunner = s; }
    void SetRomRoutines(CRomRoutineLink* r) { m_pRomRoutines = r; }
    CRomRoutineLink* GetRomRoutines() const { return m_pRomRoutines; }

    // --- emulation thread and run control (EmulationLoop.cpp) ---
    void StartEmulationThread();
    void StartEmulation();
    void StopEmulation();
    void SuspendCPU(bool runOn);
    void ResumeCPU(bool runOn);
    bool BreakIntoDebugger();
    void RunUntil(int32_t stopAddress);
    bool IsRunning() const { return m_runFlag.load(std::memory_order_acquire) != 0; }
    bool IsStoppedInDebugger() const { return m_breakFlag.load(std::memory_order_acquire) != 0; }
    bool IsThreadAlive() const;

    // Runs the machine on the calling thread for `ticks` CPU ticks, or until
    // the debugger stops it; the emulation thread must not run. `perTick`
    // makes one pass per tick (the reference form); otherwise the passes
    // without an event are taken together. Returns the ticks run.
    int64_t RunTicks(int64_t ticks, bool perTick = false);
    LoopState GetLoopState() const;
    void SetLoopState(const LoopState& s);
    CRaster& Raster() { return m_raster; }
    CSoundMixer& Mixer() { return m_mixer; }
    // The 40 ms block of mixed sound last finished (the oscilloscope's copy).
    void TakeSoundBlock(std::vector<double>& out);
    // Whether that block is silence; asked on the emulation thread when the
    // block is announced.
    bool SoundBlockIsSilent() const { return m_mixer.FinishedBlockIsSilent(); }
    // Frames shown since the machine was reset.
    uint64_t GetFrameCount() const { return m_raster.GetFrameCount(); }

    // --- launch options (CommandLine.cpp) ---
    void ParseCommandLine(const std::vector<std::wstring>& args);
    void ParseCommandLine(std::wstring_view text);
    bool ParseLaunchFile(const std::filesystem::path& path);
    // True when the command line asks for the help ("-h", "-?").
    static bool AsksForHelp(const std::vector<std::wstring>& args);
    // The help: the program's title and the command list.
    static std::wstring HelpText();
    bool SetLaunchOption(wchar_t letter, std::wstring_view argument);
    void ClearLaunchParams() { m_launch = LaunchParams{}; }
    bool HasLaunchBinFile() const { return (m_launch.flags & LP_BIN) != 0; }
    std::wstring TakeLaunchBinFile();
    const LaunchParams& GetLaunchParams() const { return m_launch; }

    // --- tape ---
    bool LoadTapeFile(const std::filesystem::path& path);

    // --- state files (Snapshot.cpp) ---
    // Writes the running machine into a new state file; false when the file
    // could not be written whole (a previous file is then left as it was).
    bool SaveStateFile(const std::filesystem::path& path);
    // Replaces the machine by the one in a container opened for loading; on
    // any failure the previous machine is put back exactly as it was.
    bool RestoreMachine(CMSFManager& msf);
    // The walk over the machine, both directions by the container's mode.
    bool SaveRestoreState(CMSFManager& msf);
    // The settings and the frame data blocks, both directions.
    bool SaveRestoreFrameData(CMSFManager& msf);

private:
    // --- state files (Snapshot.cpp) ---
    struct MachineBackup;
    // The frame data block into the loop and the CPU's timer; the reset
    // state of both when the file has none.
    bool LoadFrameData(CMSFManager& msf);
    // The frame data block, both directions by the container's mode.
    bool FrameDataBlock(CMSFManager& msf);
    void TakeBackup(MachineBackup& b);
    void PutBackup(MachineBackup& b);

    // --- field lists (Snapshot.cpp; base/StateArchive.h) ---
    // The frame data block, 64 bytes: the CPU's timer prescaler, then the
    // loop's fields.
    void FrameDataFields(CStateArchive& ar);
    // The raster and the countdowns: video address, the two retrace flags
    // (32 bits each), retrace line count, line, instruction countdown, then
    // the sound, video, floppy and AZBK countdowns as doubles. Values the
    // loop never leaves load as the raster's start values.
    void LoopFields(CStateArchive& ar);
    // What a load must put back when it fails, besides the devices set
    // aside and the settings: the CPU's run state, the loop's fields, the
    // platform's run values and the block being mixed.
    void RollBackFields(CStateArchive& ar);

    // --- the loop (EmulationLoop.cpp) ---
    void EmulationThreadProc();
    // One slice of passes under the per-tick mutex: until the flags say stop
    // or `limit` ticks have run.
    int64_t RunSlice(int64_t limit, bool perTick, std::unique_lock<std::mutex>* tickLock);
    int64_t RunBatched(int64_t limit);
    int64_t RunPerTick(int64_t limit);
    void InstructionBoundary();
    template <int Board>
    int64_t RunSteps(int64_t at, int64_t end);
    int64_t RunBoundaries(int64_t at, int64_t end);
    void StopChecks();
    void TrackCallStack();
    // One row of the device clocks the loop runs besides the CPU.
    struct DeviceClock {
        // Passes to the device's next event the CPU can see (kNoEvent when
        // none); clears `batch` when the instructions before it may not run
        // back to back (something the device does reads or follows them).
        int64_t (*next)(CPlatform& p, bool& batch);
        // The device over the next `passes` passes.
        void (*run)(CPlatform& p, int64_t passes);
    };
    static constexpr int64_t kNoEvent = int64_t(1) << 50;
    void BuildClocks();
    // The bus's write hook while clocks run behind the CPU: every clock is
    // brought to the pass before the current instruction's, unless every
    // device says the write changes nothing a clock does or sees.
    static void CatchUp(void* platform, uint16_t addr, uint16_t value, bool byte);
    // Every clock brought to the pass before the current instruction's, and
    // the raster's watch armed again.
    void CatchUpClocks();
    // The CPU's bus RESET, before the devices reset: the held keyboard
    // vector is dropped, and in the batched loop the clocks behind the CPU
    // are brought up first, as before a write (the sound chips and the
    // board's registers reset at the instruction's pass).
    void OnBusReset();
    // The bus's watch hook: a write into screen memory the raster has still
    // to fetch brings the raster alone to the pass before the instruction's.
    // A write to a word the raster fetches only at that pass or later needs
    // nothing: the machine's raster reads it after the write too.
    static void CatchUpRaster(void* platform, const uint8_t* at);
    // The bus's copy hook: a write the AZBK card copies into its memory
    // brings the card's lines to the pass before the instruction's.
    static void CatchUpCard(void* platform);
    // The bus's read hook: a read of the system register brings the sound
    // row (which sets its tape input bit), and a read of the I/O page the
    // floppy word clock when it runs behind the CPU, to the pass before the
    // instruction's.
    static void CatchUpRead(void* platform, uint16_t addr);
    // The clock of the floppy controller or of the AZBK card (null: none),
    // found in the device list.
    CDeviceClock* FindClock(bool card) const;
    // The floppy word clock run over some passes; RunFloppyWords when a
    // word ends within them.
    void RunFloppyClock(int64_t passes);
    void RunFloppyWords(int64_t passes);
    void ArmWatch();
    void OnBusError(const CExceptionHalt& e);
    void Wake();
    // Sleeps up to 20 ms, or until run control changes after `generation`.
    void Doze(uint64_t generation);
    // Ends the thread (exit flag) and waits for it; no messages.
    void StopThread();

    // Members in the order of the machine's parts.
    uint32_t m_deviceFlags = 0;
    CSystemBus m_bus;
    std::unique_ptr<CCPU> m_pCPU;
    std::unique_ptr<CDeviceContext> m_pDeviceContext;
    const CRomResolver* m_pRoms;

    // Loop timing (periods in ticks; written by the UI's timer).
    std::atomic<double> m_tickPeriod{0.0};
    std::atomic<int64_t> m_samplePer{0};   // units of 1/rate tick
    std::atomic<int64_t> m_videoPer{0};    // units of 1/750000 tick
    int32_t m_countdown = 0;        // ticks to the next instruction boundary
    CRaster m_raster;
    CSoundMixer m_mixer;
    DeviceClock m_clocks[8] = {};
    int64_t m_clockPos[8] = {};     // passes of the slice each clock has run
    int64_t m_pass = 0;             // the pass of the instruction being run
    int m_clockCount = 0;
    int m_rasterClock = 0;          // the raster's row of m_clocks
    bool m_watching = false;        // the batched loop's write hooks are set
    int64_t m_watchEnd = 0;         // the pass the run of steps ends before
    int m_mixerClock = 0;           // the sound row
    int m_floppyClock = -1;         // the floppy row when it runs behind the CPU
    int m_azbkClock = -1;           // the AZBK card's row
    uint16_t m_lastPC = 0177777;
    bool m_debugArmed = false;      // stop address, stepping or breakpoints
    bool m_ignoreRunFlag = false;   // RunTicks on the caller's thread
    bool m_internalError = false;   // an unexpected exception in a step
    std::unique_lock<std::mutex>* m_pTickLock = nullptr;  // held during a slice

    // Links (not owned).
    CScreenLink* m_pScreen = nullptr;
    CSpeakerLink* m_pSpeaker = nullptr;
    CSoundSourceLink* m_pCovox = nullptr;
    CSoundSourceLink* m_pMenestrel = nullptr;
    CAYPairLink* m_pAY = nullptr;
    CAudioOutLink* m_pAudio = nullptr;
    CTapeLink* m_pTape = nullptr;
    CDebuggerLink* m_pDebugger = nullptr;
    CScriptRunnerLink* m_pScriptRunner = nullptr;
    CRomRoutineLink* m_pRomRoutines = nullptr;

    LaunchParams m_launch;
    std::atomic<uint32_t> m_breakFlag{0};
    std::atomic<uint32_t> m_runFlag{0};

    int32_t m_baseFrequency = 3000000;
    std::atomic<int32_t> m_frequency{3000000};
    int32_t m_appliedFrequency = -1;
    std::atomic<int32_t> m_stopAddress{-1};

    // Look-up cache.
    uint32_t m_lookup = 0;
    CBK001001* m_pBoard = nullptr;
    bool m_boardIsBK10 = false;  // exactly a BK-0010 board: its hook needs no virtual call
    bool m_boardIsBK11 = false;  // exactly a BK-0011M or BK-0011 board: the same
    CBKMPIDevice* m_pFDD = nullptr;
    CFloppyLink* m_pFloppyLink = nullptr;
    CDeviceClock* m_pFloppyClock = nullptr;  // the controller's word clock
    CBKMPIDevice* m_pIRPS = nullptr;
    CSerialLink* m_pSerialLink = nullptr;
    CBKMPIDevice* m_pAZBK = nullptr;
    CAZBKLink* m_pAZBKLink = nullptr;
    CDeviceClock* m_pAZBKClock = nullptr;    // the card's line clock

    std::vector<MemoryBlock> m_memoryBlocks;
    std::atomic<uint16_t> m_heldKeyVector{0};

    // The thread: alive from StartEmulationThread until the procedure ends
    // (this stands for the thread-life mutex, which the starting thread
    // cannot hold for the new one); the per-tick mutex; the exit flag.
    mutable std::mutex m_lifeLock;
    std::condition_variable m_lifeCv;
    bool m_threadAlive = false;
    std::mutex m_tickMutex;
    std::atomic<bool> m_exitFlag{false};
    // Wakes the thread's 20 ms sleeps early when run control changes.
    std::mutex m_wakeLock;
    std::condition_variable m_wakeCv;
    uint64_t m_wakeGeneration = 0;
};

extern CPlatform g_Platform;
