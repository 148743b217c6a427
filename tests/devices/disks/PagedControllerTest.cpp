// The A16M and SMK512 controllers: the two-write paging protocol and the
// mode table through the controller's bus accesses, the board pages each
// mode gives up, the SMK512's 32 KB pages and its top 512 bytes, the
// state block, and the restart that brings the paging back to mode 7.
#include <gtest/gtest.h>

#include <cstring>

#include "config/MSF.h"
#include "devices/floppy/FDDPaged.h"
#include "tests/devices/disks/DiskRig.h"

using namespace disktest;

namespace {

// The modes as the controllers' documentation draws them: the eight 4 KB
// pages from 0100000 up, "-" nothing, "Rn" RAM unit n, "ROM"; a lower-case
// "r" is RAM that reads but takes no writes, "w" RAM that takes writes but
// does not read.
const char* const kA16MModes[8] = {
    "-  -  -  -  R0 R1 R2 w3", "r0 R1 -  -  -  -  -  -",  "-  -  -  -  R0 R1 R2 -",  "-  -  R2 R3 R0 R1 ROM -",
    "r0 R1 R2 R3 -  -  ROM -", "R0 R1 R2 R3 -  -  ROM -", "-  -  -  -  -  -  ROM -", "-  -  R2 R3 R0 R1 ROM ROM",
};
const char* const kSMKModes[8] = {
    "-  -  -  -  R4 R5 R6 R7", "R4 R5 R6 R7 R0 R1 R2 R3", "-  -  -  -  R4 R5 R6 R7", "-  -  R2 R3 R5 R4 ROM R7",
    "r0 R1 R2 R3 R4 R5 R6 R7", "R0 R1 R2 R3 R4 R5 R6 R7", "-  -  -  -  -  -  ROM R7", "-  -  R6 R7 R0 R1 ROM ROM",
};

struct Page {
    char kind = '-';  // '-', 'R', 'r', 'w', 'O' (ROM)
    int unit = -1;
};

std::vector<Page> ParseMode(const char* text) {
    std::vector<Page> pages;
    for (const char* c = text; *c;) {
        while (*c == ' ') ++c;
        if (!*c) break;
        Page p;
        if (*c == '-') {
            ++c;
        } else if (c[0] == 'R' && c[1] == 'O') {
            p.kind = 'O';
            c += 3;
        } else {
            p.kind = *c++;
            p.unit = *c++ - '0';
        }
        pages.push_back(p);
    }
    return pages;
}

// Writes the protocol's two words to the control register through the bus.
void SelectMode(CPlatform& p, uint16_t value) {
    int wait = 0;
    p.BusWriteWord(0177130, 06, wait);
    p.BusWriteWord(0177130, value, wait);
}

// Every word of RAM unit u holds 0110000 + u, the ROM 0125252.
void TagUnits(CFDD_A16M& c, int units, uint32_t ramBase) {
    for (int u = 0; u < units; ++u) {
        for (uint32_t i = 0; i < 4096; i += 2) {
            const uint16_t w = uint16_t(0110000 + u);
            c.GetMemory()[ramBase + u * 4096 + i] = uint8_t(w);
            c.GetMemory()[ramBase + u * 4096 + i + 1] = uint8_t(w >> 8);
        }
    }
}

void CheckMode(CFDD_A16M& c, const char* rows, int mode, int unitBase, uint32_t romOffset) {
    const auto pages = ParseMode(rows);
    ASSERT_EQ(pages.size(), 8u) << rows;
    for (int i = 0; i < 8; ++i) {
        const Page& pg = pages[size_t(i)];
        const uint16_t addr = uint16_t(0100000 + i * 010000 + 0100);
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", page " << std::oct << addr);
        uint16_t v = 0;
        int wait = 0;
        const bool reads = c.ReadWord(addr, v, wait);
        const bool ram = pg.kind == 'R' || pg.kind == 'r' || pg.kind == 'w';
        EXPECT_EQ(reads, pg.kind == 'R' || pg.kind == 'r' || pg.kind == 'O');
        if (pg.kind == 'R' || pg.kind == 'r') {
            EXPECT_EQ(v, 0110000 + unitBase + pg.unit);
        } else if (pg.kind == 'O') {
            EXPECT_EQ(v, 0125252);
            EXPECT_EQ(wait, 4);
        } else {
            EXPECT_EQ(v, 0);
        }
        const bool writes = c.WriteWord(addr, 0177, wait);
        EXPECT_EQ(writes, pg.kind == 'R' || pg.kind == 'w');
        if (ram) {
            const uint8_t* m = c.GetMemory() + (unitBase + pg.unit) * 4096 + 0100;
            EXPECT_EQ(m[0], writes ? 0177 : uint8_t(0110000 + unitBase + pg.unit)) << "the write reached the unit";
            const uint16_t tag = uint16_t(0110000 + unitBase + pg.unit);
            c.GetMemory()[(unitBase + pg.unit) * 4096 + 0100] = uint8_t(tag);
            c.GetMemory()[(unitBase + pg.unit) * 4096 + 0101] = uint8_t(tag >> 8);
        }
        if (pg.kind == 'O') {
            EXPECT_EQ(c.GetMemory()[romOffset + 0100], 0252) << "the ROM takes no write";
        }
    }
}

}  // namespace

TEST(PagedController, A16MModeTable) {
    DiskMachine dm(kBK001001_A16M, {.controllerRom = true});
    auto& c = dm.Controller<CFDD_A16M>();
    EXPECT_EQ(c.GetMode(), 7) << "mode 7 after reset";
    TagUnits(c, 4, 0);
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SelectMode(*dm.m->p, uint16_t(mode << 4));
        ASSERT_EQ(c.GetMode(), mode);
        CheckMode(c, kA16MModes[mode], mode, 0, 0x4000);
    }
}

// The SMK512's 32 KB page number p comes from control bits 10, 2, 3 and 0
// (weights 1, 2, 4, 8); every mode's units are those of the page.
TEST(PagedController, SMK512ModeTableOnEveryPage) {
    DiskMachine dm(kBK001001_SMK512, {.controllerRom = true});
    auto& c = dm.Controller<CFDD_SMK512>();
    TagUnits(c, 128, 0);
    struct {
        uint16_t bits;
        int page;
    } pages[] = {{0, 0}, {02000, 1}, {04, 2}, {010, 4}, {01, 8}, {02015, 15}, {011, 12}};
    for (auto pg : pages) {
        for (int mode = 0; mode < 8; ++mode) {
            const uint16_t v = uint16_t(pg.bits | mode << 4);
            if ((v & 017) == 06) continue;  // that word would arm again
            SelectMode(*dm.m->p, v);
            ASSERT_EQ(c.GetMode(), mode);
            ASSERT_EQ(c.GetPage(), pg.page);
            CheckMode(c, kSMKModes[mode], mode, 8 * pg.page, 0x80000);
        }
    }
}

// The arming write: bits 1 and 2 on the A16M; on the SMK512 the low four
// bits exactly 06. A committing write takes effect at once; a lone write
// changes nothing.
TEST(PagedController, Protocol) {
    struct Case {
        int config;
        std::vector<uint16_t> writes;
        int mode;
        bool armed;
    } cases[] = {
        {kBK001001_A16M, {06, 0100}, 4, false},
        {kBK001001_A16M, {0100}, 7, false},
        {kBK001001_A16M, {016, 0100}, 4, false},   // 016 arms the A16M
        {kBK001001_A16M, {06, 016, 026, 0100}, 4, false},  // arming words keep it armed
        {kBK001001_A16M, {06}, 7, true},
        {kBK001001_SMK512, {06, 0120}, 5, false},
        {kBK001001_SMK512, {016, 0120}, 7, false},  // not the SMK512's arming word
        {kBK001001_SMK512, {06, 026, 0120}, 5, false},
        {kBK001001_SMK512, {06, 016}, 0, false},    // 016 commits mode 0
    };
    for (const Case& k : cases) {
        DiskMachine dm(k.config, {});
        auto& c = dm.Controller<CFDD_A16M>();
        int wait = 0;
        for (uint16_t w : k.writes) dm.m->p->BusWriteWord(0177130, w, wait);
        EXPECT_EQ(c.GetMode(), k.mode) << "config " << k.config << " after " << k.writes.size() << " writes";
        EXPECT_EQ(c.IsArmed(), k.armed);
    }
}

// Mode 1 reads 0177000-0177777 from RAM but writes nothing there; mode 0
// the reverse; mode 5 neither. The floppy registers answer in every mode.
TEST(PagedController, SMK512TopOfMemory) {
    DiskMachine dm(kBK001001_SMK512, {});
    auto& c = dm.Controller<CFDD_SMK512>();
    TagUnits(c, 8, 0);
    struct {
        uint16_t mode;
        bool reads, writes;
    } cases[] = {{1, true, false}, {0, false, true}, {5, false, false}, {4, false, true}};
    for (auto k : cases) {
        SelectMode(*dm.m->p, uint16_t(k.mode << 4));
        uint16_t v = 0;
        int wait = 0;
        EXPECT_EQ(c.ReadWord(0177000, v, wait), k.reads) << "mode " << k.mode;
        EXPECT_EQ(c.WriteWord(0177000, 0, wait), k.writes) << "mode " << k.mode;
        EXPECT_TRUE(c.ReadWord(0177130, v, wait));
        EXPECT_TRUE(c.ReadWord(0176776, v, wait)) << "below 0177000 the page serves as usual";
    }
}

// Option bit 2 hides the floppy registers from reads; writes still land.
// Every write sets the options, armed or not: a system made for the
// standard controller's four drives that selects drive C (bit 2) loses
// the registers' reads until its next write, with mode and page kept.
TEST(PagedController, OptionBitHidesRegisterReads) {
    for (int config : {kBK001001_A16M, kBK001001_SMK512}) {
        DiskMachine dm(config, {});
        auto& c = dm.Controller<CFDD_A16M>();
        SelectMode(*dm.m->p, 0164);  // mode 7, option bit 2; no ROM behind 0177130
        uint16_t v = 0;
        int wait = 0;
        EXPECT_FALSE(c.ReadWord(0177130, v, wait)) << config;
        EXPECT_FALSE(c.ReadWord(0177132, v, wait)) << config;
        EXPECT_TRUE(c.WriteWord(0177130, 020, wait)) << config;
        EXPECT_EQ(c.GetControlRegister() & 020, 020) << "the motor bit was written";
        EXPECT_EQ(c.GetOptionBits(), 0u);
        EXPECT_TRUE(c.ReadWord(0177130, v, wait)) << "the last write cleared the option";

        const int mode = c.GetMode();
        const uint32_t page = c.GetPageBits();
        int bus = 0;
        dm.m->p->BusWriteWord(0177130, 002124, bus);  // drive C, motor on
        EXPECT_FALSE(c.IsArmed()) << config;
        EXPECT_FALSE(c.ReadWord(0177130, v, wait)) << config << ": a lone write sets the option too";
        dm.m->p->BusWriteWord(0177130, 002120, bus);
        EXPECT_TRUE(c.ReadWord(0177130, v, wait)) << config;
        EXPECT_EQ(c.GetMode(), mode) << config;
        EXPECT_EQ(c.GetPageBits(), page) << config;
    }
}

// Each mode tells the board which of its own pages to give up: on the
// BK-0010-01 the monitor page 0100000, and (A16M, option bit 3) the ROM
// above 0120000; on the BK-0011M the system ROM page 0140000.
TEST(PagedController, ModesGiveUpBoardPages) {
    {
        DiskMachine dm(kBK001001_A16M, {.realBoardRoms = true});
        CPlatform& p = *dm.m->p;
        const uint16_t monitor = p.GetBoard()->GetMemory()[4 * 8192] | p.GetBoard()->GetMemory()[4 * 8192 + 1] << 8;
        SelectMode(p, 0140);  // mode 6: the board keeps its monitor
        EXPECT_EQ(p.PeekWord(0100000), monitor);
        SelectMode(p, 0100);  // mode 4: controller RAM unit 0 alone
        auto& c = dm.Controller<CFDD_A16M>();
        c.GetMemory()[0] = 0x34;
        c.GetMemory()[1] = 0x12;
        EXPECT_EQ(p.PeekWord(0100000), 0x1234);
        // Option bit 3 brings the BASIC ROM back at 0120000 beside the
        // controller's (empty) page there.
        const uint16_t basic = p.GetBoard()->GetMemory()[5 * 8192] | p.GetBoard()->GetMemory()[5 * 8192 + 1] << 8;
        SelectMode(p, 0150);
        EXPECT_EQ(p.PeekWord(0120000), basic);
        SelectMode(p, 0140);
        EXPECT_EQ(p.PeekWord(0120000), 0);
    }
    REQUIRE_TESTDATA("roms/basic11m_0.rom");  // the BK-0011M's real ROM set
    {
        DiskMachine dm(kBK0011M_SMK512, {.realBoardRoms = true});
        CPlatform& p = *dm.m->p;
        CBK001001& b = *p.GetBoard();
        SelectMode(p, 0140);  // mode 6: board flags 0 0 0
        EXPECT_TRUE(b.GetMemMapEntry(6).readable);
        SelectMode(p, 0160);  // mode 7: the system ROM page goes
        EXPECT_FALSE(b.GetMemMapEntry(6).readable);
    }
}

// The state block holds page, option and mode bits; a file saved in A16M
// mode 3 with option bit 3 comes back in mode 3 with the board's ROM shown,
// and loading and saving again gives the same file.
TEST(PagedController, StateFileKeepsPaging) {
    ScratchDir dir;
    DiskMachine dm(kBK001001_A16M, {.realBoardRoms = true});
    CPlatform& p = *dm.m->p;
    SelectMode(p, 0070);  // mode 3, option bit 3
    auto& c = dm.Controller<CFDD_A16M>();
    c.GetMemory()[0x2000] = 0x5A;
    ASSERT_TRUE(p.GetBoard()->GetMemMapEntry(5).readable);
    ASSERT_TRUE(p.SaveStateFile(dir / "a.msf"));

    DiskMachine other(kBK001001_A16M, {.realBoardRoms = true});
    ASSERT_TRUE(Restore(*other.m->p, dir / "a.msf"));
    auto& d = DiskMachine::Controller<CFDD_A16M>(*other.m->p);
    EXPECT_EQ(d.GetMode(), 3);
    EXPECT_EQ(d.GetOptionBits(), 010u);
    EXPECT_EQ(d.GetMemory()[0x2000], 0x5A);
    EXPECT_TRUE(other.m->p->GetBoard()->GetMemMapEntry(5).readable) << "the board's ROM is back";
    ASSERT_TRUE(other.m->p->SaveStateFile(dir / "b.msf"));
    EXPECT_EQ(Bytes(dir / "a.msf"), Bytes(dir / "b.msf"));
}

// A state block with bits the latch cannot hold is refused and the machine
// stays as it was.
TEST(PagedController, StateBlockWithForeignBitsIsRefused) {
    ScratchDir dir;
    DiskMachine dm(kBK001001_SMK512, {});
    ASSERT_TRUE(dm.m->p->SaveStateFile(dir / "a.msf"));
    MSFBlockInfo info;
    {
        CMSFManager msf;
        ASSERT_TRUE(msf.OpenFile(dir / "a.msf", true, true));
        ASSERT_TRUE(msf.FindBlock(MSF_CUSTOM_DATA | kMSFLongHeader, 0x101, info));
    }
    ASSERT_EQ(info.size, info.HeaderLength() + 12);
    auto bytes = Bytes(dir / "a.msf");
    // The mode word (third 32-bit word of the block) gets bit 7.
    bytes[info.offset + info.HeaderLength() + 8] = 0xF0;
    WriteBytes(dir / "b.msf", bytes);
    auto& c = dm.Controller<CFDD_A16M>();
    SelectMode(*dm.m->p, 0120);
    EXPECT_FALSE(Restore(*dm.m->p, dir / "b.msf"));
    EXPECT_EQ(dm.Controller<CFDD_A16M>().GetMode(), 5);
    (void)c;
}

// Restarting a running machine puts the SMK512 back into mode 7, page 0;
// the A16M only when asked.
TEST(PagedController, RestartBringsMode7) {
    for (bool a16mFlag : {false, true}) {
        for (int config : {kBK001001_A16M, kBK001001_SMK512}) {
            DiskMachine dm(config, {});
            CPlatform& p = *dm.m->p;
            SelectMode(p, 02120);
            p.StartEmulation();
            bool flag = a16mFlag;
            p.RestartMachine(flag, false);
            p.StopEmulation();
            auto& c = dm.Controller<CFDD_A16M>();
            const bool reset = config == kBK001001_SMK512 || a16mFlag;
            EXPECT_EQ(c.GetMode(), reset ? 7 : 5) << config << " flag " << a16mFlag;
            EXPECT_EQ(c.GetPageBits(), reset ? 0u : 02000u);
            EXPECT_FALSE(flag);
        }
    }
}
