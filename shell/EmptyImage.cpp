/*
 * Writes a zero-filled image block by block to a temporary output, syncs and closes it, and only
 * then commits it under the requested path.
 */
#include "shell/EmptyImage.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/FileIO.h"
#include "base/TempOutput.h"

bool CreateEmptyFloppyImage(const std::filesystem::path& path) {
    CTempOutput out;
    const int fd = out.Create(path);
    if (fd < 0) return false;
    const std::vector<uint8_t> block(512, 0);
    bool ok = true;
    for (uint64_t at = 0; ok && at < kEmptyFloppyImageSize; at += block.size()) {
        ok = WriteAt(fd, at, block.data(), block.size());
    }
    // The error is kept at once, since the close below may change errno; EIO covers a failed write
    // that left it zero.
    int err = ok ? 0 : (errno ? errno : EIO);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && !out.Commit(path, true)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        out.Discard();
        errno = err;
    }
    return ok;
}
