#pragma once
// Colour texts of the settings file's palettes and joystick entries.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// "#" and the 32-bit value as eight lower-case hex digits ("%08x").
std::wstring ColorToHexString(uint32_t value);
// "#" and the low 24 bits as six lower-case hex digits ("%06x").
std::wstring ColorToRgbString(uint32_t color);
// The four ColorToRgbString texts joined by "," (no blanks).
std::wstring ColorsToString(std::span<const uint32_t, 4> colors);
// Reads up to four "#rrggbb" items separated by commas; each colour read gets
// the top byte 0xFF. Colours for which no item is found keep their values.
void ParseColorList(std::wstring_view text, std::span<uint32_t, 4> colors);
