// The emulation thread: one pass per CPU clock tick, as the hardware runs.
//
// A pass decrements the instruction countdown and, when it runs out, lets
// the board's ROM-routine hook or the floppy controller's disk hook take the
// instruction (8 ticks) or steps the CPU; then it advances the floppy word
// clock, the video word fetch, the AZBK line clock, the speaker smoothing and
// the sound sample clock, each a fractional countdown of ticks.
//
// Most passes do nothing but count. The fast form takes every run of passes
// without an event in one go: it subtracts the length of the run from every
// countdown (exact in doubles, as each countdown stays a small multiple of
// its own ulp) and performs the event pass as the one-pass form would. The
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

// Passes until a countdown at c runs out (at least the next one).
inline int64_t PassesTo(double c) {
    if (c <= 1.0) {
        return 1;
    }
    if (c >= 1e15) {
        return int64_t(1) << 50;
    }
    int64_t j = int64_t(c);
    return double(j) < c ? j + 1 : j;
}

// A fractional countdown at c run over `passes` passes: each time it runs
// out, `event` does its work and returns the period to add, exactly as the
// one-pass loop decrements by 1.0 and refills. Returns the countdown after.
template <class Event>
inline double RunCountdown(double c, int64_t passes, Event&& event) {
    for (;;) {
        const int64_t j = PassesTo(c);
        if (j > passes) {
            return c - double(passes);
        }
        c -= double(j);
        passes -= j;
        do {
            c += event();
        } while (c < 1.0);
    }
}

// A whole number of ticks per video word and a countdown on a whole tick:
// then the word times fall every `per` passes and can be counted in integers.
inline bool WholeTickVideo(double per, double vc) {
    return per >= 2.0 && per < 1e9 && double(int64_t(per)) == per && vc >= 1.0 && vc < 1e15 &&
           double(int64_t(vc)) == vc;
}

// The output mixing of two signals in -1..1: a plain sum, less the product
// when both pull the same way, so the result never leaves -1..1.
inline double MixOne(double a, double b) {
    const double s = a + b;
    if (a * b > 0.0) {
        return b > 0.0 ? s - a * b : s + a * b;
    }
    return s;
}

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
    m_lifeCv.wait(l, [this] { return !m_threadAlive; });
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
            if (IsStoppedInDebugger()) {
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
    if (m_block.empty() || m_tapeInput.empty()) {
        ApplySampleRate();
    }
    if (m_appliedFrequency <= 0) {
        UpdateTimingConstants();
    }
    m_debugArmed = m_stopAddress.load() != -1 || StepMode.load() != StepKind::Run ||
                   (m_pDebugger && m_pDebugger->HasBreakpoints());
    m_pTickLock = tickLock;
    const int64_t done = perTick ? RunPerTick(limit) : RunBatched(limit);
    m_pTickLock = nullptr;
    return done;
}

// ------------------------------------------------------------ the passes ---

int64_t CPlatform::RunPerTick(int64_t limit) {
    CSpeakerLink* speaker = m_pSpeaker && m_pSpeaker->IsFilterOn() ? m_pSpeaker : nullptr;
    int64_t done = 0;
    while (done < limit) {
        if ((!m_ignoreRunFlag && m_runFlag.load(std::memory_order_relaxed) == 0) ||
            m_breakFlag.load(std::memory_order_relaxed) != 0) {
            break;
        }
        if (--m_loop.countdown <= 0) {
            InstructionBoundary();
        }
        if (m_pFloppyLink) {
            m_loop.floppyCount -= 1.0;
            if (m_loop.floppyCount <= 0.0) {
                do {
                    m_pFloppyLink->Periodic();
                    m_loop.floppyCount += GetTicksPerFloppyWord();
                } while (m_loop.floppyCount < 1.0);
            }
        }
        m_loop.videoCount -= 1.0;
        if (m_loop.videoCount <= 0.0) {
            do {
                VideoWord();
                m_loop.videoCount += GetTicksPerVideoWord();
            } while (m_loop.videoCount < 1.0);
        }
        if (m_pAZBKLink) {
            m_loop.azbkCount -= 1.0;
            if (m_loop.azbkCount <= 0.0) {
                do {
                    m_pAZBKLink->LineTick();
                    m_loop.azbkCount += GetTicksPerAZBKTick();
                } while (m_loop.azbkCount < 1.0);
            }
        }
        if (speaker) {
            speaker->SmoothSteps(1, m_tickPeriod.load(std::memory_order_relaxed));
        }
        m_loop.soundCount -= 1.0;
        if (m_loop.soundCount <= 0.0) {
            do {
                SoundSample();
                m_loop.soundCount += GetTicksPerSample();
            } while (m_loop.soundCount < 1.0);
        }
        ++done;
        if (m_internalError) {
            break;
        }
    }
    return done;
}

// The raster's word events over `passes` passes. They read memory and the
// board's scroll and palette registers and raise the frame interrupt, so
// they only have to keep their order with the instruction steps and the
// AZBK line clock: the batched form runs them in bulk between those.
void CPlatform::AdvanceVideo(int64_t passes) {
    const double vc = m_loop.videoCount;
    const double per = GetTicksPerVideoWord();
    // Whole ticks (3 MHz: 4 a word): counted in integers with the same
    // result as the one-pass countdown.
    if (WholeTickVideo(per, vc)) {
        const int64_t v = int64_t(vc);
        if (v > passes) {
            m_loop.videoCount = double(v - passes);
            return;
        }
        const int64_t n = int64_t(per);
        const int64_t words = 1 + (passes - v) / n;
        m_loop.videoCount = double(v + words * n - passes);
        VideoWords(words);
        return;
    }
    m_loop.videoCount = RunCountdown(vc, passes, [this] {
        VideoWord();
        return GetTicksPerVideoWord();
    });
}

// `n` word times in a row: the words up to a line's end in one go, the end
// of the line (or of its retrace) word by word.
void CPlatform::VideoWords(int64_t n) {
    while (n > 0) {
        LoopState& s = m_loop;
        const uint32_t p = s.videoAddress & 076;
        const uint32_t end = s.hRetrace ? 32 : 64;
        const int64_t plain = std::min<int64_t>(n, int64_t((end - p) / 2) - 1);
        if (plain > 0) {
            if (s.vRetraceCount == 0 && !s.hRetrace && m_pScreen) {
                for (int64_t w = 0; w < plain; ++w) {
                    FetchVideoWord(p + uint32_t(2 * w));
                }
            }
            s.videoAddress = uint16_t(((s.videoAddress & 037700) | (p + uint32_t(2 * plain))) & 037776);
            n -= plain;
            if (n == 0) {
                break;
            }
        }
        VideoWord();
        --n;
    }
}

// Passes to the next word time at which the raster does something the
// machine can see: the frame interrupt at the end of the last visible line,
// and the two latches of the scroll register in the vertical retrace. The
// other line ends only count lines. 0 when the video countdown does not run
// on whole ticks.
int64_t CPlatform::PassesToRasterEvent() const {
    const double per = GetTicksPerVideoWord();
    const double vc = m_loop.videoCount;
    if (!WholeTickVideo(per, vc)) {
        return 0;
    }
    const LoopState& s = m_loop;
    const uint32_t p = s.videoAddress & 076;
    // Word times to the end of the next visible part of a line.
    int64_t words = s.hRetrace ? int64_t((32u - p) / 2) + 32 : int64_t((64u - p) / 2);
    // Visible-part ends before the one that matters.
    int64_t lines;
    if (s.vRetraceCount == 0) {
        lines = 255 - s.line;
    } else if (s.vRetraceCount >= 42) {
        lines = s.vRetraceCount - 42;
    } else if (s.vRetraceCount == 41) {
        lines = 0;
    } else {
        lines = s.vRetraceCount + 255;
    }
    words += 48 * std::max<int64_t>(lines, 0);
    return int64_t(vc) + (words - 1) * int64_t(per);
}

// The sound samples over `passes` passes, in order. Silent samples (see
// SoundIsSilent) leave the block at 0 and the tape input bit clear, so
// only their count matters.
void CPlatform::AdvanceSound(int64_t passes, bool silent) {
    int64_t quiet = 0;
    m_loop.soundCount = RunCountdown(m_loop.soundCount, passes, [&] {
        if (silent) {
            ++quiet;
        } else {
            SoundSample();
        }
        return GetTicksPerSample();
    });
    while (quiet > 0) {
        if (m_blockPos == 0) {
            StartSoundBlock();
        }
        const int64_t n = std::min<int64_t>(quiet, m_blockFrames - m_blockPos);
        m_blockPos += int(n);
        m_tapeInputIndex += int(n);
        quiet -= n;
        if (m_blockPos >= m_blockFrames) {
            m_blockPos = 0;
            FinishSoundBlock();
        }
    }
}

// No sound device, no tape signal and no output: every sample is 0 and
// keeps the tape input bit clear, so samples need no particular moment.
bool CPlatform::SoundIsSilent() const {
    if (m_pAudio || (m_pTape && m_pTape->IsPlaying())) {
        return false;
    }
    const CSoundSourceLink* sources[3] = {m_pSpeaker, m_pCovox, m_pMenestrel};
    for (const CSoundSourceLink* d : sources) {
        if (d && d->IsEnabled()) {
            return false;
        }
    }
    if (m_pAY) {
        for (int i = 0; i < 2; ++i) {
            if (const CSoundSourceLink* chip = m_pAY->GetChip(i); chip && chip->IsEnabled()) {
                return false;
            }
        }
    }
    return !(m_pBoard && (m_pBoard->GetSysRegInput() & 040));
}

int64_t CPlatform::RunBatched(int64_t limit) {
    CSpeakerLink* speaker = m_pSpeaker && m_pSpeaker->IsFilterOn() ? m_pSpeaker : nullptr;
    // With nobody taking the video words and no smoothing on every tick,
    // the raster only matters at its events (PassesToRasterEvent); with
    // silent sound the samples do not matter at all. The instructions
    // between two events then run back to back.
    const bool lazyVideo = !speaker && !m_pScreen;
    int64_t done = 0;
    while (done < limit) {
        if ((!m_ignoreRunFlag && m_runFlag.load(std::memory_order_relaxed) == 0) ||
            m_breakFlag.load(std::memory_order_relaxed) != 0) {
            break;
        }
        const bool silent = SoundIsSilent();
        // The next pass with an event other than an instruction step.
        int64_t e = limit - done;
        if (!silent) {
            e = std::min(e, PassesTo(m_loop.soundCount));
        }
        if (m_pFloppyLink) {
            e = std::min(e, PassesTo(m_loop.floppyCount));
        }
        if (m_pAZBKLink) {
            e = std::min(e, PassesTo(m_loop.azbkCount));
        }
        const int64_t v = lazyVideo ? PassesToRasterEvent() : 0;
        if (v > 0) {
            e = std::min(e, v);
            // The instruction steps at the passes before pass e.
            int64_t elapsed = 0;
            bool stopped = false;
            for (;;) {
                const int32_t k = m_loop.countdown > 1 ? m_loop.countdown : 1;
                if (elapsed + k >= e) {
                    break;
                }
                elapsed += k;
                m_loop.countdown -= k;
                InstructionBoundary();
                if (m_breakFlag.load(std::memory_order_relaxed) != 0 || m_internalError) {
                    stopped = true;
                    break;
                }
            }
            if (elapsed > 0) {
                const double de = double(elapsed);
                AdvanceVideo(elapsed);
                AdvanceSound(elapsed, silent);
                if (m_pFloppyLink) {
                    m_loop.floppyCount -= de;
                }
                if (m_pAZBKLink) {
                    m_loop.azbkCount -= de;
                }
                done += elapsed;
            }
            if (stopped || done >= limit) {
                continue;
            }
            e -= elapsed;
        } else {
            e = std::min<int64_t>(e, m_loop.countdown > 1 ? m_loop.countdown : 1);
        }
        // Pass k is the next with an event; the passes before it only count.
        const int64_t k = std::min<int64_t>(e, m_loop.countdown > 1 ? m_loop.countdown : 1);
        const double dk = double(k);
        if (k > 1) {
            AdvanceVideo(k - 1);
            AdvanceSound(k - 1, silent);
            if (speaker) {
                speaker->SmoothSteps(int32_t(k - 1), m_tickPeriod.load(std::memory_order_relaxed));
            }
        }
        m_loop.countdown -= int32_t(k);
        if (m_pFloppyLink) {
            m_loop.floppyCount -= dk;
        }
        if (m_pAZBKLink) {
            m_loop.azbkCount -= dk;
        }
        // Pass k, in the order of the one-pass form.
        if (m_loop.countdown <= 0) {
            InstructionBoundary();
        }
        if (m_pFloppyLink && m_loop.floppyCount <= 0.0) {
            do {
                m_pFloppyLink->Periodic();
                m_loop.floppyCount += GetTicksPerFloppyWord();
            } while (m_loop.floppyCount < 1.0);
        }
        AdvanceVideo(1);
        if (m_pAZBKLink && m_loop.azbkCount <= 0.0) {
            do {
                m_pAZBKLink->LineTick();
                m_loop.azbkCount += GetTicksPerAZBKTick();
            } while (m_loop.azbkCount < 1.0);
        }
        if (speaker) {
            speaker->SmoothSteps(1, m_tickPeriod.load(std::memory_order_relaxed));
        }
        AdvanceSound(1, silent);
        done += k;
        if (m_internalError) {
            break;
        }
    }
    return done;
}

// One instruction boundary: a hook or a CPU step, then the stop checks.
void CPlatform::InstructionBoundary() {
    CCPU& cpu = *m_pCPU;
    try {
        const bool busError = cpu.GetFlag(CPU_BUS_ERROR_REQUEST);
        if (!busError && m_pBoard &&
            (m_boardIsBK10 ? m_pBoard->OnInstructionHookBK10(m_lastPC) : m_pBoard->OnInstructionHook(m_lastPC))) {
            m_loop.countdown = 8;
        } else if (!busError && m_pFloppyLink && g_Config.emulateFDDIO.load(std::memory_order_relaxed) &&
                   m_pFloppyLink->EmulateFDDIO()) {
            m_loop.countdown = 8;
        } else {
            m_loop.countdown = cpu.Step();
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
        m_loop.countdown = 64;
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

// ---------------------------------------------------------------- raster ---

// One word time of the raster: 32 visible words and 16 of horizontal
// retrace per line, 256 visible lines and 64 of vertical retrace per frame.
inline void CPlatform::VideoWord() {
    LoopState& s = m_loop;
    const uint32_t p = s.videoAddress & 076;
    if (s.vRetraceCount == 0 && !s.hRetrace && m_pScreen) {
        FetchVideoWord(p);
    }
    // Within a line the address only moves on by a word.
    if (s.hRetrace ? p + 2 != 32 : p + 2 != 64) {
        s.videoAddress = uint16_t(((s.videoAddress & 037700) | (p + 2)) & 037776);
        return;
    }
    LineEnd();
}

void CPlatform::FetchVideoWord(uint32_t p) {
    const CBK001001* board = m_pBoard;
    if (!board) {
        return;
    }
    const uint32_t off = uint32_t(board->GetScreenPage()) * 16384u + ((m_loop.videoAddress & 037700) | p);
    const uint8_t* mem = board->GetMemory();
    m_lineWords[p >> 1] = off + 1 < board->GetMemorySize() ? uint16_t(mem[off] | (mem[off + 1] << 8)) : 0;
}

// The word time that ends the horizontal retrace or the visible part of a
// line.
void CPlatform::LineEnd() {
    LoopState& s = m_loop;
    uint32_t b = s.videoAddress & 037700;
    CBK001001* board = m_pBoard;
    if (s.hRetrace) {
        s.hRetrace = false;
        s.videoAddress = uint16_t(b);
        return;
    }
    if (s.vRetraceCount == 0 && m_pScreen && board) {
        m_pScreen->PrepareScreenLine(s.line, m_lineWords, !(board->GetScroll() & 01000));
    }
    int32_t newLine = (s.line + 1) & 0377;
    s.hRetrace = true;
    if (s.vRetraceCount != 0) {
        if (--s.vRetraceCount <= 0) {
            m_frames.fetch_add(1, std::memory_order_relaxed);
            if (m_pScreen) {
                m_pScreen->DrawScreen();
            }
            newLine = 0;
        }
        if (s.vRetraceCount == 40 || s.vRetraceCount == 41) {
            // The scroll value is latched 40 lines before the end of the
            // retrace, so 0330 shows offset 0 on the first visible line.
            s.line = newLine;
            s.videoAddress = uint16_t(((board ? board->GetScroll() : 0) * 64u) & 037776);
            return;
        }
    } else if (newLine == 0) {
        s.vRetraceCount = 64;
        if (board && !(board->GetPaletteLatch() & 040000)) {
            m_pCPU->SetFlag(CPU_IRQ100_REQUEST, true);
            if (m_pAY) {
                m_pAY->MarkFrame();
            }
        }
        if (m_pAZBKLink && m_pAZBKLink->WantsBKFrameInterrupt()) {
            m_pCPU->SetFlag(CPU_IRQ100_REQUEST, true);
        }
    }
    b += 64;
    s.line = newLine;
    s.videoAddress = uint16_t(b & 037776);
}

// ----------------------------------------------------------------- sound ---

void CPlatform::StartSoundBlock() {
    const int n = m_blockFrames;
    std::fill(m_block.begin(), m_block.end(), 0.0);
    bool signal = false;
    if (m_pTape && m_pTape->IsPlaying()) {
        signal = m_pTape->PlaySamples(m_block.data(), n) > 0;
    }
    if (m_pSpeaker) {
        m_pSpeaker->Reset();
    }
    m_tapeInputIndex = 0;
    const bool dc = m_pSpeaker && m_pSpeaker->IsDCCorrectionOn();
    if (!signal && !dc) {
        std::fill(m_tapeInput.begin(), m_tapeInput.end(), 0.0);
        m_tapeInputMean = 0.0;
        return;
    }
    double sum = 0.0;
    const size_t count = std::min(m_tapeInput.size(), size_t(n));
    for (size_t i = 0; i < count; ++i) {
        double v = (m_block[2 * i] + m_block[2 * i + 1]) * 0.5;
        if (dc) {
            v = m_pSpeaker->DCOffsetCorrect(v);
        }
        m_tapeInput[i] = v;
        sum += v;
    }
    m_tapeInputMean = count ? sum / double(count) : 0.0;
}

void CPlatform::SoundSample() {
    if (m_blockPos == 0) {
        StartSoundBlock();
    }
    const double in = size_t(m_tapeInputIndex) < m_tapeInput.size() ? m_tapeInput[size_t(m_tapeInputIndex)] : 0.0;
    ++m_tapeInputIndex;
    if (m_pBoard) {
        m_pBoard->SetTapeInput(in > m_tapeInputMean);
    }
    double* frame = &m_block[2 * size_t(m_blockPos)];
    double left = frame[0];
    double right = frame[1];
    auto mix = [&left, &right](CSoundSourceLink* d) {
        if (d && d->IsEnabled()) {
            double l = 0.0, r = 0.0;
            d->GetSample(l, r);
            left = MixOne(left, l);
            right = MixOne(right, r);
        }
    };
    mix(m_pSpeaker);
    mix(m_pCovox);
    mix(m_pMenestrel);
    if (m_pAY) {
        CSoundSourceLink* first = m_pAY->GetChip(0);
        mix(first);
        if (first && first->IsEnabled() && g_Config.secondAY8910Enabled.load(std::memory_order_relaxed)) {
            mix(m_pAY->GetChip(1));
        }
    }
    if (m_pAudio) {
        m_pAudio->WriteSample(left, right);
    }
    frame[0] = left;
    frame[1] = right;
    if (++m_blockPos >= m_blockFrames) {
        m_blockPos = 0;
        FinishSoundBlock();
    }
}

void CPlatform::FinishSoundBlock() {
    if (m_pTape) {
        m_pTape->RecordSamples(m_block.data(), m_blockFrames);
    }
    {
        // The oscilloscope's copy: the finished block changes places with the
        // hand-over buffer, so nothing is copied on this thread.
        std::lock_guard<std::mutex> l(m_blockLock);
        m_block.swap(m_doneBlock);
    }
    Host().OnOscilloscopeBlock();
}

void CPlatform::TakeSoundBlock(std::vector<double>& out) {
    std::lock_guard<std::mutex> l(m_blockLock);
    out = m_doneBlock;
}
