#pragma once
// What the CPU reports to the debugger. The debugger implements it; with no
// hooks installed, or nothing armed, the CPU calls none of it on its hot path.
#include <cstdint>

// Access codes of OnMemoryAccess.
enum : unsigned {
    CPU_ACCESS_READ = 1,         // word read, instruction fetches included
    CPU_ACCESS_WRITE = 2,        // word write
    CPU_ACCESS_BYTE = 0x8000,
    CPU_ACCESS_READ_BYTE = 0x8001,
    CPU_ACCESS_WRITE_BYTE = 0x8002,
};

// One frame of the step-out and step-over tracking.
struct CallFrame {
    int32_t instructionAddress = 0;  // 0x10000000 | vector for a trap entry
    uint16_t instruction = 0;        // 0177777 for a trap entry
    uint16_t spAtFetch = 0;
    uint16_t spAfter = 0;
};

class CCPUDebugHooks {
public:
    virtual ~CCPUDebugHooks() = default;
    // Before every memory access of the CPU while memory watching is armed:
    // the address, the instruction address and the access code. It must not
    // throw and never refuses the access.
    virtual void OnMemoryAccess(uint16_t addr, int32_t instructionAddress, unsigned access) {
        (void)addr, (void)instructionAddress, (void)access;
    }
    // After every step while step watching is armed: the new PC and the
    // instruction address of the step (address breakpoints are matched here).
    virtual void OnStepDone(uint16_t pc, int32_t instructionAddress) { (void)pc, (void)instructionAddress; }
    // Every trap or interrupt entry, after PSW and PC are pushed (the
    // debugger keeps the frame in step-out and step-over modes).
    virtual void OnTrapEntry(const CallFrame& frame) { (void)frame; }
};
