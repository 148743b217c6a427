/*
 * Opens host files for reading once they prove to be regular files, as a descriptor or a stdio
 * stream that the caller must close.
 */
#include "base/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>

int OpenRegularFile(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    const int fl = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK was needed only for the open and is cleared before the descriptor is handed out.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularFileStream(const std::filesystem::path& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    // A failed fdopen does not take over the descriptor.
    if (!f) ::close(fd);
    return f;
}
