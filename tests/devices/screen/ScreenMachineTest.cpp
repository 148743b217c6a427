// The screen on running machines of the real ROMs: the pictures of
// BK-0010-01 BASIC, BK-0010 FOCAL and the BK-0011M start-up in black and
// white and in colour, the scroll register, and the video capture through
// Debian's ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ScreenRig.h"
#include "core/bk11/Bk11Rig.h"

using namespace screentest;
using machine::Machine;

namespace {

constexpr int kBK0010 = 0, kBK001001 = 1, kBK0011M = 15;

// The texture in black and white must show exactly the bits of screen
// memory: white where a bit is set, the low bit leftmost.
void ExpectTextureIsScreenMemory(CScreenCore& s, const std::vector<uint8_t>& memoryPixels) {
    const uint32_t* px = s.BKTexture().pixels;
    int wrong = 0;
    for (size_t i = 0; i < memoryPixels.size(); ++i) {
        const uint32_t want = memoryPixels[i] ? g_BWPalette[0][1] : g_BWPalette[0][0];
        wrong += px[i] != want;
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from screen memory";
}

struct Rig {
    explicit Rig(int config, bool color) : m(config) {
        DefaultPalettes();
        s.SetColorMode(color);
        s.InitColorTables();
        m.p->SetScreen(&s);
        m.p->ResetMachine();
    }
    ~Rig() { m.p->SetScreen(nullptr); }
    CScreenCore s;
    Machine m;
};

TEST(ScreenMachine, Bk001001BasicInBlackAndWhiteAndColour) {
    REQUIRE_TESTDATA("roms/basic10_1.rom");
    for (bool color : {false, true}) {
        Rig r(kBK001001, color);
        r.m.RunSeconds(3.0);
        MaybeWritePicture(r.s, color ? "basic_colour" : "basic_mono");
        if (!color) {
            ExpectTextureIsScreenMemory(r.s, machine::ScreenPixels(*r.m.p));
            EXPECT_EQ(TopDownHash(r.s), 0x8e54da872baceaabull);
        } else {
            EXPECT_EQ(TopDownHash(r.s), 0x433c1d0b27ffc96full);
        }
    }
}

TEST(ScreenMachine, Bk0010FocalInBlackAndWhiteAndColour) {
    REQUIRE_TESTDATA("roms/focal.rom");
    for (bool color : {false, true}) {
        Rig r(kBK0010, color);
        r.m.RunSeconds(3.0);
        MaybeWritePicture(r.s, color ? "focal_colour" : "focal_mono");
        if (!color) {
            ExpectTextureIsScreenMemory(r.s, machine::ScreenPixels(*r.m.p));
            EXPECT_EQ(TopDownHash(r.s), 0xd063ef0523c8dbd3ull);
        } else {
            EXPECT_EQ(TopDownHash(r.s), 0x59350c439312708bull);
        }
    }
}

TEST(ScreenMachine, Bk0011mStartUpInEveryPalette) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(dir);
    Rig r(kBK0011M, true);
    r.m.RunSeconds(3.0);
    MaybeWritePicture(r.s, "bk0011m_colour");
    const int page = r.m.Board().GetScreenPage();
    const uint8_t* mem = r.m.Board().GetMemory() + size_t(page) * 16384;
    // The raster's picture of the running machine and the page conversion
    // of a stopped one agree.
    const uint64_t raster = TopDownHash(r.s);
    EXPECT_EQ(raster, 0x0810fc1691e9959bull);
    r.s.SetScroll(uint8_t(r.m.Board().GetScroll()), !(r.m.Board().GetScroll() & 01000));
    r.s.PrepareScreen(mem);
    EXPECT_EQ(TopDownHash(r.s), raster);
    // Every palette: each 2-bit code of screen memory is its palette colour.
    for (int p = 0; p < 16; ++p) {
        r.s.SetPaletteOffset(p * 256);
        r.s.PrepareScreen(mem);
        if (p == 3) MaybeWritePicture(r.s, "bk0011m_palette03");
        const uint32_t* px = r.s.BKTexture().pixels;
        int wrong = 0;
        for (int i = 0; i < 16384; ++i) {
            for (int k = 0; k < 4; ++k) {
                const uint32_t want = g_ColorPalettes[p][(mem[i] >> (2 * k)) & 3];
                wrong += px[i * 8 + 2 * k] != want || px[i * 8 + 2 * k + 1] != want;
            }
        }
        EXPECT_EQ(wrong, 0) << "palette " << p;
    }
    // The board's palette register reaches the screen: palette 5 through
    // bits 8-11 of 0177662 (frame interrupt off, bit 14, as the ROM has it).
    int wait = 0;
    r.m.p->BusWriteWord(0177662, 042400, wait);
    EXPECT_EQ(r.s.PaletteOffset(), 5 * 256);
    r.m.RunSeconds(0.1);
    MaybeWritePicture(r.s, "bk0011m_palette05");
    EXPECT_EQ(r.s.BKTexture().pixels[0], g_ColorPalettes[5][mem[0] & 3]);
}

TEST(ScreenMachine, ScrollRegisterMovesThePicture) {
    REQUIRE_TESTDATA("roms/basic10_1.rom");
    Rig r(kBK001001, false);
    r.m.RunSeconds(3.0);
    const std::vector<uint8_t> mem = machine::ScreenPixels(*r.m.p);
    int wait = 0;
    // 0331: display line 0 shows video line 1, display line 255 video line 0.
    r.m.p->BusWriteWord(0177664, 01331, wait);
    r.m.RunSeconds(0.1);
    std::vector<uint8_t> shifted(mem.size());
    for (int y = 0; y < 256; ++y) {
        std::copy_n(&mem[size_t((y + 1) % 256) * 512], 512, &shifted[size_t(y) * 512]);
    }
    ExpectTextureIsScreenMemory(r.s, shifted);
    // Bit 9 clear: only the top quarter is shown, the rest is black.
    r.m.p->BusWriteWord(0177664, 0330, wait);
    r.m.RunSeconds(0.1);
    MaybeWritePicture(r.s, "basic_quarter");
    const uint32_t* px = r.s.BKTexture().pixels;
    int lit = 0;
    for (int i = 64 * 512; i < 256 * 512; ++i) lit += px[i] != 0;
    EXPECT_EQ(lit, 0);
    std::vector<uint8_t> top(mem);
    std::fill(top.begin() + 64 * 512, top.end(), 0);
    for (int i = 0; i < 64 * 512; ++i) ASSERT_EQ(px[i] == g_BWPalette[0][1], top[size_t(i)] != 0) << i;
}

}  // namespace
