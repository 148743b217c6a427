#pragma once
// Access to the real BK files beside the project (ROM dumps, programs,
// disk images, tapes). A test that needs one skips, with the reason, when
// the folder is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testdata {

inline std::filesystem::path Root() { return std::filesystem::path(MOVRA_TESTDATA_DIR); }

inline std::filesystem::path Path(const std::string& rel) { return Root() / rel; }

inline std::filesystem::path SourceDir() { return std::filesystem::path(MOVRA_SOURCE_DIR); }

// The folder where Movra, Gorvath and Tilvo are built.
inline std::filesystem::path BinDir() { return std::filesystem::path(MOVRA_BIN_DIR); }

inline std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace testdata

// Skips the current test when a file of the test data is absent.
#define REQUIRE_TESTDATA(rel)                                                               \
    do {                                                                                    \
        if (!std::filesystem::exists(testdata::Path(rel)))                                  \
            GTEST_SKIP() << "test data not found: " << testdata::Path(rel).string()         \
                         << " (the shared testdata folder is absent)";                      \
    } while (0)
