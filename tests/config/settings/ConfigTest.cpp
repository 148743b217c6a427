/*
 * Drives CConfig through whole start, save and reload cycles on a movra.ini in a temporary folder,
 * and compares the fields, globals and bytes that result. A test writes the file, starts a
 * settings object on it, checks what was loaded, then may change fields, save and read the file
 * back as raw bytes. Values travel through a base section such as [Options] and an override
 * section such as [Options.BK-0011M]. Folders, palettes and ROM names land in globals, so these
 * are valid to check only after a start has filled them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "base/MessageBoxes.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"

namespace {

// Gives every test its own program folder and a recording host. Start has to run before a test
// looks at g_RomFolder, g_ImgFolder or the ROM names, because loading the settings sets them.
class SettingsTest : public ::testing::Test {
protected:
    // The folder must be known before InitConfig runs: the default ROM and image folders are built
    // below it, as in dir / "ROM" and dir / "Img".
    SettingsTest() { host.programFolder = dir.Path(); }

    std::filesystem::path IniPath() const { return dir / "movra.ini"; }

    // A settings object started on the program folder, as the application does.
    std::unique_ptr<CConfig> Start(bool expectMissing = false) {
        auto c = std::make_unique<CConfig>();
        // InitConfig returns true when there was no file to read and false when there was one,
        // even a damaged one. Passing the wrong expectMissing therefore fails here and not at some
        // later value.
        EXPECT_EQ(c->InitConfig(L"movra.ini"), expectMissing);
        return c;
    }

    // The order of these three matters. Members are built top down and destroyed bottom up, so
    // scoped, which is bound to host, starts after it and ends before it.
    CTempDir dir;
    CRecordingHost host;
    ScopedHost scoped{host};
};

// An exact byte search: letter case, spaces and CR LF all count. A part that spans several lines
// also proves that those lines follow each other directly.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The defaults of a first start must survive being written, read and written again. Any value
// whose text form does not lead back to the same text would show up in the final comparison.
TEST_F(SettingsTest, FirstStartWritesTheWholeFileAndASecondRunKeepsItByteForByte) {
    {
        auto c = Start(true);
        EXPECT_FALSE(std::filesystem::exists(IniPath()));  // nothing written before the first save
        EXPECT_EQ(c->modelName, L"BK-0010-01");
        EXPECT_EQ(c->registersDumpInterval, 10);
        EXPECT_TRUE(c->adaptBWMode);
        EXPECT_FALSE(c->joystickEnabled);
        // 30% of 65535 is 19660.5, with the fraction dropped. Going back, 19660 is 29.9995%, so
        // the writer has to round to give "30%" again; cutting it off would lose a percent at each
        // save.
        EXPECT_EQ(c->soundVolume, 19660);
        // An octal literal, 512 in decimal; the file shows the same word as six octal digits,
        // 001000.
        EXPECT_EQ(c->startDisasmAddress, 01000);
        EXPECT_EQ(c->ffmpegCmdLine.substr(0, 11), L"ffmpeg.exe ");
        EXPECT_EQ(g_RomFolder, dir / "ROM");
        EXPECT_TRUE(c->SaveConfig());
    }
    // The first object is out of scope by now, so anything its destruction writes is part of these
    // bytes too.
    const std::string first = ReadBytes(IniPath());
    for (const char* part : {
             "[Rom modules]\r\nBK10 Monitor = bk10_017_mon.rom\r\n",
             "[Directories]\r\nProgram directory = Bin\r\n",
             "[Main]\r\nBK model = BK-0010-01\r\nScreenshot number = 1\r\n",
             "Screen Aspect Ratio = 1.3333333333333333\r\n",
             "Joystick enabled = No\r\n",
             "Adapt black & white mode = Yes\r\n",
             "Registers dump interval = 10\r\nSound volume = 30%\r\n",
             "Start disasm address = 001000\r\n",
             "Color Palette 00 = #000000,#0000ff,#00ff00,#ff0000\r\n",
             "Joystick Up = VK_UP : #00000048 : 000001\r\n",
             "AY Channel A Volume = 1.0000000000000000\r\n",
             "Map to COM Port = \xCA\xEE\xED\xF1\xEE\xEB\xFC\r\n",  // Консоль in Windows-1251
             "[Drives]\r\nDrive A: = <empty>\r\n",
             "[Drives.BK-0010-01]\r\nDrive A: = <empty>\r\n",
             "[IRPS.BK-0010-01]\r\nMap to COM Port = ",
             "[Parameters.BK-0010-01]\r\nStart dump address #0 = 000000\r\nDump List Pos #0 = 0 : 0\r\n",
         })
        EXPECT_TRUE(Contains(first, part)) << part;
    // The options equal the base section here, so they need no override section. Drives, IRPS and
    // the dump panes get theirs even when nothing differs, as the parts above show.
    EXPECT_FALSE(Contains(first, "[Options.BK-0010-01]"));
    // An empty line in CR LF form reads "\n\r\n" and passes; two bare line feeds in a row do not.
    EXPECT_FALSE(Contains(first, "\n\n"));  // every line ends in CR LF

    {
        auto c = Start(false);
        EXPECT_TRUE(c->SaveConfig());
    }
    EXPECT_EQ(ReadBytes(IniPath()), first);
}

// There are two sets of defaults. With no file, the joystick is off, the black and white adaption
// on and the dump interval 10; a key missing from an existing file gives yes, no and 0 instead.
// Merging the two sets would break this test or the one before it.
TEST_F(SettingsTest, KeysMissingFromAnExistingFileGetTheirLoadDefaultsAndAreAppended) {
    WriteBytes(IniPath(), "[Main]\r\nBK model = BK-0011M\r\n\r\n");
    {
        auto c = Start(false);
        EXPECT_EQ(c->modelName, L"BK-0011M");
        EXPECT_TRUE(c->joystickEnabled);
        EXPECT_FALSE(c->adaptBWMode);
        EXPECT_EQ(c->registersDumpInterval, 0);
        // A missing key gives 1 here, while a value out of range gives 0, as the "render types"
        // case below shows.
        EXPECT_EQ(c->screenRenderType, 1);  // typed keys of "Main" take their table default
        c->SaveConfig();
    }
    const std::string text = ReadBytes(IniPath());
    EXPECT_TRUE(Contains(text, "[Main]\r\nBK model = BK-0011M\r\nScreenshot number = 1\r\n"));
    EXPECT_TRUE(Contains(text, "Joystick enabled = Yes\r\n"));
    EXPECT_TRUE(Contains(text, "Adapt black & white mode = No\r\n"));
    EXPECT_TRUE(Contains(text, "Registers dump interval = 0\r\n"));
}

// One table for the checks made while loading: out of range values, number forms, options that
// exclude each other, overrides, palettes and key bindings. To add a rule, add a row with the file
// text and a check of the loaded fields.
TEST_F(SettingsTest, LoadChecksAndRules) {
    struct Case {
        const char* name;
        const char* file;  // Windows-1251 text of movra.ini
        // Runs after a successful load, while the settings object is still alive. A check may also
        // look at globals, as the palette case does.
        std::function<void(CConfig&)> check;
    };
    const Case cases[] = {
        {"sample rate out of the list", "[Main]\nSound Sample Rate = 22050\n",
         [](CConfig& c) { EXPECT_EQ(c.soundSampleRate, 44100); }},
        {"sample rate in the list", "[Main]\nSound Sample Rate = 96000\n",
         [](CConfig& c) { EXPECT_EQ(c.soundSampleRate, 96000); }},
        {"render types", "[Main]\nScreen render type = 7\nOscilloscope render type = 3\n",
         [](CConfig& c) {
             // 7 and 3 are both too high and fall back to 0, not to the nearest valid type. The
             // limits differ: the next case shows that 3 is valid for the screen, while the
             // oscilloscope takes 2 but not 3.
             EXPECT_EQ(c.screenRenderType, 0);
             EXPECT_EQ(c.oscilloscopeRenderType, 0);
         }},
        {"render types in range", "[Main]\nScreen render type = 3\nOscilloscope render type = 2\n",
         [](CConfig& c) {
             EXPECT_EQ(c.screenRenderType, 3);
             EXPECT_EQ(c.oscilloscopeRenderType, 2);
         }},
        {"chip frequency low", "[Main]\nSoundChip Frequency = 999999\n",
         [](CConfig& c) { EXPECT_EQ(c.soundChipFrequency, 1714286); }},
        {"chip frequency high", "[Main]\nSoundChip Frequency = 2000001\n",
         [](CConfig& c) { EXPECT_EQ(c.soundChipFrequency, 1714286); }},
        {"chip frequency bounds", "[Main]\nSoundChip Frequency = 2000000\n",
         [](CConfig& c) { EXPECT_EQ(c.soundChipFrequency, 2000000); }},
        {"chip models", "[Main]\nSoundChip Model = 2\nSoundChip #2 Model = 0\n",
         [](CConfig& c) {
             // Model 2 is not accepted and becomes 1, whereas 0 is a valid choice and stays.
             EXPECT_EQ(c.soundChipModel[0], 1);
             EXPECT_EQ(c.soundChipModel[1], 0);
         }},
        {"volume percent", "[Parameters]\nSound volume = 100%\n", [](CConfig& c) { EXPECT_EQ(c.soundVolume, 65535); }},
        {"volume without digits", "[Parameters]\nSound volume = loud\n",
         [](CConfig& c) { EXPECT_EQ(c.soundVolume, 0); }},
        {"dump list positions",
         "[Parameters]\nDump List Pos #0 = 5:7\nDump List Pos #1 = 12\nDump List Pos #2 =\n"
         "Dump List Pos #3 = x : 99999999999\n",
         [](CConfig& c) {
             // The spaces around the colon are optional on reading; saving writes the pair as "5 :
             // 7".
             EXPECT_EQ(c.dumpPanes[0].listPos[0], 5);
             EXPECT_EQ(c.dumpPanes[0].listPos[1], 7);
             // Without a colon the line is no pair, so even its valid number 12 is dropped and
             // both positions are 0.
             EXPECT_EQ(c.dumpPanes[1].listPos[0], 0);
             EXPECT_EQ(c.dumpPanes[1].listPos[1], 0);
             EXPECT_EQ(c.dumpPanes[2].listPos[0], 0);
             EXPECT_EQ(c.dumpPanes[3].listPos[0], 0);
             // A number too large for the field gives 0 and is not cut to the largest value.
             EXPECT_EQ(c.dumpPanes[3].listPos[1], 0);
         }},
        {"octal words",
         "[Parameters]\nCPU start address = 1777777\nStart disasm address = 0100000\n"
         "Start dump address #2 = 1789\n",
         [](CConfig& c) {
             // Octal 1777777 needs 19 bits; the field ends up with 0177777, the largest 16-bit
             // word.
             EXPECT_EQ(c.cpuStartAddress, 0177777);
             // 0100000 is 32768, the top bit of a word, and must not come back negative.
             EXPECT_EQ(c.startDisasmAddress, 0100000);
             // Reading stops at the first character that is no octal digit: 1789 gives 17 octal,
             // which is 15.
             EXPECT_EQ(c.dumpPanes[2].startAddress, 017);
         }},
        {"AY pans and volumes",
         "[Parameters]\nAY Channel A Pan Left = 150\nAY2 Channel B Pan Left = 30\n"
         "AY Channel C Volume = 1.5\nAY2 Channel A Volume = -0.1\nAY2 Channel C Volume = nan\n"
         "AY Channel B Volume = 0.25\n",
         [](CConfig& c) {
             // The first index is the chip, the second the channel. The right pan is not read from
             // the file but follows from the left one, so that both add up to 100: 95 and 5 here,
             // 30 and 70 below.
             EXPECT_EQ(c.ayVolPan[0].leftPan[0], 95);
             EXPECT_EQ(c.ayVolPan[0].rightPan[0], 5);
             EXPECT_EQ(c.ayVolPan[1].leftPan[1], 30);
             EXPECT_EQ(c.ayVolPan[1].rightPan[1], 70);
             EXPECT_EQ(c.ayVolPan[0].volume[2], 1.0);
             // -0.1 becomes full volume, not 0, so a bad volume is replaced rather than moved to
             // the nearest limit.
             EXPECT_EQ(c.ayVolPan[1].volume[0], 1.0);
             // NaN compares false with every number, so a check written as "below 0 or above 1"
             // would let it through; the range test must fail for it as well.
             EXPECT_EQ(c.ayVolPan[1].volume[2], 1.0);
             EXPECT_EQ(c.ayVolPan[0].volume[1], 0.25);
         }},
        {"AY beats Covox", "[Options]\nAY8910 enabled = Yes\nCovox enabled = Yes\nMenestrel enabled = yes\n",
         [](CConfig& c) {
             // Just one of the three sound devices may stay on. The order is AY8910, then Covox,
             // then Menestrel, whatever the file asks for.
             EXPECT_TRUE(c.ay8910Enabled);
             EXPECT_FALSE(c.covoxEnabled);
             EXPECT_FALSE(c.menestrelEnabled);
         }},
        {"Covox beats Menestrel", "[Options]\nAY8910 enabled = No\nCovox enabled = 1\nMenestrel enabled = Yes\n",
         [](CConfig& c) {
             EXPECT_FALSE(c.ay8910Enabled);
             EXPECT_TRUE(c.covoxEnabled);
             EXPECT_FALSE(c.menestrelEnabled);
         }},
        {"mouse beats the loop-back plug",
         "[Options]\nJoystick enabled = No\nEmulate Mouse = Yes\nIC Load Block = Yes\n",
         [](CConfig& c) {
             // The case switches the joystick off by name, because a missing key would load as yes
             // and the joystick would win over the mouse.
             EXPECT_TRUE(c.emulateMouse);
             EXPECT_FALSE(c.icLoadBlock);
             EXPECT_FALSE(c.joystickEnabled);
         }},
        {"joystick beats both", "[Options]\nJoystick enabled = Yes\nEmulate Mouse = Yes\nIC Load Block = Yes\n",
         [](CConfig& c) {
             EXPECT_TRUE(c.joystickEnabled);
             EXPECT_FALSE(c.emulateMouse);
             EXPECT_FALSE(c.icLoadBlock);
         }},
        {"override section wins for its configuration",
         "[Main]\nBK model = BK-0011M\n[Options]\nRun in color mode = Yes\n[Options.BK-0011M]\nRun in color mode = No\n"
         "[Options.BK-0010-01]\nSmoothing Screen = Yes\n",
         [](CConfig& c) {
             // The file selects BK-0011M, so that section's No beats the base Yes. The
             // [Options.BK-0010-01] section belongs to another configuration and has no effect.
             EXPECT_FALSE(c.runInColorMode);
             EXPECT_FALSE(c.smoothingScreen);
         }},
        {"palettes", "[Palettes]\nColor Palette 03 = #FF0000\nBW Palette = #102030,#405060\nColor Palette 04 = junk\n",
         [](CConfig&) {
             // The file's #RRGGBB gets an opaque alpha byte in front. A line with fewer than four
             // colours replaces just those it gives.
             EXPECT_EQ(g_ColorPalettes[3][0], 0xFFFF0000u);
             EXPECT_EQ(g_ColorPalettes[3][1], 0xFF00FF00u);  // the default stays
             const uint32_t b = 0xFF102030, f = 0xFF405060;
             // Two file colours fill both rows: the first row alternates them (b f b f), the
             // second pairs them (b b f f).
             const uint32_t rows[2][4] = {{b, f, b, f}, {b, b, f, f}};
             for (int r = 0; r < 2; ++r)
                 for (int i = 0; i < 4; ++i) EXPECT_EQ(g_BWPalette[r][i], rows[r][i]);
             EXPECT_EQ(g_AdaptBWPalette[1][1], 0xFF6B6B6Bu);
         }},
        {"joystick bindings",
         "[Joystick Parameters]\nJoystick Fire = VK_NOPE : #00000047 : 000040\nJoystick Up = VK_W : #11 : 000200\n"
         "Joystick Down = VK_S\nJoystick Left = VK_A : # : 1\n",
         [](CConfig& c) {
             // VK_NOPE is no known key, so the built-in binding stays. The scan code and mask in
             // the file match the built-in ones (hex 47 is 71, octal 40 is 0x20), so the name and
             // key code are what tell the two apart.
             EXPECT_EQ(c.joystick[4].name, L"VK_HOME");
             EXPECT_EQ(c.joystick[4].vkCode, 36);
             EXPECT_EQ(c.joystick[4].scanCode, 71);
             EXPECT_EQ(c.joystick[4].mask, 0x20);
             EXPECT_EQ(c.joystick[0].name, L"VK_W");
             EXPECT_EQ(c.joystick[0].vkCode, 0x57);
             // The scan code is hexadecimal and the mask octal, and neither needs its leading
             // zeros: "#11" is 17.
             EXPECT_EQ(c.joystick[0].scanCode, 0x11);
             EXPECT_EQ(c.joystick[0].mask, 0200);
             EXPECT_EQ(c.joystick[2].name, L"VK_DOWN");  // too few parts
             EXPECT_EQ(c.joystick[3].name, L"VK_LEFT");  // "#" without digits
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        WriteBytes(IniPath(), tc.file);
        // A new object for each case, so that no field carries over from the case before.
        CConfig c;
        EXPECT_FALSE(c.InitConfig(L"movra.ini"));
        tc.check(c);
        // This has to come after the check and before c is destroyed: without a file name the
        // store has nowhere to write the corrected values.
        c.ini.SetIniFileName({});  // leave the file as the case wrote it
    }
}

// Corrections made while loading reach the file on the next save, and each type has its own text
// form there.
TEST_F(SettingsTest, ValuesAreWrittenBackInTheirFileForms) {
    WriteBytes(IniPath(),
               "[Main]\nSound Sample Rate = 22050\n[Parameters]\nSound volume = 30%\nDump List Pos #0 = 5:7\n"
               "CPU start address = 1777777\n");
    auto c = Start(false);
    EXPECT_TRUE(Contains(ReadBytes(IniPath()), "22050"));  // the file keeps it until the next save
    c->SaveConfig();
    const std::string text = ReadBytes(IniPath());
    EXPECT_TRUE(Contains(text, "Sound Sample Rate = 44100\r\n"));
    EXPECT_TRUE(Contains(text, "Sound volume = 30%\r\n"));
    // The start address differs from the base section's text, so it goes into
    // the configuration's own section; the dump panes always do.
    EXPECT_TRUE(Contains(text,
                         "[Parameters.BK-0010-01]\r\nCPU start address = 177777\r\n"
                         "Start dump address #0 = 000000\r\nDump List Pos #0 = 5 : 7\r\n"));
    // Volume 0 is written as 0%; the AY mixer's values differ from the base
    // section and land in the configuration's own.
    c->soundVolume = 0;
    // Chip index 1 and channel index 2 are "AY2 Channel C" in the file.
    c->ayVolPan[1].leftPan[2] = 20;
    c->ayVolPan[1].volume[2] = 0.5;
    c->SaveConfig();
    const std::string again = ReadBytes(IniPath());
    EXPECT_TRUE(Contains(again, "Sound volume = 0%\r\n"));
    EXPECT_TRUE(Contains(again, "AY2 Channel C Pan Left = 20\r\nAY2 Channel C Volume = 0.5000000000000000\r\n"));
    // The base section keeps the 5 from the first save while the override holds 20, so both lines
    // are present in the same file.
    EXPECT_TRUE(Contains(again, "AY2 Channel C Pan Left = 5\r\n"));
}

// An override exists as long as it differs from the base. Saving compares the two again each time,
// so setting the option back to the base value removes the key, and the section goes with its last
// key.
TEST_F(SettingsTest, OverrideEqualToTheBaseIsDroppedOnSaveADifferentOneKept) {
    WriteBytes(IniPath(),
               "[Main]\nBK model = BK-0011M\n[Options]\nRun in color mode = Yes\n"
               "[Options.BK-0011M]\nRun in color mode = No\n");
    auto c = Start(false);
    // Everything below relies on the override having been read, so the test stops here if it was
    // not.
    ASSERT_FALSE(c->runInColorMode);
    c->SaveConfig();
    EXPECT_TRUE(Contains(ReadBytes(IniPath()), "[Options.BK-0011M]\r\nRun in color mode = No\r\n"));
    c->runInColorMode = true;
    c->SaveConfig();
    const std::string text = ReadBytes(IniPath());
    EXPECT_FALSE(Contains(text, "[Options.BK-0011M]"));
    EXPECT_TRUE(Contains(text, "[Options]\r\n"));
    // Drives are always saved into the configuration's own section.
    EXPECT_TRUE(Contains(text, "[Drives.BK-0011M]\r\nDrive A: = <empty>\r\n"));
}

TEST_F(SettingsTest, CheckRomModulesReportsExactlyTheMissingOnes) {
    WriteBytes(dir / "ROM" / "bk10_017_mon.rom", std::string(8192, '\0'));
    WriteBytes(dir / "ROM" / "bk10_106_basic1.rom", std::string(8192, '\0'));
    // Three special entries: an empty name is reported as not set, <EMPTY> in any letter case
    // means no module is needed, and mine.rom replaces the built-in file name.
    WriteBytes(IniPath(), "[Rom modules]\nBK10 Focal =\nBK10 Basic3 = <EMPTY>\nFDD KNGMD = mine.rom\n");
    auto c = Start(false);
    // Written after the start on purpose: the check looks at the disk when it is called, not when
    // the settings are loaded. One byte is enough, so presence counts and not size.
    WriteBytes(dir / "ROM" / "mine.rom", "x");
    host.boxes.clear();
    std::vector<std::wstring> problems;
    EXPECT_FALSE(c->CheckRomModules([&](const std::wstring& t) { problems.push_back(t); }));
    EXPECT_TRUE(host.boxes.empty());  // the caller shows them

    std::vector<std::wstring> expected;
    expected.push_back(L"Внимание, не задан ROM модуль для  'BK10 Focal'");
    for (const wchar_t* name :
         {L"bk10_084_focal.rom", L"bk10_019_mstd.rom", L"bk10_107_basic2.rom", L"bk11_201_bos.rom",
          L"bk11_202_ext.rom", L"bk11_203_mstd.rom", L"bk11_198_basic1.rom", L"bk11_199_basic2.rom",
          L"bk11_200_basic3.rom", L"bk11m_324_bos.rom", L"bk11m_325_ext.rom", L"bk11m_330_mstd.rom",
          L"bk11m_327_basic1.rom", L"bk11m_328_basic2.rom", L"bk11m_329_basic3.rom", L"DISK_253.rom",
          L"DISK_A16M_v2.41.rom", L"DISK_SMK512_v2.05.rom", L"DISK_SAMARA_HDD+FIS.rom", L"DISK_OPTOK.rom"})
        expected.push_back(L"Внимание, отсутствует ROM модуль  '" + (dir / "ROM").wstring() + L"/" + name + L"'");
    // Compares the order as well: the name that is not set comes first, then the 20 missing files,
    // 21 texts in all.
    EXPECT_EQ(problems, expected);
    // Shown as the start-up shows them: the emulator's error box.
    EXPECT_FALSE(c->CheckRomModules(ShowErrorText));
    // Stops the test on a mismatch, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(host.boxes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.boxes[i].text, expected[i]);
        EXPECT_EQ(host.boxes[i].caption, L"Movra сообщает");
        EXPECT_TRUE(host.boxes[i].flags & MB_ICONERROR);
    }
}

// Paths below the images folder are stored relative to it, others in full. The two conversions
// must undo each other, or a path would change with every save and load.
TEST_F(SettingsTest, ImagePathsRoundTripRelativeToTheImagesFolder) {
    auto c = Start(true);
    const std::filesystem::path img = dir / "Img";
    ASSERT_EQ(g_ImgFolder, img);
    // Img2 begins with the same letters as Img but lies outside it, so the comparison must go by
    // whole path parts and not by text. The <empty> marker must pass both ways unchanged.
    const struct {
        std::filesystem::path full, shortForm;
    } cases[] = {
        {img / "games/a.img", "games/a.img"},
        {img / "a.img", "a.img"},
        {dir / "Img2/a.img", dir / "Img2/a.img"},
        {"/other/a.img", "/other/a.img"},
        {"<empty>", "<empty>"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(CConfig::MakeShortImagePath(tc.full), tc.shortForm) << tc.full;
        EXPECT_EQ(CConfig::MakeFullImagePath(tc.shortForm), tc.full) << tc.shortForm;
    }
    EXPECT_EQ(CConfig::MakeShortImagePath("a.img"), "a.img");

    WriteBytes(img / "games/a.img", "disk");
    EXPECT_EQ(CConfig::CheckImagePath(L"games/a.img"), img / "games/a.img");
    EXPECT_EQ(CConfig::CheckImagePath(L"missing.img"), "<empty>");
    // Backslashes do not separate folders here, so the whole text is a single file name that does
    // not exist, although games/a.img does.
    EXPECT_EQ(CConfig::CheckImagePath(L"C:\\Emu\\Img\\games\\a.img"), "<empty>");
    EXPECT_EQ(CConfig::CheckImagePath(L""), "<empty>");
    EXPECT_EQ(CConfig::CheckImagePath(L"games"), "<empty>");  // a folder is no image

    // Drive index 2 is "Drive C:", counted from 0 for A. The full path goes in, and the short form
    // is what gets saved.
    c->SetDriveImage(2, img / "games/a.img");
    EXPECT_EQ(c->GetShortDriveImage(2), L"games/a.img");
    EXPECT_EQ(c->GetDriveImage(2), img / "games/a.img");
    c->SetHDDImage(1, "/hd/disk.hdi");
    EXPECT_EQ(c->hddImages[1], "/hd/disk.hdi");
    c->SaveConfig();
    const std::string text = ReadBytes(IniPath());
    EXPECT_TRUE(Contains(text, "Drive C: = games/a.img\r\n"));
    EXPECT_TRUE(Contains(text, "HDD1 = /hd/disk.hdi\r\n"));
}

// A path that cannot be found here loads as <empty>, but loading alone must not replace the user's
// text in the file.
TEST_F(SettingsTest, AWindowsImagePathReadsAsMissingAndIsNotRewrittenUntilSaved) {
    WriteBytes(IniPath(), "[Drives]\r\nDrive A: = C:\\Emu\\Img\\a.img\r\n\r\n");
    auto c = Start(false);
    EXPECT_EQ(c->driveImages[0], "<empty>");
    EXPECT_TRUE(Contains(ReadBytes(IniPath()), "Drive A: = C:\\Emu\\Img\\a.img"));
}

TEST_F(SettingsTest, ConfigurationTable) {
    ASSERT_EQ(std::size(g_BKModels), 21u);
    EXPECT_EQ(g_BKModels[1].name, L"BK-0010-01");
    EXPECT_EQ(g_BKModels[16].name, L"BK-0011M_FDD");
    EXPECT_EQ(g_BKModels[16].addonId, 0x401);
    EXPECT_EQ(g_BKModels[4].addonId, 0x403);
    EXPECT_EQ(g_BKModels[11].addonId, 0x402);
    CConfig c;
    c.modelName = L"bk-0011m";
    // Names are matched with their letter case, so this one is not found. The result is then 1,
    // the BK-0010-01 entry, and neither modelIndex nor modelName changes; a match, as below, also
    // sets modelIndex.
    EXPECT_EQ(c.FindBKModel(), 1);
    EXPECT_EQ(c.modelIndex, 0);
    EXPECT_EQ(c.modelName, L"bk-0011m");
    c.modelName = L"BK-0011M_FDD";
    EXPECT_EQ(c.FindBKModel(), 16);
    EXPECT_EQ(c.modelIndex, 16);
    EXPECT_EQ(c.GetBKModelDescription(), L"БК 0011М + стандартный КНГМД");
    c.modelIndex = 0;
    // The description follows modelIndex, not modelName, which still holds BK-0011M_FDD here.
    // Whoever changes the name must call FindBKModel before asking for the text.
    EXPECT_EQ(c.GetBKModelDescription(), L"БК 0010Ш");

    const auto& names = VKeyNames();
    EXPECT_EQ(names[0], L"vk_nullable");
    EXPECT_EQ(names[0x26], L"VK_UP");
    EXPECT_EQ(names[0x0A], L"vk_reserved_0x0A");
    EXPECT_EQ(names[0x3A], L"vk_unassigned_0x3A");
    EXPECT_EQ(names[0x87], L"VK_F24");
    EXPECT_EQ(names[0xDA], L"VK_GAMEPAD_RIGHT_THUMBSTICK_LEFT");
    // The position in the table is the key code. Looking every name up again proves that no two
    // are equal, which is why the reserved and unassigned entries carry their code in the name.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(FindVKeyName(names[i]), static_cast<int>(i)) << i;
}

// Settings are saved to memory under one configuration and loaded into an object that is using
// another, which must take over the block's values and rebuild both tables.
TEST_F(SettingsTest, StateBlockCarriesTheConfigurationAndRebuildsTheTables) {
    std::vector<std::string> calls;
    std::vector<uint8_t> block;
    {
        auto c = Start(true);
        c->modelName = L"BK-0011M_FDD";
        c->runInColorMode = false;
        c->cpuFrequency = 4000000;
        c->dumpPanes[1].listPos[1] = 3;
        const size_t n = c->SaveConfigToMemory(block);
        ASSERT_EQ(n, block.size());
        ASSERT_GT(n, 0u);
    }
    // The block is the memory form: UTF-16LE lines ending in LF.
    std::u16string text;
    // Joins two bytes into one character, low byte first; the shift binds tighter than the OR.
    for (size_t i = 0; i + 1 < block.size(); i += 2) text.push_back(char16_t(block[i] | block[i + 1] << 8));
    EXPECT_EQ(text.substr(0, 7), u"[Main]\n");
    EXPECT_NE(text.find(u"[Options.BK-0011M_FDD]\nRun in color mode = No\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"[Drives.BK-0011M_FDD]\n"), std::u16string::npos);
    // ROM file names and folders are not part of a state block.
    EXPECT_EQ(text.find(u"[Rom modules]"), std::u16string::npos);
    EXPECT_EQ(text.find(u"[Directories]"), std::u16string::npos);
    EXPECT_EQ(text.find(u"\r"), std::u16string::npos);

    auto c = std::make_unique<CConfig>();
    // The hooks must be set before InitConfig, which already calls them, the CPU one first. They
    // hold a reference to calls, so calls is declared ahead of c and outlives it.
    c->SetCpuTableRebuildHook([&] { calls.push_back("cpu"); });
    c->SetDebuggerTableRebuildHook([&] { calls.push_back("debugger"); });
    // False although SaveConfig was never called: the file did not exist right after the first
    // start, so it was written by the time that object was gone.
    EXPECT_FALSE(c->InitConfig(L"movra.ini"));
    EXPECT_EQ(calls, (std::vector<std::string>{"cpu", "debugger"}));
    // Another configuration is current when the state is loaded.
    c->modelName = L"BK-0010-01";
    c->runInColorMode = true;
    c->SaveConfig();
    ASSERT_TRUE(Contains(ReadBytes(IniPath()), "BK model = BK-0010-01\r\n"));
    // Forgets the calls made at start, so that the next comparison counts those of the load alone.
    calls.clear();
    EXPECT_TRUE(c->LoadConfigFromMemory(block.data(), block.size()));
    EXPECT_EQ(calls, (std::vector<std::string>{"cpu", "debugger"}));
    EXPECT_EQ(c->modelName, L"BK-0011M_FDD");
    EXPECT_FALSE(c->runInColorMode);
    EXPECT_EQ(c->cpuFrequency, 4000000);
    EXPECT_EQ(c->dumpPanes[1].listPos[1], 3);
    // The object still writes to movra.ini after loading from memory, and the loaded model
    // replaces the one saved there before.
    c->SaveConfig();
    EXPECT_TRUE(Contains(ReadBytes(IniPath()), "BK model = BK-0011M_FDD\r\n"));
}

// "[Options" lacks its bracket, so the key below it belongs to no section and cannot be carried
// over. The backup must hold the exact old bytes, as that line survives nowhere else.
TEST_F(SettingsTest, ABrokenSettingsFileIsKeptBesideTheNewOne) {
    const std::string original =
        "[Main]\r\nBK model = BK-0011M\r\n[Options\r\nRun in color mode = No\r\n[Parameters]\r\nCPU frequency = 3500000\r\n";
    WriteBytes(IniPath(), original);
    {
        auto c = Start(false);
        EXPECT_EQ(c->modelName, L"BK-0011M");
        EXPECT_EQ(c->cpuFrequency, 3500000);  // read on past the broken line
        c->SaveConfig();
    }
    EXPECT_EQ(ReadBytes(dir / "movra.ini.bak"), original);
    const std::string text = ReadBytes(IniPath());
    EXPECT_TRUE(Contains(text, "BK model = BK-0011M\r\n"));
    EXPECT_TRUE(Contains(text, "CPU frequency = 3500000\r\n"));
}


TEST_F(SettingsTest, RealRomFolderGivenAsAnAbsoluteDirectory) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const std::filesystem::path roms = testdata::Path("roms");
    // The ROM directory is absolute and so is used as it stands, not joined to the program folder.
    // No model is given, so BK-0010-01 applies and its own ROM section is read on top of the base
    // one.
    WriteBytes(IniPath(), "[Directories]\nRom directory = " + roms.string() +
                              "\n[Rom modules]\nBK10 Monitor = monit10.rom\nBK10 Basic1 = basic10_1.rom\n"
                              "BK10 Basic2 = basic10_2.rom\nBK10 Basic3 = basic10_3.rom\n"
                              "[Rom modules.BK-0010-01]\nBK10 Focal = focal.rom\nBK10 MSTD = tests.rom\n");
    auto c = Start(false);
    EXPECT_EQ(g_RomFolder, roms);
    EXPECT_EQ(g_RomFileNames[1], L"focal.rom");  // from the configuration's own section
    std::vector<std::wstring> problems;
    c->CheckRomModules([&](const std::wstring& t) { problems.push_back(t); });
    // Six of the thirty are there, five need none: nineteen are missing.
    EXPECT_EQ(problems.size(), 19u);
    for (const auto& t : problems) {
        EXPECT_EQ(t.find(L"monit10"), std::wstring::npos);
        // The slash and the quote pin down the whole file name; a plain "focal.rom" would also
        // match bk10_084_focal.rom.
        EXPECT_EQ(t.find(L"/focal.rom'"), std::wstring::npos);
    }
}
