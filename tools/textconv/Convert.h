#pragma once
// The conversion loops. ConvertBkToText writes every PC text and decodes the
// BK editors' blank runs; the three others write the BK formats. Each opens
// its reader and writer and reports an open failure itself; the result is
// false when nothing could be converted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/textconv/BaseFile.h"
#include "tools/textconv/BKTextFile.h"

bool ConvertBkToText(CBaseFile* reader, CBaseFile* writer);
bool ConvertTextToEdasp(CBaseFile* reader, CBaseFile* writer);
bool ConvertTextToVortex(CBaseFile* reader, CBaseFile* writer);
bool ConvertTextToBasicAsc(CBaseFile* reader, CBKASCFile* writer);

// The characters of a reader as the BK writers see them. A PC text passes as
// it is. A BK text (when a BK file is converted into another BK format) is
// decoded the way ConvertBkToText reads it: its header is skipped, blank-run
// codes become blanks, both line-end codes become 10 and the other control
// codes are dropped, so that they are not written back as symbols.
class CTextSource {
public:
    explicit CTextSource(CBaseFile& reader);
    // The next character; valid only while AtEnd() is false afterwards.
    wchar_t Next();
    bool AtEnd() const { return m_atEnd; }
    int TabWidth() const { return m_reader.GetTabWidth(); }

    // Look-ahead: characters read after Save() are kept and given again
    // after Restore(), so the reader never has to seek back.
    using Mark = size_t;
    Mark Save();
    void Restore(Mark m);

private:
    wchar_t ReadDecoded();

    CBaseFile& m_reader;
    const bool m_bk;
    int m_pendingBlanks = 0;
    bool m_run = false;
    bool m_atEnd = false;
    std::vector<wchar_t> m_kept;
    size_t m_keptPos = 0;
    bool m_keeping = false;
};

// Bits of the line-end state of the BK writers: which line-end character
// (0, LF or CR) started the current line end.
constexpr int kLineEndNul = 1, kLineEndLf = 2, kLineEndCr = 4;

// Vortex look-ahead after a line end: 10 when a paragraph ends there, else 0.
// The source is left where it was.
int IsParagraphEnd(CTextSource& src, int lineEndBits, int minIndent, wchar_t lastWritten);
