#pragma once
// The programs of the Tools folder that Movra lists in its Tools menu.
//
// Each executable of the folder is asked `PROGRAM --tools-param WORD`
// (base/ToolsEntry.h) and listed when it answers within a short time with
// the reply prefix. Only programs that the user could have put there
// themselves are run at all: a regular file owned by the user or by root,
// that neither the group nor others may write.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ToolEntry {
    std::filesystem::path program;
    uint32_t reply = 0;
    std::wstring caption;       // the menu text
    std::wstring argumentText;  // as the tool named it
    // The tool's command line as the menu keeps it: the program in double
    // quotes, a blank, the argument text (at most 259 characters).
    std::wstring commandLine;
    // The argument text split at blanks outside double quotes (no shell).
    std::vector<std::string> arguments;
};

struct ToolsList {
    std::vector<ToolEntry> tools;  // at most kMaxTools, in name order
    int explorer = -1;             // the disk-image explorer's entry
};

constexpr size_t kMaxTools = 10;
constexpr size_t kToolCommandLineSize = 260;  // terminator included
constexpr int kToolsQueryTimeoutMs = 1500;

// Empty when `path` may be run as a tool; else the reason.
std::string ToolTrustProblem(const std::filesystem::path& path);

// Reads one reply line of `--tools-param` into the entry (reply, caption,
// argument text, command line, arguments); false when it is not a valid
// reply or the command line would not fit its field.
bool ParseToolsReply(std::string_view line, const std::filesystem::path& program, ToolEntry& entry);

// Runs the program with the request and waits at most `timeoutMs` for its
// line and its end; a program still running then is killed (with what it
// started) and skipped.
bool QueryTool(const std::filesystem::path& program, int timeoutMs, ToolEntry& entry);

// The folder's tools; a missing folder lists none.
ToolsList ScanToolsFolder(const std::filesystem::path& folder, int timeoutMs = kToolsQueryTimeoutMs);
