// RADIX-50 names, the RT-11 date word and the wide formatter.
#include "explorer/FormatWide.h"
#include "explorer/Radix50.h"
#include "explorer/Rt11Date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

TEST(Radix50, EveryCharacterRoundTrips) {
    for (unsigned code = 0; code < 40; ++code) {
        // Code 29 cannot round-trip: its blank encodes back as code 0.
        if (code == 29) continue;  // unused code, shown as a blank
        const wchar_t c = kRad50Chars[code];
        const std::wstring text{c, L'A', c};
        uint16_t w = 0;
        ASSERT_EQ(Rad50Encode(text, &w, 1), 1u);
        // Three characters make one word, the first times 1600, the second times 40, plus the
        // third. A is 1, so code 2 gives 3200 + 40 + 2 = 3242.
        EXPECT_EQ(w, code * 1600 + 1 * 40 + code) << code;
        EXPECT_EQ(Rad50Decode(&w, 1), text);
    }
    uint16_t w = 29 * 1600 + 29 * 40 + 29;
    EXPECT_EQ(Rad50Decode(&w, 1), L"   ");
}

TEST(Radix50, PackingAndLimits) {
    // Filled with ones so that a word the encoder leaves alone can be told from one it sets to
    // blanks.
    uint16_t w[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_EQ(Rad50Encode(L"ABC", w, 1), 1u);
    EXPECT_EQ(w[0], 1683);
    EXPECT_EQ(Rad50Encode(L"ABCD", w, 2), 2u);
    EXPECT_EQ(w[1], 4 * 1600);  // D and two blanks
    EXPECT_EQ(Rad50Encode(L"abc\u042F", w, 3), 2u);
    EXPECT_EQ(w[0], 0);  // outside the alphabet: blanks
    EXPECT_EQ(w[1], 0);
    // Four characters need only two words, yet the third, still 0xFFFF until this call, is cleared
    // too.
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(Rad50Encode(L"ABCDEFGHI", w, 2), 2u);  // stops when full
    EXPECT_EQ(Rad50Decode(w, 2), L"ABCDEF");
    EXPECT_EQ(Rad50Encode(L"", w, 2), 0u);
}

TEST(Radix50, WordsBeyondTheAlphabetDecodeSafely) {
    // 63999 is 39, 39, 39, the largest word made of valid codes. From 64000 on the first code is
    // 40, one past the end of the 40-character table.
    for (unsigned v : {63999u, 64000u, 64039u, 65535u}) {
        const uint16_t w = uint16_t(v);
        const std::wstring s = Rad50Decode(&w, 1);
        ASSERT_EQ(s.size(), 3u);
        if (v >= 64000) {
            EXPECT_EQ(s[0], L' ');
        }
    }
    const uint16_t w = 65535;  // 40, 38, 15: blank, "8", "O"
    EXPECT_EQ(Rad50Decode(&w, 1), L" 8O");
}

TEST(Rt11DateWord, SplitsAndRoundTrips) {
    // Year in the low five bits, counted from 1972, then five bits of day and four of month: 19,
    // 15 and 3 give 15 March 1991.
    const uint16_t word = uint16_t(19 | (3 << 10) | (15 << 5));
    const Rt11Date d = SplitRt11Date(word);
    EXPECT_EQ(d.day, 15);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.year, 1991);
    const int64_t t = Rt11DateToTime(word);
    ASSERT_GT(t, 0);
    std::time_t tt = std::time_t(t);
    std::tm tm{};
    // The date stands for local midnight, so it is split in local time; in UTC the hour and day
    // would depend on the time zone.
    localtime_r(&tt, &tm);
    EXPECT_EQ(tm.tm_hour, 0);
    EXPECT_EQ(tm.tm_mday, 15);
    EXPECT_EQ(TimeToRt11Date(t), word);
    // Age bits: 2005 is 33 years after 1972.
    const uint16_t w2005 = uint16_t(1 | (1 << 14) | (6 << 10) | (1 << 5));
    EXPECT_EQ(SplitRt11Date(w2005).year, 2005);
    EXPECT_EQ(TimeToRt11Date(Rt11DateToTime(w2005)), w2005);
    EXPECT_EQ(Rt11DateToTime(0), 0);
    // 14 fits the four-bit month field but is no month, so the result is 0, as for an empty word.
    EXPECT_EQ(Rt11DateToTime(uint16_t(14 << 10 | 1 << 5)), 0);  // month 14
    EXPECT_EQ(TimeToRt11Date(0), 0);
}

TEST(FormatWide, FormatsWithWideStringArguments) {
    EXPECT_EQ(FormatWide(L"%06o", 8), L"000010");
    // Standard wide printf reads %s as a narrow string; here both %s and %ls take wide ones.
    EXPECT_EQ(FormatWide(L"%02d-%s-%4d", 5, L"Мар", 1991), L"05-Мар-1991");
    EXPECT_EQ(FormatWide(L"#%d%c%d", 7, L'!', 5), L"#7!5");
    EXPECT_EQ(FormatWide(L"100%% %ls", L"БК"), L"100% БК");
    // Long enough to show up a result cut at a fixed buffer size.
    const std::wstring longText(5000, L'ж');
    EXPECT_EQ(FormatWide(L"%s.", longText.c_str()), longText + L".");
}
