#pragma once
// HC-DOS disks from the layout (1024-byte blocks, the block map at byte 512,
// 22-byte records of files 2-126 from byte 1312), and the independent check
// of map and records every written disk must pass.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hcdos {

constexpr size_t kMap = 512, kRecs = 1312;

inline size_t RecAt(int n) { return kRecs + 22 * size_t(n - 1); }
inline void PutW(std::vector<uint8_t>& img, size_t at, uint16_t v) {
    img[at] = uint8_t(v);
    img[at + 1] = uint8_t(v >> 8);
}
inline uint16_t GetW(const std::vector<uint8_t>& img, size_t at) { return uint16_t(img[at] | (img[at + 1] << 8)); }

inline std::vector<uint8_t> Blank() {
    std::vector<uint8_t> img(800 * 1024, 0);
    return img;  // the map's bytes for the catalogue blocks stay 0 (free)
}

// What the map and the records say, read independently: every record's
// blocks, no block of the catalogue area or beyond the image owned, no map
// byte naming a file that has no record, every file's blocks enough for
// its size, names unique.
inline std::vector<std::string> Check(const std::vector<uint8_t>& img) {
    std::vector<std::string> out;
    int end = 2;
    while (end <= 126 && img[RecAt(end)] != 0) ++end;
    std::map<int, int> owned;
    for (int p = 0; p < 800; ++p) {
        const int owner = img[kMap + size_t(p)] & 0x7F;
        if (!owner) continue;
        if (p < 4) out.push_back("catalogue block " + std::to_string(p) + " owned by file " + std::to_string(owner));
        if (size_t(p + 1) * 1024 > img.size()) out.push_back("block " + std::to_string(p) + " beyond the image");
        if (owner >= end || owner < 2) out.push_back("block " + std::to_string(p) + " of missing file " + std::to_string(owner));
        ++owned[owner];
    }
    std::set<std::string> names;
    for (int n = 2; n < end; ++n) {
        const uint16_t size = GetW(img, RecAt(n) + 18);
        if (owned[n] < std::max(1, (size + 1023) / 1024))
            out.push_back("file " + std::to_string(n) + " has too few blocks");
        if (!names.insert(std::string(img.begin() + std::ptrdiff_t(RecAt(n)), img.begin() + std::ptrdiff_t(RecAt(n) + 16))).second)
            out.push_back("duplicate name in file " + std::to_string(n));
    }
    return out;
}

}  // namespace hcdos
