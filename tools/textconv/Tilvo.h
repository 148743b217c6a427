#pragma once
// The text converter program: command line, mode letters, file masks, output
// names and the dispatch of each file to its reader, writer and loop.
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tools/textconv/BaseFile.h"

std::wstring GetModeName(wchar_t mode);
// Input letter one of "ABUWOKEV", output letter one of "8BUWOKEV".
bool CheckModes(wchar_t inMode, wchar_t outMode);
// Replaces every occurrence of what by by, never searching inserted text.
std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& by);
// The mask's last component as a whole-name expression over names folded
// with FoldNameCase: '*' and '?' are wildcards, every other character stands
// for itself.
std::wregex MaskToRegex(const std::wstring& mask);
// Latin and Cyrillic letters to lower case, for matching names without
// regard to case.
std::wstring FoldNameCase(std::wstring s);
// The input path with the extension of the output mode.
std::filesystem::path MakeOutputName(const std::filesystem::path& input, wchar_t outMode);
void PrintHelp();

class CTilvo {
public:
    // Exit codes: 0 done (also the help), 1 a file could not be converted
    // or a mask matched nothing, 2 a usage error (nothing was touched).
    static constexpr int kExitFailed = 1;
    static constexpr int kExitUsage = 2;

    // Runs the program on a UTF-8 argument vector; gives the exit status.
    int Run(int argc, char** argv);

private:
    void ProcessMask(const std::string& arg);
    void CollectFolder(const std::filesystem::path& dir, const std::wregex& re, std::vector<std::filesystem::path>& out);
    void ConvertFile(const std::filesystem::path& input);

    wchar_t m_inMode = L'A';
    wchar_t m_outMode = L'U';
    int m_tab = 0;
    bool m_recursive = false;
    int m_converted = 0;
    bool m_failed = false;
    int m_walkErrors = 0;  // problems the current mask's walk has reported
    // Folders entered by the current walk, and files converted or created by
    // this run: a link loop is walked once, and no file is converted twice
    // (an output landing in a folder still to be matched included).
    std::set<FileId> m_walked;
    std::set<FileId> m_done;
};
