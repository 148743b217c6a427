// The first start's ROM check: one text that names every ROM module of the
// settings whose file is missing or whose key is unset, and nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "base/Text.h"
#include "common/RecordingHost.h"
#include "config/Config.h"
#include "shell/RomCheck.h"

namespace {

struct RomCheckTest : ::testing::Test {
    void SetUp() override {
        std::filesystem::create_directories(dir);
        host.programFolder = dir;
        g_Config.InitConfig(L"movra.ini");  // a fresh file: the default ROM names
        std::filesystem::create_directories(g_RomFolder);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Present(const char* file) { std::ofstream(g_RomFolder / file) << "rom"; }
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("movra_romcheck_" + std::to_string(::getpid()));
    CRecordingHost host;
    ScopedHost scoped{host};
};

size_t Lines(const std::wstring& text) { return text.empty() ? 0 : size_t(std::count(text.begin(), text.end(), L'\n')) + 1; }

TEST_F(RomCheckTest, OneTextNamesEveryMissingModuleAndOnlyThose) {
    // A machine set up for the BK-0010-01 alone: its four ROMs are there.
    for (const char* f : {"bk10_017_mon.rom", "bk10_106_basic1.rom", "bk10_107_basic2.rom", "bk10_108_basic3.rom"})
        Present(f);
    // One key emptied by hand: unset, not missing.
    g_Config.ini.SetValueStringByID(40128, 40060, L"");
    g_Config.LoadConfig(true, false);

    const std::wstring text = MissingRomModulesText(g_Config);
    // 30 keys: 4 present, 5 "<empty>" by default, 1 unset, 20 missing: a
    // heading naming the ROM folder, a line for each, the unset one last.
    EXPECT_EQ(Lines(text), 22u) << WideToUtf8(text);
    EXPECT_EQ(text.rfind(L"Внимание, отсутствуют ROM модули (папка " + PathToWide(g_RomFolder) + L"):\n", 0), 0u)
        << WideToUtf8(text);
    EXPECT_NE(text.find(L"\n    'BK11M Monitor BOS': bk11m_324_bos.rom\n"), std::wstring::npos) << WideToUtf8(text);
    EXPECT_TRUE(text.ends_with(L"\nВнимание, не задан ROM модуль для  'BK10 Focal'")) << WideToUtf8(text);
    for (const wchar_t* present : {L"'BK10 Monitor'", L"'BK10 Basic1'", L"bk10_108_basic3", L"Optional"})
        EXPECT_EQ(text.find(present), std::wstring::npos) << WideToUtf8(present);
    // Key order: the BK-0010 ROMs before the BK-0011M ones.
    EXPECT_LT(text.find(L"'BK10 MSTD'"), text.find(L"'BK11M Monitor BOS'"));
}

TEST_F(RomCheckTest, OneMissingModuleIsOneLineWithItsFullPath) {
    const std::filesystem::path elsewhere = dir / "elsewhere" / "mon.rom";
    EXPECT_EQ(MissingRomText({{40059, elsewhere}}),
              L"Внимание, отсутствует ROM модуль  'BK10 Monitor' (" + PathToWide(elsewhere) + L")");
    // Outside the ROM folder a file keeps its full path in the list too.
    const std::wstring two = MissingRomText({{40059, elsewhere}, {40062, g_RomFolder / "b1.rom"}});
    EXPECT_NE(two.find(L"\n    'BK10 Monitor': " + PathToWide(elsewhere) + L"\n    'BK10 Basic1': b1.rom"),
              std::wstring::npos)
        << WideToUtf8(two);
}

TEST_F(RomCheckTest, NothingToSayWhenEveryFileIsThere) {
    for (const IniPathEntry* r = g_RomModules; r->key; ++r) {
        if (r->value->front() != L'<') Present(WideToUtf8(*r->value).c_str());
    }
    EXPECT_EQ(MissingRomModulesText(g_Config), L"");
}

}  // namespace
