#pragma once
// Number texts: BK words and bytes in octal (as the machine's manuals and
// the debugger show them), decimal texts for the status bar and the tape
// pane, and the reading of numbers typed by the user or stored in files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Six octal digits, "000000" to "177777", replacing what `out` held.
void FormatOctalWord(uint16_t word, std::wstring& out);
// Three octal digits, "000" to "377".
void FormatOctalByte(uint8_t byte, std::wstring& out);
std::wstring WordToOctalString(uint16_t word);

// Decimal, "-" for negative values.
std::wstring IntToString(int value);
// Decimal with a blank between groups of three digits from the right:
// 1234567 -> "1 234 567", -1234 -> "-1 234".
std::wstring IntToGroupedString(int value);
// Minutes and seconds, "m:ss": 125000 -> "2:05", 3600000 -> "60:00".
std::wstring FormatTimeMs(int ms);

// A signed decimal number: leading white space, an optional sign, the digits
// up to the first other character. Nothing when there are no digits or the
// value does not fit in 32 bits.
std::optional<int> WStrToInt(std::wstring_view text);

// A BK word typed as octal: one or more digits 0-7 and nothing else (no
// blanks, no sign), at most 0177777. False, with `out` untouched, for
// anything else; nothing is taken from a partly valid text.
bool ParseOctalWord(std::wstring_view text, uint16_t& out);
bool ParseOctalWord(std::string_view text, uint16_t& out);
// The octal digits a text begins with, up to its first other character,
// cut to 16 bits: how an address typed into a settings box is read
// ("1234x" is 01234, a text without a leading digit is 0).
uint16_t LeadingOctalWord(std::wstring_view text);
