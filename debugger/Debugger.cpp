/*
 * Runs the breakpoint list, the step commands and the register accessors against one CPlatform. A
 * successful list edit holds the CPU, changes m_breakPoints under m_listLock and publishes a
 * Snapshot, which the CPU hooks then read without that lock. The hooks only leave marks on a
 * breakpoint; TakePendingHits later turns the marks into HitIndicator, which GetBreakpoints copies
 * out. Step commands choose StepMode first and then go through Resume with a stop address.
 * Register rows are found by name in the tables of the board, the CPU or the floppy controller.
 */
#include "debugger/Debugger.h"

#include <algorithm>
#include <array>

#include "base/Host.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "debugger/Disassembler.h"

// The enabled breakpoints in list order, as the emulation thread walks them.
struct CDebugger::Snapshot {
    struct Entry {
        uint16_t address;
        int mask;
        // A plain pointer is enough, because the snapshot's keep list owns the same object for as
        // long as the entry exists.
        CBreakPoint* bp;
    };
    std::vector<std::shared_ptr<CBreakPoint>> keep;  // everything the entries point at
    std::vector<Entry> exec;
    std::vector<Entry> memory;
    // The watched addresses (one bit each), which the CPU tests before it
    // reports an access or a step.
    using WatchMap = std::array<uint64_t, 0200000 / 64>;
    WatchMap execMap{};
    WatchMap memoryMap{};
    // The map has 65536 / 64 = 1024 words: the high ten bits of the address pick the word, the low
    // six the bit. Address 100 (decimal) gives word 1, bit 36.
    static void Set(WatchMap& map, uint16_t a) { map[a >> 6] |= uint64_t(1) << (a & 63); }
    static bool Test(const WatchMap& map, uint16_t a) { return (map[a >> 6] >> (a & 63)) & 1; }
};

// Runs f and hands back its result, so f must return a value; edits with nothing to report return
// true. The run state is read once, so a resume happens exactly when this call suspended the CPU,
// and a machine that was already stopped stays stopped.
template <class F>
auto CDebugger::WithCpuHeld(F&& f) {
    const bool held = CpuMayStep();
    if (held) {
        m_platform.SuspendCPU(false);
    }
    auto result = f();
    if (held) {
        m_platform.ResumeCPU(false);
    }
    return result;
}

// ---------------------------------------------------------------- target ---

uint16_t CPlatformTarget::PeekWord(uint16_t addr) const { return m_p.PeekWord(addr); }
uint16_t CPlatformTarget::GetRegister(int n) const { return m_p.GetCPU().GetRegister(n); }
uint16_t CPlatformTarget::GetPSW() const { return m_p.GetCPU().GetPSW(); }

// ------------------------------------------------------------- lifecycle ---

CDebugger::CDebugger(CPlatform& platform) : m_platform(platform), m_target(platform) {
    // Both contexts point at a member of this object, which stays valid because CDebugger cannot
    // be copied.
    m_listing.Target = &m_target;
    m_stepping.Target = &m_target;
    BuildInstructionTable(false);
    // The hooks and HasBreakpoints use m_snapshot without a null test, so an empty snapshot has to
    // exist before the debugger is attached below.
    Publish();
    m_platform.SetDebugger(this);
    m_platform.GetCPU().SetDebugHooks(this);
}

CDebugger::~CDebugger() {
    // The settings must not call a debugger that is gone.
    if (m_boundSettings) {
        g_Config.SetDebuggerTableRebuildHook(nullptr);
    }
    // Detaching happens with the CPU held, so that no hook is running while its object goes away.
    // The watch maps are taken back too, since they lie inside the snapshot that is freed with
    // this object.
    WithCpuHeld([this] {
        m_platform.GetCPU().SetDebugHooks(nullptr);
        m_platform.GetCPU().SetDebugWatchMaps(nullptr, nullptr);
        m_platform.SetDebugger(nullptr);
        return true;
    });
    // The call stack is global and outlives the debugger, so its frames are dropped here under its
    // own lock.
    std::lock_guard<std::mutex> l(g_CallStackLock);
    g_CallStack.clear();
}

// A rebuild can leave an older table that the emulation thread may still be reading. It is
// released at once only when the CPU cannot step; otherwise it waits for a later call here or for
// Resume.
bool CDebugger::BuildInstructionTable(bool rebuild) {
    const bool ok = ::BuildInstructionTable(rebuild, InstructionTableOptions::FromConfig());
    if (!CpuMayStep()) {
        ReleaseRetiredTables();
    }
    return ok;
}

void CDebugger::BindSettings() {
    // The hook captures this, so the destructor has to remove it; m_boundSettings records that
    // there is one to remove.
    g_Config.SetDebuggerTableRebuildHook([this] { BuildInstructionTable(true); });
    m_boundSettings = true;
}

// The emulation thread can be inside a step only while the run flag is set
// (a suspension clears it and then proves that no pass is in progress).
bool CDebugger::CpuMayStep() const { return m_platform.IsRunning(); }

// ----------------------------------------------------------- breakpoints ---

void CDebugger::Publish() {
    // The snapshot is filled completely before its pointer is stored, so a reader finds either the
    // old one or the finished new one.
    auto s = std::make_unique<Snapshot>();
    for (const std::shared_ptr<CBreakPoint>& bp : m_breakPoints) {
        if (!bp->Enabled.load()) {
            // A hit still pending on a disabled breakpoint is dropped, or it would surface as a
            // stop once the breakpoint is enabled again.
            bp->HitMark.store(false);
            continue;
        }
        s->keep.push_back(bp);
        const Snapshot::Entry e{bp->Address, bp->AccessMask, bp.get()};
        if (bp->Type == BPT_ADDRESS) {
            s->exec.push_back(e);
            Snapshot::Set(s->execMap, bp->Address);
        } else if (bp->Type == BPT_MEMORY) {
            s->memory.push_back(e);
            Snapshot::Set(s->memoryMap, bp->Address);
        }
    }
    const bool watchMemory = !s->memory.empty();
    const bool watchSteps = !s->exec.empty();
    CCPU& cpu = m_platform.GetCPU();
    // These pointers lead into the heap object, so moving the unique_ptr below does not disturb
    // them. The CPU and m_snapshot both get the new snapshot before the assignment to
    // m_snapshotOwner frees the old one.
    cpu.SetDebugWatchMaps(s->memoryMap.data(), s->execMap.data());
    m_snapshot.store(s.get(), std::memory_order_release);
    // Callers hold the CPU still (or it never runs here), so nobody walks
    // the snapshot being replaced.
    m_snapshotOwner = std::move(s);
    // Each kind of report is armed only if an enabled breakpoint needs it; with the list empty or
    // all disabled both are off.
    cpu.ArmDebugHooks(watchMemory, watchSteps);
}

bool CDebugger::AddAddressBreakpoint(uint16_t address) {
    return WithCpuHeld([&] {
        // The list lock is taken after the CPU is held, not before: a suspension that waits for a
        // thread blocked on this lock in ClearHitMarks could never finish.
        std::lock_guard<std::mutex> l(m_listLock);
        for (const auto& bp : m_breakPoints) {
            // Enabled is not looked at, so a disabled breakpoint on the address also counts as
            // existing.
            if (bp->Type == BPT_ADDRESS && bp->Address == address) {
                return false;
            }
        }
        m_breakPoints.push_back(std::make_shared<CBreakPoint>(BPT_ADDRESS, address, 0));
        Publish();
        return true;
    });
}

bool CDebugger::RemoveAddressBreakpoint(uint16_t address) {
    return WithCpuHeld([&] {
        std::lock_guard<std::mutex> l(m_listLock);
        auto it = std::find_if(m_breakPoints.begin(), m_breakPoints.end(),
                               [&](const auto& bp) { return bp->Type == BPT_ADDRESS && bp->Address == address; });
        if (it == m_breakPoints.end()) {
            return false;
        }
        // The breakpoint object survives this erase while the old snapshot still holds it; Publish
        // then lets go of that last reference.
        m_breakPoints.erase(it);
        Publish();
        return true;
    });
}

bool CDebugger::AddMemoryBreakpoint(uint16_t address, int accessMask) {
    return WithCpuHeld([&] {
        std::lock_guard<std::mutex> l(m_listLock);
        for (const auto& bp : m_breakPoints) {
            // The mask must be equal, not just overlap: a read breakpoint (1) and a read/write
            // breakpoint (3) can stand on the same address as two entries.
            if (bp->Type == BPT_MEMORY && bp->Address == address && bp->AccessMask == accessMask) {
                return false;
            }
        }
        m_breakPoints.push_back(std::make_shared<CBreakPoint>(BPT_MEMORY, address, accessMask));
        Publish();
        return true;
    });
}

bool CDebugger::RemoveMemoryBreakpoint(uint16_t address, int accessMask) {
    return WithCpuHeld([&] {
        std::lock_guard<std::mutex> l(m_listLock);
        auto it = std::find_if(m_breakPoints.begin(), m_breakPoints.end(), [&](const auto& bp) {
            return bp->Type == BPT_MEMORY && bp->Address == address && bp->AccessMask == accessMask;
        });
        if (it == m_breakPoints.end()) {
            return false;
        }
        m_breakPoints.erase(it);
        Publish();
        return true;
    });
}

bool CDebugger::SetBreakpointEnabled(size_t index, bool enabled) {
    return WithCpuHeld([&] {
        std::lock_guard<std::mutex> l(m_listLock);
        // Valid positions are 0 to size - 1, so an empty list refuses every index.
        if (index >= m_breakPoints.size()) {
            return false;
        }
        (*std::next(m_breakPoints.begin(), std::ptrdiff_t(index)))->Enabled.store(enabled);
        Publish();
        return true;
    });
}

bool CDebugger::RemoveBreakpointAt(size_t index) {
    return WithCpuHeld([&] {
        std::lock_guard<std::mutex> l(m_listLock);
        if (index >= m_breakPoints.size()) {
            return false;
        }
        // Later breakpoints move down one position, so an index the caller took before this call
        // may now name another one.
        m_breakPoints.erase(std::next(m_breakPoints.begin(), std::ptrdiff_t(index)));
        Publish();
        return true;
    });
}

void CDebugger::RemoveAllBreakpoints() {
    WithCpuHeld([&] {
        std::lock_guard<std::mutex> l(m_listLock);
        m_breakPoints.clear();
        // Publishes an empty snapshot, which clears both watch maps and disarms the CPU's reports.
        Publish();
        return true;
    });
}

std::vector<BreakPointInfo> CDebugger::GetBreakpoints() const {
    // The lock keeps the list itself steady. The hit fields are atomics because the emulation
    // thread writes them without taking it.
    std::lock_guard<std::mutex> l(m_listLock);
    std::vector<BreakPointInfo> out;
    out.reserve(m_breakPoints.size());
    for (const auto& bp : m_breakPoints) {
        out.push_back(BreakPointInfo{bp->Type, bp->AccessMask, bp->Address, bp->Enabled.load(),
                                     bp->HitIndicator.load(), bp->HitAccess.load(), bp->HitInstruction.load()});
    }
    return out;
}

// ------------------------------------------------- hooks of the CPU ---

void CDebugger::OnMemoryAccess(uint16_t addr, int32_t instructionAddress, unsigned access) {
    const Snapshot* s = m_snapshot.load(std::memory_order_acquire);
    // One bit test turns away unwatched addresses, so the entries are walked only when at least
    // one matches the address.
    if (!Snapshot::Test(s->memoryMap, addr)) {
        return;
    }
    for (const Snapshot::Entry& e : s->memory) {
        // Every bit of the access must be in the mask. Access 2 hits a breakpoint with mask 3,
        // since 3 & 2 is 2; access 0x8002 misses it, since 3 & 0x8002 is 2, and needs a mask
        // holding 0x8000 as well.
        if (e.address == addr && (access & unsigned(e.mask)) == access) {
            e.bp->HitAccess.store(int(access), std::memory_order_relaxed);
            e.bp->HitInstruction.store(instructionAddress, std::memory_order_relaxed);
            // The release store comes after the two details, so whoever takes the mark also sees
            // the access and instruction that belong to it.
            e.bp->HitMark.store(true, std::memory_order_release);
            m_anyPending.store(true, std::memory_order_release);
            // Only the first match in list order is marked; a later breakpoint that also covers
            // this access records nothing.
            return;
        }
    }
}

void CDebugger::OnStepDone(uint16_t pc, int32_t instructionAddress) {
    const Snapshot* s = m_snapshot.load(std::memory_order_acquire);
    if (!Snapshot::Test(s->execMap, pc)) {
        return;
    }
    for (const Snapshot::Entry& e : s->exec) {
        // AddAddressBreakpoint refuses duplicates, so at most one entry can match.
        if (e.address == pc) {
            e.bp->HitAccess.store(0, std::memory_order_relaxed);
            e.bp->HitInstruction.store(instructionAddress, std::memory_order_relaxed);
            e.bp->HitMark.store(true, std::memory_order_release);
            m_anyPending.store(true, std::memory_order_release);
            return;
        }
    }
}

void CDebugger::OnTrapEntry(const CallFrame& frame) {
    const StepKind mode = StepMode.load(std::memory_order_relaxed);
    // Frames are collected only while stepping out or over; the other step modes leave the call
    // stack as it is.
    if (mode == StepKind::Out || mode == StepKind::Over) {
        std::lock_guard<std::mutex> l(g_CallStackLock);
        g_CallStack.push_back(frame);
    }
}

// ------------------------------------------------- link of the loop ---

bool CDebugger::HasBreakpoints() const {
    const Snapshot* s = m_snapshot.load(std::memory_order_acquire);
    // Disabled breakpoints never enter the snapshot, so a list with nothing enabled counts as
    // having none.
    return !s->exec.empty() || !s->memory.empty();
}

bool CDebugger::TakePendingHits() {
    if (!m_anyPending.load(std::memory_order_acquire)) {
        return false;
    }
    // The flag is cleared before the marks are read. A hit that lands during the scan sets it
    // again and is found by the next call; clearing it afterwards could wipe out that notice.
    m_anyPending.store(false, std::memory_order_relaxed);
    const Snapshot* s = m_snapshot.load(std::memory_order_acquire);
    bool any = false;
    for (const auto& bp : s->keep) {
        // The exchange takes the mark, so one hit is reported once.
        if (bp->HitMark.exchange(false, std::memory_order_acq_rel)) {
            bp->HitIndicator.store(true, std::memory_order_relaxed);
            any = true;
        }
    }
    // This can be false although the flag was set: if the breakpoint was hit and then disabled or
    // removed, it is no longer in the snapshot's keep list.
    return any;
}

void CDebugger::ClearHitMarks() {
    std::lock_guard<std::mutex> l(m_listLock);
    for (const auto& bp : m_breakPoints) {
        // Only the indicator of the last stop is reset; a pending HitMark stays for
        // TakePendingHits.
        bp->HitIndicator.store(false, std::memory_order_relaxed);
    }
}

uint16_t CDebugger::GetInstructionFlags(uint16_t instruction) const {
    const InstructionDescriptor* d = FindDescriptor(instruction);
    return d ? d->flags : 0;
}

// ------------------------------------------------------------- listing ---

int CDebugger::DisassembleInstruction(uint16_t address, std::wstring& text, uint16_t* words) {
    return ::DisassembleInstruction(m_listing, address, text, words);
}

DecodeContext CDebugger::MakeContext() const {
    DecodeContext c;
    c.Target = &m_target;
    return c;
}

int CDebugger::AssembleLine(uint16_t address, uint16_t* words, std::wstring_view text) const {
    return ::AssembleLine(address, words, text, AssemblerOptions::FromConfig());
}

// ------------------------------------------------------------ commands ---

void CDebugger::Resume(int32_t stopAddress) {
    // Tables retired while the CPU was running are released here, before the next run. The check
    // comes first so that an ordinary resume does not hold the CPU.
    if (HasRetiredTables()) {
        WithCpuHeld([] {
            ReleaseRetiredTables();
            return true;
        });
    }
    m_platform.RunUntil(stopAddress);
}

void CDebugger::StopOrContinue() {
    if (!m_platform.GetBoard()) {
        return;
    }
    if (m_platform.IsStoppedInDebugger()) {
        Resume(-1);
    } else {
        m_platform.BreakIntoDebugger();
    }
}

void CDebugger::StepInto() {
    if (!m_platform.IsStoppedInDebugger()) {
        return;
    }
    // The mode is stored before Resume, since the emulation thread may read it as soon as it runs.
    StepMode.store(StepKind::Into);
    Resume(-1);
}

void CDebugger::StepOut() {
    if (!m_platform.IsStoppedInDebugger()) {
        return;
    }
    StepMode.store(StepKind::Out);
    Resume(-1);
}

// Returns the address where a step over should stop, and in stepMode whether trap frames must be
// collected on the way. Nothing is resumed or stored in StepMode, so it can be called just to look
// ahead.
uint16_t CDebugger::PredictStepOver(StepKind& stepMode) {
    const CCPU& cpu = m_platform.GetCPU();
    const uint16_t a = cpu.GetPC();
    const uint16_t op = m_platform.PeekWord(a);
    const InstructionDescriptor* d = FindDescriptor(op);
    DecodeContext& c = m_stepping;
    c.Opcode = op;
    // The address behind the opcode, wrapping at 64K: an opcode at 0177776 gives 0.
    c.NextWord = uint16_t(a + 2);
    stepMode = StepKind::Run;
    if (!d) {
        return kUnknownAddress;
    }
    if (d->flags & DF_STEPOVER) {
        stepMode = StepKind::Over;
        // The length counts bytes: an instruction at 01000 with length 4 stops at 01004.
        return uint16_t(a + d->length(c));
    }
    // A loop instruction stops at the address behind it even if it would branch back now, so the
    // remaining passes run within one command.
    if (d->flags & DF_LOOP) {
        return uint16_t(a + d->length(c));
    }
    // A conditional branch sees the PSW the CPU's branch will see: the C bug
    // hides C from the instruction after SWAB, MFPS or MOVB into a register,
    // when the processor emulates it.
    c.PswCopy = cpu.GetPSW();
    if (cpu.GetOptions().emulateCBug && cpu.GetCBugPending()) {
        // Bit 0 of the PSW is C: a PSW of 011 becomes 010, and a branch that tests C is predicted
        // as not carried.
        c.PswCopy &= uint16_t(~1u);
    }
    // m_stepping is reused by every prediction, so this must not carry over from the one before.
    c.CarryCleared = false;
    return d->nextAddress(c);
}

void CDebugger::StepOver() {
    if (!m_platform.IsStoppedInDebugger()) {
        return;
    }
    StepKind mode = StepKind::Run;
    const uint16_t target = PredictStepOver(mode);
    // Old frames are dropped before the run, so the stack holds only those from this step over.
    if (mode == StepKind::Over) {
        std::lock_guard<std::mutex> l(g_CallStackLock);
        g_CallStack.clear();
    }
    StepMode.store(mode);
    Resume(target);
}

void CDebugger::RunToLine(std::optional<uint16_t> selected) {
    if (!selected || !m_platform.IsStoppedInDebugger()) {
        return;
    }
    StepMode.store(StepKind::Run);
    Resume(*selected);
}

void CDebugger::ToggleBreakpoint(std::optional<uint16_t> selected) {
    if (!selected) {
        return;
    }
    // Adding fails only when the address already has a breakpoint, enabled or not, and then it is
    // removed.
    if (!AddAddressBreakpoint(*selected)) {
        RemoveAddressBreakpoint(*selected);
    }
    Host().OnBreakpointRefresh();
}

// ----------------------------------------------------------- registers ---

namespace {
// The system-register pane's rows, by row number: the names of the board's
// and the CPU's register-table rows they show.
constexpr const wchar_t* kSystemRows[] = {
    L"177660",    L"177662|Чт", L"177662|Зп", L"177664",    L"177700",     L"177702",      L"177704",      L"177706",
    L"177710",    L"177712",    L"177714|Чт", L"177714|Зп", L"177716|Чт",  L"177716|ЗпЗ",  L"177716|ЗпП",
};
// Taken from the array, so the range check in SystemRow follows when a row is added. The array's
// order is the row numbering callers use.
constexpr int kSystemRowCount = int(sizeof(kSystemRows) / sizeof(kSystemRows[0]));
// The IDE pane's register rows.
constexpr const wchar_t* kHddRows[] = {L"1F0", L"1F1", L"1F2", L"1F3", L"1F4", L"1F5", L"1F6", L"1F7", L"3F6", L"3F7"};
constexpr int kHddRowCount = int(sizeof(kHddRows) / sizeof(kHddRows[0]));
}  // namespace

const RegisterRow* CDebugger::SystemRow(int row) {
    if (row < 0 || row >= kSystemRowCount) {
        return nullptr;
    }
    // The board's table is asked first and the CPU's second, so a name present in both shows the
    // board's row. Without a board only the CPU's rows are found.
    if (CBK001001* board = m_platform.GetBoard()) {
        if (const RegisterRow* r = board->Registers().Find(kSystemRows[row])) {
            return r;
        }
    }
    return m_platform.GetCPU().Registers().Find(kSystemRows[row]);
}

uint16_t CDebugger::GetSysRegValue(int row) {
    const RegisterRow* r = SystemRow(row);
    // A row that is not found and a register that holds 0 give the same result.
    return r ? r->get() : 0;
}

bool CDebugger::DebugWriteSystemRegister(int row, uint16_t value) {
    const RegisterRow* r = SystemRow(row);
    return r && WriteRegister(*r, value);
}

bool CDebugger::WriteRegister(const RegisterRow& row, uint16_t value) {
    // Tested before the CPU is held, so a row that is only shown does not interrupt the machine.
    if (!row.Writable()) {
        return false;
    }
    return WithCpuHeld([&] {
        row.set(value);
        return true;
    });
}

uint16_t CDebugger::GetHDDRegValue(int drive, int reg, bool writeView) {
    CBKMPIDevice* fdd = m_platform.GetFDD();
    if (!fdd || reg < 0 || reg >= kHddRowCount) {
        return 0;
    }
    const RegisterRow* r =
        fdd->Registers().Find(kHddRows[reg], writeView ? RegisterSide::Write : RegisterSide::Read, unsigned(drive & 1));
    return r ? r->get() : 0;
}

uint16_t CDebugger::DebugReadAzbkWord(uint16_t address) {
    CBKMPIDevice* card = m_platform.GetAZBK();
    if (!card) {
        return 0;
    }
    // Starts at 0, which is the result if ReadIO stores nothing.
    uint16_t v = 0;
    card->ReadIO(address, v, 2);
    return v;
}
