// The launch options of the command line and of a file opened by
// association or drop, and the tape files.
//
// The options are letters after "-" ("-b FILE -c BK-0011M -p 3:4"): a
// slash starts every absolute path here. Numbers are octal.
#include <algorithm>
#include <cwctype>

#include "config/BKModels.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"

namespace {

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && std::iswspace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::iswspace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::wstring_view StripQuotes(std::wstring_view s) {
    while (!s.empty() && s.front() == L'"') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == L'"') {
        s.remove_suffix(1);
    }
    return s;
}

// The leading octal digits of the text; 0 when there are none.
uint16_t LeadingOctal(std::wstring_view s) {
    uint32_t v = 0;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'7') {
            break;
        }
        v = ((v << 3) | uint32_t(c - L'0')) & 0177777u;
    }
    return uint16_t(v);
}

// The extension of the file-name part, from its last "." up to a ":".
std::wstring Extension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t colon = name.find(L':');
    if (colon != std::wstring::npos) {
        name.resize(colon);
    }
    const size_t dot = name.find_last_of(L'.');
    std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    for (wchar_t& c : ext) {
        c = wchar_t(std::towlower(c));
    }
    return ext;
}

// Splits a command-line text into arguments at white space; double quotes
// keep white space inside one argument.
std::vector<std::wstring> SplitArguments(std::wstring_view text) {
    std::vector<std::wstring> args;
    std::wstring cur;
    bool quoted = false, any = false;
    for (wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && std::iswspace(c)) {
            if (any) {
                args.push_back(cur);
                cur.clear();
                any = false;
            }
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any) {
        args.push_back(cur);
    }
    return args;
}
}  // namespace

namespace {
bool IsOption(const std::wstring& word) { return word.size() >= 2 && word[0] == L'-'; }
bool IsHelpOption(const std::wstring& word) {
    return IsOption(word) && (std::towupper(word[1]) == L'H' || word[1] == L'?');
}
}  // namespace

bool CPlatform::AsksForHelp(const std::vector<std::wstring>& args) {
    // An option word is never taken as another option's argument.
    return std::any_of(args.begin(), args.end(), IsHelpOption);
}

std::wstring CPlatform::HelpText() { return LoadStringW(IDS_TITLE) + LoadStringW(IDS_COMMAND_HELP); }

void CPlatform::ParseCommandLine(const std::vector<std::wstring>& args) {
    ClearLaunchParams();
    size_t i = 0;
    while (i < args.size() && !IsOption(args[i])) {
        ++i;  // what stands before the first option is not looked at
    }
    while (i < args.size()) {
        const std::wstring& token = args[i++];
        if (!IsOption(token)) {
            continue;
        }
        const wchar_t letter = wchar_t(std::towupper(token[1]));
        // The argument follows the letter at once ("-mfile") or is the next
        // word when that is not an option.
        std::wstring argument = token.substr(2);
        if (Trim(argument).empty() && i < args.size() && !IsOption(args[i])) {
            argument = args[i++];
        }
        const std::wstring_view arg = StripQuotes(Trim(argument));
        if (!SetLaunchOption(letter, arg) && (letter == L'?' || letter == L'H')) {
            ShowMessageBox(HelpText(), MB_OK);
            return;
        }
    }
}

void CPlatform::ParseCommandLine(std::wstring_view text) { ParseCommandLine(SplitArguments(text)); }

bool CPlatform::SetLaunchOption(wchar_t letter, std::wstring_view argument) {
    LaunchParams& lp = m_launch;
    // A file argument: its name part into `name`, its folder into `folder`;
    // the flag only when there is a name.
    auto file = [&lp](std::wstring_view arg, std::wstring& name, std::filesystem::path& folder, uint32_t flag,
                      bool flagAlways) {
        const std::filesystem::path p = WideToPath(arg);
        name = PathToWide(p.filename());
        if (!name.empty() || flagAlways) {
            lp.flags |= flag;
        }
        if (!name.empty() && p.has_parent_path()) {
            folder = p.parent_path();
        }
    };
    switch (letter) {
    case L'A':
        if (!argument.empty()) {
            lp.startAddress = LeadingOctal(argument);
            lp.flags |= LP_START_ADDRESS;
        }
        return true;
    case L'B':
        if (!(lp.flags & LP_DUMP)) {
            file(argument, lp.binFile, g_ProgramsFolder, LP_BIN, false);
        }
        return true;
    case L'C': {
        int index = 1;
        for (int i = 0; i < kBKModelCount; ++i) {
            if (g_BKModels[i].name == argument) {
                index = i;
                break;
            }
        }
        g_Config.modelIndex = index;
        g_Config.modelName = std::wstring(g_BKModels[index].name);
        lp.flags |= LP_CONFIG;
        return true;
    }
    case L'D':
        lp.flags &= ~uint32_t(LP_BIN);
        file(argument, lp.binFile, g_ProgramsFolder, LP_DUMP, false);
        return true;
    case L'F':
        lp.flags |= LP_RAW;
        return true;
    case L'R':
        lp.flags |= LP_RUN;
        return true;
    case L'L':
        if (!argument.empty()) {
            lp.loadAddress = LeadingOctal(argument);
            lp.flags |= LP_LOAD_ADDRESS;
        }
        return true;
    case L'M':
        file(argument, lp.msfFile, g_MemoryFolder, LP_MSF, false);
        return true;
    case L'S':
        file(argument, lp.scriptFile, g_ScriptsFolder, LP_SCRIPT, false);
        return true;
    case L'T':
        file(argument, lp.tapeFile, g_TapesFolder, LP_TAPE, true);
        return true;
    case L'P': {
        lp.flags |= LP_PAGES;
        const size_t k = argument.find(L':');
        if (k != std::wstring_view::npos) {
            if (k > 0) {
                lp.pageText[0] = std::wstring(argument.substr(0, k));
                lp.flags |= LP_PAGE0;
            }
            const std::wstring_view rest = argument.substr(k + 1);
            if (!rest.empty()) {
                lp.pageText[1] = std::wstring(rest);
                lp.flags |= LP_PAGE1;
            }
        } else if (!argument.empty()) {
            lp.pageText[0] = std::wstring(argument);
            lp.flags |= LP_PAGE0;
        }
        return true;
    }
    default:
        return false;
    }
}

bool CPlatform::ParseLaunchFile(const std::filesystem::path& path) {
    if (path.empty()) {
        return false;
    }
    ClearLaunchParams();
    const std::wstring wide = PathToWide(path);
    const std::wstring ext = Extension(wide);
    if (ext == L".bin") {
        return SetLaunchOption(L'B', wide);
    }
    if (ext == L".msf") {
        return SetLaunchOption(L'M', wide);
    }
    if (ext == L".tap" || ext == L".wav") {
        return SetLaunchOption(L'T', wide);
    }
    if (ext == L".bkscript") {
        return SetLaunchOption(L'S', wide);
    }
    return false;
}

std::wstring CPlatform::TakeLaunchBinFile() {
    std::wstring name = std::move(m_launch.binFile);
    m_launch.binFile.clear();
    m_launch.flags &= ~uint32_t(LP_BIN);
    return name;
}

bool CPlatform::LoadTapeFile(const std::filesystem::path& path) {
    const std::wstring ext = Extension(PathToWide(path));
    int kind;
    if (ext == L".wav") {
        kind = 0;
    } else if (ext == L".tap") {
        kind = 1;
    } else if (ext == L".bin") {
        kind = 2;
    } else {
        return false;
    }
    // The tape shows its own loading failures; a file that did not load is
    // not reported as loaded, so nothing starts playing.
    return m_pTape && m_pTape->LoadFile(path, kind);
}
