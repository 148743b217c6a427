/*
 * Converts names between BK bytes, wide text and host file names, and recognises binary files by
 * their header. The trimming, case and replacement functions are the building blocks:
 * MakeHostSafeName and ProbeBinHeader are made from them, and the whole-string versions apply the
 * single-character ones. BK bytes go out through a 128-entry table chosen by the caller and come
 * back through a search of BKCharTable. Only ProbeBinHeader touches a file, and it moves the file
 * position that its caller goes on reading from.
 */
#include "explorer/NameHelpers.h"

#include "base/BKText.h"
#include "explorer/ExplorerTexts.h"

#include <algorithm>

// Indexed by byte - 128, so the order of the entries is the encoding: the first, 0x2591, belongs
// to byte 128. The table must keep exactly 128 entries.
const wchar_t BKCharTableGraph[128] = {
    // 0200-0257: code page 866 box drawing and shading (0xB0-0xDF)
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0260-0277: symbols
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x02FE, 0x2194, 0x25B2, 0x25BC,
    // 0300-0377: Cyrillic in KOI-8 order, as BKCharTable
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

std::wstring TrimLeftSpaces(std::wstring_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == L' ') ++i;
    return std::wstring(s.substr(i));
}

std::wstring TrimRightSpaces(std::wstring_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == L' ') --n;
    return std::wstring(s.substr(0, n));
}

std::wstring TrimSpaces(std::wstring_view s) { return TrimRightSpaces(TrimLeftSpaces(s)); }

std::wstring SlashToUnderscore(std::wstring_view s) { return ReplaceAnyOf(s, L"/", L'_'); }

std::wstring ReplaceAnyOf(std::wstring_view s, std::wstring_view set, wchar_t replacement) {
    std::wstring r(s);
    // With an empty set no character can match, so the copy goes back unchanged.
    if (set.empty()) return r;
    for (wchar_t& c : r)
        if (set.find(c) != std::wstring_view::npos) c = replacement;
    return r;
}

wchar_t UpperRuChar(wchar_t c) {
    if (c >= L'a' && c <= L'z') return c - 0x20;
    if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
    // The second Cyrillic block lies 0x50 from its capitals, not 0x20: U+0451 becomes U+0401.
    if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
    return c;
}

wchar_t LowerRuChar(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return c + 0x20;
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    return c;
}

std::wstring UpperRu(std::wstring_view s) {
    std::wstring r(s);
    for (wchar_t& c : r) c = UpperRuChar(c);
    return r;
}

std::wstring LowerRu(std::wstring_view s) {
    std::wstring r(s);
    for (wchar_t& c : r) c = LowerRuChar(c);
    return r;
}

// The length is tested after trimming, so outer blanks do not use up the limit. With n = 5,
// "ABCDEFG" gives "ABCD" plus "G", that is "ABCDG"; a string of exactly n characters comes out
// whole.
std::wstring TruncateKeepLast(std::wstring_view s, unsigned n) {
    std::wstring t = TrimSpaces(s);
    if (t.size() < n) return t;
    // Must come before the cut: n - 1 would wrap round for 0, and back() needs a string that is
    // not empty.
    if (n == 0) return std::wstring();
    return t.substr(0, n - 1) + t.back();
}

unsigned PluralForm(unsigned n) {
    // The test looks at the whole number, so 11 gives 2 while 111 goes on to its last digit and
    // gives 0.
    if (n >= 10 && n <= 19) return 2;  // only the teens themselves, not 111 or 212
    const unsigned last = n % 10;
    if (last == 1) return 0;
    if (last >= 2 && last <= 4) return 1;
    return 2;
}

wchar_t BKNameCharToWide(uint8_t c, const wchar_t* table) {
    if (c == 0) return 0;
    if (c < 32) return L' ';
    if (c < 127) return static_cast<wchar_t>(c);
    if (c == 127) return 0x25A0;
    // Only bytes 128-255 get here, so the index stays within 0-127 of the table.
    return table[c - 128];
}

std::wstring BKNameToWide(const uint8_t* bytes, size_t length, const wchar_t* table) {
    std::wstring r;
    r.reserve(length);
    // The zero test comes before the conversion, so the 0 that BKNameCharToWide returns for a
    // terminator never enters the string.
    for (size_t i = 0; i < length && bytes[i] != 0; ++i) r.push_back(BKNameCharToWide(bytes[i], table));
    return r;
}

void WideToBKName(std::wstring_view s, uint8_t* out, size_t length) {
    size_t i = 0;
    for (; i < length && i < s.size(); ++i) {
        const wchar_t c = s[i];
        // The blank is the default: controls and characters missing from BKCharTable keep it.
        uint8_t b = ' ';
        if (c >= 0x20 && c <= 0x7E) {
            b = static_cast<uint8_t>(c);
        } else if (c == 0x25A0) {
            b = 127;
        } else if (c > 0x7E) {
            const wchar_t* hit = std::find(BKCharTable, BKCharTable + 128, c);
            if (hit != BKCharTable + 128) b = static_cast<uint8_t>(128 + (hit - BKCharTable));
        }
        out[i] = b;
    }
    // A short name is filled up with blanks, not zeros; no terminator is written.
    for (; i < length; ++i) out[i] = ' ';
}

std::wstring MakeHostSafeName(std::wstring_view bkName) {
    // An empty name has no host form; "_" keeps the file extractable.
    if (bkName.empty()) return L"_";
    if (bkName == L".") return L"_";
    if (bkName == L"..") return L"__";
    // The look-alike replacements run before the general one, so these five characters stay
    // recognisable while the separators and the rest become "_".
    std::wstring r = ReplaceAnyOf(bkName, L"*", 0x2022);
    r = ReplaceAnyOf(r, L">", 0x203A);
    r = ReplaceAnyOf(r, L"<", 0x2039);
    r = ReplaceAnyOf(r, L"\"", 0x201D);
    r = ReplaceAnyOf(r, L"|", 0x00A6);
    r = ReplaceAnyOf(r, L":?\\/", L'_');
    for (wchar_t& c : r)
        if (c < 0x20) c = L'_';
    // Only the part before the first dot decides, in lower case, so "Con.txt" and "CON" are both
    // caught.
    const std::wstring head = LowerRu(std::wstring_view(r).substr(0, r.find(L'.')));
    bool reserved = head == L"aux" || head == L"nul" || head == L"con" || head == L"prn";
    if (head.size() == 4 && (head.compare(0, 3, L"com") == 0 || head.compare(0, 3, L"lpt") == 0) &&
        head[3] >= L'0' && head[3] <= L'9')
        reserved = true;
    // Position 3 fits both kinds of reserved name: CON.TXT becomes CON#.TXT and COM1.TXT becomes
    // COM#1.TXT.
    if (reserved) r.insert(3, 1, L'#');
    return r;
}

std::wstring LoadResString(unsigned id) {
    const wchar_t* text = ExplorerString(id);
    return text ? std::wstring(text) : std::wstring();
}

bool ProbeBinHeader(AddFileInfo& info) {
    info.hasChecksum = false;
    if (!info.pFile) return false;
    std::rewind(info.pFile);
    uint8_t head[4];
    if (std::fread(head, 1, 4, info.pFile) != 4) {
        std::rewind(info.pFile);
        return false;
    }
    // Both header words are little-endian: bytes 0x00 0x02 give 0x0200, or 512.
    const int32_t address = head[0] | (head[1] << 8);
    const int32_t length = head[2] | (head[3] << 8);
    const int64_t size = info.length;
    long dataOffset = 0;
    // The header is believed only if its length agrees with the file size. For 1000 data bytes the
    // file must have 1004, 1006 or 1022 bytes; the long form is 4 header bytes, 16 of name, the
    // data and 2 of checksum.
    if (size == length + 4) {
        dataOffset = 4;
    } else if (size == length + 6) {
        dataOffset = 4;
        info.hasChecksum = true;
    } else if (size == length + 22) {
        dataOffset = 20;
        info.hasChecksum = true;
        if (std::fread(info.longName, 1, 16, info.pFile) != 16) {
            info.hasChecksum = false;
            std::rewind(info.pFile);
            return false;
        }
    }
    if (dataOffset == 0) {
        std::rewind(info.pFile);
        return false;
    }
    // The address and length are replaced only after a form has matched, so a file without a
    // header keeps the values the caller set.
    info.loadAddress = address;
    info.length = length;
    if (LowerRu(info.ext) == L".bin") {
        // The real BK extension may sit inside the stem: "GAME.COD" splits at its last dot into
        // "GAME" and ".COD". Without a dot the extension ends up empty.
        const size_t dot = info.stem.rfind(L'.');
        if (dot == std::wstring::npos) {
            info.ext.clear();
        } else {
            info.ext = info.stem.substr(dot);
            info.stem.erase(dot);
        }
        info.stem = TrimSpaces(info.stem);
        info.ext = TrimSpaces(info.ext);
    }
    std::fseek(info.pFile, dataOffset, SEEK_SET);
    return true;
}

uint16_t BinSum16(const uint8_t* data, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += data[i];
        // The carry out of bit 15 is added back at the bottom: 0xFFFF + 1 gives 1. One fold per
        // byte is enough, since the sum exceeds 0xFFFF by at most 0xFF.
        if (sum >= 0x10000) sum = (sum & 0xFFFF) + 1;
    }
    return static_cast<uint16_t>(sum);
}
