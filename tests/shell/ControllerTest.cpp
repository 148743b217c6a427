// The start-up and configuration sequences on a real BK: which branch a
// command line takes, configuration changes, and state files that load or
// leave the running machine as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "base/BinFile.h"
#include "base/Text.h"
#include "common/RecordingHost.h"
#include "common/RomKeys.h"
#include "common/TestData.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "config/MSF.h"
#include "core/Platform.h"
#include "shell/ShellController.h"

namespace {

// The frame's side, recorded.
struct RecordingFrame : CShellFrame {
    void StopScript() override { calls.push_back(L"stop-script"); }
    void AddScriptArgument(const std::wstring& a) override { args.push_back(a); }
    void SetScript(const std::filesystem::path& folder, const std::wstring& name) override {
        (void)folder;
        script = name;
    }
    void AttachPanes() override { calls.push_back(L"attach"); }
    void RecreateRenderers() override { calls.push_back(L"renderers"); }
    std::vector<std::wstring> calls, args;
    std::wstring script;
};

struct ControllerTest : ::testing::Test {
    void SetUp() override {
        REQUIRE_TESTDATA("roms/monit10.rom");
        host.programFolder = dir;
        std::filesystem::create_directories(dir);
        g_Config.InitConfig(L"movra.ini");
        testdata::SetBasic10RomKeys();
        g_Config.modelName = L"BK-0010-01";
        g_Config.FindBKModel();
        g_Config.pauseCPUAfterStart = false;
    }
    void TearDown() override {
        p.StopEmulation();
        p.RemoveAllDevices();
        std::filesystem::remove_all(dir);
    }
    bool Start(std::vector<std::wstring> args) { return ctl.StartPlatform(args); }
    std::filesystem::path File(const char* name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path f = dir / name;
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return f;
    }

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("movra_shell_" + std::to_string(::getpid()));
    CRecordingHost host;
    ScopedHost scoped{host};
    CPlatform p;
    RecordingFrame frame;
    CShellController ctl{p, frame};
};

// A BK binary file of `words` copies of BR . (000777) at `address`.
std::vector<uint8_t> LoopBin(uint16_t address, int words) {
    std::vector<uint8_t> b = {uint8_t(address), uint8_t(address >> 8), uint8_t(words * 2), uint8_t((words * 2) >> 8)};
    for (int i = 0; i < words; ++i) b.insert(b.end(), {0377, 001});
    return b;
}

}  // namespace

TEST_F(ControllerTest, PlainStartBuildsTheConfiguredMachineAndRunsIt) {
    ASSERT_TRUE(Start({}));
    ASSERT_NE(p.GetBoard(), nullptr);
    EXPECT_EQ(g_Config.modelIndex, 1);
    EXPECT_TRUE(p.IsThreadAlive());
    EXPECT_EQ(frame.calls, (std::vector<std::wstring>{L"stop-script", L"renderers", L"attach"}));
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ControllerTest, StateBranchWinsAndFallsBackToConfigurationOne) {
    g_Config.modelName = L"BK-0010-01_EXT32RAM";
    g_Config.FindBKModel();
    const auto bin = File("prog.bin", LoopBin(01000, 4));
    // "/m" with "/b" and "/d": the state file is the one acted on; it is
    // missing, so configuration 1 runs.
    ASSERT_TRUE(Start({L"-m", PathToWide(dir / "missing.msf"), L"-d", PathToWide(bin)}));
    ASSERT_NE(p.GetBoard(), nullptr);
    EXPECT_EQ(g_Config.modelIndex, 1);
    EXPECT_TRUE(p.IsRunning());
    EXPECT_NE(p.PeekWord(01000), 0777) << "the dump of the other branch was loaded";
}

TEST_F(ControllerTest, DirectLoadWritesTheFileAndStartsWhereAsked) {
    const auto bin = File("prog.bin", LoopBin(0, 01000));  // 512 words of BR .
    struct Case {
        std::vector<std::wstring> extra;
        uint16_t pc;
    } cases[] = {
        {{L"-l", L"1000", L"-r"}, 01000},
        {{L"-l", L"1000", L"-r", L"-a", L"2000"}, 02000},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> args = {L"-d", PathToWide(bin)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_TRUE(Start(args));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p.StopEmulation();
        EXPECT_EQ(p.PeekWord(01000), 0777);
        EXPECT_EQ(p.PeekWord(02776), 0777);
        EXPECT_EQ(p.GetCPU().GetPC(), c.pc);
        p.RemoveAllDevices();
    }
}

TEST_F(ControllerTest, DirectLoadAfterAHandOverWritesIntoTheRunningMachine) {
    const auto bin = File("first.bin", LoopBin(0, 0400));
    ASSERT_TRUE(Start({L"-d", PathToWide(bin), L"-l", L"1000"}));
    p.StopEmulation();
    const auto raw = File("raw.bin", std::vector<uint8_t>(0200, 0252));
    // A raw file (no header), handed over: written into the machine that
    // runs, which is not rebuilt.
    p.ParseCommandLine({L"-d", PathToWide(raw), L"-f", L"-l", L"3000"});
    ASSERT_TRUE(ctl.LoadCommandLineFile(false));
    p.StopEmulation();
    EXPECT_EQ(p.PeekByte(03000), 0252);
    EXPECT_EQ(p.PeekByte(03177), 0252);
    EXPECT_EQ(p.PeekWord(01000), 0777) << "the machine was rebuilt by a hand-over";
}

// A copy padded past its length word to a whole block (as tapes and disks
// hold many programs) loads as its header says, at start-up and after a
// hand-over; a file that cannot be read at all is said to be so.
TEST_F(ControllerTest, DirectLoadTakesAPaddedCopyAndSaysWhenAFileCannotBeRead) {
    REQUIRE_TESTDATA("programs/games/LODERUN.BIN");
    const auto horace = testdata::Path("programs/games/HORACE.BIN");   // 0720, 15920 of 16384 bytes
    const auto loderun = testdata::Path("programs/games/LODERUN.BIN");  // 01000, 15872 of 16384 bytes
    const auto word = [](const std::filesystem::path& f, uint16_t address) {
        const std::vector<uint8_t> b = testdata::ReadAll(f);
        const size_t at = 4 + address - (b[0] | b[1] << 8);
        return uint16_t(b[at] | b[at + 1] << 8);
    };
    ASSERT_TRUE(Start({L"-d", PathToWide(horace)}));
    p.StopEmulation();
    EXPECT_EQ(p.PeekWord(01000), word(horace, 01000));
    EXPECT_EQ(p.PeekWord(020000), word(horace, 020000));
    EXPECT_TRUE(host.boxes.empty());

    p.ParseCommandLine({L"-d", PathToWide(loderun), L"-l", L"2000"});
    ASSERT_TRUE(ctl.LoadCommandLineFile(false));
    p.StopEmulation();
    EXPECT_EQ(p.PeekWord(02000), word(loderun, 01000));
    EXPECT_EQ(p.PeekWord(01000), word(horace, 01000)) << "the machine was rebuilt by a hand-over";
    EXPECT_TRUE(host.boxes.empty());

    p.ParseCommandLine({L"-d", PathToWide(dir / "missing.bin")});
    ASSERT_TRUE(ctl.LoadCommandLineFile(false));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find(L"missing.bin"), std::wstring::npos);
    EXPECT_TRUE(p.IsRunning());
}

// A FIFO named where a state file, a tape or a program is expected is
// refused at once: opening one for reading would wait for a writer for ever.
TEST_F(ControllerTest, AFifoGivenForAFileIsRefusedWithoutWaiting) {
    ASSERT_TRUE(Start({}));
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path&)> load;
    };
    const Case cases[] = {
        {"state.msf", [&](const std::filesystem::path& f) { return ctl.LoadState(f); }},
        {"preview.msf", [](const std::filesystem::path& f) { return CMSFManager().ScanFile(f); }},
        {"tape.wav", [&](const std::filesystem::path& f) { return p.LoadTapeFile(f); }},
        {"tape.tap", [&](const std::filesystem::path& f) { return p.LoadTapeFile(f); }},
        {"tape.bin", [&](const std::filesystem::path& f) { return p.LoadTapeFile(f); }},
        {"program.bin", [](const std::filesystem::path& f) {
             BinFileContents c;
             return ReadBinFile(f, false, c) == BinLoadError::None;
         }},
        {"dump.bin", [&](const std::filesystem::path& f) {
             p.ParseCommandLine({L"-d", PathToWide(f)});
             ctl.LoadCommandLineFile(false);
             return host.boxes.empty();  // a dump that was not read is said to be so
         }},
        {"raw.bin", [&](const std::filesystem::path& f) {
             p.ParseCommandLine({L"-d", PathToWide(f), L"-f"});
             ctl.LoadCommandLineFile(false);
             return host.boxes.empty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path fifo = dir / c.name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        host.boxes.clear();
        auto loaded = std::async(std::launch::async, [&] { return c.load(fifo); });
        if (loaded.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the reader go (a writer that closes at once) and fail.
            const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
            ADD_FAILURE() << "the FIFO was opened and waited for a writer";
        }
        EXPECT_FALSE(loaded.get());
        EXPECT_TRUE(p.IsThreadAlive());
    }
}

TEST_F(ControllerTest, BinaryFileTakesTheLoaderOfItsFamily) {
    const auto bin = File("game.bin", LoopBin(01000, 4));
    struct Case {
        std::vector<std::wstring> extra;
        int config;
        std::wstring script;
        std::vector<std::wstring> args;
    } cases[] = {
        {{}, 1, L"autorun/monitor_load.bkscript", {L"game.bin"}},
        {{L"-c", L"BK-0011M_FDD"}, 15, L"autorun/bk11m_load.bkscript", {L"", L"", L"game.bin"}},
        {{L"-c", L"BK-0011_FDD", L"-p", L"3:5"}, 10, L"autorun/bk11_load.bkscript", {L"3;0C", L"5;1C", L"game.bin"}},
        {{L"-c", L"BK-0010-01_FDD", L"-s", L"my.bkscript"}, 1, L"my.bkscript", {L"game.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        frame = RecordingFrame{};
        std::vector<std::wstring> args = {L"-b", PathToWide(bin)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        p.ParseCommandLine(args);
        const bool made = ctl.LoadCommandLineFile(true);
        EXPECT_EQ(g_Config.modelIndex, c.config);
        if (made) {
            EXPECT_EQ(frame.script, c.script);
            EXPECT_EQ(frame.args, c.args);
            // The BK-0010 monitor takes the file itself at its first tape
            // request; the BK-0011 loaders type its name instead.
            EXPECT_EQ(p.HasLaunchBinFile(), c.config == 1);
        } else {
            // Without the BK-0011 ROMs in the test data the machine cannot
            // be built; the family choice is what counts here.
            EXPECT_NE(c.config, 1);
        }
        p.StopEmulation();
        p.RemoveAllDevices();
        g_Config.modelName = L"BK-0010-01";
        g_Config.FindBKModel();
    }
}

TEST_F(ControllerTest, UnknownConfigurationNameSelectsBk001001) {
    const auto bin = File("game.bin", LoopBin(01000, 4));
    ASSERT_TRUE(Start({L"-b", PathToWide(bin), L"-c", L"NoSuchBK"}));
    EXPECT_EQ(g_Config.modelIndex, 1);
}

TEST_F(ControllerTest, StateFilesLoadOrLeaveTheMachineAsItWas) {
    ASSERT_TRUE(Start({}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.StopEmulation();
    p.PokeWord(01000, 012345);
    const auto state = dir / "saved.msf";
    ASSERT_TRUE(ctl.SaveState(state));

    // Another configuration, then the state brings the BK-0010-01 back.
    ASSERT_TRUE(ctl.StartConfiguration(3));
    EXPECT_EQ(g_Config.modelIndex, 3);
    ASSERT_TRUE(ctl.LoadState(state));
    EXPECT_EQ(g_Config.modelIndex, 1);
    EXPECT_TRUE(p.IsRunning());
    p.StopEmulation();
    EXPECT_EQ(p.PeekWord(01000), 012345);
    p.StartEmulation();

    // Missing, not a state file, cut short: false, the machine runs on.
    host.boxes.clear();
    std::vector<uint8_t> cut;
    {
        std::ifstream f(state, std::ios::binary);
        cut.assign(std::istreambuf_iterator<char>(f), {});
    }
    cut.resize(cut.size() / 2);
    for (const std::filesystem::path& bad :
         {dir / "missing.msf", File("junk.msf", std::vector<uint8_t>(100, 7)), File("cut.msf", cut)}) {
        SCOPED_TRACE(bad.string());
        EXPECT_FALSE(ctl.LoadState(bad));
        ASSERT_NE(p.GetBoard(), nullptr);
        EXPECT_TRUE(p.IsRunning());
        EXPECT_EQ(g_Config.modelIndex, 1);
    }
    EXPECT_FALSE(host.boxes.empty());
}

TEST_F(ControllerTest, FailedStateAtStartUpFallsBackWithoutALoopOnNoDevices) {
    const auto junk = File("junk.msf", std::vector<uint8_t>(100, 7));
    ASSERT_TRUE(Start({L"-m", PathToWide(junk)}));
    ASSERT_NE(p.GetBoard(), nullptr);
    EXPECT_EQ(g_Config.modelIndex, 1);
    EXPECT_TRUE(p.IsRunning());
}

TEST(LoaderScripts, FamilyOfEachConfiguration) {
    for (int i = 0; i < kBKModelCount; ++i) {
        const LoaderScript s = LoaderScriptFor(i);
        EXPECT_EQ(s.baseConfiguration, i >= 15 ? 15 : i >= 10 ? 10 : 1) << i;
    }
}

TEST_F(ControllerTest, SpeedCommandsStepByTheHeldKeysWithinTheLimits) {
    ASSERT_TRUE(ctl.CreateConfiguration(1, false));
    const int32_t base = p.GetBaseFrequency();
    ASSERT_GT(base, 10000);
    struct Case {
        const char* name;
        int32_t from;
        bool up;
        unsigned mods;
        int32_t expect;
    };
    const int32_t top = CPlatform::kMaxFrequency, bottom = CPlatform::kMinFrequency;
    const Case cases[] = {
        {"plain up", 3000000, true, 0, 3001000},
        {"Shift down", 3000000, false, MOD_SHIFT, 2999999},
        {"Alt up", 3000000, true, MOD_ALT, 4000000},
        {"Ctrl+Alt+Shift up is tenfold", 3000000, true, MOD_ALT | MOD_CTRL | MOD_SHIFT, 30000000},
        {"Ctrl+Alt+Shift down is a tenth", 3000000, false, MOD_ALT | MOD_CTRL | MOD_SHIFT, 300000},
        {"Alt up stops at the top", top - 5, true, MOD_ALT, top},
        {"tenfold stops at the top", top / 5, true, MOD_ALT | MOD_CTRL | MOD_SHIFT, top},
        {"at the top nothing moves", top, true, MOD_SHIFT, top},
        {"down stops at the bottom", 500, false, 0, bottom},
        {"at the bottom nothing moves", bottom, false, MOD_SHIFT, bottom},
    };
    for (const Case& c : cases) {
        p.SetCurrentFrequency(c.from);
        if (c.up) ctl.SpeedUp(c.mods);
        else ctl.SlowDown(c.mods);
        EXPECT_EQ(p.GetCurrentFrequency(), c.expect) << c.name;
    }

    // Maximum speed twice gives back the frequency in use before.
    p.SetCurrentFrequency(1234567);
    ctl.MaximumSpeed();
    EXPECT_TRUE(ctl.IsMaximumSpeed());
    EXPECT_EQ(p.GetCurrentFrequency(), top);
    ctl.MaximumSpeed();
    EXPECT_FALSE(ctl.IsMaximumSpeed());
    EXPECT_EQ(p.GetCurrentFrequency(), 1234567);
    // The standard speed: the configured one, or the board's own for 0; it
    // forgets a kept maximum-speed frequency.
    ctl.MaximumSpeed();
    g_Config.cpuFrequency = 0;
    ctl.NormalSpeed();
    EXPECT_EQ(p.GetCurrentFrequency(), base);
    EXPECT_FALSE(ctl.IsMaximumSpeed());
    g_Config.cpuFrequency = 5000000;
    ctl.NormalSpeed();
    EXPECT_EQ(p.GetCurrentFrequency(), 5000000);
    g_Config.cpuFrequency = 0;
}
