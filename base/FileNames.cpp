/*
 * Small helpers that clean up file names, recognise the empty marker and check or create paths in
 * the program's surroundings.
 */
#include "base/FileNames.h"

#include <filesystem>
#include <system_error>

#include "base/Host.h"

void MakeSafeFileName(std::wstring& name) {
    for (wchar_t& c : name) {
        switch (c) {
        case L'>': case L'<': case L':': case L'|': case L'?': case L'*': c = L'_'; break;
        case L'/': case L'\\': c = L'.'; break;
        default:
            // wchar_t may be signed, so negative values are kept out of the control range.
            if (c >= 0 && c < 32) c = L'_';
            break;
        }
    }
}

bool IsEmptyMarker(std::wstring_view path) {
    static constexpr std::wstring_view kMarker = L"<empty>";
    if (path.size() != kMarker.size()) return false;
    for (size_t i = 0; i < path.size(); ++i) {
        wchar_t c = path[i];
        // Folds ASCII letters only, which is enough for the marker and independent of the locale.
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != kMarker[i]) return false;
    }
    return true;
}

bool IsFFmpegPresent() {
    std::error_code ec;
    return std::filesystem::is_regular_file(Host().ProgramFolder() / "ffmpeg", ec);
}

bool MakeFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The answer comes from the folder's state, since create_directories also returns false when
    // the folder already exists.
    return std::filesystem::is_directory(folder, ec);
}
