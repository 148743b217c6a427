#include "base/ColorText.h"

namespace {

std::wstring Hex(uint32_t v, int digits) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring s(static_cast<size_t>(digits) + 1, L'#');
    for (int i = digits; i >= 1; --i, v >>= 4) s[static_cast<size_t>(i)] = kDigits[v & 15];
    return s;
}

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The item as the C library's unsigned conversion in base 16 reads it on a
// 32-bit long: optional sign and "0x", the hex digits up to the first other
// character, 0 when there are none, all ones on overflow.
uint32_t ReadHex(std::wstring_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    if (i + 2 < s.size() && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X') && HexDigit(s[i + 2]) >= 0)
        i += 2;
    uint64_t v = 0;
    for (; i < s.size() && HexDigit(s[i]) >= 0; ++i) {
        v = (v << 4) | static_cast<unsigned>(HexDigit(s[i]));
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    const uint32_t r = static_cast<uint32_t>(v);
    return negative ? 0u - r : r;
}

}  // namespace

std::wstring ColorToHexString(uint32_t value) { return Hex(value, 8); }

std::wstring ColorToRgbString(uint32_t color) { return Hex(color & 0xFFFFFF, 6); }

std::wstring ColorsToString(std::span<const uint32_t, 4> colors) {
    std::wstring s;
    for (size_t i = 0; i < 4; ++i) {
        if (i) s += L',';
        s += ColorToRgbString(colors[i]);
    }
    return s;
}

void ParseColorList(std::wstring_view text, std::span<uint32_t, 4> colors) {
    const std::wstring_view t = Trim(text);
    size_t p = 0;  // position of the comma that ended the previous item
    for (size_t i = 0; i < 4; ++i) {
        const size_t hash = t.find(L'#', p);
        if (hash == std::wstring_view::npos) return;
        const size_t comma = t.find(L',', p + 1);
        const bool last = comma == std::wstring_view::npos;
        const size_t end = last ? t.size() : comma;
        // A "#" that stands after the comma gives an empty item.
        const std::wstring_view item = end > hash + 1 ? Trim(t.substr(hash + 1, end - hash - 1)) : std::wstring_view();
        colors[i] = 0xFF000000u;
        if (!item.empty()) colors[i] |= ReadHex(item) & 0xFFFFFFu;
        if (last) return;
        p = comma;
    }
}
