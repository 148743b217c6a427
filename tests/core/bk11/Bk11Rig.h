#pragma once
// Machines of the BK-0011 family and of the MSTD blocks for the tests: ROM
// keys pointed at test-data files or at small made-up images whose every
// word tells the bank it came from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../machine/MachineRig.h"
#include "common/ScratchDir.h"
#include "core/BK0011.h"
#include "core/MSTD.h"

namespace bk11 {

// Configuration indexes.
enum : int {
    kBK0010 = 0,
    kBK001001 = 1,
    kBK001001_MSTD = 2,
    kBK001001_EXT32 = 3,
    kBK0011 = 10,
    kBK0011M = 15,
};

// "Rom modules" keys of the BK-0011 family and the MSTD blocks.
enum : unsigned {
    KEY_BK11_BASIC1 = 40069,
    KEY_BK11_BASIC2 = 40070,
    KEY_BK11_BASIC3 = 40071,
    KEY_BK11_BOS = 40072,
    KEY_BK11_EXT = 40073,
    KEY_BK11_MSTD = 40074,
    KEY_BK11M_BOS = 40075,
    KEY_BK11M_EXT = 40076,
    KEY_BK11M_BASIC1 = 40077,
    KEY_BK11M_BASIC2 = 40078,
    KEY_BK11M_BASIC3 = 40079,
    KEY_BK11M_MSTD = 40080,
    KEY_PAGE12_1 = 40065,
    KEY_PAGE12_2 = 40066,
    KEY_PAGE13_1 = 40067,
    KEY_PAGE13_2 = 40068,
    KEY_BK10_FOCAL = 40060,
    KEY_BK10_OPT_MSTD = 40348,
};

// A folder of its own for the files a test makes, removed with the object.
using testtmp::ScratchDir;

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An 8 KB image whose every word is 0100000 + tag.
inline std::wstring TaggedRom(const std::filesystem::path& dir, unsigned tag) {
    std::vector<uint8_t> b(8192);
    const uint16_t w = uint16_t(0100000 + tag);
    for (size_t i = 0; i < b.size(); i += 2) {
        b[i] = uint8_t(w);
        b[i + 1] = uint8_t(w >> 8);
    }
    const auto p = dir / ("rom" + std::to_string(tag) + ".rom");
    WriteFile(p, b);
    return PathToWide(p);
}

// Every ROM key of both BK-0011 tables: a tagged image whose tag is its
// bank, or "<empty>" for the banks in `empty`.
inline void UseTaggedBK11Roms(const std::filesystem::path& dir, std::vector<unsigned> empty = {}) {
    struct K {
        unsigned key11m, key11, bank;
    };
    const K keys[] = {{KEY_BK11M_BASIC2, KEY_BK11_BASIC2, 16}, {KEY_BK11M_BASIC3, KEY_BK11_BASIC3, 17},
                      {KEY_BK11M_BASIC1, KEY_BK11_BASIC1, 18}, {KEY_BK11M_EXT, KEY_BK11_EXT, 19},
                      {KEY_BK11M_BOS, KEY_BK11_BOS, 24},       {KEY_PAGE12_1, KEY_PAGE12_1, 20},
                      {KEY_PAGE12_2, KEY_PAGE12_2, 21},        {KEY_PAGE13_1, KEY_PAGE13_1, 22},
                      {KEY_PAGE13_2, KEY_PAGE13_2, 23}};
    for (const K& k : keys) {
        const bool none = std::find(empty.begin(), empty.end(), k.bank) != empty.end();
        const std::wstring v = none ? L"<empty>" : TaggedRom(dir, k.bank);
        machine::SetRomKey(k.key11m, v);
        machine::SetRomKey(k.key11, v);
    }
    machine::SetRomKey(KEY_BK11_MSTD, TaggedRom(dir, 7));
    machine::SetRomKey(KEY_BK11M_MSTD, TaggedRom(dir, 7));
}

// The real BK-0011M set. ROM unit 8 is the 16 KB BASIC dump whole: the
// system ROM calls into its upper half at 0120000 with unit 8 selected. So
// its halves serve "BK11M Basic2" (bank 16) and "BK11M Basic3" (bank 17),
// and the 8 KB dump "BK11M Basic1" (bank 18, unit 9 below the EXT ROM).
inline void UseRealBK11MRoms(const std::filesystem::path& dir) {
    const std::vector<unsigned char> basic = testdata::ReadAll(testdata::Path("roms/basic11m_0.rom"));
    ASSERT_EQ(basic.size(), 16384u);
    WriteFile(dir / "basic0_lo.rom", std::vector<uint8_t>(basic.begin(), basic.begin() + 8192));
    WriteFile(dir / "basic0_hi.rom", std::vector<uint8_t>(basic.begin() + 8192, basic.end()));
    machine::SetRomKey(KEY_BK11M_BASIC2, PathToWide(dir / "basic0_lo.rom"));
    machine::SetRomKey(KEY_BK11M_BASIC3, PathToWide(dir / "basic0_hi.rom"));
    machine::SetRomKey(KEY_BK11M_BASIC1, machine::Rom("basic11m_1.rom"));
    machine::SetRomKey(KEY_BK11M_EXT, machine::Rom("b11m_ext.rom"));
    machine::SetRomKey(KEY_BK11M_BOS, machine::Rom("b11m_bos.rom"));
    machine::SetRomKey(KEY_BK11M_MSTD, machine::Rom("b11m_mstd.rom"));
    for (unsigned k : {KEY_PAGE12_1, KEY_PAGE12_2, KEY_PAGE13_1, KEY_PAGE13_2}) {
        machine::SetRomKey(k, L"<empty>");
    }
}

// A screen that remembers what the boards told it.
struct FakeScreen : CScreenLink {
    void PrepareScreenLine(int, const uint16_t (&)[32], bool) override {}
    void DrawScreen() override {}
    void SetPaletteOffset(int offset) override { paletteOffset = offset; }
    int paletteOffset = -1;
};

// Counts the CPU's entries through one vector.
struct VectorCounter : CCPUDebugHooks {
    explicit VectorCounter(uint16_t v) : vector(v) {}
    void OnTrapEntry(const CallFrame& f) override {
        if (f.instructionAddress == int32_t(0x10000000 | vector)) {
            ++count;
        }
    }
    uint16_t vector;
    int count = 0;
};

// 512 x 256 monochrome of the 16 KB screen unit `page` of board memory.
inline std::vector<uint8_t> PagePixels(const CBK001001& board, int page) {
    std::vector<uint8_t> px(512 * 256);
    const uint8_t* mem = board.GetMemory() + size_t(page) * 16384;
    for (int y = 0; y < 256; ++y) {
        for (int xb = 0; xb < 64; ++xb) {
            const uint8_t b = mem[y * 64 + xb];
            for (int bit = 0; bit < 8; ++bit) {
                px[size_t(y * 512 + xb * 8 + bit)] = (b >> bit) & 1 ? 255 : 0;
            }
        }
    }
    return px;
}

inline uint64_t PageHash(const CBK001001& board, int page) {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* mem = board.GetMemory() + size_t(page) * 16384;
    for (uint32_t i = 0; i < 16384; ++i) {
        h = (h ^ mem[i]) * 1099511628211ull;
    }
    return h;
}

}  // namespace bk11
