#pragma once
// Checks shared by the tests of the explorer's file systems.
//
//  - MemoryImage / OpenInMemory: a file system on an image held in memory,
//    optionally behind a tracing store, so a test sees which blocks a write
//    touched and can compare the bytes afterwards.
//  - Snapshot: every file of a disk read through the file system (all
//    directories, recursively): path -> catalogue fields and bytes.
//  - DiffSnapshots: what changed between two snapshots, except the paths a
//    test says it touched ("no other file changed").
//  - CheckExtents: no two areas share a block, every area lies inside the
//    data area. Each file system's test turns its raw catalogue (parsed
//    independently of the reader) into extents and calls it.
//
// Failures come back as lists of readable lines; a test asserts the list is
// empty, so one run shows every broken invariant at once.
#include "diskimage/BlockStore.h"
#include "explorer/BKFloppyImage_Prototype.h"
#include "base/Text.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fsinv {

// An image in memory, shared with the store the file system reads.
struct MemoryImage {
    std::shared_ptr<std::vector<uint8_t>> bytes;
    std::shared_ptr<BlockTrace> trace = std::make_shared<BlockTrace>();

    explicit MemoryImage(std::vector<uint8_t> data)
        : bytes(std::make_shared<std::vector<uint8_t>>(std::move(data))) {}

    // A store for a file system; every transfer is logged in `trace`.
    std::unique_ptr<CBlockStore> Store(bool write = true) const {
        return std::make_unique<CTracingBlockStore>(std::make_unique<CMemoryBlockStore>(bytes, write), trace);
    }
    DiskProbeResult Probe(DISK_OS_TYPE type, uint32_t baseOffset = 0) const {
        DiskProbeResult r;
        r.imageSize = uint32_t(bytes->size());
        r.baseOffset = baseOffset;
        r.osType = type;
        r.path = "memory.img";
        return r;
    }
};

// Makes a file system of class FS on the image and opens it.
template <class FS>
std::unique_ptr<FS> OpenInMemory(const MemoryImage& image, DISK_OS_TYPE type, uint32_t baseOffset = 0,
                                 bool write = true) {
    auto fs = std::make_unique<FS>(image.Probe(type, baseOffset));
    if (!fs->OpenStore(image.Store(write), !write)) return nullptr;
    return fs;
}

inline std::string Narrow(const std::wstring& s) { return WideToUtf8(s); }

struct FileRecord {
    BKCatalogEntry entry;
    std::vector<uint8_t> data;
};

struct Snapshot {
    std::map<std::wstring, FileRecord> files;  // "DIR/NAME" -> record
    std::set<std::wstring> dirs;               // "DIR" paths
    std::vector<std::string> errors;           // what could not be read
};

// Reads one entry's bytes through the file system.
inline bool ReadEntry(CBKFloppyImage_Prototype& fs, BKCatalogEntry e, std::vector<uint8_t>& out) {
    out.assign(CBKFloppyImage_Prototype::EntryBufferSize(e), 0);
    if (!fs.ReadEntryData(e, out.data())) return false;
    out.resize(size_t(std::max(e.size, 0)));
    return true;
}

namespace detail {
inline void Walk(CBKFloppyImage_Prototype& fs, const std::wstring& prefix, Snapshot& snap, int depth) {
    if (!fs.LoadCatalog()) {
        snap.errors.push_back("cannot load catalogue of '" + Narrow(prefix) + "'");
        return;
    }
    const std::vector<BKCatalogEntry> list = fs.Catalog();  // entering a directory reloads it
    for (const BKCatalogEntry& e : list) {
        if (e.recordType == FS_RECORD_UPLINK || (e.flags & FS_ATTR_DELETED) || e.recordType == FS_RECORD_LINK)
            continue;
        const std::wstring path = prefix.empty() ? e.name : prefix + L"/" + e.name;
        if (e.recordType == FS_RECORD_DIR) {
            snap.dirs.insert(path);
            if (depth > 32) continue;
            BKCatalogEntry d = e;
            if (!fs.EnterDirectory(d)) {
                snap.errors.push_back("cannot enter '" + Narrow(path) + "'");
                continue;
            }
            Walk(fs, path, snap, depth + 1);
            fs.LoadCatalog();
            BKCatalogEntry up;
            for (const BKCatalogEntry& u : fs.Catalog())
                if (u.recordType == FS_RECORD_UPLINK) up = u;
            if (up.recordType != FS_RECORD_UPLINK || !fs.EnterDirectory(up)) {
                snap.errors.push_back("cannot leave '" + Narrow(path) + "'");
                return;
            }
            fs.LoadCatalog();
            continue;
        }
        FileRecord rec;
        rec.entry = e;
        if (!ReadEntry(fs, e, rec.data)) snap.errors.push_back("cannot read '" + Narrow(path) + "'");
        snap.files[path] = std::move(rec);
    }
}
}  // namespace detail

// Every live file of the disk, from the root down; the file system is left
// in the root with its catalogue loaded.
inline Snapshot TakeSnapshot(CBKFloppyImage_Prototype& fs) {
    Snapshot snap;
    detail::Walk(fs, L"", snap, 0);
    fs.LoadCatalog();
    return snap;
}

// Differences between two snapshots, ignoring the paths in `touched`:
// files that appeared, vanished, or whose bytes, size, load address or
// start block changed (a moved start is allowed with `allowMoves`, as a
// squeeze moves files).
inline std::vector<std::string> DiffSnapshots(const Snapshot& before, const Snapshot& after,
                                              const std::set<std::wstring>& touched = {},
                                              bool allowMoves = false) {
    std::vector<std::string> out;
    for (const auto& [path, rec] : before.files) {
        if (touched.count(path)) continue;
        auto it = after.files.find(path);
        if (it == after.files.end()) {
            out.push_back("vanished: " + Narrow(path));
            continue;
        }
        const BKCatalogEntry& a = rec.entry;
        const BKCatalogEntry& b = it->second.entry;
        if (rec.data != it->second.data) out.push_back("bytes changed: " + Narrow(path));
        if (a.size != b.size || a.loadAddress != b.loadAddress || a.blocks != b.blocks || a.flags != b.flags)
            out.push_back("catalogue fields changed: " + Narrow(path));
        if (!allowMoves && a.startBlock != b.startBlock) out.push_back("moved: " + Narrow(path));
    }
    for (const auto& [path, rec] : after.files)
        if (!touched.count(path) && !before.files.count(path)) out.push_back("appeared: " + Narrow(path));
    for (const auto& d : before.dirs)
        if (!touched.count(d) && !after.dirs.count(d)) out.push_back("directory vanished: " + Narrow(d));
    for (const auto& d : after.dirs)
        if (!touched.count(d) && !before.dirs.count(d)) out.push_back("directory appeared: " + Narrow(d));
    return out;
}

// One area of the disk that a catalogue record claims.
struct Extent {
    std::string what;
    uint32_t start = 0;
    uint32_t count = 0;
};

// Every extent lies within [firstData, diskBlocks) and no two share a
// block. Empty extents occupy nothing and are only range-checked.
inline std::vector<std::string> CheckExtents(std::vector<Extent> extents, uint32_t firstData, uint32_t diskBlocks) {
    std::vector<std::string> out;
    for (const Extent& e : extents) {
        if (e.start < firstData || uint64_t(e.start) + e.count > diskBlocks) {
            std::ostringstream s;
            s << e.what << ": blocks " << e.start << "+" << e.count << " outside " << firstData << ".." << diskBlocks;
            out.push_back(s.str());
        }
    }
    extents.erase(std::remove_if(extents.begin(), extents.end(), [](const Extent& e) { return e.count == 0; }),
                  extents.end());
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
    for (size_t i = 1; i < extents.size(); ++i) {
        const Extent& p = extents[i - 1];
        if (uint64_t(p.start) + p.count > extents[i].start)
            out.push_back(p.what + " overlaps " + extents[i].what);
    }
    return out;
}

// The 512-byte blocks in which two images differ.
inline std::vector<uint32_t> ChangedBlocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint32_t> out;
    const size_t n = std::max(a.size(), b.size());
    for (size_t blk = 0; blk * 512 < n; ++blk) {
        const size_t lo = blk * 512, hi = std::min(n, lo + 512);
        for (size_t i = lo; i < hi; ++i) {
            const int x = i < a.size() ? a[i] : -1, y = i < b.size() ? b[i] : -1;
            if (x != y) {
                out.push_back(uint32_t(blk));
                break;
            }
        }
    }
    return out;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace fsinv
