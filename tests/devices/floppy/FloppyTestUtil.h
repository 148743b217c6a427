#pragma once
// Scratch images for the floppy tests: a private folder per test, copies of
// real images, and a way to make a file that even root cannot open for
// writing (the immutable attribute), so read-only images are real.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/TestData.h"
#include "base/Text.h"

namespace floppytest {

inline std::vector<uint8_t> Read(const std::filesystem::path& p) {
    auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}

inline void Write(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = uint8_t(g());
    }
    return v;
}

inline std::wstring W(const std::filesystem::path& p) { return PathToWide(p); }

// Sets or clears the immutable attribute; false when the file system or the
// process does not allow it.
inline bool SetImmutable(const std::filesystem::path& p, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// A private folder removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (auto& c : name) {
            if (c == '/') {
                c = '_';  // parameterised tests carry a slash in their names
            }
        }
        dir_ = std::filesystem::temp_directory_path() / ("movra-floppy-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_, ec)) {
            SetImmutable(e.path(), false);
        }
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    // A copy of a real image under a new name.
    std::filesystem::path Copy(const std::string& rel, const std::string& name) const {
        const auto to = dir_ / name;
        std::filesystem::copy_file(testdata::Path(rel), to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return to;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace floppytest
