/*
 * Gives binary file access over one POSIX descriptor and identifies files by device and inode.
 * Open sets m_Fd, which the other methods check first, and Close puts it back to -1. Read and
 * Write carry on after interrupted or partial calls, so a short count has a meaning for the
 * caller.
 */
#include "tools/hddtool/HddFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Device and inode name the file itself, so links and other spellings of a path give the same id.
// If stat fails, valid is not set.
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

bool CHddFile::Open(const std::filesystem::path& path, Mode mode) {
    Close();
    // Replace empties an existing file as soon as it opens, so ids must be compared before.
    const int flags = mode == Mode::Read ? (O_RDONLY | O_CLOEXEC) : (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    do {
        m_Fd = ::open(path.c_str(), flags, 0666);
    } while (m_Fd < 0 && errno == EINTR);
    m_Pos = 0;
    if (m_Fd < 0) return false;
    // A folder opens for reading but is no image.
    struct stat st {};
    if (::fstat(m_Fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        Close();
        return false;
    }
    return true;
}

bool CHddFile::Close() {
    if (m_Fd < 0) return true;
    const bool ok = ::close(m_Fd) == 0;
    // Forgotten even when close fails, since Linux has then released the descriptor already.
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

// Fewer than n bytes means end of file; an error gives -1, even after some bytes arrived.
int64_t CHddFile::Read(void* buffer, size_t n) {
    if (m_Fd < 0) return -1;
    auto* p = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(m_Fd, p + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;  // end of file
        done += static_cast<size_t>(got);
    }
    m_Pos += static_cast<int64_t>(done);
    return static_cast<int64_t>(done);
}

// Fewer than n bytes means failure; there is no separate error value.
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
