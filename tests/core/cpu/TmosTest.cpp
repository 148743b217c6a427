// The DEC-style TMOS diagnostics of the 1801VM1 run on the RAM rig with the
// serial console. They print a pass marker after every pass and HALT with
// the failing fixture number in the word at 000402 on an error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CpuRig.h"
#include "common/TestData.h"

namespace {
struct TmosRun {
    std::string output;
    bool halted = false;
    uint16_t haltPC = 0;
    uint16_t fixture = 0;
    int passes = 0;
    int busErrors = 0;
};

TmosRun RunTmos(const std::filesystem::path& image, const std::string& marker, int wantPasses,
                long long maxTicks, unsigned ramPages = 7) {
    const auto bytes = testdata::ReadAll(image);
    CPUOptions opt;
    CpuRig rig(opt);
    auto* term = static_cast<CTestTerminal*>(rig.bus.AddDevice(std::make_unique<CTestTerminal>(&rig.cpu)));
    // 56 KB of RAM as on the DVK these tests were written for (or less); at
    // 0160000 and above only the console answers.
    for (unsigned p = ramPages; p < 8; ++p) {
        rig.board->SetMemMapEntry(p, MemMapEntry{false, false, p, p * 8192, 0});
    }
    for (size_t i = 0; i < bytes.size() && i < 0160000; ++i) {
        rig.board->GetMemory()[i] = bytes[i];
    }
    rig.cpu.ResetCore();
    rig.cpu.BusReset();
    rig.cpu.SetPC(0200);
    rig.cpu.SetPSW(0);
    TmosRun run;
    long long ticks = 0;
    while (ticks < maxTicks) {
        const int32_t t = rig.Step();
        ticks += t > 0 ? t : 1;
        term->Tick(t);
        if (rig.cpu.GetInstructionAddress() == (0x10000000 | 0160002)) {
            run.halted = true;
            run.haltPC = rig.board->Word(0177674);
            run.fixture = rig.board->Word(0402);
            break;
        }
        if (term->output.size() >= marker.size() &&
            term->output.compare(term->output.size() - marker.size(), marker.size(), marker) == 0 &&
            term->output.size() != run.output.size()) {
            run.output = term->output;
            if (++run.passes >= wantPasses) {
                break;
            }
        }
    }
    run.output = term->output;
    run.busErrors = rig.busErrors;
    return run;
}

std::string Printable(const std::string& s) {
    std::string out;
    for (char ch : s) {
        if (ch >= 32 && ch < 127) {
            out += ch;
        } else {
            out += "\\" + std::to_string(int(uint8_t(ch)));
        }
    }
    return out;
}

TEST(CpuTmos, Instructions791401PassesRepeatedly) {
    REQUIRE_TESTDATA("programs/tmos/791401.raw");
    const TmosRun r = RunTmos(testdata::Path("programs/tmos/791401.raw"), "\r\n\016k prohod", 3, 400000000LL);
    EXPECT_FALSE(r.halted) << "HALT at " << Octal(r.haltPC) << ", fixture " << Octal(r.fixture)
                           << ", output: " << Printable(r.output);
    EXPECT_EQ(r.passes, 3) << Printable(r.output);
}

TEST(CpuTmos, Memory791323On32KB) {
    REQUIRE_TESTDATA("programs/tmos/791323.raw");
    // The test sizes the memory itself: 32 KB as on a BK-0010.
    const TmosRun r = RunTmos(testdata::Path("programs/tmos/791323.raw"),
                              "\r\npAMqTx\r\n000000-077776\r\nTCT13 bAHK   00", 1, 400000000LL, 4);
    EXPECT_FALSE(r.halted) << "HALT at " << Octal(r.haltPC) << ", fixture " << Octal(r.fixture)
                           << ", output: " << Printable(r.output);
    EXPECT_EQ(r.passes, 1) << Printable(r.output);
}

TEST(CpuTmos, Interrupts791404PassesRepeatedly) {
    REQUIRE_TESTDATA("programs/tmos/791404.raw");
    const TmosRun r = RunTmos(testdata::Path("programs/tmos/791404.raw"), "\r\nK pPOXOd", 3, 400000000LL);
    EXPECT_FALSE(r.halted) << "HALT at " << Octal(r.haltPC) << ", fixture " << Octal(r.fixture)
                           << ", output: " << Printable(r.output);
    EXPECT_EQ(r.passes, 3) << Printable(r.output);
}
}  // namespace
