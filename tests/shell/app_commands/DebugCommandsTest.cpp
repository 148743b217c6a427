// The debug menu's commands on a running BK-0010-01 through the window's
// debugger: stop and continue at a breakpoint, step over and step out of a
// subroutine, and the stopped machine's picture made from video memory.
#include <QAction>
#include <QCoreApplication>

#include "common/QtAppSupport.h"
#include "debugger/Debugger.h"
#include "debugger/Disassembler.h"
#include "debugger/panes/BreakpointView.h"
#include "debugger/panes/DisasmView.h"
#include "debugger/panes/MemDumpView.h"
#include <QCheckBox>
#include <QDockWidget>
#include <QPushButton>
#include "devices/screen/host/Screen.h"
#include "shell/app_commands/AppFixture.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {

using apptest::AppFixture;
using Debug = AppFixture;

// 01000, 01004, 01010: JSR PC,@#02000; 01014: BR .
// 02000: NOP; 02002: NOP; 02004: RTS PC.
void LoadCaller(CPlatform& p) {
    const uint16_t words[][2] = {{01000, 004737}, {01002, 002000}, {01004, 004737}, {01006, 002000},
                                 {01010, 004737}, {01012, 002000}, {01014, 000777},
                                 {02000, 000240}, {02002, 000240}, {02004, 000207}};
    for (const auto& w : words) p.PokeWord(w[0], w[1]);
}

// The program loaded and entered at 01000 once the loop has let go of the
// CPU: a stop takes effect at the end of the loop's current run.
void EnterCaller(CPlatform& p) {
    p.SuspendCPU(false);
    LoadCaller(p);
    p.GetCPU().SetPC(01000);
    p.ResumeCPU(false);
}

uint16_t StoppedPC(CPlatform& p) { return p.GetCPU().GetPC(); }

}  // namespace

TEST_F(Debug, CommandsStopAtABreakpointAndStepOverAndOutOfASubroutine) {
    ASSERT_TRUE(Start());
    CDebugger& dbg = frame->Debugger();
    EXPECT_EQ(Command(32824)->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(Command(32826)->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_EQ(Command(32825)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F11));
    EXPECT_EQ(Command(32821)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F10));
    EXPECT_EQ(Command(32802)->shortcut(), QKeySequence(Qt::Key_F9));
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 2; }));
    // A stop as the window hears of it (message 1136): the commands'
    // states follow.
    auto WaitForStop = [&] {
        const bool stopped = WaitFor([&] { return p.IsStoppedInDebugger(); });
        CMessageEvent m(WM_DEBUG_BREAK);
        QCoreApplication::sendEvent(frame.get(), &m);
        return stopped;
    };

    // Alt+F9 stops the machine; the steps are offered only now.
    Command(32823)->trigger();
    ASSERT_TRUE(p.IsStoppedInDebugger());
    frame->UpdateCommandStates();
    EXPECT_TRUE(Command(32825)->isEnabled());
    EnterCaller(p);
    ASSERT_TRUE(dbg.AddAddressBreakpoint(02002));

    // Going on, the machine stops inside the subroutine at the breakpoint.
    Command(32823)->trigger();
    ASSERT_TRUE(WaitForStop());
    EXPECT_EQ(StoppedPC(p), 02002);
    ASSERT_EQ(dbg.GetBreakpoints().size(), 1u);
    EXPECT_TRUE(dbg.GetBreakpoints()[0].hit);

    // Shift+F11 runs on to the return and stops in the caller.
    ASSERT_TRUE(dbg.RemoveAddressBreakpoint(02002));
    Command(32825)->trigger();
    ASSERT_TRUE(WaitForStop());
    EXPECT_EQ(StoppedPC(p), 01004);

    // F10 on the next call runs the whole subroutine and stops after it.
    Command(32826)->trigger();
    ASSERT_TRUE(WaitForStop());
    EXPECT_EQ(StoppedPC(p), 01010);

    // F11 goes one instruction: into the subroutine; Shift+F11 out again.
    Command(32824)->trigger();
    ASSERT_TRUE(WaitForStop());
    EXPECT_EQ(StoppedPC(p), 02000);
    Command(32825)->trigger();
    ASSERT_TRUE(WaitForStop());
    EXPECT_EQ(StoppedPC(p), 01014);

    // Going on again clears the stop; the steps are the BK's keys again.
    Command(32823)->trigger();
    EXPECT_FALSE(p.IsStoppedInDebugger());
    frame->UpdateCommandStates();
    EXPECT_FALSE(Command(32825)->isEnabled());
}

TEST_F(Debug, TheStoppedPictureIsMadeAgainFromVideoMemory) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 2; }));
    Command(32823)->trigger();
    ASSERT_TRUE(p.IsStoppedInDebugger());
    // The loop's last run (and its raster lines) is over once it lets go.
    p.SuspendCPU(false);
    p.ResumeCPU(false);
    CScreen* screen = frame->View()->Screen();
    ASSERT_NE(screen, nullptr);
    // With the reset scroll value 0330, display line 100 is video line 100:
    // 64 bytes from 040000 + 100 * 64.
    const uint16_t line = 040000 + 100 * 64;
    auto pixelRow = [&](int displayLine) {
        const Velmar_t& t = screen->BKTexture();
        const int row = screen->BottomUp() ? t.height - 1 - displayLine : displayLine;
        const uint32_t* at = t.pixels + size_t(row) * size_t(t.width);
        return std::vector<uint32_t>(at, at + t.width);
    };
    auto fill = [&](uint16_t word) {
        for (uint16_t a = line; a < line + 64; a += 2) p.PokeWord(a, word);
        CMessageEvent stopped(WM_DEBUG_STOPPED, 0);
        QCoreApplication::sendEvent(frame.get(), &stopped);
        return pixelRow(100);
    };
    const std::vector<uint32_t> dark = fill(0);
    const std::vector<uint32_t> lit = fill(0177777);
    EXPECT_NE(dark, lit);
    EXPECT_EQ(fill(0), dark);
    // The scroll register written while stopped moves the picture at once.
    const uint16_t scroll = p.PeekWord(0177664);
    p.PokeWord(0177664, uint16_t((scroll & ~0377u) | ((scroll + 10) & 0377u)));
    const std::vector<uint32_t> scrolledAway = fill(0177777);
    EXPECT_NE(scrolledAway, lit);
    EXPECT_EQ(pixelRow(90), lit);
    Command(32823)->trigger();
}

// The listing in the window: stopped, it shows the PC; F9 sets a breakpoint
// on the selected line, Ctrl+F10 runs to it, and an instruction typed over
// a line goes into memory.
TEST_F(Debug, TheListingSelectsLinesForTheCommandsAndTakesTypedInstructions) {
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 2; }));
    CDisasmView* pane = frame->DisasmPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitFor([&] { return pane->List() && pane->List()->rowCount() > 4; }));
    CDisasmCtrl* list = pane->List();
    Command(32823)->trigger();
    ASSERT_TRUE(p.IsStoppedInDebugger());
    EnterCaller(p);
    // What the stop tells the pane: the listing starts at the PC, marked.
    CMessageEvent show(WM_SHOW_ADDRESS, 01000);
    QCoreApplication::sendEvent(pane, &show);
    const auto& rows = pane->Listing()->Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].address, 01000);
    EXPECT_TRUE(rows[0].pc);
    EXPECT_EQ(list->item(0, 2)->text(), QString::fromStdWString(StripColorTags(rows[0].text)));
    EXPECT_TRUE(list->item(0, 2)->text().contains(QStringLiteral("@#2000"))) << list->item(0, 2)->text().toStdString();
    EXPECT_EQ(frame->findChild<QLineEdit*>(QStringLiteral("1036"))->text(), QStringLiteral("001000"));

    // F9 on the line at 01004 sets a breakpoint there, shown in the listing.
    list->setFocus();
    list->setCurrentCell(1, 1);
    EXPECT_EQ(frame->SelectedListingAddress(), 01004);
    Command(32802)->trigger();
    ASSERT_EQ(frame->Debugger().GetBreakpoints().size(), 1u);
    EXPECT_EQ(frame->Debugger().GetBreakpoints()[0].address, 01004);
    EXPECT_EQ(rows[1].mark, CDisasmListing::Mark::Address);
    Command(32802)->trigger();
    EXPECT_TRUE(frame->Debugger().GetBreakpoints().empty());

    // Ctrl+F10 runs to the selected line.
    Command(32821)->trigger();
    ASSERT_TRUE(WaitFor([&] { return p.IsStoppedInDebugger(); }));
    EXPECT_EQ(p.GetCPU().GetPC(), 01004);

    // An instruction typed over the line at 01004 is assembled into memory.
    ASSERT_TRUE(list->OpenEditor(1, 2));
    CMultiEdit* editor = list->Editor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("MOV #1234,R3"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(p.PeekWord(01004), 012703);
    EXPECT_EQ(p.PeekWord(01006), 01234);
    EXPECT_TRUE(list->item(1, 2)->text().contains(QStringLiteral("#1234,R3"))) << list->item(1, 2)->text().toStdString();
    Command(32823)->trigger();
}

// The breakpoint pane in the window: +A and +M ask their dialogs (answered
// here as a person would), the list follows F9 in the listing, and a hit
// is shown there.
TEST_F(Debug, TheBreakpointPaneAddsListsAndShowsAHit) {
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 2; }));
    frame->findChild<QDockWidget*>(QStringLiteral("Breakpoints"))->show();
    frame->findChild<QDockWidget*>(QStringLiteral("Breakpoints"))->raise();
    CBreakpointView* pane = frame->BreakpointPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitFor([&] { return pane->List() != nullptr && pane->isVisible(); }));
    CBPTListCtrl* list = pane->List();
    Command(32823)->trigger();
    ASSERT_TRUE(p.IsStoppedInDebugger());
    EnterCaller(p);

    answer = [](QDialog& d) {
        Control<QLineEdit>(d, 1328)->setText(QStringLiteral("2002"));
        QTest::mouseClick(Control<QPushButton>(d, 1), Qt::LeftButton);
    };
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1325")), Qt::LeftButton);
    answer = [](QDialog& d) {
        Control<QLineEdit>(d, 1329)->setText(QStringLiteral("177716x"));
        Control<QCheckBox>(d, 1331)->setChecked(true);
        Control<QCheckBox>(d, 1330)->setChecked(true);
        QTest::mouseClick(Control<QPushButton>(d, 1), Qt::LeftButton);
    };
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1326")), Qt::LeftButton);
    // Cancelled, nothing is added.
    answer = [](QDialog& d) {
        Control<QLineEdit>(d, 1328)->setText(QStringLiteral("4000"));
        QTest::mouseClick(Control<QPushButton>(d, 2), Qt::LeftButton);
    };
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1325")), Qt::LeftButton);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("002002"));
    EXPECT_EQ(list->item(1, 1)->text(), QStringLiteral("177716"));
    EXPECT_EQ(list->item(1, 3)->text(), QStringLiteral("B R"));

    // The memory breakpoint switched off by a double click.
    const QRect cell = list->visualItemRect(list->item(1, 2));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(list->item(1, 0)->text(), QStringLiteral("-"));

    // Going on, the machine stops at 02002 and the pane shows the hit.
    Command(32823)->trigger();
    ASSERT_TRUE(WaitFor([&] { return p.IsStoppedInDebugger(); }));
    EXPECT_EQ(p.GetCPU().GetPC(), 02002);
    CMessageEvent refresh(WM_BPT_REFRESH);
    QCoreApplication::sendEvent(frame.get(), &refresh);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("*"));
    EXPECT_TRUE(list->item(0, 4)->text().startsWith(QStringLiteral("<--  [002000: NOP")))
        << list->item(0, 4)->text().toStdString();

    // Delete on the selected row removes it from the list and the listing.
    list->setFocus();
    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("177716"));
    ASSERT_EQ(frame->Debugger().GetBreakpoints().size(), 1u);
    Command(32823)->trigger();
}

// A memory dump in the window: values in words and bytes, the change
// colour, an edit typed over a cell, and the edit of video memory shown on
// the stopped screen.
TEST_F(Debug, TheMemoryDumpShowsAndTakesEditsThatTheStoppedScreenShows) {
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 2; }));
    CMemDumpView* pane = frame->DumpPane(0);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitFor([&] { return pane->List() && pane->List()->rowCount() > 2; }));
    CDumpListCtrl* list = pane->List();
    Command(32823)->trigger();
    ASSERT_TRUE(p.IsStoppedInDebugger());
    p.SuspendCPU(false);
    p.ResumeCPU(false);

    p.PokeWord(01000, 012345);
    CMessageEvent show(WM_SHOW_ADDRESS, 01000);
    QCoreApplication::sendEvent(pane, &show);
    EXPECT_EQ(frame->findChild<QLineEdit*>(QStringLiteral("1034"))->text(), QStringLiteral("001000"));
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("001000:"));
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("012345"));
    EXPECT_EQ(list->item(1, 0)->text(), QStringLiteral("001010:"));
    // A value that changed is red until a refill finds it unchanged.
    p.PokeWord(01002, 1);
    pane->Refresh();
    EXPECT_TRUE(list->Cell(0, 2).changed);
    pane->Refresh();
    EXPECT_FALSE(list->Cell(0, 2).changed);

    // Bytes: ten columns, three digits; a byte typed over a cell.
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1033")), Qt::LeftButton);
    EXPECT_EQ(pane->findChild<QPushButton*>(QStringLiteral("1033"))->text(), QStringLiteral("BYTE"));
    ASSERT_EQ(list->columnCount(), 10);
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("345"));
    ASSERT_TRUE(list->OpenEditor(0, 2));
    QTest::keyClicks(list->Editor(), QStringLiteral("177"));
    QTest::keyClick(list->Editor(), Qt::Key_Return);
    EXPECT_EQ(p.PeekByte(01001), 0177);
    EXPECT_FALSE(list->OpenEditor(0, 0));  // the address is not a value
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("1033")), Qt::LeftButton);
    ASSERT_EQ(list->columnCount(), 6);

    // A word of video memory typed in: the stopped screen shows it.
    CScreen* screen = frame->View()->Screen();
    ASSERT_NE(screen, nullptr);
    const uint16_t line = 040000 + 100 * 64;
    for (uint16_t a = line; a < line + 64; a += 2) p.PokeWord(a, 0);
    CMessageEvent stopped(WM_DEBUG_STOPPED, 0);
    QCoreApplication::sendEvent(frame.get(), &stopped);
    auto pixels = [&] {
        const Velmar_t& t = screen->BKTexture();
        const int row = screen->BottomUp() ? t.height - 1 - 100 : 100;
        const uint32_t* at = t.pixels + size_t(row) * size_t(t.width);
        return std::vector<uint32_t>(at, at + 8);
    };
    const std::vector<uint32_t> dark = pixels();
    CMessageEvent go(WM_SHOW_ADDRESS, line);
    QCoreApplication::sendEvent(pane, &go);
    ASSERT_TRUE(list->OpenEditor(0, 1));
    QTest::keyClicks(list->Editor(), QStringLiteral("177777"));
    QTest::keyClick(list->Editor(), Qt::Key_Return);
    EXPECT_EQ(p.PeekWord(line), 0177777);
    QCoreApplication::sendEvent(frame.get(), &stopped);
    EXPECT_NE(pixels(), dark);
    Command(32823)->trigger();
}
