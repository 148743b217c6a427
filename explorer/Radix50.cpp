/*
 * Packs and unpacks names in base 40, with CodeOf and CharOf translating single characters; "ABC"
 * becomes 1 x 1600 + 2 x 40 + 3 = 1683.
 */
#include "explorer/Radix50.h"

namespace {

unsigned CodeOf(wchar_t c) {
    if (c == L' ') return 0;
    for (unsigned i = 1; i < 40; ++i)
        if (i != 29 && kRad50Chars[i] == c) return i;
    return 0;
}

wchar_t CharOf(unsigned code) { return code < 40 ? kRad50Chars[code] : L' '; }

}  // namespace

std::wstring Rad50Decode(const uint16_t* words, size_t count) {
    std::wstring out;
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const unsigned w = words[i];
        // A 16-bit word can give 40 here, one past the alphabet, which CharOf turns into a blank.
        out.push_back(CharOf(w / 1600));
        out.push_back(CharOf(w / 40 % 40));
        out.push_back(CharOf(w % 40));
    }
    return out;
}

size_t Rad50Encode(std::wstring_view text, uint16_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) words[i] = 0;
    size_t written = 0;
    for (size_t pos = 0; pos < text.size() && written < count; pos += 3) {
        unsigned w = 0;
        for (size_t k = 0; k < 3; ++k) w = w * 40 + (pos + k < text.size() ? CodeOf(text[pos + k]) : 0);
        words[written++] = uint16_t(w);
    }
    return written;
}
