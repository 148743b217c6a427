#pragma once
// What the tape tests share: fields of the packed tape record copied out,
// a scratch folder per test, and writing bytes to a host file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace taperig {

// A field of the packed tape record, copied out: the test macros take their
// arguments by reference, which a packed field cannot give.
template <class T>
T Val(T v) {
    return v;
}

// A folder of its own for the running test, removed with it.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& prefix) {
        path = std::filesystem::temp_directory_path() /
               (prefix + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string& n) const { return path / n; }
};

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

}  // namespace taperig
