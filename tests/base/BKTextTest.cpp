/*
 * Checks the conversion between BK character codes and Unicode: first over whole ranges of codes,
 * then at chosen points, then for complete texts. BK codes above ASCII are mostly written in octal
 * and Unicode values in hexadecimal. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/BKText.h"

TEST(BKText, EveryCodeMapsAndRoundTrips) {
    // Codes 160-255 are all distinct characters and come back to themselves;
    // 128-159 are blanks and come back as the ordinary blank.
    for (int c = 128; c < 256; ++c) {
        const wchar_t w = BKCharToUnicode(static_cast<uint8_t>(c));
        if (c < 160) {
            EXPECT_EQ(w, L' ') << c;
            EXPECT_EQ(UnicodeToBKChar(w), 32) << c;
        } else {
            EXPECT_NE(w, L' ') << c;
            EXPECT_EQ(UnicodeToBKChar(w), c) << c;
        }
    }
    // The loop stops at 126 because 127 is no ASCII character here: it maps to 0x25A0, as the next
    // test shows.
    for (int c = 32; c < 127; ++c) EXPECT_EQ(UnicodeToBKChar(BKCharToUnicode(static_cast<uint8_t>(c))), c);
}

TEST(BKText, KnownCharacters) {
    struct Case {
        uint8_t bk;
        wchar_t uni;
    } cases[] = {
        {0301, 0x0430}, {0341, 0x0410}, {0240, 0x00B6}, {7, L' '}, {127, 0x25A0}, {0300, 0x044E},
        {0377, 0x042A}, {0277, 0x2593}, {0337, 0x044A}, {0x41, L'A'}, {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(BKCharToUnicode(c.bk), c.uni) << int(c.bk);
    // The plain conversion keeps code 0 as character 0; this variant gives a blank instead.
    EXPECT_EQ(BKCharToUnicodePrintable(0), L' ');
    EXPECT_EQ(UnicodeToBKChar(0x0401), 0345);  // Ё -> Е
    EXPECT_EQ(UnicodeToBKChar(0x0451), 0305);  // ё -> е
    EXPECT_EQ(UnicodeToBKChar(0x20AC), 32);    // € has no BK code
    EXPECT_EQ(UnicodeToBKChar(L'\t'), 9);
    EXPECT_EQ(UnicodeToBKChar(L'\n'), 10);
    EXPECT_EQ(UnicodeToBKChar(L'\r'), 32);
}

TEST(BKText, Strings) {
    const uint8_t hello[16] = {'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(BKToUnicodeString(hello, 16), L"HELLO           ");
    const uint8_t game[16] = {'G', 'A', 'M', 'E', 0, 'X'};
    EXPECT_EQ(BKToUnicodeString(game, 16), L"GAME");

    uint8_t out[16];
    // The fill proves that the ten bytes after the six letters are really written as blanks and
    // not left as they were.
    std::memset(out, 0xAA, sizeof out);
    UnicodeToBKString(L"\u041F\u0440\u0438\u0432\u0435\u0442", out, 16);  // Привет
    const uint8_t expect[16] = {0360, 0322, 0311, 0327, 0305, 0324, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    EXPECT_EQ(0, std::memcmp(out, expect, 16));
}
