// The main frame's side of the sound: the output's volume and its status
// note.
#include <QLabel>
#include <algorithm>

#include "config/Config.h"
#include "devices/SoundDevices.h"
#include "shell/app/MainFrame.h"

// The volume slider's setting goes to the device of the output; a machine
// without sound says why in the status bar.
void CMainFrame::AttachSound() {
    if (!m_sound) return;
    CBkSound& out = m_sound->Audio();
    out.SetVolume(uint16_t(std::clamp(g_Config.soundVolume, 0, 65535)));
    const std::wstring note = out.StatusNote();
    if (!note.empty()) m_panes[0]->setText(QString::fromStdWString(note));
}
