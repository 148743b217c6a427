#pragma once
// An independent reading of an RT-11 directory, written from DEC's
// published directory format (RT-11 Software Support Manual, "Directory
// structure") and nothing of the explorer's code: home block word 0724 the
// first directory block; two-block segments with a five-word header (total
// segments, next segment, highest in use, extra bytes, first data block);
// entries of 7 words plus extra words (status, RADIX-50 name in two words,
// type, length, job/channel, date); status 04000 ends a segment. It also
// makes fresh RT-11 disks for the write tests.
#include "common/FsInvariants.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace rt11 {

inline uint16_t W(const std::vector<uint8_t>& img, size_t byte) {
    return byte + 1 < img.size() ? uint16_t(img[byte] | (img[byte + 1] << 8)) : 0;
}
inline void PutW(std::vector<uint8_t>& img, size_t byte, uint16_t v) {
    img[byte] = uint8_t(v);
    img[byte + 1] = uint8_t(v >> 8);
}

// Three characters of one RADIX-50 word, as DEC's table gives them.
inline std::string Rad50(uint16_t w) {
    static const char* table = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$.%0123456789";
    std::string s;
    const unsigned v[3] = {w / 1600u, (w / 40u) % 40u, w % 40u};
    for (unsigned c : v) s.push_back(c < 40 ? table[c] : '?');
    return s;
}
inline uint16_t ToRad50(const std::string& three) {
    static const std::string table = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$.%0123456789";
    unsigned w = 0;
    for (size_t i = 0; i < 3; ++i) {
        const char c = i < three.size() ? three[i] : ' ';
        const size_t k = table.find(c);
        w = w * 40 + unsigned(k == std::string::npos ? 0 : k);
    }
    return uint16_t(w);
}

inline std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

struct Entry {
    uint16_t status = 0;
    std::string name, type;  // trimmed
    uint16_t length = 0;
    uint16_t date = 0;
    uint32_t start = 0;
    bool Empty() const { return status & 01000; }
    bool Permanent() const { return status & 02000; }
};

struct Directory {
    uint16_t firstBlock = 6;
    uint16_t segments = 0;
    uint16_t extraBytes = 0;
    uint16_t firstData = 0;
    std::vector<int> chain;  // segment numbers in the order read
    std::vector<Entry> entries;
    bool broken = false;
};

inline Directory Parse(const std::vector<uint8_t>& img) {
    Directory d;
    uint16_t first = W(img, 512 + 0724);
    d.firstBlock = (first == 0 || first >= 256) ? 6 : first;
    const size_t base = size_t(d.firstBlock) * 512;
    d.segments = W(img, base);
    d.extraBytes = W(img, base + 6);
    d.firstData = W(img, base + 8);
    const size_t entryBytes = 14 + ((d.extraBytes + 1) / 2) * 2;
    uint32_t start = d.firstData;
    std::set<int> seen;
    int seg = 1;
    while (seg != 0) {
        if (seen.count(seg) || seg > 31) {
            d.broken = true;
            break;
        }
        seen.insert(seg);
        d.chain.push_back(seg);
        const size_t s = base + size_t(seg - 1) * 1024;
        if (s + 1024 > img.size()) {
            d.broken = true;
            break;
        }
        for (size_t off = s + 10; off + entryBytes <= s + 1024; off += entryBytes) {
            const uint16_t status = W(img, off);
            if (status & 04000) break;
            Entry e;
            e.status = status;
            e.name = Trim(Rad50(W(img, off + 2)) + Rad50(W(img, off + 4)));
            e.type = Trim(Rad50(W(img, off + 6)));
            e.length = W(img, off + 8);
            e.date = W(img, off + 12);
            e.start = start;
            start += e.length;
            d.entries.push_back(e);
        }
        seg = W(img, s + 2);
    }
    return d;
}

// Files and empty areas must tile the data area in order, inside the image;
// permanent files may not share blocks.
inline std::vector<std::string> Check(const Directory& d, uint32_t imageBlocks) {
    std::vector<std::string> out;
    if (d.broken) out.push_back("segment chain broken");
    std::vector<fsinv::Extent> files;
    std::set<std::string> names;
    for (const Entry& e : d.entries) {
        const std::string full = e.name + "." + e.type;
        if (e.Permanent()) {
            files.push_back({full, e.start, e.length});
            if (!names.insert(full).second) out.push_back("duplicate name " + full);
        }
        if (e.start + e.length > imageBlocks) out.push_back(full + " runs past the image");
    }
    const uint32_t dirEnd = d.firstBlock + 2u * d.segments;
    if (d.firstData < dirEnd) out.push_back("data area starts inside the directory");
    if (d.chain.size() > d.segments) out.push_back("more segments in the chain than the directory has");
    auto ext = fsinv::CheckExtents(files, d.firstData, imageBlocks);
    out.insert(out.end(), ext.begin(), ext.end());
    return out;
}

// A fresh disk: `segments` directory segments from block 6 and one empty
// area over the rest of `blocks`.
inline std::vector<uint8_t> Blank(uint32_t blocks = 1600, uint16_t segments = 4, uint16_t extraBytes = 0) {
    std::vector<uint8_t> img(size_t(blocks) * 512, 0);
    PutW(img, 512 + 0724, 6);
    const size_t base = 6 * 512;
    const uint16_t firstData = uint16_t(6 + 2 * segments);
    PutW(img, base, segments);
    PutW(img, base + 2, 0);
    PutW(img, base + 4, 1);
    PutW(img, base + 6, extraBytes);
    PutW(img, base + 8, firstData);
    const size_t e = base + 10;
    PutW(img, e, 01000);
    PutW(img, e + 2, ToRad50("EMP"));
    PutW(img, e + 4, ToRad50("TY "));
    PutW(img, e + 6, ToRad50("FIL"));
    PutW(img, e + 8, uint16_t(blocks - firstData));
    PutW(img, e + 14 + ((extraBytes + 1) / 2) * 2, 04000);
    return img;
}

}  // namespace rt11
