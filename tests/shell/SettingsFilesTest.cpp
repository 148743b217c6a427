// Files and texts the settings dialogs take from the user: palette files
// (round trip, missing keys, files that cannot be read or written), new
// empty floppy images (their size, and a write that fails half-way), and
// the video encoder's command line.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <fstream>
#include <unistd.h>

#include "base/StringIds.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "shell/CaptureCommand.h"
#include "shell/EmptyImage.h"
#include "shell/PaletteFile.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("movra_setfiles_" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

std::string Text(const fs::path& p) {
    const auto bytes = testdata::ReadAll(p);
    return std::string(bytes.begin(), bytes.end());
}

// Every colour different, so a key read into the wrong place shows.
PaletteSet Distinct() {
    PaletteSet s;
    s.black = 0xFF010203;
    s.white = 0xFFF0E0D0;
    for (int k = 0; k < 4; ++k) s.adaptive[k] = 0xFF100000u + uint32_t(k);
    for (int p = 0; p < 16; ++p)
        for (int k = 0; k < 4; ++k) s.colors[p][k] = 0xFF000000u | uint32_t(p << 16 | k << 8 | (p * 4 + k));
    return s;
}

bool Same(const PaletteSet& a, const PaletteSet& b) {
    if (a.black != b.black || a.white != b.white) return false;
    for (int k = 0; k < 4; ++k)
        if (a.adaptive[k] != b.adaptive[k]) return false;
    for (int p = 0; p < 16; ++p)
        for (int k = 0; k < 4; ++k)
            if (a.colors[p][k] != b.colors[p][k]) return false;
    return true;
}

TEST(PaletteFile, SavedAndLoadedRoundTripInTheSettingsForm) {
    Scratch s;
    const fs::path file = s.dir / "mine.bkp";
    ASSERT_EQ(SavePaletteFile(file, Distinct()), PaletteFileResult::Ok);
    const std::string text = Text(file);
    // One section of 18 keys, written as the settings file writes them.
    EXPECT_EQ(text.rfind("[Palettes]\r\n", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 18);
    EXPECT_NE(text.find("BW Palette = #010203,#f0e0d0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Color Palette 15 = #0f003c,#0f013d,#0f023e,#0f033f\r\n"), std::string::npos) << text;

    PaletteSet back = DefaultPaletteSet();
    ASSERT_EQ(LoadPaletteFile(file, back), PaletteFileResult::Ok);
    EXPECT_TRUE(Same(back, Distinct()));

    // Through the screen's own tables and out again.
    ApplyPaletteSet(back);
    EXPECT_EQ(g_BWPalette[1][1], 0xFF010203u);  // row 1: background, background, foreground, foreground
    EXPECT_EQ(g_BWPalette[1][2], 0xFFF0E0D0u);
    EXPECT_EQ(g_AdaptBWPalette[1][3], 0xFF100003u);
    EXPECT_TRUE(Same(CurrentPaletteSet(), Distinct()));
}

TEST(PaletteFile, AMissingKeyGetsItsDefaultAnUnreadableFileChangesNothing) {
    Scratch s;
    const PaletteSet d = DefaultPaletteSet();
    // A hand-made file without "Color Palette 07" and with upper-case digits.
    const fs::path partial = s.dir / "partial.bkp";
    std::ofstream(partial) << "[Palettes]\nColor Palette 03 = #FF0000,#00FF00\nAdapt BW Palette = #111b14,#2e8b57,#48a36d,#00ff00\n";
    PaletteSet got = Distinct();
    ASSERT_EQ(LoadPaletteFile(partial, got), PaletteFileResult::Ok);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got.colors[7][k], d.colors[7][k]) << k;
    EXPECT_EQ(got.colors[3][0], 0xFFFF0000u);
    EXPECT_EQ(got.colors[3][1], 0xFF00FF00u);
    EXPECT_EQ(got.colors[3][2], d.colors[3][2]);  // the text held two colours only
    EXPECT_EQ(got.black, d.black);
    EXPECT_EQ(FindPalettePreset(got.adaptive), 1);

    struct Case {
        const char* name;
        fs::path file;
        PaletteFileResult result;
    };
    const fs::path notes = s.dir / "notes.txt";
    std::ofstream(notes) << "[Fonts]\nSize = 12\n";
    const Case refused[] = {
        {"missing file", s.dir / "none.bkp", PaletteFileResult::CannotRead},
        {"a folder", s.dir, PaletteFileResult::CannotRead},
        {"no palette in it", notes, PaletteFileResult::NoPalette},
    };
    for (const Case& c : refused) {
        PaletteSet kept = Distinct();
        EXPECT_EQ(LoadPaletteFile(c.file, kept), c.result) << c.name;
        EXPECT_TRUE(Same(kept, Distinct())) << c.name;
    }
    // Loading never writes the file back.
    EXPECT_EQ(Text(notes), "[Fonts]\nSize = 12\n");
}

TEST(PaletteFile, AFailedWriteIsReportedAndKeepsTheOldFile) {
    Scratch s;
    EXPECT_EQ(SavePaletteFile(s.dir / "no" / "such" / "folder.bkp", Distinct()), PaletteFileResult::CannotWrite);
    const fs::path file = s.dir / "old.bkp";
    ASSERT_EQ(SavePaletteFile(file, DefaultPaletteSet()), PaletteFileResult::Ok);
    const std::string before = Text(file);
    // The disk is full after a few bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const PaletteFileResult r = SavePaletteFile(file, Distinct());
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r, PaletteFileResult::CannotWrite);
    EXPECT_EQ(Text(file), before);
}

TEST(PalettePresets, TheThirdAdaptiveColourNamesThePreset) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FindPalettePreset(kPalettePresets[i].colors), i);
    const uint32_t own[4] = {0xFF000000, 0xFF111111, 0xFF222222, 0xFFFFFFFF};
    EXPECT_EQ(FindPalettePreset(own), 0);
    EXPECT_EQ(kPalettePresets[1].name, unsigned(IDS_PRESET_GREEN));
}

TEST(EmptyFloppyImage, Exactly819200ZeroBytes) {
    Scratch s;
    const fs::path image = s.dir / "new.img";
    std::ofstream(image) << "an older file of the name";
    ASSERT_TRUE(CreateEmptyFloppyImage(image));
    const auto bytes = testdata::ReadAll(image);
    ASSERT_EQ(bytes.size(), 819200u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 819200);
}

TEST(EmptyFloppyImage, AWriteThatFailsLeavesNoShortImageAndTheOldOneAsItWas) {
    Scratch s;
    const fs::path image = s.dir / "full.img";
    std::ofstream(image) << "keep me";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100000;  // the disk fills up a good way into the image
    setrlimit(RLIMIT_FSIZE, &small);
    const bool made = CreateEmptyFloppyImage(image);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(made);
    EXPECT_EQ(Text(image), "keep me");
    // No temporary file stays behind.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(s.dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    EXPECT_FALSE(CreateEmptyFloppyImage(s.dir / "no" / "folder.img"));
}

TEST(CaptureCommand, ExactlyOneFrameSizeAndNoOtherDirective) {
    struct Case {
        const wchar_t* command;
        bool valid;
    };
    const Case cases[] = {
        {L"ffmpeg.exe -y -f rawvideo -vcodec rawvideo -s %dx%d -pix_fmt bgra -framerate 48.828 -i - -c:v libx264 "
         L"-crf 18 -preset slow -vf scale=1024:768",
         true},
        {L"\"my encoder\" -s %dx%d -i - -metadata title=100%%", true},
        {L"ffmpeg -i - out.mp4", false},                      // no frame size
        {L"ffmpeg -s %dx%d -s %dx%d -i -", false},            // two
        {L"ffmpeg -s %dx%d -i - %s", false},                  // a string directive
        {L"ffmpeg -s %dx%d -i - %n", false},                  // one that writes
        {L"ffmpeg -s %d -i -", false},                        // half a size
        {L"ffmpeg -s %dx%d -i - x%", false},                  // a lone percent at the end
        {L"%dx%d", false},                                    // no program
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidCaptureCommand(c.command), c.valid) << testing::PrintToString(std::wstring(c.command));
}

}  // namespace
