#pragma once
// The K1801VM1 processor of the BK machines (1801VM1A, or 1801VM1G with its
// MUL, timer interrupt and bus-error difference): eight registers, the PSW,
// the internal registers 0177700-0177712 with the programmable timer, HALT
// mode, traps and interrupts, and per-instruction timing in clock ticks.
//
// Contents, by the file that defines each group:
//   CPU.cpp              construction, options, step, arbitration, trap and
//                        HALT-mode entry, memory paths, internal registers,
//                        timer, interrupt vector queue, reset
//   CPUTiming.cpp        the BK-0010 and BK-0011 timing sets
//   CPUInstructions.cpp  addressing modes, instruction bodies, the 65536-entry
//                        handler table (CreateCommandTable)
//   CPUFIS.cpp           the FIS floating-point instructions
//
// Threads: Step and everything it calls run on the emulation thread only.
// RequestInterrupt, the STOP key, Irq100/Irq270 requests may come from any
// thread. Everything else (registers, PSW, internal registers, options) is
// touched from outside only while the emulation thread is suspended.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>

#include "core/CPUDebugHooks.h"
#include "core/FPU.h"
#include "core/FPUHost.h"
#include "core/MemMap.h"
#include "core/SystemBus.h"

#if defined(__GNUC__)
#define MOVRA_CPU_INLINE inline __attribute__((always_inline))
#else
#define MOVRA_CPU_INLINE inline
#endif

class CBKMPIDevice;
class CStateArchive;
class CFPU;
class CRegisterTable;

// The CPU settings. The handler table follows eis, fis and vm1g as they were
// when it was built; the others are read on every step.
struct CPUOptions {
    bool emulateFPU = false;     // "Emulate FPU Instructions Set"
    bool emulateFIS = false;     // "Emulate FIS Instructions Set"
    bool emulateEIS = false;     // "Emulate EIS Instructions Set"
    bool emulate177702 = true;   // "Emulate 177702 behavior"
    bool emulateCBug = true;     // "Emulate C Bug"
    bool emulateVM1G = false;    // "Emulate CPU 1801VM1G"
};

// One of the two timing sets, in CPU ticks. Tables by mode are indexed by
// the destination mode; two-operand tables by source mode * 8 + destination
// mode. Every value assumes RAM; device waits are taken off (see Step).
struct CPUTimingSet {
    // Base entries.
    enum {
        IDLE = 0,       // one idle step in WAIT; CLC..CCC, SEC..SCC, NOP
        HALT = 1,       // HALT, START, STEP
        WAIT = 2,
        RTI = 3,        // RTI, RTT
        RESET = 4,
        BRANCH = 5,
        RTS = 6,
        MARK = 7,
        EMT = 8,        // BPT, EMT, TRAP
        IOT = 9,
        SOB = 10,
        INTERRUPT = 11, // trace, HALT request, interrupts; reserved words; JMP/JSR Rn; FIS /0
        BUS_ERROR = 12, // bus-error trap, error in its entry, double error
    };
    int32_t base[13];
    int32_t oneRead[8];
    int32_t oneModify[8];
    int32_t mtps[8];
    int32_t xorOp[8];
    int32_t jmp[8];
    int32_t jsr[8];
    int32_t mov[64];
    int32_t cmp[64];
    int32_t twoModify[64];
};
extern const CPUTimingSet g_CPUTimingBK0010;
extern const CPUTimingSet g_CPUTimingBK0011;

// Request and state flags (one atomic word; see GetFlag/SetFlag).
enum CPUFlag : uint32_t {
    CPU_DOUBLE_ERROR = 1u << 0,            // bus error while a device interrupt was entered
    CPU_ERROR_IN_BUS_ERROR_ENTRY = 1u << 1,
    CPU_BUS_ERROR_REQUEST = 1u << 2,
    CPU_HALT_REQUEST = 1u << 3,            // the STOP key
    CPU_IRQ100_REQUEST = 1u << 4,          // IRQ 2: vector 0100 (frame interrupt)
    CPU_IRQ270_REQUEST = 1u << 5,          // IRQ 3: vector 0270
    CPU_TIMER_REQUEST = 1u << 6,           // served only by the 1801VM1G
    CPU_QUEUE_NOT_EMPTY = 1u << 7,         // the vector queue holds something
    CPU_WAIT_STATE = 1u << 8,
    CPU_TRACE_HOLD_RTT = 1u << 9,
    CPU_TRACE_HOLD_STEP = 1u << 10,
    CPU_STOP_KEY_HELD = 1u << 11,
    CPU_HALT_REQUEST_TAKEN = 1u << 12,
    CPU_INTERRUPT_ENTRY = 1u << 13,
    CPU_BUS_ERROR_ENTRY = 1u << 14,
    // Set for the CPU's whole life. Only the attention entries of a PSW with
    // T set hold it, so that the step's single test of the flags against
    // the entry also catches the trace trap.
    CPU_TRACE_ANCHOR = 1u << 15,
};

// PSW bits.
enum : uint16_t {
    PSW_C = 01,
    PSW_V = 02,
    PSW_Z = 04,
    PSW_N = 010,
    PSW_T = 020,
    PSW_I = 0200,     // masks the maskable interrupts
    PSW_HALT10 = 02000,
    PSW_HALT11 = 04000,
};

class CCPU final : public IFPUHost {
public:
    using Handler = void (*)(CCPU&);
    static constexpr size_t kQueueSize = 256;  // interrupt vectors waiting at most

    explicit CCPU(CSystemBus& bus, const CPUOptions& options = {});
    virtual ~CCPU();
    CCPU(const CCPU&) = delete;
    CCPU& operator=(const CCPU&) = delete;

    // --- settings and tables ---
    // Stores the options. The handler table keeps the old ones until it is
    // released and built again.
    void SetOptions(const CPUOptions& options);
    const CPUOptions& GetOptions() const { return m_opt; }
    // Builds the handler table when there is none (CPUInstructions.cpp);
    // false when there is no memory for it (the owner reports that).
    bool CreateCommandTable();
    void ReleaseCommandTable() { m_table.reset(); }
    bool HasCommandTable() const { return m_table != nullptr; }
    // The handler of an instruction word (tests, debugger).
    Handler GetHandler(uint16_t instruction) const { return m_table[instruction]; }
    static Handler ReservedHandler();
    // The BK-0011 set for boards 0x103 and 0x104, the BK-0010 set otherwise.
    void SelectTimingTables(const CBKMPIDevice* board);
    void SelectTimingTables(MPIDeviceID boardId);
    const CPUTimingSet& GetTimingSet() const { return *m_t; }

    // --- execution ---
    // One step: a trap or interrupt entry, an idle step in WAIT, or one
    // instruction. Returns its cost in ticks (may be 0 or negative). Throws
    // CExceptionHalt when the bus does not answer; then call RaiseBusError.
    MOVRA_CPU_INLINE int32_t Step();
    // Step for a caller that has found no step report armed (StepWatchArmed)
    // and looks again at the end of its run of steps.
    // The SP at fetch, which only the debugger's step over and step out
    // read after a boundary of their own (Step), is not kept.
    MOVRA_CPU_INLINE int32_t StepUnwatched() { return StepBody<false, false>(); }
    bool StepWatchArmed() const { return m_stepWatch.load(std::memory_order_relaxed); }
    // The passes of a run of steps that nothing outside the CPU looks at
    // before the pass `end`: *pass is the pass of the step in progress. Inside
    // such a window a delay loop (SOB R,. ) takes the passes that would only
    // repeat it in one step (CPUInstructions.cpp). Null closes the window.
    void SetRunWindow(const int64_t* pass, int64_t end) {
        m_runPass = pass;
        m_runEnd = end;
    }
    // Queues a device interrupt vector; any thread. False when the queue is
    // full and the request was dropped.
    bool RequestInterrupt(uint16_t vector);
    size_t GetQueuedInterrupts() const;
    void RaiseBusError();
    // The core's reset (timer, requests, cost, queue, FPU accumulators).
    void ResetCore();
    // The bus RESET: internal registers, FPU status, every device's ResetState.
    void BusReset();
    // A function the bus reset calls first (the platform's held keyboard
    // vector); null for none.
    void SetBusResetCallback(void (*fn)(void*), void* context) {
        m_busResetFn = fn;
        m_busResetContext = context;
    }

    // --- entries ---
    bool ProcessInterrupts();
    void EnterHaltMode(uint16_t vector, bool savePCPlus2);
    void TrapToVector(uint16_t vector, bool savePCPlus2);

    // --- memory paths: debugger report, internal registers, bus ---
    uint16_t ReadWord(uint16_t addr) override;
    uint8_t ReadByte(uint16_t addr);
    void WriteWord(uint16_t addr, uint16_t value) override;
    void WriteByte(uint16_t addr, uint8_t value);

    // --- internal registers 0177700-0177713 ---
    // Masked write with its side effects (0177702, the timer restart).
    void WriteSysReg(uint16_t addr, uint16_t value);
    uint16_t GetSysReg(uint16_t addr) const { return m_sysRegs[(addr >> 1) & 7]; }
    // Direct store without mask or side effect (state files).
    void SetSysRegDirect(uint16_t addr, uint16_t value) { m_sysRegs[(addr >> 1) & 7] = value; }

    // --- registers and PSW ---
    uint16_t GetRegister(int n) const override { return m_R[n & 7]; }
    void SetRegister(int n, uint16_t value) override { m_R[n & 7] = value; }
    uint16_t GetPSW() const override { return m_psw; }
    void SetPSW(uint16_t value) override {
        m_psw = value;
        PswChanged();
    }
    uint16_t GetPC() const { return m_R[7]; }
    void SetPC(uint16_t pc) { m_R[7] = pc; }
    void TrapToVector(uint16_t vector) override { TrapToVector(vector, false); }

    // --- flags (any thread for the requests; see CPUFlag) ---
    bool GetFlag(CPUFlag f) const { return (m_flags.load(std::memory_order_acquire) & f) != 0; }
    void SetFlag(CPUFlag f, bool on);
    // The STOP key: a press raises one HALT request; the release only
    // clears the held mark.
    void StopKeyDown();
    void StopKeyUp() { SetFlag(CPU_STOP_KEY_HELD, false); }

    // --- step data for the loop, the debugger and the snapshot ---
    int32_t GetInstructionAddress() const { return m_instrAddr; }
    uint16_t GetInstruction() const { return m_instr; }
    uint16_t GetSPAtFetch() const { return m_spAtFetch; }
    bool GetReg177702Readable() const { return m_reg177702Readable; }
    bool GetCBugPending() const { return m_cBugPending; }
    int32_t GetTimerPrescaleCount() const { return m_prescaleCount; }
    int32_t GetTimerPrescaleDivisor() const { return m_prescaleDivisor; }
    void SetTimerPrescale(int32_t count, int32_t divisor);
    int32_t GetTimerAccumulator() const { return m_timerAccum; }
    CFPU* GetFPU() const { return m_pFPU.get(); }
    CSystemBus& GetBus() const { return m_bus; }

    // --- state: the field lists of base/StateArchive.h (CPU.cpp) ---
    // R0-R7 and the PSW, 16 bits each: the state file's CPU registers.
    void RegisterFields(CStateArchive& ar);
    // The timer prescaler's count and divisor, 32 bits each (the first
    // words of the state file's frame data). Loading keeps a divisor the
    // timer has (else 1) and a count below it (else 0).
    void TimerPrescaleFields(CStateArchive& ar);
    // The first `count` internal registers from 0177700 on, 16 bits each.
    void SysRegFields(CStateArchive& ar, unsigned count);
    // Everything the CPU keeps between two steps: the lists above, the
    // step's working values, the timer, the pending requests and vectors,
    // the FPU's registers and the timing set. The roll-back copy of a load
    // that fails is made of it.
    void RunStateFields(CStateArchive& ar);

    // --- the debugger's view ---
    // R0-R5, SP, PC, the PSW and the internal registers 0177700-0177712
    // (core/RegisterTable.h), made at the first call. UI thread.
    const CRegisterTable& Registers();

    // --- debugger hooks ---
    // Installs the hooks (not owned; null for none) while the CPU is
    // suspended. What is armed (the memory report on every access, the step
    // report after every step) may change from any thread at any time.
    void SetDebugHooks(CCPUDebugHooks* hooks) {
        m_pHooks = hooks;
        ArmDebugHooks(m_memWatch.load(), m_stepWatch.load());
    }
    void ArmDebugHooks(bool watchMemory, bool watchSteps);
    // The addresses the armed reports are about: 64K-bit maps (owned by the
    // hooks) of accessed addresses and of new PCs; null reports every one.
    // Set while the CPU is suspended. An address outside the map costs one
    // bit test instead of a call.
    void SetDebugWatchMaps(const uint64_t* memory, const uint64_t* steps) {
        m_memWatchMap = memory;
        m_stepWatchMap = steps;
    }

private:
    friend struct CCPUExec;  // the instruction bodies (CPUInstructions.cpp, CPUFIS.cpp)

    // The body of Step, inline: the emulation loop runs it without a call.
    template <bool StepWatch, bool FetchSP>
    MOVRA_CPU_INLINE int32_t StepBody();
    int32_t StepTraced();  // StepBody with the step report, out of line
    void AdvanceTimer(int32_t ticks) {
        m_timerAccum += ticks;
        if (m_timerAccum >= 128) [[unlikely]] {
            // A stopped or suspended timer (0177712 bit 4 clear or bit 0
            // set) lets the 128-tick units pass.
            if ((m_sysRegs[5] & 021) != 020) {
                m_timerAccum &= 127;
            } else {
                CountTimer();
            }
        }
    }
    void CountTimer();  // whole 128-tick units of the accumulator
    uint16_t ReadWordFull(uint16_t addr);  // every read path, out of line
    uint8_t ReadByteFull(uint16_t addr);
    void WriteWordFull(uint16_t addr, uint16_t value);
    void WriteByteFull(uint16_t addr, uint8_t value);
    void Enter(uint16_t vector, int32_t cost);  // an arbitrated trap entry
    uint16_t SysRegRead(uint16_t addr);
    bool IsInternal(uint16_t addr) const {
        return addr >= 0177700 && addr <= 0177713 && (addr != 0177702 || m_reg177702Readable);
    }
    void UpdateAttentionMask();
    void PswChanged() { m_attentionNow = m_attention[(m_psw >> 4) & 0377]; }
    // SOB Rr,. has just branched to itself: the passes that only repeat it
    // inside the run window are taken now (CPUInstructions.cpp).
    void RepeatDelayLoop(int r);
    // Whether AdvanceTimer may take any count of ticks in one call with the
    // same result as a step at a time: the timer is stopped, suspended or
    // raises no request (CPU.cpp).
    bool TimerRaisesNoRequest() const;
    // BHI, BLOS (1010XX-1017XX), BCC, BCS (1030XX-1037XX).
    static bool IsBranchOnC(uint16_t instr) { return (instr & 0175000) == 0101000; }
    // Every change of the pending C bug or of the FPU option goes through
    // these, which keep m_slowFetchFrom in step.
    void SetCBug(bool pending) {
        m_cBugPending = pending;
        UpdateSlowFetch();
    }
    void UpdateSlowFetch() { m_slowFetchFrom = m_cBugPending ? 0 : m_opt.emulateFPU ? 0170000 : 0177777; }

    CSystemBus& m_bus;
    const CPUTimingSet* m_t;
    void SetTimingSet(const CPUTimingSet* t) {
        m_t = t;
        m_timing = *t;
    }
    int32_t m_cost = 0;  // the step's cost so far: table values less waits
    int32_t m_timerAccum = 0;
    std::unique_ptr<CFPU> m_pFPU;
    std::unique_ptr<Handler[]> m_table;

    uint16_t m_R[8] = {};
    uint16_t m_psw = 0340;
    bool m_cBugPending = false;
    // The instruction words from which the step leaves its common path: 0
    // while the C bug is pending, else 0170000 with the FPU emulated, else
    // 0177777 (the aside path runs that word as the common path would).
    uint16_t m_slowFetchFrom = 0177777;
    bool m_reg177702Readable = true;
    uint16_t m_sysRegs[8] = {};
    uint16_t m_sysMasks[8] = {};
    int32_t m_instrAddr = 0;
    uint16_t m_spAtFetch = 0;
    uint16_t m_instr = 0;
    uint16_t m_fisPtr = 0;
    int32_t m_prescaleCount = 0;
    int32_t m_prescaleDivisor = 1;

    std::atomic<uint32_t> m_flags{CPU_TRACE_ANCHOR};
    // The flags that make a step look at arbitration under the current PSW
    // (the m_attention entry of its bits 4-11). A request the PSW masks is
    // left out, so that a CPU running at priority 7 with the frame request
    // waiting does not go through the arbitration at every instruction; it
    // is looked at again at the first step after the PSW stops masking it.
    // Every write of the PSW's upper bits (trap and HALT-mode entries, MTPS,
    // RTI, RTT, START, STEP, SetPSW, a state load) looks the entry up again
    // (PswChanged). With T set the entry holds every flag, CPU_TRACE_ANCHOR
    // among them, which is always set: the test needs no look at T.
    uint32_t m_attentionNow = ~0u;

    mutable std::mutex m_queueLock;
    std::array<uint16_t, kQueueSize> m_queue{};
    size_t m_queueHead = 0;
    size_t m_queueCount = 0;

    CPUOptions m_opt;
    CCPUDebugHooks* m_pHooks = nullptr;
    std::atomic<bool> m_memWatch{false};
    // The page map the inline accesses take: the bus's, or one that serves
    // nothing while the memory report is armed.
    std::atomic<const CSystemBus::PageMap*> m_map{&m_bus.GetPageMap()};
    const CSystemBus::PageMap& Map() const { return *m_map.load(std::memory_order_relaxed); }
    std::atomic<bool> m_stepWatch{false};
    const int64_t* m_runPass = nullptr;  // see SetRunWindow
    int64_t m_runEnd = 0;
    const uint64_t* m_memWatchMap = nullptr;
    const uint64_t* m_stepWatchMap = nullptr;
    static bool Watched(const uint64_t* map, uint16_t a) { return !map || ((map[a >> 6] >> (a & 63)) & 1) != 0; }
    void (*m_busResetFn)(void*) = nullptr;
    void* m_busResetContext = nullptr;
    uint32_t m_attention[256] = {};  // by PSW bits 4-11, see m_attentionNow
    // A copy of *m_t inside the CPU (SetTimingSet): a handler finds its cost
    // one load from the CPU itself instead of through the pointer.
    CPUTimingSet m_timing = g_CPUTimingBK0010;
    // Cold: kept after the fields every step reads, so that they keep their
    // places in the cache lines.
    std::unique_ptr<CRegisterTable> m_registers;  // the debugger's view, made on demand
};

// --- memory paths (inline: every instruction body uses them) ---
// 1. the debugger's memory-breakpoint report, when armed; 2. the internal
// registers 0177700-0177713 (4 ticks of wait each); 3. the system bus, whose
// wait is taken off the step's cost. An access is the bus's page map
// inline and the rest out of line (ReadWordFull and the others, CPU.cpp),
// so that the step keeps its values in registers instead of saving them
// around calls it rarely makes.

MOVRA_CPU_INLINE uint16_t CCPU::ReadWord(uint16_t addr) {
    // A read the page map serves, with nothing watched, makes no call.
    const uint8_t* m;
    int wait;
    if (CSystemBus::MapReadWord(Map(), addr, m, wait)) [[likely]] {
        m_cost -= wait;
        return memaccess::LoadEvenWord(m);
    }
    return ReadWordFull(addr);
}

MOVRA_CPU_INLINE uint8_t CCPU::ReadByte(uint16_t addr) {
    const uint8_t* m;
    int wait;
    if (CSystemBus::MapRead(Map(), addr, m, wait)) [[likely]] {
        m_cost -= wait;
        return memaccess::LoadByte(m);
    }
    return ReadByteFull(addr);
}

MOVRA_CPU_INLINE void CCPU::WriteWord(uint16_t addr, uint16_t value) {
    uint8_t* m;
    int wait;
    if (CSystemBus::MapWriteWord(Map(), addr, m, wait)) [[likely]] {
        m_cost -= wait;
        memaccess::StoreEvenWord(m, value);
        return;
    }
    WriteWordFull(addr, value);
}

MOVRA_CPU_INLINE void CCPU::WriteByte(uint16_t addr, uint8_t value) {
    uint8_t* m;
    int wait;
    if (CSystemBus::MapWriteByte(Map(), addr, m, wait)) [[likely]] {
        m_cost -= wait;
        memaccess::StoreByte(m, value);
        return;
    }
    WriteByteFull(addr, value);
}

// --- the step (inline: the emulation loop runs it back to back) ---

MOVRA_CPU_INLINE int32_t CCPU::Step() {
    return m_stepWatch.load(std::memory_order_relaxed) ? StepTraced() : StepBody<false, true>();
}

template <bool StepWatch, bool FetchSP>
MOVRA_CPU_INLINE int32_t CCPU::StepBody() {
    // The table value is added to the cost and every wait an access reports
    // is taken off it as the access is made; the fetch starts it.
    // One load and one test when nothing the PSW lets through is pending and
    // T is clear (with T set the entry holds CPU_TRACE_ANCHOR).
    if (m_flags.load(std::memory_order_relaxed) & m_attentionNow) [[unlikely]] {
        m_cost = 0;
        if (ProcessInterrupts()) {
            goto done;
        }
        if (m_flags.load(std::memory_order_relaxed) & CPU_WAIT_STATE) {
            m_cost = m_t->base[CPUTimingSet::IDLE];
            goto done;
        }
    }
    {
        const uint16_t pc = m_R[7];
        m_instrAddr = pc;
        if constexpr (FetchSP) {
            m_spAtFetch = m_R[6];
        }
        uint16_t instr;
        const uint8_t* m;
        int wait;
        if (CSystemBus::MapReadWord(Map(), pc, m, wait)) [[likely]] {
            m_cost = -wait;
            instr = memaccess::LoadEvenWord(m);
        } else {
            m_cost = 0;
            instr = ReadWordFull(pc);
        }
        m_instr = instr;
        // One compare sends both rare cases aside: an FPU word while the FPU
        // is emulated, and any word while the C bug is pending.
        if (instr >= m_slowFetchFrom) [[unlikely]] {
            if (instr >= 0170000 && m_opt.emulateFPU) {
                const int32_t cost = m_pFPU->Execute(instr);
                m_cost += cost;
                goto done;
            }
            m_R[7] = uint16_t(pc + 2);
            if (m_cBugPending) {
                // The C bug: the instruction after a byte result written to
                // a register (MOVB, SWAB, MFPS) sees C clear if it is a
                // branch on C. Branches neither write the PSW nor touch the
                // bus, so C is cleared around the branch alone.
                SetCBug(false);
                if (m_opt.emulateCBug && (m_psw & PSW_C) && IsBranchOnC(instr)) {
                    m_psw &= uint16_t(~PSW_C);
                    m_table[instr](*this);
                    m_psw |= PSW_C;
                    goto done;
                }
            }
            m_table[instr](*this);
            goto done;
        }
        m_R[7] = uint16_t(pc + 2);
        m_table[instr](*this);
    }
done:
    const int32_t cost = m_cost;
    AdvanceTimer(cost);
    if constexpr (StepWatch) {
        if (Watched(m_stepWatchMap, m_R[7])) {
            m_pHooks->OnStepDone(m_R[7], m_instrAddr);
        }
    }
    return cost;
}
