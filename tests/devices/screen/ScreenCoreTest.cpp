// The screen's pixel logic without a window: tables, word and page
// conversion, afterglow, quarter screen, bottom-up textures, geometry,
// mouse bits and the frame hand-over.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ScreenRig.h"
#include "config/MSF.h"

using namespace screentest;

namespace {

constexpr uint32_t kBlack = 0xFF000000;

struct ScreenTest : ::testing::Test {
    void SetUp() override {
        DefaultPalettes();
        ASSERT_TRUE(s.InitColorTables());
    }
    uint32_t Px(int row, int x) { return s.BKTexture().pixels[row * 512 + x]; }
    // Converts one line whose every word is `word`.
    void Line(int line, uint16_t word, bool quarter = false) {
        uint16_t w[32];
        std::fill(std::begin(w), std::end(w), word);
        s.PrepareScreenLine(line, w, quarter);
    }
    CScreenCore s;
};

TEST_F(ScreenTest, ByteGivesEightPixelsLowBitsLeftmost) {
    // 0201: pair 0 = 01, pairs 1-2 = 00, pair 3 = 10.
    s.PrepareScreenWord(3, 4, 0201);
    const uint32_t* pal = g_ColorPalettes[0];
    const uint32_t colour[8] = {pal[1], pal[1], pal[0], pal[0], pal[0], pal[0], pal[2], pal[2]};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(3, 32 + x), colour[x]) << "pixel " << x;
    // The high byte (0) fills the next eight pixels.
    for (int x = 8; x < 16; ++x) EXPECT_EQ(Px(3, 32 + x), pal[0]);

    s.SetColorMode(false);
    s.PrepareScreenWord(3, 4, 0201);
    const uint32_t bg = g_BWPalette[0][0], fg = g_BWPalette[0][1];
    const uint32_t mono[8] = {fg, bg, bg, bg, bg, bg, bg, fg};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(3, 32 + x), mono[x]) << "pixel " << x;

    // Adaptive: one gray level per pair.
    s.SetAdaptiveMono(true);
    ASSERT_TRUE(s.InitColorTables());
    s.PrepareScreenWord(3, 4, 0201);
    const uint32_t gray[8] = {g_AdaptBWPalette[0][1], g_AdaptBWPalette[0][1], g_AdaptBWPalette[0][0],
                              g_AdaptBWPalette[0][0], g_AdaptBWPalette[0][0], g_AdaptBWPalette[0][0],
                              g_AdaptBWPalette[0][2], g_AdaptBWPalette[0][2]};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(3, 32 + x), gray[x]) << "pixel " << x;
}

TEST_F(ScreenTest, EveryPaletteOfTheBK0011) {
    // 0344 = pairs 0, 1, 2, 3 from the left: the palette's four colours.
    for (int p = 0; p < 16; ++p) {
        s.SetPaletteOffset(p * 256);
        s.PrepareScreenWord(10, 0, 0344 | (0344 << 8));
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(Px(10, x), g_ColorPalettes[p][(x % 8) / 2]) << "palette " << p << " pixel " << x;
        }
    }
}

TEST_F(ScreenTest, AfterglowFadesDarkComponentsByThreeEighths) {
    // A white pixel (every component 255) that the table now gives black.
    Line(5, 0177777);
    ASSERT_EQ(Px(5, 0) & 0xFFFFFF, g_ColorPalettes[0][3] & 0xFFFFFF);
    s.SetColorMode(false);
    Line(5, 0177777);
    ASSERT_EQ(Px(5, 0), 0xFFFFFFFFu);
    s.SetAfterglow(true);
    const int fade[] = {95, 35, 13, 4, 1, 0};
    for (int v : fade) {
        Line(5, 0);
        const uint32_t expect = 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
        EXPECT_EQ(Px(5, 1), expect) << "after fading to " << v;
    }
    // A lit component takes the table's value at once.
    Line(5, 1);
    EXPECT_EQ(Px(5, 0), 0xFFFFFFFFu);
}

TEST_F(ScreenTest, QuarterScreenBlanksOrFadesLinesBelowTheFirstQuarter) {
    s.SetColorMode(false);
    Line(63, 0177777, true);
    Line(64, 0177777, false);
    Line(64 + 100, 0177777, false);
    EXPECT_EQ(Px(63, 0), 0xFFFFFFFFu);  // inside the quarter
    Line(64, 0177777, true);
    EXPECT_EQ(Px(64, 0), 0u);  // all four bytes cleared
    s.SetAfterglow(true);
    Line(164, 0177777, true);
    EXPECT_EQ(Px(164, 7), 0xFF5F5F5Fu);  // 255 -> 95, alpha kept
}

TEST_F(ScreenTest, PageConversionFollowsTheScrollByte) {
    std::vector<uint8_t> page(16384);
    for (int line = 0; line < 256; ++line) std::memset(&page[line * 64], line, 64);
    s.SetColorMode(false);
    const uint32_t* mono = g_BWPalette[0];
    // Line n of the page holds the byte n: its pixels spell the number.
    auto showsLine = [&](int row, int video) {
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t want = (video >> bit) & 1 ? mono[1] : mono[0];
            if (Px(row, bit) != want) return false;
        }
        return true;
    };
    s.SetScroll(0330, false);
    s.PrepareScreen(page.data());
    EXPECT_TRUE(showsLine(0, 0));
    EXPECT_TRUE(showsLine(255, 255));
    s.SetScroll(0331, false);
    s.PrepareScreen(page.data());
    EXPECT_TRUE(showsLine(0, 1));
    EXPECT_TRUE(showsLine(255, 0));

    s.SetScroll(0330, true);
    s.PrepareScreen(page.data());
    EXPECT_TRUE(showsLine(63, 63));
    for (int row = 64; row < 256; ++row) {
        for (int x = 0; x < 512; x += 37) ASSERT_EQ(Px(row, x), 0u) << "row " << row;
    }
}

TEST_F(ScreenTest, BottomUpTextureStillGivesTopRowFirstPictures) {
    s.SetBottomUp(true);
    s.SetColorMode(false);
    Line(0, 0177777);
    for (int l = 1; l < 256; ++l) Line(l, 0);
    EXPECT_EQ(Px(255, 0), 0xFFFFFFFFu);  // display line 0 is the last row
    EXPECT_EQ(Px(0, 0), kBlack);
    DibPicture pic;
    ASSERT_TRUE(s.GetScreenshot(pic));
    EXPECT_EQ(pic.header.biWidth, 512);
    EXPECT_EQ(pic.header.biHeight, -256);
    EXPECT_EQ(pic.header.biBitCount, 32);
    ASSERT_EQ(pic.pixels.size(), 512u * 256 * 4);
    uint32_t first, last;
    std::memcpy(&first, pic.pixels.data(), 4);
    std::memcpy(&last, pic.pixels.data() + 255 * 2048, 4);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(last, kBlack);
}

TEST(ScreenGeometry, FullScreenViewportAndLayout) {
    struct V {
        int w, h;
        VelmarRect r;
    };
    for (const V& c : {V{1920, 1080, {240, 0, 1440, 1080}}, V{1280, 1024, {0, 32, 1280, 960}},
                       V{1080, 1920, {0, 555, 1080, 810}}, V{1024, 768, {0, 0, 1024, 768}}}) {
        EXPECT_EQ(FullScreenViewport(c.w, c.h), c.r) << c.w << "x" << c.h;
    }
    struct L {
        int w, h, dpi;
        VelmarRect r;
    };
    for (const L& c : {L{2000, 900, 96, {488, 66, 1024, 768}}, L{800, 900, 96, {0, 150, 800, 600}},
                       L{3000, 2000, 192, {476, 232, 2048, 1536}}, L{1, 1, 96, {0, 0, 1, 0}}}) {
        EXPECT_EQ(ScreenLayout(c.w, c.h, c.dpi, c.dpi), c.r) << c.w << "x" << c.h << " at " << c.dpi;
    }
    // A picture of the size and aspect the shell chose: square, 2:1.
    EXPECT_EQ(ScreenLayout(800, 900, 96, 96, 512, 512), (VelmarRect{144, 194, 512, 512}));
    EXPECT_EQ(ScreenLayout(600, 400, 96, 96, 1024, 512), (VelmarRect{0, 50, 600, 300}));
    EXPECT_EQ(MulDiv(1024, 120, 96), 1280);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);  // rounds half away from zero
}

TEST(ScreenMouse, MovementBitsLastOneTimerPeriod) {
    CScreenCore s;
    s.MouseMove(100, 100);
    s.MouseTimer();
    s.MouseMove(90, 95);  // left and up
    EXPECT_EQ(s.MouseState(), MOUSE_LEFT | MOUSE_UP);
    EXPECT_EQ(s.MouseState(), 011);
    s.MouseButton(true, true);
    s.MouseButton(false, true);
    s.MouseTimer();
    EXPECT_EQ(s.MouseState(), 0140);  // buttons stay, movement is forgotten
    s.MouseMove(95, 99);
    EXPECT_EQ(s.MouseState(), 0140 | MOUSE_RIGHT | MOUSE_DOWN);
    s.MouseButton(true, false);
    EXPECT_EQ(s.MouseState(), 0100 | MOUSE_RIGHT | MOUSE_DOWN);

    // The strobe is the rising edge of bit 3 of the port.
    uint16_t in = 0;
    EXPECT_TRUE(s.MouseStrobe(010, in));
    EXPECT_EQ(in, s.MouseState());
    EXPECT_FALSE(s.MouseStrobe(010, in));  // still high
    EXPECT_FALSE(s.MouseStrobe(0, in));
    EXPECT_TRUE(s.MouseStrobe(014, in));
}

struct CountingPresenter : CScreenPresenter {
    void FrameReady() override { ++frames; }
    int frames = 0;
};

// The window takes a finished frame: the rows that differ from the one it
// showed before.
std::array<uint64_t, CScreenCore::kRowWords> TakeFrame(CScreenCore& s, int index) {
    uint64_t r[CScreenCore::kRowWords];
    auto lock = s.LockShown();
    s.TakeFrame(index, r);
    std::array<uint64_t, CScreenCore::kRowWords> out;
    std::copy(std::begin(r), std::end(r), out.begin());
    return out;
}

TEST_F(ScreenTest, FramesAreHandedOverOnlyWhenTheWindowWantsOne) {
    CountingPresenter p;
    s.SetPresenter(&p);
    s.SetColorMode(false);
    Line(7, 0177777);
    s.DrawScreen(true, 0);
    EXPECT_EQ(p.frames, 1);
    TakeFrame(s, 0);
    EXPECT_EQ(s.ShownTexture(0)->pixels[7 * 512], 0xFFFFFFFFu);
    // Not painted yet: no second copy, but the frame still counts.
    Line(7, 0);
    s.DrawScreen(true, 0);
    EXPECT_EQ(p.frames, 1);
    s.RequestFrame();
    {
        // The window is painting: the emulation thread does not wait.
        auto lock = s.LockShown();
        s.DrawScreen(true, 0);
        EXPECT_EQ(p.frames, 1);
    }
    s.DrawScreen(true, 0);
    EXPECT_EQ(p.frames, 2);
    // What the window shows stays until it takes the frame: it paints from
    // it whenever it must, without a copy of its own.
    const uint32_t* shownBefore = s.ShownTexture(0)->pixels;
    EXPECT_EQ(shownBefore[7 * 512], 0xFFFFFFFFu);
    TakeFrame(s, 0);
    EXPECT_EQ(s.ShownTexture(0)->pixels[7 * 512], kBlack);
    EXPECT_NE(s.ShownTexture(0)->pixels, shownBefore);
    // Nothing new: taking swaps nothing.
    EXPECT_EQ(TakeFrame(s, 0), (std::array<uint64_t, CScreenCore::kRowWords>{}));
    EXPECT_EQ(s.ShownTexture(0)->pixels[7 * 512], kBlack);
    // A draw for the texture that is not current counts nothing.
    s.DrawScreen(true, 1);
    EXPECT_EQ(s.TakeFrameCount(), 4);
    s.SelectTexture(1);
    s.DrawScreen(true, 0);
    EXPECT_EQ(s.TakeFrameCount(), 0);
    s.SetPresenter(nullptr);
}

// The window's copy is brought up by the rows converted since the last
// one, or whole after anything that redraws every row: after each hand-over
// it must be the texture.
TEST_F(ScreenTest, EveryHandedOverFrameIsTheWholeTexture) {
    CountingPresenter p;
    s.SetPresenter(&p);
    auto handOver = [&](const char* what) {
        s.RequestFrame();
        s.DrawScreen(true, 0);
        TakeFrame(s, 0);
        auto lock = s.LockShown();
        const Velmar_t& t = s.BKTexture();
        const Velmar_t& shown = *s.ShownTexture(0);
        for (int i = 0; i < 512 * 256; ++i) {
            ASSERT_EQ(shown.pixels[i], t.pixels[i]) << what << ": row " << i / 512 << " pixel " << i % 512;
        }
    };
    for (int l = 0; l < 256; ++l) Line(l, uint16_t(l * 0401));
    handOver("first frame");
    Line(5, 0123456);
    Line(64, 0111111);
    Line(255, 0177777);
    handOver("three lines changed");
    s.PrepareScreenWord(130, 10, 0052525);
    handOver("one word");
    handOver("nothing changed");
    // Two frames finished before the window takes one: the second copy is
    // the one taken.
    Line(17, 0070707);
    s.RequestFrame();
    s.DrawScreen(true, 0);
    Line(18, 0070707);
    handOver("two frames, one taken");
    s.SetBottomUp(true);
    for (int l = 0; l < 256; ++l) Line(l, uint16_t(l * 0401));
    Line(63, 0);
    handOver("bottom-up");
    std::vector<uint8_t> page(16384);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7);
    s.PrepareScreen(page.data());
    handOver("a page conversion");
    s.SetPaletteOffset(256);
    Line(9, 0134);
    handOver("another palette");
    s.SetPresenter(nullptr);
}

// A still picture costs the window nothing: a frame is handed over only
// when a pixel changed, and the window is told which rows to draw again.
TEST_F(ScreenTest, OnlyChangedPicturesAndRowsReachTheWindow) {
    CountingPresenter p;
    s.SetPresenter(&p);
    using Rows = std::array<uint64_t, CScreenCore::kRowWords>;
    auto drawRows = [&](int index) { return TakeFrame(s, index); };
    auto frame = [&] {
        s.RequestFrame();
        s.DrawScreen(true, 0);
    };
    Line(7, 0125252);
    Line(200, 0);
    frame();
    EXPECT_EQ(p.frames, 1);
    const Rows all = drawRows(0);  // the first copy: every row
    EXPECT_EQ(all[0], ~uint64_t(0));
    EXPECT_EQ(all[3], ~uint64_t(0));

    frame();
    Line(7, 0125252);  // converted again, the same pixels
    frame();
    EXPECT_EQ(p.frames, 1);

    Line(9, 0177777);
    Line(200, 0);  // the same again
    frame();
    EXPECT_EQ(p.frames, 2);
    EXPECT_EQ(drawRows(0), (Rows{uint64_t(1) << 9}));
    // Two frames finished before the window takes one: the rows of both.
    Line(20, 0177777);
    frame();
    Line(21, 0177777);
    frame();
    EXPECT_EQ(p.frames, 4);
    EXPECT_EQ(drawRows(0), (Rows{uint64_t(3) << 20}));

    // A change of texture hands the new one over whole; the AZBK card's
    // picture then only when the card drew, with the rows that differ.
    for (int i = 0; i < 1024 * 768; ++i) s.AZBKPixels()[i] = uint32_t(i) * 2654435761u;
    ASSERT_NE(s.SelectTexture(1), nullptr);
    s.RequestFrame();
    s.PresentAZBK(false);
    EXPECT_EQ(p.frames, 5);
    EXPECT_EQ(drawRows(1)[11], ~uint64_t(0));
    s.RequestFrame();
    s.PresentAZBK(false);
    EXPECT_EQ(p.frames, 5);
    s.AZBKPixels()[700 * 1024 + 5] ^= 0xFFFFFF;
    s.PresentAZBK(true);
    EXPECT_EQ(p.frames, 6);
    Rows one{};
    one[700 / 64] = uint64_t(1) << (700 % 64);
    EXPECT_EQ(drawRows(1), one);
    {
        // Only that row is drawn again, yet the copy shown is the card's
        // whole picture, also where the copy filled this time had not been
        // filled before.
        auto lock = s.LockShown();
        const Velmar_t& shown = *s.ShownTexture(1);
        EXPECT_EQ(std::memcmp(shown.pixels, s.AZBKPixels(), size_t(shown.size)), 0);
    }
    s.SetPresenter(nullptr);
}

TEST_F(ScreenTest, LinesAreDroppedNotWaitedForWhileTheUIHoldsTheTables) {
    // A line converted while the UI rebuilds the tables would mix old and
    // new colours; it is dropped instead, and the emulation thread never
    // blocks. Two threads hammer the two sides; the conversion must neither
    // deadlock nor tear a line.
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            s.SetColorMode(i & 1);
            s.InitColorTables();
        }
    });
    for (int f = 0; f < 2000; ++f) Line(f & 255, 0125252);
    stop = true;
    ui.join();
    // Every converted line is wholly one mode's.
    for (int row = 0; row < 256; ++row) {
        for (int x = 0; x < 512; x += 2) ASSERT_EQ(Px(row, x), Px(row, x & 7)) << "row " << row << " torn";
    }
}

}  // namespace

namespace {
// A line the same as last frame is not converted again; whatever changes
// the picture of the same words (palette, mode, tables, afterglow, blank,
// a page conversion, a single word) makes it converted again.
TEST_F(ScreenTest, UnchangedLinesKeepTheirPixelsAndChangesShow) {
    auto expectLine = [&](int line, uint16_t word, const char* what) {
        CScreenCore ref;
        ref.SetColorMode(s.ColorMode());
        ref.SetPaletteOffset(s.PaletteOffset());
        ref.InitColorTables();
        ref.PrepareScreenWord(line, 0, word);
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Px(line, x), ref.BKTexture().pixels[line * 512 + x]) << what << " " << x;
    };
    Line(20, 0125252);
    Line(20, 0125252);
    expectLine(20, 0125252, "same words");
    s.SetPaletteOffset(3 * 256);
    Line(20, 0125252);
    expectLine(20, 0125252, "palette");
    s.SetColorMode(false);
    Line(20, 0125252);
    expectLine(20, 0125252, "monochrome");
    Line(20, 0125252, false);
    Line(100, 0125252, true);   // blank below the quarter
    Line(100, 0125252, false);  // shown again
    EXPECT_NE(Px(100, 1), 0u);
    std::vector<uint8_t> page(16384, 0);
    s.PrepareScreen(page.data());  // the page conversion overwrote the texture
    Line(20, 0125252);
    expectLine(20, 0125252, "after a page conversion");
    s.PrepareScreenWord(20, 0, 0);
    Line(20, 0125252);
    expectLine(20, 0125252, "after a single word");
}
}  // namespace

namespace {
// The raster hands over the lines it fetched late as one run straight from
// video memory: every mode must give the pixels of the same lines handed
// over one by one, also where a later run repeats most lines (kept) and
// changes a few, and where the run reaches below the quarter screen.
TEST_F(ScreenTest, RunsOfLinesGiveThePixelsOfSingleLines) {
    struct Case {
        const char* name;
        bool colour, afterglow, bottomUp, quarter;
        int paletteOffset;
    } cases[] = {
        {"colour", true, false, false, false, 0},
        {"monochrome, bottom-up", false, false, true, false, 0},
        {"palette 5, quarter screen", true, false, false, true, 5 * 256},
        {"afterglow", true, true, false, false, 0},
    };
    std::vector<uint8_t> video(256 * 64);
    uint32_t seed = 12345;
    for (uint8_t& b : video) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScreenCore run, one;
        for (CScreenCore* x : {&run, &one}) {
            x->SetColorMode(c.colour);
            x->SetAfterglow(c.afterglow);
            x->SetBottomUp(c.bottomUp);
            x->SetPaletteOffset(c.paletteOffset);
            ASSERT_TRUE(x->InitColorTables());
        }
        auto feed = [&](int line, int count) {
            run.PrepareScreenLines(line, count, video.data() + 64 * line, c.quarter);
            for (int i = 0; i < count; ++i) {
                uint16_t words[32];
                std::memcpy(words, video.data() + 64 * (line + i), sizeof words);
                one.PrepareScreenLine(line + i, words, c.quarter);
            }
        };
        const Velmar_t& a = run.BKTexture();
        const Velmar_t& b = one.BKTexture();
        auto same = [&](const char* frame) {
            for (int i = 0; i < 512 * 256; ++i) {
                ASSERT_EQ(a.pixels[i], b.pixels[i]) << frame << ", row " << i / 512 << " pixel " << i % 512;
            }
        };
        feed(0, 256);
        same("first frame");
        // The next frame: a few bytes changed (one in each quarter of a
        // line somewhere), handed over in uneven runs.
        video[64 * 3 + 5] ^= 0xFF;
        video[64 * 7 + 20] ^= 0x01;
        video[64 * 100 + 47] ^= 0x40;
        video[64 * 200] ^= 0x0F;
        video[64 * 255 + 63] ^= 0x80;
        feed(0, 1);
        feed(1, 130);
        feed(131, 125);
        same("second frame");
        // A line drawn word by word no longer matches the words it was made
        // from: a run converts it again, also where it lies among lines
        // looked at together.
        const uint32_t drawn = ~uint32_t(video[64 * 12 + 10] | (video[64 * 12 + 11] << 8)) & 0xFFFF;
        for (CScreenCore* x : {&run, &one}) x->PrepareScreenWord(12, 10, drawn);
        feed(0, 256);
        same("a line drawn word by word, then the frame again");
        {
            // A hardware scroll by 10 lines with the line at the new bottom
            // cleared, as a text screen scrolls: the raster hands over the
            // lines from the scrolled address up to the wrap of video memory,
            // then the rest from its start. Rows that still hold the pixels of
            // a line's words are copied; one whose words changed is not.
            std::vector<uint8_t> before = video;
            std::fill(video.begin() + 64 * 5, video.begin() + 64 * 6, uint8_t(0));
            video[64 * 120 + 33] ^= 0x22;
            auto feedScrolled = [&](int from, int count, int first) {
                run.PrepareScreenLines(from, count, video.data() + 64 * first, c.quarter);
                for (int i = 0; i < count; ++i) {
                    uint16_t words[32];
                    std::memcpy(words, video.data() + 64 * (first + i), sizeof words);
                    one.PrepareScreenLine(from + i, words, c.quarter);
                }
            };
            feedScrolled(0, 246, 10);
            feedScrolled(246, 10, 0);
            same("a scrolled frame");
            video = before;
        }
        feed(0, 256);
        same("the frame before the scroll again");
        if (!c.afterglow) {
            // Both ways pass over unchanged lines: a screen that has seen
            // only this frame shows what they must show.
            CScreenCore fresh;
            fresh.SetColorMode(c.colour);
            fresh.SetBottomUp(c.bottomUp);
            fresh.SetPaletteOffset(c.paletteOffset);
            ASSERT_TRUE(fresh.InitColorTables());
            fresh.PrepareScreenLines(0, 256, video.data(), c.quarter);
            for (int i = 0; i < 512 * 256; ++i) {
                ASSERT_EQ(a.pixels[i], fresh.BKTexture().pixels[i]) << "row " << i / 512 << " pixel " << i % 512;
            }
        }
        if (!c.afterglow) {
            // The same words under another palette are converted again.
            for (CScreenCore* x : {&run, &one}) x->SetPaletteOffset(c.paletteOffset + 256);
            feed(0, 256);
            same("another palette");
        }
        // The changed bytes are in the picture, not the first frame's.
        const int row3 = c.bottomUp ? 255 - 3 : 3;
        CScreenCore fresh;
        fresh.SetColorMode(c.colour);
        fresh.SetBottomUp(c.bottomUp);
        fresh.SetPaletteOffset(run.PaletteOffset());
        ASSERT_TRUE(fresh.InitColorTables());
        fresh.PrepareScreenWord(3, 4, uint32_t(video[64 * 3 + 4] | (video[64 * 3 + 5] << 8)));
        if (!c.afterglow) {
            for (int x = 32; x < 48; ++x) {
                EXPECT_EQ(a.pixels[row3 * 512 + x], fresh.BKTexture().pixels[row3 * 512 + x]) << x;
            }
        }
    }
}
}  // namespace
