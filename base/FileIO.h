#pragma once
// Whole transfers on a host file descriptor: the loops a short read or
// write and an interrupted call need, written once. Images, card files and
// disk sectors all go through these.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

// Reads up to `length` bytes at `offset`; fewer only at the end of the file
// or on an error.
inline size_t ReadAt(int fd, uint64_t offset, uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, data + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    return done;
}

// Writes all `length` bytes at `offset`; false when any of them could not be.
inline bool WriteAt(int fd, uint64_t offset, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, data + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Opens `path` for reading only when it is a regular file, and without
// waiting: a FIFO or a device named where a file is expected would block
// the open (or every read) until some other program came along. -1 when
// it cannot be opened or is no regular file.
int OpenRegularFile(const std::filesystem::path& path);
// The same as a stdio stream for reading ("rb"); null as above.
std::FILE* OpenRegularFileStream(const std::filesystem::path& path);
