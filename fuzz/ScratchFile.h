#pragma once
// One scratch file (or folder) per fuzzing process for the readers that take
// a path. Its name is kept as plain bytes so that it outlives static objects
// for the clean-up at exit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {

inline char g_scratchFile[256];

inline void RemoveScratchFile() { std::remove(g_scratchFile); }

// Replaces the scratch file's contents with the input and gives its name.
// `padTo` 0xFF bytes at the most are added after a shorter input.
inline const char* WriteScratchFile(const char* prefix, const uint8_t* data, size_t size, size_t padTo = 0) {
    if (!g_scratchFile[0]) {
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(getpid()));
        std::snprintf(g_scratchFile, sizeof g_scratchFile, "%s", p.c_str());
        std::atexit(RemoveScratchFile);
    }
    std::ofstream f(g_scratchFile, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (size_t n = size; n < padTo; ++n) f.put(static_cast<char>(0xFF));
    return g_scratchFile;
}

inline char g_scratchFolder[256];

inline void RemoveScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_scratchFolder, ec);
}

// One scratch folder per fuzzing process under the temporary folder, made on
// the first call and removed at exit (libFuzzer ends a timed run with exit).
// The name is kept as plain bytes for the same reason as the file's.
inline const char* ScratchFolder(const char* prefix) {
    if (!g_scratchFolder[0]) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::snprintf(g_scratchFolder, sizeof g_scratchFolder, "%s", pattern.c_str());
        std::atexit(RemoveScratchFolder);
    }
    return g_scratchFolder;
}

// A broken promise of the code under test: the fuzzer records the input.
inline void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace fuzz
