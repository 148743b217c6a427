// The BK-0011 boards switch their windows thousands of times a second, and
// the bus works out again only the pages whose map entries changed. After
// every switch (page words, the debugger's mapping and its restore, the low
// RAM flag) the whole address space must answer through the bus as asking
// every device in turn does: values, waits, bus errors and memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "Bk11Rig.h"
#include "tests/core/machine/BusWalk.h"

using namespace bk11;
using namespace buswalk;
using machine::Machine;

namespace {

std::string Octal(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%06o", v);
    return b;
}

// A few words of every page, both sizes: the first, the last and one inside.
void SweepPages(CPlatform& fast, CPlatform& walk, int step) {
    for (uint32_t page = 0; page < 8; ++page) {
        for (uint32_t off : {0u, 07776u, 017777u}) {
            const uint16_t a = uint16_t(page * 020000 + off);
            if (a >= 0177000) {
                continue;  // the I/O page has registers that change when read
            }
            for (int op = (a & 1) ? 1 : 0; op < 2; ++op) {
                ASSERT_EQ(Fast(fast, op, a, 0), Walk(walk, op, a, 0))
                    << "step " << step << ", op " << op << " at " << Octal(a);
            }
        }
    }
}

}  // namespace

TEST(BK0011BusMap, WindowSwitchesAgreeWithAskingEveryDevice) {
    const auto dir = ScratchDir();
    // Two ROM units without their images: their pages answer nothing.
    UseTaggedBK11Roms(dir, {17, 21});
    for (const int config : {kBK0011M, kBK0011}) {
        SCOPED_TRACE(::testing::Message() << "config " << config);
        Machine fast(config, false), walk(config, false);
        std::mt19937 rng(11);
        for (int i = 0; i < 20000; ++i) {
            const unsigned kind = rng() % 16;
            if (kind == 0) {
                // A page word: both windows, the ROM unit bits, the latch.
                const uint16_t v = uint16_t(04000 | (rng() & 073777));
                ASSERT_EQ(Fast(*fast.p, 2, 0177716, v), Walk(*walk.p, 2, 0177716, v)) << "page word " << Octal(v);
                SweepPages(*fast.p, *walk.p, i);
                continue;
            }
            if (kind == 1) {
                // The debugger's view of two pages, then the map restored;
                // or the low RAM taken away and given back.
                const int a = int(rng() % 9) - 1, b = int(rng() % 9) - 1;
                const bool low = rng() % 2 != 0;
                const bool debugger = rng() % 2 != 0;
                for (Machine* m : {&fast, &walk}) {
                    if (debugger) {
                        m->Board().MapPagesForAccess(a, b);
                    } else {
                        g_Config.lowRamFlag = low;
                        m->Board().UpdateRamMap();
                    }
                }
                SweepPages(*fast.p, *walk.p, i);
                for (Machine* m : {&fast, &walk}) {
                    g_Config.lowRamFlag = false;
                    m->Board().RestoreMemoryMap();
                }
                SweepPages(*fast.p, *walk.p, i);
                continue;
            }
            const uint16_t a = uint16_t(rng() % 0177000);
            const uint16_t v = uint16_t(rng());
            const int op = int(rng() % 4);
            ASSERT_EQ(Fast(*fast.p, op, a, v), Walk(*walk.p, op, a, v))
                << "access " << i << " op " << op << " at " << Octal(a) << " value " << Octal(v);
        }
        EXPECT_TRUE(SameMemory(*fast.p, *walk.p));
        EXPECT_EQ(SilentWordThatAnswers(*fast.p), 0u) << "a device answers a word it says it does not";
    }
}
