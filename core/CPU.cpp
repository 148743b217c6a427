/*
 * Carries a processor model's timer, internal registers, traps and interrupts, and the slow memory
 * paths that also feed the debugger's watch. Requests arrive as bits in the atomic m_flags or as
 * vectors in a locked ring queue; ProcessInterrupts turns the most urgent one into a stack trap or
 * a HALT-mode entry. Both entries make bus accesses that can fail in turn, so marker flags tell
 * RaiseBusError how far to escalate. An entry sets m_cost before those accesses, because the slow
 * paths adjust it. Any code that changes the PSW must call PswChanged afterwards.
 */
#include "core/CPU.h"

#include "core/RegisterTable.h"

#include <cstdlib>
#include <new>

#include "core/BKMPIDevice.h"
#include "core/FPU.h"
#include "core/SystemBus.h"
#include "base/MessageBoxes.h"
#include "base/StateArchive.h"
#include "base/StringTable.h"

namespace {
// Internal registers by index (address bits 1-3): value after construction
// and the bits a write may change.
constexpr uint16_t kSysRegInit[8] = {0177740, 0177777, 0177440, 0, 0177777, 0177400, 0, 0};
// A zero bit keeps its old value on a write: 5 written to 0177700 over 0177740 gives 0177745. The
// counter, index 4, has mask 0, so programs change it only through the reload that a control write
// causes.
constexpr uint16_t kSysRegMask[8] = {07, 0, 0377, 0177777, 0, 0377, 0, 0};
enum : unsigned { SR_700 = 0, SR_702 = 1, SR_704 = 2, SR_RELOAD = 3, SR_COUNTER = 4, SR_CONTROL = 5 };

// Timer control bits of 0177712.
enum : uint16_t {
    // Counting needs this bit clear and TMR_RUN set; either condition failing stops the timer.
    TMR_SUSPEND = 01,
    TMR_NO_RELOAD = 02,
    TMR_EVENTS = 04,
    TMR_ONE_SHOT = 010,
    TMR_RUN = 020,
    TMR_PRESCALE = 0140,
    // Set by CountTimer when an event falls due while the previous request is still pending. It
    // lies inside the control mask 0377, so a program's write can clear it.
    TMR_MISSED = 0200,
};
// The order is not ascending: control bits 040 give index 1 and divide by 16, while 0100 gives
// index 2 and divides by 4.
constexpr int32_t kPrescaleDivisor[4] = {1, 16, 4, 64};  // by bits 5-6

// The flags that send a step through the arbitration whatever the PSW: the
// bus-error entries and the idle step of WAIT.
constexpr uint32_t kAttentionAlways = CPU_DOUBLE_ERROR | CPU_ERROR_IN_BUS_ERROR_ENTRY | CPU_BUS_ERROR_REQUEST |
                                      CPU_WAIT_STATE;
// The requests PSW bit 7 masks. The timer request counts only on the
// 1801VM1G, which is the only variant that serves it.
constexpr uint32_t kAttentionMaskable = CPU_IRQ100_REQUEST | CPU_IRQ270_REQUEST | CPU_QUEUE_NOT_EMPTY;
}  // namespace

// The order matters: WriteSysReg, reached through ResetCore, keeps the bits outside the mask, so
// the initial values must be in place first, and ResetCore also uses the FPU object without a null
// test.
CCPU::CCPU(CSystemBus& bus, const CPUOptions& options) : m_bus(bus), m_t(&g_CPUTimingBK0010), m_opt(options) {
    for (int i = 0; i < 8; ++i) {
        m_sysRegs[i] = kSysRegInit[i];
        m_sysMasks[i] = kSysRegMask[i];
    }
    try {
        m_pFPU = std::make_unique<CFPU>(*this);
    } catch (const std::bad_alloc&) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR);
        std::exit(EXIT_FAILURE);
    }
    UpdateAttentionMask();
    UpdateSlowFetch();
    m_bus.SetCPU(this);
    ResetCore();
    CreateCommandTable();
}

CCPU::~CCPU() { m_bus.SetCPU(nullptr); }

// The attention table depends on emulateVM1G, so changing m_opt without rebuilding it would leave
// timer requests wrongly let through or held back.
void CCPU::SetOptions(const CPUOptions& options) {
    m_opt = options;
    UpdateAttentionMask();
    UpdateSlowFetch();
}

// What ProcessInterrupts can take under each PSW: with T set, anything (the
// step goes there for the trace trap anyway); in HALT mode (bit 10) only the
// bus-error entries; the STOP key unless bit 11 holds it off; the device
// requests unless bit 7 masks them.
void CCPU::UpdateAttentionMask() {
    const uint32_t maskable = kAttentionMaskable | (m_opt.emulateVM1G ? uint32_t(CPU_TIMER_REQUEST) : 0u);
    // The table is indexed by the PSW shifted right by 4, since the condition codes in bits 0-3
    // have no say here. Index 8 stands for PSW 0200: the STOP key gets through, the device
    // requests do not.
    for (unsigned i = 0; i < std::size(m_attention); ++i) {
        const uint16_t psw = uint16_t(i << 4);
        uint32_t a = kAttentionAlways;
        if (psw & PSW_T) {
            a = ~0u;
        } else if (!(psw & PSW_HALT10)) {
            if (!(psw & PSW_HALT11)) {
                a |= CPU_HALT_REQUEST;
            }
            if (!(psw & PSW_I)) {
                a |= maskable;
            }
        }
        m_attention[i] = a;
    }
    PswChanged();
}

// Every id other than the two BK-0011 ones, MPI_NONE included, gets the BK-0010 timing.
void CCPU::SelectTimingTables(MPIDeviceID boardId) {
    SetTimingSet((boardId == MPI_BK0011 || boardId == MPI_BK0011M) ? &g_CPUTimingBK0011 : &g_CPUTimingBK0010);
}

// A null board is allowed and ends up with the BK-0010 timing.
void CCPU::SelectTimingTables(const CBKMPIDevice* board) {
    SelectTimingTables(board ? board->GetDeviceID() : MPIDeviceID(MPI_NONE));
}

// One atomic operation per change, so flags set by other threads at the same moment survive. f may
// combine several flags, as the double-error entry does.
void CCPU::SetFlag(CPUFlag f, bool on) {
    if (on) {
        m_flags.fetch_or(f, std::memory_order_acq_rel);
    } else {
        m_flags.fetch_and(~uint32_t(f), std::memory_order_acq_rel);
    }
}

// fetch_or returns the earlier state, so a repeated key-down while the held flag is set asks for
// no second HALT request.
void CCPU::StopKeyDown() {
    const uint32_t old = m_flags.fetch_or(CPU_STOP_KEY_HELD, std::memory_order_acq_rel);
    if (!(old & CPU_STOP_KEY_HELD)) {
        SetFlag(CPU_HALT_REQUEST, true);
    }
}

void CCPU::ArmDebugHooks(bool watchMemory, bool watchSteps) {
    // Stays false without hooks, which is why the slow paths can call m_pHooks after testing
    // m_memWatch alone.
    m_memWatch = m_pHooks && watchMemory;
    // An empty page map makes the CPU's direct accesses miss, which sends them through the Full
    // functions where the watch is tested.
    m_map = m_memWatch.load() ? &CSystemBus::kNoPageMap : &m_bus.GetPageMap();
    m_stepWatch = m_pHooks && watchSteps;
}

// A divisor the prescaler lacks becomes 1. The count is stored unchecked; TimerPrescaleFields
// checks it after loading.
void CCPU::SetTimerPrescale(int32_t count, int32_t divisor) {
    m_prescaleCount = count;
    m_prescaleDivisor = (divisor == 1 || divisor == 4 || divisor == 16 || divisor == 64) ? divisor : 1;
}

// --------------------------------------------------------------- state ---

void CCPU::RegisterFields(CStateArchive& ar) {
    ar.Values(m_R);
    ar.Value(m_psw);
    if (ar.IsLoading()) {
        PswChanged();
    }
}

void CCPU::TimerPrescaleFields(CStateArchive& ar) {
    ar.Value(m_prescaleCount, m_prescaleDivisor);
    if (ar.IsLoading()) {
        SetTimerPrescale(m_prescaleCount, m_prescaleDivisor);  // a divisor the timer has, else 1
        // Tested against the corrected divisor: a stored pair of 3 and 5 becomes divisor 1, then
        // count 0. A large negative count would otherwise hold the timer up for that many units.
        if (m_prescaleCount < 0 || m_prescaleCount >= m_prescaleDivisor) {
            m_prescaleCount = 0;
        }
    }
}

// Moves the raw words from 0177700 upward, bypassing the masks and the timer restart of
// WriteSysReg; a count above 8 is cut to 8.
void CCPU::SysRegFields(CStateArchive& ar, unsigned count) {
    ar.Values(std::span<uint16_t>(m_sysRegs, count < 8 ? count : 8));
}

// The same sequence serves saving and loading, so the order of the calls is the stored layout;
// moving a field breaks states already saved.
void CCPU::RunStateFields(CStateArchive& ar) {
    RegisterFields(ar);
    TimerPrescaleFields(ar);
    SysRegFields(ar, 8);
    // The timing set is a pointer, so a flag goes into the state in its place and is turned back
    // into a pointer after a good load.
    bool bk11Timing = m_t == &g_CPUTimingBK0011;
    ar.Value(bk11Timing);
    if (ar.IsLoading() && ar.Ok()) {
        SetTimingSet(bk11Timing ? &g_CPUTimingBK0011 : &g_CPUTimingBK0010);
    }
    ar.Value(m_cost, m_timerAccum, m_cBugPending, m_reg177702Readable);
    if (ar.IsLoading()) {
        UpdateSlowFetch();
    }
    ar.Value(m_instrAddr, m_spAtFetch, m_instr, m_fisPtr, m_flags);
    {
        std::lock_guard<std::mutex> l(m_queueLock);
        ar.As<uint32_t>(m_queueHead);
        ar.As<uint32_t>(m_queueCount);
        // The head indexes the array and must stay below kQueueSize; the count may equal it, which
        // means a full queue.
        ar.Check(m_queueHead < kQueueSize && m_queueCount <= kQueueSize);
        ar.Values(std::span<uint16_t>(m_queue));
    }
    if (m_pFPU) {
        m_pFPU->StateFields(ar);
    }
}

// ---------------------------------------------------------------- step ---

int32_t CCPU::StepTraced() { return StepBody<true, true>(); }

// Mirrors the conditions under which CountTimer can raise a request, from the control register
// alone: 024 (run, events) gives false, 020 gives true. A control write can still raise one by
// itself in WriteSysReg.
bool CCPU::TimerRaisesNoRequest() const {
    const uint16_t ctl = m_sysRegs[SR_CONTROL];
    return (ctl & TMR_SUSPEND) || !(ctl & TMR_RUN) || !(ctl & TMR_EVENTS);
}

// --------------------------------------------------------- arbitration ---

void CCPU::Enter(uint16_t vector, int32_t cost) {
    m_cost = cost;
    TrapToVector(vector, false);
}

// Makes at most one entry per call and returns true if it did. The order of the tests is the
// priority; requests not taken stay pending in m_flags. Decisions rest on one snapshot of the
// flags, so a request arriving meanwhile waits for a later call.
bool CCPU::ProcessInterrupts() {
    uint32_t f = m_flags.load(std::memory_order_acquire);
    const int32_t* base = m_t->base;
    // Whatever is entered while the CPU waits returns behind the WAIT.
    auto leaveWait = [this, &f]() {
        // Has to run before the entry saves R7: with a WAIT at 01000 the saved address becomes
        // 01002.
        if (f & CPU_WAIT_STATE) {
            SetFlag(CPU_WAIT_STATE, false);
            m_R[7] += 2;
        }
    };

    // Set by RaiseBusError when a bus error strikes during the entry of a queued interrupt. It
    // comes first, ahead of even an ordinary bus error.
    if (f & CPU_DOUBLE_ERROR) {
        SetFlag(CPUFlag(CPU_DOUBLE_ERROR | CPU_INTERRUPT_ENTRY), false);
        leaveWait();
        m_cost = base[CPUTimingSet::BUS_ERROR];
        EnterHaltMode(0160012, false);
        return true;
    }
    if (f & CPU_ERROR_IN_BUS_ERROR_ENTRY) {
        SetFlag(CPU_ERROR_IN_BUS_ERROR_ENTRY, false);
        leaveWait();
        m_cost = base[CPUTimingSet::BUS_ERROR];
        if (m_psw & PSW_HALT10) {
            TrapToVector(4, false);
        } else {
            EnterHaltMode(0160006, false);
        }
        return true;
    }
    if (f & CPU_BUS_ERROR_REQUEST) {
        m_flags.fetch_and(~uint32_t(CPU_BUS_ERROR_REQUEST), std::memory_order_acq_rel);
        // Marks the entry before its first access, so that another bus error during it becomes
        // CPU_ERROR_IN_BUS_ERROR_ENTRY and not a fresh request.
        SetFlag(CPU_BUS_ERROR_ENTRY, true);
        leaveWait();
        m_cost = base[CPUTimingSet::BUS_ERROR];
        if (m_psw & PSW_HALT11) {
            EnterHaltMode(0160002, m_opt.emulateVM1G);
        } else if (m_psw & PSW_HALT10) {
            EnterHaltMode(0160002, true);
        } else {
            bool plus2 = false;
            // The STOP key branch below leaves this flag. If the board then fails to answer the
            // HALT-mode registers, the resulting trap saves a PC two higher, 01002 for 01000.
            if (f & CPU_HALT_REQUEST_TAKEN) {
                SetFlag(CPU_HALT_REQUEST_TAKEN, false);
                plus2 = true;
            }
            TrapToVector(4, plus2);
        }
        return true;
    }
    // A waiting CPU skips the trace trap, so with T set a WAIT can still be ended by the requests
    // further down.
    if ((m_psw & PSW_T) && !(f & CPU_WAIT_STATE)) {
        // A hold is used up by one call and returns before the requests below are looked at, so
        // they too wait a step.
        if (f & CPU_TRACE_HOLD_RTT) {
            SetFlag(CPU_TRACE_HOLD_RTT, false);
            return false;
        }
        if (f & CPU_TRACE_HOLD_STEP) {
            SetFlag(CPU_TRACE_HOLD_STEP, false);
            return false;
        }
        Enter(014, base[CPUTimingSet::INTERRUPT]);
        return true;
    }
    // Past this point nothing is taken in HALT mode, but the request flags stay set until the mode
    // is left.
    if (m_psw & PSW_HALT10) {
        return false;
    }
    // Tested before PSW_I, so masking device interrupts does not hold off the STOP key.
    if ((f & CPU_HALT_REQUEST) && !(m_psw & PSW_HALT11)) {
        m_flags.fetch_or(CPU_HALT_REQUEST_TAKEN, std::memory_order_acq_rel);
        SetFlag(CPU_HALT_REQUEST, false);
        leaveWait();
        m_cost = base[CPUTimingSet::INTERRUPT];
        EnterHaltMode(0160002, false);
        return true;
    }
    if (m_psw & PSW_I) {
        return false;
    }
    if (f & CPU_IRQ100_REQUEST) {
        SetFlag(CPU_IRQ100_REQUEST, false);
        leaveWait();
        Enter(0100, base[CPUTimingSet::INTERRUPT]);
        return true;
    }
    if (f & CPU_IRQ270_REQUEST) {
        SetFlag(CPU_IRQ270_REQUEST, false);
        leaveWait();
        Enter(0270, base[CPUTimingSet::INTERRUPT]);
        return true;
    }
    // Shares vector 0270 with the request above, which wins when both are pending. Without the
    // option the flag is left set, and CountTimer then records later events as missed.
    if ((f & CPU_TIMER_REQUEST) && m_opt.emulateVM1G) {
        SetFlag(CPU_TIMER_REQUEST, false);
        leaveWait();
        Enter(0270, base[CPUTimingSet::INTERRUPT]);
        return true;
    }
    if (f & CPU_QUEUE_NOT_EMPTY) {
        uint16_t vector = 0;
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            // The flag was read before the lock was taken, so the queue can have been emptied
            // since; reading the head slot then would deliver a stale vector.
            if (m_queueCount == 0) {
                return false;
            }
            vector = m_queue[m_queueHead];
            m_queueHead = (m_queueHead + 1) % kQueueSize;
            // Count and flag change under the same lock. Otherwise a request queued in between
            // could have its flag wiped and sit unnoticed.
            if (--m_queueCount == 0) {
                SetFlag(CPU_QUEUE_NOT_EMPTY, false);
            }
        }
        // Turns a bus error during this entry into a double error; TrapToVector clears the flag
        // once the new PC and PSW are loaded.
        SetFlag(CPU_INTERRUPT_ENTRY, true);
        leaveWait();
        Enter(vector, base[CPUTimingSet::INTERRUPT]);
        return true;
    }
    return false;
}

// Appends behind the newest entry, wrapping round: with a size of 8, head 6 and count 3 the vector
// goes into slot 1. Equal vectors are not merged, and each takes its own slot. False means the
// queue was full and the request was dropped.
bool CCPU::RequestInterrupt(uint16_t vector) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_queueCount == kQueueSize) {
        return false;  // a device that floods a masked CPU loses the newest requests
    }
    m_queue[(m_queueHead + m_queueCount) % kQueueSize] = vector;
    ++m_queueCount;
    SetFlag(CPU_QUEUE_NOT_EMPTY, true);
    return true;
}

size_t CCPU::GetQueuedInterrupts() const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queueCount;
}

// Only records the error; ProcessInterrupts makes the entry later. Each marker is swapped for the
// next level, so a failure during an entry is not mistaken for a new error.
void CCPU::RaiseBusError() {
    const uint32_t f = m_flags.load(std::memory_order_acquire);
    if (f & CPU_INTERRUPT_ENTRY) {
        SetFlag(CPU_INTERRUPT_ENTRY, false);
        SetFlag(CPU_DOUBLE_ERROR, true);
    } else if (f & CPU_BUS_ERROR_ENTRY) {
        SetFlag(CPU_BUS_ERROR_ENTRY, false);
        SetFlag(CPU_ERROR_IN_BUS_ERROR_ENTRY, true);
    } else {
        SetFlag(CPU_BUS_ERROR_REQUEST, true);
    }
}

// ------------------------------------------------------------- entries ---

// HALT mode: the CPU tells the board through 0177716 and saves PSW and PC in
// the board's HALT-mode registers 0177676/0177674, straight on the bus (no
// debugger report, no internal registers, no waits). A board that does not
// answer those addresses makes this a bus error.
void CCPU::EnterHaltMode(uint16_t vector, bool savePCPlus2) {
    // The bit above the 16-bit address range tells this pseudo address from that of a real
    // instruction in debugger reports.
    m_instrAddr = 0x10000000 | vector;
    int wait = 0;
    m_bus.WriteWord(0177716, 0210, wait);
    m_bus.WriteWord(0177676, m_psw, wait);
    m_bus.WriteWord(0177674, uint16_t(m_R[7] + (savePCPlus2 ? 2 : 0)), wait);
    // The new PC may be loaded only after the old one has been written to 0177674.
    m_R[7] = ReadWord(vector);
    m_psw = uint16_t((ReadWord(uint16_t(vector + 2)) & 0377) | (m_psw & 01400));
    PswChanged();
    SetFlag(CPU_BUS_ERROR_ENTRY, false);
}

// Pushes the PSW, then the PC: with SP at 01000 they land at 0776 and 0774. The vector supplies
// the new PC, and the word after it the new PSW.
void CCPU::TrapToVector(uint16_t vector, bool savePCPlus2) {
    m_instr = 0177777;
    m_instrAddr = 0x10000000 | vector;
    // Taken before the pushes, so the hook's CallFrame carries the stack pointer from before the
    // trap as well as the one after it.
    m_spAtFetch = m_R[6];
    m_R[6] -= 2;
    WriteWord(m_R[6], m_psw);
    m_R[6] -= 2;
    WriteWord(m_R[6], uint16_t(m_R[7] + (savePCPlus2 ? 2 : 0)));
    if (m_pHooks) {
        m_pHooks->OnTrapEntry(CallFrame{m_instrAddr, m_instr, m_spAtFetch, m_R[6]});
    }
    // The bus-error marker covers the pushes only: an error while reading the vector counts as a
    // new request, unless a queued interrupt is being entered.
    SetFlag(CPU_BUS_ERROR_ENTRY, false);
    m_R[7] = ReadWord(vector);
    m_psw = uint16_t((ReadWord(uint16_t(vector + 2)) & 0377) | (m_psw & 01400));
    PswChanged();
    // Cleared after both vector reads, so for a queued interrupt a failing vector read is still a
    // double error.
    SetFlag(CPU_INTERRUPT_ENTRY, false);
}

// ------------------------------------------------------- memory paths ---

uint16_t CCPU::ReadWordFull(uint16_t addr) {
    if (m_memWatch.load(std::memory_order_relaxed) && Watched(m_memWatchMap, addr)) {
        m_pHooks->OnMemoryAccess(addr, m_instrAddr, CPU_ACCESS_READ);
    }
    if (IsInternal(addr)) {
        m_cost -= 4;
        return m_sysRegs[(addr >> 1) & 7];
    }
    int wait = 0;
    const uint16_t v = m_bus.ReadWord(addr, wait);
    m_cost -= wait;
    return v;
}

uint8_t CCPU::ReadByteFull(uint16_t addr) {
    if (m_memWatch.load(std::memory_order_relaxed) && Watched(m_memWatchMap, addr)) {
        m_pHooks->OnMemoryAccess(addr, m_instrAddr, CPU_ACCESS_READ_BYTE);
    }
    if (IsInternal(addr)) {
        m_cost -= 4;
        const uint16_t r = m_sysRegs[(addr >> 1) & 7];
        // An odd address selects the high byte of the register word.
        return uint8_t((addr & 1) ? r >> 8 : r);
    }
    int wait = 0;
    const uint8_t v = m_bus.ReadByte(addr, wait);
    m_cost -= wait;
    return v;
}

void CCPU::WriteWordFull(uint16_t addr, uint16_t value) {
    if (m_memWatch.load(std::memory_order_relaxed) && Watched(m_memWatchMap, addr)) {
        m_pHooks->OnMemoryAccess(addr, m_instrAddr, CPU_ACCESS_WRITE);
    }
    if (IsInternal(addr)) {
        m_cost -= 4;
        WriteSysReg(addr, value);
        return;
    }
    // The CPU's own page map did not serve the write: the bus's need not
    // be looked at again.
    int wait = 0;
    m_bus.WriteWordOther(addr, value, wait);
    m_cost -= wait;
}

// On an internal register this acts as a whole-word write: 5 written to 0177707 leaves 02400 in
// the reload register, its low byte cleared.
void CCPU::WriteByteFull(uint16_t addr, uint8_t value) {
    if (m_memWatch.load(std::memory_order_relaxed) && Watched(m_memWatchMap, addr)) {
        m_pHooks->OnMemoryAccess(addr, m_instrAddr, CPU_ACCESS_WRITE_BYTE);
    }
    if (IsInternal(addr)) {
        m_cost -= 4;
        // The other byte of the register is written with zero where the
        // mask lets it through.
        WriteSysReg(addr, (addr & 1) ? uint16_t(value << 8) : uint16_t(value));
        return;
    }
    int wait = 0;
    m_bus.WriteByteOther(addr, value, wait);
    m_cost -= wait;
}

// -------------------------------------------------- internal registers ---

void CCPU::WriteSysReg(uint16_t addr, uint16_t value) {
    const unsigned n = (addr >> 1) & 7;
    m_sysRegs[n] = uint16_t((value & m_sysMasks[n]) | (m_sysRegs[n] & ~m_sysMasks[n]));
    // Mask 0 keeps the value unchanged; the write itself is what counts, and it turns readability
    // off until BusReset.
    if (n == SR_702) {
        if (m_opt.emulate177702) {
            m_reg177702Readable = false;
        }
    } else if (n == SR_CONTROL) {
        const uint16_t ctl = m_sysRegs[SR_CONTROL];
        // Must look at the counter before the reload below replaces it: switching events on over a
        // counter standing at zero raises a request at once.
        if (m_sysRegs[SR_COUNTER] == 0 && !(ctl & TMR_NO_RELOAD) && (ctl & TMR_EVENTS)) {
            SetFlag(CPU_TIMER_REQUEST, true);
        }
        // Any write to the control register restarts the count, even one that stores the same
        // bits.
        m_prescaleCount = 0;
        m_prescaleDivisor = kPrescaleDivisor[(ctl & TMR_PRESCALE) >> 5];
        m_sysRegs[SR_COUNTER] = m_sysRegs[SR_RELOAD];
    }
}

// The timer counts in units of 128 CPU ticks through its prescaler.
void CCPU::CountTimer() {
    const uint16_t run = m_sysRegs[SR_CONTROL];
    if ((run & TMR_SUSPEND) || !(run & TMR_RUN)) {
        // Keeps only the fraction of a unit: 300 ticks leave 44, so a later start is not charged
        // for the time spent stopped.
        m_timerAccum &= 127;  // a stopped timer lets the units pass
        return;
    }
    while (m_timerAccum >= 128) {
        m_timerAccum -= 128;
        uint16_t& ctl = m_sysRegs[SR_CONTROL];
        // Tested again for each unit, because a one-shot expiry inside this loop clears TMR_RUN;
        // the remaining units are still drained.
        if ((ctl & TMR_SUSPEND) || !(ctl & TMR_RUN)) {
            continue;
        }
        if (++m_prescaleCount < m_prescaleDivisor) {
            continue;
        }
        m_prescaleCount = 0;
        uint16_t& counter = m_sysRegs[SR_COUNTER];
        // A reload value of 3 runs 3, 2, 1 and is back at 3 on the third prescaled unit. A reload
        // of 0 wraps to 0177777 and takes 65536 units.
        --counter;
        // With TMR_NO_RELOAD the counter runs through zero and wraps, raising no event and never
        // reaching the one-shot stop.
        if (counter != 0 || (ctl & TMR_NO_RELOAD)) {
            continue;
        }
        counter = m_sysRegs[SR_RELOAD];
        if (ctl & TMR_EVENTS) {
            if (GetFlag(CPU_TIMER_REQUEST)) {
                ctl |= TMR_MISSED;
            } else {
                SetFlag(CPU_TIMER_REQUEST, true);
            }
        }
        // Comes after the reload, so a finished one-shot timer rests at its reload value.
        if (ctl & TMR_ONE_SHOT) {
            ctl &= ~TMR_RUN;
        }
    }
}

// --------------------------------------------------------------- reset ---

void CCPU::ResetCore() {
    m_timerAccum = 0;
    // A zero control word stops the timer, reloads the counter and clears the prescaler count. The
    // timer request flag is cleared right after it.
    WriteSysReg(0177712, 0);
    m_flags.fetch_and(~uint32_t(CPU_WAIT_STATE | CPU_TRACE_HOLD_RTT | CPU_TRACE_HOLD_STEP | CPU_HALT_REQUEST |
                                CPU_STOP_KEY_HELD | CPU_HALT_REQUEST_TAKEN | CPU_INTERRUPT_ENTRY |
                                CPU_BUS_ERROR_ENTRY | CPU_BUS_ERROR_REQUEST | CPU_ERROR_IN_BUS_ERROR_ENTRY |
                                CPU_DOUBLE_ERROR | CPU_IRQ100_REQUEST | CPU_IRQ270_REQUEST |
                                CPU_TIMER_REQUEST),
                      std::memory_order_acq_rel);
    m_cost = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queueHead = 0;
        m_queueCount = 0;
        // Left out of the mask above and cleared under the lock, so that the flag and the count
        // agree for a thread queueing a request.
        SetFlag(CPU_QUEUE_NOT_EMPTY, false);
    }
    m_pFPU->ResetAccumulators();
}

void CCPU::BusReset() {
    m_pFPU->BusReset();
    // Stored directly, since WriteSysReg would keep the bits outside the masks. The reload,
    // counter and control words are not touched here, so a running timer keeps its settings.
    m_sysRegs[SR_700] = kSysRegInit[SR_700];
    m_sysRegs[SR_702] = kSysRegInit[SR_702];
    m_sysRegs[SR_704] = kSysRegInit[SR_704];
    m_reg177702Readable = true;
    SetCBug(false);
    if (m_busResetFn) {
        m_busResetFn(m_busResetContext);
    }
    m_bus.ResetDevices();
}

// ------------------------------------------------------ the debugger's view ---

const CRegisterTable& CCPU::Registers() {
    if (m_registers) {
        return *m_registers;
    }
    auto t = std::make_unique<CRegisterTable>();
    static const wchar_t* const kNames[8] = {L"R0", L"R1", L"R2", L"R3", L"R4", L"R5", L"SP", L"PC"};
    for (int r = 0; r < 8; ++r) {
        t->Add(kNames[r], 0, RegisterSide::ReadWrite, [this, r] { return GetRegister(r); },
               [this, r](uint16_t v) { SetRegister(r, v); });
    }
    // Bits 8 and 9 hold the HALT-mode state: an edit of the PSW keeps them.
    RegisterRow& psw = t->Add(L"PSW", 0, RegisterSide::ReadWrite, [this] { return GetPSW(); },
                              [this](uint16_t v) { SetPSW(uint16_t((v & ~01400) | (GetPSW() & 01400))); });
    // Names run from bit 0 upward, with null for a bit that has none: T is the fifth entry, bit 4,
    // value 020.
    psw.bits = {"C", "V", "Z", "N", "T", nullptr, nullptr, "P", nullptr, nullptr, "M", "H"};
    // The internal registers, written as the debugger's poke writes them:
    // through their mask, with the timer's restart.
    for (uint16_t a = 0177700; a <= 0177712; a += 2) {
        // The address is captured by value, as the loop variable moves on. The loop ends at
        // 0177712 because 0177714 and 0177716 are the board's registers.
        t->Add(CRegisterTable::AddressName(a), a, RegisterSide::ReadWrite, [this, a] { return GetSysReg(a); },
               [this, a](uint16_t v) { WriteSysReg(a, v); });
    }
    m_registers = std::move(t);
    return *m_registers;
}
