#pragma once
// Helpers of the screen tests: palettes from the settings' defaults, and a
// picture of a texture for a person to look at (MOVRA_SCREEN_DIR=/folder
// writes PPM files there).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "devices/screen/ScreenCore.h"

namespace screentest {

// The default palettes of the settings (an empty settings store).
inline void DefaultPalettes() { g_Config.LoadPalettes(L""); }

// FNV-1a over 32-bit pixels.
inline uint64_t Hash(const uint32_t* px, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        for (int s = 0; s < 32; s += 8) h = (h ^ ((px[i] >> s) & 0xFF)) * 1099511628211ull;
    }
    return h;
}

inline uint64_t TopDownHash(CScreenCore& s) {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!s.CopyTopDown(px, w, h)) return 0;
    return Hash(px.data(), px.size());
}

inline void MaybeWritePicture(CScreenCore& s, const std::string& name) {
    const char* dir = std::getenv("MOVRA_SCREEN_DIR");
    if (!dir) return;
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!s.CopyTopDown(px, w, h)) return;
    std::ofstream f(std::filesystem::path(dir) / (name + ".ppm"), std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : px) {
        const char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
        f.write(rgb, 3);
    }
}

}  // namespace screentest
