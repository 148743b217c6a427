/*
 * Validates a command template in a single left-to-right scan that counts size directives and
 * notes whether a program precedes the first.
 */
#include "shell/CaptureCommand.h"

bool IsValidCaptureCommand(std::wstring_view command) {
    constexpr std::wstring_view kSize = L"%dx%d";
    int sizes = 0;
    bool program = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const wchar_t c = command[i];
        if (c != L'%') {
            // Something other than blanks and quotes before the size names
            // the program.
            if (c != L' ' && c != L'\t' && c != L'"' && sizes == 0) program = true;
            continue;
        }
        if (command.substr(i, 2) == L"%%") {
            // Both signs are consumed together, so "%%dx%d" is no size: its later "%d" is
            // rejected.
            ++i;
        } else if (command.substr(i, kSize.size()) == kSize) {
            ++sizes;
            i += kSize.size() - 1;
        } else {
            return false;
        }
    }
    return sizes == 1 && program;
}
