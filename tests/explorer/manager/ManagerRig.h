#pragma once
// The image manager driven as Brelvik's dialog drives it: a list that
// records what it shows and answers with a chosen selection, and a window
// that records every result, question and view and answers the questions
// from a script.
#include "base/Text.h"
#include "common/FsInvariants.h"
#include "common/HostTools.h"
#include "diskimage/DiskProbe.h"
#include "explorer/BKImageManager.h"
#include "explorer/FileSystemFactory.h"
#include "explorer/NameHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/ScratchDir.h"

namespace rig {

namespace fs = std::filesystem;

class TempDir {
    testtmp::ScratchDir dir_;

public:
    const fs::path& path = dir_.path();
};

inline std::vector<uint8_t> ReadHostFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The bytes of the file in `dir` whose name is `name` in any case, and
// without a suffix from "#" on (CSIDOS3's page suffix).
inline std::vector<uint8_t> ReadHostFileNoCase(const fs::path& dir, const std::wstring& name) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::wstring host = PathToWide(e.path().filename());
        host = host.substr(0, host.find(L'#'));
        if (UpperRu(host) == UpperRu(name)) return ReadHostFile(e.path());
    }
    return {};
}

// What fsck.fat complains of in a FAT12 image, without its version and
// summary lines; empty without the tool.
inline std::string FsckFat(const fs::path& image) {
    if (!hosttools::HaveTool("fsck.fat")) return {};
    const hosttools::ShellResult r = hosttools::Shell("fsck.fat -n " + hosttools::Quote(image.string()));
    std::string out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("fsck.fat ", 0) == 0 || line.find(image.string()) != std::string::npos) continue;
        out += line + "\n";
    }
    return out;
}

// mdir's listing of a FAT12 image's root (with the free bytes); empty
// without the tool.
inline std::string Mdir(const fs::path& image) {
    if (!hosttools::HaveTool("mdir")) return {};
    return hosttools::Shell("MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 mdir -a -i " + hosttools::Quote(image.string()) + " ::")
        .out;
}

// The image read afresh, as the next start of the explorer reads it: a new
// file system of `type` on it, and every live file of it.
struct Reread {
    std::unique_ptr<CBKFloppyImage_Prototype> fs;
    fsinv::Snapshot snap;
};
inline Reread ReadAfresh(const fs::path& image, DISK_OS_TYPE type) {
    Reread r;
    DiskProbeResult probe = ProbeDiskImage(image);
    probe.osType = type;
    r.fs = CreateFileSystem(probe);
    if (!r.fs || !r.fs->Open()) {
        r.snap.errors.push_back("cannot open " + image.string());
        return r;
    }
    r.snap = fsinv::TakeSnapshot(*r.fs);
    return r;
}

inline void WriteHostFile(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

class List : public CBKListSink {
public:
    void SetExtraColumn(unsigned id) override { extraColumn = id; }
    void DeleteAllItems() override { rows.clear(); }
    void ShowItems(const std::vector<BKListRow>& r, int top, int focusIndex) override {
        rows = r;
        topIndex = top;
        focus = focusIndex;
    }
    int TopIndex() const override { return topIndex; }
    int FocusIndex() const override { return focus; }
    std::vector<int> Selection() const override { return selection; }

    // Selects every item but the up-link.
    void SelectAll(const CBKImageManager& m) {
        selection.clear();
        for (int i = 0; i < int(rows.size()); ++i)
            if (m.EntryAt(i).recordType != 0) selection.push_back(i);
    }
    // The index of the item named `name` (in any case: some systems show
    // names in lower case), -1 when there is none.
    int Find(const CBKImageManager& m, const std::wstring& name) const {
        for (int i = 0; i < int(rows.size()); ++i)
            if (UpperRu(m.EntryAt(i).name) == UpperRu(name)) return i;
        return -1;
    }

    std::vector<BKListRow> rows;
    std::vector<int> selection;
    unsigned extraColumn = 0;
    int topIndex = 0, focus = -1;
};

class Window : public CBKImageNotifier {
public:
    void ShowResult(unsigned flags, uint32_t code) override { results.push_back({flags, code}); }
    // Answers from `answers` in turn (BK_IDYES ...); No when they run out.
    int Ask(unsigned flags, const std::wstring& text) override {
        questions.push_back(text);
        questionFlags.push_back(flags);
        if (answers.empty()) return BK_IDNO;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool LeaveLogicalDisk() override { return onLeave ? onLeave() : false; }
    void EnterLogicalDisk(uint64_t offset, uint32_t size) override {
        if (onEnter) onEnter(offset, size);
    }
    void SetPathText(const std::wstring& t) override { path = t; }
    void SetInfoText(const std::wstring& t) override { info = t; }
    // Reads the file at once and is done with it, unless `keepViewedFiles`
    // plays a viewer that opens it later.
    bool ViewTextFile(const fs::path& file) override {
        viewedFiles.push_back(file);
        viewedTexts.push_back(ReadHostFile(file));
        return !keepViewedFiles;
    }
    void ViewSprite(const std::wstring& title, std::vector<uint8_t> data, uint32_t length) override {
        spriteTitles.push_back(title);
        spriteData.push_back(std::move(data));
        spriteLengths.push_back(length);
    }

    struct Result {
        unsigned flags;
        uint32_t code;
    };
    std::vector<Result> results;
    std::vector<std::wstring> questions;
    std::vector<unsigned> questionFlags;
    std::deque<int> answers;
    bool keepViewedFiles = false;
    std::function<bool()> onLeave;
    std::function<void(uint64_t, uint32_t)> onEnter;
    std::wstring path, info;
    std::vector<fs::path> viewedFiles;
    std::vector<std::vector<uint8_t>> viewedTexts;
    std::vector<std::wstring> spriteTitles;
    std::vector<std::vector<uint8_t>> spriteData;
    std::vector<uint32_t> spriteLengths;
};

// A manager with its list and window, on an image file.
struct Explorer {
    List list;
    Window window;
    CBKImageManager manager{&list, &window};
    fs::path image;

    // Opens the image as the dialog does: recognise, open, fill the list.
    unsigned OpenImage(const fs::path& path, DISK_OS_TYPE force = DISK_OS_TYPE::UNKNOWN) {
        image = path;
        DiskProbeResult probe = ProbeDiskImage(path);
        if (force != DISK_OS_TYPE::UNKNOWN) probe.osType = force;
        manager.Reset();
        const unsigned caps = manager.Open(probe, false);
        if (caps) manager.FillList(0, 0);
        return caps;
    }
    // The dialog's answer to a logical disk: recognise it inside the image
    // and open it over the disk shown.
    void WireLogicalDisks() {
        window.onEnter = [this](uint64_t offset, uint32_t size) {
            DiskProbeResult probe = ProbeDiskImage(image, uint32_t(offset));
            if (probe.osType == DISK_OS_TYPE::READ_ERROR || probe.osType == DISK_OS_TYPE::UNKNOWN) return;
            probe.imageSize = size;
            if (manager.Open(probe, true)) {
                list.DeleteAllItems();
                manager.FillList(0, 0);
            }
        };
        window.onLeave = [this] {
            if (!manager.LeaveLogicalDisk()) return true;
            return false;
        };
    }
    void Refill() {
        list.DeleteAllItems();
        manager.FillList(0, 0);
    }
};

}  // namespace rig
