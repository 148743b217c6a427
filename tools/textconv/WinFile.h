#pragma once
// PC text files: KOI-8 (through the BK character table), CP-866 ("OEM"),
// Windows 1251 ("ANSI"), UTF-8 and UTF-16LE. As a reader the file finds its
// encoding from a byte-order mark or, without one, from byte statistics and
// the Russian letter pairs it contains.
#include <cstdint>
#include <string>

#include "tools/textconv/BaseFile.h"

enum WinFileKind : int {
    kKindDetect = 0,
    kKindKoi8 = 1,
    kKindCp866 = 2,
    kKindCp1251 = 3,
    kKindUtf8 = 4,
    kKindUtf16 = 5,
};

std::wstring GetCodePageName(int kind);

class CWinFile : public CBaseFile {
public:
    CWinFile(std::wstring fileName, int kind);
    ~CWinFile() override;
    bool Open(bool forWriting) override;
    wchar_t ReadChar() override;
    bool WriteChar(wchar_t ch) override;

    int GetKind() const { return m_kind; }
    // Kind from a byte-order mark, else from GuessCodePage; 1 when the file
    // cannot be opened.
    int DetectEncoding();
    // Statistics over the open stream from its current position.
    int GuessCodePage();

private:
    wchar_t ReadUtf8();
    wchar_t ReadUtf16();
    bool PutUtf8(char32_t c);
    bool PutUnit(uint16_t u);

    int m_kind;
    int64_t m_bytesRead = 0;
};
