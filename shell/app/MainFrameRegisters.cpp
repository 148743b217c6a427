// The main frame's register panes: the CPU pane with its frequency
// controls, the floppy and hard-disk pane and the AZBK pane, refreshed with
// the dumps and on a stop, laid out again when the devices change.
#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>

#include "config/Config.h"
#include "core/Platform.h"
#include "debugger/panes/AZBKDumpView.h"
#include "debugger/panes/DisasmView.h"
#include "debugger/panes/RegDumpView.h"
#include "shell/app/MainFrame.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

void CMainFrame::CreateRegisterPanes() {
    if (auto* dock = findChild<QDockWidget*>(QStringLiteral("CpuRegisters"))) {
        m_cpuRegPane = new CRegDumpViewCPU(*m_debugger, m_p, dock);
        m_cpuRegPane->SetSizeHint(dock->widget()->sizeHint());
        dock->setWidget(m_cpuRegPane);
        // Its buttons are the control menu's speed commands.
        connect(m_cpuRegPane, &CRegDumpViewCPU::command, this, [this](int id) {
            if (QAction* a = findChild<QAction*>(QString::number(id))) a->trigger();
        });
        connect(m_cpuRegPane, &CRegDumpViewCPU::frequencyChanged, this, [this] { Post(WM_CPU_FREQ_CHANGED); });
        connect(m_cpuRegPane, &CRegDumpViewCPU::dumpsChanged, this, [this] { Post(WM_REFRESH_DUMPS); });
        connect(m_cpuRegPane, &CRegDumpViewCPU::pcEdited, this, [this](uint16_t pc) {
            if (m_disasmPane) QCoreApplication::postEvent(m_disasmPane, new CMessageEvent(WM_SHOW_ADDRESS, intptr_t(pc)));
        });
    }
    if (auto* dock = findChild<QDockWidget*>(QStringLiteral("FddRegisters"))) {
        m_fddRegPane = new CRegDumpViewFDD(*m_debugger, m_p, dock);
        m_fddRegPane->SetSizeHint(dock->widget()->sizeHint());
        dock->setWidget(m_fddRegPane);
    }
    if (auto* dock = findChild<QDockWidget*>(QStringLiteral("AZBKRegisters"))) {
        m_azbkPane = new CAZBKDumpView(*m_debugger, m_p, dock);
        m_azbkPane->SetSizeHint(dock->widget()->sizeHint());
        dock->setWidget(m_azbkPane);
        // Only a shown AZBK pane is kept up to date: one opened while the
        // machine stands still has had no refresh since the stop.
        connect(dock, &QDockWidget::visibilityChanged, this, [this](bool shown) {
            if (shown) RefreshAzbkPane();
        });
    }
}

void CMainFrame::AttachRegisterPanes() {
    if (m_cpuRegPane) {
        m_cpuRegPane->UpdateLayout();
        ShowCpuFrequency();
    }
    if (m_fddRegPane) m_fddRegPane->UpdateLayout();
    RefreshRegisterPanes();
}

void CMainFrame::ShowCpuFrequency() {
    if (m_cpuRegPane) m_cpuRegPane->SetCpuFrequencyRange(m_controller.IsMaximumSpeed());
}

void CMainFrame::RefreshRegisterPanes() {
    if (!m_p.GetBoard()) return;
    if (m_cpuRegPane) m_cpuRegPane->UpdateRegisters();
    if (m_fddRegPane) m_fddRegPane->UpdateRegisters();
    RefreshAzbkPane();
}

void CMainFrame::RefreshAzbkPane() {
    if (m_azbkPane && m_azbkPane->isVisible() && m_p.GetAZBK() && (m_p.GetDeviceFlags() & CPlatform::DEV_AZBK)) {
        m_azbkPane->UpdateRegisters();
    }
}

void CMainFrame::OnRegisterTimer(int ticks) {
    // While stopped the values stand still and the marks of what the last
    // step changed stay; a stop refreshes them once.
    if (m_p.IsStoppedInDebugger() || g_Config.registersDumpInterval <= 0) return;
    if ((m_registerTicks += ticks) < g_Config.registersDumpInterval) return;
    m_registerTicks = 0;
    RefreshRegisterPanes();
}
