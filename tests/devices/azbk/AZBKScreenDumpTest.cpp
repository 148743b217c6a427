// A real BK screen through the AZBK card's BK views: the screen memory a
// BK-0011M shows after booting its own ROMs, put where the card's plane A
// points, drawn by the card in its black-and-white (012100) and four-colour
// (012201) modes, equals the BK screen's own conversion of that memory
// scaled to 1024 x 768: every BK texture pixel two card pixels wide and
// three lines high.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "AZBKRig.h"
#include "core/bk11/Bk11Rig.h"
#include "devices/ScreenCore.h"

using namespace azbktest;

namespace {

struct BKScreen {
    std::vector<uint8_t> page;  // 16 KB of screen memory
    uint16_t palette = 0;       // 0177662 as the program last wrote it
    uint16_t scroll = 0;        // 0177664
};

// The BK-0011M's start-up screen: its ROMs boot to BASIC's title.
BKScreen BootedBK0011M() {
    const auto dir = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(dir);
    machine::Machine m(bk11::kBK0011M);
    m.RunSeconds(3.0);
    BKScreen s;
    const uint8_t* mem = m.Board().GetMemory() + size_t(m.Board().GetScreenPage()) * 16384;
    s.page.assign(mem, mem + 16384);
    s.palette = m.Board().GetPaletteLatch();
    s.scroll = m.Board().GetScroll();
    std::filesystem::remove_all(dir);
    return s;
}

// The card's built-in colours as the BK screen's settings, so both show
// the same colour for the same BK pixel; put back at the end.
struct CardColoursOnTheBKScreen {
    uint32_t bw[2][4], colour[16][4];
    CardColoursOnTheBKScreen() {
        std::memcpy(bw, g_BWPalette, sizeof bw);
        std::memcpy(colour, g_ColorPalettes, sizeof colour);
        const uint32_t b = g_AzbkPalette[336].load(), f = g_AzbkPalette[337].load();
        const uint32_t row0[4] = {b, f, b, f}, row1[4] = {b, b, f, f};
        for (int i = 0; i < 4; ++i) {
            g_BWPalette[0][i] = row0[i];
            g_BWPalette[1][i] = row1[i];
        }
        for (int p = 0; p < 16; ++p) {
            for (int i = 0; i < 4; ++i) g_ColorPalettes[p][i] = g_AzbkPalette[256 + 4 * p + i].load();
        }
    }
    ~CardColoursOnTheBKScreen() {
        std::memcpy(g_BWPalette, bw, sizeof bw);
        std::memcpy(g_ColorPalettes, colour, sizeof colour);
    }
};

// The first card pixel that is not its BK texture pixel, or "".
std::string CompareScaled(const uint32_t* card, const uint32_t* bk) {
    for (int y = 0; y < CAZBK::kHeight; ++y) {
        for (int x = 0; x < CAZBK::kWidth; ++x) {
            const uint32_t got = card[size_t(y) * CAZBK::kWidth + size_t(x)];
            const uint32_t want = bk[size_t(y / 3) * CScreenCore::kBKWidth + size_t(x / 2)];
            if (got != want) {
                char b[96];
                std::snprintf(b, sizeof b, "pixel %d,%d: %08X, the BK screen's %08X", x, y, got, want);
                return b;
            }
        }
    }
    return "";
}

}  // namespace

TEST(AZBKScreenDump, BKViewsEqualTheBKScreensOwnConversion) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const BKScreen bk = BootedBK0011M();
    size_t lit = 0;
    for (uint8_t b : bk.page) lit += b != 0;
    ASSERT_GT(lit, 100u) << "the BK-0011M showed no picture";

    const CardColoursOnTheBKScreen colours;
    CScreenCore screen;
    ASSERT_TRUE(screen.InitColorTables());
    CardMachine m;
    CAZBK& card = *m.card;

    // The screen as booted, and the same memory scrolled and in other
    // palettes (the second screen page, through 0177662 bit 15).
    struct Case {
        uint16_t palette, scroll;
    } cases[] = {
        {bk.palette, bk.scroll},
        {uint16_t(0100000 | 03400), 01047},
        {uint16_t(01400), 01000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "palette " << c.palette << ", scroll " << c.scroll);
        const unsigned p = (c.palette >> 8) & 15;
        const unsigned base = (c.palette & 0100000) ? 034 : 4;
        std::memcpy(card.CardMemory() + size_t(base) * 4096, bk.page.data(), bk.page.size());
        card.CardMemoryChanged();
        m.Write(0177662, c.palette);
        m.Write(0177664, c.scroll);
        screen.SetScroll(uint8_t(c.scroll), (c.scroll & 01000) == 0);
        screen.SetPaletteOffset(int(p) * 256);

        for (bool colour : {false, true}) {
            SCOPED_TRACE(colour ? "colour" : "black and white");
            m.Write(0177230, colour ? 012201 : 012100);
            for (int i = 0; i < CAZBK::kLinesPerFrame; ++i) card.LineTick();
            screen.SetColorMode(colour);
            screen.PrepareScreen(bk.page.data());
            EXPECT_EQ(CompareScaled(card.Texture(), screen.BKTexture().pixels), "");
        }
    }
}
