#pragma once
// CPUTEST ("K1801BM1 compatibility test v0.4") prints through the system
// ROM's EMT 20 and EMT 16. The tests read the text there, as the user reads
// it off the screen, and pick out the "check #NN - ... pass/FAIL" lines.
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "MachineRig.h"
#include "base/BinFile.h"

namespace machine {

// Keeps what the program prints with EMT 20 (string at R1, ended by the
// byte in R2's high half when R2's low half is 0, else R2's low half long)
// and EMT 16 (the character in R0).
class CEmtPrintHook : public CCPUDebugHooks {
public:
    explicit CEmtPrintHook(CPlatform& p) : m_p(p) {}
    void OnTrapEntry(const CallFrame& frame) override {
        if (frame.instructionAddress != int32_t(0x10000000 | 030)) {
            return;
        }
        const uint16_t ret = m_p.PeekWord(frame.spAfter);
        const uint16_t emt = m_p.PeekWord(uint16_t(ret - 2));
        CCPU& cpu = m_p.GetCPU();
        if (emt == 0104016) {
            text += char(cpu.GetRegister(0) & 0177);
        } else if (emt == 0104020) {
            const uint16_t r2 = cpu.GetRegister(2);
            uint16_t a = cpu.GetRegister(1);
            for (int n = 0; n < 4096; ++n, ++a) {
                const uint8_t c = m_p.PeekByte(a);
                if ((r2 & 0377) ? n == (r2 & 0377) : c == (r2 >> 8)) break;
                text += char(c & 0177);
            }
        }
    }
    std::string text;

private:
    CPlatform& m_p;
};

// Puts the program into memory at its load address (0720; it starts at 01000).
inline void PokeCpuTest(CPlatform& p) {
    BinFileContents bin;
    ASSERT_EQ(ReadBinFile(testdata::Path("programs/testbench/cputest.bin"), true, bin), BinLoadError::None);
    ASSERT_EQ(bin.address, 0720);
    for (uint32_t i = 0; i < bin.length; ++i) {
        p.PokeByte(uint16_t(bin.address + i), bin.data[i]);
    }
}

// Check number -> "pass" or "FAIL", each printed as it is found.
inline std::map<int, std::string> CpuTestResults(const std::string& text) {
    std::map<int, std::string> result;
    const std::regex line(R"(check #(\d\d) - ([^.]*?)\s*\.\.\.\s*(pass|FAIL))");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        result[std::stoi((*it)[1])] = (*it)[3];
        std::printf("check #%s %-20s %s\n", (*it)[1].str().c_str(), (*it)[2].str().c_str(), (*it)[3].str().c_str());
    }
    return result;
}

}  // namespace machine
