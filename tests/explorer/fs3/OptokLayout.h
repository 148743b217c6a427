#pragma once
// OPTOK disks of nine sectors from the layout (catalogue area in blocks 2-8,
// header slot 0 with the first data block in word 14 and the free count in
// word 30, 32-byte records in slots 1-111), and the independent reading of
// the slots every written disk must pass.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace optok {

constexpr size_t kArea = 2 * 512;
constexpr uint16_t kFirstData = 9;
constexpr uint32_t kBlocks = 720;

inline size_t SlotAt(int k) { return kArea + 32 * size_t(k); }
inline void PutW(std::vector<uint8_t>& img, size_t at, uint16_t v) {
    img[at] = uint8_t(v);
    img[at + 1] = uint8_t(v >> 8);
}
inline uint16_t GetW(const std::vector<uint8_t>& img, size_t at) { return uint16_t(img[at] | (img[at + 1] << 8)); }

inline std::vector<uint8_t> Blank() {
    std::vector<uint8_t> img(size_t(kBlocks) * 512, 0);
    PutW(img, kArea + 14, kFirstData);
    PutW(img, kArea + 30, uint16_t(kBlocks - kFirstData));
    return img;
}

struct Slot {
    bool live;
    uint16_t size, start, sum, flags;
    uint32_t Blocks() const { return (size + 511u) / 512u; }
};

inline std::vector<Slot> Slots(const std::vector<uint8_t>& img) {
    std::vector<Slot> out;
    for (int k = 1; k <= 111; ++k) {
        const size_t at = SlotAt(k);
        if (std::all_of(img.begin() + std::ptrdiff_t(at), img.begin() + std::ptrdiff_t(at + 32), [](uint8_t b) { return b == 0; }))
            break;
        out.push_back({GetW(img, at + 16) != 0, GetW(img, at + 26), GetW(img, at + 28), GetW(img, at + 30),
                       GetW(img, at + 18)});
    }
    return out;
}

// Records lie one after another from the first data block in slot order,
// inside the image, and the free count is what they leave.
inline std::vector<std::string> Check(const std::vector<uint8_t>& img) {
    std::vector<std::string> out;
    uint32_t next = GetW(img, kArea + 14);
    uint32_t used = 0;
    int k = 1;
    for (const Slot& s : Slots(img)) {
        if (s.start != next) out.push_back("slot " + std::to_string(k) + " starts at " + std::to_string(s.start));
        next += s.Blocks();
        used += s.Blocks();
        ++k;
    }
    if (next > img.size() / 512) out.push_back("files run past the image");
    if (GetW(img, kArea + 30) != uint16_t(kBlocks - kFirstData - used)) out.push_back("free count is off");
    return out;
}

}  // namespace optok
