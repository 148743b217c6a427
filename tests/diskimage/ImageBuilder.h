/*
 * Builds images as byte vectors in units of 512 bytes and brings them to the code under test in
 * two ways. ProbeBytes copies a vector into a read-only memory store and probes that. TempDir
 * writes it to a real file, which ReadFile can load again for comparison. A TempDir must outlive
 * the use of its paths, because its destructor deletes the folder.
 */
#pragma once
// Small helpers for building disk images byte by byte in tests, and for
// temporary files that hold them.
#include "diskimage/DiskProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace diskimage_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Blocks(size_t n, uint8_t fill = 0) { return Bytes(n * 512, fill); }

inline void PutWord(Bytes& img, size_t offset, uint16_t w) {
    // Low byte first: 0123456 is 0xA72E and is stored as 0x2E, 0xA7. An offset outside the image
    // throws.
    img.at(offset) = uint8_t(w);
    img.at(offset + 1) = uint8_t(w >> 8);
}

inline void PutText(Bytes& img, size_t offset, std::string_view text) {
    // A failed assertion returns from this function only, so the caller carries on with the image
    // unchanged.
    ASSERT_LE(offset + text.size(), img.size());
    std::memcpy(img.data() + offset, text.data(), text.size());
}

// Probes an image held in memory through the block device.
inline DiskProbeResult ProbeBytes(const Bytes& img, uint32_t base = 0) {
    CBKBlockDevice dev;
    dev.Attach(std::make_unique<CMemoryBlockStore>(std::make_shared<Bytes>(img), false), "mem.img");
    return ProbeDiskImage(dev, base);
}

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_Path = std::filesystem::temp_directory_path() /
                 ("movra-diskimage-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_Path);
    }
    ~TempDir() {
        std::error_code ec;
        // Deleting the contents needs write and search rights on the folder. The error code keeps
        // the destructor from throwing.
        std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_Path, ec);
    }
    const std::filesystem::path& Path() const { return m_Path; }
    std::filesystem::path Write(const std::string& name, const Bytes& data) const {
        std::filesystem::path p = m_Path / name;
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return p;
    }

private:
    std::filesystem::path m_Path;
};

inline Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace diskimage_test
