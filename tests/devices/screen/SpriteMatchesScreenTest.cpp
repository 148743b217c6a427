// The sprite viewer's picture of a real BK screen dump, 512 pixels wide,
// is the screen's own conversion of the same page, in every mode.
#include <gtest/gtest.h>

#include "ScreenRig.h"
#include "core/bk11/Bk11Rig.h"

using namespace screentest;

TEST(SpriteMatchesScreen, RealScreenDumpInEveryPaletteAndMode) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(dir);
    machine::Machine m(15);
    m.RunSeconds(3.0);
    const uint8_t* page = m.Board().GetMemory() + size_t(m.Board().GetScreenPage()) * 16384;
    std::vector<uint8_t> dump(page, page + 16384);

    DefaultPalettes();
    CScreenCore screen;
    screen.SetScroll(0330, false);
    CSpriteTables tables;
    std::vector<uint32_t> sprite(512 * 256);
    for (bool half : {false, true}) {
        screen.SetAdaptiveMono(half);
        ASSERT_TRUE(screen.InitColorTables());
        tables.Build(EmulatorSpritePalettes(), half);
        for (bool color : {true, false}) {
            screen.SetColorMode(color);
            for (int p = 0; p < 16; ++p) {
                screen.SetPaletteOffset(p * 256);
                screen.PrepareScreen(dump.data());
                ASSERT_EQ(SpriteRows(dump.size(), SpriteWidth(512, 1)), 256);
                RenderSprites(tables, dump.data(), dump.size(), color, p, 512, 256, sprite.data());
                const uint32_t* tex = screen.BKTexture().pixels;
                int wrong = 0;
                for (size_t i = 0; i < sprite.size(); ++i) wrong += sprite[i] != (tex[i] & 0xFFFFFF);
                EXPECT_EQ(wrong, 0) << "palette " << p << (color ? " colour" : " black and white")
                                    << (half ? " half resolution" : "");
                if (!color) break;  // black and white is the same in every palette
            }
        }
    }
}

TEST(SpriteLayout, WidthAndRows) {
    EXPECT_EQ(SpriteWidth(512, 1), 512);
    EXPECT_EQ(SpriteWidth(70, 1), 64);
    EXPECT_EQ(SpriteWidth(5, 1), 8);    // narrower than a byte: still one byte a line
    EXPECT_EQ(SpriteWidth(30, 4), 8);
    EXPECT_EQ(SpriteWidth(1030, 2), 512);
    EXPECT_EQ(SpriteRows(100, 64), 13);  // 8 bytes a line: 12 full lines and 4 bytes
    EXPECT_EQ(SpriteRows(0, 64), 0);
    EXPECT_EQ(SpriteRows(16384, 512), 256);

    CSpriteTables t;
    t.Build(ExplorerSpritePalettes(), false);
    std::vector<uint8_t> bytes(100, 0377);
    std::vector<uint32_t> px(64 * 13, 0x123456);
    RenderSprites(t, bytes.data(), bytes.size(), false, 0, 64, 13, px.data());
    for (int x = 0; x < 64; ++x) EXPECT_EQ(px[12 * 64 + x], x < 32 ? 0xFFFFFFu : 0u) << x;
    // Half resolution: each pair of bits one gray level.
    t.Build(ExplorerSpritePalettes(), true);
    const uint8_t b = 0b11100100;  // pairs 0, 1, 2, 3 from the left
    const uint32_t gray[8] = {0, 0, 0x555555, 0x555555, 0xA9A9A9, 0xA9A9A9, 0xFFFFFF, 0xFFFFFF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.Pixels(false, 7, b)[i], gray[i]);
}
