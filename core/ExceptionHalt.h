#pragma once
// The bus error. Thrown by the system bus when no device answers an access;
// the emulation loop catches it around the instruction step and turns it into
// the CPU's bus-error request (or a stop in the debugger).
#include <cstdint>
#include <string>

class CExceptionHalt {
public:
    CExceptionHalt(uint16_t addr, std::wstring message)
        : m_addr(addr), m_strMessage(std::move(message)) {}
    virtual ~CExceptionHalt() = default;

    uint16_t m_addr;           // the bus address of the failed access
    std::wstring m_strMessage; // "Can't read this address." / "Can't write this address."
};
