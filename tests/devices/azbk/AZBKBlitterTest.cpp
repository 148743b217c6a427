// The AZBK card's blitter on a plain array of card memory: each operation
// against its effect worked out here, the skip and offset arithmetic, the
// per-line budget and the list's control through 0177270.
#include <gtest/gtest.h>

#include <vector>

#include "AZBKRig.h"
#include "core/MemoryAccess.h"
#include "devices/azbk/AZBKBlitter.h"

using namespace azbktest;

namespace {

constexpr uint32_t kDescPage = 0100;  // descriptors at card memory 0x40000

struct Blit {
    uint32_t src = 0, dst = 0;  // word addresses
    uint16_t op = 0;
    unsigned width = 1, rows = 1, skipByte = 1;
    uint16_t offset = 0;
    uint8_t key0 = 0, key1 = 0;
};

struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x2000000, 0);
    uint16_t Word(uint32_t w) const { return memaccess::LoadWord(bytes.data() + size_t(w & 0xFFFFFF) * 2); }
    void SetWord(uint32_t w, uint16_t v) { memaccess::StoreWord(bytes.data() + size_t(w & 0xFFFFFF) * 2, v); }
    void Put(int index, const Blit& b) {
        const uint32_t base = kDescPage * 2048 + uint32_t(index) * 8;
        SetWord(base + 0, uint16_t(((b.src >> 16) << 8) | ((b.dst >> 16) & 0377)));
        SetWord(base + 1, uint16_t(b.src));
        SetWord(base + 2, uint16_t(b.dst));
        SetWord(base + 3, b.op);
        SetWord(base + 4, uint16_t(((b.rows & 0377) << 8) | ((b.width - 1) & 0377)));
        SetWord(base + 5, uint16_t(b.skipByte & 0377));
        SetWord(base + 6, b.offset);
        SetWord(base + 7, uint16_t(b.key0 | (b.key1 << 8)));
    }
};

void RunToEnd(CAZBKBlitter& b) {
    for (int i = 0; i < 100000 && b.IsBusy(); ++i) b.Step();
}

uint8_t Lo(uint16_t w) { return uint8_t(w); }
uint8_t Hi(uint16_t w) { return uint8_t(w >> 8); }
uint16_t Pack(uint8_t lo, uint8_t hi) { return uint16_t(lo | (hi << 8)); }

}  // namespace

// Each operation on a 3 x 2 rectangle: source words at 0x1000, destination
// words at 0x2000 with rows 5 words apart (skip byte 3: two words after each
// row of three), and the destination offset of one 256-word step.
TEST(AZBKBlitter, OperationsByTable) {
    const uint16_t srcWords[6] = {0x1100, 0x22AA, 0xAA33, 0x4455, 0x00AA, 0xAA00};
    const uint16_t dstWords[6] = {0xBB01, 0x02BB, 0xBBBB, 0x0304, 0xBB05, 0x06BB};
    struct Case {
        const char* name;
        uint16_t op;
        // The expected destination (or, for copy back, source) word from
        // source s and destination d.
        uint16_t (*dst)(uint16_t s, uint16_t d);
        bool copyBack;
    } cases[] = {
        {"fill", 000, [](uint16_t, uint16_t) { return uint16_t(0x5A5A); }, false},
        {"copy", 011, [](uint16_t s, uint16_t) { return s; }, false},
        {"copy without reading the source", 010, [](uint16_t, uint16_t) { return uint16_t(0); }, false},
        {"transparent copy (key 0 = 0xAA)", 021,
         [](uint16_t s, uint16_t d) {
             return Pack(Lo(s) != 0xAA ? Lo(s) : Lo(d), Hi(s) != 0xAA ? Hi(s) : Hi(d));
         },
         false},
        {"keyed copy (key 1 = 0xBB under it)", 033,
         [](uint16_t s, uint16_t d) {
             return Pack(Lo(s) != 0xAA && Lo(d) == 0xBB ? Lo(s) : Lo(d), Hi(s) != 0xAA && Hi(d) == 0xBB ? Hi(s) : Hi(d));
         },
         false},
        {"keyed copy without reading the destination", 031,
         [](uint16_t, uint16_t d) { return d; },  // d reads as 0, never key 1
         false},
        {"copy back", 042, [](uint16_t, uint16_t d) { return d; }, true},
        {"mask fill (key 0 where the source is not key 1)", 051,
         [](uint16_t s, uint16_t d) {
             return Pack(Lo(s) != 0xBB ? 0x5A : Lo(d), Hi(s) != 0xBB ? 0x5A : Hi(d));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Memory m;
        const uint32_t src = 0x1000, dst = 0x2000 - 256, offset = 1;
        const uint32_t rowDst[2] = {0x2000, 0x2005};
        for (int i = 0; i < 6; ++i) {
            m.SetWord(src + uint32_t(i), srcWords[i]);
            m.SetWord(rowDst[i / 3] + uint32_t(i % 3), dstWords[i]);
        }
        uint8_t key0 = 0xAA, key1 = 0xBB;
        if (c.op == 000 || (c.op & 070) == 050) key0 = 0x5A;
        m.Put(0, Blit{src, dst, c.op, 3, 2, 3, uint16_t(offset), key0, key1});
        CAZBKBlitter b;
        b.SetMemory(m.bytes.data());
        b.Load(1, kDescPage * 4096);
        RunToEnd(b);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const uint32_t d = rowDst[i / 3] + uint32_t(i % 3);
            // Copy back walks the source with no skip: six words in a row.
            if (c.copyBack) {
                EXPECT_EQ(m.Word(src + uint32_t(i)), c.dst(srcWords[i], dstWords[i]));
                EXPECT_EQ(m.Word(d), dstWords[i]);
            } else {
                EXPECT_EQ(m.Word(d), c.dst(srcWords[i], dstWords[i]));
                EXPECT_EQ(m.Word(src + uint32_t(i)), srcWords[i]);
            }
        }
        // The words between the rows are left alone.
        EXPECT_EQ(m.Word(0x2003), 0);
        EXPECT_EQ(m.Word(0x2004), 0);
    }
}

// Width byte 0 and rows 0: one element. Skip byte 0: the destination moves
// back a word after each row. Skipped descriptors (bit 2, codes 060 and
// 070) do nothing; addresses wrap at 2^24 words.
TEST(AZBKBlitter, DescriptorEdges) {
    Memory m;
    m.Put(0, Blit{0, 0x3000, 000, 1, 0, 1, 0, 0x11, 0});
    m.Put(1, Blit{0, 0x4000, 004, 5, 5, 1, 0, 0x22, 0});  // skip bit
    m.Put(2, Blit{0, 0x4000, 060, 5, 5, 1, 0, 0x22, 0});
    m.Put(3, Blit{0, 0x4000, 070, 5, 5, 1, 0, 0x22, 0});
    m.Put(4, Blit{0, 0x5000, 000, 2, 3, 0, 0, 0x33, 0});  // rows 2 words wide, each one word back
    m.Put(5, Blit{0xFFFFFE, 0xFFFFFF, 011, 3, 1, 1, 0, 0, 0});
    m.SetWord(0xFFFFFE, 0x1234);
    m.SetWord(0xFFFFFF, 0x5678);
    m.SetWord(0, 0x9ABC);
    CAZBKBlitter b;
    b.SetMemory(m.bytes.data());
    b.Load(6, kDescPage * 4096);
    RunToEnd(b);
    EXPECT_EQ(m.Word(0x3000), 0x1111);
    EXPECT_EQ(m.Word(0x3001), 0);
    for (uint32_t w = 0x4000; w < 0x4010; ++w) EXPECT_EQ(m.Word(w), 0);
    // 0x5000, 0x5001; then 0x5001, 0x5002; then 0x5002, 0x5003.
    for (uint32_t w = 0x5000; w < 0x5004; ++w) EXPECT_EQ(m.Word(w), 0x3333) << w;
    EXPECT_EQ(m.Word(0x5004), 0);
    // The copy runs from the end of card memory round to its start.
    EXPECT_EQ(m.Word(0xFFFFFF), 0x1234);
    EXPECT_EQ(m.Word(0), 0x1234);
    EXPECT_EQ(m.Word(1), 0x1234);
}

// A list works 99 elements a scan line; skipped descriptors cost nothing,
// and a list of count 0 never starts.
TEST(AZBKBlitter, NinetyNineElementsALine) {
    Memory m;
    m.Put(0, Blit{0, 0x2000, 044, 5, 5, 1, 0, 0, 0});  // skipped
    m.Put(1, Blit{0, 0x1000, 000, 250, 2, 1, 0, 0x77, 0});  // 500 words
    CAZBKBlitter b;
    b.SetMemory(m.bytes.data());
    b.Load(0, kDescPage * 4096);
    b.Step();
    EXPECT_FALSE(b.IsBusy());
    b.Load(2, kDescPage * 4096);
    auto filled = [&m] {
        int n = 0;
        for (uint32_t w = 0x1000; w < 0x1000 + 600; ++w) n += m.Word(w) == 0x7777;
        return n;
    };
    for (int line = 1; line <= 5; ++line) {
        b.Step();
        EXPECT_EQ(filled(), 99 * line) << line;
        EXPECT_TRUE(b.IsBusy());
    }
    b.Step();
    EXPECT_EQ(filled(), 500);
    EXPECT_FALSE(b.IsBusy());
}

// 0177270 on the card: a start needs bit 14 already set and bit 12 in the
// write; count 0 stops a running list; with bit 14 clear the list runs once
// a card frame, at line 769, whenever the blitter is idle.
TEST(AZBKBlitter, ControlRegisterOfTheCard) {
    CardMachine mc;
    CAZBK& c = *mc.card;
    uint8_t* mem = c.CardMemory();
    auto put = [&](uint32_t page, int i, const Blit& b) {
        const uint32_t base = page * 2048 + uint32_t(i) * 8;
        const uint16_t w[8] = {uint16_t(((b.src >> 16) << 8) | ((b.dst >> 16) & 0377)), uint16_t(b.src), uint16_t(b.dst),
                               b.op, uint16_t(((b.rows & 0377) << 8) | ((b.width - 1) & 0377)),
                               uint16_t(b.skipByte), b.offset, uint16_t(b.key0 | (b.key1 << 8))};
        for (int k = 0; k < 8; ++k) memaccess::StoreWord(mem + size_t(base + uint32_t(k)) * 2, w[k]);
    };
    auto word = [&](uint32_t w) { return memaccess::LoadWord(mem + size_t(w) * 2); };
    put(0200, 0, Blit{0, 0x10000, 000, 256, 4, 1, 0, 0x42, 0});  // 1024 words
    mc.Write(0177272, 0200);
    // Without bit 14 set before, a write with bit 12 does not start it.
    mc.Write(0177270, 010000 | 1);
    EXPECT_FALSE(c.Blitter().IsBusy());
    EXPECT_EQ(mc.Read(0177270), 1);  // bit 12 is never kept
    mc.Write(0177270, 040000 | 1);
    mc.Write(0177270, 040000 | 010000 | 1);
    EXPECT_TRUE(c.Blitter().IsBusy());
    EXPECT_EQ(mc.Read(0177270), 0140001);
    c.LineTick();
    EXPECT_EQ(word(0x10000 + 98), 0x4242);
    EXPECT_EQ(word(0x10000 + 99), 0);
    mc.Write(0177270, 040000);  // count 0: stop at once
    EXPECT_FALSE(c.Blitter().IsBusy());
    c.LineTick();
    EXPECT_EQ(word(0x10000 + 99), 0);
    // Bit 14 clear, count 1: the list starts at the end of each visible
    // picture while the blitter is idle.
    put(0200, 0, Blit{0, 0x10000, 000, 1, 1, 1, 0, 0x11, 0});
    mc.Write(0177270, 1);
    while (c.LineCounter() != 768) c.LineTick();
    EXPECT_FALSE(c.Blitter().IsBusy());
    EXPECT_EQ(word(0x10000), 0x4242);
    c.LineTick();  // line 769: the list loads
    EXPECT_TRUE(c.Blitter().IsBusy());
    c.LineTick();
    EXPECT_EQ(word(0x10000), 0x1111);
    EXPECT_FALSE(c.Blitter().IsBusy());
}
