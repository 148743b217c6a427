/*
 * Checks conversions between wide text, UTF-8, UTF-16 and two Cyrillic code pages, including
 * malformed input and characters a page lacks.
 */
#include <gtest/gtest.h>

#include "base/Text.h"

TEST(Text, Utf8RoundTripAndMalformed) {
    const std::wstring w = L"A\u0416\u20AC\U0001F600z";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
    EXPECT_EQ(WideToUtf8(L"\u0416"), "\xD0\x96");
    // Truncated, overlong and surrogate sequences each give one U+FFFD per byte.
    EXPECT_EQ(Utf8ToWide("a\xD0"), L"a\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(Utf16ToWide(WideToUtf16(w)), w);
    // U+1F600 lies above U+FFFF, so UTF-16 needs a surrogate pair for it.
    EXPECT_EQ(WideToUtf16(L"\U0001F600").size(), 2u);
}

TEST(Text, CodePagesRoundTripEveryByte) {
    for (CodePage cp : {CodePage::CP1251, CodePage::CP866}) {
        for (int b = 0; b < 256; ++b) {
            const wchar_t w = CodePageToWide(cp, static_cast<unsigned char>(b));
            // Getting all 256 bytes back also proves that no two bytes of a page share a
            // character.
            EXPECT_EQ(WideToCodePage(cp, w), b) << b;
        }
    }
    EXPECT_EQ(CodePageToWide(CodePage::CP1251, 0xC0), 0x0410);
    EXPECT_EQ(CodePageToWide(CodePage::CP866, 0x80), 0x0410);
    EXPECT_EQ(CodePageToWide(CodePage::CP1251, 0xA8), 0x0401);
    EXPECT_EQ(CodePageToWide(CodePage::CP866, 0xF0), 0x0401);
    // U+0416 is byte 0xC6 in CP1251; the emoji has no byte there and becomes the one replacement
    // character passed in.
    EXPECT_EQ(EncodeCodePage(CodePage::CP1251, L"\u0416\U0001F600", '?'), "\xC6?");
}
