#pragma once
// The debugger object: the breakpoint list, the stepping commands, the
// listing's decode context, the line assembler and the register accessors
// of the register panes.
//
// Contents, by the file that defines each group:
//   InstructionTable.cpp  the 65536-entry table and its rules
//   Disassembler.cpp      the listing line and its operand forms
//   Assembler.cpp         the line assembler
//   Debugger.cpp          this class: breakpoints, hooks, commands, registers
//
// Threads: the commands, the breakpoint edits and the accessors run on the
// UI thread. The CPU's hooks (memory accesses, the new PC of every step,
// trap entries) and the loop's link (pending hits, instruction flags) run
// on the emulation thread. The emulation thread reads the breakpoints
// through an immutable snapshot that every edit replaces; an edit holds the
// CPU suspended while it swaps the snapshot, so the old one is never in use
// when it is freed. With no breakpoint armed the CPU reports nothing, and
// its access path costs one relaxed flag test.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/CPUDebugHooks.h"
#include "core/Platform.h"
#include "core/PlatformLinks.h"
#include "core/RegisterTable.h"
#include "debugger/Assembler.h"
#include "debugger/InstructionTable.h"

enum : int { BPT_ADDRESS = 1, BPT_MEMORY = 2 };
// Access mask bits of a memory breakpoint.
enum : int { BPT_READ = 1, BPT_WRITE = 2, BPT_BYTE = 0x8000 };

// One breakpoint. The hit record is written by the emulation thread.
class CBreakPoint {
public:
    CBreakPoint(int type, uint16_t address, int accessMask) : Type(type), AccessMask(accessMask), Address(address) {}

    const int Type;
    const int AccessMask;              // BPT_READ, BPT_WRITE, BPT_BYTE (memory breakpoints)
    const uint16_t Address;
    std::atomic<bool> Enabled{true};
    std::atomic<int> HitAccess{0};      // access code of the hit; 0 for an address hit
    std::atomic<int32_t> HitInstruction{0};  // 0x10000000 | vector during a trap entry
    std::atomic<bool> HitMark{false};       // pending: set at the hit, taken by the loop
    std::atomic<bool> HitIndicator{false};  // this breakpoint stopped the machine
};

// A copy of one breakpoint for the panes.
struct BreakPointInfo {
    int type = 0;
    int accessMask = 0;
    uint16_t address = 0;
    bool enabled = false;
    bool hit = false;
    int hitAccess = 0;
    int32_t hitInstruction = 0;
};

// The platform's machine as the instruction table's rules read it.
class CPlatformTarget : public CDebugTarget {
public:
    explicit CPlatformTarget(CPlatform& p) : m_p(p) {}
    uint16_t PeekWord(uint16_t addr) const override;
    uint16_t GetRegister(int n) const override;
    uint16_t GetPSW() const override;

private:
    CPlatform& m_p;
};

class CDebugger final : public CCPUDebugHooks, public CDebuggerLink {
public:
    // Builds the instruction table when there is none and attaches itself to
    // the platform's CPU and loop (the machine must not be running).
    explicit CDebugger(CPlatform& platform);
    ~CDebugger() override;
    CDebugger(const CDebugger&) = delete;
    CDebugger& operator=(const CDebugger&) = delete;

    // --- instruction table ---
    // From the settings now; see ::BuildInstructionTable.
    bool BuildInstructionTable(bool rebuild);
    // The rebuild after every full settings load (call once at start).
    void BindSettings();

    // --- breakpoints (UI thread) ---
    // False when an address breakpoint with that address exists.
    bool AddAddressBreakpoint(uint16_t address);
    bool RemoveAddressBreakpoint(uint16_t address);
    // False when a memory breakpoint with that address and mask exists.
    bool AddMemoryBreakpoint(uint16_t address, int accessMask);
    bool RemoveMemoryBreakpoint(uint16_t address, int accessMask);
    // By list position; false for a position that does not exist.
    bool SetBreakpointEnabled(size_t index, bool enabled);
    bool RemoveBreakpointAt(size_t index);
    void RemoveAllBreakpoints();
    std::vector<BreakPointInfo> GetBreakpoints() const;

    // --- the listing ---
    // The listing pane's line at `address` (its own decode context).
    int DisassembleInstruction(uint16_t address, std::wstring& text, uint16_t* words);
    DecodeContext& ListingContext() { return m_listing; }
    // A fresh context on this machine for another caller of the
    // disassembler (breakpoint pane, printing).
    DecodeContext MakeContext() const;
    // The line assembler with the settings' instruction groups.
    int AssembleLine(uint16_t address, uint16_t* words, std::wstring_view text) const;

    // --- commands of the main frame ---
    // Stop or continue (Alt+F9); nothing without a board.
    void StopOrContinue();
    // F11, Shift+F11, F10: only while stopped.
    void StepInto();
    void StepOut();
    void StepOver();
    // Ctrl+F10 to the selected line; nothing without a selected line.
    void RunToLine(std::optional<uint16_t> selected);
    // F9 on the selected line; nothing without a selected line.
    void ToggleBreakpoint(std::optional<uint16_t> selected);
    // The stop address step over would run to from the current PC, and the
    // step mode it would set (tests and the listing's marker).
    uint16_t PredictStepOver(StepKind& stepMode);

    // --- register accessors ---
    // Rows 0-14 of the system-register pane, looked up in the board's and
    // the CPU's register tables; 0 for other rows, and for the board's rows
    // when there is no board.
    uint16_t GetSysRegValue(int row);
    // Writes a row through its table with the CPU suspended; false when
    // nothing was written (a row that does not exist, or a board row
    // without a board).
    bool DebugWriteSystemRegister(int row, uint16_t value);
    // Register row 0-9 (1F0-1F7, 3F6, 3F7) of IDE drive 0 or 1 as read
    // (`writeView` false) or as written, from the floppy controller's
    // table; 0 without a controller with the drives.
    uint16_t GetHDDRegValue(int drive, int reg, bool writeView);
    // The AZBK card's register without side effects; 0 without a card.
    uint16_t DebugReadAzbkWord(uint16_t address);
    // A row of a register table written through its setter with the CPU
    // held still; false for a row that is only shown.
    bool WriteRegister(const RegisterRow& row, uint16_t value);

    // --- CCPUDebugHooks (emulation thread) ---
    void OnMemoryAccess(uint16_t addr, int32_t instructionAddress, unsigned access) override;
    void OnStepDone(uint16_t pc, int32_t instructionAddress) override;
    void OnTrapEntry(const CallFrame& frame) override;

    // --- CDebuggerLink (emulation thread, and run control) ---
    bool HasBreakpoints() const override;
    bool TakePendingHits() override;
    void ClearHitMarks() override;
    uint16_t GetInstructionFlags(uint16_t instruction) const override;

private:
    struct Snapshot;
    // Replaces the snapshot after an edit of the list (lock held) and arms
    // the CPU's reports for what is enabled.
    void Publish();
    // Runs an edit with the CPU held still when it runs.
    template <class F>
    auto WithCpuHeld(F&& f);
    bool CpuMayStep() const;
    // The row of the system-register pane's row number, or null.
    const RegisterRow* SystemRow(int row);
    void Resume(int32_t stopAddress);

    CPlatform& m_platform;
    CPlatformTarget m_target;
    mutable std::mutex m_listLock;
    std::list<std::shared_ptr<CBreakPoint>> m_breakPoints;
    std::atomic<const Snapshot*> m_snapshot{nullptr};
    std::unique_ptr<Snapshot> m_snapshotOwner;
    std::atomic<bool> m_anyPending{false};  // some hit mark is set
    DecodeContext m_listing;  // the disassembly pane's
    DecodeContext m_stepping; // the step-over command's
    bool m_boundSettings = false;  // BindSettings set the settings' rebuild hook
};
