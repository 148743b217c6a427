/*
 * Wraps one POSIX file descriptor, keeping a byte position beside it and reporting trouble through
 * return values. Reading and creating work on the named file itself, while replacing writes to a
 * temporary file that takes the final name only through Commit. Reads and writes loop until the
 * whole buffer is done, so a caller can take a short count as the end of the file or a failure.
 */
#include "diskimage/HddFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// On failure `valid` stays false, and such an identity compares equal to nothing, not even itself.
HostFileId FileIdOf(const std::filesystem::path& path) {
    HostFileId id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.valid = true;
    }
    return id;
}

// Reopening drops a replacement that was not committed, so Commit has to come before the object is
// used again.
bool CHddFile::Open(const std::filesystem::path& path, Mode mode) {
    Close();
    m_Temp.Discard();
    m_Pos = 0;
    if (mode == Mode::Replace) {
        CTempOutput::RemoveOnInterrupt();
        // Held as absolute names: the tool may change its folder meanwhile.
        std::error_code ec;
        m_Final = std::filesystem::absolute(path, ec);
        if (ec) return false;
        m_Fd = m_Temp.Create(m_Final);
        return m_Fd >= 0;
    }
    // Opened without waiting: a FIFO would otherwise block the open (or
    // every read) until some other program came along.
    const int flags = (mode == Mode::Read ? O_RDONLY : (O_WRONLY | O_CREAT)) | O_CLOEXEC | O_NONBLOCK;
    do {
        m_Fd = ::open(path.c_str(), flags, 0666);
    } while (m_Fd < 0 && errno == EINTR);
    if (m_Fd < 0) return false;
    // Only a regular file, or a whole disk as a block device, is an image.
    struct stat st {};
    // The check runs on the open descriptor, not the path, so it describes the very file that will
    // be used.
    if (::fstat(m_Fd, &st) != 0 || !(S_ISREG(st.st_mode) || (mode == Mode::Read && S_ISBLK(st.st_mode)))) {
        Close();
        return false;
    }
    const int fl = ::fcntl(m_Fd, F_GETFL);
    // Truncation waits until the type check has passed, which is why O_TRUNC is not among the open
    // flags.
    if (fl < 0 || ::fcntl(m_Fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || (mode == Mode::Create && ::ftruncate(m_Fd, 0) != 0)) {
        Close();
        return false;
    }
    return true;
}

// The file is closed first because a deferred write error may surface only there, and such a file
// must not replace the old one. Outside Replace mode the result is false, though the file is
// closed.
bool CHddFile::Commit() {
    const bool closed = Close();
    if (!m_Temp.Active()) return false;
    if (!closed || !m_Temp.Commit(m_Final, true)) {
        m_Temp.Discard();
        return false;
    }
    return true;
}

bool CHddFile::Close() {
    if (m_Fd < 0) return true;
    const bool ok = ::close(m_Fd) == 0;
    m_Fd = -1;
    m_Pos = 0;
    return ok;
}

bool CHddFile::Seek(int64_t offset) {
    if (m_Fd < 0 || offset < 0) return false;
    if (::lseek(m_Fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    m_Pos = offset;
    return true;
}

int64_t CHddFile::Size() const {
    struct stat st {};
    if (m_Fd < 0 || ::fstat(m_Fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

HostFileId CHddFile::Id() const {
    HostFileId id;
    struct stat st {};
    if (m_Fd >= 0 && ::fstat(m_Fd, &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.valid = true;
    }
    return id;
}

int64_t CHddFile::Read(void* buffer, size_t n) {
    if (m_Fd < 0) return -1;
    auto* p = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(m_Fd, p + done, n - done);
        if (got < 0) {
            // A signal that arrives before any byte was transferred is no failure; the same
            // request is repeated.
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;  // end of file
        done += static_cast<size_t>(got);
    }
    m_Pos += static_cast<int64_t>(done);
    return static_cast<int64_t>(done);
}

size_t CHddFile::Write(const void* data, size_t n) {
    if (m_Fd < 0) return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(m_Fd, p + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (put == 0) break;
        done += static_cast<size_t>(put);
    }
    m_Pos += static_cast<int64_t>(done);
    return done;
}
