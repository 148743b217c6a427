#pragma once
// A plain binary file for the hard-disk tool: whole-buffer reads and writes
// at a 64-bit position, with end of file told apart from a failure.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/TempOutput.h"

// Identity of a file on the host, to tell when two names are one file.
struct HostFileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    bool operator==(const HostFileId& o) const { return valid && o.valid && device == o.device && inode == o.inode; }
};

// The identity of the file a path names (links followed); invalid when it
// cannot be had.
HostFileId FileIdOf(const std::filesystem::path& path);

class CHddFile {
public:
    // Read: an existing regular file or block device. Create: a regular
    // file, created or truncated. Replace: written under a temporary name
    // beside `path`, which it replaces only at Commit; dropped otherwise.
    enum class Mode { Read, Create, Replace };

    CHddFile() = default;
    ~CHddFile() {
        Close();
        m_Temp.Discard();
    }
    CHddFile(const CHddFile&) = delete;
    CHddFile& operator=(const CHddFile&) = delete;

    // A FIFO, a terminal or a folder is refused without waiting on it.
    bool Open(const std::filesystem::path& path, Mode mode);
    // Replace mode: closes the file and gives it its final name. False
    // (the temporary file removed) when either fails.
    bool Commit();
    // False when the file could not be closed cleanly (a deferred write
    // failure); harmless when nothing is open.
    bool Close();
    bool IsOpen() const { return m_Fd >= 0; }

    bool Seek(int64_t offset);
    int64_t Tell() const { return m_Pos; }
    // Size in bytes, -1 when it cannot be told.
    int64_t Size() const;
    HostFileId Id() const;

    // Reads up to n bytes. The result is the number read, short only at the
    // end of the file, or -1 on a read failure.
    int64_t Read(void* buffer, size_t n);
    // Writes n bytes; the result is the number written, short on a failure.
    size_t Write(const void* data, size_t n);

private:
    int m_Fd = -1;
    int64_t m_Pos = 0;
    CTempOutput m_Temp;
    std::filesystem::path m_Final;
};
