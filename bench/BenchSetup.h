#pragma once
// What the benchmark programs do before they time anything: answer --help
// with their usage, refuse to run when a ROM, disk image or program they
// need cannot be read (a machine without its ROMs runs too, and its speed
// would pass for a result), and keep their scratch files in a folder of
// their own that goes when they end.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// True when the command line asks for the usage: -h or --help anywhere.
inline bool HelpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
    }
    return false;
}

// Prints a line for every file that cannot be opened for reading; true when
// all of them can.
inline bool AllReadable(const std::vector<std::filesystem::path>& files) {
    bool ok = true;
    for (const std::filesystem::path& f : files) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(f, ec) || !std::ifstream(f, std::ios::binary)) {
            std::fprintf(stderr, "cannot read %s\n", f.string().c_str());
            ok = false;
        }
    }
    return ok;
}

// A folder under the temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string t = (std::filesystem::temp_directory_path() / "movra-bench-XXXXXX").string();
        if (::mkdtemp(t.data())) m_path = t;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool Ok() const { return !m_path.empty(); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace bench
