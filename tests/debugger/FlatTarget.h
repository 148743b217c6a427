#pragma once
// 64 KB of words, eight registers and a PSW: the machine the table's rules
// and the disassembler read in the unit tests.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "debugger/InstructionTable.h"

struct FlatTarget : CDebugTarget {
    std::vector<uint16_t> mem = std::vector<uint16_t>(0100000, 0);
    uint16_t R[8] = {};
    uint16_t psw = 0;

    uint16_t PeekWord(uint16_t a) const override { return mem[a >> 1]; }
    uint16_t GetRegister(int n) const override { return R[n & 7]; }
    uint16_t GetPSW() const override { return psw; }

    void Load(uint16_t a, std::initializer_list<uint16_t> words) { Load(a, std::vector<uint16_t>(words)); }
    void Load(uint16_t a, const std::vector<uint16_t>& words) {
        for (uint16_t w : words) {
            mem[a >> 1] = w;
            a = uint16_t(a + 2);
        }
    }
};

// All eight options of the table from one number (bit order as listed).
inline InstructionTableOptions OptionsFromBits(unsigned bits) {
    InstructionTableOptions o;
    o.enableMMG = bits & 1;
    o.enableEIS = bits & 2;
    o.enableFIS = bits & 4;
    o.enableFPU = bits & 8;
    o.vm1g = bits & 16;
    o.emulateEIS = bits & 32;
    o.emulateFIS = bits & 64;
    o.emulateFPU = bits & 128;
    return o;
}
