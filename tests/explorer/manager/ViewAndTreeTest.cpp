// The explorer's text views (BK text with packed runs, the editor formats,
// RT-11 text with its shift codes) and the UTF-16 file they hand to the text
// viewer, read back by iconv; and a whole MS-DOS tree extracted through the
// image manager as mcopy built it.
#include "../fs/RecordLayout.h"
#include "ManagerRig.h"
#include "common/HostTools.h"
#include "common/TestData.h"
#include "base/Text.h"
#include "explorer/NameHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hosttools::HaveTool;
using hosttools::Quote;
using hosttools::Shell;

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(uint8_t(x));
    return v;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::wstring Blanks(size_t n) { return std::wstring(n, L' '); }

// --- the converters, case by case ---

struct TextCase {
    const char* what;
    bool vortex;
    std::vector<uint8_t> in;
    std::wstring out;
};

TEST(TextView, BkTextAndEditorFormats) {
    std::vector<uint8_t> header = Bytes({0x40, 0x0C, 0x10, 0x00});
    header.resize(16, 'X');
    for (uint8_t c : Bytes("HI\nZ")) header.push_back(c);
    std::vector<uint8_t> repeatAtEnd = Bytes("AB");
    repeatAtEnd.push_back(0x85);

    const TextCase cases[] = {
        // Packed BK text.
        {"counts then tab stops", false, Bytes({3, 2, 'X'}), Blanks(16) + L"X"},
        {"a third count starts afresh", false, Bytes({3, 2, 1, 'X'}), Blanks(17) + L"X"},
        {"repeat of a low code takes it 32 up", false, Bytes({0x83, 0x21}), L"AAA"},
        {"repeat of a high code as it is", false, Bytes({0x83, 0x70}), L"ppp"},
        {"repeat ends a count run", false, Bytes({2, 0x81, 'B', 3, 'C'}), Blanks(2) + L"b" + Blanks(3) + L"C"},
        {"controls 16-31 keep a run open", false, Bytes({3, 0x10, 1, 'X'}), Blanks(8) + L"X"},
        {"tab keeps a run open", false, Bytes({1, 9, 1, 'X'}), Blanks(16) + L"X"},
        {"line end resets the column", false, Bytes({'A', 'B', 10, 9, 'C', 0, 'D'}),
         L"AB\r\n" + Blanks(8) + L"C\r\nD"},
        {"repeat code in the last byte ends the text", false, repeatAtEnd, L"AB"},
        {"KOI-8 letters", false, Bytes({0xF0, 0xD2, 0xC9}), L"При"},
        {"127 is the block", false, Bytes({127}), L"\u25A0"},
        // The editor formats.
        {"header gives the start, last byte kept", true, header, L"HI\r\nZ"},
        {"start beyond the end shows nothing", true, Bytes({0x40, 0x0C, 0x20, 0x00, 'A'}), L""},
        {"no header: from the first byte", true, Bytes({'A', 9, 'B'}), L"A" + Blanks(7) + L"B"},
        {"a count run: first single, then eights", true, Bytes({2, 3, 'X'}), Blanks(2 + 24) + L"X"},
        {"codes 11-31 show nothing and end the run", true, Bytes({1, 12, 1, 'X'}), Blanks(2) + L"X"},
        {"NUL and LF end the line", true, Bytes({'A', 0, 'B', 10, 'C'}), L"A\r\nB\r\nC"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(BKTextToWide(c.in.data(), c.in.size(), c.vortex, BKCharTableGraph), c.out) << c.what;
    }
}

TEST(TextView, Rt11ShiftCodesAndEightBitText) {
    const TextCase cases[] = {
        {"shift out: Cyrillic; shift in: Latin", false, Bytes({0x0E, 0x41, 0x0F, 0x41}), L"аA"},
        {"7-bit start: capitals are Cyrillic, lower half Latin", false, Bytes({0x41, 0x61, 0x7E}), L"AАЧ"},
        {"second shift out returns to capitals only", false, Bytes({0x0E, 0x0E, 0x41, 0x61}), L"AА"},
        {"dollar is the currency sign", false, Bytes("$1"), L"\u00A41"},
        {"tab stays a tab, CR shows nothing", false, Bytes({'A', 9, 'B', 13, 10}), L"A\tB\r\n"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(Rt11TextToWide(c.in.data(), c.in.size()), c.out) << c.what;
    }
    // Mostly bytes from 0xC0 on: KOI-8 text, read as such. Under twenty
    // bytes nothing is "fewer than a twentieth", so the text is made longer.
    std::vector<uint8_t> koi;
    for (int k = 0; k < 4; ++k)
        for (uint8_t c : Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4})) koi.push_back(c);
    koi.push_back('$');
    EXPECT_EQ(Rt11TextToWide(koi.data(), koi.size()), L"ПриветПриветПриветПривет\u00A4");
    // Too short, or a high byte of 0x80-0xBF among few: 7-bit text, where a
    // high byte shows as its own code and small letters as Cyrillic capitals.
    koi.erase(koi.begin() + 6, koi.end() - 1);
    EXPECT_EQ(Rt11TextToWide(koi.data(), koi.size()), L"\u00F0\u00D2\u00C9\u00D7\u00C5\u00D4\u00A4");
    const std::vector<uint8_t> mixed = Bytes({0x90, 'a'});
    EXPECT_EQ(Rt11TextToWide(mixed.data(), mixed.size()), L"\u0090А");
}

// --- the viewer's file, through the manager and iconv ---

// The UTF-16 file the viewer was given, decoded by iconv.
std::string Iconv(const rig::TempDir& tmp, const std::vector<uint8_t>& utf16) {
    const fs::path file = tmp.path / "viewed.txt";
    rig::WriteHostFile(file, utf16);
    const hosttools::ShellResult r = Shell("iconv -f UTF-16 -t UTF-8 " + Quote(file.string()));
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

TEST(TextView, BkTextFileDecodesWithIconv) {
    if (!HaveTool("iconv")) GTEST_SKIP() << "iconv not installed";
    rig::TempDir tmp;
    const fs::path image = tmp.path / "disk.img";
    rig::WriteHostFile(image, layout::Blank(layout::Kind::MKDos));
    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(image, DISK_OS_TYPE::MKDOS), 0u);
    // A BK text with a packed run and a repeat, and an editor file.
    const std::vector<uint8_t> text = Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4, 10, 3, 1, 0x83, 0x21, 0});
    std::vector<uint8_t> editor = Bytes({0x40, 0x0C, 0x06, 0x00, 0xFF, 0xFF, 'O', 'K', 2, 2, '!'});
    for (const auto& [name, data] : {std::pair{L"NOTE", text}, std::pair{L"DOC.VXT", editor}}) {
        BKCatalogEntry e;
        e.name = name;
        e.loadAddress = 01000;
        e.size = int32_t(data.size());
        bool squeeze = false;
        ASSERT_TRUE(ex.manager.FileSystem()->WriteEntryData(e, data.data(), squeeze));
    }
    ex.Refill();
    ex.list.selection = {ex.list.Find(ex.manager, L"NOTE"), ex.list.Find(ex.manager, L"DOC.VXT")};
    ex.manager.ViewSelected(true);
    ASSERT_EQ(ex.window.viewedTexts.size(), 2u);
    EXPECT_TRUE(ex.window.results.empty());
    for (const auto& bytes : ex.window.viewedTexts) {
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], 0xFF) << "little-endian byte-order mark";
        EXPECT_EQ(bytes[1], 0xFE);
    }
    EXPECT_EQ(Iconv(tmp, ex.window.viewedTexts[0]), "Привет\r\n" + std::string(8, ' ') + "AAA\r\n");
    EXPECT_EQ(Iconv(tmp, ex.window.viewedTexts[1]), "OK" + std::string(2 + 16, ' ') + "!");
    // The temporary files are gone once viewed.
    for (const fs::path& f : ex.window.viewedFiles) EXPECT_FALSE(fs::exists(f)) << f;
}

// A real KOI-8 menu text of the RT-11 disk: 8-bit text by its letters.
TEST(TextView, RealRt11TextDecodesWithIconv) {
    REQUIRE_TESTDATA("disks/rt11v4_1.img");
    if (!HaveTool("iconv")) GTEST_SKIP() << "iconv not installed";
    rig::TempDir tmp;
    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(testdata::Path("disks/rt11v4_1.img")), 0u);
    const int menu = ex.list.Find(ex.manager, L"IC.MNU");
    ASSERT_GE(menu, 0);
    ex.list.selection = {menu};
    ex.manager.ViewSelected(true);
    ASSERT_EQ(ex.window.viewedTexts.size(), 1u);
    const std::string text = Iconv(tmp, ex.window.viewedTexts[0]);
    EXPECT_EQ(text.substr(0, text.find('\r')), "Основное меню");
    EXPECT_NE(text.find("\r\nF5:       Режимы  БК-0010\r\n"), std::string::npos);
}

// --- MS-DOS: the whole tree out through the manager ---

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed * 7 + i * 13 + i / 251);
    return v;
}

TEST(MsdosTree, ExtractingTheRootGivesTheWholeTree) {
    if (!HaveTool("mformat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools not installed";
    rig::TempDir tmp;
    const fs::path image = tmp.path / "dos.img";
    const fs::path tree = tmp.path / "TREE";
    std::map<std::string, std::vector<uint8_t>> want;
    const std::pair<const char*, size_t> files[] = {
        {"README.TXT", 1},    {"PROG.COM", 1024},          {"SUB/DATA.BIN", 1025},
        {"SUB/EMPTY.DAT", 0}, {"SUB/DEEP/LONG.BIN", 9000}, {"OTHER/Y.Z", 3333},
    };
    uint8_t seed = 1;
    for (const auto& [rel, size] : files) {
        fs::create_directories((tree / rel).parent_path());
        want[rel] = Pattern(size, seed++);
        rig::WriteHostFile(tree / rel, want[rel]);
    }
    fs::create_directories(tree / "SUB/VOID");
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null ";
    ASSERT_EQ(Shell(mtools + "mformat -C -f 720 -i " + Quote(image.string()) + " ::").status, 0);
    std::string list;
    for (const char* top : {"README.TXT", "PROG.COM", "SUB", "OTHER"}) list += " " + Quote((tree / top).string());
    const hosttools::ShellResult copy = Shell(mtools + "mcopy -s -i " + Quote(image.string()) + list + " ::");
    ASSERT_EQ(copy.status, 0) << copy.out;

    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(image), 0u);
    EXPECT_EQ(ex.manager.FileSystem()->ImageInfo().osType, DISK_OS_TYPE::MSDOS);
    const fs::path out = tmp.path / "out";
    fs::create_directory(out);
    ex.list.SelectAll(ex.manager);
    ex.manager.ExtractSelected(out);
    EXPECT_TRUE(ex.window.results.empty()) << ex.window.results[0].code;

    std::map<std::string, std::vector<uint8_t>> got;
    std::set<std::string> dirs;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        const std::string rel = WideToUtf8(UpperRu(PathToWide(fs::relative(e.path(), out))));
        if (e.is_directory()) {
            dirs.insert(rel);
        } else {
            got[rel] = rig::ReadHostFile(e.path());
        }
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(dirs, (std::set<std::string>{"SUB", "SUB/DEEP", "SUB/VOID", "OTHER"}));
    // The walk came back to where it started.
    EXPECT_EQ(ex.manager.FileSystem()->CurrentDir(), 0);
}

}  // namespace
