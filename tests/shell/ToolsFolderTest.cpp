// The Tools folder: which programs answer the handshake in time, which are
// never run, and what the menu keeps of each.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "base/ToolsEntry.h"
#include "common/TestData.h"
#include "shell/ToolsFolder.h"

namespace fs = std::filesystem;

namespace {

class ToolsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tools_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "Tools");
    }
    void TearDown() override { fs::remove_all(dir); }

    // A shell script as a tool; it leaves `<name>.ran` behind when it runs.
    fs::path Tool(const std::string& name, const std::string& body, mode_t mode = 0755) {
        const fs::path p = dir / "Tools" / name;
        std::ofstream(p) << "#!/bin/sh\ntouch '" << (dir / (name + ".ran")).string() << "'\n" << body << "\n";
        ::chmod(p.c_str(), mode);
        return p;
    }
    // The line of a tool that answers the request word with `reply`.
    std::string Answer(const char* reply, const std::string& caption, const std::string& argument) {
        return "[ \"$1\" = --tools-param ] && [ \"$2\" = " + std::to_string(kToolsRequest) + " ] || exit 1\nprintf '" +
               reply + "\\t7\\t" + caption + "\\t8\\t" + argument + "\\n'";
    }
    bool Ran(const std::string& name) const { return fs::exists(dir / (name + ".ran")); }

    fs::path dir;
};

std::vector<std::string> Captions(const ToolsList& l) {
    std::vector<std::string> out;
    for (const ToolEntry& e : l.tools) out.push_back(std::string(e.caption.begin(), e.caption.end()));
    return out;
}

}  // namespace

TEST_F(ToolsFolderTest, OnlyToolsThatAnswerInTimeAreListed) {
    Tool("a_tool", Answer("0x544F4C00", "Tool", "-x \"two words\""));
    Tool("b_explorer", Answer("0x544F4C01", "Explorer", "\"\""));
    Tool("c_refuses", "exit 1");
    Tool("d_wrong_prefix", Answer("0x12345600", "Wrong", ""));
    Tool("e_silent", "exit 0");
    Tool("f_garbage", "echo hello; exit 0");
    Tool("g_hangs", "exec sleep 30");
    // Answers, but leaves a child holding its output open: the answer
    // counts and the child does not hold up the scan.
    Tool("h_leaves_child", "sleep 30 &\n" + Answer("0x544F4C02", "Lingering", ""));
    Tool("i_answers_late", "sleep 30\n" + Answer("0x544F4C00", "Late", ""));
    fs::create_directories(dir / "Tools" / "j_folder");

    const auto start = std::chrono::steady_clock::now();
    const ToolsList l = ScanToolsFolder(dir / "Tools", 400);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Captions(l), (std::vector<std::string>{"Tool", "Explorer", "Lingering"}));
    EXPECT_EQ(l.explorer, 1);
    // Two programs that never answer cost their time-out each, no more.
    EXPECT_LT(took, std::chrono::seconds(10));

    ASSERT_EQ(l.tools.size(), 3u);
    const ToolEntry& t = l.tools[0];
    EXPECT_EQ(t.reply, 0x544F4C00u);
    EXPECT_EQ(t.commandLine, L"\"" + (dir / "Tools" / "a_tool").wstring() + L"\" -x \"two words\"");
    EXPECT_EQ(t.arguments, (std::vector<std::string>{"-x", "two words"}));
    // The explorer's argument text is an empty quoted text: one empty argument.
    EXPECT_EQ(l.tools[1].arguments, std::vector<std::string>{""});
}

TEST_F(ToolsFolderTest, ProgramsTheUserDidNotPutThereAreNeverRun) {
    struct Case {
        const char* name;
        mode_t mode;
        bool listed;
    } cases[] = {
        {"mine", 0755, true},
        {"group_writable", 0775, false},
        {"world_writable", 0757, false},
        {"not_executable", 0644, false},
    };
    for (const Case& c : cases) Tool(c.name, Answer("0x544F4C00", c.name, ""), c.mode);
    const ToolsList l = ScanToolsFolder(dir / "Tools", 2000);
    for (const Case& c : cases) {
        const std::vector<std::string> captions = Captions(l);
        EXPECT_EQ(std::find(captions.begin(), captions.end(), c.name) != captions.end(), c.listed) << c.name;
        EXPECT_EQ(Ran(c.name), c.listed) << c.name;
    }
    EXPECT_NE(ToolTrustProblem(dir / "Tools" / "group_writable"), "");
    EXPECT_NE(ToolTrustProblem(dir / "Tools"), "");  // a folder
    EXPECT_NE(ToolTrustProblem(dir / "missing"), "");
}

TEST_F(ToolsFolderTest, TenToolsAtMostAndNoCommandLineCut) {
    for (int i = 0; i < 11; ++i) Tool("t" + std::to_string(10 + i), Answer("0x544F4C00", "T" + std::to_string(10 + i), ""));
    ToolsList l = ScanToolsFolder(dir / "Tools", 2000);
    ASSERT_EQ(l.tools.size(), kMaxTools);
    EXPECT_EQ(Captions(l).back(), "T19");
    EXPECT_FALSE(Ran("t20"));  // the search ends after the tenth
    EXPECT_EQ(l.explorer, -1);

    // A command line of 259 characters fits its field; one more is left out.
    ToolEntry e;
    const fs::path program = "/p";
    const std::string fits(259 - 5, 'a');  // "\"/p\" " is five characters
    EXPECT_TRUE(ParseToolsReply("0x544F4C00\t1\tName\t2\t" + fits + "\n", program, e));
    EXPECT_EQ(e.commandLine.size(), 259u);
    EXPECT_FALSE(ParseToolsReply("0x544F4C00\t1\tName\t2\t" + fits + "a\n", program, e));
    // Malformed replies.
    for (const char* bad : {"", "0x544F4C00\t1\tName\t2", "0x544F4C00\t1\t\t2\t", "0x544F4C00\tx\tName\t2\t",
                            "0x544F4C00\t1\tName\t2\t\t", "0x544F4C00\t1\tName\t2\tA\nsecond line\n"})
        EXPECT_FALSE(ParseToolsReply(bad, program, e)) << bad;
    EXPECT_TRUE(ScanToolsFolder(dir / "no such folder").tools.empty());
}

// The programs that come with Movra answer the handshake: the explorer as
// the explorer, the two console tools as console tools.
TEST_F(ToolsFolderTest, TheSuitesOwnToolsAnswer) {
    const fs::path tools = testdata::BinDir() / "Tools";
    for (const char* name : {"Brelvik", "Gorvath", "Tilvo"}) {
        if (!fs::exists(tools / name)) GTEST_SKIP() << "not built: " << (tools / name).string();
    }
    const ToolsList l = ScanToolsFolder(tools);
    EXPECT_EQ(Captions(l), (std::vector<std::string>{"Brelvik", "Gorvath", "Tilvo"}));
    ASSERT_EQ(l.tools.size(), 3u);
    EXPECT_EQ(l.explorer, 0);
    EXPECT_EQ(l.tools[0].reply, kToolsReplyExplorer);
    EXPECT_EQ(l.tools[0].argumentText, L"\"\"");
    EXPECT_EQ(l.tools[1].reply, kToolsReplyConsole);
    EXPECT_EQ(l.tools[2].reply, kToolsReplyConsole);
}
