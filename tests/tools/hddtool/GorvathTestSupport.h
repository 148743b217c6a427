#pragma once
// Helpers for the Gorvath tests: run the built program in a folder, build
// hard-disk images by hand (independently of the tool's own writers), and
// read files back.
#include "common/TestData.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace gorvath_test {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const fs::path& p) { return testdata::ReadAll(p); }

inline void WriteFile(const fs::path& p, const Bytes& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::string ReadText(const fs::path& p) {
    Bytes b = ReadFile(p);
    return std::string(b.begin(), b.end());
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "gorvath-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        m_Path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_Path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_Path; }
    fs::path operator/(const std::string& name) const { return m_Path / name; }

private:
    fs::path m_Path;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline fs::path GorvathPath() { return testdata::BinDir() / "Gorvath"; }

// How a run is made harder: a limit on the size of any file it writes
// (writes past it fail with EFBIG), or a SIGINT sent as soon as a file whose
// name starts with `interruptOn` appears in the folder.
struct RunOptions {
    off_t fileSizeLimit = 0;
    std::string interruptOn;
};

// Runs Gorvath with `args` in the folder `dir`. A run ended by a signal
// gives the exit code 128 + the signal number.
inline RunResult RunGorvath(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& opt = {}) {
    TempDir capture;
    const fs::path outPath = capture / "out.txt";
    const fs::path errPath = capture / "err.txt";
    const std::string program = GorvathPath().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        if (opt.fileSizeLimit > 0) {
            const struct rlimit lim { static_cast<rlim_t>(opt.fileSizeLimit), static_cast<rlim_t>(opt.fileSizeLimit) };
            ::setrlimit(RLIMIT_FSIZE, &lim);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid > 0 && !opt.interruptOn.empty()) {
        for (int i = 0; i < 20000; ++i) {
            bool seen = false;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                seen |= e.path().filename().string().rfind(opt.interruptOn, 0) == 0;
            if (seen) break;
            ::usleep(200);
        }
        ::kill(pid, SIGINT);
    }
    RunResult r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) r.exitCode = 128 + WTERMSIG(status);
    }
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
}

// The temporary files (names starting with '.') left in a folder, one per line.
inline std::string TempFilesIn(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') out += e.path().filename().string() + "\n";
    return out;
}

// Runs a shell command line; the result is its exit status.
inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The full path of a system program, empty when it is not installed
// (the sbin folders are searched too: mkfs.fat and hdparm live there).
inline std::string FindCommand(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
        const std::string p = dir + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// ---- Images built by hand ----------------------------------------------

constexpr size_t kSector = 512;

inline void Invert(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

inline void PutWord(uint8_t* p, unsigned word, uint16_t v) {
    p[2 * word] = static_cast<uint8_t>(v);
    p[2 * word + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t GetWord(const uint8_t* p, unsigned word) { return static_cast<uint16_t>(p[2 * word] | (p[2 * word + 1] << 8)); }

// A minimal HDI header: geometry words, the signature and the checksum.
inline Bytes MinimalHdiHeader(uint16_t c, uint16_t h, uint16_t s) {
    Bytes hdr(kSector, 0);
    PutWord(hdr.data(), 1, c);
    PutWord(hdr.data(), 3, h);
    PutWord(hdr.data(), 6, s);
    hdr[510] = 0xA5;
    unsigned sum = 0;
    for (size_t i = 0; i < 511; ++i) sum += hdr[i];
    hdr[511] = static_cast<uint8_t>(-sum);
    return hdr;
}

struct Geometry {
    uint16_t cylinders, heads, sectors;
};

struct Partition {
    Bytes data;           // whole sectors
    bool writeProtected = false;
    uint8_t samaraFlags = 0;
    uint64_t lba = 0;     // filled by the builders
    uint32_t sectors() const { return static_cast<uint32_t>(data.size() / kSector); }
};

// An AltPro image: each partition starts on the track after the previous
// one ends; the table in sector 7 as the controller reads it.
inline Bytes BuildAltPro(const Geometry& g, std::vector<Partition>& parts, bool hdi, uint16_t tableCylinders = 0) {
    const uint64_t total = uint64_t(g.cylinders) * g.heads * g.sectors;
    Bytes disk(total * kSector, 0);  // zeros before inversion: 0xFF stored
    uint8_t table[kSector] = {};
    uint64_t lba = g.sectors;  // first track is filler
    const int n = static_cast<int>(parts.size());
    for (int i = 0; i < n; ++i) {
        Partition& p = parts[i];
        p.lba = lba;
        if ((lba + p.sectors()) * kSector > disk.size()) disk.resize((lba + p.sectors()) * kSector, 0);
        std::copy(p.data.begin(), p.data.end(), disk.begin() + static_cast<long>(lba * kSector));
        const uint16_t cyl = static_cast<uint16_t>(lba / (g.heads * g.sectors));
        const uint16_t head = static_cast<uint16_t>(lba / g.sectors % g.heads);
        uint16_t start = static_cast<uint16_t>(cyl << 4 | head);
        if (p.writeProtected) start = static_cast<uint16_t>(~start);
        PutWord(table, 251 - 2 * i, start);
        PutWord(table, 250 - 2 * i, static_cast<uint16_t>(p.sectors()));
        lba += (p.sectors() + g.sectors - 1) / g.sectors * g.sectors;
    }
    PutWord(table, 255, tableCylinders ? tableCylinders : g.cylinders);
    PutWord(table, 254, g.heads);
    PutWord(table, 253, g.sectors);
    PutWord(table, 252, static_cast<uint16_t>(0x200 | n));
    uint16_t sum = 5569;
    for (int w = 255; w >= 252 - 2 * n; --w) sum = static_cast<uint16_t>(sum + GetWord(table, w));
    PutWord(table, 251 - 2 * n, sum);
    std::copy(table, table + kSector, disk.begin() + 7 * kSector);
    Invert(disk.data(), disk.size());
    if (!hdi) return disk;
    Bytes image = MinimalHdiHeader(g.cylinders, g.heads, g.sectors);
    image.insert(image.end(), disk.begin(), disk.end());
    return image;
}

// A Samara image: table in sector 1, partitions packed from LBA 3, each a
// header sector and its data.
inline Bytes BuildSamara(const Geometry& g, std::vector<Partition>& parts, bool hdi) {
    uint64_t lba = 3;
    for (Partition& p : parts) {
        p.lba = lba;  // the header's LBA; data follows
        lba += p.sectors() + 1;
    }
    Bytes disk(lba * kSector, 0);
    uint8_t* table = disk.data() + kSector;
    PutWord(table, 0, 2);
    PutWord(table, 1, static_cast<uint16_t>(g.heads * g.sectors));
    table[4] = static_cast<uint8_t>(g.sectors);
    table[5] = static_cast<uint8_t>(g.heads - 1);
    for (size_t i = 0; i < parts.size(); ++i) {
        Partition& p = parts[i];
        uint8_t* e = table + 6 + 4 * i;
        e[0] = static_cast<uint8_t>(p.lba);
        e[1] = static_cast<uint8_t>(p.lba >> 8);
        e[2] = static_cast<uint8_t>(p.lba >> 16);
        e[3] = static_cast<uint8_t>(p.lba >> 24);
        uint8_t* h = disk.data() + p.lba * kSector;
        PutWord(h, 0, static_cast<uint16_t>(i + 2));
        PutWord(h, 1, static_cast<uint16_t>(p.sectors()));
        h[4] = p.samaraFlags;
        PutWord(h, 3, 002000);
        PutWord(h, 4, 001000);
        PutWord(h, 5, 014400);
        std::copy(p.data.begin(), p.data.end(), disk.begin() + static_cast<long>((p.lba + 1) * kSector));
    }
    Invert(disk.data(), disk.size());
    if (!hdi) return disk;
    Bytes image = MinimalHdiHeader(g.cylinders, g.heads, g.sectors);
    image.insert(image.end(), disk.begin(), disk.end());
    return image;
}

// Some sectors of recognisable content.
inline Bytes Pattern(size_t sectors, uint8_t seed) {
    Bytes b(sectors * kSector);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + seed + i / 512);
    return b;
}

// A real floppy image of the test data, padded with zeros to whole sectors.
inline Bytes Floppy(const std::string& name) {
    Bytes b = ReadFile(testdata::Path("disks/" + name));
    b.resize((b.size() + kSector - 1) / kSector * kSector, 0);
    return b;
}

}  // namespace gorvath_test
