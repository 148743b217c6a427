#pragma once
#include <stdlib.h>

#include <filesystem>

#include "common/ScratchDir.h"

// The folders Qt and the sound server's client keep things in for a desktop
// session: settings (the window layout, the file dialog's history) and the
// run-time folder (sockets, locks). The window tests give them folders of
// the test program's own, removed when it ends, so nothing goes into the
// user's home or stays behind in the temporary folder. A run-time folder
// the caller already has (a test script's private one) is kept.
inline const std::filesystem::path& DesktopFolder() {
    static const testtmp::ScratchDir dir("desktop");
    return dir.path();
}
inline std::filesystem::path SettingsFolder() { return DesktopFolder() / "config"; }

inline void UsePrivateDesktopFolders() {
    static const bool once = [] {
        const std::filesystem::path runtime = DesktopFolder() / "runtime";
        std::filesystem::create_directories(SettingsFolder());
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        setenv("XDG_CONFIG_HOME", SettingsFolder().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
        return true;
    }();
    (void)once;
}
