/*
 * Carries the buffered stream I/O that the converter's readers and writers inherit, and settles
 * what becomes of a written file. Output goes to a temporary file set up by OpenTemp; CloseStream
 * looks at the stream's error state and at the result of fclose, then either lets CommitTemp give
 * the file its final name or discards it. Failures are printed on standard output and kept in
 * flags, so the outcome of a write is known only after closing.
 */
#include "tools/textconv/BaseFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/Text.h"

namespace fs = std::filesystem;

bool GetFileId(const fs::path& p, FileId& id) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    id.dev = static_cast<uint64_t>(st.st_dev);
    id.ino = static_cast<uint64_t>(st.st_ino);
    return true;
}

void PrintText(const std::wstring& text) {
    const std::string s = WideToUtf8(text);
    std::fwrite(s.data(), 1, s.size(), stdout);
}

static std::wstring ErrorText(int err) { return Utf8ToWide(std::generic_category().message(err)); }

FILE* OpenFileOrReport(const std::wstring& path, const char* mode) {
    errno = 0;
    FILE* f = std::fopen(WideToPath(path).c_str(), mode);
    if (!f) {
        const int err = errno;
        PrintText(L"opening '" + path + L"' failed: " + ErrorText(err) + L"\n");
        return nullptr;
    }
    return f;
}

CBaseFile::CBaseFile(std::wstring fileName) : m_fileName(std::move(fileName)) {}

CBaseFile::~CBaseFile() { CloseStream(); }

void CBaseFile::SetTabWidth(int n) {
    if (n >= 2 && n <= 16) m_tabWidth = n;
}

bool CBaseFile::Open(bool) { return false; }

void CBaseFile::Close() {
    CloseStream();
    m_fileSize = 0;
}

void CBaseFile::CloseStream(const std::wstring* name) {
    if (!m_stream) return;
    FILE* f = m_stream;
    m_stream = nullptr;
    // Asked before fclose, after which f may no longer be used. m_stream is already null by now,
    // so the destructor running after an explicit Close finds nothing left to do.
    const bool hadError = std::ferror(f) != 0;
    errno = 0;
    // Buffered bytes may reach the disk only here, so a full disk can first show up in rc; a
    // written file counts as complete only when neither rc nor hadError reports an error.
    const int rc = std::fclose(f);
    if (m_writing && (hadError || rc != 0)) {
        ReportWriteFailure(name ? *name : m_fileName, errno ? errno : EIO);
        m_temp.Discard();  // no half-written output is left behind
    } else if (m_writing && m_temp.Active()) {
        CommitTemp(name);
    } else if (!m_writing && hadError && !m_readFailed) {
        PrintText(L"reading '" + (name ? *name : m_fileName) + L"' failed: " + ErrorText(EIO) + L"\n");
        m_readFailed = true;
    }
    m_writing = false;
}

void CBaseFile::CommitTemp(const std::wstring* name) {
    for (;;) {
        if (m_temp.Commit(WideToPath(m_finalName), m_replace)) return;
        const int err = errno;
        // The name was taken after it was chosen: the next free one.
        if (err == EEXIST && !m_replace && MakeUniqueName() && m_fileName != m_finalName) {
            m_finalName = m_fileName;
            continue;
        }
        m_temp.Discard();
        ReportWriteFailure(name ? *name : m_finalName, err);
        return;
    }
}

void CBaseFile::ReportWriteFailure(const std::wstring& path, int err) {
    PrintText(L"writing '" + path + L"' failed: " + ErrorText(err) + L"\n");
    m_writeFailed = true;
}

uint8_t CBaseFile::ReadByte() {
    if (!m_stream) return 0;
    const int c = getc_unlocked(m_stream);
    // A result of 0 stands for a zero byte as well as for the end; the caller has to ask IsEof to
    // tell them apart.
    return c == EOF ? 0 : static_cast<uint8_t>(c);
}

uint16_t CBaseFile::ReadWord() {
    if (!m_stream) return 0;
    const int lo = getc_unlocked(m_stream);
    if (lo == EOF) return 0;
    const int hi = getc_unlocked(m_stream);
    if (hi == EOF) return 0;
    // Low byte first: the bytes 40 0C (hex) give 0x0C40, which is 06100 octal. A file that ends
    // after one byte gives 0, like an empty one.
    return static_cast<uint16_t>(lo | (hi << 8));
}

bool CBaseFile::WriteByte(uint8_t b) {
    if (!m_stream) return false;
    return putc_unlocked(b, m_stream) != EOF;
}

int64_t CBaseFile::Tell() {
    if (!m_stream) return 0;
    const off_t pos = ::ftello(m_stream);
    return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

bool CBaseFile::Seek(int64_t offset, int origin) {
    if (!m_stream) return false;
    // A successful fseeko clears the end-of-file mark, so a header probe that ran past the end of
    // a very short file can go back and read its text.
    return ::fseeko(m_stream, static_cast<off_t>(offset), origin) == 0;
}

bool CBaseFile::IsEof() { return !m_stream || feof_unlocked(m_stream) || ferror_unlocked(m_stream); }

// A name that exists in any form (also a dangling link) is taken. A name
// that cannot be examined is left to the open, which reports why.
static bool NameTaken(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool CBaseFile::MakeUniqueName() {
    const fs::path original = WideToPath(m_fileName);
    if (!NameTaken(original)) return true;
    const fs::path folder = original.parent_path();
    const std::string stem = original.stem().string();
    const std::string ext = original.extension().string();
    // note.txt becomes note(1).txt, then note(2).txt and so on. The first free name is stored in
    // m_fileName, which stays unchanged when all 9999 are taken.
    for (int n = 1; n <= 9999; ++n) {
        const fs::path candidate = folder / (stem + "(" + std::to_string(n) + ")" + ext);
        if (!NameTaken(candidate)) {
            m_fileName = PathToWide(candidate);
            return true;
        }
    }
    return false;
}

FILE* CBaseFile::CreateNewFile(const char*) {
    if (!MakeUniqueName()) m_fileName = L"Out.tmp";
    m_replace = false;
    FILE* f = OpenTemp(m_fileName);
    if (f) m_created = true;
    return f;
}

FILE* CBaseFile::CreateReplacement(const std::wstring& path) {
    m_replace = true;
    return OpenTemp(path);
}

FILE* CBaseFile::OpenTemp(const std::wstring& path) {
    CTempOutput::RemoveOnInterrupt();
    m_finalName = path;
    errno = 0;
    const int fd = m_temp.Create(WideToPath(path));
    // fdopen takes over the descriptor only when it succeeds; after a failure it still has to be
    // closed here, once errno has been saved.
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        const int err = errno ? errno : EIO;
        if (fd >= 0) ::close(fd);
        m_temp.Discard();
        PrintText(L"opening '" + path + L"' failed: " + ErrorText(err) + L"\n");
        return nullptr;
    }
    m_writing = true;
    return f;
}

bool CBaseFile::IsProtected(const std::wstring& path) const {
    if (!m_hasProtected) return false;
    FileId id;
    // Compares device and inode, so a link to the protected file counts as that file; a path that
    // cannot be examined, such as one that does not exist yet, is not protected.
    return GetFileId(WideToPath(path), id) && id == m_protected;
}

std::vector<std::wstring> CBaseFile::CreatedFiles() const {
    if (m_created) return {m_fileName};
    return {};
}
