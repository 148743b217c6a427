// The main frame's memory-map dialog: at most one, modeless, opened by its
// command, closed when the machine changes (and opened again after), its
// place kept for the next opening, its views drawn on the 20 ms timer.
#include <QAction>
#include <QMenu>

#include "core/Platform.h"
#include "debugger/panes/BKMEMDlg.h"
#include "shell/app/MainFrame.h"

void CMainFrame::CreateMemoryMapCommand(QMenu* debug) {
    QAction* a = debug->addAction(QStringLiteral("&Карта памяти..."));
    a->setObjectName(QStringLiteral("32817"));
    a->setStatusTip(QStringLiteral("Показать карту памяти"));
    connect(a, &QAction::triggered, this, [this] { OpenMemoryMapDialog(); });
}

void CMainFrame::OpenMemoryMapDialog() {
    if (!m_p.GetBoard()) return;
    // A new one replaces the one there is.
    delete m_memMap.data();
    auto* dlg = new CBKMEMDlg(m_p, this);
    if (!m_memMapRect.isEmpty()) dlg->move(m_memMapRect.topLeft());
    if (!dlg->Create()) {
        delete dlg;
        return;
    }
    m_memMap = dlg;
    RetuneFrameTimer();  // its views are drawn every 20 ms
}

bool CMainFrame::CloseMemoryMapDialog() {
    if (!m_memMap) return false;
    m_memMapRect = m_memMap->geometry();
    delete m_memMap.data();
    return true;
}

bool CMainFrame::IsMemoryMapDialogOpen() const { return !m_memMap.isNull(); }

CBKMEMDlg* CMainFrame::MemoryMapDialog() const { return static_cast<CBKMEMDlg*>(m_memMap.data()); }

void CMainFrame::RefreshMemoryMap() {
    if (CBKMEMDlg* d = MemoryMapDialog(); d && d->isVisible() && m_p.GetBoard()) d->RefreshViews();
}
