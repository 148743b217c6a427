#pragma once
// The BK character set. Codes 0-127 are ASCII (with the control codes each
// program treats its own way); codes 128-255 are the BK's own: 128-159
// blank, 160-191 pseudo-graphics and card suits, 192-255 Cyrillic in KOI-8
// order. Every program of the suite uses this one table.
#include <cstddef>
#include <cstdint>
#include <string>

// Unicode of BK code 128 + i.
extern const wchar_t BKCharTable[128];

// 0 -> 0, 1-31 -> blank, 32-126 same, 127 -> U+25A0, 128-255 from the table.
wchar_t BKCharToUnicode(uint8_t c);
// As BKCharToUnicode, but 0 gives a blank as well.
wchar_t BKCharToUnicodePrintable(uint8_t c);
// Tab and LF stay, other controls -> 32, Ё/ё -> Е/е, U+25A0 -> 127,
// table characters -> 128 + index, anything else -> 32.
uint8_t UnicodeToBKChar(wchar_t w);

// Converts up to n bytes, stopping before the first byte that gives 0.
std::wstring BKToUnicodeString(const uint8_t* bytes, size_t n);
// Writes s into dest (n bytes), padded with blanks, no terminator.
void UnicodeToBKString(const std::wstring& s, uint8_t* dest, size_t n);
