#pragma once
// Outside programs as independent checkers: run a shell command and take
// its status and output, quote a path for it, ask whether a tool is there.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace hosttools {

struct ShellResult {
    int status = -1;
    std::string out;
};

// Runs `command` with its error output joined to its output.
inline ShellResult Shell(const std::string& command) {
    ShellResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// `s` as one single-quoted shell word.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The standard output of `command` alone, without trailing line ends and
// spaces.
inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

inline bool HaveTool(const char* name) { return Shell(std::string("command -v ") + name).status == 0; }

}  // namespace hosttools
