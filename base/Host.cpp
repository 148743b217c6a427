/*
 * Keeps the process-wide current host and supplies the console host that stands in when no other
 * is installed. Callers reach the host through an atomic pointer, so it can be exchanged while
 * other threads read it.
 */
#include "base/Host.h"

#include <cstdio>
#include <system_error>

#include "base/Text.h"

namespace {
CConsoleHost g_ConsoleHost;
std::atomic<CHost*> g_Host{&g_ConsoleHost};
}  // namespace

CHost& Host() { return *g_Host.load(std::memory_order_acquire); }

CHost* SetHost(CHost* host) {
    CHost* prev = g_Host.exchange(host ? host : &g_ConsoleHost, std::memory_order_acq_rel);
    // The console host is reported as null, so a caller can restore the earlier state by passing
    // the result back to SetHost.
    return prev == &g_ConsoleHost ? nullptr : prev;
}

int CConsoleHost::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) {
    std::string line = WideToUtf8(caption) + ": " + WideToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
    // Nobody can answer: take the button a dialog would have as default.
    const unsigned buttons = flags & 0x0F;
    const bool second = (flags & MB_DEFBUTTON2) != 0;
    switch (buttons) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL: return second ? IDNO : IDYES;
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    default: return IDOK;
    }
}

// Declines without touching the path, as a cancelled dialog would.
bool CConsoleHost::AskFile(const FileQuestion&, std::filesystem::path&) { return false; }

std::filesystem::path CConsoleHost::ProgramFolder() const { return ExecutableFolder(); }

std::filesystem::path ExecutableFolder() {
    // With the error code a failed lookup does not throw but falls through to the current folder.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return exe.parent_path();
    return std::filesystem::current_path(ec);
}
