#pragma once
// Whole transfers on a host file descriptor: the loops a short read or
// write and an interrupted call need, written once. Images, card files and
// disk sectors all go through these.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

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
