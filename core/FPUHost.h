#pragma once
// What the floating-point unit uses of its processor. The CPU implements it;
// the unit's tests drive the unit through a small fake.
#include <cstdint>

class IFPUHost {
public:
    // Register R0-R7 (R7 is the PC).
    virtual uint16_t GetRegister(int n) const = 0;
    virtual void SetRegister(int n, uint16_t value) = 0;
    virtual uint16_t GetPSW() const = 0;
    virtual void SetPSW(uint16_t value) = 0;
    // The processor's own memory paths: its internal registers, the
    // debugger's memory breakpoints and the bus, with the waits counted into
    // the current instruction. They throw CExceptionHalt on a bus error.
    virtual uint16_t ReadWord(uint16_t addr) = 0;
    virtual void WriteWord(uint16_t addr, uint16_t value) = 0;
    // A normal trap through the vector (PSW and PC pushed, new ones loaded).
    virtual void TrapToVector(uint16_t vector) = 0;

protected:
    ~IFPUHost() = default;
};
