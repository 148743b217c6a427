#pragma once
// AO-DOS and NORD catalogues read independently from the published layout
// (24-byte records from byte 0500 of block 0), and the check every written
// disk must pass: the live files' areas inside the disk and apart.
#include "common/FsInvariants.h"

#include <cstdint>
#include <string>
#include <vector>

namespace aonord {

enum class Sys { AoDos, Nord };

struct Rec {
    int slot = 0;
    uint8_t b0 = 0, b1 = 0, b2 = 0;
    uint16_t start = 0, len = 0, addr = 0, bytes = 0;
    bool live = false, dir = false;
    uint32_t Size() const { return bytes + 65536u * (len / 128u); }
};

inline std::vector<Rec> Parse(Sys sys, const std::vector<uint8_t>& img, size_t catalogAt = 0) {
    std::vector<Rec> out;
    const uint8_t* cat = img.data() + catalogAt;
    const int files = cat[24] | (cat[25] << 8);
    const bool v3 = cat[10] == '3';
    int live = 0;
    for (int i = 0; i < 200; ++i) {
        const uint8_t* r = cat + 0500 + i * 24;
        const auto w = [&](int o) { return uint16_t(r[o] | (r[o + 1] << 8)); };
        if (sys == Sys::AoDos) {
            if (live >= files || (r[0] | r[1] | r[2] | r[3]) == 0) break;
        } else {
            if ((r[0] == 0 && r[2] == 0) ||
                (r[0] == 0377 && ((r[1] == 0377 && r[2] == '-' && r[3] == '?') ||
                                  (w(18) == 0xFFFF && w(20) == 0xFFFF && w(22) == 0xFFFF))))
                break;
            if (v3 && live >= files) break;
        }
        Rec rec;
        rec.slot = i;
        rec.b0 = r[0];
        rec.b1 = r[1];
        rec.b2 = r[2];
        rec.start = w(16);
        rec.len = w(18);
        rec.addr = w(20);
        rec.bytes = w(22);
        if (sys == Sys::AoDos) {
            rec.live = !(r[1] & 0200) && !(r[0] & 0200);
            rec.dir = rec.len == 0;
            live += !(r[1] & 0200);
        } else {
            rec.dir = r[2] == 0177;
            // In a directory record byte 0 is its number; only bit 7 removes it.
            rec.live = !(r[0] & (rec.dir ? 0200 : 0202));
            live += v3 ? rec.live : 1;
        }
        out.push_back(rec);
    }
    return out;
}

// The live files' areas, for the overlap and range check.
inline std::vector<fsinv::Extent> Extents(const std::vector<Rec>& recs) {
    std::vector<fsinv::Extent> ext;
    for (const Rec& r : recs)
        if (r.live && !r.dir) ext.push_back({"slot " + std::to_string(r.slot), r.start, r.len});
    return ext;
}

// What is wrong with the areas of a written disk; empty when nothing is.
inline std::vector<std::string> Check(Sys sys, const std::vector<uint8_t>& img) {
    return fsinv::CheckExtents(Extents(Parse(sys, img)), 20, uint32_t(img.size() / 512));
}

}  // namespace aonord
