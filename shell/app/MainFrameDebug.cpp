// The main frame's debugger: the one debugger object of the program, the
// debug menu's commands routed through it, and the picture of a stopped
// machine.
#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMenu>

#include "config/Config.h"
#include "core/Board.h"
#include "core/Platform.h"
#include "debugger/Debugger.h"
#include "debugger/panes/BreakpointView.h"
#include "debugger/panes/DisasmView.h"
#include "debugger/panes/MemDumpView.h"
#include "devices/screen/host/Screen.h"
#include "shell/app/MainFrame.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {

// Bit 9 of the scroll register 0177664: the whole screen shown, not its
// last quarter.
constexpr uint16_t kScrollFullScreen = 01000;

QAction* DebugItem(QMenu* menu, int id, const char* text, const QKeySequence& key) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::number(id));
    a->setShortcut(key);
    return a;
}

}  // namespace

// Made before the machine first runs, so its hooks attach to a CPU at rest;
// the table follows every later settings load.
void CMainFrame::CreateDebugger() {
    m_debugger = std::make_unique<CDebugger>(m_p);
    m_debugger->BindSettings();
}

void CMainFrame::RebuildDebuggerTable() { m_debugger->BuildInstructionTable(true); }

uint16_t CMainFrame::SelectedListingAddress() const {
    return m_disasmPane ? m_disasmPane->SelectedAddress() : 0;
}

void CMainFrame::CreateDebugPanes() {
    if (auto* dock = findChild<QDockWidget*>(QStringLiteral("Disassembly"))) {
        m_disasmPane = new CDisasmView(dock);
        m_disasmPane->AttachDebugger(*m_debugger, m_p);
        // The size the layout gave the empty pane.
        m_disasmPane->SetSizeHint(dock->widget()->sizeHint());
        dock->setWidget(m_disasmPane);
        connect(m_disasmPane, &CDisasmView::breakpointsChanged, this, [this] { Post(WM_BPT_REFRESH); });
        // A printed listing ends, unless told otherwise, where the pane's does.
        listingEnd = [this]() -> uint16_t {
            const CDisasmListing* l = m_disasmPane->Listing();
            if (!l || l->Rows().empty()) return g_Config.startDisasmAddress;
            const CDisasmListing::Row& last = l->Rows().back();
            return uint16_t(last.address + 2 * last.length);
        };
    }
    if (auto* dock = findChild<QDockWidget*>(QStringLiteral("Breakpoints"))) {
        m_breakpointPane = new CBreakpointView(dock);
        m_breakpointPane->SetDebugger(*m_debugger);
        m_breakpointPane->runDialog = [this](QDialog& d) { return runDialog ? runDialog(d) : d.exec(); };
        // The size the layout gave the empty pane.
        m_breakpointPane->SetSizeHint(dock->widget()->sizeHint());
        dock->setWidget(m_breakpointPane);
        connect(m_breakpointPane, &CBreakpointView::listingChanged, this, [this] {
            if (m_disasmPane) m_disasmPane->Redraw();
        });
    }
    for (int i = 0; i < 4; ++i) {
        if (auto* dock = findChild<QDockWidget*>(QStringLiteral("MemDump%1").arg(i))) {
            m_dumpPanes[i] = new CMemDumpView(m_p, dock);
            m_dumpPanes[i]->setObjectName(QStringLiteral("309.%1").arg(i));
            m_dumpPanes[i]->runDialog = [this](QDialog& d) { return RunFrameDialog(d); };
            // The size the layout gave the empty pane.
            m_dumpPanes[i]->SetSizeHint(dock->widget()->sizeHint());
            dock->setWidget(m_dumpPanes[i]);
        }
    }
    CreateRegisterPanes();
}

void CMainFrame::RefreshDumpPanes() {
    for (CMemDumpView* d : m_dumpPanes) {
        if (d && d->isVisible()) d->Refresh();
    }
}

void CMainFrame::OnDebugTimer(int ticks) {
    OnRegisterTimer(ticks);
    const int interval = g_Config.registersDumpInterval;
    if (interval <= 0 || (m_dumpTicks += ticks) < interval) return;
    m_dumpTicks = 0;
    RefreshDumpPanes();
}

void CMainFrame::SaveDebugPanes() {
    for (int i = 0; i < 4; ++i) {
        if (!m_dumpPanes[i]) continue;
        CMemDump& d = m_dumpPanes[i]->Dump();
        g_Config.dumpPanes[i].startAddress = uint16_t(d.Top());
        g_Config.dumpPanes[i].listPos[0] = d.Source();
        g_Config.dumpPanes[i].listPos[1] = d.Page();
    }
}

void CMainFrame::RefreshBreakpointPanes() {
    if (m_breakpointPane) {
        CMessageEvent refresh(WM_BPT_REFRESH);
        QCoreApplication::sendEvent(m_breakpointPane, &refresh);
    }
    if (m_disasmPane) m_disasmPane->Redraw();
}

void CMainFrame::AttachDebugPanes() {
    // The machine's regions are new: each dump lists them again and goes
    // back to its saved source, page and address.
    for (int i = 0; i < 4; ++i) {
        if (!m_dumpPanes[i]) continue;
        const DumpPaneSettings& s = g_Config.dumpPanes[i];
        m_dumpPanes[i]->FillSources(s.listPos[0], s.listPos[1]);
        m_dumpPanes[i]->ShowAddress(s.startAddress);
    }
    if (m_disasmPane) {
        m_disasmPane->ShowCpuOptions();
        m_disasmPane->Redraw();
    }
    AttachRegisterPanes();
}

void CMainFrame::OnDebugStateChanged(bool stopped) {
    if (stopped) {
        RefreshDumpPanes();
        RefreshRegisterPanes();
    }
    if (!m_disasmPane) return;
    if (stopped) {
        QCoreApplication::postEvent(m_disasmPane,
                                    new CMessageEvent(WM_SHOW_ADDRESS, intptr_t(m_p.GetCPU().GetPC())));
    } else {
        m_disasmPane->Redraw();
    }
}

void CMainFrame::CreateDebugCommands(QMenu* debug) {
    QAction* stop = DebugItem(debug, 32823, "&Стоп", QKeySequence(Qt::ALT | Qt::Key_F9));
    connect(stop, &QAction::triggered, this, [this] {
        if (!m_p.GetBoard()) return;
        const bool wasStopped = m_p.IsStoppedInDebugger();
        m_debugger->StopOrContinue();
        // Going on, the keys are the BK's again; stopping, they are the
        // listing's.
        if (wasStopped) FocusView();
        else if (m_disasmPane && m_disasmPane->List()) m_disasmPane->List()->setFocus();
        UpdateCommandStates();
    });
    // The debug bar's button says what it does next.
    AddRule(stop, [this](QAction* a) {
        if (!m_p.GetBoard()) return;
        a->setIconText(m_p.IsStoppedInDebugger() ? QStringLiteral("Продолжить") : QStringLiteral("Стоп"));
    });
    struct Command {
        int id;
        const char* text;
        QKeySequence key;
    };
    // Only while stopped: otherwise the keys are the BK's.
    const Command whileStopped[] = {
        {32824, "Шаг с &заходом", QKeySequence(Qt::Key_F11)},
        {32826, "Шаг с &обходом", QKeySequence(Qt::Key_F10)},
        {32825, "Шаг с &выходом", QKeySequence(Qt::SHIFT | Qt::Key_F11)},
        {32821, "Выполнить до с&троки", QKeySequence(Qt::CTRL | Qt::Key_F10)},
    };
    for (const Command& c : whileStopped) {
        QAction* a = DebugItem(debug, c.id, c.text, c.key);
        const int id = c.id;
        connect(a, &QAction::triggered, this, [this, id] {
            if (!m_p.GetBoard() || !m_p.IsStoppedInDebugger()) return;
            switch (id) {
            case 32824: m_debugger->StepInto(); break;
            case 32826: m_debugger->StepOver(); break;
            case 32825: m_debugger->StepOut(); break;
            default: m_debugger->RunToLine(SelectedListingAddress()); break;
            }
            UpdateCommandStates();
        });
        AddRule(a, [this](QAction* x) { x->setEnabled(m_p.GetBoard() && m_p.IsStoppedInDebugger()); });
    }
    QAction* toggle = DebugItem(debug, 32802, "То&чка останова", QKeySequence(Qt::Key_F9));
    connect(toggle, &QAction::triggered, this, [this] {
        m_debugger->ToggleBreakpoint(SelectedListingAddress());
        if (m_disasmPane) m_disasmPane->Redraw();
    });
}

void CMainFrame::RebuildStoppedScreen() {
    CScreen* s = m_view->Screen();
    CBK001001* board = m_p.GetBoard();
    if (!s || !board) return;
    // The AZBK picture is the card's own; only the BK's is made from the
    // board's video page.
    if (s->CurrentTextureIndex() == 0) {
        const uint16_t scroll = board->GetScroll();
        s->SetScroll(uint8_t(scroll), !(scroll & kScrollFullScreen));
        s->PrepareScreen(board->GetMemory() + size_t(board->GetScreenPage()) * 16384u);
    }
    s->RequestFrame();
    s->DrawScreen(false, s->CurrentTextureIndex());
}
