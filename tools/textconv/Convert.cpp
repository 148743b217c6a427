#include "tools/textconv/Convert.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Opens both files; an open failure is reported with the file's name, quoted
// or not as the loop's message has it.
bool OpenPair(CBaseFile* reader, CBaseFile* writer, bool quoted) {
    if (!reader || !writer) {
        PrintText(L"Недостаточно памяти.\n");
        return false;
    }
    auto fail = [quoted](CBaseFile* f) {
        const std::wstring name = quoted ? L"'" + f->GetFileName() + L"'" : f->GetFileName();
        PrintText(L"Ошибка! " + name + L" не открывается.\n");
        return false;
    };
    if (!reader->Open(false)) return fail(reader);
    if (!writer->Open(true)) return fail(writer);
    return true;
}

// A BK editor file may start with the word 06100 and the offset of its text.
// Offsets count from where the text begins: past a byte-order mark, which a
// PC reader has already skipped and must not read again as a character.
void SkipBKTextHeader(CBaseFile& reader) {
    const int64_t start = reader.Tell();
    const uint16_t w = reader.ReadWord();
    const int64_t offset = w == kBKTextSignature ? reader.ReadWord() : 0;
    reader.Seek(start + offset, SEEK_SET);
}

int LineEndBit(wchar_t ch) {
    switch (ch) {
    case 0: return kLineEndNul;
    case 10: return kLineEndLf;
    case 13: return kLineEndCr;
    default: return 0;
    }
}

// Two characters of a CR LF (or LF CR) pair make one line end; the same
// line-end character twice makes two. True when a line end is to be written.
bool TakeLineEnd(int bit, int& bits) {
    if (bits == 0) {
        bits = bit;
        return true;
    }
    if (bits & bit) return true;
    bits = 0;
    return false;
}

bool IsSentenceEnd(wchar_t ch) {
    return ch == L'.' || ch == L'!' || ch == L'?' || ch == L':' || ch == L';';
}

// Blank runs of the BK editors: the first run code stands for its own count
// of blanks, every run code right after it for eight times its count. So p
// blanks are one code for p mod 8 and codes adding up to the rest / 8.
// Edasp codes stay within 1-7; when p is a multiple of 8 a raw blank takes
// the place of the missing eighth.
void WriteEdaspRun(CBaseFile& w, int p) {
    if (p <= 7) {
        w.WriteByte(static_cast<uint8_t>(p));
        return;
    }
    int rest;
    if (p % 8 == 0) {
        w.WriteByte(' ');
        w.WriteByte(7);
        rest = p - 8;
    } else {
        w.WriteByte(static_cast<uint8_t>(p % 8));
        rest = p - p % 8;
    }
    for (int q = rest / 8; q > 0;) {
        const int k = std::min(q, 7);
        w.WriteByte(static_cast<uint8_t>(k));
        q -= k;
    }
}

// Vortex uses the codes 1-8.
void WriteVortexRun(CBaseFile& w, int p) {
    const int first = p % 8 == 0 ? 8 : p % 8;
    w.WriteByte(static_cast<uint8_t>(first));
    for (int q = (p - first) / 8; q > 0;) {
        const int k = std::min(q, 8);
        w.WriteByte(static_cast<uint8_t>(k));
        q -= k;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

CTextSource::CTextSource(CBaseFile& reader) : m_reader(reader), m_bk(reader.IsBKText()) {
    if (m_bk) SkipBKTextHeader(m_reader);
}

wchar_t CTextSource::Next() {
    if (m_keptPos < m_kept.size()) {
        m_atEnd = false;
        return m_kept[m_keptPos++];
    }
    const wchar_t c = ReadDecoded();
    if (m_keeping && !m_atEnd) {
        m_kept.push_back(c);
        ++m_keptPos;
    }
    return c;
}

wchar_t CTextSource::ReadDecoded() {
    if (!m_bk) {
        const wchar_t c = m_reader.ReadChar();
        m_atEnd = m_reader.IsEof();
        return c;
    }
    if (m_pendingBlanks > 0) {
        --m_pendingBlanks;
        return L' ';
    }
    for (;;) {
        const wchar_t c = m_reader.ReadChar();
        if (m_reader.IsEof()) {
            m_atEnd = true;
            return 0;
        }
        if (c >= 1 && c <= 8) {
            const int n = m_run ? c * 8 : c;
            m_run = true;
            m_pendingBlanks = n - 1;
            return L' ';
        }
        m_run = false;
        if (c == 0 || c == 10) return 10;
        if (c == 9 || c >= 32) return c;
        // 11-31: no character.
    }
}

CTextSource::Mark CTextSource::Save() {
    if (!m_keeping && m_keptPos == m_kept.size()) {
        m_kept.clear();
        m_keptPos = 0;
    }
    m_keeping = true;
    return m_keptPos;
}

void CTextSource::Restore(Mark m) {
    m_keptPos = m;
    m_keeping = false;
    m_atEnd = false;
}

int IsParagraphEnd(CTextSource& src, int lineEndBits, int minIndent, wchar_t lastWritten) {
    const CTextSource::Mark mark = src.Save();
    int result = 10;
    int blanks = 0;
    for (;;) {
        const wchar_t c = src.Next();
        if (src.AtEnd()) break;  // the last line ends a paragraph
        if (c == L' ') {
            ++blanks;
            continue;
        }
        if (c == L'\t') {
            const int w = src.TabWidth();
            blanks = w * (blanks / w + 1);
            continue;
        }
        if (const int bit = LineEndBit(c)) {
            if (bit & lineEndBits) break;  // an empty line follows
            continue;                      // the second half of CR LF
        }
        result = (blanks > minIndent && IsSentenceEnd(lastWritten)) ? 10 : 0;
        break;
    }
    src.Restore(mark);
    return result;
}

// ---------------------------------------------------------------------------

bool ConvertBkToText(CBaseFile* reader, CBaseFile* writer) {
    if (!OpenPair(reader, writer, true)) return false;
    SkipBKTextHeader(*reader);
    if (reader->IsEof()) return true;
    const int tab = reader->GetTabWidth();
    int column = 0;
    bool run = false;
    for (;;) {
        const wchar_t c = reader->ReadChar();
        if (reader->IsEof()) break;
        if (c == 0 || c == 10) {
            writer->WriteChar(10);
            column = 0;
            run = false;
        } else if (c >= 1 && c <= 8) {
            // A run code right after a run code counts eight times.
            const int n = run ? c * 8 : c;
            for (int i = 0; i < n; ++i) writer->WriteChar(L' ');
            column += n;
            run = true;
        } else if (c == 9) {
            const int target = tab * (column / tab + 1);
            while (column < target) {
                writer->WriteChar(L' ');
                ++column;
            }
            run = false;
        } else if (c < 32) {
            run = false;
        } else {
            writer->WriteChar(c);
            ++column;
            run = false;
        }
    }
    return true;
}

bool ConvertTextToEdasp(CBaseFile* reader, CBaseFile* writer) {
    if (!OpenPair(reader, writer, true)) return false;
    CTextSource src(*reader);
    const int T = writer->GetTabWidth();
    int p = 0, c = 0, bits = 0;
    for (;;) {
        const wchar_t ch = src.Next();
        if (src.AtEnd()) break;
        if (const int bit = LineEndBit(ch)) {
            if (TakeLineEnd(bit, bits)) {
                writer->WriteChar(0);  // stored as the BK line end 10
                c = 0;
                p = 0;
            }
            continue;
        }
        bits = 0;
        if (ch == L' ') {
            ++p;
            ++c;
            continue;
        }
        if (ch == L'\t') {
            const int w = src.TabWidth();
            const int target = w * (c / w + 1);
            p += target - c;
            c = target;
            continue;
        }
        if (p == 1) {
            writer->WriteByte(' ');
        } else if (p >= 2 && c % T == 0) {
            // Blanks that end on a tab stop are tabs.
            do {
                writer->WriteByte(9);
                p -= T;
            } while (p > 0);
        } else if (p >= 2) {
            WriteEdaspRun(*writer, p);
        }
        writer->WriteChar(ch);
        p = 0;
        ++c;
    }
    return true;
}

bool ConvertTextToVortex(CBaseFile* reader, CBaseFile* writer) {
    if (!OpenPair(reader, writer, true)) return false;
    CTextSource src(*reader);
    int p = 0, c = 0, bits = 0;
    bool lineStart = true;
    int leading = 0;
    int minIndent = 1000000;
    wchar_t last = 0;
    for (;;) {
        const wchar_t ch = src.Next();
        if (src.AtEnd()) break;
        if (const int bit = LineEndBit(ch)) {
            if (TakeLineEnd(bit, bits)) {
                // 10 ends a paragraph, 0 a line inside one.
                const int code = c == 0 ? 10 : IsParagraphEnd(src, bits, minIndent, last);
                writer->WriteByte(static_cast<uint8_t>(code));
                p = 0;
                c = 0;
                leading = 0;
                lineStart = true;
            }
            continue;
        }
        bits = 0;
        if (ch == L' ') {
            ++p;
            ++c;
            if (lineStart) ++leading;
            continue;
        }
        if (ch == L'\t') {
            const int w = src.TabWidth();
            const int target = w * (c / w + 1);
            p += target - c;
            if (lineStart) leading += target - c;
            c = target;
            continue;
        }
        if (lineStart) {
            lineStart = false;
            minIndent = std::min(minIndent, leading);
        }
        if (p > 0) WriteVortexRun(*writer, p);
        writer->WriteChar(ch);
        last = ch;
        p = 0;
        ++c;
    }
    reader->Close();
    writer->Close();
    return true;
}

bool ConvertTextToBasicAsc(CBaseFile* reader, CBKASCFile* writer) {
    if (!OpenPair(reader, writer, false)) return false;
    CTextSource src(*reader);
    int column = 0;
    for (;;) {
        const wchar_t ch = src.Next();
        if (src.AtEnd()) break;
        if (ch == 0) {
            writer->WriteChar(10);
            column = 0;
        } else if (ch == 13) {
            continue;
        } else if (ch == 9) {
            const int w = src.TabWidth();
            const int target = w * (column / w + 1);
            while (column < target) {
                writer->WriteChar(L' ');
                ++column;
            }
        } else {
            writer->WriteChar(ch);
            column = ch == 10 ? 0 : column + 1;
        }
    }
    writer->WriteChar(26);  // Ctrl-Z ends the BASIC text
    writer->WritePiece();
    return true;
}
