/*
 * Converts text between wide strings, UTF-8, UTF-16 and two single-byte code pages. Wide strings
 * are the common form in the middle: each wchar_t holds a whole code point, which needs the 32-bit
 * wchar_t of Linux. Malformed UTF-8 and values past U+10FFFF become U+FFFD instead of stopping a
 * conversion, while characters a code page lacks are reported or replaced by the caller's
 * fallback. The path functions go through the UTF-8 pair.
 */
#include "base/Text.h"

// Indexed by byte minus 0x80, so the order is part of the data. Entry 24 maps byte 0x98 to the
// same number, which lets that byte survive decoding and encoding.
const char16_t g_Cp1251Upper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const char16_t g_Cp866Upper[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Takes the length and top bits from the lead byte, then adds six bits per continuation byte: D0
// 9C starts with 0x10 and ends as 0x41C.
std::wstring Utf8ToWide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the ASCII test
        // without this cast.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        // A stray continuation byte or a lead from 0xF8 up leaves len at 0. The length test comes
        // before the loop, so a sequence cut off by the end of the text is never read past it.
        bool ok = len != 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin holds the smallest value that needs each length: C0 80 decodes to 0, below 0x80,
        // and is refused.
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(L'\uFFFD');
            // Only one byte is skipped, so a valid character right after a broken lead is still
            // found; C0 80 yields two U+FFFD.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        char32_t c = static_cast<char32_t>(wc);
        // A negative wchar_t becomes a huge unsigned value in the cast and is replaced here as
        // well.
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC, for example, splits into 2, 2 and 0x2C and is written as E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string WideToUtf16(std::wstring_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        char32_t c = static_cast<char32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // The remaining 20 bits are split in two halves of ten: U+1F600 leaves 0xF600, giving
            // D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // A pair is joined only when a high half is directly followed by a low one; the size test
        // guards the look ahead.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00)));
            ++i;
        } else {
            // An unpaired half is kept as it is, and WideToUtf16 writes it back unchanged.
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

// Any value other than CP1251 selects the CP866 table.
static const char16_t* UpperHalf(CodePage cp) { return cp == CodePage::CP1251 ? g_Cp1251Upper : g_Cp866Upper; }

wchar_t CodePageToWide(CodePage cp, unsigned char b) {
    return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(UpperHalf(cp)[b - 0x80]);
}

// The result is an int so that -1, for a character the page lacks, stays distinct from byte 0xFF.
int WideToCodePage(CodePage cp, wchar_t c) {
    if (static_cast<unsigned>(c) < 0x80) return static_cast<int>(c);
    const char16_t* t = UpperHalf(cp);
    // A linear search through the decoding table, so no reverse table has to be kept in step with
    // it.
    for (int i = 0; i < 128; ++i)
        if (static_cast<wchar_t>(t[i]) == c) return 0x80 + i;
    return -1;
}

// One byte gives one character, so positions in the bytes and in the result agree.
std::wstring DecodeCodePage(CodePage cp, std::string_view bytes) {
    std::wstring out;
    out.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = CodePageToWide(cp, static_cast<unsigned char>(bytes[i]));
    return out;
}

std::string EncodeCodePage(CodePage cp, std::wstring_view s, char fallback) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        const int b = WideToCodePage(cp, c);
        // The fallback is written as a raw byte, without conversion to the page; the output keeps
        // the input's length.
        out.push_back(b < 0 ? fallback : static_cast<char>(b));
    }
    return out;
}

// Native paths here are byte strings, so the UTF-8 bytes become the file name directly.
std::filesystem::path WideToPath(std::wstring_view s) { return std::filesystem::path(WideToUtf8(s)); }

// A file name that is not valid UTF-8 gets U+FFFD for its bad bytes, so WideToPath cannot restore
// that name from the result.
std::wstring PathToWide(const std::filesystem::path& p) { return Utf8ToWide(p.native()); }
