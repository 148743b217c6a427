// The AZBK card's picture: every pixel format against pixels worked out
// here one by one, the frame's timing and what a line costs when nothing
// changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "AZBKRig.h"
#include "core/MemoryAccess.h"

using namespace azbktest;

namespace {

void Fill(uint8_t* mem, uint32_t seed) {
    // Every word of the first 1.5 MB and of the last 512 KB different.
    uint32_t x = seed;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return uint16_t(x >> 12);
    };
    for (uint32_t w = 0; w < 0xC0000; ++w) memaccess::StoreWord(mem + 2 * w, next());
    for (uint32_t w = 0xFC0000; w < 0x1000000; ++w) memaccess::StoreWord(mem + 2 * w, next());
}

void RunFrame(CAZBK& c) {
    for (int i = 0; i < CAZBK::kLinesPerFrame; ++i) c.LineTick();
}

struct Look {
    uint16_t mode;
    uint16_t base[3];
    uint16_t lineOffset[3];
    uint8_t wordOffset[3];
    unsigned bkPalette;
};

// The colour of texture pixel (x, y), from card memory and the registers,
// one pixel at a time.
uint32_t ExpectedPixel(const uint8_t* mem, const Look& l, int x, int y) {
    static const unsigned kSize[16] = {6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,
                                       98304,  131072, 196608, 262144, 262144, 262144, 262144, 262144};
    const unsigned format = l.mode & 7;
    const unsigned width = 32u << ((l.mode >> 3) & 3);
    const unsigned hrep = 1u << ((l.mode >> 6) & 3);
    const unsigned vrep = ((l.mode >> 9) & 3) + 1;
    const unsigned lines = kSize[l.mode >> 12] / width;
    const unsigned bits = (format & 3) == 0 ? 1 : (format & 3) == 1 ? 2 : (format & 3) == 2 ? 4 : 8;
    const unsigned source = unsigned(y) / vrep;
    const unsigned pixel = unsigned(x) / hrep;  // pixel of the source line
    const unsigned word = pixel * bits / 16, shift = pixel * bits % 16;
    unsigned v[3] = {};
    for (int k = 0; k < (format >= 4 ? 3 : 1); ++k) {
        const uint64_t row = (l.lineOffset[k] + source) % lines;
        const uint64_t addr = (uint64_t(l.base[k]) * 2048 + row * width + (l.wordOffset[k] + word) % width) % 0x1000000;
        v[k] = (memaccess::LoadWord(mem + addr * 2) >> shift) & ((1u << bits) - 1);
    }
    const unsigned a = v[0], b = v[1], c = v[2], p = l.bkPalette;
    unsigned entry = 0;
    switch (format) {
    case 0: entry = a ? 337 : 336; break;
    case 1: entry = 256 + p * 4 + a; break;
    case 2: entry = 320 + a; break;
    case 3: entry = a; break;
    case 4: entry = a * 4 + b * 2 + c; break;
    case 5:
        if (a) entry = 256 + p * 4 + a;
        else if (b) entry = 256 + ((p + 1) % 16) * 4 + b;
        else entry = 256 + ((p + 2) % 16) * 4 + c;
        break;
    case 6: entry = a ? a : b ? 16 + b : 32 + c; break;
    case 7: entry = a ? a : b ? b : c; break;
    }
    return g_AzbkPalette[entry].load();
}

void Apply(CardMachine& m, const Look& l) {
    m.Write(0177662, uint16_t(l.bkPalette << 8));  // the BK palette (plane A base 4)
    m.Write(0177230, l.mode);
    m.Write(0177232, l.base[0]);
    m.Write(0177240, l.base[1]);
    m.Write(0177242, l.base[2]);
    m.Write(0177250, l.lineOffset[0]);
    m.Write(0177246, l.lineOffset[1]);
    m.Write(0177244, l.lineOffset[2]);
    m.Write(0177252, l.wordOffset[0]);
    m.Write(0177254, l.wordOffset[1]);
    m.Write(0177256, l.wordOffset[2]);
}

// The first differing pixel, or "" when the picture is as expected.
std::string Compare(const CardMachine& m, const Look& l) {
    const uint32_t* t = m.card->Texture();
    for (int y = 0; y < CAZBK::kHeight; ++y) {
        for (int x = 0; x < CAZBK::kWidth; ++x) {
            const uint32_t want = ExpectedPixel(m.card->GetMemory(), l, x, y);
            const uint32_t got = t[size_t(y) * CAZBK::kWidth + size_t(x)];
            if (got != want) {
                char b[96];
                std::snprintf(b, sizeof b, "pixel %d,%d: %08X, expected %08X", x, y, got, want);
                return b;
            }
        }
    }
    return "";
}

}  // namespace

TEST(AZBKVideo, PaletteStartsWithItsTables) {
    ResetAzbkPalette();
    const struct {
        int entry;
        uint32_t colour;
    } cases[] = {
        {0, 0xFF000000}, {31, 0xFFF8F8F8}, {16, 0xFF808080}, {32, 0xFF000000}, {33, 0xFF0000F8},
        {38, 0xFFF8F800}, {39, 0xFFF8F8F8}, {40, 0xFF000000}, {40 + 36 * 5 + 6 * 3 + 1, 0xFFF89830},
        {255, 0xFFF8F8F8}, {256, 0xFF000000}, {257, 0xFF0000F8}, {256 + 4 * 9 + 2, 0xFF9800F8},
        {256 + 4 * 15 + 3, 0xFFF8F8F8}, {320, 0xFF000000}, {326, 0xFFA85000}, {328, 0xFF505050},
        {335, 0xFFF8F8F8}, {336, 0xFF000080}, {337, 0xFFF8F8F8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(g_AzbkPalette[size_t(c.entry)].load(), c.colour);
    }
}

// Every pixel format, with plane bases (also ones that wrap past the end of
// card memory), line offsets, word offsets and buffer sizes.
TEST(AZBKVideo, EveryFormatByTable) {
    CardMachine m;
    Fill(m.card->CardMemory(), 7);
    const struct {
        const char* name;
        Look look;
    } cases[] = {
        {"the BK screen, mono", {012100, {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, 0}},
        {"the BK screen, four colours", {012201, {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, 3}},
        {"format 0 offsets", {012100, {077, 4, 4}, {0777, 0, 0}, {0377, 0, 0}, 0}},
        {"format 1 palette 15", {012201, {0200, 4, 4}, {5, 0, 0}, {31, 0, 0}, 15}},
        {"format 2, 16 colours", {2 | 1 << 3 | 2 << 6 | 0 << 9 | 3 << 12, {0300, 4, 4}, {17, 0, 0}, {70, 0, 0}, 0}},
        {"format 3, the start-up picture's mode", {063223, {040, 4, 4}, {0, 0, 0}, {0, 0, 0}, 0}},
        {"format 3, 64 words fill a line", {3 | 3 << 3 | 3 << 6 | 1 << 9 | 11 << 12, {0100, 4, 4}, {3, 0, 0}, {250, 0, 0}, 0}},
        {"format 4, three planes of one bit", {4 | 1 << 6 | 2 << 9 | 1 << 12, {010, 020, 030}, {1, 2, 3}, {4, 5, 6}, 0}},
        {"format 5, three planes of two bits", {5 | 1 << 3 | 1 << 6 | 2 << 12, {050, 060, 070}, {0, 9, 0777}, {0, 63, 1}, 14}},
        {"format 6, three planes of four bits", {6 | 2 << 3 | 1 << 6 | 1 << 9 | 4 << 12, {0100, 0140, 0200}, {7, 0, 300}, {0, 127, 200}, 0}},
        {"format 7, buffer size 15 is as 11", {7 | 3 << 3 | 1 << 6 | 3 << 9 | 15 << 12, {4, 0100, 0200}, {0, 1000 & 0777, 77}, {255, 1, 0}, 0}},
        {"planes past the end of card memory wrap", {7 | 3 << 3 | 1 << 6 | 11 << 12, {017777, 017770, 017700}, {0777, 0, 511}, {0, 0, 0}, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(m, c.look);
        RunFrame(*m.card);
        EXPECT_EQ(Compare(m, c.look), "");
    }
}

// A mode whose words give fewer than 1024 pixels leaves the rest of each
// line as the line buffer held it: the right half of the last line drawn
// in the full mode before.
TEST(AZBKVideo, AShortLineKeepsTheRestOfTheBuffer) {
    CardMachine m;
    Fill(m.card->CardMemory(), 11);
    RunFrame(*m.card);  // 012100: 1024 pixels a line
    const uint32_t* t = m.card->Texture();
    std::vector<uint32_t> last(t + size_t(767) * 1024, t + size_t(768) * 1024);
    m.Write(0177230, 012000);  // horizontal repeat 1: 512 pixels
    RunFrame(*m.card);
    const Look half{012000, {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, 0};
    for (int y : {0, 1, 300, 767}) {
        for (int x = 0; x < 1024; x += 7) {
            const uint32_t got = t[size_t(y) * 1024 + size_t(x)];
            ASSERT_EQ(got, x < 512 ? ExpectedPixel(m.card->GetMemory(), half, x, y) : last[size_t(x)]) << x << "," << y;
        }
    }
}

// The BK's quarter screen (bit 9 of 0177664 clear): texture lines past 192
// are dark.
TEST(AZBKVideo, QuarterScreenDarkensTheRest) {
    CardMachine m;
    Fill(m.card->CardMemory(), 3);
    m.card->WriteWord(0177664, 0330);  // the board's too; the card follows it
    RunFrame(*m.card);
    const uint32_t* t = m.card->Texture();
    const Look l{012100, {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, 0};
    EXPECT_EQ(t[size_t(192) * 1024 + 5], ExpectedPixel(m.card->GetMemory(), l, 5, 192));
    for (int y = 193; y < 768; y += 50) {
        for (int x = 0; x < 1024; x += 100) EXPECT_EQ(t[size_t(y) * 1024 + size_t(x)], 0u);
    }
    m.card->WriteWord(0177664, 01330);
    RunFrame(*m.card);
    EXPECT_EQ(t[size_t(500) * 1024 + 5], ExpectedPixel(m.card->GetMemory(), l, 5, 500));
}

// A still picture is rendered once; a frame after that renders only the
// lines whose words or colours changed, and the picture stays right.
TEST(AZBKVideo, OnlyChangedLinesAreRendered) {
    CardMachine m;
    Fill(m.card->CardMemory(), 5);
    RunFrame(*m.card);
    const uint64_t first = m.card->RenderedLines();
    EXPECT_EQ(first, 256u);  // 256 source lines, each shown three times
    RunFrame(*m.card);
    EXPECT_EQ(m.card->RenderedLines(), first);
    // One word of source line 10 (card memory 0x4000 + 10 x 64), written
    // by the processor through window 0.
    m.Write(0177300, 4);
    m.Write(0177340, 0100001);
    EXPECT_TRUE(m.Write(10 * 64 + 6, 0xFFFF));
    RunFrame(*m.card);
    EXPECT_EQ(m.card->RenderedLines(), first + 1);
    // A word put into card memory from outside, announced.
    memaccess::StoreWord(m.card->CardMemory() + 0x4000 + 200 * 64, 0x1234);
    m.card->CardMemoryChanged();
    RunFrame(*m.card);
    EXPECT_EQ(m.card->RenderedLines(), first + 2);
    // The blitter's writes are seen too.
    const uint16_t desc[8] = {0, 0, 0x2000 + 100 * 32, 0, 0x0000, 1, 0, 0x0F};
    for (int i = 0; i < 8; ++i) memaccess::StoreWord(m.card->CardMemory() + 0500 * 4096 + 2 * i, desc[i]);
    m.Write(0177272, 0500);
    m.Write(0177270, 040000 | 1);
    m.Write(0177270, 050001);
    RunFrame(*m.card);
    RunFrame(*m.card);
    EXPECT_EQ(m.card->RenderedLines(), first + 3);
    const Look l{012100, {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, 0};
    EXPECT_EQ(Compare(m, l), "");
    // A colour of the palette: every line again.
    m.Write(0177234, 337);
    m.Write(0177236, 077777);
    RunFrame(*m.card);
    EXPECT_EQ(m.card->RenderedLines(), first + 3 + 256);
    ResetAzbkPalette();
    RunFrame(*m.card);
    EXPECT_EQ(Compare(m, l), "");
}

// The frame: 806 lines; at the end of the visible picture (line 769) the
// card raises vector 0100 when bits 2-3 of 0177346 are 10, once a frame.
TEST(AZBKVideo, CardFrameInterrupt) {
    CardMachine m;
    m.Write(0177346, 010);
    CCPU& cpu = m.p->GetCPU();
    cpu.SetFlag(CPU_IRQ100_REQUEST, false);
    int raised = 0;
    for (int i = 0; i < 3 * CAZBK::kLinesPerFrame; ++i) {
        m.card->LineTick();
        if (cpu.GetFlag(CPU_IRQ100_REQUEST)) {
            ++raised;
            EXPECT_EQ(m.card->LineCounter(), 769) << i;
            cpu.SetFlag(CPU_IRQ100_REQUEST, false);
        }
    }
    EXPECT_EQ(raised, 3);
    EXPECT_FALSE(m.card->WantsBKFrameInterrupt());
}

// The keyboard's АР2 + 017 switches the BK mono and colour views.
TEST(AZBKVideo, KeyToggleBetweenTheBKViews) {
    CardMachine m;
    m.card->ToggleVideoMode();
    EXPECT_EQ(m.Read(0177230), 012201);
    m.card->ToggleVideoMode();
    EXPECT_EQ(m.Read(0177230), 012100);
    m.Write(0177230, 063223);
    m.card->ToggleVideoMode();
    EXPECT_EQ(m.Read(0177230), 063223);
}

// The redraw of a stopped machine: the picture of the current registers,
// without moving the frame or the blitter.
TEST(AZBKVideo, DrawScreenLeavesTheMachineAlone) {
    CardMachine m;
    Fill(m.card->CardMemory(), 9);
    const Look l{2 | 1 << 3 | 2 << 6 | 3 << 12, {0300, 4, 4}, {17, 0, 0}, {70, 0, 0}, 0};
    Apply(m, l);
    // A blitter list that would fill page 0300 if it stepped.
    uint8_t* mem = m.card->CardMemory();
    // Destination word address 0300 x 2048 = 0x60000; fill, 256 x 255.
    const uint16_t desc[8] = {6, 0, 0, 0, 0xFFFF, 1, 0, 0x55};
    for (int i = 0; i < 8; ++i) memaccess::StoreWord(mem + 0500 * 4096 + 2 * i, desc[i]);
    m.Write(0177272, 0500);
    m.Write(0177270, 040000);
    m.Write(0177270, 040000 | 010000 | 1);
    ASSERT_TRUE(m.card->Blitter().IsBusy());
    std::vector<uint8_t> before(mem + 0300 * 4096, mem + 0310 * 4096);
    const int line = m.card->LineCounter();
    m.card->DrawScreen();
    EXPECT_EQ(m.card->LineCounter(), line);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), mem + 0300 * 4096));
    EXPECT_EQ(Compare(m, l), "");
}

// The loop runs the card's lines in stretches (RunLines), and once a whole
// frame needed no row a still picture's lines are only counted. After one
// change (a write into the pages shown or into others, through a mapped or
// a write-through window or from outside; the video registers, the
// palette, the quarter screen, a short line, a redraw, the blitter) that
// comes while the picture stands still, the card runs on in stretches of
// every length, and each stretch must leave it as the same lines run one
// by one do.
TEST(AZBKVideo, LinesRunTogetherDrawAsOneByOne) {
    CardMachine one, many;
    // A blitter list in page 0500: 256 x 8 words filled in page 0410, out
    // of every picture here, over some 20 lines.
    const uint16_t desc[8] = {0x0008, 0, 0x4000, 0, 0x08FF, 1, 0, 0x3C};
    for (CardMachine* m : {&one, &many}) {
        Fill(m->card->CardMemory(), 13);
        for (int i = 0; i < 8; ++i) memaccess::StoreWord(m->card->CardMemory() + 0500 * 4096 + 2 * i, desc[i]);
        m->card->CardMemoryChanged();
        m->Write(0177300, 5);        // window 0: page 5, in the BK screen
        m->Write(0177302, 0400);     // window 1: page 0400, out of it
        m->Write(0177340, 0100001);  // window 0 mapped
        m->Write(0177344, 2);        // window 1 writes through
        m->Write(0177272, 0500);
        m->Write(0177346, 010);      // the card's frame interrupt
    }
    const uint16_t modes[] = {012100, 012201, 012000, 4 | 1 << 6 | 2 << 9 | 1 << 12, 063223, 012100 | 04000};
    std::mt19937 rng(21);
    auto both = [&](uint16_t addr, uint16_t value) {
        one.Write(addr, value);
        many.Write(addr, value);
    };
    // Runs `lines` lines, one by one on one card and in stretches of every
    // length on the other, comparing them after each stretch (the pictures
    // after the last).
    auto advance = [&](int lines) {
        for (int left = lines; left > 0;) {
            static const int kMax[] = {1, 3, 50, 900, 2500};
            const int n = std::min(left, 1 + int(rng() % unsigned(kMax[rng() % 5])));
            left -= n;
            for (int i = 0; i < n; ++i) one.card->LineTick();
            many.card->RunLines(n);
            SCOPED_TRACE(testing::Message() << left << " lines to go");
            ASSERT_EQ(one.card->LineCounter(), many.card->LineCounter());
            ASSERT_EQ(one.card->RenderedLines(), many.card->RenderedLines());
            ASSERT_EQ(one.card->Blitter().IsBusy(), many.card->Blitter().IsBusy());
            CCPU& a = one.p->GetCPU();
            CCPU& b = many.p->GetCPU();
            ASSERT_EQ(a.GetFlag(CPU_IRQ100_REQUEST), b.GetFlag(CPU_IRQ100_REQUEST));
            a.SetFlag(CPU_IRQ100_REQUEST, false);
            b.SetFlag(CPU_IRQ100_REQUEST, false);
        }
        ASSERT_EQ(0, std::memcmp(one.card->Texture(), many.card->Texture(), size_t(CAZBK::kWidth) * CAZBK::kHeight * 4))
            << "the pictures differ";
    };
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Three frames and more with nothing new (and no blitter list): the
        // picture stands still when the change comes, anywhere in a frame.
        both(0177270, 0);
        if (rng() % 4) both(0177664, 01330);  // mostly the full screen
        advance(3 * CAZBK::kLinesPerFrame + int(rng() % CAZBK::kLinesPerFrame));
        if (::testing::Test::HasFatalFailure()) return;
        // Pages the planes may show: the BK screen (4-7), 010 and 0400.
        static const uint16_t kPages[] = {4, 5, 6, 7, 010, 011, 0400};
        const unsigned kind = rng() % 20;
        switch (kind) {
        case 0:
        case 1:
            both(uint16_t(rng() % 4096 & ~1u), uint16_t(rng()));  // mapped, page 5
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            // Copied through window 1, wherever it points.
            both(0177302, kPages[rng() % std::size(kPages)]);
            both(uint16_t(010000 + (rng() % 4096 & ~1u)), uint16_t(rng()));
            break;
        case 6:
        case 7: {
            // Written from outside the card's windows, and announced.
            const size_t at = kPages[rng() % std::size(kPages)] * kAzbkPageSize + (rng() % 4096 & ~1u);
            const uint16_t v = uint16_t(rng());
            for (CardMachine* m : {&one, &many}) {
                memaccess::StoreWord(m->card->CardMemory() + at, v);
                m->card->CardMemoryChanged();
            }
            break;
        }
        case 8:
            both(0177234, uint16_t(rng() % 2 ? 336 + rng() % 2 : 256 + rng() % 64));
            both(0177236, uint16_t(rng()));
            break;
        case 9:
        case 10: both(0177230, modes[rng() % std::size(modes)]); break;
        case 11:
        case 12: {
            static const uint16_t kBases[] = {0177232, 0177240, 0177242};
            both(kBases[rng() % 3], kPages[rng() % 3 * 2 + 2]);  // 6, 010 or 0400
            break;
        }
        case 13: both(rng() % 2 ? 0177250 : 0177252, uint16_t(rng() % 8)); break;
        case 14: both(0177664, 0330); break;  // the quarter screen
        case 15: both(0177662, uint16_t((rng() % 16) << 8 | (rng() % 4 == 0 ? 0100000 : 0))); break;
        case 16:
            one.card->DrawScreen();
            many.card->DrawScreen();
            break;
        case 17:
            // The list at once, or at the end of every picture.
            if (rng() % 2) {
                both(0177270, 040001);
                both(0177270, 050001);
            } else {
                both(0177270, 1);
            }
            break;
        default:
            break;  // nothing: the picture stands still
        }
        advance(int(rng() % (4 * CAZBK::kLinesPerFrame)));
        if (::testing::Test::HasFatalFailure()) return;
    }
    ResetAzbkPalette();
}

// At the end of each picture the card tells the screen whether the picture
// changed: only a frame that wrote pixels is news for the window. A program
// that writes the words a line already shows makes the line be looked at
// again, not a new picture.
TEST(AZBKVideo, OnlyAFrameThatChangedPixelsIsNewsForTheWindow) {
    struct Screen : CScreenLink {
        std::vector<bool> presented;
        void PrepareScreenLine(int, const uint16_t (&)[32], bool) override {}
        void DrawScreen() override {}
        void PresentAZBK(bool changed) override { presented.push_back(changed); }
    } screen;
    CardMachine m;
    m.p->SetScreen(&screen);
    Fill(m.card->CardMemory(), 7);
    // Source line 10 through window 0, as the processor writes it.
    m.Write(0177300, 4);
    m.Write(0177340, 0100001);
    const uint16_t shown = m.Read(10 * 64 + 6);
    struct Case {
        const char* what;
        uint16_t value;  // written before the frame
        bool write;
        bool news;
    };
    const Case cases[] = {
        {"the first picture", 0, false, true},
        {"nothing written", 0, false, false},
        {"the word it shows again", shown, true, false},
        {"a new word", uint16_t(~shown), true, true},
        {"that word once more", uint16_t(~shown), true, false},
        {"the old word back", shown, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.write) {
            ASSERT_TRUE(m.Write(10 * 64 + 6, c.value));
        }
        screen.presented.clear();
        RunFrame(*m.card);
        ASSERT_EQ(screen.presented.size(), 1u);
        EXPECT_EQ(screen.presented[0], c.news);
    }
    m.p->SetScreen(nullptr);
}
