// The memory-map command of the debug menu and toolbar on a running
// machine: at most one dialog, drawn by the frame's timer, closed while the
// machine is rebuilt and opened again on the new machine's pages where it
// stood; closing the window closes it too.
#include <QAction>
#include <QTabBar>
#include <QToolBar>

#include "debugger/panes/BKMEMDlg.h"
#include "devices/screen/host/Screen.h"
#include "shell/app_commands/AppFixture.h"

namespace {

using apptest::AppFixture;
using MemoryMapCommand = AppFixture;

QStringList Tabs(CBKMEMDlg& d) {
    QStringList names;
    auto* tabs = d.findChild<QTabBar*>(QStringLiteral("1068"));
    for (int i = 0; tabs && i < tabs->count(); ++i) names << tabs->tabText(i);
    return names;
}

}  // namespace

TEST_F(MemoryMapCommand, OneDialogThatFollowsTheMachine) {
    QAction* open = Command(32817);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("&Карта памяти..."));
    auto* bar = frame->findChild<QToolBar*>(QStringLiteral("104"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->actions().contains(open)) << "on the debug toolbar";

    // Without a machine there is nothing to map.
    open->trigger();
    EXPECT_FALSE(frame->IsMemoryMapDialogOpen());

    ASSERT_TRUE(Start(1));
    open->trigger();
    QPointer<CBKMEMDlg> first = frame->MemoryMapDialog();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Tabs(*first), QStringList{QStringLiteral("BK10_pg01")});
    open->trigger();  // a second opening replaces the first
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isNull());
    CBKMEMDlg* d = frame->MemoryMapDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(frame->findChildren<CBKMEMDlg*>().size(), 1);

    // The frame's timer draws the screen page as the machine runs it.
    p.SuspendCPU(false);
    for (int i = 0; i < 64; ++i) p.PokeByte(uint16_t(040000 + 64 * 200 + i), 0377);
    p.ResumeCPU(false);
    // (The emulation thread tells the frame to start its timers; here the
    // test's host takes that notification.)
    frame->OnStartTimers();
    ASSERT_TRUE(WaitFor([&] { return d->View(1) && d->View(1)->Screenshot().pixel(10, 200) != 0xFF000000; }));

    // Another configuration: the dialog is closed and made again on the
    // new machine's pages, where the old one stood.
    d->move(d->pos() + QPoint(40, 30));
    QCoreApplication::processEvents();
    const QPoint at = d->pos();
    QPointer<CBKMEMDlg> before = d;
    ASSERT_TRUE(frame->Controller().CreateConfiguration(3, true));  // BK-0010-01 with 32 KB of extra RAM
    EXPECT_TRUE(before.isNull());
    d = frame->MemoryMapDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Tabs(*d), (QStringList{QStringLiteral("BK10_pg01"), QStringLiteral("EXT_pg23")}));
    EXPECT_EQ(d->pos(), at);

    // Escape closes it; closing the window closes an open one.
    QTest::keyClick(d, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frame->IsMemoryMapDialogOpen());
    open->trigger();
    ASSERT_TRUE(frame->IsMemoryMapDialogOpen());
    frame->close();
    EXPECT_FALSE(frame->IsMemoryMapDialogOpen());
}
