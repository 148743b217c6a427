#pragma once
// RADIX-50, the DEC packing of three characters into one 16-bit word that
// RT-11 uses for file names: c1 x 1600 + c2 x 40 + c3 over the 40-character
// alphabet " ABCDEFGHIJKLMNOPQRSTUVWXYZ$. 0123456789" (code 29 is unused and
// shown as a blank).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr wchar_t kRad50Chars[41] = L" ABCDEFGHIJKLMNOPQRSTUVWXYZ$. 0123456789";

// Three characters per word. A word of 64000 or more holds a first code
// outside the alphabet; such a code shows as a blank.
std::wstring Rad50Decode(const uint16_t* words, size_t count);

// Zeroes `count` words, then packs the text three characters per word (a
// character outside the alphabet counts as the blank, a last incomplete word
// is filled with blanks) until the text ends or the words are full. Returns
// the number of words written.
size_t Rad50Encode(std::wstring_view text, uint16_t* words, size_t count);
