#pragma once
// Text conversions that do not depend on the host locale: UTF-8 and
// UTF-16LE against wide strings, and the two Russian code pages the BK
// world's PC files use (CP1251 "ANSI", CP866 "OEM").
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// UTF-8 <-> wide. Malformed UTF-8 sequences decode as U+FFFD.
std::wstring Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::wstring_view s);

// UTF-16 code units (as the Windows programs store them) <-> wide.
// Unpaired surrogates pass through unchanged.
std::u16string WideToUtf16(std::wstring_view s);
std::wstring Utf16ToWide(std::u16string_view s);

// Single-byte code pages. Bytes 0-127 are ASCII. Unmappable characters
// encode as `fallback`.
enum class CodePage { CP1251, CP866 };
wchar_t CodePageToWide(CodePage cp, unsigned char b);
// Returns -1 when the character has no byte in the code page.
int WideToCodePage(CodePage cp, wchar_t c);
std::wstring DecodeCodePage(CodePage cp, std::string_view bytes);
std::string EncodeCodePage(CodePage cp, std::wstring_view s, char fallback = '?');

// Upper halves (bytes 0x80-0xFF) of the code pages, as Windows maps them.
extern const char16_t g_Cp1251Upper[128];
extern const char16_t g_Cp866Upper[128];

// Paths and wide texts. libstdc++ converts between std::filesystem::path and
// wide strings through the process locale, which we never set (and which
// throws on Cyrillic names in the "C" locale). File names on Linux are UTF-8
// bytes, so convert explicitly.
std::filesystem::path WideToPath(std::wstring_view s);
std::wstring PathToWide(const std::filesystem::path& p);
