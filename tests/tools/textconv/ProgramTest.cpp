// Tilvo as a program: options, mode checks, masks and folder walks, output
// names, and the faults a run meets (missing, unreadable and odd files).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TilvoRun.h"
#include "base/Text.h"

using namespace tilvo_test;

namespace {

const char* kHelpFirst = "Конвертор текстов Win <--> БК\nИспользование:\nTilvo -h (--help)\n";
const char* kHelpLast =
    "  { InputFile.ext } - список входных файлов. Допускается использование масок и\n"
    "      задание путей, как абсолютных, так и относительных.\n";

bool IsHelp(const RunResult& r) {
    return r.out.rfind(kHelpFirst, 0) == 0 && r.out.size() > strlen(kHelpLast) &&
           r.out.compare(r.out.size() - strlen(kHelpLast), std::string::npos, kHelpLast) == 0 &&
           CountOf(r.out, "\n") == 40;
}

// The input names Tilvo reported converting, as "name -> output".
std::vector<std::string> Conversions(const std::string& out) {
    std::vector<std::string> v;
    size_t pos = 0;
    while ((pos = out.find("' -> '", pos)) != std::string::npos) {
        const size_t lineStart = out.rfind('\n', pos) == std::string::npos ? 0 : out.rfind('\n', pos) + 1;
        const size_t lineEnd = out.find('\n', pos);
        const std::string line = out.substr(lineStart, lineEnd - lineStart);
        // '<input path>' -> '<output name>'
        const std::string in = line.substr(1, line.find("' -> '") - 1);
        const std::string outName = line.substr(line.find("' -> '") + 6);
        v.push_back(fs::path(in).filename().string() + " -> " + outName.substr(0, outName.size() - 1));
        pos = lineEnd;
    }
    return v;
}

std::string Summary(int n) { return "Готово, обработано " + std::to_string(n) + " файлов.\n"; }

}  // namespace

TEST(TilvoProgram, HelpAndModeChecks) {
    ScratchDir d;
    WriteFile(d / "a.txt", "x");
    EXPECT_TRUE(IsHelp(RunTilvo(d.path(), {})));
    EXPECT_TRUE(IsHelp(RunTilvo(d.path(), {"-h", "a.txt"})));
    EXPECT_TRUE(IsHelp(RunTilvo(d.path(), {"--help"})));
    // Wrong mode letters, and a run with nothing to convert, are usage
    // errors: the help, and an exit status a script sees.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-i", "x", "a.txt"}, {"-i", "", "a.txt"}, {"-o", "a", "a.txt"}, {"-i", "8", "a.txt"}, {"-oZ"},
             {"-iw"}, {"-i", "w", "-o", "8"}, {"-r"}}) {
        const RunResult r = RunTilvo(d.path(), args);
        EXPECT_TRUE(IsHelp(r)) << args[0] << args.back();
        EXPECT_EQ(r.status, 2) << args[0] << args.back();
    }
    EXPECT_FALSE(fs::exists(d / "a.txt.txt"));

    // The first character of the mode, in any case.
    for (const char* mode : {"w", "W", "wxyz"}) {
        ScratchDir w;
        WriteFile(w / "a.txt", "x");
        const RunResult r = RunTilvo(w.path(), {"-i", mode, "a.txt"});
        EXPECT_EQ(r.out.rfind("Преобразование Windows 1251 -> Unicode UTF-16LE\n", 0), 0u) << mode << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - Summary(1).size()), Summary(1)) << mode;
        EXPECT_EQ(r.status, 0);
    }
    RunResult r = RunTilvo(d.path(), {"--input", "k", "--output=8", "*.none"});
    EXPECT_EQ(r.out.rfind("Преобразование KOI8R -> Unicode UTF-8\n", 0), 0u) << r.out;

    r = RunTilvo(d.path(), {"-i", "u", "-o", "u", "a.txt"});
    EXPECT_EQ(r.out, "Преобразование Unicode UTF-16LE -> Unicode UTF-16LE\nБессмысленное преобразование делать не будем.\n");
    EXPECT_EQ(r.status, 2);
    r = RunTilvo(d.path(), {"-i", "b", "-o", "v", "a.txt"});
    EXPECT_EQ(r.out, "Преобразование Basic ASC -> Vortex\nТакое преобразование невозможно по техническим причинам.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(d / "a.txt.txt"));
    EXPECT_FALSE(fs::exists(d / "a.vxt"));
    r = RunTilvo(d.path(), {"-i", "b", "-o", "e", "*.none"});
    EXPECT_EQ(r.out.rfind("Преобразование Basic ASC -> Edasp\nОшибка: '*.none'", 0), 0u) << r.out;
    r = RunTilvo(d.path(), {"-ie", "-ob", "*.none"});
    EXPECT_EQ(r.out.rfind("Преобразование Edasp -> Basic ASC\nОшибка: '*.none'", 0), 0u) << r.out;

    // The emulator's tool-entry question is refused without converting.
    r = RunTilvo(d.path(), {"--tools-param", "a.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(d / "a.txt.txt"));

    // An option the parser rejects, or one missing its argument, is
    // reported by the parser and ends the run before any file is touched.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-z", "-o", "8", "a.txt"}, {"--bogus", "a.txt"}, {"a.txt", "-i"}, {"a.txt", "--output"}}) {
        r = RunTilvo(d.path(), args);
        EXPECT_FALSE(r.err.empty()) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.status, 2) << args[0];
    }
    EXPECT_FALSE(fs::exists(d / "a.txt.txt"));

    // A mask that matches nothing fails the run.
    r = RunTilvo(d.path(), {"*.none"});
    EXPECT_NE(r.out.find("Ошибка: '*.none'"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

// Ctrl-C in the middle of a conversion: the output, written under a
// temporary name, is removed; no half-written text is left.
TEST(TilvoProgram, InterruptedConversionLeavesNoPartialOutput) {
    ScratchDir d;
    std::string text;
    for (int i = 0; i < 400000; ++i) text += "\xCF\xF0\xE8\xE2\xE5\xF2, line " + std::to_string(i) + "\r\n";
    WriteFile(d / "big.txt", text);
    const RunResult r = RunTilvo(d.path(), {"-i", "w", "-o", "v", "big.txt"}, ".big.vxt.");
    EXPECT_EQ(r.status, 200 + SIGINT) << r.out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"big.txt"});
}

TEST(TilvoProgram, DefaultModesConvertEachMatchToTxt) {
    ScratchDir d;
    WriteFile(d / "one.txt", "abc\r\n");
    WriteFile(d / "two.txt", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\r\n");  // Windows 1251
    const RunResult r = RunTilvo(d.path(), {"*.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Преобразование Авто -> Unicode UTF-16LE\n", 0), 0u) << r.out;
    EXPECT_EQ(Conversions(r.out), (std::vector<std::string>{"one.txt -> one.txt.txt", "two.txt -> two.txt.txt"}));
    EXPECT_NE(r.out.find("'" + (d / "one.txt").string() + "' -> 'one.txt.txt'\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(d / "one.txt.txt"), kUtf16Bom + Bytes("a\0b\0c\0\r\0\n\0", 10));
    const std::u16string two = WideToUtf16(L"Привет, мир\r\n");
    EXPECT_EQ(ReadFile(d / "two.txt.txt"), kUtf16Bom + Bytes(reinterpret_cast<const char*>(two.data()), two.size() * 2));
    EXPECT_NE(r.out.find("Автоопределение кодировки: Windows 1251"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - Summary(2).size()), Summary(2));
}

TEST(TilvoProgram, MasksMatchWholeNamesWithoutRegardToCase) {
    const char* files[] = {"readme.txt", "README.TXT", "a.txt.bak", "ab.txt", "AB.TXT", "abc.txt",
                           "Привет.TXT", "c++.txt", "cc.txt", "a(1).txt", "a1.txt", "x[1].txt",
                           "x1.txt", "^$.txt", "a.b.txt", "aXb.txt"};
    struct Case {
        const char* mask;
        std::vector<std::string> inputs;
    };
    const std::vector<Case> cases = {
        {"a?.txt", {"AB.TXT", "a1.txt", "ab.txt"}},
        {"a??.txt", {"a.b.txt", "abc.txt", "aXb.txt"}},
        {"readme.txt", {"README.TXT", "readme.txt"}},
        {"привет.txt", {"Привет.TXT"}},
        {"c++.txt", {"c++.txt"}},
        {"a(1).txt", {"a(1).txt"}},
        {"*(1).txt", {"a(1).txt"}},
        {"x[1].txt", {"x[1].txt"}},
        {"^$.txt", {"^$.txt"}},
        {"a.b.txt", {"a.b.txt"}},
        {"*.bak", {"a.txt.bak"}},
        {"*.txt", {"readme.txt", "README.TXT", "ab.txt", "AB.TXT", "abc.txt", "Привет.TXT", "c++.txt", "cc.txt",
                   "a(1).txt", "a1.txt", "x[1].txt", "x1.txt", "^$.txt", "a.b.txt", "aXb.txt"}},
    };
    for (const Case& c : cases) {
        ScratchDir d;
        for (const char* f : files) WriteFile(d / f, "x\n");
        const RunResult r = RunTilvo(d.path(), {"-o", "8", c.mask});
        EXPECT_EQ(r.status, 0) << c.mask << "\n" << r.out;
        std::vector<std::string> got;
        for (const std::string& conv : Conversions(r.out)) got.push_back(conv.substr(0, conv.find(" -> ")));
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.inputs;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.mask;
    }
}

// Matching takes polynomial time: a mask with many stars against long names
// that almost match ends at once (backtracking would take years).
TEST(TilvoProgram, ManyStarMaskEnds) {
    ScratchDir d;
    WriteFile(d / std::string(200, 'a'), "x\n");
    WriteFile(d / (std::string(200, 'a') + "b"), "y\n");
    const RunResult r = RunTilvo(d.path(), {"-o", "8", "*a*a*a*a*a*a*a*a*a*a*a*a*b"});
    EXPECT_EQ(Conversions(r.out), (std::vector<std::string>{std::string(200, 'a') + "b -> " + std::string(200, 'a') + "b.txt"}));
}

TEST(TilvoProgram, FolderPartAndRecursion) {
    ScratchDir d;
    WriteFile(d / "docs/a.vxt", "a\n");
    WriteFile(d / "docs/sub/b.vxt", "b\n");
    WriteFile(d / "docs/sub/deeper/c.VXT", "c\n");
    WriteFile(d / "other/d.vxt", "d\n");
    RunResult r = RunTilvo(d.path(), {"-i", "v", "-o", "8", "docs/*.vxt"});
    EXPECT_EQ(Conversions(r.out), (std::vector<std::string>{"a.vxt -> a.txt"}));
    EXPECT_TRUE(fs::exists(d / "docs/a.txt"));

    fs::remove(d / "docs/a.txt");
    r = RunTilvo(d.path(), {"-r", "-i", "v", "-o", "8", "docs/*.vxt"});
    EXPECT_EQ(Conversions(r.out),
              (std::vector<std::string>{"a.vxt -> a.txt", "b.vxt -> b.txt", "c.VXT -> c.txt"}));
    EXPECT_TRUE(fs::exists(d / "docs/sub/deeper/c.txt"));
    EXPECT_FALSE(fs::exists(d / "other/d.txt"));

    // An absolute mask walks its own folder.
    r = RunTilvo(d / "docs", {"--recursive", "-i", "v", "-o", "k", (d / "other/*.vxt").string()});
    EXPECT_EQ(Conversions(r.out), (std::vector<std::string>{"d.vxt -> d.txt"}));
    EXPECT_EQ(ReadFile(d / "other/d.txt"), "d\n");
}

TEST(TilvoProgram, TabWidthOption) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    // "a<TAB>b" from Windows 1251 (default tab 4) and from Edasp (default 8).
    const std::vector<Case> cases = {
        {{"-i", "w"}, "a   b"},
        {{"-i", "w", "-t", "3"}, "a  b"},
        {{"-i", "w", "-t3"}, "a  b"},
        {{"-i", "w", "--tab", "16"}, "a" + std::string(15, ' ') + "b"},
        {{"-i", "w", "-t", "20"}, "a   b"},
        {{"-i", "w", "-t", "1"}, "a   b"},
        {{"-i", "w", "-t", "x"}, "a   b"},
        {{"-i", "e"}, "a       b"},
        {{"-i", "e", "-t", "2"}, "a b"},
    };
    for (const Case& c : cases) {
        ScratchDir d;
        WriteFile(d / "t.in", "a\tb");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "8", "t.in"});
        const RunResult r = RunTilvo(d.path(), args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Utf8Text(ReadFile(d / "t.txt")), c.text) << c.args.back();
    }
}

// Outputs never replace a file: "(N)" goes before the extension.
TEST(TilvoProgram, OutputNamesNeverOverwrite) {
    ScratchDir d;
    WriteFile(d / "a.txt", "new\n");
    WriteFile(d / "a.txt.txt", "keep");
    WriteFile(d / "n.vxt", "keep too");
    WriteFile(d / "n", "no extension\n");
    RunResult r = RunTilvo(d.path(), {"-o", "8", "a.txt"});
    EXPECT_NE(r.out.find("' -> 'a.txt.txt'"), std::string::npos) << r.out;  // the name before the "(N)" step
    EXPECT_EQ(ReadFile(d / "a.txt.txt"), "keep");
    EXPECT_EQ(Utf8Text(ReadFile(d / "a.txt(1).txt")), "new\n");
    r = RunTilvo(d.path(), {"-o", "8", "a.txt"});
    EXPECT_EQ(Utf8Text(ReadFile(d / "a.txt(2).txt")), "new\n");
    EXPECT_EQ(r.status, 0);

    r = RunTilvo(d.path(), {"-o", "v", "n"});
    EXPECT_EQ(Conversions(r.out), (std::vector<std::string>{"n -> n.vxt"}));
    EXPECT_EQ(ReadFile(d / "n.vxt"), "keep too");
    EXPECT_TRUE(fs::exists(d / "n(1).vxt"));
}

TEST(TilvoProgram, MissingAndUnopenableFilesAreReportedAndTheRunGoesOn) {
    ScratchDir d;
    WriteFile(d / "good.txt", "ok\n");
    RunResult r = RunTilvo(d.path(), {"-o", "8", "missing.txt", "nodir/*.txt", "good.txt"});
    // The library's reason on a line of its own, the message on the next.
    EXPECT_NE(r.out.find("opening '" + (d / "missing.txt").string() + "' failed: No such file or directory\n" +
                         "Ошибка! '" + (d / "missing.txt").string() + "' не открывается.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Ошибка: 'No such file or directory'\n"), std::string::npos) << r.out;
    EXPECT_EQ(Conversions(r.out), (std::vector<std::string>{"good.txt -> good.txt.txt"}));
    EXPECT_EQ(r.out.substr(r.out.size() - Summary(1).size()), Summary(1));
    EXPECT_EQ(r.status, 1);  // a failure is never reported as success

    // An output name the file system refuses: the writer's open fails, the
    // file is not counted, and the next file is converted.
    const std::string longName = std::string(252, 'L') + ".i";
    WriteFile(d / longName, "x\n");
    WriteFile(d / "next.i", "y\n");
    r = RunTilvo(d.path(), {"-o", "e", "*.i"});
    EXPECT_NE(r.out.find("failed: File name too long\nОшибка! '"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".edp' не открывается.\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(d / "next.edp"), "y\n");
    EXPECT_NE(r.out.find(Summary(1)), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);

    // A link that leads nowhere.
    fs::create_symlink(d / "gone.txt", d / "dangling.txt");
    r = RunTilvo(d.path(), {"-o", "8", "dangling.txt"});
    EXPECT_NE(r.out.find("dangling.txt' - No such file or directory"), std::string::npos) << r.out;
    EXPECT_EQ(CountOf(r.out, "dangling.txt"), 1) << r.out;
    EXPECT_EQ(r.status, 1);

    if (geteuid() != 0) {
        WriteFile(d / "locked.txt", "secret\n");
        fs::permissions(d / "locked.txt", fs::perms::none);
        r = RunTilvo(d.path(), {"-o", "8", "locked.txt"});
        EXPECT_NE(r.out.find("failed: Permission denied\nОшибка! '"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("locked.txt' не открывается."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(Summary(0)), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 1);

        // A folder that takes no new file: the output cannot be written.
        WriteFile(d / "ro/in.txt", "text\n");
        fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        r = RunTilvo(d.path(), {"-o", "8", "ro/in.txt"});
        fs::permissions(d / "ro", fs::perms::owner_all);
        EXPECT_NE(r.out.find("failed: Permission denied\nОшибка! '"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("in.txt.txt' не открывается.\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - Summary(0).size()), Summary(0)) << r.out;
        EXPECT_EQ(r.status, 1);
    }
}

TEST(TilvoProgram, EmptyAndGarbageFiles) {
    ScratchDir d;
    WriteFile(d / "empty.in", "");
    std::mt19937 rng(1801);
    Bytes garbage;
    for (int i = 0; i < 64 * 1024; ++i) garbage.push_back(static_cast<char>(rng() & 0xFF));
    WriteFile(d / "garbage.in", garbage);
    WriteFile(d / "zeros.in", Bytes(5000, '\0'));

    RunResult r = RunTilvo(d.path(), {"-o", "u", "empty.in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(d / "empty.txt"), kUtf16Bom);
    fs::remove(d / "empty.txt");

    // Every input mode into every output mode finishes on odd input.
    for (const char* in : {"a", "u", "w", "o", "k", "e", "v", "b"}) {
        for (const char* out : {"8", "u", "w", "o", "k", "e", "v", "b"}) {
            if (in[0] == out[0] || (in[0] == 'u' && out[0] == 'u') || (in[0] == 'b' && out[0] == 'v')) continue;
            ScratchDir w;
            for (const char* f : {"empty.in", "garbage.in", "zeros.in"}) fs::copy_file(d / f, w / f);
            r = RunTilvo(w.path(), {"-i", in, "-o", out, "*.in"});
            EXPECT_TRUE(r.status == 0 || (in[0] == 'b' && r.status == 1)) << in << "->" << out << "\n" << r.out;
            // None of them is a BASIC ASC header: as such input, none converts.
            EXPECT_NE(r.out.find(Summary(in[0] == 'b' ? 0 : 3)), std::string::npos) << in << "->" << out;
        }
    }
}

TEST(TilvoProgram, LargeFileConverts) {
    ScratchDir d;
    const std::string head = "Строка текста БК с пробелами      и";
    const std::string line = head + "\tтабуляцией.\n";
    std::string big;
    while (big.size() < 12 * 1024 * 1024) big += line;
    WriteFile(d / "big.in", kUtf8Bom + big);
    const RunResult r = RunTilvo(d.path(), {"-o", "w", "big.in"});
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t lines = static_cast<size_t>(CountOf(big, "\n"));
    // The tab goes to the next multiple of 4; lines end with CR LF.
    const size_t column = Utf8ToWide(head).size();
    const size_t perLine = (column / 4 + 1) * 4 + Utf8ToWide("табуляцией.").size() + 2;
    EXPECT_EQ(fs::file_size(d / "big.txt"), lines * perLine);
}

// A link loop under -r is walked once, and files created by the run are not
// taken as new inputs, so nothing is converted twice and the run ends.
TEST(TilvoProgram, WalksEndAndConvertNothingTwice) {
    ScratchDir d;
    WriteFile(d / "top/a.txt", "a\n");
    WriteFile(d / "top/sub/b.txt", "b\n");
    fs::create_directory_symlink(d / "top", d / "top/sub/loop");
    fs::create_directory_symlink(d / "top/sub", d / "top/again");
    RunResult r = RunTilvo(d.path(), {"-r", "-o", "8", "top/*"});
    EXPECT_EQ(r.status, 0) << r.out;
    auto conv = Conversions(r.out);
    std::sort(conv.begin(), conv.end());
    EXPECT_EQ(conv, (std::vector<std::string>{"a.txt -> a.txt.txt", "b.txt -> b.txt.txt"})) << r.out;

    // The outputs now lie in the walked folders; a second mask and a second
    // run see them, but the same run does not convert them again.
    ScratchDir e;
    WriteFile(e / "x.txt", "x\n");
    r = RunTilvo(e.path(), {"-o", "8", "*", "*.txt", "x.txt"});
    EXPECT_EQ(Conversions(r.out), (std::vector<std::string>{"x.txt -> x.txt.txt"})) << r.out;
    EXPECT_FALSE(fs::exists(e / "x.txt.txt.txt"));
    EXPECT_FALSE(fs::exists(e / "x.txt(1).txt"));
    EXPECT_NE(r.out.find(Summary(1)), std::string::npos);
}
