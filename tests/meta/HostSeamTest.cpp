// The machine speaks to its host through named notifications only: the
// frame's event numbers belong to the window shell, and no headless source
// may include the header that holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/TestData.h"

namespace fs = std::filesystem;

TEST(HostSeam, EventNumbersStayOutOfHeadlessCode) {
    const fs::path root = testdata::SourceDir();
    const char* headless[] = {"base", "config", "core", "devices", "diskimage", "debugger", "explorer", "tools", "bench",
                              "fuzz"};
    int scanned = 0;
    for (const char* top : headless) {
        if (!fs::exists(root / top)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root / top)) {
            if (!e.is_regular_file()) continue;
            const auto ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
            // The Qt sub-folders are the window's: they may number events.
            const std::string rel = fs::relative(e.path(), root).generic_string();
            if (rel.find("/host/") != std::string::npos || rel.find("/plugins/") != std::string::npos ||
                rel.find("/viewer/") != std::string::npos || rel.find("/panes/") != std::string::npos ||
                rel.find("/app/") != std::string::npos)
                continue;
            ++scanned;
            std::ifstream f(e.path());
            std::string line;
            int n = 0;
            while (std::getline(f, line)) {
                ++n;
                EXPECT_EQ(line.find("HostMessages.h"), std::string::npos)
                    << fs::relative(e.path(), root).string() << ":" << n << ": " << line;
            }
        }
    }
    EXPECT_GT(scanned, 0) << "no sources found under " << root;
}
