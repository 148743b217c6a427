// Windows that only write through: the bus stores the board's write and the
// card's copy itself instead of asking every device. What it does must be
// what the walk does, as the windows move; and the card's lines, which run
// behind the processor, must show the copies as the per-tick loop does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "AZBKRig.h"
#include "core/MemoryAccess.h"
#include "tests/core/machine/BusWalk.h"

using namespace azbktest;
using namespace buswalk;

namespace {

std::string Octal(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%06o", v);
    return b;
}

// Window i to card page `page`.
void Win(CardMachine& m, unsigned i, uint16_t page) { m.Write(uint16_t(0177300 + 2 * i), page); }

}  // namespace

// Pages with a copying window beside a plain one, copies into a ROM page
// and into a protected window (kept out), a page with a mapped window next
// to a copying one (the card asked); the windows move, the masks change and
// the board pages through 0177716 between the accesses.
TEST(AZBKWriteThrough, BusCopiesAgreeWithAskingEveryDevice) {
    CardMachine fast, walk;
    for (CardMachine* m : {&fast, &walk}) {
        Win(*m, 1, 0300);
        Win(*m, 2, 0110);  // a ROM page
        Win(*m, 3, 0301);
        Win(*m, 4, 0302);
        Win(*m, 5, 0303);
        m->Write(0177344, 076);  // windows 1-5 write through
        m->Write(0177342, 010);  // window 3 protected
        m->Write(0177340, 0100020);  // window 4 mapped (and the card's ROM window)
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 60000; ++i) {
        const unsigned kind = rng() % 64;
        if (kind == 0) {
            const unsigned w = rng() % 14;
            const uint16_t page = uint16_t(rng() % 2 ? 0300 + rng() % 8 : rng() % 0400);
            Win(fast, w, page);
            Win(walk, w, page);
            continue;
        }
        if (kind == 1) {
            const uint16_t wt = uint16_t(rng() & 037777);
            fast.Write(0177344, wt);
            walk.Write(0177344, wt);
            continue;
        }
        const bool paging = kind == 2;  // the board's page switch, bit 11
        const uint16_t a = paging ? uint16_t(0177716) : uint16_t(rng() % 0160000);
        const uint16_t v = paging ? uint16_t(04000 | (rng() & 073400)) : uint16_t(rng());
        const int op = paging ? 2 : int(rng() % 4);
        const Answer f = Fast(*fast.p, op, a, v);
        const Answer w = Walk(*walk.p, op, a, v);
        ASSERT_EQ(f, w) << "access " << i << " op " << op << " at " << Octal(a) << " value " << Octal(v);
    }
    EXPECT_TRUE(SameMemory(*fast.p, *walk.p));
}

namespace {

// Runs the program at 01000 on a per-tick and a batched machine, with
// `setup` applied to both, for 40 chunks: after each the CPUs and the
// card's pictures must agree. The batched loop lets the card's lines fall
// behind: each copy into a page the picture shows must first bring them
// up. Ends with the batched machine's picture drawn line by line equal to
// the one drawn whole from card memory.
void RunBoth(CardMachine& ref, CardMachine& fast, const std::vector<uint16_t>& program,
             void (*setup)(CardMachine&)) {
    for (CardMachine* m : {&ref, &fast}) {
        setup(*m);
        for (size_t i = 0; i < program.size(); ++i) m->p->PokeWord(uint16_t(01000 + 2 * i), program[i]);
        CCPU& cpu = m->p->GetCPU();
        cpu.SetRegister(2, 0);
        cpu.SetPC(01000);
        cpu.SetPSW(0340);
    }
    const int64_t chunk = 100003;  // ends inside instructions and lines
    std::vector<uint32_t> a, b;
    for (int n = 0; n < 40; ++n) {
        ASSERT_EQ(ref.p->RunTicks(chunk, true), chunk);
        ASSERT_EQ(fast.p->RunTicks(chunk, false), chunk);
        ASSERT_EQ(ref.p->GetCPU().GetPC(), fast.p->GetCPU().GetPC()) << "chunk " << n;
        ASSERT_EQ(ref.p->GetCPU().GetRegister(2), fast.p->GetCPU().GetRegister(2)) << "chunk " << n;
        a.assign(ref.card->Texture(), ref.card->Texture() + CAZBK::kWidth * CAZBK::kHeight);
        b.assign(fast.card->Texture(), fast.card->Texture() + CAZBK::kWidth * CAZBK::kHeight);
        ASSERT_TRUE(a == b) << "the card's picture differs after chunk " << n;
    }
    a.assign(fast.card->Texture(), fast.card->Texture() + CAZBK::kWidth * CAZBK::kHeight);
    fast.card->DrawScreen();
    b.assign(fast.card->Texture(), fast.card->Texture() + CAZBK::kWidth * CAZBK::kHeight);
    EXPECT_TRUE(a == b) << "rows were left out of the line-by-line picture";
}

}  // namespace

// The card shows card page 4 on (the power-on picture); window 1 copies the
// processor's writes to 010000-017777 there while a program rewrites that
// range over and over. Both loops must draw the same pictures, and the rows
// drawn as the program ran are those its copies asked for.
TEST(AZBKWriteThrough, CopiesShowAsInThePerTickLoop) {
    CardMachine ref, fast;
    // R3 passes of 2048 words each: MOV R2,(R0)+ / INC R2 / SOB R1, then
    // BR . when done.
    const std::vector<uint16_t> program = {012703, 000030,           // MOV #30,R3
                                           012700, 010000,           // 01004: MOV #10000,R0
                                           012701, 004000,           // MOV #4000,R1
                                           010220, 005202, 077103,   // 01014: MOV R2,(R0)+; INC R2; SOB R1,01014
                                           077310,                   // SOB R3,01004
                                           000777};                  // BR .
    RunBoth(ref, fast, program, [](CardMachine& m) {
        Win(m, 1, 4);
        m.Write(0177344, 2);  // window 1 writes through
    });
    // The program has ended (BR .).
    EXPECT_EQ(fast.p->GetCPU().GetPC(), 01024);
    EXPECT_EQ(fast.p->GetCPU().GetRegister(2), 030 * 04000);
    EXPECT_EQ(memaccess::LoadWord(fast.card->CardMemory() + 4 * kAzbkPageSize + 2), 030 * 04000 - 04000 + 1);
}

// Copies into a page the picture does not show need not wait for the
// card's lines; those into one it shows must. Windows 1 and 2 copy into
// card pages 4 and 0300; the program moves plane A between the two pages
// at every pass and then writes only into the one it shows, a row and a
// word apart at each step, so that its writes run across the rows faster
// than the picture does.
TEST(AZBKWriteThrough, CopiesFollowThePagesThePictureShows) {
    CardMachine ref, fast;
    const std::vector<uint16_t> program = {
        012703, 000010,                  // MOV #10,R3
        012701, 004000,                  // 01004: MOV #4000,R1
        032703, 000001, 001406,          // BIT #1,R3; BEQ 01032
        012737, 000300, 0177232,         // MOV #300,@#177232           plane A on page 0300
        012704, 020000, 000405,          // MOV #20000,R4; BR 01044     through window 2
        012737, 000004, 0177232,         // 01032: MOV #4,@#177232      plane A on page 4
        012704, 010000,                  // MOV #10000,R4               through window 1
        010400,                          // 01044: MOV R4,R0
        010210,                          // 01046: MOV R2,(R0)
        062700, 000102,                  // ADD #102,R0
        042700, 0170000, 050400,         // BIC #170000,R0; BIS R4,R0
        005202, 077110,                  // INC R2; SOB R1,01046
        077332,                          // SOB R3,01004
        000777};                         // 01070: BR .
    RunBoth(ref, fast, program, [](CardMachine& m) {
        Win(m, 1, 4);
        Win(m, 2, 0300);
        m.Write(0177344, 6);  // windows 1 and 2 write through
    });
    EXPECT_EQ(fast.p->GetCPU().GetPC(), 01070);
    EXPECT_EQ(fast.p->GetCPU().GetRegister(2), 010 * 04000);
    // Each copy is the board's own 4 KB.
    const uint8_t* mem = fast.card->CardMemory();
    for (uint16_t a = 0; a < 010000; a += 2) {
        ASSERT_EQ(memaccess::LoadWord(mem + 4 * kAzbkPageSize + a), fast.p->PeekWord(uint16_t(010000 + a))) << a;
        ASSERT_EQ(memaccess::LoadWord(mem + 0300 * kAzbkPageSize + a), fast.p->PeekWord(uint16_t(020000 + a))) << a;
    }
}

namespace {

// The card's windows and masks and the copy table it gives the bus, with
// the copies as offsets into its own memory; "" when both cards agree.
std::string SameWindows(CAZBK& a, CAZBK& b) {
    if (a.MappedMask() != b.MappedMask() || a.WriteProtectMask() != b.WriteProtectMask() ||
        a.WriteThroughMask() != b.WriteThroughMask()) {
        return "masks " + Octal(a.MappedMask()) + " " + Octal(a.WriteProtectMask()) + " " + Octal(a.WriteThroughMask()) +
               " against " + Octal(b.MappedMask()) + " " + Octal(b.WriteProtectMask()) + " " + Octal(b.WriteThroughMask());
    }
    const WriteCopy* ca = a.GetWriteCopies();
    const WriteCopy* cb = b.GetWriteCopies();
    for (unsigned i = 0; i < 16; ++i) {
        const MemMapEntry& x = a.Window(i);
        const MemMapEntry& y = b.Window(i);
        if (x.readable != y.readable || x.writable != y.writable || x.bank != y.bank || x.offset != y.offset) {
            return "window " + std::to_string(i);
        }
        auto at = [](const WriteCopy& c, CAZBK& card) {
            return c.mem ? int64_t(c.mem - card.CardMemory()) : -1;
        };
        if (at(ca[i], a) != at(cb[i], b) || ca[i].watched != cb[i].watched || (ca[i].mem && *ca[i].writes != *cb[i].writes)) {
            return "copy of window " + std::to_string(i);
        }
    }
    return "";
}

}  // namespace

// The BK-0011's programs switch between a few page settings thousands of
// times a second, and the card takes back a setting it has worked out
// before. One card does so, its twin works out every switch afresh; between
// the switches come the configuration register, memory configurations,
// window pages, masks, the plane the picture shows and accesses of every
// kind. Windows, masks, copies and every answer must stay the same.
TEST(AZBKWriteThrough, PageSwitchesTakenBackAsWorkedOut) {
    CardMachine kept, fresh;
    std::mt19937 rng(5);
    // A setting and its neighbours: each differs from it in one bit that
    // steers the switch.
    uint16_t values[11] = {uint16_t(04000 | (rng() & 073400))};
    const uint16_t kBits[] = {1, 2, 010, 020, 0400, 01000, 02000, 010000, 020000, 040000};
    for (size_t k = 0; k < std::size(kBits); ++k) values[k + 1] = uint16_t(values[0] ^ kBits[k]);
    auto both = [&](int op, uint16_t addr, uint16_t v) {
        const Answer a = Fast(*kept.p, op, addr, v);
        const Answer b = Fast(*fresh.p, op, addr, v);
        return a == b;
    };
    for (int i = 0; i < 20000; ++i) {
        const unsigned kind = rng() % 40;
        bool same = true;
        if (kind < 15) {
            fresh.card->ForgetPageSwitches();
            same = both(2, 0177716, values[rng() % std::size(values)]);
        } else if (kind == 15) {
            // Bits 5, 9, 12 and 15 steer the switch; 14 and 11 gate it.
            same = both(2, 0177346, uint16_t(rng() & 0111040) | (rng() % 2 ? 044000 : 0));
        } else if (kind == 16) {
            same = both(2, 0177130, 6) && both(2, 0177130, uint16_t(rng() & 02175));
        } else if (kind == 17) {
            same = both(2, uint16_t(0177300 + 2 * (rng() % 16)), uint16_t(rng() % 2 ? rng() % 040 : rng() & 017777));
        } else if (kind == 18) {
            same = both(2, uint16_t(0177340 + 2 * (rng() % 3)), uint16_t(rng()));
        } else if (kind == 19) {
            static const uint16_t kBases[] = {4, 014, 024, 034, 0124};
            same = both(2, 0177232, kBases[rng() % 5]);
        } else {
            const int op = int(rng() % 4);
            same = both(op, uint16_t(rng() % 0160000), uint16_t(rng()));
        }
        ASSERT_TRUE(same) << "step " << i;
        ASSERT_EQ(SameWindows(*kept.card, *fresh.card), "") << "step " << i;
    }
    EXPECT_TRUE(SameMemory(*kept.p, *fresh.p));
}
