#pragma once
// A small processor for driving the floating-point unit: eight registers,
// a PSW, 64 KB of memory, a record of accesses and traps, and addresses that
// fail like an unanswered bus access.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/ExceptionHalt.h"
#include "core/FPU.h"

class FakeFPUHost final : public IFPUHost {
public:
    struct Trap {
        uint16_t vector;
        uint16_t pc;
    };

    uint16_t GetRegister(int n) const override { return regs[n]; }
    void SetRegister(int n, uint16_t value) override { regs[n] = value; }
    uint16_t GetPSW() const override { return psw; }
    void SetPSW(uint16_t value) override { psw = value; }

    uint16_t ReadWord(uint16_t addr) override
    {
        reads.push_back(addr);
        if (busErrors.count(addr))
            throw CExceptionHalt(addr, L"Can't read this address.");
        return Peek(addr);
    }
    void WriteWord(uint16_t addr, uint16_t value) override
    {
        writes.push_back(addr);
        if (busErrors.count(addr))
            throw CExceptionHalt(addr, L"Can't write this address.");
        Poke(addr, value);
    }
    void TrapToVector(uint16_t vector) override { traps.push_back({vector, regs[7]}); }

    // Little-endian words at any address, as the bus would see them.
    uint16_t Peek(uint16_t addr) const
    {
        return static_cast<uint16_t>(mem[addr] | (mem[static_cast<uint16_t>(addr + 1)] << 8));
    }
    void Poke(uint16_t addr, uint16_t value)
    {
        mem[addr] = static_cast<uint8_t>(value);
        mem[static_cast<uint16_t>(addr + 1)] = static_cast<uint8_t>(value >> 8);
    }

    std::array<uint16_t, 8> regs{};
    uint16_t psw = 0;
    std::array<uint8_t, 0x10000> mem{};
    std::vector<uint16_t> reads;
    std::vector<uint16_t> writes;
    std::vector<Trap> traps;
    std::set<uint16_t> busErrors;
};

// Instruction words.
namespace fpop {
constexpr uint16_t CFCC = 0170000, SETF = 0170001, SETI = 0170002, SETD = 0170011, SETL = 0170012;
constexpr uint16_t LDFPS = 0170100, STFPS = 0170200, STST = 0170300;
constexpr uint16_t CLRF = 0170400, TSTF = 0170500, ABSF = 0170600, NEGF = 0170700;
constexpr uint16_t MULF = 0171000, MODF = 0171400, ADDF = 0172000, LDF = 0172400;
constexpr uint16_t SUBF = 0173000, CMPF = 0173400, STF = 0174000, DIVF = 0174400;
constexpr uint16_t STEXP = 0175000, STCFI = 0175400, STCFD = 0176000, LDEXP = 0176400;
constexpr uint16_t LDCIF = 0177000, LDCDF = 0177400;

// base | AC << 6 | mode << 3 | register
constexpr uint16_t Op(uint16_t base, int ac, int mode, int reg)
{
    return static_cast<uint16_t>(base | (ac << 6) | (mode << 3) | reg);
}
} // namespace fpop

// FP11 bit patterns as the unit holds them: first word in bits 48-63.
constexpr uint64_t PatD(int sign, int exponent, uint64_t fraction55)
{
    return (static_cast<uint64_t>(sign) << 63) | (static_cast<uint64_t>(exponent) << 55) | fraction55;
}
constexpr uint64_t PatF(int sign, int exponent, uint32_t fraction23)
{
    return PatD(sign, exponent, static_cast<uint64_t>(fraction23) << 32);
}
// Small numbers with few fraction bits: value = sign * (mantissa / 2^bits) * 2^exp,
// written out by hand so that no host floating point is involved.
// One = 0.5 * 2^1: exponent field 129, fraction 0.
constexpr uint64_t ONE = PatF(0, 129, 0);
constexpr uint64_t TWO = PatF(0, 130, 0);
constexpr uint64_t HALF = PatF(0, 128, 0);
constexpr uint64_t QUARTER = PatF(0, 127, 0);
constexpr uint64_t THREE_QUARTERS = PatF(0, 128, 1u << 22);  // 0.11b
constexpr uint64_t MINUS_ZERO = PatF(1, 0, 0);

class FPUTest : public ::testing::Test {
protected:
    static constexpr uint16_t START = 01000;

    // Puts the instruction and the words after it at START and runs it.
    int Run(uint16_t instr, std::initializer_list<uint16_t> following = {})
    {
        host.Poke(START, instr);
        uint16_t addr = START + 2;
        for (uint16_t w : following) {
            host.Poke(addr, w);
            addr += 2;
        }
        host.regs[7] = START;
        return fpu.Execute(instr);
    }

    void SetFPS(uint16_t fps) { fpu.SetFPS(fps); }
    uint16_t Codes() const { return fpu.GetFPS() & 017; }

    void PutFloat(uint16_t addr, uint64_t pattern, int words)
    {
        for (int i = 0; i < words; ++i)
            host.Poke(static_cast<uint16_t>(addr + 2 * i), static_cast<uint16_t>(pattern >> (48 - 16 * i)));
    }
    uint64_t GetFloat(uint16_t addr, int words) const
    {
        uint64_t v = 0;
        for (int i = 0; i < words; ++i)
            v |= static_cast<uint64_t>(host.Peek(static_cast<uint16_t>(addr + 2 * i))) << (48 - 16 * i);
        return v;
    }

    bool Trapped() const { return !host.traps.empty(); }

    FakeFPUHost host;
    CFPU fpu{host};
};

inline std::string Octal(uint64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llo", static_cast<unsigned long long>(v));
    return buf;
}

inline std::string Words(uint64_t pattern)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%06o %06o %06o %06o", static_cast<unsigned>(pattern >> 48),
                  static_cast<unsigned>((pattern >> 32) & 0xFFFF),
                  static_cast<unsigned>((pattern >> 16) & 0xFFFF), static_cast<unsigned>(pattern & 0xFFFF));
    return buf;
}
