#pragma once
// The file family of the text converter. Every file Tilvo reads or writes is
// one of these objects: a BK editor text (CBKFile), a BASIC ASC text kept as
// a chain of BK binary files (CBKASCFile) or a PC text file (CWinFile). The
// conversion loops only see this base: characters in, characters out.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/TempOutput.h"

// Identity of a file on the host (device and inode), so that one file
// reached under two names is still one file.
struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
    auto operator<=>(const FileId&) const = default;
};
// Follows symbolic links. False when the file cannot be examined.
bool GetFileId(const std::filesystem::path& p, FileId& id);

// Console output of the converter: wide texts go to standard output as UTF-8.
void PrintText(const std::wstring& text);

// Opens a file with the C library; on failure prints
// "opening '<path>' failed: <error text>" on a line of its own (the
// Russian message of the caller follows on the next) and gives nullptr.
FILE* OpenFileOrReport(const std::wstring& path, const char* mode);

class CBaseFile {
public:
    explicit CBaseFile(std::wstring fileName);
    virtual ~CBaseFile();
    CBaseFile(const CBaseFile&) = delete;
    CBaseFile& operator=(const CBaseFile&) = delete;

    virtual std::wstring GetFileName() const { return m_fileName; }
    virtual int GetTabWidth() const { return m_tabWidth; }
    virtual void SetTabWidth(int n);
    virtual bool Open(bool forWriting);
    virtual void Close();
    virtual wchar_t ReadChar() { return 0; }
    virtual uint8_t ReadByte();
    virtual uint16_t ReadWord();
    virtual bool WriteChar(wchar_t) { return false; }
    virtual bool WriteByte(uint8_t b);
    virtual int64_t Tell();
    virtual bool Seek(int64_t offset, int origin);
    // The end of the text: no stream, its end reached, or a read error (a
    // stream that fails to read would otherwise never reach its end).
    virtual bool IsEof();
    virtual bool MakeUniqueName();

    // A BK text: its codes 0-31 are the BK editors' line ends, blank runs
    // and tabs rather than characters.
    virtual bool IsBKText() const { return false; }
    // Files this object has created as a writer.
    virtual std::vector<std::wstring> CreatedFiles() const;
    // A file a writer must never replace (the input of the conversion).
    void SetProtectedFile(const FileId& id) { m_protected = id; m_hasProtected = true; }
    // True when a write or a close of a written file failed (reported once).
    bool WriteFailed() const { return m_writeFailed; }
    // True when reading the file failed before its end (reported once).
    bool ReadFailed() const { return m_readFailed; }

protected:
    // Closes the stream; a stream that was written and fails to flush is
    // reported (under the given name, else the object's) and remembered.
    void CloseStream(const std::wstring* name = nullptr);
    // Opens a new file that must not exist yet ("Out.tmp" fallback included).
    // It is written under a temporary name and takes its own at CloseStream;
    // should the name have been taken meanwhile, the next free "(N)" name.
    FILE* CreateNewFile(const char* mode);
    // Opens `path` for writing, to replace the file of that name when the
    // stream is closed without a failure.
    FILE* CreateReplacement(const std::wstring& path);
    bool IsProtected(const std::wstring& path) const;
    FILE* OpenTemp(const std::wstring& path);
    void CommitTemp(const std::wstring* name);
    void ReportWriteFailure(const std::wstring& path, int err);

    FILE* m_stream = nullptr;
    std::wstring m_fileName;
    int64_t m_fileSize = 0;
    int m_tabWidth = 8;
    bool m_writing = false;
    bool m_writeFailed = false;
    bool m_readFailed = false;
    bool m_created = false;
    FileId m_protected;
    bool m_hasProtected = false;
    // The stream being written under a temporary name, and the name it
    // takes when complete.
    CTempOutput m_temp;
    std::wstring m_finalName;
    bool m_replace = false;
};
