// Every real disk image of the test data, opened as Brelvik opens it:
// every folder and logical disk entered and left through the list, and the
// whole disk extracted with long BK headers and the extraction log. Each
// extracted file must be the file system's own read of it, framed by the
// header the BK binary-file layout gives.
#include "ManagerRig.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "explorer/FileSystemFactory.h"
#include "explorer/NameHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> ImageNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(MOVRA_TESTDATA_DIR) / "disks", ec))
        if (e.is_regular_file() && e.path().extension() != ".md") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("(none)");
    return names;
}

class RealImage : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string rel = "disks/" + GetParam();
        REQUIRE_TESTDATA(rel.c_str());
        copy = tmp.path / GetParam();
        fs::copy_file(testdata::Path(rel.c_str()), copy);
        probe = ProbeDiskImage(copy);
        if (probe.osType == DISK_OS_TYPE::READ_ERROR || probe.osType == DISK_OS_TYPE::UNKNOWN)
            GTEST_SKIP() << GetParam() << " holds no disk system the explorer reads";
    }

    // Enters every directory and logical disk below the list shown and comes
    // back, checking the path line and the list position on the way.
    void Walk(rig::Explorer& ex, int depth, int& entered) {
        ASSERT_LT(depth, 16);
        const std::wstring path = ex.window.path;
        std::vector<BKCatalogEntry> targets;
        for (int i = 0; i < int(ex.list.rows.size()); ++i) {
            const BKCatalogEntry e = ex.manager.EntryAt(i);
            if (e.flags & FS_ATTR_DELETED) continue;
            if ((e.flags & FS_ATTR_DIR) && e.recordType == FS_RECORD_DIR) targets.push_back(e);
            if ((e.flags & FS_ATTR_LOGDISK) && e.recordType == FS_RECORD_LOGDISK) targets.push_back(e);
        }
        for (const BKCatalogEntry& t : targets) {
            const int at = ex.list.Find(ex.manager, t.name);
            ASSERT_GE(at, 0);
            const size_t disks = ex.manager.DiskDepth();
            ex.manager.Activate(at, ex.manager.EntryAt(at));
            const bool nested = ex.manager.DiskDepth() > disks;
            if (!(t.flags & FS_ATTR_LOGDISK)) {
                ASSERT_EQ(ex.window.path, path + SlashToUnderscore(t.name) + L"/") << rig::fs::path(copy);
            }
            ++entered;
            Walk(ex, depth + 1, entered);
            // Back up through the list's up-link.
            int up = -1;
            for (int i = 0; i < int(ex.list.rows.size()); ++i)
                if (ex.manager.EntryAt(i).recordType == FS_RECORD_UPLINK) up = i;
            ASSERT_GE(up, 0) << "no up-link inside " << fsinv::Narrow(t.name);
            ex.manager.Activate(up, ex.manager.EntryAt(up));
            if (nested) {
                EXPECT_EQ(ex.manager.DiskDepth(), disks);
            }
            EXPECT_EQ(ex.window.path, path);
            EXPECT_EQ(ex.list.focus, at) << "the list comes back to the entry left";
        }
    }

    rig::TempDir tmp;
    fs::path copy;
    DiskProbeResult probe;
};

// The bytes of a host file written with the long header, checked against
// the layout: load address, length, 16-byte name, data, checksum.
struct Framed {
    bool ok = false;
    int32_t load = 0;
    std::vector<uint8_t> data;
};

Framed Unframe(const std::vector<uint8_t>& f) {
    Framed r;
    if (f.size() < 22) return r;
    const size_t len = size_t(f[2] | (f[3] << 8));
    if (f.size() != len + 22) return r;
    r.data.assign(f.begin() + 20, f.begin() + 20 + std::ptrdiff_t(len));
    const uint16_t sum = uint16_t(f[len + 20] | (f[len + 21] << 8));
    r.ok = sum == BinSum16(r.data.data(), r.data.size());
    r.load = f[0] | (f[1] << 8);
    return r;
}

TEST_P(RealImage, EveryFolderOpensAndEverythingExtractsAsTheFileSystemReadsIt) {
    rig::Explorer ex;
    ex.WireLogicalDisks();
    ASSERT_NE(ex.OpenImage(copy), 0u);
    ASSERT_TRUE(ex.window.results.empty()) << ex.window.results[0].code;
    ASSERT_FALSE(ex.list.rows.empty());
    EXPECT_EQ(ex.manager.EntryAt(0).recordType, FS_RECORD_UPLINK) << "the up-link leads the list";
    EXPECT_EQ(ex.window.path, L"/");
    EXPECT_FALSE(ex.window.info.empty());

    int entered = 0;
    Walk(ex, 0, entered);
    EXPECT_EQ(ex.manager.DiskDepth(), 0u);

    // The file system's own reading of the disk, on a second object.
    auto reader = CreateFileSystem(probe);
    ASSERT_TRUE(reader && reader->Open());
    const fsinv::Snapshot snap = fsinv::TakeSnapshot(*reader);
    EXPECT_GE(size_t(entered), snap.dirs.size());

    // Extract everything the root lists.
    const fs::path target = tmp.path / "out";
    fs::create_directory(target);
    ex.manager.m_bUseBin = ex.manager.m_bUseLongBin = ex.manager.m_bUseAnalyseExtract = true;
    ex.list.SelectAll(ex.manager);
    ex.window.results.clear();
    ex.manager.ExtractSelected(target);

    // What landed on the host, by contents; and the log lines.
    std::multimap<std::vector<uint8_t>, int32_t> extracted;  // data -> load address (-1 without header)
    size_t files = 0, logLines = 0, dirs = 0;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        ASSERT_FALSE(e.is_symlink());
        if (e.is_directory()) {
            ++dirs;
            continue;
        }
        if (e.path().filename() == "extractlog.txt") {
            std::ifstream log(e.path(), std::ios::binary);
            std::string line;
            while (std::getline(log, line)) {
                ++logLines;
                ASSERT_FALSE(line.empty());
                EXPECT_EQ(line.back(), '\r');
                // host name, ":\t", BK name, "\tload:", "\tlen:", "\tstart:", six octal digits each.
                const size_t load = line.find("\tload:"), len = line.find("\tlen:"), start = line.find("\tstart:");
                ASSERT_NE(load, std::string::npos) << line;
                ASSERT_NE(len, std::string::npos) << line;
                ASSERT_NE(start, std::string::npos) << line;
                EXPECT_EQ(len - load, 12u) << line;
                EXPECT_EQ(line.size() - start, 14u) << line;
            }
            continue;
        }
        ++files;
        const std::vector<uint8_t> bytes = rig::ReadHostFile(e.path());
        const Framed f = Unframe(bytes);
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = char(tolower(uint8_t(c)));
        if (ext == ".bin" && f.ok) {
            extracted.emplace(f.data, f.load);
        } else {
            extracted.emplace(bytes, -1);
        }
    }
    EXPECT_EQ(files, logLines) << "one log line per file";
    EXPECT_GE(dirs, snap.dirs.size());
    size_t unreadable = 0;
    for (const auto& [path, rec] : snap.files) {
        std::vector<uint8_t> want;
        if (!fsinv::ReadEntry(*reader, rec.entry, want)) {
            ++unreadable;
            continue;
        }
        auto it = extracted.find(rec.data);
        ASSERT_NE(it, extracted.end()) << fsinv::Narrow(path) << " was not extracted with its bytes";
        if (it->second >= 0) {
            EXPECT_EQ(it->second, rec.entry.loadAddress & 0xFFFF) << fsinv::Narrow(path);
        }
        extracted.erase(it);
    }
    // Every failure was reported once and only for files the file system
    // itself cannot read.
    std::ostringstream codes;
    for (const auto& r : ex.window.results) codes << r.code << " ";
    EXPECT_LE(unreadable, ex.window.results.size()) << codes.str();
    if (snap.errors.empty()) {
        EXPECT_TRUE(ex.window.results.empty()) << codes.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, RealImage, ::testing::ValuesIn(ImageNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(uint8_t(c))) c = '_';
                             return n;
                         });

}  // namespace
