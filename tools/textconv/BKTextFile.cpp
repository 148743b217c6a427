#include "tools/textconv/BKTextFile.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/BKText.h"
#include "base/Text.h"

namespace fs = std::filesystem;

wchar_t BKTextCharToUnicode(uint8_t code) {
    if (code < 127) return static_cast<wchar_t>(code);
    if (code == 127) return 0x25A0;
    return BKCharTable[code - 128];
}

namespace {

// PC code pages show glyphs for the control codes (3 a heart, 16 an arrow to
// the right, ...); each goes to the nearest BK symbol. 0 and 10 are the BK
// line end, 13 becomes 0.
constexpr uint8_t kControlToBK[32] = {
    10, 127, 127, 162, 184, 180, 169, 46, 127, 9, 10, 43, 43, 0, 127, 36,
    190, 177, 179, 33, 160, 36, 95, 179, 179, 173, 190, 177, 95, 181, 179, 173,
};

// Every glyph of the BK table lies below U+2600, so the reverse look-up is
// one small array: character -> BK code 160-255 (0 = none). Codes 128-159 are
// blanks in the table and never produced.
constexpr size_t kReverseSize = 0x2600;
struct BKReverse {
    std::array<uint8_t, kReverseSize> code{};
    BKReverse() {
        for (int c = 255; c >= 160; --c) {  // descending, so the lowest code wins
            const auto w = static_cast<size_t>(BKCharTable[c - 128]);
            if (w < kReverseSize) code[w] = static_cast<uint8_t>(c);
        }
    }
};
const BKReverse& Reverse() {
    static const BKReverse r;
    return r;
}

}  // namespace

uint8_t UnicodeToBKTextChar(wchar_t ch) {
    if (ch >= 0 && ch < 32) return kControlToBK[ch];
    if (ch < 127) return static_cast<uint8_t>(ch);
    if (ch == 0x25A0) return 127;
    if (ch == 0x0451) ch = 0x0435;  // ё is written as е
    if (ch == 0x0401) ch = 0x0415;  // Ё as Е
    const auto u = static_cast<size_t>(ch);
    if (u < kReverseSize && Reverse().code[u]) return Reverse().code[u];
    return 32;
}

// ---------------------------------------------------------------------------
// Edasp and Vortex files

CBKFile::CBKFile(std::wstring fileName) : CBaseFile(std::move(fileName)) { m_tabWidth = 8; }

CBKFile::~CBKFile() { Close(); }

bool CBKFile::Open(bool forWriting) {
    Close();
    if (forWriting) {
        m_stream = CreateNewFile("wb");
        return m_stream != nullptr;
    }
    m_stream = OpenFileOrReport(m_fileName, "rb");
    if (!m_stream) return false;
    struct stat st {};
    if (::fstat(fileno(m_stream), &st) == 0) m_fileSize = st.st_size;
    return true;
}

wchar_t CBKFile::ReadChar() {
    if (!m_stream) return 0;
    const int c = getc_unlocked(m_stream);
    return c == EOF ? 0 : BKTextCharToUnicode(static_cast<uint8_t>(c));
}

bool CBKFile::WriteChar(wchar_t ch) { return WriteByte(UnicodeToBKTextChar(ch)); }

// ---------------------------------------------------------------------------
// BASIC ASC files

CBKASCFile::CBKASCFile(std::wstring fileName) : CBaseFile(std::move(fileName)) {
    std::memset(m_piece, 0, sizeof m_piece);
    m_tabWidth = 8;
}

CBKASCFile::~CBKASCFile() { Close(); }

void CBKASCFile::FormPiecePath() {
    char num[16];
    std::snprintf(num, sizeof num, " #%03d.bin", m_pieceNumber);
    m_piecePath = m_basePath + Utf8ToWide(num);
}

bool CBKASCFile::WriteWord(uint16_t w) {
    const bool lo = WriteByte(static_cast<uint8_t>(w & 0xFF));
    const bool hi = WriteByte(static_cast<uint8_t>(w >> 8));
    return lo && hi;
}

bool CBKASCFile::Open(bool forWriting) {
    Close();
    if (forWriting) {
        // <NAME>: the output name up to its first '.', at most 6 characters,
        // padded with blanks; the BASIC's own file name on the BK.
        const fs::path out = WideToPath(m_fileName);
        std::wstring name = PathToWide(out.filename());
        const size_t dot = name.find(L'.');
        if (dot != std::wstring::npos) name.resize(dot);
        if (name.size() > 6) name.resize(6);
        name.resize(6, L' ');
        m_basePath = PathToWide(out.parent_path() / WideToPath(name + L".ASC"));
        m_pieceNumber = 0;
        m_atEnd = false;
        const std::wstring header = m_basePath + L".bin";
        if (IsProtected(header)) {
            PrintText(L"opening '" + header + L"' failed: it is the file being converted\n");
            return false;
        }
        // The header and the pieces replace files of the same names.
        m_stream = CreateReplacement(header);
        if (!m_stream) return false;
        m_createdFiles.push_back(header);
        WriteWord(kAscLoadAddress);
        WriteWord(2);
        WriteWord(0);
        CloseStream(&header);
        m_pieceLength = 0;
        return !m_writeFailed;
    }

    m_stream = OpenFileOrReport(m_fileName, "rb");
    if (!m_stream) return false;
    struct stat st {};
    if (::fstat(fileno(m_stream), &st) != 0 || st.st_size != 6) {
        CloseStream();
        return false;
    }
    m_fileSize = st.st_size;
    const uint16_t w0 = ReadWord(), w1 = ReadWord(), w2 = ReadWord();
    CloseStream();
    if (w0 != kAscLoadAddress || w1 != 2 || w2 != 0) return false;
    const fs::path p = WideToPath(m_fileName);
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".bin") {
        // A header without the ".bin" name gives no pieces: an empty text.
        m_atEnd = true;
        return true;
    }
    m_basePath = PathToWide(p.parent_path() / p.stem());
    m_pieceNumber = 0;
    FormPiecePath();
    m_atEnd = false;
    return OpenPiece();
}

bool CBKASCFile::OpenPiece() {
    CloseStream();
    m_pieceLength = 0;
    m_stream = std::fopen(WideToPath(m_piecePath).c_str(), "rb");
    if (!m_stream) return false;
    const uint16_t load = ReadWord();
    const uint16_t len = ReadWord();
    if (load != kAscLoadAddress || len != kAscPieceLength) {
        CloseStream();
        return false;
    }
    return true;
}

wchar_t CBKASCFile::ReadChar() {
    if (m_atEnd) return 26;
    if (m_pieceLength >= 256) {
        ++m_pieceNumber;
        FormPiecePath();
        if (!OpenPiece()) {
            m_atEnd = true;
            return 26;
        }
    }
    const int c = m_stream ? getc_unlocked(m_stream) : EOF;
    if (c == EOF || c == 26) {
        m_atEnd = true;
        return 26;
    }
    ++m_pieceLength;
    return BKTextCharToUnicode(static_cast<uint8_t>(c));
}

// Positions inside the current piece count from its data, past the 4-byte
// binary-file header.
int64_t CBKASCFile::Tell() { return CBaseFile::Tell() - 4; }

bool CBKASCFile::Seek(int64_t offset, int origin) {
    return CBaseFile::Seek(origin == SEEK_SET ? offset + 4 : offset, origin);
}

bool CBKASCFile::WriteChar(wchar_t ch) {
    if (m_pieceLength == 256) WritePiece();
    if (ch == 26) {
        m_piece[m_pieceLength] = 26;
        m_atEnd = true;
    } else {
        m_piece[m_pieceLength] = UnicodeToBKTextChar(ch);
    }
    ++m_pieceLength;
    m_pieceWritten = false;
    return true;
}

bool CBKASCFile::WritePiece() {
    if (m_pieceWritten) return true;
    m_pieceLength = 0;
    FormPiecePath();
    if (IsProtected(m_piecePath)) {
        PrintText(L"opening '" + m_piecePath + L"' failed: it is the file being converted\n");
        m_pieceWritten = true;
        m_writeFailed = true;
        return false;
    }
    m_stream = CreateReplacement(m_piecePath);
    if (!m_stream) {
        PrintText(L"\n");
        m_pieceWritten = true;
        m_writeFailed = true;
        return false;
    }
    m_createdFiles.push_back(m_piecePath);
    WriteWord(kAscLoadAddress);
    WriteWord(kAscPieceLength);
    std::fwrite(m_piece, 1, sizeof m_piece, m_stream);
    // The first piece is padded with zero bytes (from construction), later
    // ones with blanks.
    std::memset(m_piece, ' ', sizeof m_piece);
    ++m_pieceNumber;
    CloseStream(&m_piecePath);
    m_pieceWritten = true;
    return !m_writeFailed;
}
