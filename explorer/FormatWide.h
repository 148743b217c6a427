#pragma once
// printf-style formatting into a new wide string, with the meaning the
// explorer's formats were written for: %s and %c take wide strings and wide
// characters (as %ls and %lc do in the C library's wide functions).
#include <string>

// Throws std::runtime_error("Error during formatting.") when the format
// cannot be applied.
std::wstring FormatWide(const wchar_t* format, ...);
