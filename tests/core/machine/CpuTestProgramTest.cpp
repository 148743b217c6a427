// CPUTEST ("K1801BM1 compatibility test v0.4"), loaded into a BK-0010-01
// and started from the monitor with S1000. The BK-0011M run, which needs
// the floppy controller's ROM, is with the floppy tests.
#include <gtest/gtest.h>

#include "CpuTestPrinter.h"

using namespace machine;

namespace {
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
    PokeCpuTest(*m.p);
    CEmtPrintHook hook(*m.p);
    m.Cpu().SetDebugHooks(&hook);
    Type(m, "S1000\n");
    m.RunSeconds(120.0);
    m.Cpu().SetDebugHooks(nullptr);

    if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) {
        WritePGM(std::filesystem::path(dir) / "cputest.pgm", ScreenPixels(*m.p));
    }

    std::map<int, std::string> result = CpuTestResults(hook.text);
    ASSERT_EQ(result.size(), 8u) << hook.text;
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(result[n], "pass") << "check #" << n;
    }
    // Check #07 runs 65536 SOBs with the timer at 1/64 of 1/128 of the
    // clock and accepts at most 189 counts. The BK-0010 timing set gives
    // SOB 24 ticks: 65536 x 24 / 8192 = 192 counts, so the check fails on
    // this board (on the BK-0011M, SOB 21 gives 168 and it passes).
    EXPECT_EQ(result[7], "FAIL");
    // Check #08 measures the clock only on a BK-0011M (it looks for 0300 in
    // the high byte of 0177716); on the BK-0010-01 it says so and stops.
    EXPECT_EQ(result[8], "FAIL");
    EXPECT_NE(hook.text.find("We need 11M hardware to run test"), std::string::npos);
}
