// The main frame's tape: the tape pane in its dock and the tape manager.
#include <QDockWidget>

#include "base/MessageBoxes.h"
#include "base/StringIds.h"
#include "core/Platform.h"
#include "devices/sound/SoundDevices.h"
#include "shell/app/MainFrame.h"
#include "shell/app/TapeCtrlView.h"
#include "shell/app/TapeManagerDlg.h"

void CMainFrame::CreateTapePane(QDockWidget* dock) {
    m_tapePane = new CTapeCtrlView(dock);
    m_tapePane->setObjectName(QStringLiteral("TapePane"));
    m_tapePane->onFocusBack = [this] { FocusView(); };
    m_tapePane->Create();
    dock->setWidget(m_tapePane);
}

void CMainFrame::AttachTapePane() {
    if (m_tapePane) m_tapePane->SetTape(m_sound ? &m_sound->Tape() : nullptr);
}

void CMainFrame::OnTapeManager() {
    {
        CTapeManagerDlg dialog(this);
        dialog.DoModal();
    }
    FocusView();
}

// The tape recorder's play key: a loaded tape starts or stops playing into
// the machine's tape input, and the tape pane shows its key down.
void CMainFrame::ToggleTapePlay() {
    if (m_tapePane && m_tapePane->Tape()) {
        m_tapePane->TogglePlay();
    } else if (CTapeLink* tape = m_p.GetTape()) {
        tape->SetPlaying(!tape->IsPlaying());
    }
}
