// PC code pages and their detection, checked against glibc's iconv as an
// independent oracle, and the conversions between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TilvoRun.h"
#include "base/BKText.h"
#include "base/Text.h"

using namespace tilvo_test;

namespace {

// Russian prose without the letter yo (which the BK table lacks), long
// enough for the letter-pair statistics.
const std::string kRussian =
    "Бытовой компьютер БК был одним из самых доступных в стране. Его покупали для "
    "школ, кружков и для дома; на нем учились программировать целые поколения.\n"
    "Программы хранили на магнитофонных кассетах, а позже на гибких дисках. Тексты "
    "набирали в редакторах, которые берегли каждый байт: несколько пробелов подряд "
    "записывались одним кодом, а строки абзаца различались по коду конца строки.\n"
    "Сегодня эти файлы читают на обычных машинах, и для этого нужен преобразователь "
    "кодировок, который сам поймет, в каком виде записан текст.\n";

// Runs iconv on a file; false when iconv is missing or fails.
bool Iconv(const fs::path& in, const std::string& from, const std::string& to, const fs::path& out,
           bool skipInvalid = false) {
    return Shell("iconv " + std::string(skipInvalid ? "-c " : "") + "-f " + from + " -t " + to + " '" +
                 in.string() + "' > '" + out.string() + "' 2>/dev/null");
}

std::vector<std::string> SplitLines(const std::string& s) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// The names Tilvo printed in its detection lines, in order.
std::vector<std::string> DetectedNames(const std::string& out) {
    std::vector<std::string> names;
    const std::string key = "Автоопределение кодировки: ";
    for (size_t pos = out.find(key); pos != std::string::npos; pos = out.find(key, pos + 1)) {
        const size_t start = pos + key.size();
        names.push_back(out.substr(start, out.find(',', start) - start));
    }
    return names;
}

}  // namespace

// Every upper-half byte of CP-866 and Windows 1251 decodes as iconv decodes it.
TEST(TilvoCodePages, UpperHalvesAgreeWithIconv) {
    if (!HaveCommand("iconv")) GTEST_SKIP() << "iconv is not installed";
    struct Case {
        const char* mode;
        const char* iconvName;
    };
    for (const Case& c : {Case{"o", "CP866"}, Case{"w", "CP1251"}}) {
        ScratchDir d;
        Bytes all;
        for (int b = 0x80; b <= 0xFF; ++b) all += B({b, '\n'});
        WriteFile(d / "bytes.txt", all);
        ASSERT_EQ(RunTilvo(d.path(), {"-i", c.mode, "-o", "8", "bytes.txt"}).status, 0);
        const auto ours = SplitLines(Utf8Text(ReadFile(d / "bytes.txt.txt")));
        // iconv -c drops a byte it has no character for; its line stays empty.
        ASSERT_TRUE(Iconv(d / "bytes.txt", c.iconvName, "UTF-8", d / "oracle.txt", true) ||
                    fs::file_size(d / "oracle.txt") > 0);
        const auto oracle = SplitLines(ReadFile(d / "oracle.txt"));
        ASSERT_EQ(ours.size(), 128u);
        ASSERT_EQ(oracle.size(), 128u);
        int compared = 0;
        for (int i = 0; i < 128; ++i) {
            if (oracle[i].empty()) continue;
            EXPECT_EQ(ours[i], oracle[i]) << c.iconvName << " byte 0x" << std::hex << (0x80 + i);
            ++compared;
        }
        EXPECT_GE(compared, 127) << c.iconvName;
    }
}

// KOI-8 letters 0xC0-0xFF are the BK's; the bytes below them are the BK's
// own symbols, not KOI-8's box drawing.
TEST(TilvoCodePages, Koi8ReadsThroughTheBKTable) {
    ScratchDir d;
    Bytes all;
    for (int b = 0xA0; b <= 0xFF; ++b) all += B({b, '\n'});
    WriteFile(d / "k.txt", all);
    const RunResult r = RunTilvo(d.path(), {"-i", "k", "-o", "8", "k.txt"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("преобразование будет из: KOI8R"), std::string::npos) << r.out;
    const auto ours = SplitLines(Utf8Text(ReadFile(d / "k.txt.txt")));
    ASSERT_EQ(ours.size(), 96u);
    for (int b = 0xA0; b <= 0xFF; ++b)
        EXPECT_EQ(Utf8ToWide(ours[b - 0xA0]), std::wstring(1, BKCharTable[b - 128])) << "byte 0x" << std::hex << b;
    EXPECT_EQ(ours[0], "\xC2\xB6");  // 0xA0: the BK's symbol, where KOI8-R has a double line

    if (!HaveCommand("iconv")) return;
    Bytes letters;
    for (int b = 0xC0; b <= 0xFF; ++b) letters += B({b, '\n'});
    WriteFile(d / "letters.k", letters);
    ASSERT_TRUE(Iconv(d / "letters.k", "KOI8-R", "UTF-8", d / "letters.oracle"));
    ASSERT_EQ(RunTilvo(d.path(), {"-i", "k", "-o", "8", "letters.k"}).status, 0);
    EXPECT_EQ(Utf8Text(ReadFile(d / "letters.txt")), ReadFile(d / "letters.oracle"));
}

// UTF-8 -> each PC encoding -> UTF-8 gives the text back; so does KOI-8 and
// UTF-16LE, and each intermediate file agrees with iconv's encoding.
TEST(TilvoCodePages, RoundTripsThroughEveryEncoding) {
    const bool haveIconv = HaveCommand("iconv");
    struct Case {
        const char* mode;
        const char* iconvName;
    };
    const Case cases[] = {{"k", "KOI8-R"}, {"w", "CP1251"}, {"o", "CP866"}, {"u", "UTF-16LE"}};
    for (const Case& c : cases) {
        ScratchDir d;
        WriteFile(d / "src.u8", kUtf8Bom + kRussian);
        ASSERT_EQ(RunTilvo(d.path(), {"-o", c.mode, "src.u8"}).status, 0) << c.mode;
        Bytes mid = ReadFile(d / "src.txt");
        ASSERT_FALSE(mid.empty()) << c.mode;
        if (haveIconv) {
            Bytes expected;
            WriteFile(d / "plain.u8", kRussian);
            ASSERT_TRUE(Iconv(d / "plain.u8", "UTF-8", c.iconvName, d / "oracle"));
            expected = ReadFile(d / "oracle");
            Bytes got = mid;
            if (c.mode[0] == 'u') {
                ASSERT_EQ(got.substr(0, 2), kUtf16Bom);
                got = got.substr(2);
                // Line ends are CR LF in UTF-16 files.
                Bytes lf;
                for (size_t i = 0; i + 1 < got.size(); i += 2) {
                    if (got[i] == '\r' && got[i + 1] == 0) continue;
                    lf += got.substr(i, 2);
                }
                got = lf;
            } else if (c.mode[0] != 'k') {
                Bytes lf;
                for (char ch : got)
                    if (ch != '\r') lf += ch;
                got = lf;
            }
            EXPECT_EQ(got, expected) << c.mode;
        }
        fs::rename(d / "src.txt", d / "mid.dat");
        ASSERT_EQ(RunTilvo(d.path(), {"-i", c.mode, "-o", "8", "mid.dat"}).status, 0) << c.mode;
        EXPECT_EQ(Utf8Text(ReadFile(d / "mid.txt")), kRussian) << c.mode;
    }
}

// Russian paragraphs encoded by iconv are recognised as what they are, with
// and without byte-order marks, and read back to the text.
TEST(TilvoCodePages, DetectsWhatIconvWrote) {
    if (!HaveCommand("iconv")) GTEST_SKIP() << "iconv is not installed";
    ScratchDir d;
    WriteFile(d / "src.utf8", kRussian);
    struct Case {
        const char* file;
        const char* iconvName;
        Bytes bom;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a_koi8.dat", "KOI8-R", "", "KOI8R"},
        {"b_cp866.dat", "CP866", "", "OEM CP-866"},
        {"c_cp1251.dat", "CP1251", "", "Windows 1251"},
        {"d_utf8.dat", "UTF-8", "", "Unicode UTF-8"},
        {"e_utf8bom.dat", "UTF-8", kUtf8Bom, "Unicode UTF-8"},
        {"f_utf16.dat", "UTF-16LE", "", "Unicode UTF-16LE"},
        {"g_utf16bom.dat", "UTF-16LE", kUtf16Bom, "Unicode UTF-16LE"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Iconv(d / "src.utf8", "UTF-8", c.iconvName, d / "enc.tmp"));
        WriteFile(d / c.file, c.bom + ReadFile(d / "enc.tmp"));
    }
    fs::remove(d / "enc.tmp");
    const RunResult r = RunTilvo(d.path(), {"-o", "8", "*.dat"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto names = DetectedNames(r.out);
    ASSERT_EQ(names.size(), cases.size()) << r.out;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(names[i], cases[i].expected) << cases[i].file;
        const std::string out = fs::path(cases[i].file).stem().string() + ".txt";
        const std::string text = Utf8Text(ReadFile(d / out));
        // The mark is skipped, never copied into the text.
        EXPECT_EQ(text, kRussian) << cases[i].file;
    }
}

TEST(TilvoCodePages, DetectionSpecialCases) {
    ScratchDir d;
    // One Russian word in UTF-16LE without a mark is too short to be told
    // from CP-866.
    WriteFile(d / "a_word.dat", B({0x3F, 0x04, 0x40, 0x04, 0x38, 0x04, 0x32, 0x04, 0x35, 0x04, 0x42, 0x04}));
    // Pure ASCII has no letter pairs: all scores tie and CP-866 wins.
    WriteFile(d / "b_ascii.dat", "Hello, BK!\r\n");
    // Marks win over statistics.
    WriteFile(d / "c_mark16.dat", kUtf16Bom + Bytes("h\0i\0", 4));
    WriteFile(d / "d_mark8.dat", kUtf8Bom + "hi");
    const RunResult r = RunTilvo(d.path(), {"-i", "u", "-o", "8", "*.dat"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto names = DetectedNames(r.out);
    ASSERT_EQ(names.size(), 4u) << r.out;
    EXPECT_EQ(names[0], "OEM CP-866");
    EXPECT_EQ(names[1], "OEM CP-866");
    EXPECT_EQ(names[2], "Unicode UTF-16LE");
    EXPECT_EQ(names[3], "Unicode UTF-8");
    // Asked for UTF-16LE, the UTF-8 file with a mark is read as UTF-8.
    EXPECT_NE(r.out.find("Автоопределение кодировки: Unicode UTF-8, преобразование будет из: Unicode UTF-8"),
              std::string::npos);
    EXPECT_EQ(Utf8Text(ReadFile(d / "c_mark16.txt")), "hi");
    EXPECT_EQ(Utf8Text(ReadFile(d / "d_mark8.txt")), "hi");
    // The word file was asked for as UTF-16LE and stays so.
    EXPECT_EQ(Utf8Text(ReadFile(d / "a_word.txt")), "привет");
}

// Asking for KOI-8 still prints what detection found, and reads KOI-8.
TEST(TilvoCodePages, GivenModeWinsOverDetection) {
    if (!HaveCommand("iconv")) GTEST_SKIP() << "iconv is not installed";
    ScratchDir d;
    WriteFile(d / "src.utf8", kRussian);
    ASSERT_TRUE(Iconv(d / "src.utf8", "UTF-8", "CP1251", d / "w.dat"));
    const RunResult r = RunTilvo(d.path(), {"-i", "k", "-o", "8", "w.dat"});
    EXPECT_NE(r.out.find("Автоопределение кодировки: Windows 1251, преобразование будет из: KOI8R"),
              std::string::npos)
        << r.out;
    // 0xC0-0xFF of Windows 1251 read as KOI-8 give other Cyrillic letters.
    const std::string text = Utf8Text(ReadFile(d / "w.txt"));
    EXPECT_NE(text, kRussian);
    EXPECT_EQ(text.size(), kRussian.size());
}

// A character that cannot be decoded or has no place in the output code page
// is replaced; it never becomes a line end.
TEST(TilvoCodePages, UnrepresentableCharactersAreNotLineEnds) {
    const Bytes input = kUtf8Bom + "a\xF0\x9F\x98\x80" "b\xC3(c\xFF" "d\n";
    struct Case {
        const char* mode;
        const char* outName;
        Bytes expected;
    };
    const Case cases[] = {
        {"8", "t.txt", kUtf8Bom + "a\xF0\x9F\x98\x80" "b\xEF\xBF\xBD(c\xEF\xBF\xBD" "d\r\n"},
        {"w", "t.txt", "a?b?(c?d\r\n"},
        {"o", "t.txt", "a?b?(c?d\r\n"},
        {"k", "t.txt", "a b (c d\n"},
        {"e", "t.edp", "a b (c d\n"},
        {"u", "t.txt", kUtf16Bom + Bytes("a\0\x3D\xD8\x00\xDE" "b\0\xFD\xFF(\0c\0\xFD\xFF" "d\0\r\0\n\0", 22)},
    };
    for (const Case& c : cases) {
        ScratchDir d;
        WriteFile(d / "t.u8", input);
        const RunResult r = RunTilvo(d.path(), {"-o", c.mode, "t.u8"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(ReadFile(d / c.outName), c.expected) << c.mode;
    }
}
