#include "explorer/FormatWide.h"

#include <cstdarg>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace {

// The C library reads %s and %c in a wide format as narrow arguments; the
// explorer passes wide ones, so every %s and %c without a length modifier
// gets an "l".
std::wstring WidenConversions(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out.push_back(*p);
        if (*p != L'%') continue;
        ++p;
        if (*p == L'%') {
            out.push_back(*p);
            continue;
        }
        while (*p && std::wcschr(L"-+ #0123456789.*", *p)) out.push_back(*p++);
        const bool modified = *p && std::wcschr(L"hlLqjzt", *p);
        if (!modified && (*p == L's' || *p == L'c')) out.push_back(L'l');
        if (!*p) break;
        out.push_back(*p);
    }
    return out;
}

}  // namespace

std::wstring FormatWide(const wchar_t* format, ...) {
    const std::wstring fmt = WidenConversions(format);
    // vswprintf cannot measure: grow the buffer until the result fits.
    std::vector<wchar_t> buffer(128);
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = std::vswprintf(buffer.data(), buffer.size(), fmt.c_str(), args);
        va_end(args);
        if (n >= 0) return std::wstring(buffer.data(), size_t(n));
        if (buffer.size() >= (1u << 20)) throw std::runtime_error("Error during formatting.");
        buffer.resize(buffer.size() * 4);
    }
}
