#pragma once
// Scratch images for the floppy tests: a private folder per test, copies of
// real images, and a way to make a file that even root cannot open for
// writing (the immutable attribute), so read-only images are real.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ScratchDir.h"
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

using testtmp::SetImmutable;

// A private folder removed at the end of the test.
using testtmp::ScratchDir;

}  // namespace floppytest
