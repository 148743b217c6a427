// Real BK screens through the AZBK card's BK views: the screen memory a
// BK-0011M shows after booting its own ROMs, and the title picture a game
// draws, each put where the card's plane A points, drawn by the card in its black-and-white (012100) and four-colour
// (012201) modes, equals the BK screen's own conversion of that memory
// scaled to 1024 x 768: every BK texture pixel two card pixels wide and
// three lines high.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AZBKRig.h"
#include "core/bk11/Bk11Rig.h"
#include "devices/screen/ScreenCore.h"

using namespace azbktest;

namespace {

struct BKScreen {
    std::vector<uint8_t> page;  // 16 KB of screen memory
    uint16_t palette = 0;       // 0177662 as the program last wrote it
    uint16_t scroll = 0;        // 0177664
};

// The BK-0011M's start-up screen (its ROMs boot to BASIC's title), or,
// with a program, the 16 KB it drew at 040000-077777 in `seconds` after
// BASIC started it.
BKScreen RealBK0011MScreen(const char* program = nullptr, double seconds = 0) {
    const auto dir = bk11::ScratchDir();
    bk11::UseRealBK11MRoms(dir);
    machine::Machine m(bk11::kBK0011M);
    m.RunSeconds(3.0);
    BKScreen s;
    if (program) {
        const auto bin = testdata::ReadAll(testdata::Path(program));
        const uint16_t load = uint16_t(bin[0] | bin[1] << 8), length = uint16_t(bin[2] | bin[3] << 8);
        for (size_t i = 0; i < length && 4 + i < bin.size(); ++i) m.p->PokeByte(uint16_t(load + i), bin[4 + i]);
        m.Cpu().SetPC(load);
        m.RunSeconds(seconds);
        for (uint16_t a = 040000; a < 0100000; ++a) s.page.push_back(m.p->PeekByte(a));
    } else {
        const uint8_t* mem = m.Board().GetMemory() + size_t(m.Board().GetScreenPage()) * 16384;
        s.page.assign(mem, mem + 16384);
    }
    s.palette = m.Board().GetPaletteLatch();
    s.scroll = m.Board().GetScroll();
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
    REQUIRE_TESTDATA("programs/games/KLADJ.BIN");
    const BKScreen basic = RealBK0011MScreen();
    const BKScreen game = RealBK0011MScreen("programs/games/KLADJ.BIN", 4.0);
    // The game's picture has all four pixel codes, so the order of the bits
    // within a pixel shows in both views.
    for (const BKScreen* s : {&basic, &game}) {
        size_t codes[4] = {};
        for (uint8_t b : s->page) {
            for (int k = 0; k < 4; ++k) ++codes[(b >> (2 * k)) & 3];
        }
        ASSERT_GT(codes[3], 500u) << "no picture";
        if (s == &game) {
            ASSERT_GT(std::min(codes[1], codes[2]), 1000u) << "the game drew no colours";
        }
    }

    const CardColoursOnTheBKScreen colours;
    CScreenCore screen;
    ASSERT_TRUE(screen.InitColorTables());
    CardMachine m;
    CAZBK& card = *m.card;

    // Each screen as the BK-0011M left it, and scrolled, in other palettes
    // and from the second screen page (0177662 bit 15).
    struct Case {
        const BKScreen& bk;
        uint16_t palette, scroll;
    } cases[] = {
        {basic, basic.palette, basic.scroll},
        {game, game.palette, game.scroll},
        {game, uint16_t(0100000 | 03400), 01047},
        {game, uint16_t(01400), 01000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (&c.bk == &basic ? "BASIC" : "game") << std::oct << ", palette "
                                        << c.palette << ", scroll " << c.scroll);
        const unsigned p = (c.palette >> 8) & 15;
        const unsigned base = (c.palette & 0100000) ? 034 : 4;
        std::memcpy(card.CardMemory() + size_t(base) * 4096, c.bk.page.data(), c.bk.page.size());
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
            screen.PrepareScreen(c.bk.page.data());
            EXPECT_EQ(CompareScaled(card.Texture(), screen.BKTexture().pixels), "");
        }
    }
}
