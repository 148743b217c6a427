#pragma once
// Runs the built Tilvo in a scratch folder and gives back what it printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ScratchDir.h"
#include "common/TestData.h"

namespace tilvo_test {

namespace fs = std::filesystem;

using Bytes = std::string;

struct RunResult {
    int status = -1;
    std::string out;  // standard output (UTF-8)
    std::string err;  // standard error
};

inline fs::path TilvoPath() { return testdata::BinDir() / "Tilvo"; }

inline Bytes ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& p, const Bytes& data) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs Tilvo with the arguments in the folder cwd. With `interruptOn`, a
// SIGINT is sent as soon as a file whose name starts with it appears there
// (a run ended by a signal gives 200 + its number).
inline RunResult RunTilvo(const fs::path& cwd, const std::vector<std::string>& args,
                          const std::string& interruptOn = {}) {
    const fs::path outFile = cwd.parent_path() / (cwd.filename().string() + ".stdout");
    const fs::path errFile = cwd.parent_path() / (cwd.filename().string() + ".stderr");
    const std::string exe = TilvoPath().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult r;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        const int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) _exit(121);
        dup2(o, 1);
        dup2(e, 2);
        unsetenv("POSIXLY_CORRECT");
        execv(exe.c_str(), argv.data());
        _exit(122);
    }
    if (pid > 0 && !interruptOn.empty()) {
        for (int i = 0; i < 20000; ++i) {
            bool seen = false;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(cwd, ec))
                seen |= e.path().filename().string().rfind(interruptOn, 0) == 0;
            if (seen) break;
            usleep(200);
        }
        kill(pid, SIGINT);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 200 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

// A scratch folder removed at the end of the test.
using testtmp::ScratchDir;

inline int CountOf(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) ++n;
    return n;
}

// Bytes helpers.
inline Bytes B(std::initializer_list<int> v) {
    Bytes s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}

const Bytes kUtf8Bom = "\xEF\xBB\xBF";
const Bytes kUtf16Bom = "\xFF\xFE";

// A UTF-8 output of Tilvo without its mark and with LF line ends.
inline std::string Utf8Text(const Bytes& out) {
    std::string s = out.rfind(kUtf8Bom, 0) == 0 ? out.substr(3) : out;
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        r.push_back(s[i]);
    }
    return r;
}

inline bool HaveCommand(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command (test-controlled text only) and tells whether it worked.
inline bool Shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

}  // namespace tilvo_test
