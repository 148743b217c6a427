// Brelvik's image manager on arbitrary images: opened (recognised, or as
// the file system the last byte names), listed, walked into directories and
// logical disks, viewed as text and sprites, and extracted whole with BK
// headers and the extraction log into a scratch folder three levels deep.
// Whatever the names, sizes and links of the catalogue, nothing may appear
// outside that folder, nothing there may be a symbolic link, and the
// manager's temporary folder must be gone with the manager.
#include "diskimage/DiskProbe.h"
#include "explorer/BKImageManager.h"
#include "fuzz/ScratchFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
    if (!condition) std::abort();
}

// One scratch tree per process: <root>/image.img and <root>/a/b/out.
struct Scratch {
    fs::path root, image, target;
    Scratch() {
        root = fuzz::ScratchFolder("fuzz-imagemanager");
        image = root / "image.img";
        target = root / "a" / "b" / "out";
    }
    static Scratch& Get() {
        static Scratch s;
        return s;
    }
};

class List : public CBKListSink {
public:
    void SetExtraColumn(unsigned) override {}
    void DeleteAllItems() override { rows = 0; }
    void ShowItems(const std::vector<BKListRow>& r, int, int) override { rows = int(r.size()); }
    int TopIndex() const override { return 0; }
    int FocusIndex() const override { return 0; }
    std::vector<int> Selection() const override {
        std::vector<int> all;
        for (int i = 0; i < rows; ++i) all.push_back(i);
        return all;
    }
    int rows = 0;
};

class Window : public CBKImageNotifier {
public:
    CBKImageManager* manager = nullptr;
    int nested = 0;
    void ShowResult(unsigned, uint32_t) override {}
    int Ask(unsigned, const std::wstring&) override { return BK_IDNO; }
    bool LeaveLogicalDisk() override { return !manager->LeaveLogicalDisk(); }
    void EnterLogicalDisk(uint64_t offset, uint32_t size) override {
        if (nested >= 2 || offset > 0xFFFFFFFFu) return;
        DiskProbeResult probe = ProbeDiskImage(Scratch::Get().image, uint32_t(offset));
        if (probe.osType == DISK_OS_TYPE::READ_ERROR || probe.osType == DISK_OS_TYPE::UNKNOWN) return;
        probe.imageSize = size;
        ++nested;
        if (manager->Open(probe, true)) manager->FillList(0, 0);
    }
    void SetPathText(const std::wstring&) override {}
    void SetInfoText(const std::wstring&) override {}
    bool ViewTextFile(const fs::path& file) override {
        // The text file lies in a folder of the manager's own.
        Check(file.parent_path().parent_path() == manager->TempFolder());
        return true;
    }
    void ViewSprite(const std::wstring&, std::vector<uint8_t>, uint32_t) override {}
};

// Everything below `dir` is a plain file or folder.
void CheckTree(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        Check(lstat(e.path().c_str(), &st) == 0);
        Check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (2u << 20)) return 0;
    // The last byte chooses the file system of an image nothing recognises
    // and the extraction's options; real images stay whole.
    const uint8_t choice = data[size - 1];
    Scratch& s = Scratch::Get();
    {
        std::vector<uint8_t> bytes(data, data + size);
        if (bytes.size() < 40 * 512) bytes.resize(40 * 512, 0);
        std::ofstream(s.image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fs::create_directories(s.target);

    fs::path temp;
    {
        List list;
        Window window;
        CBKImageManager manager(&list, &window);
        window.manager = &manager;
        DiskProbeResult probe = ProbeDiskImage(s.image);
        if (probe.osType == DISK_OS_TYPE::READ_ERROR || probe.osType == DISK_OS_TYPE::UNKNOWN)
            probe.osType = DISK_OS_TYPE(1 + choice % 13);
        if (manager.Open(probe, false) && manager.FillList(0, 0)) {
            // Into every directory and logical disk of the root and back,
            // then a look at the first files.
            const int rows = list.rows;
            for (int i = 1; i < rows && i < 24; ++i) {
                const BKCatalogEntry e = manager.EntryAt(i);
                if (e.flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK)) {
                    manager.Activate(i, e);
                    if (list.rows > 0) manager.Activate(0, manager.EntryAt(0));
                    while (manager.LeaveLogicalDisk()) {
                    }
                    manager.FillList(0, 0);
                } else if (i < 6) {
                    manager.ViewAsText(e);
                    manager.ViewAsTextRt11(e);
                    manager.ViewAsSprite(e);
                }
            }
            manager.m_bUseBin = (choice & 0x20) != 0;
            manager.m_bUseLongBin = (choice & 0x40) != 0;
            manager.m_bUseAnalyseExtract = (choice & 0x80) == 0;
            manager.FillList(0, 0);
            manager.ExtractSelected(s.target);
        }
        temp = manager.TempFolder();
    }
    // Nothing outside the target: the scratch root holds the image and "a",
    // "a" holds "b", "b" holds "out".
    for (const auto& [dir, only] : {std::pair{s.root, std::string("a")}, std::pair{s.root / "a", std::string("b")},
                                    std::pair{s.root / "a" / "b", std::string("out")}}) {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            Check(name == only || (dir == s.root && name == "image.img"));
        }
    }
    CheckTree(s.target);
    Check(temp.empty() || !fs::exists(temp));
    fs::remove_all(s.target);
    return 0;
}
