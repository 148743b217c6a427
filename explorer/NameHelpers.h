#pragma once
// Names and texts of the disk explorer: trimming and replacing characters,
// Russian case and plural forms, BK name bytes to and from wide text, the
// host-safe form of a BK name, the explorer's own string table, and the
// recognition of a BK binary-file header on a host file being added.
//
// Every function returns a new string and leaves its arguments alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Codes 128-255 as the HC-DOS and RT-11 disks show them: the box-drawing and
// shading characters of the PC's code page 866 (0xB0-0xDF), sixteen symbols,
// then the same Cyrillic letters as BKCharTable.
extern const wchar_t BKCharTableGraph[128];

std::wstring TrimLeftSpaces(std::wstring_view s);
std::wstring TrimRightSpaces(std::wstring_view s);
std::wstring TrimSpaces(std::wstring_view s);
std::wstring SlashToUnderscore(std::wstring_view s);
// Each character of `s` found in `set` becomes `replacement`.
std::wstring ReplaceAnyOf(std::wstring_view s, std::wstring_view set, wchar_t replacement);

// Case of Latin and Cyrillic letters (Ё/ё and the rest of U+0400-U+045F
// included), as the Russian locale maps them; other characters stay.
wchar_t UpperRuChar(wchar_t c);
wchar_t LowerRuChar(wchar_t c);
std::wstring UpperRu(std::wstring_view s);
std::wstring LowerRu(std::wstring_view s);

// The trimmed string when shorter than n; else its first n - 1 characters
// and its last one (so an extension survives the cut).
std::wstring TruncateKeepLast(std::wstring_view s, unsigned n);

// Russian plural form: 0 for 1, 21 ...; 1 for 2-4, 22-24 ...; 2 for the
// rest, and for 10-19.
unsigned PluralForm(unsigned n);

// BK name byte to wide: 0 -> 0, 1-31 -> blank, 32-126 same, 127 -> U+25A0,
// 128-255 from `table` (BKCharTable or BKCharTableGraph).
wchar_t BKNameCharToWide(uint8_t c, const wchar_t* table);
// Up to `length` bytes, stopping at the first 0.
std::wstring BKNameToWide(const uint8_t* bytes, size_t length, const wchar_t* table);
// Writes exactly `length` bytes: controls -> blank, ASCII stays, U+25A0 ->
// 127, characters of BKCharTable -> 128 + index, anything else -> blank;
// padded with blanks, cut at `length`.
void WideToBKName(std::wstring_view s, uint8_t* out, size_t length);

// A BK name as a host file name: never empty, ".", ".." or holding a path
// separator; characters Windows refuses become look-alikes or "_", and the
// reserved device names get a "#" (CON.TXT -> CON#.TXT), so that a disk
// extracted here can be carried to a Windows PC unchanged.
std::wstring MakeHostSafeName(std::wstring_view bkName);

// The explorer's string table; empty for an unknown id.
std::wstring LoadResString(unsigned id);

// A host file being added to an image.
struct AddFileInfo {
    std::FILE* pFile = nullptr;  // opened for binary reading
    std::wstring stem;           // file name without extension
    std::wstring ext;            // extension with its dot, may be empty
    int32_t loadAddress = 0;     // 0 when the file has no header
    int32_t length = 0;          // in: host file size; out: data length from a header
    uint8_t longName[16] = {};   // BK name of the long header form
    bool hasChecksum = false;    // the file ends with the 2-byte checksum
};

// Recognises the BK binary-file header by the file size (length + 4,
// length + 6 with checksum, length + 22 long form), fills the address and
// length, drops a ".bin" extension (GAME.COD.bin -> GAME, .COD), and leaves
// the file positioned at the data (or at 0 when no header was found).
bool ProbeBinHeader(AddFileInfo& info);

// 16-bit sum of the bytes with end-around carry, as the BK tape and disk
// routines compute it.
uint16_t BinSum16(const uint8_t* data, size_t count);
