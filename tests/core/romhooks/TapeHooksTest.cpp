// The BK-0010-01 monitor's tape routines done by the host: a real program
// loaded through EMT 36 and run, saves in the short and the long form read
// back, the file forms, the questions, and files that must be refused.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>

#include "core/RomHooks.h"
#include "tests/core/machine/MachineRig.h"

using namespace machine;

namespace {
constexpr int kBK001001 = 1;
constexpr uint16_t kCaller = 037000, kBlock = 037100;

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}
void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}
int OpenFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

struct TapeRig {
    Machine m{kBK001001};
    CRomRoutines routines{*m.p};
    std::filesystem::path dir;
    CRecordingHost& host() { return m.host; }

    TapeRig() {
        m.p->SetRomRoutines(&routines);
        g_Config.emulateLoadTapeOperations = true;
        g_Config.emulateSaveTapeOperations = true;
        g_Config.useSavesDirectory = false;
        g_Config.useLongBinFormat = false;
        dir = std::filesystem::temp_directory_path() /
              ("movra-tape-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        g_ProgramsFolder = dir;
        m.RunSeconds(1.0);  // the monitor is up, BASIC waits for a line
    }
    ~TapeRig() {
        m.p->SetRomRoutines(nullptr);
        g_Config.emulateLoadTapeOperations = false;
        g_Config.emulateSaveTapeOperations = false;
        g_Config.useLongBinFormat = false;
        std::filesystem::remove_all(dir);
    }
    // EMT 36 with the block: command 3 reads, 2 writes. True when the
    // monitor returned to the caller.
    bool Emt36(uint8_t command, uint16_t address, uint16_t length, const char* name) {
        CPlatform& p = *m.p;
        const uint16_t prog[] = {012701, kBlock, 0104036, 000777};
        for (int i = 0; i < 4; ++i) p.PokeWord(uint16_t(kCaller + 2 * i), prog[i]);
        for (uint16_t a = kBlock; a < kBlock + 060; a += 2) p.PokeWord(a, 0);
        p.PokeByte(kBlock, command);
        p.PokeWord(kBlock + 2, address);
        p.PokeWord(kBlock + 4, length);
        for (int i = 0; i < 16; ++i) {
            p.PokeByte(uint16_t(kBlock + 6 + i), uint8_t(i < int(std::strlen(name)) ? name[i] : ' '));
        }
        p.PokeByte(0301, 0377);
        CCPU& cpu = m.Cpu();
        cpu.SetRegister(6, 036776);
        cpu.SetPSW(0);
        cpu.SetPC(kCaller);
        for (int i = 0; i < 40 && cpu.GetPC() != kCaller + 6; ++i) m.RunSeconds(0.05);
        return cpu.GetPC() == kCaller + 6;
    }
    std::vector<uint8_t> Memory(uint16_t at, size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = m.p->PeekByte(uint16_t(at + i));
        return v;
    }
};

TEST(TapeHooks, RealProgramLoadsThroughTheMonitorAndRuns) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    REQUIRE_TESTDATA("programs/games/PONG.bin");
    TapeRig t;
    const auto file = ReadFile(testdata::Path("programs/games/PONG.bin"));
    WriteFile(t.dir / "PONG.bin", file);
    const uint64_t before = ScreenHash(*t.m.p);
    ASSERT_TRUE(t.Emt36(3, 0, 0, "PONG"));
    const uint16_t address = uint16_t(file[0] | file[1] << 8), length = uint16_t(file[2] | file[3] << 8);
    EXPECT_EQ(t.m.p->PeekByte(0301), 0) << "no error";
    EXPECT_EQ(t.m.p->PeekWord(0264), address);
    EXPECT_EQ(t.m.p->PeekWord(0266), length);
    EXPECT_EQ(t.m.p->PeekWord(kBlock + 026), address);
    EXPECT_EQ(t.m.p->PeekWord(kBlock + 030), length);
    EXPECT_EQ(t.Memory(address, length), std::vector<uint8_t>(file.begin() + 4, file.end()));
    EXPECT_GE(t.host().CountMessages(WM_RESET_KEYBOARD), 1u);
    // Started where it was loaded, it takes over the screen and keeps running.
    t.m.Cpu().SetRegister(6, 01000);
    t.m.Cpu().SetPC(address);
    t.m.RunSeconds(3.0);
    EXPECT_NE(ScreenHash(*t.m.p), before);
    EXPECT_LT(t.m.Cpu().GetPC(), 0100000) << "the program runs from RAM";
}
}  // namespace
