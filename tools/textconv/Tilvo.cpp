/*
 * Drives the converter from the command line: Run checks the options, ProcessMask turns each file
 * argument into a list of files with the help of CollectFolder, and ConvertFile picks a reader, a
 * writer and a conversion loop for each of them. The steps share state in the object: m_done holds
 * the identities of files already handled or created in this run, m_walked the folders visited for
 * the current mask, and m_failed remembers a failure until Run turns it into the exit code. One
 * failed file or mask does not stop the others.
 */
#include "tools/textconv/Tilvo.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/Text.h"
#include "base/ToolsEntry.h"
#include "tools/textconv/BKTextFile.h"
#include "tools/textconv/Convert.h"
#include "tools/textconv/WinFile.h"

namespace fs = std::filesystem;

std::wstring GetModeName(wchar_t mode) {
    switch (mode) {
    case L'A': return L"Авто";
    case L'8': return L"Unicode UTF-8";
    case L'B': return L"Basic ASC";
    case L'E': return L"Edasp";
    case L'K': return L"KOI8R";
    case L'O': return L"OEM CP-866";
    case L'U': return L"Unicode UTF-16LE";
    case L'V': return L"Vortex";
    case L'W': return L"Windows 1251";
    default: return L"Неизвестно";
    }
}

// The two sets differ in one letter each: A (detect) makes sense only for input, and 8 is offered
// only for output. ConvertFile relies on this check, since the default branches of its switches
// take whatever letter is left over.
bool CheckModes(wchar_t inMode, wchar_t outMode) {
    const std::wstring in = L"ABUWOKEV", out = L"8BUWOKEV";
    return inMode != 0 && outMode != 0 && in.find(inMode) != std::wstring::npos &&
           out.find(outMode) != std::wstring::npos;
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& by) {
    // An empty search text would be found at every position, and the loop would never come to an
    // end.
    if (what.empty()) return text;
    // The search goes on behind the inserted text. MaskToRegex replaces * by .* and would
    // otherwise find the star it has just inserted, again and again.
    for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + by.size()))
        text.replace(pos, what.size(), by);
    return text;
}

// Lower-cases by fixed code ranges, independent of the locale: Latin A-Z, the Latin-1 capitals
// without the multiplication sign 0xD7, and Cyrillic. А (0x0410) becomes а (0x0430) by adding
// 0x20, while Ё (0x0401) needs 0x50 to become ё (0x0451). The length never changes.
std::wstring FoldNameCase(std::wstring s) {
    for (wchar_t& c : s) {
        if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x0410 && c <= 0x042F))
            c += 0x20;
        else if (c >= 0x0400 && c <= 0x040F)
            c += 0x50;
    }
    return s;
}

std::wregex MaskToRegex(const std::wstring& mask) {
    // Every character that means something to the expression grammar stands
    // for itself ("c++.txt", "a(1).txt"); only the wildcards become patterns.
    static const std::wstring kSpecial = L"\\^$.|+()[]{}";
    std::wstring escaped;
    for (wchar_t c : FoldNameCase(mask)) {
        if (kSpecial.find(c) != std::wstring::npos) escaped += L'\\';
        escaped += c;
    }
    // The wildcards are replaced after the escaping; the other way round, the dots they bring in
    // would be escaped too. The mask "a*.t?t" first becomes "a*\.t?t" and ends as "a.*\.t.t".
    escaped = ReplaceAll(escaped, L"*", L".*");
    escaped = ReplaceAll(escaped, L"?", L".");
    auto flags = std::regex_constants::ECMAScript;
#ifdef __GLIBCXX__
    // Match in polynomial time: a mask like "*a*a*a*b" must not take
    // exponential time over long names.
    flags |= std::regex_constants::__polynomial;
#endif
    return std::wregex(escaped, flags);
}

// Only the last extension is exchanged, so a.b.txt becomes a.b.edp for Edasp. An input that
// already has the target extension gets it a second time, which keeps the output name different
// from the input name.
fs::path MakeOutputName(const fs::path& input, wchar_t outMode) {
    std::string ext;
    switch (outMode) {
    case L'B': ext = ".asc"; break;
    case L'E': ext = ".edp"; break;
    case L'V': ext = ".vxt"; break;
    default: ext = ".txt"; break;
    }
    fs::path out = input;
    std::string cur = input.extension().string();
    // Lower-cased for the comparison only: NOTE.TXT counts as .txt and gives NOTE.TXT.txt, with
    // the original spelling kept in front.
    std::transform(cur.begin(), cur.end(), cur.begin(), [](char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    if (cur == ext) out += ext;  // a.txt -> a.txt.txt
    else out.replace_extension(ext);
    return out;
}

void PrintHelp() {
    PrintText(
        L"Конвертор текстов Win <--> БК\n"
        L"Использование:\n"
        L"Tilvo -h (--help)\n"
        L"  Вывод этой справки.\n"
        L"Tilvo [-i<in_mode>] [-o<out_mode>] [-t<n>] [-r] <InputFile1.ext> {<InputFileN.ext> ...}\n"
        L"  -i<in_mode> (--input <in_mode>) - задать формат входного файла.\n"
        L"  Возможные режимы: a - автоопределение (по умолчанию, если параметр\n"
        L"      отсутствует). Не работает для БКшных файлов. Они опознаются как\n"
        L"      файл в KOI8R, и будут обработаны неправильно.\n"
        L"                    b - Basic ASC файлы. InputFile1.ext должен быть\n"
        L"      заголовочным .ASC файлом в .bin формате.\n"
        L"                    u - Unicode UTF-16LE или Unicode UTF-8, форматы\n"
        L"      корректно определяются даже без BOM.\n"
        L"                    w - Windows CP-1251\n"
        L"                    o - OEM CP-866\n"
        L"                    k - KOI8R\n"
        L"                    e - БКшный файл в формате Edasp\n"
        L"                    v - БКшный файл в формате Vortex\n"
        L"\n"
        L"  -o<out_mode> (--output <out_mode>) - задать формат выходного файла.\n"
        L"  Возможные режимы: u - Unicode UTF-16LE (по умолчанию, если параметр\n"
        L"      отсутствует)\n"
        L"                    8 - Unicode UTF-8\n"
        L"                    w - Windows CP-1251\n"
        L"                    o - OEM CP-866\n"
        L"                    k - KOI8R\n"
        L"                    e - БКшный файл в формате Edasp\n"
        L"                    v - БКшный файл в формате Vortex\n"
        L"                    b - Basic ASC файлы (Имеет смысл только для листингов\n"
        L"      текстов на Бейсике).\n"
        L"\n"
        L"  -t<n> (--tab <n>) - задать ширину табулятора для входного файла.\n"
        L"      Допускаются значения от 2 до 16, остальные игнорируются.\n"
        L"      Принятые значения по умолчанию: для файлов Windows tab = 4,\n"
        L"      для файлов БК tab = 8.\n"
        L"\n"
        L"  -r (--recursive) - рекурсивный обход всех подкаталогов.\n"
        L"\n"
        L"  { InputFile.ext } - список входных файлов. Допускается использование масок и\n"
        L"      задание путей, как абсолютных, так и относительных.\n");
}

namespace {

// The option's first character, upper-cased; 0 for an empty argument.
wchar_t ModeLetter(const char* arg) {
    const std::wstring w = Utf8ToWide(arg ? arg : "");
    if (w.empty()) return 0;
    // Only the first character counts, so "edasp", "E" and "e" all give E. CheckModes later
    // rejects letters that are no mode, and the 0 of an empty argument.
    const wchar_t c = w[0];
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
}

// A decimal number at the start of the text (blanks and a sign allowed
// before it); 0 when there is none.
int ParseDecimal(const char* s) {
    if (!s) return 0;
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    const char* end = s;
    while (*end >= '0' && *end <= '9') ++end;
    int value = 0;
    // from_chars reports an error both when there are no digits and when the number does not fit
    // an int; either gives 0. Text behind the digits is ignored, so "8x" is 8. A result outside
    // 2-16 leaves the tab width of the reader alone in ConvertFile.
    if (std::from_chars(s, end, value).ec != std::errc()) return 0;
    return negative ? -value : value;
}

std::wstring ErrorText(const std::error_code& ec) { return Utf8ToWide(ec.message()); }

}  // namespace

// Returns 0 when everything went well, 1 when a file or mask failed, and kExitUsage when the
// command line itself is refused. All refusals come before the first ProcessMask call.
int CTilvo::Run(int argc, char** argv) {
    // The emulator asks every program of its Tools folder for its menu
    // item this way; a console tool, run in a terminal from there. Nothing
    // is converted.
    int answered = 0;
    if (HandleToolsParam(argc, argv, kToolsReplyConsole, kToolCaptionId, "Tilvo", kToolArgumentId, "", answered))
        return answered;
    if (argc < 2) {
        PrintHelp();
        return 0;
    }
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},      {"input", required_argument, nullptr, 'i'},
        {"output", required_argument, nullptr, 'o'}, {"tab", required_argument, nullptr, 't'},
        {"recursive", no_argument, nullptr, 'r'}, {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // a fresh parse, also when run more than once in a process
    // A usage error (an option the parser rejects, a bad mode letter, a
    // conversion refused) ends the run before any file is touched: a
    // script must not take defaults it never asked for for a success.
    bool rejected = false;
    for (;;) {
        // getopt_long by default moves the arguments that are not options to the end of argv, so
        // options may also follow file names, and from optind on only masks are left.
        const int opt = getopt_long(argc, argv, "hi:o:t:r", kLongOptions, nullptr);
        if (opt == -1) break;
        switch (opt) {
        case 'h': PrintHelp(); return 0;
        case 'i': m_inMode = ModeLetter(optarg); break;
        case 'o': m_outMode = ModeLetter(optarg); break;
        case 't': m_tab = ParseDecimal(optarg); break;
        case 'r': m_recursive = true; break;
        default: rejected = true; break;  // the parser has said what it rejects
        }
    }
    if (rejected) return kExitUsage;
    // Without a file to convert there is nothing to do: a usage error, shown
    // with the help as a wrong mode letter is.
    if (!CheckModes(m_inMode, m_outMode) || optind >= argc) {
        PrintHelp();
        return kExitUsage;
    }
    PrintText(L"Преобразование " + GetModeName(m_inMode) + L" -> " + GetModeName(m_outMode) + L"\n");
    if (m_inMode == m_outMode) {
        PrintText(L"Бессмысленное преобразование делать не будем.\n");
        return kExitUsage;
    }
    if (m_inMode == L'B' && m_outMode == L'V') {
        PrintText(L"Такое преобразование невозможно по техническим причинам.\n");
        return kExitUsage;
    }
    CTempOutput::RemoveOnInterrupt();
    // Each mask is listed only after the files of the one before it were converted, so outputs of
    // earlier masks can turn up in a later listing; m_done filters them out.
    for (int i = optind; i < argc; ++i) ProcessMask(argv[i]);
    PrintText(L"Готово, обработано " + std::to_wstring(m_converted) + L" файлов.\n");
    std::fflush(stdout);
    return m_failed ? 1 : 0;
}

void CTilvo::ProcessMask(const std::string& arg) {
    const fs::path maskPath(arg);
    std::error_code ec;
    fs::path folder;
    if (maskPath.is_absolute()) {
        folder = maskPath.parent_path();
    } else {
        folder = fs::current_path(ec);
        if (maskPath.has_parent_path()) folder /= maskPath.parent_path();
    }
    const std::wstring pattern = PathToWide(maskPath.filename());
    std::wregex re;
    try {
        re = MaskToRegex(pattern);
    } catch (const std::regex_error& e) {
        // An expression the library refuses costs only this argument; Run goes on with the next
        // one.
        PrintText(L"Ошибка: '" + Utf8ToWide(arg) + L"' - " + Utf8ToWide(e.what()) + L"\n");
        m_failed = true;
        return;
    }

    // The matches are listed before anything is written, so that outputs
    // created beside their inputs are not taken for new inputs.
    std::vector<fs::path> files;
    // Cleared for each mask, because a second mask over the same tree has to walk it again, while
    // m_done lives on for the whole run.
    m_walked.clear();
    // Counts the walk errors already reported, so that an empty list caused by one of them is not
    // reported once more as a missing file.
    m_walkErrors = 0;
    FileId top;
    // The starting folder is entered as well, so that a link further down that leads back to it is
    // not followed.
    if (GetFileId(folder, top)) m_walked.insert(top);
    CollectFolder(folder, re, files);

    // A name without wildcards that matched nothing is a file that is not
    // there: say so as an open failure would.
    if (files.empty() && m_walkErrors == 0 && !pattern.empty() &&
        pattern.find_first_of(L"*?") == std::wstring::npos) {
        const fs::path p = folder / maskPath.filename();
        struct stat st {};
        // CollectFolder lists regular files only, so the name of an existing folder given without
        // wildcards also arrives here and is reported with EISDIR.
        int err = ENOENT;
        // A file that is there but was not listed lies in a folder whose
        // listing is refused.
        if (::stat(p.c_str(), &st) == 0) err = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EACCES : EINVAL;
        else if (errno) err = errno;
        const std::wstring name = PathToWide(p);
        PrintText(L"opening '" + name + L"' failed: " + Utf8ToWide(std::generic_category().message(err)) + L"\n");
        PrintText(L"Ошибка! '" + name + L"' не открывается.\n");
        m_failed = true;
        return;
    }
    // A mask that matches nothing converts nothing: for a script, a failure.
    if (files.empty() && m_walkErrors == 0) {
        PrintText(L"Ошибка: '" + Utf8ToWide(arg) + L"' - нет подходящих файлов.\n");
        m_failed = true;
        return;
    }

    for (const fs::path& f : files) {
        FileId id;
        // A file reached by two masks, or under two names through a link, is converted once. A
        // file whose identity cannot be read still goes to ConvertFile.
        if (GetFileId(f, id) && m_done.count(id)) continue;
        ConvertFile(f);
    }
}

// Appends the matching regular files of dir to out and, in a recursive run, descends into
// subfolders in the same sorted order. An error is reported and counted in m_walkErrors, but files
// found elsewhere are kept.
void CTilvo::CollectFolder(const fs::path& dir, const std::wregex& re, std::vector<fs::path>& out) {
    std::error_code ec;
    // With skip_permission_denied a folder that refuses access looks empty and sets no error. That
    // is why ProcessMask works out EACCES itself for a plain name.
    fs::directory_iterator it(
        dir, fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        PrintText(L"Ошибка: '" + ErrorText(ec) + L"'\n");
        m_failed = true;
        ++m_walkErrors;
        return;
    }
    // Listed in name order, so that runs do not depend on the file system.
    std::vector<std::pair<std::wstring, fs::directory_entry>> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        entries.emplace_back(PathToWide(it->path().filename()), *it);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops; the entries
    // read up to then are still used below.
    if (ec) {
        PrintText(L"Ошибка: '" + PathToWide(dir) + L"' - " + ErrorText(ec) + L"\n");
        m_failed = true;
        ++m_walkErrors;
    }
    // The sort key is the folded name, a zero character and the original name. Names differing
    // only in case, such as A.txt and a.txt, thus stand together in a fixed order. The zero cannot
    // occur in a file name and sorts before all other characters, so "ab" comes before "ab.c".
    for (auto& e : entries) e.first = FoldNameCase(e.first) + L'\0' + e.first;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [key, entry] : entries) {
        const std::wstring name = PathToWide(entry.path().filename());
        // The expression was built from a folded mask, so the name has to be folded the same way.
        // regex_match demands that the whole name fits, not just a part of it.
        const bool matches = std::regex_match(FoldNameCase(name), re);
        std::error_code sec;
        const fs::file_status st = entry.status(sec);  // links followed
        if (sec) {
            if (matches) {
                PrintText(L"Ошибка: '" + PathToWide(entry.path()) + L"' - " + ErrorText(sec) + L"\n");
                m_failed = true;
                ++m_walkErrors;
            }
            continue;
        }
        // Links were followed for st, so a link to a regular file is listed under its own name.
        // Pipes, devices and the like are passed over without a message.
        if (fs::is_regular_file(st)) {
            if (matches) out.push_back(entry.path());
        } else if (fs::is_directory(st) && m_recursive) {
            FileId id;
            // The insertion fails for a folder already visited, which ends loops made by links and
            // keeps a folder reached by two ways from being listed twice.
            if (GetFileId(entry.path(), id) && m_walked.insert(id).second) CollectFolder(entry.path(), re, out);
        }
    }
}

// Converts one input from opening to bookkeeping. The loops open both files themselves; here they
// are only created, closed and asked how it went.
void CTilvo::ConvertFile(const fs::path& input) {
    const fs::path outPath = MakeOutputName(input, m_outMode);
    PrintText(L"'" + PathToWide(input) + L"' -> '" + PathToWide(outPath.filename()) + L"'\n");
    const std::wstring in = PathToWide(input), out = PathToWide(outPath);

    std::unique_ptr<CBaseFile> reader;
    switch (m_inMode) {
    case L'B': reader = std::make_unique<CBKASCFile>(in); break;
    case L'E':
    // Both editors share one reader, as the blank-run codes 1-7 of Edasp are decoded like the 1-8
    // of Vortex; the two formats part only when written.
    case L'V': reader = std::make_unique<CBKFile>(in); break;
    case L'K': reader = std::make_unique<CWinFile>(in, kKindKoi8); break;
    case L'O': reader = std::make_unique<CWinFile>(in, kKindCp866); break;
    case L'W': reader = std::make_unique<CWinFile>(in, kKindCp1251); break;
    case L'U': reader = std::make_unique<CWinFile>(in, kKindUtf16); break;
    default: reader = std::make_unique<CWinFile>(in, kKindDetect); break;
    }
    // The width applies to the input alone. The Edasp writer keeps its own, which decides where
    // blanks are stored as tabs.
    if (m_tab >= 2 && m_tab <= 16) reader->SetTabWidth(m_tab);

    FileId inId;
    const bool haveId = GetFileId(input, inId);
    std::unique_ptr<CBaseFile> writer;
    bool ok = false;
    switch (m_outMode) {
    case L'B': {
        auto asc = std::make_unique<CBKASCFile>(out);
        // Has to be set before the loop, which opens the writer. The object is kept under its own
        // type until the loop has run, because ConvertTextToBasicAsc calls WritePiece.
        if (haveId) asc->SetProtectedFile(inId);
        ok = ConvertTextToBasicAsc(reader.get(), asc.get());
        writer = std::move(asc);
        break;
    }
    case L'E':
        writer = std::make_unique<CBKFile>(out);
        ok = ConvertTextToEdasp(reader.get(), writer.get());
        break;
    case L'V':
        writer = std::make_unique<CBKFile>(out);
        ok = ConvertTextToVortex(reader.get(), writer.get());
        break;
    case L'8': writer = std::make_unique<CWinFile>(out, kKindUtf8); break;
    case L'K': writer = std::make_unique<CWinFile>(out, kKindKoi8); break;
    case L'O': writer = std::make_unique<CWinFile>(out, kKindCp866); break;
    case L'W': writer = std::make_unique<CWinFile>(out, kKindCp1251); break;
    default: writer = std::make_unique<CWinFile>(out, kKindUtf16); break;
    }
    // The three BK formats have run their loops in the switch; all PC outputs share this one,
    // whatever the input is.
    if (m_outMode != L'B' && m_outMode != L'E' && m_outMode != L'V') ok = ConvertBkToText(reader.get(), writer.get());
    reader->Close();
    // Closing gives a temporary output its final name and can bring up a late write error, so
    // WriteFailed and CreatedFiles are asked only afterwards. After ConvertTextToVortex, which
    // closes its files itself, there is no open stream left here.
    writer->Close();
    // The loops do not look at the results of their writes, and a read error looks to them like
    // the end of the text; ok therefore needs both flags beside it.
    const bool converted = ok && !reader->ReadFailed() && !writer->WriteFailed();

    // Recorded after a failure too, so that a second mask matching the same file does not try it
    // again.
    if (haveId) m_done.insert(inId);
    // With the masks "*.doc *.txt", a.doc converted to UTF-8 gives a.txt, which the second mask
    // would find; its identity in m_done keeps it from being taken as an input.
    for (const std::wstring& f : writer->CreatedFiles()) {
        FileId id;
        if (GetFileId(WideToPath(f), id)) m_done.insert(id);
    }
    // The closing line counts the files converted, not those tried.
    if (converted)
        ++m_converted;
    else
        m_failed = true;
}
