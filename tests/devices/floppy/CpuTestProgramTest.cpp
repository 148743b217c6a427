// CPUTEST on a BK-0011M with its floppy controller. The processor has no
// FIS: the program points the reserved-instruction vector at 0160016, the
// FIS emulator of the controller's 326 ROM, and times 25600 FMUL/FDIV
// against the frame interrupt to tell the clock.
#include <gtest/gtest.h>

#include <regex>

#include "devices/BusDevices.h"
#include "devices/floppy/FDDStd.h"
#include "tests/core/bk11/Bk11Rig.h"
#include "tests/core/machine/CpuTestPrinter.h"

using namespace machine;

TEST(CpuTestProgramTest, EveryCheckPassesOnTheBK0011MWithItsController) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("programs/testbench/cputest.bin");
    RegisterBusDevices();
    const auto dir = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(dir);
    SetRomKey(40099, Rom("disk_326.rom"));  // "FDD KNGMD"
    for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
    Machine m(16);  // "BK-0011M_FDD"
    ASSERT_EQ(m.p->GetCurrentFrequency(), 4000000);
    m.RunSeconds(3.0);
    PokeCpuTest(*m.p);
    CEmtPrintHook hook(*m.p);
    m.Cpu().SetDebugHooks(&hook);
    m.Cpu().SetRegister(6, 01000);
    m.Cpu().SetPC(01000);  // as the monitor's S command starts it
    for (int s = 0; s < 150 && hook.text.find(" Mhz") == std::string::npos; ++s) {
        m.RunSeconds(1.0);
    }
    m.Cpu().SetDebugHooks(nullptr);

    std::map<int, std::string> result = CpuTestResults(hook.text);
    ASSERT_EQ(result.size(), 8u) << hook.text;
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(result[n], "pass") << "check #" << n;
    }
    std::smatch clock;
    ASSERT_TRUE(std::regex_search(hook.text, clock, std::regex(R"(Detected CPU clock:\s*([0-9.]+) Mhz)")))
        << hook.text;
    std::printf("Detected CPU clock: %s MHz\n", clock[1].str().c_str());
    EXPECT_NEAR(std::stod(clock[1]), 4.0, 0.15);
}
