// The emulation thread: one pass per CPU clock tick, as the hardware runs.
//
// A pass decrements the instruction countdown and, when it runs out, lets
// the board's ROM-routine hook or the floppy controller's disk hook take the
// instruction (8 ticks) or steps the CPU; then it advances the floppy word
// clock, the video word fetch, the AZBK line clock, the speaker smoothing and
// the sound sample clock, each a fractional countdown of ticks.
//
// The device clocks are one table (BuildClocks) that both forms walk, each
// a countdown in whole units of its own fraction of a tick (LoopCountdown.h).
// Most passes do nothing but count. The fast form takes every run of passes
// without an event in one go: it runs every device clock over the length of
// the run and performs the event pass as the one-pass form would. The
// instruction and device timing, the frame and the sample streams are the
// same; tests compare both forms.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "config/Config.h"
#include "core/BK0011.h"
#include "core/LoopCountdown.h"
#include "core/Platform.h"
#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/SpinLock.h"
#include "base/StringTable.h"

std::atomic<StepKind> StepMode{StepKind::Run};
std::vector<CallFrame> g_CallStack;
std::mutex g_CallStackLock;

namespace {
constexpr int64_t kSliceTicks = 65536;            // ticks between two takes of the per-tick mutex
constexpr auto kDoze = std::chrono::milliseconds(20);

std::wstring Octal6(unsigned v) {
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%06o", v & 0177777u);
    return buf;
}

// Fills "%06o", "%06o" and "%s" of the access-violation text in order.
std::wstring FormatAccessViolation(std::wstring text, uint16_t addr, uint16_t pc, const std::wstring& message) {
    const std::wstring parts[3] = {Octal6(addr), Octal6(pc), message};
    size_t from = 0;
    for (const std::wstring& part : parts) {
        const size_t at = text.find(L'%', from);
        if (at == std::wstring::npos) {
            break;
        }
        size_t end = at + 1;
        while (end < text.size() && text[end] != L'o' && text[end] != L's') {
            ++end;
        }
        text.replace(at, end + 1 - at, part);
        from = at + part.size();
    }
    return text;
}
}  // namespace

// ---------------------------------------------------------- run control ---

bool CPlatform::IsThreadAlive() const {
    std::lock_guard<std::mutex> l(m_lifeLock);
    return m_threadAlive;
}

void CPlatform::Wake() {
    {
        std::lock_guard<std::mutex> l(m_wakeLock);
        ++m_wakeGeneration;
    }
    m_wakeCv.notify_all();
}

void CPlatform::Doze(uint64_t generation) {
    std::unique_lock<std::mutex> l(m_wakeLock);
    m_wakeCv.wait_for(l, kDoze, [&] { return m_wakeGeneration != generation; });
}

void CPlatform::StartEmulationThread() {
    m_exitFlag.store(false);
    bool started = false;
    {
        std::lock_guard<std::mutex> l(m_lifeLock);
        if (!m_threadAlive) {
            // The device lookups are filled before the thread starts: the
            // thread then only reads them, while this thread may read them
            // too (a restart asks for the board while the machine runs).
            GetBoard();
            GetFDD();
            GetAZBK();
            GetIRPS();
            m_threadAlive = true;
            try {
                std::thread(&CPlatform::EmulationThreadProc, this).detach();
                started = true;
            } catch (const std::system_error&) {
                m_threadAlive = false;
            }
        } else {
            started = true;  // one emulation thread per machine
        }
    }
    if (!started) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR);
        return;
    }
    if (!IsRunning()) {
        RunUntil(-1);
        SpinLockAcquire(m_runFlag);
        Wake();
    }
    Host().OnStartTimers();
}

void CPlatform::StartEmulation() {
    StartEmulationThread();
    if (g_Config.pauseCPUAfterStart) {
        BreakIntoDebugger();
    }
}

void CPlatform::StopThread() {
    std::unique_lock<std::mutex> l(m_lifeLock);
    if (!m_threadAlive) {
        return;
    }
    m_exitFlag.store(true);
    l.unlock();
    Wake();
    l.lock();
    // The thread may be asking the user something and wait for the answer;
    // the waiting UI thread answers it meanwhile, or neither would go on.
    while (!m_lifeCv.wait_for(l, std::chrono::milliseconds(5), [this] { return !m_threadAlive; })) {
        l.unlock();
        Host().ServeQuestion();
        l.lock();
    }
}

void CPlatform::StopEmulation() {
    Host().OnStopTimers();
    SuspendCPU(true);
    StopThread();
}

void CPlatform::SuspendCPU(bool runOn) {
    if (!IsRunning()) {
        return;
    }
    m_runFlag.store(0);
    if (runOn) {
        RunUntil(-1);
    }
    // Holding the per-tick mutex once proves that no pass is in progress;
    // every later pass sees the cleared run flag and leaves the machine alone.
    std::lock_guard<std::mutex> l(m_tickMutex);
}

void CPlatform::ResumeCPU(bool runOn) {
    if (!IsRunning()) {
        if (runOn) {
            RunUntil(-1);
        }
        SpinLockAcquire(m_runFlag);
        Wake();
    }
}

bool CPlatform::BreakIntoDebugger() {
    // One compare-and-swap: of two callers racing, the second learns that
    // the machine is already stopped instead of spinning until it runs.
    uint32_t expected = 0;
    if (!m_breakFlag.compare_exchange_strong(expected, 1)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> l(g_CallStackLock);
        g_CallStack.clear();
    }
    StepMode.store(StepKind::Run);
    Host().OnDebugBreak();
    Host().OnBreakpointRefresh();
    return true;
}

void CPlatform::RunUntil(int32_t stopAddress) {
    if (m_pDebugger) {
        m_pDebugger->ClearHitMarks();
    }
    Host().OnBreakpointRefresh();
    Host().OnDebugRun();
    m_stopAddress.store(stopAddress);
    m_breakFlag.store(0);
    Wake();
}

// --------------------------------------------------------- the thread ---

void CPlatform::EmulationThreadProc() {
    m_lastPC = 0177777;
    for (;;) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> l(m_wakeLock);
            generation = m_wakeGeneration;
        }
        if (!IsRunning()) {
            Doze(generation);
        } else {
            std::unique_lock<std::mutex> tick(m_tickMutex);
            if (!IsRunning()) {
                // Suspended between the look and the lock: the suspender has
                // already passed its look at the mutex and now works on the
                // machine, so the slice must not even set itself up.
                tick.unlock();
            } else if (IsStoppedInDebugger()) {
                Host().OnDebugStopped();
                tick.unlock();
                Doze(generation);
            } else {
                RunSlice(kSliceTicks, false, &tick);
                if (m_internalError) {
                    m_internalError = false;
                    if (tick.owns_lock()) {
                        tick.unlock();
                    }
                    ShowMessageBoxId(IDS_INTERNAL_ERROR, MB_ICONERROR);
                    SuspendCPU(false);
                    break;
                }
            }
        }
        if (m_exitFlag.load()) {
            break;
        }
    }
    m_exitFlag.store(false);
    std::lock_guard<std::mutex> l(m_lifeLock);
    m_threadAlive = false;
    m_lifeCv.notify_all();
}

int64_t CPlatform::RunTicks(int64_t ticks, bool perTick) {
    std::unique_lock<std::mutex> tick(m_tickMutex);
    m_ignoreRunFlag = true;
    const int64_t done = RunSlice(ticks, perTick, &tick);
    m_ignoreRunFlag = false;
    if (m_internalError) {
        m_internalError = false;
        if (tick.owns_lock()) {
            tick.unlock();
        }
        ShowMessageBoxId(IDS_INTERNAL_ERROR, MB_ICONERROR);
    }
    return done;
}

int64_t CPlatform::RunSlice(int64_t limit, bool perTick, std::unique_lock<std::mutex>* tickLock) {
    GetBoard();
    GetFDD();
    GetAZBK();
    GetIRPS();
    if (!m_mixer.HasBlock()) {
        ApplySampleRate();
    }
    if (m_appliedFrequency <= 0) {
        UpdateTimingConstants();
    }
    m_debugArmed = m_stopAddress.load() != -1 || StepMode.load() != StepKind::Run ||
                   (m_pDebugger && m_pDebugger->HasBreakpoints());
    m_raster.Connect(m_pCPU.get(), m_pBoard, m_pScreen, m_pAY, m_pAZBKLink, m_pAudio);
    m_mixer.Connect(m_pBoard, m_pSpeaker, m_pCovox, m_pMenestrel, m_pAY, m_pAudio, m_pTape);
    BuildClocks();
    m_pTickLock = tickLock;
    const int64_t done = perTick ? RunPerTick(limit) : RunBatched(limit);
    m_pTickLock = nullptr;
    return done;
}

// ------------------------------------------------------------ the passes ---

// The floppy word clock over some passes. A word lasts many ticks: the
// words of these passes are counted and run in one call, which passes the
// words where the controller only watches the disk turn in one step.
inline void CPlatform::RunFloppyClock(int64_t passes) {
    // Most catch-ups before a register read end before the next word.
    if (m_pFloppyClock->SkipQuiet(passes)) [[likely]] {
        return;
    }
    RunFloppyWords(passes);
}

[[gnu::noinline]] void CPlatform::RunFloppyWords(int64_t passes) {
    m_pFloppyClock->Run(
        passes, [this](int64_t n) { m_pFloppyLink->RunWords(n); }, [this] { m_pFloppyLink->Periodic(); });
}

// The device clocks in the order a pass runs them: the floppy word clock,
// the raster, the AZBK line clock, the serial line, the speaker smoothing
// with the sample clock.
// A device that is absent has no row. A new device (a serial line, a disk
// interface, a tape) is one row here.
void CPlatform::BuildClocks() {
    m_clockCount = 0;
    auto add = [this](const DeviceClock& c) { m_clocks[size_t(m_clockCount++)] = c; };
    // The floppy word clock of a controller whose registers alone show it
    // has no event: it runs behind the CPU, brought up by the bus's hooks
    // before a read of the I/O page (CatchUpRead) or a write (CatchUp). The
    // hooked disk routine works on the drives directly, so with it on the
    // clock keeps step.
    m_floppyClock = -1;
    if (m_pFloppyLink && m_pFloppyClock) {
        if (m_pFloppyLink->WordClockBehind()) {
            m_floppyClock = m_clockCount;
        }
        add({[](CPlatform& p, bool&) {
                 if (p.m_floppyClock >= 0 && !g_Config.emulateFDDIO.load(std::memory_order_relaxed)) {
                     return kNoEvent;
                 }
                 return p.m_pFloppyClock->PassesToEvent();
             },
             [](CPlatform& p, int64_t passes) { p.RunFloppyClock(passes); }});
    }
    // The raster's word fetches only read memory. Without a screen only its
    // events matter (CRaster::PassesToEvent); with one it may fall behind
    // the CPU over the lines before the fetch address wraps, caught up by
    // the bus's hooks (CatchUpRaster, CatchUp) before a write could change
    // what it still has to fetch.
    m_rasterClock = m_clockCount;
    add({[](CPlatform& p, bool& batch) {
             const int64_t per = p.m_videoPer.load(std::memory_order_relaxed);
             const int64_t v = p.m_raster.PassesToEvent(per);
             if (v <= 0) {
                 batch = false;
                 return kNoEvent;
             }
             return p.m_pScreen ? std::min(v, p.m_raster.PassesToLagEnd(per)) : v;
         },
         [](CPlatform& p, int64_t passes) {
             p.m_raster.Advance(passes, p.m_videoPer.load(std::memory_order_relaxed));
         }});
    // The AZBK card's lines only draw its picture while its blitter rests,
    // until the end of the visible picture (its frame interrupt and list
    // start): those lines may fall behind the CPU, caught up by the bus's
    // write hook before a write could change the card memory they draw.
    m_azbkClock = -1;
    if (m_pAZBKLink && m_pAZBKClock) {
        m_azbkClock = m_clockCount;
        add({[](CPlatform& p, bool&) { return p.m_pAZBKClock->PassesToEvent(p.m_pAZBKLink->QuietLines()); },
             [](CPlatform& p, int64_t passes) {
                 // A line lasts many ticks: the lines of these passes are
                 // counted and run in one call.
                 p.m_pAZBKClock->Run(
                     passes, [&p](int64_t n) { p.m_pAZBKLink->RunLines(n); }, [&p] { p.m_pAZBKLink->LineTick(); });
             }});
    }
    // The serial line's event is the end of the character on the line: its
    // transmitter turns ready then.
    if (m_pSerialLink) {
        add({[](CPlatform& p, bool&) {
                 const double left = p.m_pSerialLink->LineBusyFor();
                 if (left <= 0.0) {
                     return kNoEvent;
                 }
                 const double per = p.m_tickPeriod.load(std::memory_order_relaxed);
                 return per > 0.0 ? std::max<int64_t>(1, int64_t(std::ceil(left / per))) : int64_t(1);
             },
             [](CPlatform& p, int64_t passes) {
                 p.m_pSerialLink->AdvanceLine(double(passes) * p.m_tickPeriod.load(std::memory_order_relaxed));
             }});
    }
    // The speaker's smoothing and the samples: one row, so that each sample
    // sees the smoothing of its own pass. What they do shows only in the
    // samples and in the tape input bit of 0177716: a port write brings them
    // up first (CatchUp), and so does a read of that register
    // (CatchUpRead), so they need no particular moment.
    m_mixerClock = m_clockCount;
    add({[](CPlatform&, bool&) { return kNoEvent; },
         [](CPlatform& p, int64_t passes) {
             p.m_mixer.Advance(passes, p.m_samplePer.load(std::memory_order_relaxed),
                               p.m_tickPeriod.load(std::memory_order_relaxed));
         }});
}

int64_t CPlatform::RunPerTick(int64_t limit) {
    m_mixer.AllowQuietBlocks(false);
    const DeviceClock* const clocks = m_clocks;
    const int count = m_clockCount;
    int64_t done = 0;
    while (done < limit) {
        if ((!m_ignoreRunFlag && m_runFlag.load(std::memory_order_relaxed) == 0) ||
            m_breakFlag.load(std::memory_order_relaxed) != 0) {
            break;
        }
        if (--m_countdown <= 0) {
            InstructionBoundary();
        }
        for (int i = 0; i < count; ++i) {
            clocks[i].run(*this, 1);
        }
        ++done;
        if (m_internalError) {
            break;
        }
    }
    return done;
}

void CPlatform::CatchUp(void* platform, uint16_t addr, uint16_t value, bool byte) {
    CPlatform& p = *static_cast<CPlatform*>(platform);
    // A write that no device's clock sees (a BK-0011M page switch) leaves
    // the clocks behind.
    if (addr >= 0177000 && !p.m_bus.WriteTouchesClocks(addr, value, byte)) {
        return;
    }
    p.CatchUpClocks();
}

void CPlatform::CatchUpClocks() {
    const int64_t to = m_pass - 1;
    for (int i = 0; i < m_clockCount; ++i) {
        if (m_clockPos[i] < to) {
            m_clocks[i].run(*this, to - m_clockPos[i]);
            m_clockPos[i] = to;
        }
    }
    ArmWatch();
}

void CPlatform::OnBusReset() {
    DropHeldKeyboardVector();
    if (m_watching) {
        CatchUpClocks();
    }
}

void CPlatform::CatchUpRead(void* platform, uint16_t addr) {
    CPlatform& p = *static_cast<CPlatform*>(platform);
    const int64_t to = p.m_pass - 1;
    // A controller's registers show its word clock (the clock runs behind
    // the CPU only then): it is brought up here directly.
    if (const int i = p.m_floppyClock; i >= 0 && p.m_clockPos[i] < to) {
        p.RunFloppyClock(to - p.m_clockPos[i]);
        p.m_clockPos[i] = to;
    }
    // The tape input bit of the system register (0177716 bit 5) is set by
    // the samples.
    if ((addr & 0177776) == 0177716) {
        const int i = p.m_mixerClock;
        if (p.m_clockPos[i] < to) {
            p.m_clocks[i].run(p, to - p.m_clockPos[i]);
            p.m_clockPos[i] = to;
        }
    }
}

void CPlatform::CatchUpRaster(void* platform, const uint8_t* at) {
    CPlatform& p = *static_cast<CPlatform*>(platform);
    const int64_t to = p.m_pass - 1;
    const int i = p.m_rasterClock;
    const int64_t behind = to - p.m_clockPos[i];
    if (behind <= 0) {
        return;
    }
    // Only a word the raster owes up to the pass before the write's: a word
    // it fetches later is fetched after the write, by the lagging raster as
    // by the machine's, and the watch stays as it is.
    if (!p.m_raster.FetchesWithin(at, behind, p.m_videoPer.load(std::memory_order_relaxed))) {
        return;
    }
    p.m_clocks[i].run(p, behind);
    p.m_clockPos[i] = to;
    p.ArmWatch();
}

void CPlatform::CatchUpCard(void* platform) {
    CPlatform& p = *static_cast<CPlatform*>(platform);
    const int64_t to = p.m_pass - 1;
    const int i = p.m_azbkClock;
    if (i >= 0 && p.m_clockPos[i] < to) {
        p.m_clocks[i].run(p, to - p.m_clockPos[i]);
        p.m_clockPos[i] = to;
    }
}

void CPlatform::ArmWatch() {
    const uint8_t* lo = nullptr;
    const uint8_t* hi = nullptr;
    // Only the words the raster fetches before the run of steps ends: the
    // loop brings it up there and arms the watch again.
    const int64_t passes = m_watchEnd - m_clockPos[m_rasterClock];
    if (passes > 0 && m_raster.WatchRange(lo, hi, passes, m_videoPer.load(std::memory_order_relaxed))) {
        m_bus.SetWriteWatch(lo, hi);
    } else {
        m_bus.SetWriteWatch(nullptr, nullptr);
    }
}

// The passes without an event other than an instruction step are taken
// together: every device clock runs over them in one call, which does the
// same as that many single passes. Between two events the CPU runs its
// instructions back to back, with one compare each, while the clocks stay
// behind; the bus brings them up before a write that could change what
// they still have to do (CatchUp).
int64_t CPlatform::RunBatched(int64_t limit) {
    const DeviceClock* const clocks = m_clocks;
    const int count = m_clockCount;
    for (int i = 0; i < count; ++i) {
        m_clockPos[i] = 0;
    }
    auto runTo = [this, clocks, count](int64_t pass) {
        for (int i = 0; i < count; ++i) {
            if (m_clockPos[i] < pass) {
                clocks[i].run(*this, pass - m_clockPos[i]);
                m_clockPos[i] = pass;
            }
        }
    };
    m_bus.SetWriteHook(&CatchUp, &CatchUpRaster, this);
    m_watching = true;
    m_bus.SetReadHook(&CatchUpRead);
    m_bus.SetCopyHook(&CatchUpCard);
    m_bus.WatchRead(0177716);
    if (m_floppyClock >= 0) {
        m_bus.WatchRead(0177000, 0177777);
    }
    m_mixer.AllowQuietBlocks(true);
    int64_t done = 0;
    while (done < limit) {
        if ((!m_ignoreRunFlag && m_runFlag.load(std::memory_order_relaxed) == 0) ||
            m_breakFlag.load(std::memory_order_relaxed) != 0) {
            break;
        }
        // The next pass with an event other than an instruction step, and
        // whether the instructions before it may run back to back.
        int64_t e = limit - done;
        bool batch = true;
        for (int i = 0; i < count; ++i) {
            e = std::min(e, clocks[i].next(*this, batch));
        }
        if (batch) {
            m_watchEnd = done + e;
            ArmWatch();
            // The instruction steps at the passes before pass e.
            const int64_t at = !m_pBoard       ? RunSteps<0>(done, done + e)
                               : m_boardIsBK10 ? RunSteps<1>(done, done + e)
                               : m_boardIsBK11 ? RunSteps<2>(done, done + e)
                                               : RunSteps<3>(done, done + e);
            m_bus.SetWriteWatch(nullptr, nullptr);
            runTo(at);
            e -= at - done;
            done = at;
            if (m_internalError || m_breakFlag.load(std::memory_order_relaxed) != 0 || done >= limit) {
                continue;
            }
        }
        // Pass k is the next with an event; the passes before it only count.
        const int64_t k = std::min<int64_t>(e, m_countdown > 1 ? m_countdown : 1);
        runTo(done + k - 1);
        m_countdown -= int32_t(k);
        m_pass = done + k;
        // Pass k, in the order of the one-pass form.
        if (m_countdown <= 0) {
            InstructionBoundary();
        }
        runTo(done + k);
        done += k;
        if (m_internalError) {
            break;
        }
    }
    m_bus.SetWriteHook(nullptr, nullptr, nullptr);
    m_watching = false;
    m_bus.SetReadHook(nullptr);
    m_bus.SetCopyHook(nullptr);
    return done;
}

// One instruction boundary: a hook or a CPU step, then the stop checks.
void CPlatform::InstructionBoundary() {
    CCPU& cpu = *m_pCPU;
    try {
        const bool busError = cpu.GetFlag(CPU_BUS_ERROR_REQUEST);
        if (!busError && m_pBoard &&
            (m_boardIsBK10   ? m_pBoard->OnInstructionHookBK10(m_lastPC)
             : m_boardIsBK11 ? static_cast<CBK0011M*>(m_pBoard)->OnInstructionHookBK11(m_lastPC)
                             : m_pBoard->OnInstructionHook(m_lastPC))) {
            m_countdown = 8;
        } else if (!busError && m_pFloppyLink && g_Config.emulateFDDIO.load(std::memory_order_relaxed) &&
                   m_pFloppyLink->EmulateFDDIO()) {
            m_countdown = 8;
        } else {
            m_countdown = cpu.Step();
        }
        m_lastPC = cpu.GetPC();
    } catch (const CExceptionHalt& e) {
        OnBusError(e);
    } catch (...) {
        m_internalError = true;
        BreakIntoDebugger();
        return;
    }
    if (m_debugArmed) [[unlikely]] {
        StopChecks();
    }
}

// The instruction boundaries of a batch, those at the passes after `at` and
// before `end`, each as InstructionBoundary does it. Board: 0 none, 1 a
// BK-0010 board, 2 a BK-0011M or BK-0011 board, 3 another board (its hook is
// a virtual call). Returns the pass of the last boundary run; the machine
// stopped there when m_internalError or the break flag is set.
//
// The common boundary is a bare CPU step inlined here, with the countdown
// and the last PC in registers: the PC is none of the few addresses the
// board's ROM-routine hook looks at. Only such an address sends a boundary
// through InstructionBoundary, which looks at the bus-error request and the
// hook; a bus-error request is always followed by a boundary at PC 0177777,
// and the CPU's own step serves the request. What would need a look at every
// boundary (the debugger's checks, the step report, the hooked disk routine)
// is decided once for the run: those are only armed while the loop is held,
// or from another thread, whose requests (and a debugger break) the batch's
// end notices as the per-tick form notices them at some later pass.
namespace {
// The pass after a step of `countdown` <= 1 ticks, from `at` (the pass
// already moved on by countdown): one pass after the step's own.
[[gnu::noinline, gnu::cold]] int64_t ShortStepPass(int64_t at, int64_t countdown) { return at + 1 - countdown; }
}  // namespace

template <int Board>
int64_t CPlatform::RunSteps(int64_t at, int64_t end) {
    CCPU& cpu = *m_pCPU;
    if (Board == 3 || m_debugArmed || cpu.StepWatchArmed() ||
        (m_pFloppyLink && g_Config.emulateFDDIO.load(std::memory_order_relaxed))) {
        return RunBoundaries(at, end);
    }
    // `countdown` is the count of the instruction in progress; at its
    // boundary's pass the per-tick form has counted it down to
    // Left(countdown), which is what a boundary that sets no new count
    // leaves.
    constexpr auto Left = [](int64_t countdown) { return int32_t(countdown > 1 ? 0 : countdown - 1); };
    int64_t countdown = m_countdown;
    uint16_t lastPC = m_lastPC;
    // The end is compared in memory (m_watchEnd, which the step cannot
    // move), so that the last PC keeps a register across the handler call.
    m_watchEnd = end;
    // Nothing outside the CPU looks at it before the pass `end`: a delay
    // loop may take its repeats in one step (m_pass is the step's pass).
    cpu.SetRunWindow(&m_pass, end);
    for (;;) {
        // The next boundary comes max(countdown, 1) passes on. A step of
        // one tick or less is rare: its pass is set out of line, so that the
        // common step pays one add and one test.
        at += countdown;
        if (countdown <= 1) [[unlikely]] {
            at = ShortStepPass(at, countdown);
        }
        if (at >= m_watchEnd) {
            at -= countdown > 1 ? countdown : 1;
            break;
        }
        m_pass = at;
        bool hookAt = false;
        if constexpr (Board == 1) {
            hookAt = CBK001001::HookAddressBK10(lastPC);
        } else if constexpr (Board == 2) {
            hookAt = static_cast<CBK0011M*>(m_pBoard)->HookAddressBK11(lastPC);
        }
        if (hookAt) [[unlikely]] {
            m_countdown = Left(countdown);
            m_lastPC = lastPC;
            // The hook looks at every boundary at its address.
            cpu.SetRunWindow(nullptr, 0);
            InstructionBoundary();
            cpu.SetRunWindow(&m_pass, m_watchEnd);
            if (m_internalError || m_breakFlag.load(std::memory_order_relaxed) != 0) {
                cpu.SetRunWindow(nullptr, 0);
                return at;
            }
            countdown = m_countdown;
            lastPC = m_lastPC;
            continue;
        }
        try {
            countdown = cpu.StepUnwatched();
            lastPC = cpu.GetPC();
        } catch (const CExceptionHalt& e) {
            m_countdown = Left(countdown);
            m_lastPC = lastPC;
            OnBusError(e);
            if (m_breakFlag.load(std::memory_order_relaxed) != 0) {
                cpu.SetRunWindow(nullptr, 0);
                return at;
            }
            countdown = m_countdown;
            lastPC = m_lastPC;
        } catch (...) {
            m_countdown = Left(countdown);
            m_lastPC = lastPC;
            m_internalError = true;
            cpu.SetRunWindow(nullptr, 0);
            BreakIntoDebugger();
            return at;
        }
    }
    cpu.SetRunWindow(nullptr, 0);
    m_countdown = int32_t(countdown);
    m_lastPC = lastPC;
    return at;
}

// RunSteps with every boundary through InstructionBoundary and the stop
// checks after each.
int64_t CPlatform::RunBoundaries(int64_t at, int64_t end) {
    for (;;) {
        const int32_t k = m_countdown > 1 ? m_countdown : 1;
        if (at + k >= end) {
            break;
        }
        at += k;
        m_countdown -= k;
        m_pass = at;
        InstructionBoundary();
        if (m_internalError || m_breakFlag.load(std::memory_order_relaxed) != 0) {
            break;
        }
    }
    return at;
}

void CPlatform::OnBusError(const CExceptionHalt& e) {
    CCPU& cpu = *m_pCPU;
    if (g_Config.showDialogOnAccessViolation.load()) {
        BreakIntoDebugger();
        const std::wstring text = FormatAccessViolation(LoadStringW(IDS_ACCESS_VIOLATION), e.m_addr, m_lastPC,
                                                        e.m_strMessage);
        // The question waits for the user; the UI thread may meanwhile want
        // the per-tick mutex, so it is not held across the question.
        const bool unlocked = m_pTickLock && m_pTickLock->owns_lock();
        if (unlocked) {
            m_pTickLock->unlock();
        }
        const int answer = ShowMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON2);
        if (unlocked) {
            m_pTickLock->lock();
        }
        if (answer == IDIGNORE) {
            g_Config.showDialogOnAccessViolation.store(false);
        }
        if (answer == IDRETRY || answer == IDIGNORE) {
            RunUntil(-1);
            cpu.RaiseBusError();
        }
    } else {
        m_countdown = 64;
        cpu.RaiseBusError();
    }
    m_lastPC = 0177777;
}

void CPlatform::StopChecks() {
    const StepKind mode = StepMode.load(std::memory_order_relaxed);
    if (m_stopAddress.load(std::memory_order_relaxed) == int32_t(m_lastPC)) {
        BreakIntoDebugger();
    } else if (m_pDebugger && m_pDebugger->TakePendingHits()) {
        BreakIntoDebugger();
    } else if (mode == StepKind::Into) {
        BreakIntoDebugger();
    } else if (mode == StepKind::Out || mode == StepKind::Over) {
        TrackCallStack();
    }
}

// Step out and step over: calls push a frame, the matching return
// pops it; the machine stops on a return with no call of its own in the
// list, or, stepping over, when the return matches the first frame.
void CPlatform::TrackCallStack() {
    if (!m_pDebugger) {
        return;
    }
    const CCPU& cpu = *m_pCPU;
    const uint16_t instr = cpu.GetInstruction();
    const uint16_t flags = m_pDebugger->GetInstructionFlags(instr);
    const uint16_t spNow = cpu.GetRegister(6);
    const uint16_t spFetch = cpu.GetSPAtFetch();
    bool stop = false;
    {
        std::lock_guard<std::mutex> l(g_CallStackLock);
        if (flags & DF_CALL) {
            g_CallStack.push_back(CallFrame{cpu.GetInstructionAddress(), instr, spFetch, spNow});
        } else if (flags & DF_RETURN) {
            if (g_CallStack.empty()) {
                stop = true;
            } else {
                const CallFrame last = g_CallStack.back();
                const CallFrame first = g_CallStack.front();
                if (last.spAfter == spFetch && last.spAtFetch == spNow) {
                    g_CallStack.pop_back();
                }
                if (StepMode.load() == StepKind::Over && first.spAfter == spFetch) {
                    g_CallStack.clear();
                    stop = true;
                }
            }
        }
    }
    if (stop) {
        BreakIntoDebugger();
    }
}

void CPlatform::TakeSoundBlock(std::vector<double>& out) { m_mixer.TakeBlock(out); }
