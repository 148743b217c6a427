/*
 * Converts text between BK bytes and Unicode, one character at a time. Codes below 128 are settled
 * by range tests and the upper half by BKCharTable, which is indexed directly in one direction and
 * searched in the other. The string functions apply the character functions to fixed-size BK
 * fields. The trip is lossy: control codes and characters the BK lacks end up as blanks.
 */
#include "base/BKText.h"

const wchar_t BKCharTable[128] = {
    // 0200-0237: blank
    L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ',
    L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ', L' ',
    // 0240-0277: pseudo-graphics, arrows and suits
    0x00B6, 0x2534, 0x2665, 0x2510, 0x2561, 0x251C, 0x2514, 0x2550,
    0x2564, 0x2660, 0x250C, 0x252C, 0x2568, 0x2193, 0x253C, 0x2551,
    0x2524, 0x2190, 0x256C, 0x2191, 0x2663, 0x2500, 0x256B, 0x2502,
    0x2666, 0x2518, 0x256A, 0x2565, 0x2567, 0x255E, 0x2192, 0x2593,
    // 0300-0337: lower-case Cyrillic in KOI-8 order
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    // 0340-0377: capitals
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

wchar_t BKCharToUnicode(uint8_t c) {
    if (c == 0) return 0;
    if (c < 32) return L' ';
    if (c < 127) return static_cast<wchar_t>(c);
    if (c == 127) return 0x25A0;
    return BKCharTable[c - 128];
}

wchar_t BKCharToUnicodePrintable(uint8_t c) { return c == 0 ? L' ' : BKCharToUnicode(c); }

uint8_t UnicodeToBKChar(wchar_t w) {
    // Must precede the test for controls below, which would turn both into blanks.
    if (w == L'\t' || w == L'\n') return static_cast<uint8_t>(w);
    if (w < 32) return 32;
    if (w < 127) return static_cast<uint8_t>(w);
    // The table has no Ё, so the search would give a blank. 0345 is index 101, where the table
    // holds 0x0415, Е.
    if (w == 0x0401) return 0345;  // Ё is written as Е
    if (w == 0x0451) return 0305;  // ё as е
    if (w == 0x25A0) return 127;
    // Blanks of 0200-0237 never match: the blank was taken above.
    for (int i = 0; i < 128; ++i)
        if (BKCharTable[i] == w) return static_cast<uint8_t>(128 + i);
    return 32;
}

std::wstring BKToUnicodeString(const uint8_t* bytes, size_t n) {
    std::wstring s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = BKCharToUnicode(bytes[i]);
        // Only byte 0 converts to 0, so other control bytes become blanks and do not end the
        // string.
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

void UnicodeToBKString(const std::wstring& s, uint8_t* dest, size_t n) {
    size_t i = 0;
    // Text longer than the field is cut at n; shorter text leaves i at the first byte to pad.
    for (; i < n && i < s.size(); ++i) dest[i] = UnicodeToBKChar(s[i]);
    for (; i < n; ++i) dest[i] = 32;
}
