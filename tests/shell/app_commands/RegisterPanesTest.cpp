// The register panes in Movra's window: a BK-0010-01 stopped at a
// breakpoint shows its registers, and R0, the PSW, the PC and a system
// register typed into the panes land in the machine; the frequency field
// and buttons drive the processor and the status bar; the floppy pane and
// the AZBK pane follow the configuration's hardware.
#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QPushButton>
#include <QSpinBox>

#include "base/NumberText.h"
#include "common/QtAppSupport.h"
#include "core/Board.h"
#include "core/CPU.h"
#include "debugger/Debugger.h"
#include "debugger/panes/AZBKDumpView.h"
#include "debugger/panes/DisasmView.h"
#include "debugger/panes/RegDumpView.h"
#include "devices/azbk/AZBK.h"
#include "shell/app_commands/AppFixture.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {

using apptest::AppFixture;
using RegisterPanes = AppFixture;

QString Text(CMultiEditListCtrl* list, int row, int column) {
    const QTableWidgetItem* it = list->item(row, column);
    return it ? it->text() : QString();
}

// Types into a cell as a person does: a double click's editor, the text,
// Enter.
void Type(CMultiEditListCtrl* list, int row, int column, const QString& text) {
    ASSERT_TRUE(list->OpenEditor(row, column)) << row << "," << column;
    QTest::keyClicks(list->Editor(), text);
    QTest::keyClick(list->Editor(), Qt::Key_Return);
}

}  // namespace

TEST_F(RegisterPanes, StoppedAtABreakpointTheCpuPaneShowsAndTakesEdits) {
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 2; }));
    CRegDumpViewCPU* pane = frame->CpuRegisterPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitFor([&] { return pane->isVisible() && pane->CpuList(); }));
    CMultiEditListCtrl* cpuList = pane->CpuList();
    EXPECT_EQ(Text(cpuList, 8, 0), QStringLiteral("PSW"));
    EXPECT_EQ(Text(pane->SystemList(), 8, 0), QStringLiteral("177716|ЗпП"));
    // A BK-0010-01 has no paged memory.
    EXPECT_FALSE(pane->PagedList()->isVisibleTo(pane));

    // 01000: MOV #1,R0; 01004: INC R0; 01006: BR 01004.
    Command(32823)->trigger();
    ASSERT_TRUE(p.IsStoppedInDebugger());
    p.SuspendCPU(false);
    for (const auto& w : {std::pair{01000, 012700}, {01002, 1}, {01004, 005200}, {01006, 000776}}) {
        p.PokeWord(uint16_t(w.first), uint16_t(w.second));
    }
    p.GetCPU().SetPC(01000);
    p.ResumeCPU(false);
    ASSERT_TRUE(frame->Debugger().AddAddressBreakpoint(01006));
    Command(32823)->trigger();
    ASSERT_TRUE(WaitFor([&] { return p.IsStoppedInDebugger(); }));
    CMessageEvent broke(WM_DEBUG_BREAK);
    QCoreApplication::sendEvent(frame.get(), &broke);
    EXPECT_EQ(Text(cpuList, 7, 1), QStringLiteral("001006"));
    EXPECT_EQ(Text(cpuList, 0, 1), QStringLiteral("000002"));
    EXPECT_EQ(Text(cpuList, 0, 2), QStringLiteral("00002"));
    EXPECT_TRUE(cpuList->Cell(7, 1).changed);
    EXPECT_EQ(Text(pane->SystemList(), 3, 1), QString::fromStdWString(WordToOctalString(p.GetBoard()->GetScroll())));

    // R0 in octal, then in hexadecimal; the PSW's letters.
    Type(cpuList, 0, 1, QStringLiteral("1234"));
    EXPECT_EQ(p.GetCPU().GetRegister(0), 01234);
    EXPECT_EQ(Text(cpuList, 0, 1), QStringLiteral("001234"));
    EXPECT_EQ(Text(cpuList, 0, 2), QStringLiteral("00668"));
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1025")), Qt::LeftButton);
    EXPECT_EQ(pane->findChild<QPushButton*>(QStringLiteral("1025"))->text(), QStringLiteral("HEX"));
    EXPECT_EQ(Text(cpuList, 0, 2), QStringLiteral("0x029c"));
    Type(cpuList, 0, 2, QStringLiteral("ff"));
    EXPECT_EQ(p.GetCPU().GetRegister(0), 0377);
    const uint16_t haltBits = p.GetCPU().GetPSW() & 01400;
    Type(cpuList, 8, 2, QStringLiteral("nzc"));
    EXPECT_EQ(p.GetCPU().GetPSW(), haltBits | 015);
    EXPECT_EQ(Text(cpuList, 8, 2), QStringLiteral("----NZ-C"));
    // The label column takes nothing.
    EXPECT_FALSE(cpuList->OpenEditor(0, 0));

    // A system register: the scroll register of the board.
    Type(pane->SystemList(), 3, 1, QStringLiteral("1330"));
    EXPECT_EQ(p.GetBoard()->GetScroll(), 01330);
    EXPECT_FALSE(pane->SystemList()->OpenEditor(7, 3));

    // The PC typed: the listing goes there, and the machine goes on from it.
    Type(cpuList, 7, 1, QStringLiteral("1000"));
    EXPECT_EQ(p.GetCPU().GetPC(), 01000);
    ASSERT_TRUE(WaitFor([&] {
        const CDisasmListing* l = frame->DisasmPane()->Listing();
        return l && !l->Rows().empty() && l->Rows().front().address == 01000;
    }));
    Command(32823)->trigger();
    ASSERT_TRUE(WaitFor([&] { return p.IsStoppedInDebugger(); }));
    QCoreApplication::sendEvent(frame.get(), &broke);
    EXPECT_EQ(p.GetCPU().GetPC(), 01006);
    EXPECT_EQ(p.GetCPU().GetRegister(0), 2) << "MOV #1,R0 and INC R0 ran again";
    EXPECT_EQ(Text(cpuList, 0, 2), QStringLiteral("0x0002"));
}

// The field sets the frequency the processor runs at, and the status bar
// says so; the buttons are the speed commands, and their result shows in
// the field.
TEST_F(RegisterPanes, TheFrequencyControlsDriveTheProcessorAndTheStatusBar) {
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(Start());
    CRegDumpViewCPU* pane = frame->CpuRegisterPane();
    ASSERT_TRUE(WaitFor([&] { return pane->isVisible() && pane->FrequencyField(); }));
    QSpinBox* field = pane->FrequencyField();
    EXPECT_EQ(field->value(), p.GetCurrentFrequency());
    auto status = [&] { return frame->StatusPane(6)->text(); };

    field->setValue(2000000);
    EXPECT_EQ(p.GetCurrentFrequency(), 2000000);
    ASSERT_TRUE(WaitFor([&] { return status() == QStringLiteral("CPU: 2000000 Hz"); }));

    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1024")), Qt::LeftButton);
    EXPECT_EQ(p.GetCurrentFrequency(), 2001000);
    EXPECT_EQ(field->value(), 2001000);
    EXPECT_EQ(status(), QStringLiteral("CPU: 2001000 Hz"));
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1023")), Qt::LeftButton);
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1023")), Qt::LeftButton);
    EXPECT_EQ(field->value(), 1999000);

    auto* maximum = pane->findChild<QPushButton*>(QStringLiteral("1297"));
    QTest::mouseClick(maximum, Qt::LeftButton);
    EXPECT_EQ(p.GetCurrentFrequency(), CPlatform::kMaxFrequency);
    EXPECT_TRUE(maximum->isChecked());
    EXPECT_FALSE(pane->findChild<QPushButton*>(QStringLiteral("1024"))->isEnabled());
    QTest::mouseClick(maximum, Qt::LeftButton);
    EXPECT_EQ(p.GetCurrentFrequency(), 1999000);
    EXPECT_FALSE(maximum->isChecked());

    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1022")), Qt::LeftButton);
    EXPECT_EQ(p.GetCurrentFrequency(), p.GetBaseFrequency());
    EXPECT_EQ(field->value(), p.GetBaseFrequency());
    EXPECT_EQ(status(), QStringLiteral("CPU: %1 Hz").arg(p.GetBaseFrequency()));
}

// Each configuration shows the tables of its hardware: the SMK512's floppy,
// IDE and paging registers; the AZBK card's registers in their pane, which
// take typed values.
TEST_F(RegisterPanes, TheFloppyAndAzbkPanesFollowTheHardware) {
    RegisterAZBKCard();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    auto dock = [&](const char* name) { return frame->findChild<QDockWidget*>(QString::fromLatin1(name)); };
    dock("FddRegisters")->show();
    dock("FddRegisters")->raise();
    dock("AZBKRegisters")->show();
    dock("AZBKRegisters")->raise();
    CRegDumpViewFDD* fdd = frame->FddRegisterPane();
    CRegDumpViewCPU* cpu = frame->CpuRegisterPane();
    CAZBKDumpView* azbk = frame->AzbkRegisterPane();
    ASSERT_TRUE(WaitFor([&] { return fdd->isVisible() && azbk->isVisible() && cpu->isVisible(); }));

    ASSERT_TRUE(frame->Controller().CreateConfiguration(6, false));  // BK-0010-01 + SMK512
    EXPECT_TRUE(fdd->FloppyTable().box->isVisibleTo(fdd));
    EXPECT_TRUE(fdd->IdeTable().box->isVisibleTo(fdd));
    EXPECT_FALSE(fdd->OptokTable().box->isVisibleTo(fdd));
    EXPECT_TRUE(cpu->PagedList()->isVisibleTo(cpu));
    EXPECT_EQ(Text(fdd->IdeTable().list, 10, 3), QStringLiteral("3F7"));
    int wait = 0;
    p.GetFDD()->WriteWord(0177132, 0123456, wait);
    CMessageEvent broke(WM_DEBUG_BREAK);
    QCoreApplication::sendEvent(frame.get(), &broke);
    EXPECT_EQ(Text(fdd->FloppyTable().list, 2, 2), QStringLiteral("123456"));
    // The mode typed keeps bits 4-6 and the dumps are asked to refill.
    Type(cpu->PagedList(), 0, 1, QStringLiteral("177"));
    EXPECT_EQ(cpu->Model().PagedValue(0), 0160);
    EXPECT_EQ(Text(cpu->PagedList(), 0, 1), QStringLiteral("000160"));

    ASSERT_TRUE(frame->Controller().CreateConfiguration(20, false));  // BK-0011M + AZBK
    EXPECT_FALSE(fdd->FloppyTable().box->isVisibleTo(fdd));
    EXPECT_FALSE(fdd->IdeTable().box->isVisibleTo(fdd));
    ASSERT_NE(p.GetAZBK(), nullptr);
    // The card is paged memory, but has no A16M registers.
    QCoreApplication::sendEvent(frame.get(), &broke);
    EXPECT_TRUE(cpu->PagedList()->isVisibleTo(cpu));
    EXPECT_EQ(Text(cpu->PagedList(), 0, 1), QStringLiteral("000000"));
    CMultiEditListCtrl* mapper = azbk->List(CAzbkRegisterDump::MapperLeft);
    CMultiEditListCtrl* masks = azbk->List(CAzbkRegisterDump::MapperRight);
    CMultiEditListCtrl* covox = azbk->List(CAzbkRegisterDump::Covox);
    // The tables are on the screen, not only made.
    EXPECT_TRUE(mapper->isVisible());
    EXPECT_TRUE(covox->isVisible());
    EXPECT_EQ(Text(mapper, 15, 0), QStringLiteral("177336"));
    EXPECT_EQ(Text(covox, 4, 0), QStringLiteral("177212"));
    // Window 1 enabled, its page typed from the ROM range: "RO".
    Type(masks, 0, 1, QStringLiteral("2"));
    Type(mapper, 1, 1, QStringLiteral("150"));
    EXPECT_EQ(Text(mapper, 1, 2), QStringLiteral("RO"));
    EXPECT_EQ(Text(mapper, 1, 1), QStringLiteral("000150"));
    Type(covox, 0, 1, QStringLiteral("12345"));
    uint16_t v = 0;
    p.GetAZBK()->ReadIO(0177200, v, IOF_DEBUG);
    EXPECT_EQ(v, 012345);
    // Window 2 disabled and highlighted shows the highlight colour.
    Type(masks, 2, 1, QStringLiteral("4"));
    QCoreApplication::sendEvent(frame.get(), &broke);
    EXPECT_EQ(Text(mapper, 2, 2), QStringLiteral("--"));
    EXPECT_EQ(mapper->Cell(2, 2).normalTextColor, CAZBKDumpView::HighlightColour());
    EXPECT_EQ(Text(mapper, 1, 2), QStringLiteral("RO"));
    // A UART value typed goes nowhere: the card and the cell keep the card's.
    CMultiEditListCtrl* uart = azbk->List(CAzbkRegisterDump::Uart);
    const uint16_t before = azbk->Model().Value(CAzbkRegisterDump::Uart, 0);
    Type(uart, 0, 1, QStringLiteral("777"));
    EXPECT_EQ(azbk->Model().Value(CAzbkRegisterDump::Uart, 0), before);
    EXPECT_EQ(Text(uart, 0, 1), QString::fromStdWString(WordToOctalString(before)));
}

// The AZBK pane is read only while it is shown: opened on a machine that
// stands still, it reads the card at once instead of staying blank until
// the next stop.
TEST_F(RegisterPanes, AnAzbkPaneOpenedWhileStoppedShowsTheCard) {
    RegisterAZBKCard();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QDockWidget* dock = frame->findChild<QDockWidget*>(QStringLiteral("AZBKRegisters"));
    ASSERT_NE(dock, nullptr);
    dock->hide();
    ASSERT_TRUE(frame->Controller().CreateConfiguration(20, false));  // BK-0011M + AZBK
    ASSERT_NE(p.GetAZBK(), nullptr);
    // Masks and windows the pane has never read: window 1 enabled on page 5.
    int wait = 0;
    p.GetAZBK()->WriteWord(0177340, 2, wait);
    p.GetAZBK()->WriteWord(0177302, 5, wait);
    CMessageEvent broke(WM_DEBUG_BREAK);
    QCoreApplication::sendEvent(frame.get(), &broke);

    dock->show();
    dock->raise();
    CAZBKDumpView* azbk = frame->AzbkRegisterPane();
    ASSERT_TRUE(WaitFor([&] { return azbk->isVisible(); }));
    CMultiEditListCtrl* mapper = azbk->List(CAzbkRegisterDump::MapperLeft);
    CMultiEditListCtrl* masks = azbk->List(CAzbkRegisterDump::MapperRight);
    EXPECT_EQ(Text(masks, 0, 1), QStringLiteral("000002"));
    EXPECT_EQ(Text(mapper, 1, 1), QStringLiteral("000005"));
    const uint16_t window0 = azbk->Model().Value(CAzbkRegisterDump::MapperLeft, 0);
    EXPECT_EQ(Text(mapper, 0, 1), QString::fromStdWString(WordToOctalString(window0)));
}
