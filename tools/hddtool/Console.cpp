/*
 * Writes printf-style text to standard output and turns code points and wide text into UTF-8
 * through WideToUtf8.
 */
#include "tools/hddtool/Console.h"

#include "base/Text.h"

#include <cstdarg>

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

std::string CharText(unsigned code) { return WideToUtf8(std::wstring(1, static_cast<wchar_t>(code))); }

std::string WideText(std::wstring_view s) { return WideToUtf8(s); }
