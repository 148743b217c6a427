#pragma once
// An independent reading of a CSIDOS3 catalogue, from the layout alone:
// blocks 2-9, each a 12-byte header and 25 records of 20 bytes, ending at
// the first status 0; block 2's word at byte 2 is the disk size. Record:
// status, protection, 8 + 3 name bytes, byte 13 (bit 7: length in blocks),
// start block, load address, length. Also makes fresh disks for the write
// tests.
#include "common/FsInvariants.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace csi {

inline uint16_t W(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutW(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

struct Rec {
    std::array<uint8_t, 20> b{};
    uint8_t Status() const { return b[0]; }
    bool Dir() const { return W(&b[10]) == 0 && W(&b[14]) == 0; }
    uint16_t Start() const { return W(&b[14]); }
    uint32_t Bytes() const { return (b[13] & 0x80) ? W(&b[18]) * 512u : W(&b[18]); }
    uint32_t Blocks() const { return (Bytes() + 511) / 512; }
    std::string Name() const { return std::string(b.begin() + 2, b.begin() + 13); }
    // The name as a reader compares it: name and extension each without
    // blanks around them, capitals (Latin A-Z, KOI-8 0340-0377) folded to
    // small letters.
    std::string Key() const {
        const auto part = [&](size_t at, size_t len) {
            std::string s(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + len));
            s = s.substr(0, s.find('\0'));
            for (char& c : s) {
                const uint8_t u = uint8_t(c);
                if ((u >= 'A' && u <= 'Z') || u >= 0340) c = char(u - 040);
            }
            const size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
            return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
        };
        return part(2, 8) + "." + part(10, 3);
    }
};

struct Cat {
    uint16_t diskBlocks = 0;
    std::vector<Rec> recs;
};

inline Cat Parse(const std::vector<uint8_t>& img) {
    Cat c;
    c.diskBlocks = W(&img[2 * 512 + 2]);
    for (size_t blk = 2; blk <= 9; ++blk)
        for (size_t i = 0; i < 25; ++i) {
            Rec r;
            std::copy_n(img.begin() + std::ptrdiff_t(blk * 512 + 12 + i * 20), 20, r.b.begin());
            if (r.b[0] == 0) return c;
            c.recs.push_back(r);
        }
    return c;
}

// Files, free areas and deleted files take disjoint blocks of the data
// area; at most 200 records; live names are unique per directory, in any
// case.
inline std::vector<std::string> Check(const Cat& c) {
    std::vector<std::string> out;
    if (c.recs.size() > 200) out.push_back("more than 200 records");
    std::vector<fsinv::Extent> ext;
    std::vector<std::string> seen;
    for (size_t i = 0; i < c.recs.size(); ++i) {
        const Rec& r = c.recs[i];
        if (r.Dir() || r.Status() == 0312) continue;
        ext.push_back({"#" + std::to_string(i) + " " + r.Name(), r.Start(), r.Blocks()});
        if (r.Status() >= 1 && r.Status() <= 200) {
            const std::string key = std::to_string(r.Status()) + ":" + r.Key();
            for (const auto& s : seen)
                if (s == key) out.push_back("duplicate " + r.Name());
            seen.push_back(key);
        }
    }
    auto e = fsinv::CheckExtents(ext, 10, c.diskBlocks);
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

// A fresh disk: one free area over the data area.
inline std::vector<uint8_t> Blank(uint16_t blocks = 1600) {
    std::vector<uint8_t> img(size_t(blocks) * 512, 0);
    uint8_t* h = &img[2 * 512];
    PutW(h + 2, blocks);
    uint8_t* r = h + 12;
    r[0] = 0376;
    PutW(r + 14, 10);
    if (blocks - 10u > 127) {
        r[13] = 0x80;
        PutW(r + 18, uint16_t(blocks - 10));
    } else {
        PutW(r + 18, uint16_t((blocks - 10) * 512));
    }
    return img;
}

}  // namespace csi
