#pragma once
// BK text formats: the editors Edasp and Vortex keep a text as a stream of BK
// codes (CBKFile); Vilnius BASIC keeps an ASC listing as a chain of BK binary
// files of 256 data bytes each (CBKASCFile).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/textconv/BaseFile.h"

// BK code -> character. Codes 1-31 are kept, so that the editors' blank-run
// and control codes reach the conversion loops; 127 is the black square.
wchar_t BKTextCharToUnicode(uint8_t code);
// Character -> BK code. Control characters follow a table of the nearest BK
// symbols; ё/Ё are written as е/Е; anything without a BK glyph is a blank.
uint8_t UnicodeToBKTextChar(wchar_t ch);

// Load address and length words of the BASIC ASC header and pieces.
constexpr uint16_t kAscLoadAddress = 036756;
constexpr uint16_t kAscPieceLength = 0400;
// An Edasp/Vortex file whose first word is this has its text at the offset
// given by its second word.
constexpr uint16_t kBKTextSignature = 06100;

class CBKFile : public CBaseFile {
public:
    explicit CBKFile(std::wstring fileName);
    ~CBKFile() override;
    bool Open(bool forWriting) override;
    wchar_t ReadChar() override;
    bool WriteChar(wchar_t ch) override;
    bool IsBKText() const override { return true; }
};

class CBKASCFile : public CBaseFile {
public:
    explicit CBKASCFile(std::wstring fileName);
    ~CBKASCFile() override;
    bool Open(bool forWriting) override;
    wchar_t ReadChar() override;
    bool WriteChar(wchar_t ch) override;
    int64_t Tell() override;
    bool Seek(int64_t offset, int origin) override;
    bool IsEof() override { return m_atEnd; }
    virtual bool WriteWord(uint16_t w);
    bool IsBKText() const override { return true; }
    std::vector<std::wstring> CreatedFiles() const override { return m_createdFiles; }

    // Writes the piece in the buffer when it holds anything unwritten.
    bool WritePiece();

private:
    void FormPiecePath();
    bool OpenPiece();

    bool m_atEnd = false;
    int m_pieceNumber = 0;
    int m_pieceLength = 0;
    uint8_t m_piece[256];
    bool m_pieceWritten = true;
    std::wstring m_basePath;
    std::wstring m_piecePath;
    std::vector<std::wstring> m_createdFiles;
};
