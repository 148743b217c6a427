// Windows that only write through: the bus stores the board's write and the
// card's copy itself instead of asking every device. What it does must be
// what the walk does, as the windows move; and the card's lines, which run
// behind the processor, must show the copies as the per-tick loop does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
