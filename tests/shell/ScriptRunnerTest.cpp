// Keyboard scripts typed into a real BK-0010-01 board on a clock the test
// moves: what reaches 0177662, with which vector, at which time, and that
// the runner waits for the machine to read each key.
#include <gtest/gtest.h>

#include <fstream>

#include "base/Text.h"
#include "common/RecordingHost.h"
#include "common/RomKeys.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "shell/ScriptRunner.h"

namespace {

// A key as the machine saw it: the code, its vector, the clock then.
struct Key {
    uint16_t code;
    uint16_t vector;
    uint32_t at;
    bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << "{0" << std::oct << k.code << " /0" << k.vector << std::dec << " @" << k.at << "}";
}

struct ScriptRunnerTest : ::testing::Test {
    void SetUp() override {
        REQUIRE_TESTDATA("roms/monit10.rom");
        std::filesystem::create_directories(dir);
        g_Config.InitConfig(L"movra.ini");
        testdata::SetBasic10RomKeys();
        ASSERT_TRUE(p.CreateMachine(1));
        ASSERT_TRUE(p.ResetMachine());
        board = p.GetBoard();
        // The keyboard interrupt masked: the platform holds the vector it
        // was asked for, where the test reads it.
        board->SetKeyStatus(0100);
    }
    void TearDown() override {
        p.RemoveAllDevices();
        std::filesystem::remove_all(dir);
    }
    void Write(const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Starts `bytes` as the script in ЛАТ mode (or РУС).
    void Start(const std::string& bytes, bool rus = false) {
        Write("s.bkscript", bytes);
        runner.SetScript(dir, L"s.bkscript", rus);
    }
    // Runs timer ticks of 20 ms until the script ends (at most `ticks`);
    // while `reading`, the machine takes each key at once.
    void Run(int ticks = 2000) {
        for (int i = 0; i < ticks; ++i) {
            const bool running = runner.OnTimer();
            Take();
            if (!running) return;
            now += 20;
        }
    }
    void Take() {
        if (!reading || !(board->GetKeyStatus() & 0200)) return;
        keys.push_back({board->GetKeyData(), p.GetHeldKeyboardVector(), now});
        board->ClearKeyReady();
        p.DropHeldKeyboardVector();
    }
    std::vector<uint16_t> Codes() const {
        std::vector<uint16_t> c;
        for (const Key& k : keys) c.push_back(k.code);
        return c;
    }
    static std::vector<uint16_t> Ascii(const char* s) {
        std::vector<uint16_t> c;
        for (; *s; ++s) c.push_back(uint16_t(uint8_t(*s)));
        return c;
    }

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("movra_script_" + std::to_string(::getpid()));
    CRecordingHost host;
    ScopedHost scoped{host};
    CPlatform p;
    CBK001001* board = nullptr;
    uint32_t now = 5000;
    CScriptRunner runner{p, [this] { return now; }};
    bool reading = true;
    std::vector<Key> keys;
};

}  // namespace

TEST_F(ScriptRunnerTest, OneLineTypesEveryKeyAfterTheFirstSecondThenEveryEightyMilliseconds) {
    Start("PRINT 1\r\n");
    Run();
    EXPECT_FALSE(runner.IsRunning());
    std::vector<Key> want;
    uint32_t at = 5000 + 1080;  // opened at 5000; the line read at 6000
    for (uint16_t c : Ascii("PRINT 1\n")) {
        want.push_back({c, 060, at});
        at += 80;
    }
    EXPECT_EQ(keys, want);
    // The last key is held only until the next step.
    EXPECT_TRUE(board->GetSysRegInput() & 0100);
}

TEST_F(ScriptRunnerTest, ModeKeysPrecedeCyrillicAndLatinLetters) {
    struct Case {
        const char* text;  // UTF-8
        bool rus;
        std::vector<uint16_t> codes;
    } cases[] = {
        // Digits and punctuation never switch; letters switch each way.
        {"12 МИР, ok\n", false, {061, 062, 040, 016, 0155, 0151, 0162, 054, 040, 017, 0157, 0153, 012}},
        {"ДА\n", true, {0144, 0141, 012}},
        {"a\n", true, {017, 0141, 012}},
    };
    for (const Case& c : cases) {
        keys.clear();
        Start(c.text, c.rus);
        Run();
        EXPECT_EQ(Codes(), c.codes) << c.text;
    }
}

TEST_F(ScriptRunnerTest, EscapesByTheirRules) {
    struct Case {
        const char* text;
        std::vector<std::wstring> args;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"|0X\n", {L"ABC"}, Ascii("ABCX\n")},
        {"A|1B\n", {L"ABC"}, Ascii("AB\n")},            // absent argument: nothing
        {"A|0B\n", {L""}, Ascii("AB\n")},               // empty argument: nothing
        {"|0\n", {L"A|#|0B"}, Ascii("A|#|0B\n")},      // arguments typed as they stand
        {"a||b\n", {}, Ascii("a|b\n")},
        {"a|xb\n", {}, Ascii("ab\n")},
        {"a|\nb\n", {}, Ascii("ab\n")},                 // a bar at the end eats the Enter
        {"|^a\n", {}, Ascii("a\n")},
    };
    for (const Case& c : cases) {
        keys.clear();
        runner.StopScript();
        for (const std::wstring& a : c.args) runner.AddArgument(a);
        Start(c.text);
        Run();
        EXPECT_EQ(Codes(), c.codes) << c.text;
    }
}

TEST_F(ScriptRunnerTest, PauseStopAndAr2Escapes) {
    Start("A|#B|!C|^D\n");
    std::vector<uint32_t> stopHeld;
    for (int i = 0; i < 400 && runner.OnTimer(); ++i) {
        Take();
        if (p.GetCPU().GetFlag(CPU_STOP_KEY_HELD)) stopHeld.push_back(now);
        now += 20;
    }
    const uint32_t a = 6080;
    // |# costs its step and a second; |! and |^ each cost a step of their own.
    const std::vector<Key> want = {{'A', 060, a}, {'B', 060, a + 1080}, {'C', 0274, a + 1080 + 160},
                                   {'D', 060, a + 1080 + 320}, {012, 060, a + 1080 + 400}};
    EXPECT_EQ(keys, want);
    // STOP went down at its step and up at the next tick.
    EXPECT_EQ(stopHeld, (std::vector<uint32_t>{a + 1080 + 240}));
}

TEST_F(ScriptRunnerTest, WaitsWhileTheMachineHasNotReadTheKey) {
    Start("AB||C\n", true);
    reading = false;
    for (int i = 0; i < 200; ++i) {  // four seconds of an unread key
        ASSERT_TRUE(runner.OnTimer());
        now += 20;
    }
    EXPECT_EQ(board->GetKeyData(), 017);  // the first key, still unread
    // A slow reader from now on: each key waits half a second, so every
    // step, the one at "||" too, finds the previous key unread.
    int waited = 0;
    for (int i = 0; i < 1000 && runner.OnTimer(); ++i) {
        reading = (board->GetKeyStatus() & 0200) && ++waited >= 25;
        if (reading) waited = 0;
        Take();
        now += 20;
    }
    reading = true;
    Take();
    EXPECT_EQ(Codes(), (std::vector<uint16_t>{017, 'A', 'B', '|', 'C', 012}));
}

TEST_F(ScriptRunnerTest, Utf8AndCp1251ScriptsTypeTheSameKeys) {
    // "Ёлка ok" in each form a script may come in.
    const std::string utf8 = "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 ok";
    const std::string cp1251 = "\xA8\xEB\xEA\xE0 ok";
    const std::vector<uint16_t> want = {016, 0145, 0114, 0113, 0101, 040, 017, 0157, 0153, 012};
    for (const std::string& text : {utf8 + "\n", "\xEF\xBB\xBF" + utf8 + "\r\n", cp1251 + "\r\n", cp1251}) {
        keys.clear();
        Start(text);
        Run();
        EXPECT_EQ(Codes(), want);
    }
}

TEST_F(ScriptRunnerTest, EndsWithoutTypingWhenThereIsNothingToType) {
    // An empty file ends after the first second.
    Start("");
    Run();
    EXPECT_EQ(now, 5000u + 1000u);
    EXPECT_TRUE(keys.empty());
    // A missing file ends at the first step; an empty name only disarms.
    runner.SetScript(dir, L"missing.bkscript", false);
    EXPECT_FALSE(runner.OnTimer());
    Start("A\n");
    runner.AddArgument(L"x");
    runner.SetScript(dir, L"", false);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_FALSE(runner.OnTimer());
    EXPECT_EQ(runner.Arguments().size(), 1u);
    runner.StopScript();
    EXPECT_TRUE(runner.Arguments().empty());
}

TEST_F(ScriptRunnerTest, MachineRestartStopsTheScript) {
    p.SetScriptRunner(&runner);
    Start("ABC\n");
    Run(60);
    ASSERT_TRUE(runner.IsRunning());
    p.StartEmulation();
    bool a16m = false;
    p.RestartMachine(a16m, false);
    p.StopEmulation();
    EXPECT_FALSE(runner.IsRunning());
    p.SetScriptRunner(nullptr);
}
