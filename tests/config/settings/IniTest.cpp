#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"
#include "config/Ini.h"

namespace {

// Reads `text` (Windows-1251 bytes) as movra.ini and returns what the store
// writes back.
std::string Rewrite(const CTempDir& dir, const std::string& text) {
    const auto p = dir / "movra.ini";
    WriteBytes(p, text);
    {
        CIni ini(p);
        EXPECT_TRUE(ini.ReadIniFile());
        ini.SetValueString(L"zz", L"k", L"1");  // mark changed so the flush writes
        ini.DeleteKey(L"zz", L"k");
        EXPECT_TRUE(ini.FlushIni());
    }
    return ReadBytes(p);
}

}  // namespace

TEST(IniHash, KnownValuesAndCaseRules) {
    EXPECT_EQ(CIni::HashName(L""), 0x93B8B023u);
    EXPECT_EQ(CIni::HashName(L"Main"), 0x3BAA2E85u);
    EXPECT_EQ(CIni::HashName(L"main"), 0x3BAA2E85u);
    EXPECT_EQ(CIni::HashName(L"MAIN"), 0x3BAA2E85u);
    EXPECT_EQ(CIni::HashName(L"Options"), 0xACBB4E47u);
    // Cyrillic and Latin-1 letters lower-case as under the Russian locale.
    const struct {
        const wchar_t* upper;
        const wchar_t* lower;
    } pairs[] = {
        {L"РАЗДЕЛ Ключ", L"раздел ключ"},
        {L"ЁЖИК ЪЯ", L"ёжик ъя"},
        {L"ЂЃЄЅІЇЈЉЊЋЌЎЏ Ґ", L"ђѓєѕіїјљњћќўџ ґ"},
        {L"ÀÉÖÞ", L"àéöþ"},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(IniLowerCase(p.upper), p.lower);
        EXPECT_EQ(CIni::HashName(p.upper), CIni::HashName(p.lower));
    }
    // Characters without case stay.
    EXPECT_EQ(IniLowerCase(L"#1 ×÷ №"), L"#1 ×÷ №");
}

TEST(IniFile, ParsesTheSyntaxAndWritesItBackInWindowsForm) {
    CTempDir dir;
    // Bare LF and CR LF lines mixed, Cyrillic in Windows-1251.
    const std::string in =
        "orphan = dropped\n"
        "[ Main ]\r\n"
        "Path = \"C:\\BK\\a b.img\"   ; note here\r\n"
        "Half = a/b//c\n"
        "Cut = left;right\n"
        "Slashes = x // y\n"
        "Bare\n"
        "Dup = first ;c1\n"
        "dup = second ;c2\n"
        "Empty =\n"
        "\xCA\xEB\xFE\xF7 = \xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n"  // Ключ = Значение
        "[Lonely]\n"
        "[main]\n"
        "Late = 1\n"
        "; a comment line\n"
        "// another\n"
        "[Other]\n"
        "Quoted = \"\"in\"side\"\"\n";
    const std::string expected =
        "[Main]\r\n"
        "Path = C:\\BK\\a b.img\t; note here\r\n"
        "Half = a/b//c\r\n"
        "Cut = left\t;right\r\n"
        "Slashes = x\t; y\r\n"
        "Bare\r\n"
        "Dup = second\t;c1\r\n"
        "Empty\r\n"
        "\xCA\xEB\xFE\xF7 = \xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n"
        "Late = 1\r\n"
        "\r\n"
        "[Other]\r\n"
        "Quoted = in\"side\r\n"
        "\r\n";
    const std::string out = Rewrite(dir, in);
    EXPECT_EQ(out, expected);
    // The line before the first section found no place: the file as it was is kept.
    EXPECT_EQ(ReadBytes(dir / "movra.ini.bak"), in);
    // Reading what was written and writing again changes nothing, and a file
    // read whole is simply replaced.
    std::filesystem::remove(dir / "movra.ini.bak");
    EXPECT_EQ(Rewrite(dir, out), out);
    EXPECT_FALSE(std::filesystem::exists(dir / "movra.ini.bak"));

    CIni ini(dir / "movra.ini");
    std::wstring v;
    ASSERT_TRUE(ini.FindValue(L"MAIN", L"ключ", v));
    EXPECT_EQ(v, L"Значение");
    EXPECT_FALSE(ini.FindValue(L"Lonely", L"x", v));
}

TEST(IniFile, EveryByteValueSurvivesARoundTrip) {
    CTempDir dir;
    std::string value;
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != ';' && b != '/' && b != '"' && b != ' ' && (b < 9 || b > 13)) value += char(b);
    const std::string file = "[S]\r\nK = " + value + "\r\n\r\n";
    EXPECT_EQ(Rewrite(dir, file), file);
}

TEST(IniFile, BrokenSectionLineKeepsTheRestAndTheOldFile) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    const std::string original = "[A]\nx = 1\n[Broken\ny = 2\n[B]\nz = 3\n";
    WriteBytes(p, original);
    CIni ini(p);
    EXPECT_FALSE(ini.ReadIniFile());
    EXPECT_EQ(ini.GetLastError(), CIni::ErrBadSection);
    std::wstring v;
    EXPECT_TRUE(ini.FindValue(L"A", L"x", v));
    EXPECT_TRUE(ini.FindValue(L"B", L"z", v));  // read on past the broken line
    EXPECT_EQ(v, L"3");
    EXPECT_FALSE(ini.FindValue(L"A", L"y", v));  // its keys have no place
    EXPECT_TRUE(ini.FlushIni());
    EXPECT_EQ(ReadBytes(dir / "movra.ini.bak"), original);
    EXPECT_EQ(ReadBytes(p), "[A]\r\nx = 1\r\n\r\n[B]\r\nz = 3\r\n\r\n");
}

TEST(IniFile, ByteOrderMarkFromAnotherEditorKeepsTheOldFile) {
    // The Windows program reads the mark as three CP1251 letters in front of
    // the first section line, which then names no section.
    CTempDir dir;
    const auto p = dir / "movra.ini";
    const std::string original = "\xEF\xBB\xBF[Main]\r\nBK model = BK-0011M\r\n";
    WriteBytes(p, original);
    CIni ini(p);
    std::wstring v;
    EXPECT_FALSE(ini.FindValue(L"Main", L"BK model", v));
    ini.SetValueString(L"Main", L"BK model", L"BK-0010-01");
    EXPECT_TRUE(ini.FlushIni());
    EXPECT_EQ(ReadBytes(dir / "movra.ini.bak"), original);
}

TEST(IniFile, GarbageNeverCrashesAndIsKept) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    std::string junk;
    uint32_t s = 12345;
    for (int i = 0; i < 4096; ++i) {
        s = s * 1103515245u + 12345u;
        junk += char(s >> 16);
    }
    junk += "\n[";  // make sure it has a broken section line
    WriteBytes(p, junk);
    {
        CIni ini(p);
        ini.GetValueString(L"Main", L"k", L"v");
        EXPECT_TRUE(ini.FlushIni());
    }
    EXPECT_EQ(ReadBytes(dir / "movra.ini.bak"), junk);
}

TEST(IniFile, UnreadableFileIsNeverReplacedWithoutBeingKept) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    std::filesystem::create_directories(p / "inside");  // present, but cannot be read as a file
    CIni ini(p);
    EXPECT_EQ(ini.GetValueString(L"Main", L"k", L"v"), L"v");
    EXPECT_EQ(ini.GetLastError(), CIni::ErrOpenRead);
    EXPECT_TRUE(ini.FlushIni());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "movra.ini.bak" / "inside"));
    EXPECT_EQ(ReadBytes(p), "[Main]\r\nk = v\r\n\r\n");
}

// Lines may end in CR LF, LF or a lone CR; a file is read the same in each
// form, and none of them is taken for damage.
TEST(IniFile, EveryLineEndFormReadsTheSame) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        const std::string e = eol;
        WriteBytes(p, "[Main]" + e + "BK model = BK-0011M" + e + "; note" + e + e + "[Other]" + e + "Speed = 3" + e);
        CIni ini(p);
        EXPECT_TRUE(ini.ReadIniFile());
        std::wstring v;
        EXPECT_TRUE(ini.FindValue(L"Main", L"BK model", v)) << int(eol[0]) << int(eol[1]);
        EXPECT_EQ(v, L"BK-0011M");
        EXPECT_TRUE(ini.FindValue(L"Other", L"Speed", v));
        EXPECT_EQ(v, L"3");
        ini.SetValueString(L"Main", L"k", L"1");
        EXPECT_TRUE(ini.FlushIni());
        EXPECT_FALSE(std::filesystem::exists(dir / "movra.ini.bak"));
    }
}

// A section line with more after its bracket than a comment is read as
// damage: its keys find no place, and the file is kept beside.
TEST(IniFile, TextAfterASectionLineKeepsTheOldFile) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    const std::string original = "[Main] BK model = BK-0011M\n[B] ; fine\nz = 3\n";
    WriteBytes(p, original);
    CIni ini(p);
    std::wstring v;
    EXPECT_TRUE(ini.FindValue(L"B", L"z", v));
    EXPECT_TRUE(ini.FlushIni());
    EXPECT_EQ(ReadBytes(dir / "movra.ini.bak"), original);
}

// A FIFO under the name is not read (which would wait for a writer
// forever); it is treated as an unreadable file.
TEST(IniFile, FifoIsNotWaitedOn) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    CIni ini(p);
    EXPECT_FALSE(ini.ReadIniFile());
    EXPECT_EQ(ini.GetLastError(), CIni::ErrOpenRead);
}

TEST(IniFile, FailedWriteLeavesTheOldFile) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    WriteBytes(p, "[A]\r\nx = 1\r\n\r\n");
    std::filesystem::create_directories(dir / "movra.ini.new");  // the new text cannot be written
    CIni ini(p);
    ini.SetValueString(L"A", L"x", L"2");
    EXPECT_FALSE(ini.FlushIni());
    EXPECT_EQ(ini.GetLastError(), CIni::ErrOpenWrite);
    ini.CloseIni();  // skips the flush after a failed write
    EXPECT_EQ(ReadBytes(p), "[A]\r\nx = 1\r\n\r\n");
}

TEST(IniFile, MissingFileIsCreatedByTheFirstExplicitFlushOnly) {
    CTempDir dir;
    const auto p = dir / "movra.ini";
    {
        CIni ini(p);
        EXPECT_EQ(ini.GetValueString(L"Main", L"k", L"v"), L"v");
        EXPECT_EQ(ini.GetLastError(), CIni::ErrOpenRead);
    }  // closing does not write a store whose file could not be read
    EXPECT_FALSE(std::filesystem::exists(p));
    CIni ini(p);
    ini.GetValueString(L"Main", L"k", L"v");
    EXPECT_TRUE(ini.FlushIni());
    EXPECT_FALSE(ini.FlushIni());  // nothing changed since
    EXPECT_FALSE(std::filesystem::exists(dir / "movra.ini.bak"));
    EXPECT_FALSE(std::filesystem::exists(dir / "movra.ini.new"));
}

TEST(IniStore, HashCollisionDoesNotMergeNames) {
    // These two names have the same 32-bit hash.
    ASSERT_EQ(CIni::HashName(L"key90501"), CIni::HashName(L"key100054"));
    CIni ini;
    ini.SetValueString(L"S", L"key90501", L"a");
    ini.SetValueString(L"S", L"key100054", L"b");
    ini.SetValueString(L"key90501", L"k", L"c");
    ini.SetValueString(L"key100054", L"k", L"d");
    std::wstring v;
    ASSERT_TRUE(ini.FindValue(L"S", L"key90501", v));
    EXPECT_EQ(v, L"a");
    ASSERT_TRUE(ini.FindValue(L"S", L"KEY100054", v));
    EXPECT_EQ(v, L"b");
    ASSERT_TRUE(ini.FindValue(L"key90501", L"k", v));
    EXPECT_EQ(v, L"c");
    EXPECT_EQ(ini.Sections().size(), 3u);
    EXPECT_TRUE(ini.DeleteKey(L"S", L"key100054"));
    ASSERT_TRUE(ini.FindValue(L"S", L"key90501", v));
}

TEST(IniStore, TypedValues) {
    const struct {
        const wchar_t* text;
        bool b;
        int i;
        double d;
    } cases[] = {
        {L"yes", true, 0, 0.0},     {L"YeS", true, 0, 0.0},    {L"1", true, 1, 1.0},
        {L"0", false, 0, 0.0},      {L"No", false, 0, 0.0},    {L"true", false, 0, 0.0},
        {L" -12abc", false, -12, -12.0}, {L"+7", false, 7, 7.0}, {L"30%", false, 30, 30.0},
        {L"99999999999", false, 2147483647, 99999999999.0}, {L"1.5e2", false, 1, 150.0},
        {L"abc", false, 0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIni::ParseBool(c.text), c.b) << c.text;
        EXPECT_EQ(CIni::ParseInt(c.text), c.i) << c.text;
        EXPECT_DOUBLE_EQ(CIni::ParseFloat(c.text), c.d) << c.text;
    }
    EXPECT_EQ(CIni::FormatFloat(1.0), L"1.0000000000000000");
    EXPECT_EQ(CIni::FormatFloat(4.0 / 3.0), L"1.3333333333333333");
    EXPECT_EQ(CIni::FormatInt(-5), L"-5");

    // Typed getters by id store an empty value for a missing key and return
    // their default; an empty value gives the default, a non-number 0.
    CIni ini;
    EXPECT_EQ(ini.GetValueIntByID(40125, 40135, 7), 7);
    std::wstring v;
    ASSERT_TRUE(ini.FindValue(L"Main", L"Screenshot number", v));
    EXPECT_EQ(v, L"");
    ini.SetValueString(L"Main", L"Screenshot number", L"x");
    EXPECT_EQ(ini.GetValueIntByID(40125, 40135, 7), 0);
    EXPECT_TRUE(ini.GetValueBoolByID(40125, 40141, true));
    EXPECT_DOUBLE_EQ(ini.GetValueFloatByID(40125, 40360, 2.5), 2.5);
    // A missing string id: default, nothing stored.
    EXPECT_EQ(ini.GetValueStringByID(40125, 1, L"d"), L"d");
    EXPECT_FALSE(ini.SetValueStringByID(1, 40135, L"x"));
    // The per-configuration integer getter stores its formatted default.
    EXPECT_EQ(ini.GetValueIntEx(L"BK-0011M", 40127, 40117, 10), 10);
    ASSERT_TRUE(ini.FindValue(L"Parameters", L"Registers dump interval", v));
    EXPECT_EQ(v, L"10");
}

TEST(IniStore, PerConfigurationRules) {
    CIni ini;
    const wchar_t* cfg = L"BK-0011M";
    std::wstring v;
    // Base lacks the key: the value lands in the base section.
    EXPECT_TRUE(ini.SetValueBoolEx(cfg, 40084, true));
    ASSERT_TRUE(ini.FindValue(L"Options", L"Run in color mode", v));
    EXPECT_EQ(v, L"Yes");
    // A different value goes to the override section and wins on reading.
    EXPECT_TRUE(ini.SetValueBoolEx(cfg, 40084, false));
    ASSERT_TRUE(ini.FindValue(L"Options.BK-0011M", L"Run in color mode", v));
    EXPECT_EQ(v, L"No");
    EXPECT_FALSE(ini.GetValueBoolEx(cfg, 40084, true));
    EXPECT_TRUE(ini.GetValueBoolEx(L"BK-0010-01", 40084, false));
    // Saving it again unchanged keeps the override.
    ini.SetValueBoolEx(cfg, 40084, false);
    EXPECT_TRUE(ini.FindValue(L"Options.BK-0011M", L"Run in color mode", v));
    // Equal to the base: the override key goes, and its section with it.
    EXPECT_TRUE(ini.SetValueBoolEx(cfg, 40084, true));
    EXPECT_FALSE(ini.FindValue(L"Options.BK-0011M", L"Run in color mode", v));
    EXPECT_EQ(ini.Sections().size(), 1u);
    EXPECT_TRUE(ini.SetValueBoolEx(cfg, 40084, true));  // nothing to delete
    // Forced override even when equal to the base.
    ini.SetValueStringByID(40124, 40092, L"<empty>");
    EXPECT_TRUE(ini.SetValueStringEx(cfg, 40124, 40092, L"<empty>", true));
    EXPECT_TRUE(ini.FindValue(L"Drives.BK-0011M", L"Drive A:", v));
    EXPECT_TRUE(ini.SetValueFloatEx(cfg, 40342, 0.5));
    ASSERT_TRUE(ini.FindValue(L"Parameters", L"AY Channel A Volume", v));
    EXPECT_EQ(v, L"0.5000000000000000");
}

TEST(IniStore, MemoryFormIsUtf16WithLfAndRoundTrips) {
    CIni ini;
    ini.SetValueString(L"Main", L"BK model", L"BK-0011M");
    ini.SetValueString(L"Main", L"Empty", L"");
    ini.SetValueString(L"Раздел", L"Ключ", L"Ж");
    std::vector<uint8_t> mem;
    const size_t n = ini.StoreToMemory(mem);
    const std::u16string text = u"[Main]\nBK model = BK-0011M\nEmpty = \n[Раздел]\nКлюч = Ж\n";
    ASSERT_EQ(n, text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(mem[2 * i], text[i] & 0xFF);
        EXPECT_EQ(mem[2 * i + 1], text[i] >> 8);
    }
    CIni back;
    ASSERT_TRUE(back.LoadFromMemory(mem.data(), mem.size()));
    std::vector<uint8_t> again;
    back.StoreToMemory(again);
    EXPECT_EQ(again, mem);
    // Cut or odd-sized blocks parse what they hold.
    CIni cut;
    EXPECT_TRUE(cut.LoadFromMemory(mem.data(), mem.size() - 5));
    std::wstring v;
    EXPECT_TRUE(cut.FindValue(L"Main", L"BK model", v));
    EXPECT_EQ(v, L"BK-0011M");
    CIni none;
    EXPECT_EQ(none.StoreToMemory(mem), 0u);
    EXPECT_TRUE(mem.empty());
}

TEST(IniStore, CopySectionAndEnumeration) {
    CIni a, b;
    a.SetValue(L"Main", L"x", L"1", L"c", true);
    a.SetValueString(L"Main", L"y", L"2");
    b.SetValue(L"main", L"x", L"0", L"keep", true);
    EXPECT_TRUE(b.CopySection(a, L"MAIN"));
    EXPECT_FALSE(b.CopySection(a, L"None"));
    std::wstring k, v;
    ASSERT_TRUE(b.GetFirstValue(L"Main", k, v));
    EXPECT_EQ(k, L"x");
    EXPECT_EQ(v, L"1");
    EXPECT_EQ(b.Sections()[0].keys[0].comment, L"keep");
    ASSERT_TRUE(b.GetNextValue(k, v));
    EXPECT_EQ(k, L"y");
    EXPECT_FALSE(b.GetNextValue(k, v));
    EXPECT_TRUE(k.empty());
    EXPECT_FALSE(b.GetFirstValue(L"None", k, v));
}
