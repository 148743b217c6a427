#include "base/TempOutput.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The signal handler may only read plain memory and call async-signal-safe
// functions: a fixed table of names. A slot is free (0), being filled (1)
// or holds a name the handler removes (2).
constexpr int kSlots = 16;
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Slot g_Slots[kSlots];

int Claim(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!g_Slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_Slots[i].path, path.c_str(), path.size() + 1);
        g_Slots[i].state.store(2);
        return i;
    }
    return -1;  // more files at once than the table holds: not removed on a signal
}

void Release(int slot) {
    if (slot >= 0) g_Slots[slot].state.store(0);
}

extern "C" void RemoveTempsAndDie(int sig) {
    for (Slot& s : g_Slots)
        if (s.state.load() == 2) ::unlink(s.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

int CTempOutput::Create(const std::filesystem::path& final) {
    Discard();
    const std::filesystem::path folder = final.has_parent_path() ? final.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + final.filename().string() + ".XXXXXX")).string();
    // The two signals wait while the file is made and entered in the table,
    // so that none can leave it behind unnoticed.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    int err = errno;
    if (fd >= 0) {
        // mkostemp makes the file private; the output gets the permissions
        // a newly created file would have.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) err = errno;
        m_Path = pattern;
        m_Slot = Claim(m_Path);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return fd;
}

bool CTempOutput::Commit(const std::filesystem::path& final, bool replace) {
    if (m_Path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (replace) {
        if (::rename(m_Path.c_str(), final.c_str()) != 0) return false;
    } else if (::renameat2(AT_FDCWD, m_Path.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the exclusive rename: a second link under
        // the final name, which fails when the name is taken.
        if (::link(m_Path.c_str(), final.c_str()) != 0) return false;
        ::unlink(m_Path.c_str());
    }
    Release(m_Slot);
    m_Slot = -1;
    m_Path.clear();
    return true;
}

void CTempOutput::Discard() {
    if (m_Path.empty()) return;
    Release(m_Slot);
    m_Slot = -1;
    ::unlink(m_Path.c_str());
    m_Path.clear();
}

void CTempOutput::RemoveOnInterrupt() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction sa {};
    sa.sa_handler = RemoveTempsAndDie;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}
