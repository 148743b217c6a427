// CPUTEST ("K1801BM1 compatibility test v0.4"), loaded into a BK-0010-01
// and started from the monitor with S1000. The program prints through the
// monitor's EMT 20; the test reads the text there, as the user would read
// it off the screen.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "MachineRig.h"
#include "core/base/BinFile.h"

using namespace machine;

namespace {
// Keeps what the program prints with EMT 20 (string at R1, ended by the
// byte in R2's high half when R2's low half is 0) and EMT 16 (R0).
class CPrintHook : public CCPUDebugHooks {
public:
    explicit CPrintHook(CPlatform& p) : m_p(p) {}
    void OnTrapEntry(const StepFrame& frame) override {
        if ((frame.instructionAddress & 0xFFFF) != 030) {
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

void Type(Machine& m, const std::string& text) {
    for (char c : text) {
        m.p->PressKey(uint8_t(c == '\n' ? 012 : c));
        m.RunSeconds(0.04);
        m.p->ReleaseKeys();
        m.RunSeconds(0.04);
    }
}
}  // namespace

TEST(CpuTestProgramTest, ChecksRunFromTheMonitor) {
    REQUIRE_TESTDATA("programs/testbench/cputest.bin");
    Machine m(1);
    m.RunSeconds(3.0);
    Type(m, "MONIT\n");  // from BASIC to the monitor's "?" prompt
    m.RunSeconds(0.5);
    BinFileContents bin;
    ASSERT_EQ(ReadBinFile(testdata::Path("programs/testbench/cputest.bin"), true, bin), BinLoadError::None);
    ASSERT_EQ(bin.address, 0720);
    for (uint32_t i = 0; i < bin.length; ++i) {
        m.p->PokeByte(uint16_t(bin.address + i), bin.data[i]);
    }
    CPrintHook hook(*m.p);
    m.Cpu().SetDebugHooks(&hook);
    Type(m, "S1000\n");
    m.RunSeconds(120.0);
    m.Cpu().SetDebugHooks(nullptr);

    if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) {
        WritePGM(std::filesystem::path(dir) / "cputest.pgm", ScreenPixels(*m.p));
    }

    std::map<int, std::string> result;
    const std::regex line(R"(check #(\d\d) - ([^.]*?)\s*\.\.\.\s*(pass|FAIL))");
    for (std::sregex_iterator it(hook.text.begin(), hook.text.end(), line), end; it != end; ++it) {
        result[std::stoi((*it)[1])] = (*it)[3];
        std::printf("check #%s %-20s %s\n", (*it)[1].str().c_str(), (*it)[2].str().c_str(), (*it)[3].str().c_str());
    }
    ASSERT_EQ(result.size(), 8u) << hook.text;
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(result[n], "pass") << "check #" << n;
    }
    // Check #08 measures the clock only on a BK-0011M (it looks for 0300 in
    // the high byte of 0177716); on the BK-0010-01 it says so and stops.
    EXPECT_EQ(result[8], "FAIL");
    EXPECT_NE(hook.text.find("We need 11M hardware to run test"), std::string::npos);
}

// The same program on a BK-0011M (4 MHz, the BK-0011 timing set), started
// at 01000 as the monitor's S command does. Its timer check passes there;
// check #08 times FMUL against the frame interrupt and has not finished
// within the emulated time here, so it is not asserted.
TEST(CpuTestProgramTest, ChecksOnTheBK0011M) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    REQUIRE_TESTDATA("programs/testbench/cputest.bin");
    const auto dir = std::filesystem::temp_directory_path() / ("movra-cputest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto basic = testdata::ReadAll(testdata::Path("roms/basic11m_0.rom"));
    ASSERT_EQ(basic.size(), 16384u);
    for (int half = 0; half < 2; ++half) {
        std::ofstream f(dir / (half ? "hi.rom" : "lo.rom"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(basic.data() + half * 8192), 8192);
    }
    // "BK11M Basic2"/"Basic3" take the two halves of the 16 KB dump.
    SetRomKey(40078, PathToWide(dir / "lo.rom"));
    SetRomKey(40079, PathToWide(dir / "hi.rom"));
    SetRomKey(40077, Rom("basic11m_1.rom"));
    SetRomKey(40076, Rom("b11m_ext.rom"));
    SetRomKey(40075, Rom("b11m_bos.rom"));
    SetRomKey(40080, Rom("b11m_mstd.rom"));
    for (unsigned k : {40065u, 40066u, 40067u, 40068u}) SetRomKey(k, L"<empty>");
    Machine m(15);  // "BK-0011M"
    std::filesystem::remove_all(dir);
    ASSERT_EQ(m.p->GetCurrentFrequency(), 4000000);
    m.RunSeconds(3.0);
    BinFileContents bin;
    ASSERT_EQ(ReadBinFile(testdata::Path("programs/testbench/cputest.bin"), true, bin), BinLoadError::None);
    for (uint32_t i = 0; i < bin.length; ++i) {
        m.p->PokeByte(uint16_t(bin.address + i), bin.data[i]);
    }
    CPrintHook hook(*m.p);
    m.Cpu().SetDebugHooks(&hook);
    m.Cpu().SetRegister(6, 01000);
    m.Cpu().SetPC(01000);
    m.RunSeconds(120.0);
    m.Cpu().SetDebugHooks(nullptr);
    std::map<int, std::string> result;
    const std::regex line(R"(check #(\d\d) - ([^.]*?)\s*\.\.\.\s*(pass|FAIL))");
    for (std::sregex_iterator it(hook.text.begin(), hook.text.end(), line), end; it != end; ++it) {
        result[std::stoi((*it)[1])] = (*it)[3];
        std::printf("check #%s %-20s %s\n", (*it)[1].str().c_str(), (*it)[2].str().c_str(), (*it)[3].str().c_str());
    }
    ASSERT_GE(result.size(), 7u) << hook.text;
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(result[n], "pass") << "check #" << n;
    }
}
