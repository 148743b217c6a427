#include "tools/textconv/WinFile.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "base/BKText.h"
#include "base/Text.h"
#include "tools/textconv/BKTextFile.h"

std::wstring GetCodePageName(int kind) {
    switch (kind) {
    case kKindKoi8: return L"KOI8R";
    case kKindCp866: return L"OEM CP-866";
    case kKindCp1251: return L"Windows 1251";
    case kKindUtf8: return L"Unicode UTF-8";
    case kKindUtf16: return L"Unicode UTF-16LE";
    default: return L"Неизвестно";
    }
}

namespace {

// Which Russian letter pairs occur in text: row = first letter, column =
// second, both alphabetical without Ё (0 = А ... 31 = Я); bit 31 of a row is
// column 0.
constexpr uint32_t kLetterPairs[32] = {
    0xFFFFFFC7, 0xFEBEF7FB, 0xFDBFF7F9, 0xFCBEF180, 0xFFFFF7BB, 0xFFFFFFCF, 0xDEBFD108, 0xFFBFF1BF,
    0xFFFFFFC7, 0x1D3F7F81, 0xA7B6F282, 0xFFFF75DB, 0xFCBFD79D, 0xFFAEFBDF, 0xFFFFFFC7, 0x84B7F39F,
    0xFFFFFFDB, 0xFFBFFFFF, 0xFDBFFFFF, 0xFFFFE7C7, 0x849EF012, 0xBCBFF084, 0xA4BA1010, 0xA4BEB888,
    0xACBFF70A, 0x84869008, 0x04000003, 0x7FFDF7C1, 0x7DAE6FCB, 0x153DFC00, 0x7F7DE7C2, 0x7FFDF7C3,
};

bool PairOccurs(int row, int col) { return (kLetterPairs[row] >> (31 - col)) & 1; }

// KOI-8 orders the letters ю а б ц д е ф г х и й к л м н о п я р с т у ж в ь
// ы з ш э щ ч ъ; this maps the low five bits to the alphabetical index.
constexpr uint8_t kKoiToAlphabet[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,  10, 11, 12, 13, 14,
                                        15, 31, 16, 17, 18, 19, 6,  2,  28, 27, 7,  24, 29, 25, 23, 26};

// A 32 x 32 bit set of letter pairs not met yet.
struct PairSet {
    std::array<uint32_t, 32> bits;
    PairSet() { bits.fill(0xFFFFFFFFu); }
    // True the first time a pair is met.
    bool TakeNew(int row, int col) {
        const uint32_t mask = 1u << (31 - col);
        if (!(bits[row] & mask)) return false;
        bits[row] &= ~mask;
        return true;
    }
};

// Character -> byte of a single-byte code page (0 = none); every character of
// both tables lies below U+2600.
constexpr size_t kReverseSize = 0x2600;
struct CodePageReverse {
    std::array<uint8_t, kReverseSize> cp866{};
    std::array<uint8_t, kReverseSize> cp1251{};
    CodePageReverse() {
        for (int i = 127; i >= 0; --i) {
            if (g_Cp866Upper[i] < kReverseSize) cp866[g_Cp866Upper[i]] = static_cast<uint8_t>(0x80 + i);
            if (g_Cp1251Upper[i] < kReverseSize) cp1251[g_Cp1251Upper[i]] = static_cast<uint8_t>(0x80 + i);
        }
    }
};
const CodePageReverse& Reverse() {
    static const CodePageReverse r;
    return r;
}

constexpr wchar_t kReplacement = 0xFFFD;

}  // namespace

CWinFile::CWinFile(std::wstring fileName, int kind) : CBaseFile(std::move(fileName)), m_kind(kind) {
    m_tabWidth = 4;
}

CWinFile::~CWinFile() { Close(); }

int CWinFile::DetectEncoding() {
    CloseStream();
    m_stream = std::fopen(WideToPath(m_fileName).c_str(), "rb");
    if (!m_stream) return kKindKoi8;
    unsigned char head[3] = {0, 0, 0};
    const size_t n = std::fread(head, 1, 3, m_stream);
    int kind;
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        kind = kKindUtf16;
    } else if (n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        kind = kKindUtf8;
    } else {
        std::rewind(m_stream);
        m_bytesRead = 0;
        kind = GuessCodePage();
    }
    CloseStream();
    return kind;
}

int CWinFile::GuessCodePage() {
    if (!m_stream) return kKindKoi8;
    int64_t zeros = 0, fours = 0, d0 = 0, d1 = 0;
    int64_t asciiAfterZero = 0, cyrLow = 0, d0Followers = 0, d1Followers = 0;
    int pairs866 = 0, pairs8bit = 0, bad866 = 0, bad1251 = 0, badKoi = 0;
    PairSet seen866, seen8bit;
    int p = 0;
    bool extraZeroGiven = false;
    while (pairs866 < 255 && pairs8bit < 255) {
        int b = getc_unlocked(m_stream);
        if (b == EOF) {
            // The end yields one extra zero byte before it is reported.
            if (extraZeroGiven) break;
            extraZeroGiven = true;
            b = 0;
        } else {
            ++m_bytesRead;
        }
        switch (b) {
        case 0x00: ++zeros; break;
        case 0x04: ++fours; break;
        case 0xD0: ++d0; break;
        case 0xD1: ++d1; break;
        default:
            if (p == 0 && b <= 127) ++asciiAfterZero;
            else if (p == 0x04 && (b == 1 || (b >= 16 && b <= 79))) ++cyrLow;
            else if (p == 0xD0 && ((b >= 0x90 && b <= 0xBF) || b == 0x81)) ++d0Followers;
            else if (p == 0xD1 && ((b >= 0x80 && b <= 0x8F) || b == 0x91)) ++d1Followers;
            break;
        }
        // CP-866 letters: 0x80-0xAF and 0xE0-0xEF.
        auto is866Letter = [](int x) { return (x >= 0x80 && x <= 0xAF) || (x >= 0xE0 && x <= 0xEF); };
        if (is866Letter(p) && is866Letter(b)) {
            const int row = (p >= 0xE0 ? p - 0x30 : p) & 0x1F;
            const int col = (b >= 0xE0 ? b - 0x30 : b) & 0x1F;
            if (seen866.TakeNew(row, col)) {
                ++pairs866;
                if (!PairOccurs(row, col)) ++bad866;
            }
        }
        // Windows 1251 and KOI-8 both keep their letters in 0xC0-0xFF.
        if (p >= 0xC0 && b >= 0xC0) {
            const int row = p & 0x1F, col = b & 0x1F;
            if (seen8bit.TakeNew(row, col)) {
                if (!PairOccurs(row, col)) ++bad1251;
                ++pairs8bit;
                if (!PairOccurs(kKoiToAlphabet[row], kKoiToAlphabet[col])) ++badKoi;
            }
        }
        p = b;
    }

    const double limit = static_cast<double>(m_bytesRead) / 500.0;
    auto near = [limit](int64_t a, int64_t b) { return std::fabs(static_cast<double>(a - b)) < limit; };
    if (asciiAfterZero + zeros != 0 && near(zeros, asciiAfterZero) && cyrLow + fours != 0 && near(fours, cyrLow))
        return kKindUtf16;
    if (d0Followers + d0 != 0 && near(d0, d0Followers) && d1Followers + d1 != 0 && near(d1, d1Followers))
        return kKindUtf8;
    // A few bad pairs (typing errors, foreign words) do not count.
    if (bad866 <= (pairs866 >> 5)) bad866 = 0;
    if (bad1251 <= (pairs8bit >> 5)) bad1251 = 0;
    if (badKoi <= (pairs8bit >> 5)) badKoi = 0;
    const int s866 = pairs866 + 256 * (255 - bad866);
    const int s1251 = pairs8bit + 256 * (255 - bad1251);
    const int sKoi = pairs8bit + 256 * (255 - badKoi);
    if (s866 >= s1251 && s866 >= sKoi) return kKindCp866;
    if (s1251 >= sKoi) return kKindCp1251;
    return kKindKoi8;
}

bool CWinFile::Open(bool forWriting) {
    Close();
    if (forWriting) {
        if (m_kind == kKindDetect) m_kind = kKindUtf16;
        m_stream = CreateNewFile("wb");
        if (!m_stream) return false;
        // The Unicode files start with their byte-order mark.
        if (m_kind == kKindUtf8) {
            PutUtf8(0xFEFF);
        } else if (m_kind == kKindUtf16) {
            PutUnit(0xFEFF);
        }
        return true;
    }

    const int detected = DetectEncoding();
    if (m_kind == kKindDetect) m_kind = detected;
    else if (m_kind == kKindUtf8 && detected == kKindUtf16) m_kind = kKindUtf16;
    else if (m_kind == kKindUtf16 && detected == kKindUtf8) m_kind = kKindUtf8;
    PrintText(L"Автоопределение кодировки: " + GetCodePageName(detected) + L", преобразование будет из: " +
              GetCodePageName(m_kind) + L"\n");
    m_stream = OpenFileOrReport(m_fileName, "rb");
    if (!m_stream) return false;
    struct stat st {};
    if (::fstat(fileno(m_stream), &st) == 0) m_fileSize = st.st_size;
    // A byte-order mark is skipped; anything else is text.
    if (m_kind == kKindUtf16) {
        unsigned char m[2];
        if (std::fread(m, 1, 2, m_stream) != 2 || m[0] != 0xFF || m[1] != 0xFE) std::rewind(m_stream);
    } else if (m_kind == kKindUtf8) {
        unsigned char m[3];
        if (std::fread(m, 1, 3, m_stream) != 3 || m[0] != 0xEF || m[1] != 0xBB || m[2] != 0xBF)
            std::rewind(m_stream);
    }
    return true;
}

wchar_t CWinFile::ReadChar() {
    if (!m_stream) return 0;
    switch (m_kind) {
    case kKindKoi8: {
        const int b = getc_unlocked(m_stream);
        if (b == EOF) return 0;
        return b < 128 ? static_cast<wchar_t>(b) : BKCharTable[b - 128];
    }
    case kKindCp866:
    case kKindCp1251: {
        const int b = getc_unlocked(m_stream);
        if (b == EOF) return 0;
        return CodePageToWide(m_kind == kKindCp866 ? CodePage::CP866 : CodePage::CP1251, static_cast<unsigned char>(b));
    }
    case kKindUtf8: return ReadUtf8();
    case kKindUtf16: return ReadUtf16();
    default: return 0;
    }
}

// One UTF-8 sequence. A malformed one gives U+FFFD (never 0, which the
// conversion loops take for a line end); a byte that cannot continue the
// sequence is left for the next character.
wchar_t CWinFile::ReadUtf8() {
    const int b = getc_unlocked(m_stream);
    if (b == EOF) return 0;
    if (b < 0x80) return static_cast<wchar_t>(b);
    if ((b & 0xC0) != 0xC0) return kReplacement;  // a continuation byte on its own
    // Bit 6 asks for one continuation byte, each further set bit for one more.
    int more = 1;
    for (int bit = 0x20; bit && (b & bit); bit >>= 1) ++more;
    if (more + 1 > 6) return kReplacement;  // 0xFE, 0xFF
    char32_t cp = static_cast<char32_t>(b & (0x3F >> more));
    for (int i = 0; i < more; ++i) {
        const int c = getc_unlocked(m_stream);
        if (c == EOF) return kReplacement;
        if ((c & 0xC0) != 0x80) {
            ungetc(c, m_stream);
            return kReplacement;
        }
        cp = (cp << 6) | static_cast<char32_t>(c & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0x80, 0x800, 0x10000, 0x110000};
    if (more > 3 || cp < kMin[more - 1] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return static_cast<wchar_t>(cp);
}

// One UTF-16 character: a surrogate pair is joined, a lone surrogate gives
// U+FFFD.
wchar_t CWinFile::ReadUtf16() {
    const int lo = getc_unlocked(m_stream);
    if (lo == EOF) return 0;
    const int hi = getc_unlocked(m_stream);
    if (hi == EOF) return 0;
    const unsigned u = static_cast<unsigned>(lo | (hi << 8));
    if (u < 0xD800 || u > 0xDFFF) return static_cast<wchar_t>(u);
    if (u >= 0xDC00) return kReplacement;
    const int lo2 = getc_unlocked(m_stream);
    if (lo2 == EOF) return kReplacement;
    const int hi2 = getc_unlocked(m_stream);
    if (hi2 == EOF) return kReplacement;
    const unsigned u2 = static_cast<unsigned>(lo2 | (hi2 << 8));
    if (u2 >= 0xDC00 && u2 <= 0xDFFF) return static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
    ::fseeko(m_stream, -2, SEEK_CUR);  // not a pair: the unit starts the next character
    return kReplacement;
}

bool CWinFile::PutUtf8(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) return putc_unlocked(static_cast<int>(c), m_stream) != EOF;
    char buf[4];
    int n;
    if (c < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (c >> 6));
        buf[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (c >> 12));
        buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<char>(0xF0 | (c >> 18));
        buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    for (int i = 0; i < n; ++i)
        if (putc_unlocked(static_cast<unsigned char>(buf[i]), m_stream) == EOF) return false;
    return true;
}

bool CWinFile::PutUnit(uint16_t u) {
    const bool a = putc_unlocked(u & 0xFF, m_stream) != EOF;
    const bool b = putc_unlocked(u >> 8, m_stream) != EOF;
    return a && b;
}

bool CWinFile::WriteChar(wchar_t ch) {
    if (!m_stream) return false;
    switch (m_kind) {
    case kKindKoi8: return WriteByte(UnicodeToBKTextChar(ch));
    case kKindCp866:
    case kKindCp1251: {
        // Text files on the PC end their lines with CR LF.
        if (ch == L'\n') return putc_unlocked('\r', m_stream) != EOF && putc_unlocked('\n', m_stream) != EOF;
        int b = '?';
        const auto u = static_cast<uint32_t>(ch);
        if (u < 0x80) {
            b = static_cast<int>(u);
        } else if (u < kReverseSize) {
            const uint8_t r = m_kind == kKindCp866 ? Reverse().cp866[u] : Reverse().cp1251[u];
            if (r) b = r;
        }
        return putc_unlocked(b, m_stream) != EOF;
    }
    case kKindUtf8:
        if (ch == L'\n') return PutUtf8('\r') && PutUtf8('\n');
        return PutUtf8(static_cast<char32_t>(ch));
    case kKindUtf16: {
        if (ch == L'\n') return PutUnit('\r') && PutUnit('\n');
        auto c = static_cast<char32_t>(ch);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        if (c < 0x10000) return PutUnit(static_cast<uint16_t>(c));
        c -= 0x10000;
        return PutUnit(static_cast<uint16_t>(0xD800 + (c >> 10))) && PutUnit(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    }
    default: return false;
    }
}
