// The BK text formats as Tilvo reads and writes them: Edasp and Vortex editor
// files and BASIC ASC pieces, checked byte by byte and by reading back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "TilvoRun.h"

using namespace tilvo_test;

namespace {

// Converts one file and gives the output's bytes (empty when none appeared).
Bytes ConvertOne(const ScratchDir& d, const std::string& name, const Bytes& input, const std::string& in,
                 const std::string& out, const std::string& outName, RunResult* result = nullptr) {
    // The caller names the output file itself, because the program derives that name from the
    // input's name and the output format.
    WriteFile(d / name, input);
    RunResult r = RunTilvo(d.path(), {"-i", in, "-o", out, name});
    // A fatal assertion cannot be used in a function that returns a value, so after a failure the
    // output is still read and compared.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (result) *result = r;
    return ReadFile(d / outName);
}

}  // namespace

// The same bytes are read as Edasp and as Vortex text and must give the same result. A code such
// as 3 stands for that many blanks, and a second code right after it counts eightfold: 2 then 3
// give 2 + 3 x 8 = 26. Tab stops are 8 columns apart, so a tab at column 5 adds three blanks and
// one at column 8 adds eight. In the header case the first word is 0x0C40, which is octal 06100,
// and the second is 6, so X and Y are skipped.
TEST(TilvoBKFormats, EditorCodesReadAsText) {
    struct Case {
        const char* what;
        Bytes bk;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"run code", B({65, 3, 66, 10}), "A   B\n"},
        {"run code after run code counts eight times", B({2, 3, 'x'}), std::string(26, ' ') + "x"},
        {"a line end breaks the run", B({2, 10, 3, 'x'}), "  \n   x"},
        {"0 is a line end too", B({'a', 0, 'b'}), "a\nb"},
        {"tab at column 5", B({'a', 'b', 'c', 'd', 'e', 9, 'x'}), "abcde   x"},
        {"tab at column 8", Bytes("abcdefgh") + B({9, 'x'}), "abcdefgh" + std::string(8, ' ') + "x"},
        {"codes 11-31 are no characters", B({'a', 13, 27, 31, 'b'}), "ab"},
        {"BK letters and the black square", B({0xE2, 0xEB, 127}), "\xD0\x91\xD0\x9A\xE2\x96\xA0"},
        {"06100 header gives the text offset", B({0x40, 0x0C, 6, 0, 'X', 'Y', 'h', 'i'}), "hi"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"e", "v"}) {
            // Each mode gets its own folder, so an output left by the first mode cannot be taken
            // for the second one's.
            ScratchDir d;
            const Bytes out = ConvertOne(d, "t.bk", c.bk, mode, "8", "t.txt");
            EXPECT_EQ(Utf8Text(out), c.text) << c.what << " (" << mode << ")";
        }
    }
}

// Blanks become tabs only when the run ends on a tab stop: 14 blanks after "ab" reach column 16
// and take two tabs, while three blanks end at column 5 and take code 3. A single blank stays an
// ordinary 32. Characters that the BK set lacks are replaced rather than dropped, so the columns
// do not shift.
TEST(TilvoBKFormats, EdaspWriterCodes) {
    struct Case {
        const char* what;
        std::string text;  // UTF-8
        Bytes edp;
    };
    const std::vector<Case> cases = {
        {"a single blank is a blank", " x", B({32, 'x'})},
        {"blanks ending on a tab stop are a tab", std::string(8, ' ') + "x", B({9, 'x'})},
        {"blanks up to column 16 are two tabs", "ab" + std::string(14, ' ') + "x", B({'a', 'b', 9, 9, 'x'})},
        {"three blanks are one run code", "ab   x", B({'a', 'b', 3, 'x'})},
        // Ten blanks: 2, then 1 that counts eight times, so that it reads back.
        {"ten blanks", std::string(10, ' ') + "x", B({2, 1, 'x'})},
        {"CR LF is one line end", "a\r\nb\r\n", B({'a', 10, 'b', 10})},
        {"LF LF is two", "a\n\nb", B({'a', 10, 10, 'b'})},
        {"trailing blanks are dropped", "a   \nb", B({'a', 10, 'b'})},
        {"yo is written as ye", "\xD1\x91 \xD0\x81", B({0xC5, 32, 0xE5})},
        {"no BK glyph gives a blank", "a\xE2\x82\xAC" "b", B({'a', 32, 'b'})},
    };
    for (const Case& c : cases) {
        ScratchDir d;
        // The text starts with a UTF-8 byte order mark, and the expected bytes show that it must
        // not reach the output.
        const Bytes out = ConvertOne(d, "t.txt", kUtf8Bom + c.text, "a", "e", "t.edp");
        EXPECT_EQ(out, c.edp) << c.what;
    }
}

// Here even a single blank is a run code, unlike in Edasp. Longer runs are split so that the
// second code counts eightfold: 16 is 8 + 1 x 8, and 72 is 8 + 8 x 8. For 80 a third code adds
// another eight. A line end inside a paragraph is written as 0 and one that closes a paragraph as
// 10. The paragraph closes at an empty line, at the end of the text, or where a full stop is
// followed by a more deeply indented line.
TEST(TilvoBKFormats, VortexWriterCodes) {
    struct Case {
        const char* what;
        std::string text;
        Bytes vxt;
    };
    const std::vector<Case> cases = {
        {"one blank is code 1", "a b", B({'a', 1, 'b'})},
        {"ten blanks", std::string(10, ' ') + "x", B({2, 1, 'x'})},
        {"sixteen blanks", std::string(16, ' ') + "x", B({8, 1, 'x'})},
        {"seventy-two blanks", std::string(72, ' ') + "x", B({8, 8, 'x'})},
        {"eighty blanks still read back", std::string(80, ' ') + "x", B({8, 8, 1, 'x'})},
        {"full stop and a deeper line: paragraph", "ab.\n  cd\n", B({'a', 'b', '.', 10, 2, 'c', 'd', 10})},
        {"full stop, no deeper line: same paragraph", "ab.\ncd\n", B({'a', 'b', '.', 0, 'c', 'd', 10})},
        {"deeper line without a full stop", "ab\n  cd\n", B({'a', 'b', 0, 2, 'c', 'd', 10})},
        {"an empty line ends a paragraph", "ab\n\ncd\n", B({'a', 'b', 10, 10, 'c', 'd', 10})},
        {"CR LF lines", "ab\r\ncd\r\n", B({'a', 'b', 0, 'c', 'd', 10})},
        {"CR LF and an empty line", "ab\r\n\r\ncd\r\n", B({'a', 'b', 10, 10, 'c', 'd', 10})},
    };
    for (const Case& c : cases) {
        ScratchDir d;
        const Bytes out = ConvertOne(d, "t.txt", kUtf8Bom + c.text, "a", "v", "t.vxt");
        EXPECT_EQ(out, c.vxt) << c.what;
    }
}

// Texts with blank runs of every length at every column come back unchanged
// through both editors' formats.
TEST(TilvoBKFormats, EditorFilesReadBackToTheText) {
    std::string text;
    // Each line has a run of n blanks at its start and another of n further on. The short run
    // between them, 1 to 11 blanks long, shifts the column where the second one begins. Lines end
    // in a visible character because the writers drop trailing blanks.
    for (int n = 1; n <= 130; ++n) {
        text += std::string(static_cast<size_t>(n), ' ') + "\xD0\x91\xD0\x9A-" + std::to_string(n);
        text += std::string(static_cast<size_t>(n % 11 + 1), ' ') + "x" + std::string(static_cast<size_t>(n), ' ') + "y\n";
    }
    text += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\x91\xD0\x9A!\n\nend\n";
    for (const char* fmt : {"e", "v"}) {
        ScratchDir d;
        // The source is not called t.txt, since that is the name the text read back will get.
        WriteFile(d / "t.u8", kUtf8Bom + text);
        RunResult r = RunTilvo(d.path(), {"-o", fmt, "t.u8"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string bk = std::string("t.") + (fmt[0] == 'e' ? "edp" : "vxt");
        r = RunTilvo(d.path(), {"-i", fmt, "-o", "8", bk});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Utf8Text(ReadFile(d / "t.txt")), text) << fmt;
    }
}

// A BASIC text is stored as a small header file and numbered pieces of 260 bytes, 4 of header and
// 256 of text. The 300 characters used here fill piece 000 and put 44 into piece 001.
TEST(TilvoBKFormats, BasicAscPiecesLayoutAndReadBack) {
    ScratchDir d;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "10 PRINT";
    text = text.substr(0, 300);
    WriteFile(d / "my.prog.txt", text);
    RunResult r = RunTilvo(d.path(), {"-i", "w", "-o", "b", "my.prog.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("'my.prog.asc'"), std::string::npos) << r.out;

    // The name is cut at its first dot and padded with blanks to six characters, although the
    // message above shows it as my.prog.asc.
    const Bytes header = ReadFile(d / "my    .ASC.bin");
    EXPECT_EQ(header, B({0xEE, 0x3D, 2, 0, 0, 0}));  // 036756, 2, 0
    const Bytes p0 = ReadFile(d / "my    .ASC #000.bin");
    const Bytes p1 = ReadFile(d / "my    .ASC #001.bin");
    ASSERT_EQ(p0.size(), 260u);
    ASSERT_EQ(p1.size(), 260u);
    // The second word is 0x0100, the 256 bytes of text that follow. Piece 001 carries the same
    // value although its text is shorter.
    EXPECT_EQ(p0.substr(0, 4), B({0xEE, 0x3D, 0x00, 0x01}));  // 036756, 0400
    EXPECT_EQ(p1.substr(0, 4), B({0xEE, 0x3D, 0x00, 0x01}));
    EXPECT_EQ(p0.substr(4), text.substr(0, 256));
    EXPECT_EQ(p1.substr(4, 44), text.substr(256));
    // Code 26 marks the end of the text right after its 44 characters, at 4 + 44 = 48. Blanks fill
    // the rest: 44 + 1 + 211 = 256.
    EXPECT_EQ(p1[48], 26);
    EXPECT_EQ(p1.substr(49), std::string(211, ' '));
    EXPECT_FALSE(fs::exists(d / "my    .ASC #002.bin"));

    // Only the header file is named on the command line; the pieces are found from its name.
    r = RunTilvo(d.path(), {"-i", "b", "-o", "8", "my    .ASC.bin"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Utf8Text(ReadFile(d / "my    .ASC.txt")), text);
}

TEST(TilvoBKFormats, BasicAscShortTextLinesAndTabs) {
    ScratchDir d;
    WriteFile(d / "p.txt", "10 A=1\r\n20\tB\r\n");
    // With tab stops every 4 columns the tab after "20" becomes two blanks.
    RunResult r = RunTilvo(d.path(), {"-i", "w", "-o", "b", "-t", "4", "p.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes p0 = ReadFile(d / "p     .ASC #000.bin");
    ASSERT_EQ(p0.size(), 260u);
    // CR LF is stored as a single 10. The text takes 13 bytes and the end code one more, which
    // leaves 242 bytes of padding.
    const Bytes data = "10 A=1\n20  B\n" + B({26});
    EXPECT_EQ(p0.substr(4, data.size()), data);
    EXPECT_EQ(p0.substr(4 + data.size()), std::string(256 - data.size(), '\0'));  // first piece: zero padding
    // Existing pieces are replaced, as the BASIC's own files are.
    r = RunTilvo(d.path(), {"-i", "w", "-o", "b", "p.txt"});
    ASSERT_EQ(r.status, 0);
    // Only the start of the first line is compared. This run sets no tab width, so the text after
    // the tab may differ from the first run.
    EXPECT_EQ(ReadFile(d / "p     .ASC #000.bin").substr(4, 6), "10 A=1");

    // A missing piece ends the text; a header of the wrong size is refused.
    fs::remove(d / "p     .ASC #000.bin");
    r = RunTilvo(d.path(), {"-i", "b", "-o", "8", "p     .ASC.bin"});
    EXPECT_NE(r.out.find("p     .ASC.bin' не открывается."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

// An ASC output never replaces the file it is converted from.
TEST(TilvoBKFormats, BasicAscNeverReplacesItsInput) {
    ScratchDir d;
    const Bytes edp = B({'1', '0', ' ', 'R', 'E', 'M', 10});
    WriteFile(d / "q     .ASC.bin", edp);
    RunResult r = RunTilvo(d.path(), {"-i", "e", "-o", "b", "q     .ASC.bin"});
    EXPECT_EQ(ReadFile(d / "q     .ASC.bin"), edp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("не открывается."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Готово, обработано 0 файлов."), std::string::npos) << r.out;
}

// Converting between BK formats keeps blank runs as blanks: the run codes
// must not turn into the symbols the PC code pages show for them.
TEST(TilvoBKFormats, BKToBKKeepsBlankRuns) {
    {
        ScratchDir d;
        // The Vortex line end 0 becomes 10, and both blank runs keep their length: 3 after "a",
        // and 2 + 1 x 8 = 10 after "c".
        const Bytes out = ConvertOne(d, "t.vxt", B({'a', 3, 'b', 0, 'c', 2, 1, 'd', 10}), "v", "e", "t.edp");
        EXPECT_EQ(out, B({'a', 3, 'b', 10, 'c', 2, 1, 'd', 10}));
    }
    {
        ScratchDir d;
        // The tab at column 0 is worth eight blanks, which Vortex writes as code 8. Code 13 is
        // dropped, and the first line end turns into 0 because no paragraph ends there.
        const Bytes out = ConvertOne(d, "t.edp", B({'a', 3, 'b', 10, 9, 'c', 13, 10}), "e", "v", "t.vxt");
        EXPECT_EQ(out, B({'a', 3, 'b', 0, 8, 'c', 10}));
    }
    {
        ScratchDir d;
        // The returned bytes are not used: this output is made of several files, so the first
        // piece is read directly below. The input has the 06100 header with the text at offset 4,
        // and none of that header may show up in the piece.
        ConvertOne(d, "t.edp", B({0x40, 0x0C, 4, 0, 'a', 3, 'b', 10}), "e", "b", "none");
        const Bytes p0 = ReadFile(d / "t     .ASC #000.bin");
        ASSERT_EQ(p0.size(), 260u);
        EXPECT_EQ(p0.substr(4, 7), "a   b\n" + B({26}));
    }
    {
        ScratchDir d;
        WriteFile(d / "x.txt", "1 ?\r\n");
        ASSERT_EQ(RunTilvo(d.path(), {"-i", "w", "-o", "b", "x.txt"}).status, 0);
        // The header file is written again with its own bytes, so the pieces made by the run
        // before still belong to it. The end code 26 must not appear in the result.
        const Bytes out = ConvertOne(d, "x     .ASC.bin", ReadFile(d / "x     .ASC.bin"), "b", "e", "x     .ASC.edp");
        EXPECT_EQ(out, B({'1', 32, '?', 10}));
    }
}

// Real editor files from BK disks: the Vortex and Edasp texts of the ANDOS
// and ALEXSOFT disks, taken out with mtools.
TEST(TilvoBKFormats, RealEditorFilesFromBKDisks) {
    REQUIRE_TESTDATA("disks/ALEXSOFT.IMG");
    REQUIRE_TESTDATA("disks/ANDOS330.DSK");
    if (!HaveCommand("mcopy")) GTEST_SKIP() << "mcopy (mtools) is not installed";
    ScratchDir d;
    const std::string alex = testdata::Path("disks/ALEXSOFT.IMG").string();
    const std::string andos = testdata::Path("disks/ANDOS330.DSK").string();
    const std::string dst = d.path().string();
    // MTOOLS_SKIP_CHECK relaxes the checks mtools makes on a disk image, and -n with -o keeps it
    // from stopping to ask before it overwrites a file.
    ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -o -i '" + alex + "' ::/MODEM.VXT ::/HDD_FAQ.EDP '" + dst + "' 2>/dev/null"));
    ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -o -i '" + andos + "' ::/README.VXT '" + dst + "' 2>/dev/null"));

    struct Case {
        const char* file;
        const char* mode;
        const char* phrase;
    };
    const Case cases[] = {
        {"MODEM.VXT", "v", "Аппаратно-программный комплекс \"Модем\""},
        {"HDD_FAQ.EDP", "e", "HDD Frequently Asked Questions"},
        {"README.VXT", "v", nullptr},
    };
    for (const Case& c : cases) {
        const std::string stem = fs::path(c.file).stem().string();
        RunResult r = RunTilvo(d.path(), {"-i", c.mode, "-o", "8", c.file});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string text = Utf8Text(ReadFile(d / (stem + ".txt")));
        // Fatal, so that an empty or nearly empty text cannot pass the searches below that look
        // for something absent.
        ASSERT_GT(text.size(), 1000u) << c.file;
        if (c.phrase) {
            EXPECT_NE(text.find(c.phrase), std::string::npos) << c.file;
        }
        // Cyrillic made it through, no control code is left, and no BK run
        // code turned into the heart or other symbols.
        EXPECT_NE(text.find("\xD0\xBE"), std::string::npos) << c.file;  // о
        // The unsigned type matters: as signed characters, the bytes of Cyrillic letters would be
        // negative and fail the comparison with 32.
        for (unsigned char ch : text) EXPECT_TRUE(ch >= 32 || ch == '\n') << c.file << " code " << int(ch);
        EXPECT_EQ(text.find("\xE2\x99\xA5"), std::string::npos) << c.file;

        // Written back in its own format and read again, the text stays.
        fs::rename(d / (stem + ".txt"), d / (stem + ".u8"));
        r = RunTilvo(d.path(), {"-o", c.mode, stem + ".u8"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string again = stem + (c.mode[0] == 'e' ? ".edp" : ".vxt");
        fs::path written = d / again;
        // The output has a lower-case extension and the disk file an upper-case one. Where the
        // file system ignores case, the plain name would lead to the original file, so a numbered
        // output is preferred whenever there is one.
        if (fs::exists(d / (stem + "(1)" + (c.mode[0] == 'e' ? ".edp" : ".vxt"))))
            written = d / (stem + "(1)" + (c.mode[0] == 'e' ? ".edp" : ".vxt"));
        ASSERT_TRUE(fs::exists(written));
        // The new name keeps this second reading apart from the first: its text appears as again_
        // plus the stem.
        fs::rename(written, d / ("again_" + stem + ".bk"));
        r = RunTilvo(d.path(), {"-i", c.mode, "-o", "8", "again_" + stem + ".bk"});
        ASSERT_EQ(r.status, 0) << r.out;
        // Trailing blanks of lines are not kept by the BK writers.
        auto trimLines = [](const std::string& s) {
            std::string out, line;
            for (char ch : s) {
                if (ch == '\n') {
                    while (!line.empty() && line.back() == ' ') line.pop_back();
                    out += line + "\n";
                    line.clear();
                } else {
                    line += ch;
                }
            }
            return out + line;
        };
        EXPECT_EQ(Utf8Text(ReadFile(d / ("again_" + stem + ".txt"))), trimLines(text)) << c.file;
    }
}

// Every allowed pair of input and output modes carries a text: the text is
// written in the input format, converted, and the output read back.
TEST(TilvoBKFormats, EveryModePairCarriesTheText) {
    // The text holds only what every format can keep: no yo, which the BK writers turn into ye,
    // and no blanks at line ends. The indent, the run of three blanks and the empty line exercise
    // the blank and paragraph codes.
    const std::string text =
        "10 REM Программа для БК-0010\n"
        "    Отступ из четырех пробелов, и еще   три.\n"
        "\n"
        "Конец: 100%!\n";
    auto listing = [](const fs::path& dir) {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
        // The order in which a folder is listed is unspecified, and the binary search in the next
        // lambda needs sorted names.
        std::sort(v.begin(), v.end());
        return v;
    };
    // Runs Tilvo and gives the file it created (for BASIC ASC, the header).
    auto convert = [&](const ScratchDir& d, const std::string& in, char out, const std::string& file) {
        const auto before = listing(d.path());
        const std::string outMode(1, static_cast<char>(std::tolower(out)));
        const RunResult r = RunTilvo(d.path(), {"-i", in, "-o", outMode, file});
        EXPECT_EQ(r.status, 0) << in << " -> " << out << "\n" << r.out;
        std::string created;
        for (const std::string& f : listing(d.path())) {
            if (std::binary_search(before.begin(), before.end(), f)) continue;
            // A BASIC output also creates numbered pieces with '#' in their names; the next
            // reading has to be given the header instead.
            if (out == 'B' && f.find('#') != std::string::npos) continue;
            created = f;
        }
        return created;
    };
    const std::string inputs = "ABUWOKEV", outputs = "8BUWOKEV";
    // Eight inputs and eight outputs make 64 pairs. Seven have the same format on both sides and B
    // to V is left out, so 56 are run, each in a fresh folder.
    for (char in : inputs) {
        for (char out : outputs) {
            if (in == out || (in == 'B' && out == 'V')) continue;
            ScratchDir d;
            WriteFile(d / "seed.u8", kUtf8Bom + text);
            std::string input = "seed.u8";
            // For any input but A the seed is first written in that format, so a failure may come
            // from this preparatory step as well as from the pair under test.
            if (in != 'A') input = convert(d, "a", in, "seed.u8");
            ASSERT_FALSE(input.empty()) << in;
            const std::string inMode(1, static_cast<char>(std::tolower(in)));
            const std::string output = convert(d, inMode, out, input);
            ASSERT_FALSE(output.empty()) << in << " -> " << out;
            std::string back;
            // A UTF-8 output is compared directly; any other is first read back through the
            // program's own reader for that format.
            if (out == '8') {
                back = ReadFile(d / output);
            } else {
                const std::string readMode(1, static_cast<char>(std::tolower(out)));
                back = ReadFile(d / convert(d, readMode, '8', output));
            }
            EXPECT_EQ(Utf8Text(back), text) << in << " -> " << out;
        }
    }
}
