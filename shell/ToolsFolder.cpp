#include "shell/ToolsFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "base/Text.h"
#include "base/ToolsEntry.h"

extern char** environ;

namespace {

std::vector<std::string> SplitAtBlanks(std::string_view text) {
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

bool ParseUnsigned(std::string_view text, uint32_t& value) {
    const std::string s(text);
    return ParseToolsWord(s.c_str(), value);
}

// The program's output and exit within the time; false on a time-out (the
// program and what it started are then killed) or when it could not run.
bool RunForLine(const std::filesystem::path& program, int timeoutMs, std::string& out, int& status) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own, so that a time-out ends whatever it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    char word[16];
    std::snprintf(word, sizeof word, "%u", unsigned(kToolsRequest));
    std::string path = program.string();
    char option[] = "--tools-param";
    char* argv[] = {path.data(), option, word, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&deadline] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(std::max<long long>(0, ms.count()));
    };
    // Reads what is there: 1 when something came, 0 when nothing did
    // within the wait, -1 at the pipe's end.
    auto drain = [&out, fd = pipeFds[0]](int waitMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return 0;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0 && out.size() < 4096) out.append(buf, size_t(n));
        return n > 0 || (n < 0 && errno == EINTR) ? 1 : -1;
    };
    bool open = true, exited = false;
    for (;;) {
        if (open) open = drain(std::min(left(), 20)) >= 0;
        else ::usleep(2000);
        // Seen without reaping it, so the group's number stays its own
        // while what it started is ended.
        siginfo_t info{};
        exited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (exited) {
            int got = 1;
            while (open && got > 0) {
                got = drain(0);
                open = got >= 0;
            }
            break;
        }
        if (left() == 0) break;
    }
    // A tool that has not ended in time, or something it left running with
    // the pipe open.
    if (!exited || open) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(pipeFds[0]);
    return exited;
}

}  // namespace

std::string ToolTrustProblem(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "cannot be examined";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return "owned by another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by the group or by others";
    if (::access(path.c_str(), X_OK) != 0) return "not executable";
    return {};
}

bool ParseToolsReply(std::string_view line, const std::filesystem::path& program, ToolEntry& entry) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.find('\n') != std::string_view::npos) return false;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    uint32_t reply = 0, captionId = 0, argumentId = 0;
    if (fields.size() != 5 || !ParseUnsigned(fields[0], reply) || !ParseUnsigned(fields[1], captionId) ||
        !ParseUnsigned(fields[3], argumentId))
        return false;
    if ((reply & kToolsReplyPrefixMask) != kToolsReplyPrefix) return false;
    entry.program = program;
    entry.reply = reply;
    entry.caption = Utf8ToWide(std::string(fields[2]));
    entry.argumentText = Utf8ToWide(std::string(fields[4]));
    if (entry.caption.empty()) return false;
    entry.commandLine = L"\"" + PathToWide(program) + L"\" " + entry.argumentText;
    // A command line that would not fit is left out, never cut into another.
    if (entry.commandLine.size() >= kToolCommandLineSize) return false;
    entry.arguments = SplitAtBlanks(fields[4]);
    return true;
}

bool QueryTool(const std::filesystem::path& program, int timeoutMs, ToolEntry& entry) {
    std::string out;
    int status = 0;
    if (!RunForLine(program, timeoutMs, out, status)) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return ParseToolsReply(out, program, entry);
}

ToolsList ScanToolsFolder(const std::filesystem::path& folder, int timeoutMs) {
    ToolsList list;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) files.push_back(it->path());
    }
    // The host lists a folder in no particular order: by name, so the menu
    // stays the same from start to start.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& f : files) {
        if (list.tools.size() >= kMaxTools) break;
        if (!ToolTrustProblem(f).empty()) continue;
        ToolEntry entry;
        if (!QueryTool(f, timeoutMs, entry)) continue;
        if (entry.reply == kToolsReplyExplorer && list.explorer < 0) list.explorer = int(list.tools.size());
        list.tools.push_back(std::move(entry));
    }
    return list;
}
