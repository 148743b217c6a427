// The register panes' rows and edits, without their windows, on machines of
// every kind of controller the panes show: the CPU's second forms and PSW
// letters, the system registers, the A16M's paging registers, the floppy,
// IDE and OPTOK tables, and the AZBK card's registers with the access of its
// windows; edits land in the machine, running or stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "config/BKModels.h"
#include "core/Board.h"
#include "core/CPU.h"
#include "debugger/Debugger.h"
#include "debugger/RegisterDump.h"
#include "devices/floppy/FDDPaged.h"
#include "tests/devices/DeviceMachine.h"

namespace {

int Config(std::wstring_view name) {
    for (int i = 0; i < kBKModelCount; ++i) {
        if (g_BKModels[i].name == name) return i;
    }
    ADD_FAILURE() << "no configuration " << std::string(name.begin(), name.end());
    return 1;
}

// A machine of a configuration with the debugger made on it; the machine
// runs only when a test runs it.
struct Rig : DeviceMachine {
    explicit Rig(std::wstring_view config) : DeviceMachine(Config(config)) {}
    CDebugger dbg{p};
    CCpuRegisterDump cpu{dbg, p};
    CFddRegisterDump fdd{dbg, p};
    CAzbkRegisterDump azbk{dbg, p};
};

}  // namespace

TEST(RegisterForms, SecondFormsAndPswLetters) {
    struct Case {
        uint16_t value;
        SecondForm form;
        const wchar_t* text;
    };
    for (const Case& c : {Case{0377, SecondForm::Hex, L"0x00ff"}, Case{0377, SecondForm::Decimal, L"00255"},
                          Case{0177777, SecondForm::Decimal, L"65535"}, Case{0100000, SecondForm::Hex, L"0x8000"}}) {
        EXPECT_EQ(SecondFormText(c.value, c.form), c.text);
        EXPECT_EQ(ParseSecondForm(c.text, c.form), c.value) << std::wstring(c.text).size();
    }
    // Typed without the leading zeros or the "0x"; what follows the number
    // is ignored; only 16 bits are kept.
    EXPECT_EQ(ParseSecondForm(L"FF", SecondForm::Hex), 0xFF);
    EXPECT_EQ(ParseSecondForm(L" 12z", SecondForm::Decimal), 12);
    EXPECT_EQ(ParseSecondForm(L"70000", SecondForm::Decimal), 70000 & 0xFFFF);
    EXPECT_EQ(ParseSecondForm(L"12fg", SecondForm::Decimal), 12);

    // Bits 5 and 6 have no letter.
    EXPECT_EQ(PswLetters(0340), L"--P-----");
    EXPECT_EQ(PswLetters(06217), L"HMP-NZVC");
    EXPECT_EQ(PswLetterBits(L" nzc "), 015);
    EXPECT_EQ(PswLetterBits(L"HM-P-T--"), 06220);
    EXPECT_EQ(PswLetterBits(L"xyz1"), 04);
}

// R0-PC and the PSW typed into either column land in the CPU; the PSW
// keeps its HALT-mode bits 8 and 9 whatever is typed.
TEST(RegisterDump, CpuRowsShowAndTakeEdits) {
    Rig r(L"BK-0010-01");
    CCPU& cpu = r.p.GetCPU();
    cpu.SetRegister(0, 0377);
    EXPECT_EQ(r.cpu.CpuValue(0), 0377);
    EXPECT_EQ(r.cpu.CpuSecondText(0, SecondForm::Hex), L"0x00ff");
    EXPECT_EQ(r.cpu.CpuSecondText(0, SecondForm::Decimal), L"00255");

    EXPECT_TRUE(r.cpu.EditCpu(1, 1, L"1234x", SecondForm::Decimal));
    EXPECT_EQ(cpu.GetRegister(1), 01234);
    EXPECT_TRUE(r.cpu.EditCpu(6, 2, L"0x1000", SecondForm::Hex));
    EXPECT_EQ(cpu.GetRegister(6), 0x1000);
    EXPECT_TRUE(r.cpu.EditCpu(CCpuRegisterDump::kPcRow, 2, L"512", SecondForm::Decimal));
    EXPECT_EQ(cpu.GetPC(), 01000);

    struct Psw {
        uint16_t old;
        int column;
        const wchar_t* typed;
        uint16_t result;
    };
    for (const Psw& c : {Psw{0400, 2, L"nzc", 0415}, Psw{0, 1, L"177777", 0176377}, Psw{01400, 1, L"0", 01400},
                         Psw{01000, 2, L"--P-----", 01200}}) {
        cpu.SetPSW(c.old);
        EXPECT_TRUE(r.cpu.EditCpu(CCpuRegisterDump::kPswRow, c.column, c.typed, SecondForm::Decimal));
        EXPECT_EQ(cpu.GetPSW(), c.result) << "typed " << std::string(c.typed, c.typed + std::wcslen(c.typed));
        EXPECT_EQ(r.cpu.CpuSecondText(CCpuRegisterDump::kPswRow, SecondForm::Hex), PswLetters(c.result));
    }
    EXPECT_FALSE(r.cpu.EditCpu(9, 1, L"1", SecondForm::Decimal));
    EXPECT_FALSE(r.cpu.EditCpu(0, 0, L"1", SecondForm::Decimal));
}

// The two halves of the system-register table are the debugger's rows in
// their order; the board takes an edit of either.
TEST(RegisterDump, SystemRowsInTheirHalves) {
    Rig r(L"BK-0010-01");
    CBK001001& board = *r.p.GetBoard();
    EXPECT_TRUE(r.cpu.EditSystem(3, 1, L"1330"));  // 0177664, the scroll register
    EXPECT_EQ(board.GetScroll(), 01330);
    EXPECT_EQ(r.cpu.SystemValue(3, 1), 01330);
    EXPECT_TRUE(r.cpu.EditSystem(0, 3, L"7777"));  // 0177700 of the CPU
    EXPECT_EQ(r.cpu.SystemValue(0, 3), r.dbg.GetSysRegValue(4));
    EXPECT_EQ(r.cpu.SystemValue(8, 1), r.dbg.GetSysRegValue(14));
    EXPECT_EQ(r.cpu.SystemValue(5, 3), r.dbg.GetSysRegValue(9));
    // The right half has six rows.
    EXPECT_FALSE(r.cpu.EditSystem(6, 3, L"1"));
    EXPECT_EQ(r.cpu.SystemValue(6, 3), 0);
    EXPECT_FALSE(r.cpu.PagedShown());
    EXPECT_EQ(r.cpu.PagedValue(0), 0);
    EXPECT_FALSE(r.cpu.EditPaged(0, L"160"));
}

// The A16M's mode keeps bits 4-6 and both registers rebuild its map.
TEST(RegisterDump, PagingRegistersOfTheA16M) {
    Rig r(L"BK-0010-01_A16M");
    auto* a16m = dynamic_cast<CFDD_A16M*>(r.p.GetFDD());
    ASSERT_NE(a16m, nullptr);
    ASSERT_TRUE(r.cpu.PagedShown());
    EXPECT_TRUE(r.cpu.EditPaged(0, L"0177"));
    EXPECT_EQ(r.cpu.PagedValue(0), 0160);
    EXPECT_EQ(a16m->GetMode(), 7);
    EXPECT_TRUE(r.cpu.EditPaged(0, L"20"));
    EXPECT_EQ(a16m->GetMode(), 1);
    EXPECT_TRUE(r.cpu.EditPaged(1, L"3"));
    EXPECT_EQ(r.cpu.PagedValue(1), 3);
    EXPECT_EQ(a16m->GetPageBits(), 3u);
    // The AZBK card is paged memory too, but has no such registers.
    Rig azbk(L"BK-0011M_AZBK");
    EXPECT_TRUE(azbk.cpu.PagedShown());
    EXPECT_EQ(azbk.cpu.PagedValue(0), 0);
    EXPECT_FALSE(azbk.cpu.EditPaged(0, L"160"));
}

// Each table of the floppy pane is there only with its hardware, and shows
// the controller's own registers.
TEST(RegisterDump, FloppyIdeAndOptokTablesFollowTheHardware) {
    struct Case {
        const wchar_t* config;
        bool floppy, ide, optok;
    };
    for (const Case& c : {Case{L"BK-0010-01", false, false, false}, Case{L"BK-0011M_FDD", true, false, false},
                          Case{L"BK-0010-01_SMK512", true, true, false},
                          Case{L"BK-0010-01_OPTOK", false, false, true}}) {
        SCOPED_TRACE(std::string(c.config, c.config + std::wcslen(c.config)));
        Rig r(c.config);
        EXPECT_EQ(r.fdd.FloppyShown(), c.floppy);
        EXPECT_EQ(r.fdd.IdeShown(), c.ide);
        EXPECT_EQ(r.fdd.OptokShown(), c.optok);
        CBKMPIDevice* fdd = r.p.GetFDD();
        if (c.floppy) {
            // The control register as written, the data register as written.
            int wait = 0;
            fdd->WriteWord(0177130, 020, wait);
            fdd->WriteWord(0177132, 0123456, wait);
            EXPECT_EQ(r.fdd.FloppyValue(0, true), 020);
            EXPECT_EQ(r.fdd.FloppyValue(1, true), 0123456);
        }
        if (c.ide) {
            for (int reg = 0; reg < 10; ++reg) {
                EXPECT_EQ(r.fdd.IdeValue(1, reg, false), r.dbg.GetHDDRegValue(1, reg, false));
            }
        }
        if (c.optok) {
            int wait = 0;
            // The controller's registers take the complement of the bus's value.
            fdd->WriteWord(0177622, uint16_t(~5), wait);
            EXPECT_EQ(r.fdd.OptokValue(1), 5);
        } else {
            EXPECT_EQ(r.fdd.OptokValue(1), 0);
        }
    }
}

TEST(RegisterDump, AzbkWindowAccess) {
    using D = CAzbkRegisterDump;
    struct Case {
        int window;
        uint16_t page, enable, readOnly, highlight;
        const wchar_t* text;
        bool highlighted;
    };
    const Case cases[] = {
        {0, 0100, 1, 0, 0, L"RO", false},      // a ROM page is read-only whatever its bit
        {3, 0177, 010, 0, 010, L"RO", false},
        {3, 0200, 010, 0, 010, L"RW", false},  // past the ROM range
        {5, 040, 040, 040, 0, L"RO", false},   // its read-only bit
        {5, 040, 0, 0, 040, L"--", true},      // disabled and highlighted
        {5, 0100, 0, 0, 040, L"--", false},    // but never a ROM page
        {15, 077, 0x8000, 0x7FFF, 0x7FFF, L"RW", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D::AccessOf(c.window, c.page, c.enable, c.readOnly, c.highlight), (D::Access{c.text, c.highlighted}))
            << "window " << c.window << " page " << c.page;
    }
}

// The card's registers as the pane shows them; edits of the written tables
// reach the card, the blitter's and the UART's never do; a typed page is
// judged on itself.
TEST(RegisterDump, AzbkRegistersShowAndTakeEdits) {
    Rig r(L"BK-0011M_AZBK");
    using D = CAzbkRegisterDump;
    ASSERT_TRUE(r.azbk.CardPresent());
    CBKMPIDevice* card = r.p.GetAZBK();
    auto busRead = [&](uint16_t a) {
        uint16_t v = 0;
        card->ReadIO(a, v, IOF_DEBUG);
        return v;
    };
    EXPECT_EQ(D::Rows(D::MapperLeft), 16);
    EXPECT_EQ(D::Address(D::Screen, 2), 0177240);
    EXPECT_EQ(D::Address(D::Covox, 4), 0177212);
    EXPECT_EQ(D::Address(D::Ay, 3), 0177175);
    EXPECT_EQ(D::Address(D::Uart, 4), 0);

    // Window 2 enabled, not read-only: a page typed from the ROM range shows
    // "RO" before the window has it.
    ASSERT_TRUE(r.azbk.Edit(D::MapperRight, 0, L"4"));
    ASSERT_TRUE(r.azbk.Edit(D::MapperRight, 1, L"0"));
    EXPECT_EQ(busRead(0177340), 4);
    D::Access access;
    ASSERT_TRUE(r.azbk.Edit(D::MapperLeft, 2, L"150", &access));
    EXPECT_EQ(access.text, L"RO");
    EXPECT_EQ(r.azbk.Value(D::MapperLeft, 2), 0150);
    EXPECT_EQ(r.azbk.WindowAccess(2).text, L"RO");
    ASSERT_TRUE(r.azbk.Edit(D::MapperLeft, 2, L"20", &access));
    EXPECT_EQ(access.text, L"RW");
    EXPECT_EQ(r.azbk.WindowAccess(3).text, L"--");

    // A written table's row: the value is the card's.
    ASSERT_TRUE(r.azbk.Edit(D::Covox, 0, L"12345"));
    EXPECT_EQ(busRead(0177200), 012345);
    EXPECT_EQ(r.azbk.Value(D::Covox, 0), 012345);

    // The UART's and the blitter's rows are shown only: the card keeps its value.
    const uint16_t uart = r.azbk.Value(D::Uart, 1);
    EXPECT_FALSE(r.azbk.Edit(D::Uart, 1, L"777"));
    EXPECT_EQ(r.azbk.Value(D::Uart, 1), uart);
    EXPECT_FALSE(r.azbk.Edit(D::Blitter, 0, L"1"));
    EXPECT_FALSE(r.azbk.Edit(D::Dma, 5, L"1"));

    // Without the card: nothing to show or write.
    Rig none(L"BK-0011M");
    EXPECT_FALSE(none.azbk.CardPresent());
    EXPECT_EQ(none.azbk.Value(D::Covox, 0), 0);
    EXPECT_FALSE(none.azbk.Edit(D::Covox, 0, L"1"));
}

// Reading the AY rows leaves the chips' register latches alone: the next
// data write still reaches the register the program selected.
TEST(RegisterDump, AzbkAyRowsReadWithoutTouchingTheLatches) {
    Rig r(L"BK-0011M_AZBK");
    using D = CAzbkRegisterDump;
    CBKMPIDevice* card = r.p.GetAZBK();
    int wait = 0;
    ASSERT_TRUE(card->WriteByte(0177172, 7, wait));    // chip 0 selects register 7
    ASSERT_TRUE(card->WriteByte(0177173, 052, wait));  // and takes data
    ASSERT_TRUE(card->WriteByte(0177174, 015, wait));  // chip 1 selects register 13
    uint16_t before[4];
    for (int row = 0; row < 4; ++row) before[row] = r.azbk.Value(D::Ay, row);
    EXPECT_EQ(before[0], 7);
    EXPECT_EQ(before[1], 052);
    EXPECT_EQ(before[2], 015);
    for (int pass = 0; pass < 3; ++pass) {
        for (int row = 0; row < 4; ++row) EXPECT_EQ(r.azbk.Value(D::Ay, row), before[row]);
    }
    uint16_t latch = 0;
    ASSERT_TRUE(card->ReadWord(0177172, latch, wait));
    EXPECT_EQ(latch & 0377, 7);
    ASSERT_TRUE(card->ReadWord(0177174, latch, wait));
    EXPECT_EQ(latch & 0377, 015);
}

// Registers typed while the emulation thread runs the machine: each edit
// holds the CPU still around the store, so the program goes on from the
// value typed and never writes back one it had read before.
TEST(RegisterDump, EditsWhileTheMachineRunsLandWhole) {
    Rig r(L"BK-0010-01");
    CCPU& cpu = r.p.GetCPU();
    // 01000: INC R3; BR 01000
    r.p.PokeWord(01000, 005203);
    r.p.PokeWord(01002, 000776);
    cpu.SetPC(01000);
    cpu.SetPSW(0340);
    r.p.StartEmulation();
    r.p.RunUntil(-1);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(r.cpu.EditCpu(3, 1, (i & 1) ? L"100000" : L"0", SecondForm::Decimal));
        ASSERT_TRUE(r.cpu.EditCpu(CCpuRegisterDump::kPswRow, 1, L"340", SecondForm::Decimal));
        ASSERT_TRUE(r.cpu.EditSystem(3, 1, L"1330"));
    }
    ASSERT_TRUE(r.cpu.EditCpu(CCpuRegisterDump::kPcRow, 1, L"1000", SecondForm::Decimal));
    ASSERT_TRUE(r.cpu.EditCpu(0, 1, L"4321", SecondForm::Decimal));
    r.p.StopEmulation();
    EXPECT_EQ(cpu.GetRegister(0), 04321);
    EXPECT_EQ(cpu.GetPSW() & 0340, 0340);
    EXPECT_EQ(r.p.GetBoard()->GetScroll(), 01330);
    EXPECT_TRUE(cpu.GetPC() == 01000 || cpu.GetPC() == 01002);
}
