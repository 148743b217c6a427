/*
 * Checks three file-name helpers: replacing unsuitable characters, recognising the empty marker,
 * and finding ffmpeg in the program folder. The first two are tested on text alone, while the last
 * builds a real scratch folder and names it to the recording host as the program folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "common/RecordingHost.h"
#include "common/ScratchDir.h"
#include "base/FileNames.h"

TEST(FileNames, MakeSafeFileName) {
    // Both kinds of slash become dots; the other replaced characters become underscores, one for
    // one, so the length stays the same.
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"a/b:c*d", L"a.b_c_d"},
        {L"<x>|y?", L"_x__y_"},
        {L"back\\slash", L"back.slash"},
        {std::wstring(L"t\tn\x01") + wchar_t(31) + L" ok", L"t_n__ ok"},
        {L"\u0418\u0413\u0420\u0410.bin", L"\u0418\u0413\u0420\u0410.bin"},  // Cyrillic stays
        {L"", L""},
    };
    for (auto c : cases) {
        std::wstring s = c.in;
        MakeSafeFileName(s);
        EXPECT_EQ(s, c.out);
    }
}

TEST(FileNames, EmptyMarker) {
    for (const wchar_t* yes : {L"<empty>", L"<EMPTY>", L"<Empty>"}) EXPECT_TRUE(IsEmptyMarker(yes)) << yes;
    for (const wchar_t* no : {L"", L"empty", L"<empty> ", L" <empty>", L"<empty", L"<\u0435mpty>", L"<empty>.rom"})
        EXPECT_FALSE(IsEmptyMarker(no)) << no;
}

TEST(FileNames, FFmpegInProgramFolder) {
    namespace fs = std::filesystem;
    const testtmp::ScratchDir dir;
    CRecordingHost host;
    host.programFolder = dir;
    ScopedHost scope(host);

    EXPECT_FALSE(IsFFmpegPresent());
    fs::create_directory(dir / "ffmpeg");  // a folder of that name is no program
    EXPECT_FALSE(IsFFmpegPresent());
    // The folder must go first, since a file of the same name cannot be created while it exists.
    fs::remove(dir / "ffmpeg");
    std::ofstream(dir / "ffmpeg.exe") << "x";  // the Windows name does not count here
    EXPECT_FALSE(IsFFmpegPresent());
    std::ofstream(dir / "ffmpeg") << "x";
    EXPECT_TRUE(IsFFmpegPresent());
}
