// The machine, the disk code and the console tools must build without Qt:
// no headless source may include a Qt header. Only the GUI folders may:
// shell/ and the Qt sub-folders the layout names, and no other folder that
// happens to share one of their names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/TestData.h"

namespace fs = std::filesystem;

namespace {

// The folders, relative to the source root, whose code may use Qt. A "*"
// stands for any one folder: each device family has its own host layer and
// plug-ins.
const char* const kGuiFolders[] = {
    "shell",          "devices/*/host", "devices/*/plugins", "diskimage/host",
    "diskimage/viewer", "debugger/panes",  "explorer/app",
};

// True for a path (relative to the source root) inside one of kGuiFolders.
bool IsGuiFolder(const fs::path& rel) {
    for (const char* gui : kGuiFolders) {
        const fs::path folder(gui);
        auto r = rel.begin();
        bool inside = true;
        for (auto f = folder.begin(); f != folder.end(); ++f, ++r) {
            if (r == rel.end() || (*f != "*" && *r != *f)) {
                inside = false;
                break;
            }
        }
        if (inside) return true;
    }
    return false;
}

}  // namespace

TEST(Headless, NoQtHeaderOutsideGuiFolders) {
    const fs::path root = testdata::SourceDir();
    const std::regex qtInclude(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]|Qt[A-Za-z]*/))");
    const char* headless[] = {"base", "config", "core", "devices", "diskimage", "debugger", "explorer", "tools"};
    int scanned = 0;
    for (const char* top : headless) {
        if (!fs::exists(root / top)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root / top)) {
            if (!e.is_regular_file()) continue;
            const auto ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".inc") continue;
            const fs::path rel = fs::relative(e.path(), root);
            if (IsGuiFolder(rel)) continue;
            ++scanned;
            std::ifstream f(e.path());
            std::string line;
            int n = 0;
            while (std::getline(f, line)) {
                ++n;
                EXPECT_FALSE(std::regex_search(line, qtInclude)) << rel.string() << ":" << n << ": " << line;
            }
        }
    }
    EXPECT_GT(scanned, 0) << "no headless sources found under " << root;
}

TEST(Headless, OnlyTheNamedGuiFoldersAreExempt) {
    EXPECT_TRUE(IsGuiFolder("shell/MainFrame.cpp"));
    EXPECT_TRUE(IsGuiFolder("devices/sound/host/AudioOut.cpp"));
    EXPECT_TRUE(IsGuiFolder("devices/screen/plugins/VelmarGL.cpp"));
    EXPECT_TRUE(IsGuiFolder("explorer/app/deep/Dialog.cpp"));
    EXPECT_TRUE(IsGuiFolder("debugger/panes/RegisterPane.h"));
    // A folder of the same name elsewhere is headless code.
    EXPECT_FALSE(IsGuiFolder("core/host/Host.h"));
    EXPECT_FALSE(IsGuiFolder("explorer/host/Temp.cpp"));
    EXPECT_FALSE(IsGuiFolder("tools/hddtool/app/Main.cpp"));
    EXPECT_FALSE(IsGuiFolder("devices/hostile.cpp"));
    // A family's own folder is headless, and so is a host folder straight
    // under devices/ that belongs to no family.
    EXPECT_FALSE(IsGuiFolder("devices/serial/ComPort.cpp"));
    EXPECT_FALSE(IsGuiFolder("devices/host/AudioOut.cpp"));
    EXPECT_FALSE(IsGuiFolder("core/shell/Run.cpp"));
}

TEST(Headless, DetectsQtIncludeForms) {
    // The pattern must catch the usual spellings and leave ours alone.
    const std::regex qtInclude(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]|Qt[A-Za-z]*/))");
    EXPECT_TRUE(std::regex_search("#include <QString>", qtInclude));
    EXPECT_TRUE(std::regex_search("  #  include \"QtWidgets/QDialog\"", qtInclude));
    EXPECT_TRUE(std::regex_search("#include <QtCore/qglobal.h>", qtInclude));
    EXPECT_FALSE(std::regex_search("#include \"base/Host.h\"", qtInclude));
    EXPECT_FALSE(std::regex_search("// #include <QString> is not allowed", qtInclude));
}
