#pragma once
// An independent reading of the MicroDOS and MKDOS catalogue, written from
// the published layout and nothing of the explorer's code, so the tests can
// check the readers and writers against it: block 0 words 030 (files), 032
// (used blocks), 0466 (disk size), 0470 (first data block, MKDOS); 24-byte
// records from byte 0500: status, directory, 14-byte name, start, length,
// load address, bytes modulo 65536.
#include "common/FsInvariants.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layout {

enum class Kind { MicroDos, MKDos };

inline int Capacity(Kind k) { return k == Kind::MicroDos ? 200 : 173; }

struct Rec {
    int slot = 0;
    uint8_t b0 = 0, b1 = 0;
    std::array<uint8_t, 14> name{};
    uint16_t start = 0, len = 0, addr = 0, bytes = 0;
    bool deleted = false;
    bool dir = false;  // MKDOS directory record
    // Word 22 is the size modulo 64 KB; the blocks beyond ceil(word 22 /
    // 512) are 128 per further 64 KB; never more than the blocks hold.
    uint32_t Size() const {
        const uint32_t lowBlocks = (bytes + 511u) / 512u;
        return std::min<uint32_t>(bytes + 65536u * (len > lowBlocks ? (len - lowBlocks) / 128u : 0u), len * 512u);
    }
};

struct Cat {
    uint16_t files = 0, used = 0, size = 0, first = 0;
    std::vector<Rec> recs;  // the slots the OS scans
    bool hasEnd = false;
    Rec end;                // the slot after them
};

inline uint16_t W(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline Rec ReadRec(const uint8_t* p, int slot, Kind k) {
    Rec r;
    r.slot = slot;
    r.b0 = p[0];
    r.b1 = p[1];
    std::memcpy(r.name.data(), p + 2, 14);
    r.start = W(p + 16);
    r.len = W(p + 18);
    r.addr = W(p + 20);
    r.bytes = W(p + 22);
    r.deleted = k == Kind::MicroDos ? (p[1] & 0200) != 0 : p[0] == 0377;
    r.dir = k == Kind::MKDos && p[2] == 0177;
    return r;
}

// Scans as the systems do: slots until `files` records were seen that are
// not deleted (MKDOS counts bad areas, status 0200, among them).
inline Cat Parse(const std::vector<uint8_t>& img, Kind k, size_t base = 0) {
    Cat c;
    const uint8_t* d = img.data() + base;
    c.files = W(d + 030);
    c.used = W(d + 032);
    c.size = W(d + 0466);
    c.first = k == Kind::MicroDos ? 10 : W(d + 0470);
    int live = 0, slot = 0;
    for (; slot < Capacity(k) && live < c.files; ++slot) {
        Rec r = ReadRec(d + 0500 + 24 * slot, slot, k);
        const bool isLive = k == Kind::MicroDos ? !r.deleted : r.b0 != 0377;
        live += isLive;
        c.recs.push_back(r);
    }
    if (slot < Capacity(k)) {
        c.hasEnd = true;
        c.end = ReadRec(d + 0500 + 24 * slot, slot, k);
    }
    return c;
}

inline std::string NameOf(const Rec& r) {
    return std::string(reinterpret_cast<const char*>(r.name.data()), 14) + "#" + std::to_string(r.slot);
}

// The invariants every write must keep: live areas and holes inside the
// data area and apart, the end record after all of them, the files word
// equal to the live records, MKDOS directory numbers unique and every
// record in an existing directory.
inline std::vector<std::string> Check(const Cat& c, Kind k, uint32_t imageBlocks) {
    std::vector<std::string> out;
    const uint32_t diskEnd = std::min<uint32_t>(c.size, imageBlocks);
    std::vector<fsinv::Extent> ext;
    uint32_t live = 0, maxEnd = c.first;
    std::set<int> dirs = {0};
    std::multiset<int> dirNumbers;
    for (const Rec& r : c.recs) {
        const bool isLive = k == Kind::MicroDos ? !r.deleted : r.b0 != 0377;
        live += isLive;
        if (r.dir) {
            if (!r.deleted) {
                dirs.insert(r.b0);
                dirNumbers.insert(r.b0);
            }
            continue;
        }
        if (r.len) ext.push_back({(r.deleted ? "hole " : "file ") + NameOf(r), r.start, r.len});
        maxEnd = std::max<uint32_t>(maxEnd, uint32_t(r.start) + r.len);
    }
    for (auto& e : fsinv::CheckExtents(ext, c.first, diskEnd)) out.push_back(e);
    if (live != c.files) out.push_back("files word " + std::to_string(c.files) + " but " + std::to_string(live) + " live");
    // A full disk may leave the end record all zero.
    const bool endZero = c.end.start == 0 && c.end.len == 0;
    if (c.hasEnd && !endZero && (c.end.start < maxEnd || c.end.start > diskEnd))
        out.push_back("end record at " + std::to_string(c.end.start) + ", files end at " + std::to_string(maxEnd));
    // MKDOS gives its end record the rest of the disk as its length.
    if (k == Kind::MKDos && c.hasEnd && !endZero && c.end.b0 == 0 && c.end.len != c.size - c.end.start)
        out.push_back("end record length " + std::to_string(c.end.len) + ", the disk leaves " +
                      std::to_string(c.size - c.end.start));
    for (int n : dirNumbers)
        if (dirNumbers.count(n) > 1) out.push_back("directory number " + std::to_string(n) + " twice");
    if (k == Kind::MKDos)
        for (const Rec& r : c.recs)
            if (!r.deleted && !dirs.count(r.b1)) out.push_back("record in missing directory: " + NameOf(r));
    return out;
}

// The used-blocks word less the blocks of the live files. MKDOS disks
// count their system area in the word, damaged ones anything; every write
// must keep this difference as it was.
inline int32_t UsedOffset(const Cat& c) {
    int32_t used = 0;
    for (const Rec& r : c.recs)
        if (!r.deleted && !r.dir) used += r.len;
    return int32_t(c.used) - used;
}

// A freshly formatted disk: an empty catalogue whose end record holds the
// whole data area. `blocks` is the disk size.
inline std::vector<uint8_t> Blank(Kind k, uint32_t blocks = 1600, uint32_t imageBlocks = 0) {
    std::vector<uint8_t> img(size_t(imageBlocks ? imageBlocks : blocks) * 512, 0xE5);
    std::fill(img.begin(), img.begin() + (k == Kind::MicroDos ? 10 : 20) * 512, 0);
    auto put = [&](size_t at, uint16_t v) {
        img[at] = uint8_t(v);
        img[at + 1] = uint8_t(v >> 8);
    };
    const uint16_t first = k == Kind::MicroDos ? 10 : 20;
    put(0400, 0123456);
    put(0402, k == Kind::MicroDos ? 0 : 051414);
    put(0466, uint16_t(blocks));
    if (k == Kind::MKDos) put(0470, first);
    put(0500 + 16, first);
    put(0500 + 18, uint16_t(blocks - first));
    return img;
}

}  // namespace layout
