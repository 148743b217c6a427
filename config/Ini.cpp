/*
 * Keeps settings in memory as sections of keys, filled by one parser and written out in a file
 * form or a memory form. Bytes from either source are decoded to wide text, split into lines and
 * stored through SetValue. The load state steers the rest: NotRead makes a lookup read the file
 * first, Modified lets FlushIni write, and Written holds it back until the next change. A string
 * getter that misses a key stores the default, so reading can also leave the store needing a
 * write. The last error and the keep-old-file flag carry the outcome of a read to the later write.
 */
#include "config/Ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/StringTable.h"
#include "base/Text.h"

// ---------------------------------------------------------------------------
// Case rules and name hash
// ---------------------------------------------------------------------------

wchar_t IniLowerChar(wchar_t c) {
    // The unsigned copy makes the range tests work where wchar_t is signed: a negative value
    // becomes a huge one, matches no range and is returned unchanged.
    const unsigned u = static_cast<unsigned>(c);
    if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<wchar_t>(u + 32) : c;
    // Latin-1: À-Þ except the multiplication sign.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<wchar_t>(u + 32);
    // Latin Extended-A: upper and lower case alternate, with the dotted I
    // and the dotless i left alone (Turkish rules are not the locale's).
    if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177))
        return (u & 1) ? c : static_cast<wchar_t>(u + 1);
    // In these ranges the upper-case letter is the odd one, the reverse of the ranges above: 0x139
    // becomes 0x13A, and 0x13A stays.
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return (u & 1) ? static_cast<wchar_t>(u + 1) : c;
    // The lower-case partner of this letter lies back in Latin-1, so no offset or parity rule
    // covers it.
    if (u == 0x178) return 0xFF;
    // Cyrillic: Ѐ-Џ, А-Я, and the paired letters of the extensions.
    if (u >= 0x400 && u <= 0x40F) return static_cast<wchar_t>(u + 0x50);
    // The basic letters lie 0x20 apart (0x410 becomes 0x430), while the row before them lies 0x50
    // apart (0x400 becomes 0x450).
    if (u >= 0x410 && u <= 0x42F) return static_cast<wchar_t>(u + 0x20);
    // Even codes are upper case here. The gap from 0x482 to 0x489 holds signs and combining marks,
    // which have no case, and 0x4C0 to 0x4CF follow another pattern, handled below.
    if ((u >= 0x460 && u <= 0x481) || (u >= 0x48A && u <= 0x4BF) || (u >= 0x4D0 && u <= 0x52F))
        return (u & 1) ? c : static_cast<wchar_t>(u + 1);
    // This pair encloses the block 0x4C1 to 0x4CE, in which odd codes are upper case: 0x4C1
    // becomes 0x4C2.
    if (u == 0x4C0) return 0x4CF;
    if (u >= 0x4C1 && u <= 0x4CE) return (u & 1) ? static_cast<wchar_t>(u + 1) : c;
    return c;
}

std::wstring IniLowerCase(std::wstring_view s) {
    // One character maps to one character, so the length never changes.
    std::wstring out(s);
    for (auto& c : out) c = IniLowerChar(c);
    return out;
}

namespace {

// Runs two independent hashes over the same units and combines them into one 32-bit value. The
// text must already be lower-cased, or a name would miss the entry stored for it. Going through
// UTF-16 keeps the result independent of the width of wchar_t.
uint32_t HashLowered(std::wstring_view lower) {
    uint32_t f = 0x811C9DC5u;
    uint32_t a = 0;
    for (char16_t c : WideToUtf16(lower)) {
        f = (f ^ c) * 0x01000193u;
        a += c;
        a += a << 10;
        a ^= a >> 6;
    }
    a += a << 3;
    a ^= a >> 11;
    a += a << 15;
    // The first hash is rotated left by 13 bits before the XOR, so that equal bit positions of the
    // two hashes are not simply laid over each other.
    return a ^ ((f << 13) | (f >> 19));
}

// White space as the settings files use it: the ASCII blanks and controls.
// Other Unicode spaces are kept, so a value round-trips unchanged.
bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The result is a view into the caller's text and is valid only as long as that text. Text made of
// blanks alone gives an empty view, because the first loop brings e down to b.
std::wstring_view Trim(std::wstring_view s) {
    size_t b = 0, e = s.size();
    while (e > b && IsSpace(s[e - 1])) --e;
    while (b < e && IsSpace(s[b])) ++b;
    return s.substr(b, e - b);
}

// The start of a ";" or "//" comment. Only the first "/" of the text counts:
// when it is not followed by another "/", the text has no "//" comment.
size_t FindCommentStart(std::wstring_view s, size_t& markerLen) {
    // Returns the position of whichever marker comes first and its length through markerLen, which
    // is left untouched when there is no comment. In "a ; b // c" the semicolon at 2 wins over the
    // slashes at 6. In "a/b // c" the lone slash at 1 rules out a "//" comment, so nothing is
    // found.
    const size_t semi = s.find(L';');
    size_t slash = s.find(L'/');
    if (slash != std::wstring_view::npos && !(slash + 1 < s.size() && s[slash + 1] == L'/'))
        slash = std::wstring_view::npos;
    if (semi == std::wstring_view::npos && slash == std::wstring_view::npos) return std::wstring_view::npos;
    if (slash == std::wstring_view::npos || (semi != std::wstring_view::npos && semi < slash)) {
        markerLen = 1;
        return semi;
    }
    markerLen = 2;
    return slash;
}

// Builds the name of a configuration's own section: "Options" with configuration "A" gives
// "Options.A".
std::wstring ConfigSection(std::wstring_view section, std::wstring_view config) {
    std::wstring s(section);
    s += L'.';
    s += config;
    return s;
}

// Returns true only when all bytes were written, synced and the descriptor closed without error.
// On failure a partial file can remain, which the caller removes.
bool WriteWholeFile(const std::filesystem::path& p, const std::string& bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // One call may take fewer bytes than offered, so the loop continues from what is done. An
        // interrupted call wrote nothing and is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the caller renames the file into place, or a crash could
    // leave the final name on an incomplete file. The result is held in a variable so that the
    // descriptor is closed even when the sync fails.
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

}  // namespace

uint32_t CIni::HashName(std::wstring_view name) { return HashLowered(IniLowerCase(name)); }

// ---------------------------------------------------------------------------
// Value texts
// ---------------------------------------------------------------------------

int CIni::ParseInt(std::wstring_view s) {
    // Reading stops at the first character that is not a digit, so "12px" gives 12 and text
    // without leading digits gives 0.
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) neg = s[i++] == L'-';
    long long v = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
        v = v * 10 + (s[i] - L'0');
        // The cap is one above INT_MAX so that the negative limit can still be reached:
        // "-2147483648" stops at 2147483648 and is negated to INT_MIN, while the same digits
        // without the sign end as INT_MAX. Capping at each digit also keeps the next
        // multiplication by ten far from overflowing.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;  // saturate
    }
    if (neg) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double CIni::ParseFloat(std::wstring_view s) {
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    // std::from_chars works on narrow characters, skips no blanks and accepts no plus sign, so
    // those parts are done by hand. The copy ends at the first non-ASCII character or at 400
    // characters.
    std::string ascii;
    for (; i < s.size() && static_cast<unsigned>(s[i]) < 0x80 && ascii.size() < 400; ++i)
        ascii.push_back(static_cast<char>(s[i]));
    size_t start = 0;
    bool neg = false;
    if (!ascii.empty() && (ascii[0] == '+' || ascii[0] == '-')) {
        neg = ascii[0] == '-';
        start = 1;
    }
    // One sign has been consumed already. Without this test std::from_chars would accept a second
    // minus, and "+-5" would give -5 instead of 0.
    if (start < ascii.size() && (ascii[start] == '+' || ascii[start] == '-')) return 0.0;
    double v = 0.0;
    // The decimal separator is a point whatever the process locale is, and trailing text is
    // ignored: "1.5x" gives 1.5 and "1,5" gives 1.
    const auto r = std::from_chars(ascii.data() + start, ascii.data() + ascii.size(), v);
    if (r.ec != std::errc()) {
        if (r.ec == std::errc::result_out_of_range) return neg ? -HUGE_VAL : HUGE_VAL;
        return 0.0;
    }
    return neg ? -v : v;
}

bool CIni::ParseBool(std::wstring_view s) {
    // Anything but these two spellings is false, including "true" and "on". The text is not
    // trimmed here.
    if (s == L"1") return true;
    return s.size() == 3 && IniLowerChar(s[0]) == L'y' && IniLowerChar(s[1]) == L'e' && IniLowerChar(s[2]) == L's';
}

std::wstring CIni::FormatInt(int v) {
    // The longest int, "-2147483648", takes 11 characters, so the conversion cannot run out of
    // room and its error code needs no test.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::wstring(buf, r.ptr);
}

std::wstring CIni::FormatFloat(double v) {
    // The largest double has 309 digits before the point. With a sign, the point and 16 decimals
    // that makes 327 characters, which fits.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 16);
    if (r.ec != std::errc()) return L"0.0000000000000000";
    return std::wstring(buf, r.ptr);
}

// ---------------------------------------------------------------------------
// Store
// ---------------------------------------------------------------------------

CIni::~CIni() { CloseIni(); }

// Expects a name already lower-cased together with its HashLowered value. The returned pointer
// goes stale as soon as a section is added to or erased from m_sections.
IniSectionEntry* CIni::FindSection(uint32_t hash, const std::wstring& lower) {
    for (auto& s : m_sections)
        if (s.hash == hash && s.lowerName == lower) return &s;
    return nullptr;
}

bool CIni::SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value,
                    std::wstring_view comment, bool takeComment) {
    // True means the store changed, and callers use that to decide on MarkChanged. An empty
    // section or key name is refused with false.
    if (section.empty() || key.empty()) return false;
    std::wstring sl = IniLowerCase(section);
    const uint32_t sh = HashLowered(sl);
    std::wstring kl = IniLowerCase(key);
    const uint32_t kh = HashLowered(kl);
    // The lower-cased key is moved into the new entry, so the search below must compare against
    // k.lowerName and not kl.
    IniKeyEntry k{kh, std::wstring(key), std::move(kl), std::wstring(value),
                  takeComment ? std::wstring(comment) : std::wstring()};
    if (IniSectionEntry* s = FindSection(sh, sl)) {
        for (auto& e : s->keys) {
            if (e.hash == kh && e.lowerName == k.lowerName) {
                // An existing key keeps its place, spelling and comment; only the value is
                // replaced. A key repeated in a file therefore ends with its last value at its
                // first position. An equal value reports no change, which avoids a needless write.
                if (e.value == value) return false;
                e.value.assign(value);
                return true;
            }
        }
        s->keys.push_back(std::move(k));
        return true;
    }
    // A section is created only together with its first key, so a section line with no keys under
    // it leaves nothing in the store.
    IniSectionEntry s{sh, std::wstring(section), std::move(sl), {}};
    s.keys.push_back(std::move(k));
    m_sections.push_back(std::move(s));
    return true;
}

void CIni::ParseLine(std::wstring_view raw, std::wstring& section, bool& sectionValid, bool& badSection,
                     bool& dropped) {
    // Handles one line without its line ending. The section name and sectionValid carry over from
    // call to call, since a key line belongs to the last section line before it.
    std::wstring_view line = Trim(raw);
    if (line.empty()) return;
    if (line[0] == L';' || (line.size() >= 2 && line[0] == L'/' && line[1] == L'/')) return;
    if (line[0] == L'[') {
        const size_t close = line.find(L']');
        if (close == std::wstring_view::npos) {
            // A broken section line: its keys cannot be placed, so they are
            // skipped up to the next good section line, and the rest of the
            // file is still read.
            badSection = true;
            sectionValid = false;
            return;
        }
        // Blanks inside the brackets are removed, so "[ Video ]" opens the section "Video".
        section.assign(Trim(line.substr(1, close - 1)));
        sectionValid = true;
        // Text after the bracket other than a comment finds no place in the
        // store: the file is not what this store writes back.
        const std::wstring_view rest = Trim(line.substr(close + 1));
        if (!rest.empty() && rest[0] != L';' && !(rest.size() >= 2 && rest[0] == L'/' && rest[1] == L'/')) dropped = true;
        return;
    }
    if (!sectionValid) {
        dropped = true;
        return;
    }
    const size_t eq = line.find(L'=');
    std::wstring_view key, value, comment;
    size_t markerLen = 0;
    // The line is trimmed, so an "=" at position 0 means there is no key name before it. Such a
    // line takes the other branch and is kept whole as a key without a value.
    if (eq != std::wstring_view::npos && eq >= 1) {
        key = Trim(line.substr(0, eq));
        std::wstring_view rest = line.substr(eq + 1);
        // The comment is cut off before the quotes are stripped. For the line Sound = "On" ; note
        // the comment becomes " note" with its leading blank, and the value goes from "On" in
        // quotes to the bare On. FlushIni puts the comment back directly after its semicolon, so
        // the blank survives.
        const size_t cs = FindCommentStart(rest, markerLen);
        if (cs != std::wstring_view::npos) {
            comment = rest.substr(cs + markerLen);
            rest = rest.substr(0, cs);
        }
        value = Trim(rest);
        while (!value.empty() && value.back() == L'"') value.remove_suffix(1);
        while (!value.empty() && value.front() == L'"') value.remove_prefix(1);
    } else {
        // Without a usable "=" the text before any comment is the key and the value stays empty.
        // FlushIni writes such a key without " = ".
        key = line;
        const size_t cs = FindCommentStart(line, markerLen);
        if (cs != std::wstring_view::npos) {
            comment = line.substr(cs + markerLen);
            key = line.substr(0, cs);
        }
    }
    SetValue(section, key, value, comment, true);
}

bool CIni::ParseText(std::wstring_view text, bool& dropped) {
    // No section is open at the start, so key lines before the first section line are counted as
    // dropped. Once bad is set it stays set, even when later sections parse well.
    std::wstring section;
    bool sectionValid = false;
    bool bad = false;
    dropped = false;
    size_t pos = 0;
    // Lines end in CR LF, LF or a lone CR (as older editors on other
    // systems save them).
    while (pos < text.size()) {
        size_t end = text.find_first_of(L"\r\n", pos);
        if (end == std::wstring_view::npos) end = text.size();
        ParseLine(text.substr(pos, end - pos), section, sectionValid, bad, dropped);
        // CR LF counts as one ending. In "a\r\nb" the first line ends at 1 and the next starts at
        // 3; the last one ends at 4, the text's size, and pos becomes 5, which stops the loop. An
        // empty line between lone endings is passed on and ignored by ParseLine.
        pos = end + (end + 1 < text.size() && text[end] == L'\r' && text[end + 1] == L'\n' ? 2 : 1);
    }
    return !bad;
}

bool CIni::ReadIniFile() {
    // The state returns to NotRead before anything can fail, so after a failed read the next
    // lookup tries the file again unless the store has been changed meanwhile.
    m_loadState = NotRead;
    m_lastError = ErrNone;
    if (m_path.empty()) return false;
    std::error_code ec;
    // Opened without waiting and read only when it is a regular file: a
    // FIFO or a device under the name would otherwise hang the start-up.
    int fd;
    do {
        fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    // The check is made on the open descriptor and not on the path, so the file examined is the
    // very one that is read.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        // A missing file ends here too, but without setting m_keepOldFile. While this error stands
        // CloseIni does not write; an explicit FlushIni after a change still can, and clears the
        // error when it succeeds.
        m_lastError = ErrOpenRead;
        // Present but unreadable: never replace it without keeping it.
        if (std::filesystem::exists(std::filesystem::symlink_status(m_path, ec))) m_keepOldFile = true;
        return false;
    }
    // A settings file is a few kilobytes; anything far larger is not one.
    if (uint64_t(st.st_size) > kMaxFileSize) {
        ::close(fd);
        m_lastError = ErrOpenRead;
        m_keepOldFile = true;
        return false;
    }
    std::string bytes;
    bool readFailed = false;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is repeated; the test must come before the one that treats a
        // negative count as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readFailed = true;
        if (n <= 0) break;
        bytes.append(buf, size_t(n));
        // The size is checked again while reading because the file can grow after fstat.
        if (bytes.size() > kMaxFileSize) {
            readFailed = true;
            break;
        }
    }
    ::close(fd);
    // Nothing is parsed from a partial read, so the store keeps what it held before.
    if (readFailed) {
        m_lastError = ErrOpenRead;
        m_keepOldFile = true;
        return false;
    }
    bool dropped = false;
    const bool ok = ParseText(DecodeCodePage(CodePage::CP1251, bytes), dropped);
    // Even a clean read leaves the store Modified, so closing it writes the file back in this
    // store's own form. After a broken section line the keys that could be placed are usable as
    // well.
    m_loadState = Modified;
    if (!ok) m_lastError = ErrBadSection;
    // Lines that found no place in the store (a broken section line, keys
    // before the first section, a byte-order mark from another editor) would
    // be lost by the next write: the file as it was is kept beside it.
    if (!ok || dropped) m_keepOldFile = true;
    return ok;
}

bool CIni::FlushIni() {
    // False here means there was nothing to write, and m_lastError stays as it was. A write that
    // fails also returns false, but sets ErrOpenWrite.
    if (m_loadState != Modified || m_sections.empty() || m_path.empty()) return false;
    // A section Video with the key Mode, value 3 and comment " fast" becomes "[Video]", then "Mode
    // = 3", a tab and "; fast", then an empty line, each ended by CR LF.
    std::wstring text;
    for (const auto& s : m_sections) {
        text += L'[';
        text += s.name;
        text += L"]\r\n";
        for (const auto& k : s.keys) {
            text += k.name;
            if (!k.value.empty()) {
                text += L" = ";
                text += k.value;
            }
            if (!k.comment.empty()) {
                text += L"\t;";
                text += k.comment;
            }
            text += L"\r\n";
        }
        text += L"\r\n";
    }
    const std::string bytes = EncodeCodePage(CodePage::CP1251, text, '?');

    // The suffix is appended to the full name, giving "movra.ini.new" in the same directory. That
    // keeps the rename within one file system, where it replaces the old file in a single step.
    std::filesystem::path tmp = m_path;
    tmp += ".new";
    std::error_code ec;
    if (!WriteWholeFile(tmp, bytes)) {
        std::filesystem::remove(tmp, ec);
        m_lastError = ErrOpenWrite;
        return false;
    }
    // The backup is made only after the new text is complete on disk. It replaces an earlier
    // ".bak", and for a moment no file exists under the real name.
    if (m_keepOldFile && std::filesystem::exists(std::filesystem::symlink_status(m_path, ec))) {
        std::filesystem::path bak = m_path;
        bak += ".bak";
        std::filesystem::rename(m_path, bak, ec);
        if (ec) {
            std::filesystem::remove(tmp, ec);
            m_lastError = ErrOpenWrite;
            return false;
        }
    }
    std::filesystem::rename(tmp, m_path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        m_lastError = ErrOpenWrite;
        return false;
    }
    // The file now holds what this store wrote, so later writes may replace it without a backup.
    m_keepOldFile = false;
    m_loadState = Written;
    m_lastError = ErrNone;
    return true;
}

void CIni::CloseIni() {
    // After a failed read the store does not reflect the file, so closing must not overwrite it. A
    // broken section line does not block the write, because FlushIni then keeps the old file as a
    // backup. The sections are dropped whether or not the write succeeds, and m_loadState is not
    // reset, so a later lookup does not read the file again by itself.
    if (!m_sections.empty() && m_lastError != ErrOpenRead && m_lastError != ErrOpenWrite) FlushIni();
    m_sections.clear();
    m_enumSection = m_enumKey = -1;
}

size_t CIni::StoreToMemory(std::vector<uint8_t>& out) {
    out.clear();
    if (m_loadState == NotRead || m_sections.empty()) return 0;
    std::wstring text;
    for (const auto& s : m_sections) {
        text += L'[';
        text += s.name;
        text += L"]\n";
        for (const auto& k : s.keys) {
            text += k.name;
            // Unlike the file form, this form writes " = " for an empty value too and puts no
            // blank line between sections. The parser reads both forms to the same entries.
            text += L" = ";
            text += k.value;
            if (!k.comment.empty()) {
                text += L"\t;";
                text += k.comment;
            }
            text += L'\n';
        }
    }
    const std::u16string u = WideToUtf16(text);
    out.reserve(u.size() * 2);
    // The low byte goes first whatever the host's byte order is: the unit 0x0041 becomes the bytes
    // 41 00.
    for (char16_t c : u) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    // FlushIni will do nothing after this until the store changes again.
    m_loadState = Written;
    m_lastError = ErrNone;
    return out.size();
}

bool CIni::LoadFromMemory(const uint8_t* data, size_t length) {
    m_loadState = NotRead;
    m_lastError = ErrNone;
    std::u16string u;
    // Units are assembled low byte first, and an odd last byte is ignored. Null data counts as
    // empty text, which parses successfully. The parsed keys are added to those already held.
    if (data) {
        u.reserve(length / 2);
        for (size_t i = 0; i + 1 < length; i += 2) u.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    bool dropped = false;
    const bool ok = ParseText(Utf16ToWide(u), dropped);
    m_loadState = Modified;
    if (!ok) m_lastError = ErrBadSection;
    return ok;
}

bool CIni::FindValue(std::wstring_view section, std::wstring_view key, std::wstring& value) {
    // The result of the read is ignored on purpose of the lookup: without a file the key is simply
    // not found. On false, value keeps what the caller had in it.
    if (m_loadState == NotRead) ReadIniFile();
    const std::wstring sl = IniLowerCase(section);
    IniSectionEntry* s = FindSection(HashLowered(sl), sl);
    if (!s) return false;
    const std::wstring kl = IniLowerCase(key);
    const uint32_t kh = HashLowered(kl);
    for (const auto& e : s->keys) {
        if (e.hash == kh && e.lowerName == kl) {
            value = e.value;
            return true;
        }
    }
    return false;
}

std::wstring CIni::GetValueString(std::wstring_view section, std::wstring_view key, std::wstring_view def) {
    std::wstring v;
    if (FindValue(section, key, v)) return v;
    // FindValue has already tried to read the file, so a default is stored only for a key the
    // loaded settings lack. An empty default is stored as well, and the next call then finds the
    // key with an empty value.
    if (SetValue(section, key, def, {}, false)) MarkChanged();
    return std::wstring(def);
}

bool CIni::SetValueString(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
    const bool changed = SetValue(section, key, value, {}, false);
    if (changed) MarkChanged();
    return changed;
}

bool CIni::DeleteKey(std::wstring_view section, std::wstring_view key) {
    if (m_loadState == NotRead) ReadIniFile();
    const std::wstring sl = IniLowerCase(section);
    const uint32_t sh = HashLowered(sl);
    const std::wstring kl = IniLowerCase(key);
    const uint32_t kh = HashLowered(kl);
    // Positions are used instead of FindSection because the section itself may have to be erased.
    for (size_t si = 0; si < m_sections.size(); ++si) {
        auto& s = m_sections[si];
        if (s.hash != sh || s.lowerName != sl) continue;
        for (size_t ki = 0; ki < s.keys.size(); ++ki) {
            if (s.keys[ki].hash == kh && s.keys[ki].lowerName == kl) {
                s.keys.erase(s.keys.begin() + static_cast<std::ptrdiff_t>(ki));
                // A section goes with its last key. The reference s is no longer valid after this,
                // so the function returns without touching it.
                if (s.keys.empty()) m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(si));
                // An enumeration under way starts over rather than point past the end.
                m_enumSection = m_enumKey = -1;
                MarkChanged();
                return true;
            }
        }
    }
    return false;
}

// --- by id ---

std::wstring CIni::GetValueStringByID(unsigned section, unsigned key, std::wstring_view def) {
    // An unknown id returns before any lookup, so it neither reads the file nor stores the
    // default.
    if (!HasString(section) || !HasString(key)) return std::wstring(def);
    return GetValueString(LoadStringW(section), LoadStringW(key), def);
}

int CIni::GetValueIntByID(unsigned section, unsigned key, int def) {
    // The empty default keeps the caller's number out of the store. With a missing key and def 5
    // an empty value is stored and 5 returned; a later call with def 7 returns 7.
    const std::wstring v = GetValueStringByID(section, key, L"");
    return v.empty() ? def : ParseInt(v);
}

double CIni::GetValueFloatByID(unsigned section, unsigned key, double def) {
    // The default covers only a missing or empty value. Text that is no number, such as "abc",
    // gives 0.
    const std::wstring v = GetValueStringByID(section, key, L"");
    return v.empty() ? def : ParseFloat(v);
}

bool CIni::GetValueBoolByID(unsigned section, unsigned key, bool def) {
    const std::wstring v = GetValueStringByID(section, key, L"");
    return v.empty() ? def : ParseBool(v);
}

bool CIni::SetValueStringByID(unsigned section, unsigned key, std::wstring_view value) {
    if (!HasString(section) || !HasString(key)) return false;
    return SetValueString(LoadStringW(section), LoadStringW(key), value);
}

bool CIni::SetValueIntByID(unsigned section, unsigned key, int value) {
    return SetValueStringByID(section, key, FormatInt(value));
}

bool CIni::SetValueFloatByID(unsigned section, unsigned key, double value) {
    // The fixed 16 decimals bound what survives: 1e-20 is stored as zero.
    return SetValueStringByID(section, key, FormatFloat(value));
}

bool CIni::SetValueBoolByID(unsigned section, unsigned key, bool value) {
    return SetValueStringByID(section, key, FormatBool(value));
}

// --- per configuration ---

std::wstring CIni::GetValueStringEx(std::wstring_view config, unsigned section, unsigned key, std::wstring_view def) {
    if (!HasString(section) || !HasString(key)) return std::wstring(def);
    const std::wstring s = LoadStringW(section);
    const std::wstring k = LoadStringW(key);
    std::wstring v;
    // The configuration's own section is asked first and the shared one second. A default goes
    // into the shared section, so other configurations see it too.
    if (FindValue(ConfigSection(s, config), k, v)) return v;
    if (FindValue(s, k, v)) return v;
    if (SetValue(s, k, def, {}, false)) MarkChanged();
    return std::wstring(def);
}

int CIni::GetValueIntEx(std::wstring_view config, unsigned section, unsigned key, int def) {
    // Here the default is stored as text, unlike in GetValueIntByID. With a missing key and def 5,
    // "5" is stored, and a later call with def 7 returns 5.
    const std::wstring v = GetValueStringEx(config, section, key, FormatInt(def));
    return v.empty() ? def : ParseInt(v);
}

bool CIni::GetValueBoolEx(std::wstring_view config, unsigned key, bool def) {
    const std::wstring v = GetValueStringEx(config, IDS_SECTION_OPTIONS, key, FormatBool(def));
    return v.empty() ? def : ParseBool(v);
}

bool CIni::SetValueStringEx(std::wstring_view config, unsigned section, unsigned key, std::wstring_view value,
                            bool forceOverride) {
    if (!HasString(section) || !HasString(key)) return false;
    const std::wstring s = LoadStringW(section);
    const std::wstring k = LoadStringW(key);
    const std::wstring over = ConfigSection(s, config);
    bool changed;
    if (forceOverride) {
        changed = SetValue(over, k, value, {}, false);
    } else {
        std::wstring base;
        if (FindValue(s, k, base)) {
            // A value equal to the shared one needs no override, so an existing override is
            // deleted and the configuration follows the shared value again. With 50 shared and 80
            // overridden, setting 50 removes the override, while setting 70 would replace the 80.
            // DeleteKey marks the change itself; with no override present the answer is true and
            // nothing changes.
            if (base == value) {
                std::wstring dummy;
                return FindValue(over, k, dummy) ? DeleteKey(over, k) : true;
            }
            changed = SetValue(over, k, value, {}, false);
        } else {
            // No shared value exists yet, so this one becomes the shared value.
            changed = SetValue(s, k, value, {}, false);
        }
    }
    if (changed) MarkChanged();
    return changed;
}

bool CIni::SetValueIntEx(std::wstring_view config, unsigned section, unsigned key, int value, bool forceOverride) {
    return SetValueStringEx(config, section, key, FormatInt(value), forceOverride);
}

bool CIni::SetValueFloatEx(std::wstring_view config, unsigned key, double value) {
    return SetValueStringEx(config, IDS_SECTION_PARAMETERS, key, FormatFloat(value), false);
}

bool CIni::SetValueBoolEx(std::wstring_view config, unsigned key, bool value) {
    return SetValueStringEx(config, IDS_SECTION_OPTIONS, key, FormatBool(value), false);
}

bool CIni::CopySection(CIni& other, std::wstring_view section) {
    const std::wstring sl = IniLowerCase(section);
    // The source section is looked up in what the other store already holds; its file is not read
    // here.
    const IniSectionEntry* src = other.FindSection(HashLowered(sl), sl);
    if (!src) return false;
    const std::vector<IniKeyEntry> keys = src->keys;  // `other` may be this store
    // This merges: keys of the same name take the copied value, keys found only here stay, and
    // comments are not carried over.
    for (const auto& k : keys) SetValue(section, k.name, k.value, {}, false);
    MarkChanged();
    return true;
}

bool CIni::GetFirstValue(std::wstring_view section, std::wstring& key, std::wstring& value) {
    if (m_loadState == NotRead) ReadIniFile();
    const std::wstring sl = IniLowerCase(section);
    const uint32_t sh = HashLowered(sl);
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].hash == sh && m_sections[i].lowerName == sl) {
            // The store has a single cursor, so starting a second enumeration ends the first.
            m_enumSection = static_cast<int>(i);
            m_enumKey = 0;
            return GetNextValue(key, value);
        }
    }
    key.clear();
    value.clear();
    m_enumSection = m_enumKey = -1;
    return false;
}

bool CIni::GetNextValue(std::wstring& key, std::wstring& value) {
    // A negative index marks an enumeration that is finished or was never started. Both outputs
    // are cleared so that no stale pair remains.
    if (m_enumKey < 0 || m_enumSection < 0 || static_cast<size_t>(m_enumSection) >= m_sections.size()) {
        key.clear();
        value.clear();
        m_enumSection = m_enumKey = -1;
        return false;
    }
    const auto& keys = m_sections[static_cast<size_t>(m_enumSection)].keys;
    if (static_cast<size_t>(m_enumKey) >= keys.size()) {
        key.clear();
        value.clear();
        m_enumSection = m_enumKey = -1;
        return false;
    }
    key = keys[static_cast<size_t>(m_enumKey)].name;
    value = keys[static_cast<size_t>(m_enumKey)].value;
    // Taking the last key sets the index to -1, yet this call still returns true. With two keys
    // the index goes 0, 1, -1, and the third call returns false.
    if (static_cast<size_t>(++m_enumKey) >= keys.size()) m_enumKey = -1;
    return true;
}
