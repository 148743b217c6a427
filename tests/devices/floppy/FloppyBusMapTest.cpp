// The bus serves the controller's ROM window (up to its two registers) and
// its 16 KB of RAM from its precomputed page map. Whatever the map serves
// must be what asking every device in turn gives: the same values, waits,
// bus errors and memory, with the registers inside the ROM's page still
// reaching the controller.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>
#include <random>
#include <string>

#include "tests/core/machine/BusWalk.h"
#include "tests/devices/floppy/FloppyMachine.h"

using namespace buswalk;
using namespace floppytest;

namespace {

std::string Octal(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%06o", v);
    return b;
}

}  // namespace

// Every address of the controller's pages (RAM at 0120000, the ROM and its
// registers, the board's I/O page above), read in both sizes, then random
// reads and writes: the bus's map and its direct register reads against the
// walk on a twin machine. With
// the real 4 KB ROM the registers lie above the ROM; with an 8 KB one (the
// real ROM and a pattern after it) they sit inside the ROM's window.
TEST(FloppyBusMap, ControllerPagesAgreeWithAskingEveryDevice) {
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "8 KB ROM" : "4 KB ROM");
        FloppyMachine fast("MKDOS210.bkd", false);
        FloppyMachine walk("MKDOS210.bkd", false);
        CPlatform& pf = *fast.m->p;
        CPlatform& pw = *walk.m->p;
        if (big) {
            const std::filesystem::path rom8k = fast.dir / "disk_8k.rom";
            std::vector<char> b(8192);
            std::ifstream(testdata::Path("roms/disk_326.rom"), std::ios::binary).read(b.data(), 4096);
            for (size_t i = 4096; i < b.size(); ++i) b[i] = char(i * 7 + (i >> 8));
            std::ofstream(rom8k, std::ios::binary).write(b.data(), std::streamsize(b.size()));
            SetRomKey(kKeyKngmd, PathToWide(rom8k));
            ASSERT_TRUE(pf.ResetMachine());
            ASSERT_TRUE(pw.ResetMachine());
        }
        ASSERT_NE(pf.GetFDD(), nullptr);
        ASSERT_EQ(pf.GetFDD()->GetIOBoundary(), big ? 0177600 : 0170000);
        ASSERT_TRUE(pf.GetFDD()->GetROMBankMask() & 8) << "the controller's ROM is loaded";
        // The disk driver has run a little, so the registers hold a drive state.
        fast.m->RunSeconds(0.5);
        walk.m->RunSeconds(0.5);
        {
            FloppyMachine own("MKDOS210.bkd", false);
            own.m->RunSeconds(0.5);
            EXPECT_EQ(SilentWordThatAnswers(*own.m->p), 0u) << "a device answers a word it says it does not";
        }
        for (uint32_t a = 0120000; a < 0200000; ++a) {
            for (int op = (a & 1) ? 1 : 0; op < 2; ++op) {
                const Answer f = Fast(pf, op, uint16_t(a), 0);
                const Answer w = Walk(pw, op, uint16_t(a), 0);
                ASSERT_EQ(f, w) << "op " << op << " at " << Octal(uint16_t(a));
            }
        }
        std::mt19937 rng(326);
        for (int i = 0; i < 40000; ++i) {
            const uint16_t a = uint16_t(0120000 + rng() % 060000);
            const uint16_t v = uint16_t(rng());
            const int op = int(rng() % 4);
            const Answer f = Fast(pf, op, a, v);
            const Answer w = Walk(pw, op, a, v);
            ASSERT_EQ(f, w) << "op " << op << " at " << Octal(a) << " value " << Octal(v);
        }
        EXPECT_TRUE(SameMemory(pf, pw));
    }
    SetRomKey(kKeyKngmd, Rom("disk_326.rom"));
}
