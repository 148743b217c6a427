// The main frame's side of the sound: the output's volume and status note,
// and the oscilloscope pane.
#include <QAction>
#include <QDockWidget>
#include <QToolBar>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "base/HostMessages.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/SoundDevices.h"
#include "devices/host/Tosquin.h"
#include "shell/app/AYVolPanDlg.h"
#include "shell/app/MainFrame.h"

namespace {
constexpr int kOscilloscopeDock = 9;
}

// The volume slider's setting goes to the device of the output; a machine
// without sound says why in the status bar.
void CMainFrame::AttachSound() {
    if (!m_sound) return;
    CBkSound& out = m_sound->Audio();
    out.SetVolume(uint16_t(std::clamp(g_Config.soundVolume, 0, 65535)));
    const std::wstring note = out.StatusNote();
    if (!note.empty()) m_panes[0]->setText(QString::fromStdWString(note));
}

void CMainFrame::CreateSoundCommands() {
    QToolBar* sound = findChild<QToolBar*>("103");
    if (!sound) return;
    QAction* mixer = sound->addAction(QStringLiteral("Настройки AY"), this, [this] {
        CBKAYVolPan dlg(this);
        dlg.exec();
        FocusView();
    });
    mixer->setObjectName("32872");
}

void CMainFrame::CreateOscilloscope() {
    QWidget* pane = m_docks[kOscilloscopeDock]->widget();
    if (!pane->layout()) {
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    delete m_osc;
    m_osc = new CTosquin(g_Config.oscilloscopeRenderType);
    if (!m_osc->Create(pane, QStringLiteral("Oscillator"))) {
        delete m_osc;
        m_osc = nullptr;
        ShowMessageBoxId(IDS_OSCILLOSCOPE_INIT_ERROR, MB_OK | MB_ICONERROR);
        return;
    }
    pane->layout()->addWidget(m_osc);
    // The buffer follows the next rate message; until then, the current one.
    if (m_p.GetBlockFrames() > 0) m_osc->SetBufferFrames(m_p.GetBlockFrames());
}

void CMainFrame::OnOscilloscopeEvent(unsigned message, int value) {
    switch (message) {
    case WM_OSC_SAMPLE_RATE:
        if (m_osc) m_osc->SetBufferFrames(value);
        break;
    case WM_OSC_SAMPLES:
        // A block finished after this one is taken posts again.
        m_oscPending.store(false);
        m_p.TakeSoundBlock(m_oscBlock);
        if (m_osc) m_osc->TakeSamples(m_oscBlock.data(), m_oscBlock.size());
        break;
    case WM_OSC_REDRAW:
        if (m_osc && m_osc->isVisible()) m_osc->Redraw();
        break;
    default:
        break;
    }
}
