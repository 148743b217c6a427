#pragma once
// The debugger's view of every one of the 65536 instruction words of the
// K1801VM1: how the word is written in a listing, how long the instruction
// is, where execution goes after it, and how it moves through calls and
// returns.
//
// One entry per word, found by indexing the table with the word itself. The
// entry's three operations work on a decode context that belongs to the
// caller: the listing pane, the breakpoint pane, printing and the step-over
// command each keep their own, so the compare and floating-point letters of
// one listing never leak into another.
//
// The table is built whole and then published with one atomic store, so the
// emulation thread (which reads the flags of each executed word while a step
// out or step over runs) sees either the old table or the new one, never a
// half-built one. The old table is freed only once the CPU is known not to
// be stepping.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/PlatformLinks.h"  // DF_CALL, DF_RETURN

// Flow flags of a descriptor (DF_CALL 2 and DF_RETURN 4 come from the core).
inline constexpr uint16_t DF_STEPOVER = 1;  // step over runs to the instruction that follows in memory
inline constexpr uint16_t DF_LOOP = 8;      // SOB: step over runs to the instruction that follows it

// What the next-address rules read of the machine: registers, the PSW and
// memory without side effects.
class CDebugTarget {
public:
    virtual ~CDebugTarget() = default;
    virtual uint16_t PeekWord(uint16_t addr) const = 0;
    virtual uint16_t GetRegister(int n) const = 0;
    virtual uint16_t GetPSW() const = 0;
};

// The decode state one caller of the table works with.
struct DecodeContext {
    uint16_t Opcode = 0;
    uint16_t NextWord = 0;        // address of the word after the opcode
    uint16_t PswCopy = 0;         // PSW for conditional branches
    bool CarryCleared = false;    // the prediction saw a C-bug instruction with a register destination
    bool AfterCompare = false;    // the instruction just listed was CMP or CMPB
    bool PrevAfterCompare = false;
    bool FpuDouble = false;       // F/D letter of the floating-point mnemonics
    bool FpuLong = false;         // I/L letter
    std::wstring Mnemonic;
    std::wstring Operands;
    const CDebugTarget* Target = nullptr;  // memory and registers
};

struct InstructionDescriptor {
    const wchar_t* mnemonic;                            // 6 characters, blank padded
    int (*length)(const DecodeContext&);                // bytes: 2, 4, 6 or 10
    uint16_t (*nextAddress)(DecodeContext&);            // 0177777 when unknown
    int (*format)(DecodeContext&, uint16_t* words);     // extra words consumed
    uint16_t flags;                                     // DF_*
};

// The options the table is built from.
struct InstructionTableOptions {
    bool enableMMG = false;  // "Enable MMG Instructions"
    bool enableEIS = false;  // "Enable EIS Instructions"
    bool enableFIS = false;  // "Enable FIS Instructions"
    bool enableFPU = false;  // "Enable FPU Instructions"
    bool vm1g = false;       // "Emulate CPU 1801VM1G"
    bool emulateEIS = false; // "Emulate EIS Instructions Set"
    bool emulateFIS = false; // "Emulate FIS Instructions Set"
    bool emulateFPU = false; // "Emulate FPU Instructions Set"
    // The settings' values now.
    static InstructionTableOptions FromConfig();
};

inline constexpr uint16_t kUnknownAddress = 0177777;

// The published table (null until the first build, or after a failed one).
extern std::atomic<const InstructionDescriptor*> g_InstructionTable;

inline const InstructionDescriptor* InstructionTable() { return g_InstructionTable.load(std::memory_order_acquire); }

// Builds a table from the options and publishes it; the table it replaces is
// kept until ReleaseRetiredTables. With `rebuild` false, nothing happens when
// a table exists. False (and message 40284) when memory runs out; the
// published table is then left as it was.
bool BuildInstructionTable(bool rebuild, const InstructionTableOptions& options);
// Frees replaced tables. Call only while no thread can be reading one (the
// CPU suspended or never started).
void ReleaseRetiredTables();
bool HasRetiredTables();

// The descriptor of a word in the published table; null without a table.
inline const InstructionDescriptor* FindDescriptor(uint16_t opcode) {
    const InstructionDescriptor* t = InstructionTable();
    return t ? &t[opcode] : nullptr;
}
