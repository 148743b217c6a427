/*
 * Turns numbers into wide text and back without touching the locale. The octal writers peel off
 * three-bit groups, and the decimal writers all build on IntToString. Both ParseOctalWord
 * overloads share one template that writes its result only after the whole text has passed,
 * whereas WStrToInt and LeadingOctalWord stop at the first foreign character.
 */
#include "base/NumberText.h"

#include <charconv>
#include <climits>

void FormatOctalWord(uint16_t word, std::wstring& out) {
    out.resize(6);
    // The top digit holds one bit only: bit 15.
    out[0] = static_cast<wchar_t>(L'0' + (word >> 15));
    // The shift runs from 12 down to 0: for 0123456 the top digit is 1, then i = 1 gives 2 and i =
    // 5 gives 6.
    for (int i = 1; i < 6; ++i) out[i] = static_cast<wchar_t>(L'0' + ((word >> (3 * (5 - i))) & 7));
}

void FormatOctalByte(uint8_t byte, std::wstring& out) {
    out.resize(3);
    out[0] = static_cast<wchar_t>(L'0' + (byte >> 6));
    out[1] = static_cast<wchar_t>(L'0' + ((byte >> 3) & 7));
    out[2] = static_cast<wchar_t>(L'0' + (byte & 7));
}

std::wstring WordToOctalString(uint16_t word) {
    std::wstring s;
    FormatOctalWord(word, s);
    return s;
}

std::wstring IntToString(int value) {
    char buf[16];
    // The longest value, "-2147483648", takes 11 characters, so the conversion cannot run out of
    // room; to_chars writes no terminator, hence the end pointer.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::wstring(buf, r.ptr);
}

std::wstring IntToGroupedString(int value) {
    std::wstring s = IntToString(value);
    // Counted over the whole text, sign included, as the original does: a
    // blank goes in at length-3, length-6, ... while the position is above 0.
    for (int pos = static_cast<int>(s.size()) - 3; pos > 0; pos -= 3) {
        // "-123" must not become "- 123".
        if (pos == 1 && s[0] == L'-') break;
        // Going from the right keeps the smaller positions valid: 1234567 becomes "1234 567" at 4,
        // then "1 234 567" at 1.
        s.insert(static_cast<size_t>(pos), 1, L' ');
    }
    return s;
}

std::wstring FormatTimeMs(int ms) {
    const int m = ms / 60000;
    const int s = ms / 1000 - m * 60;
    std::wstring out = IntToString(m);
    out += L':';
    if (s >= 0 && s < 10) out += L'0';  // "%02i"
    out += IntToString(s);
    return out;
}

namespace {
bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
}  // namespace

std::optional<int> WStrToInt(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const size_t first = i;
    long long v = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + (text[i] - L'0');
        // Testing after each digit keeps long inputs from overflowing v. The limit is one above
        // INT_MAX so that "-2147483648" gets through; the same digits without a minus are refused
        // after the sign is applied.
        if (v > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (i == first) return std::nullopt;
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return std::nullopt;
    return static_cast<int>(v);
}

namespace {
template <class Ch>
bool ParseOctal(std::basic_string_view<Ch> text, uint16_t& out) {
    if (text.empty()) return false;
    uint32_t v = 0;
    for (Ch c : text) {
        if (c < Ch('0') || c > Ch('7')) return false;
        v = (v << 3) | static_cast<uint32_t>(c - Ch('0'));
        // Leading zeros may make the text longer than six digits, since the value is limited and
        // not the length.
        if (v > 0177777) return false;
    }
    out = static_cast<uint16_t>(v);
    return true;
}
}  // namespace

bool ParseOctalWord(std::wstring_view text, uint16_t& out) { return ParseOctal(text, out); }

uint16_t LeadingOctalWord(std::wstring_view text) {
    uint16_t v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'7') break;
        // Higher bits drop out at each step, so "200001" gives 1.
        v = uint16_t(v * 8 + unsigned(c - L'0'));
    }
    return v;
}
bool ParseOctalWord(std::string_view text, uint16_t& out) { return ParseOctal(text, out); }
