#pragma once
// The tool's terminal output: UTF-8 text on standard output, formatted as
// printf does (numbers need no locale here).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

__attribute__((format(printf, 1, 2))) void Say(const char* format, ...);

// A path as the terminal shows it (its bytes, UTF-8 on this host).
inline const char* PathText(const std::filesystem::path& p) { return p.c_str(); }

// One character by its code point (drive letters past 'Z' are Latin-1
// letters, as the Windows tool's wide output shows them).
std::string CharText(unsigned code);

// A wide text as UTF-8.
std::string WideText(std::wstring_view s);
