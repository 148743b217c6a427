// Speed of the state-file LZW codec on a BK-0011 memory image.
//
// The image is the board's 212,992 bytes after power-on (alternating
// 000000/0177777 words with the every-64th-word repeat), once plain and once
// with the real ROM images over its top banks, plus 1 MB of noise as the
// worst case. Each is packed and unpacked many times; the median is shown.
// The last line gives the figures for the plain power-on image.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/LZW.h"

namespace {

std::vector<uint8_t> PowerOnImage() {
    std::vector<uint8_t> m(212992, 0);
    for (size_t i = 1; i < m.size() / 2; ++i) {
        const bool ones = ((i - (i - 1) / 64) & 1) != 0;
        m[2 * i] = m[2 * i + 1] = ones ? 0xFF : 0x00;
    }
    return m;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Figures {
    double packMs, unpackMs;
    size_t codes;
};

Figures Measure(const std::vector<uint8_t>& data, int runs) {
    std::vector<uint16_t> codes;
    std::vector<uint8_t> out(data.size());
    std::vector<double> pack, unpack;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        LzwPack(data, codes);
        auto t1 = std::chrono::steady_clock::now();
        const LzwStatus s = LzwUnpack(out, codes);
        auto t2 = std::chrono::steady_clock::now();
        if (s != LzwStatus::Ok || out != data) {
            std::fprintf(stderr, "round trip failed\n");
            std::exit(1);
        }
        pack.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        unpack.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::sort(pack.begin(), pack.end());
    std::sort(unpack.begin(), unpack.end());
    return {pack[pack.size() / 2], unpack[unpack.size() / 2], codes.size()};
}

void Report(const char* name, const std::vector<uint8_t>& data, const Figures& f) {
    std::printf("%-28s %9zu bytes -> %7zu codes: pack %.3f ms (%.0f MB/s), unpack %.3f ms (%.0f MB/s)\n", name,
                data.size(), f.codes, f.packMs, data.size() / f.packMs / 1000.0, f.unpackMs,
                data.size() / f.unpackMs / 1000.0);
}

}  // namespace

int main() {
    const auto plain = PowerOnImage();
    const Figures fp = Measure(plain, 200);
    Report("power-on image", plain, fp);

    // The same image with the BK-0011M ROMs where the board keeps them.
    auto withRoms = plain;
    const std::filesystem::path roms = std::filesystem::path(MOVRA_TESTDATA_DIR) / "roms";
    size_t at = 128 * 1024;
    for (const char* name : {"b11m_bos.rom", "b11m_ext.rom", "basic11m_0.rom", "basic11m_1.rom", "b11m_mstd.rom"}) {
        const auto rom = ReadFile(roms / name);
        if (rom.empty() || at + rom.size() > withRoms.size()) continue;
        std::copy(rom.begin(), rom.end(), withRoms.begin() + std::ptrdiff_t(at));
        at += rom.size();
    }
    if (at > 128 * 1024) Report("power-on image with ROMs", withRoms, Measure(withRoms, 100));

    std::vector<uint8_t> noise(1 << 20);
    std::mt19937 gen(1);
    for (auto& b : noise) b = uint8_t(gen());
    Report("1 MB of noise", noise, Measure(noise, 10));

    std::printf("pack: %.3f ms, unpack: %.3f ms\n", fp.packMs, fp.unpackMs);
    return 0;
}
