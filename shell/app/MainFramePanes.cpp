// The main frame's media panes: the on-screen keyboard, the serial console
// with its dialog, and the keyboard script runner the frame's timer steps.
#include <QDockWidget>
#include <QMetaObject>

#include "config/Config.h"
#include "core/Platform.h"
#include "core/RomHooks.h"
#include "devices/serial/IRPS.h"
#include "shell/ScriptRunner.h"
#include "shell/app/ConsoleBox.h"
#include "shell/app/IRPSConfDlg.h"
#include "shell/app/MainFrame.h"
#include "shell/app/VKbdView.h"

namespace {

// The console's typed bytes go to the machine's serial line, whichever
// line the current machine has.
class CSerialLineReceiver : public CConsoleReceiver {
public:
    explicit CSerialLineReceiver(CPlatform& p) : m_p(p) {}
    CIRPS* Line() const { return dynamic_cast<CIRPS*>(m_p.GetIRPS()); }
    bool ReceiverBusy() const override {
        CIRPS* line = Line();
        uint16_t status = 0;
        int wait = 0;
        return !line || (line->DebugReadWord(line->GetBaseAddress(), status, wait) && (status & CIRPS::RCSR_READY));
    }
    void Receive(uint8_t byte) override {
        if (CIRPS* line = Line()) line->ConsoleKey(byte);
    }

private:
    CPlatform& m_p;
};

}  // namespace

void CMainFrame::CreateMediaPanes() {
    auto* keyboard = findChild<QDockWidget*>(QStringLiteral("Keyboard"));
    auto* console = findChild<QDockWidget*>(QStringLiteral("Console"));
    m_keyboardPane = new CBKVKBDView(m_view->Keyboard(), keyboard);
    keyboard->setWidget(m_keyboardPane);
    connect(this, &CMainFrame::keyboardViewChanged, m_keyboardPane, [this](int type) {
        m_keyboardPane->SetPictureId(type == 1 ? CVirtualKeyboard::kMembranePicture
                                               : CVirtualKeyboard::kPushButtonPicture);
    });
    m_consolePane = new COutputView(console);
    console->setWidget(m_consolePane);
    m_consoleLine = std::make_unique<CSerialLineReceiver>(m_p);
    m_consolePane->Console()->receiver = [this]() -> CConsoleReceiver* {
        return static_cast<CSerialLineReceiver*>(m_consoleLine.get())->Line() ? m_consoleLine.get() : nullptr;
    };
    m_script = std::make_unique<CScriptRunner>(m_p);
    m_p.SetScriptRunner(m_script.get());
    m_romRoutines = std::make_unique<CRomRoutines>(m_p);
    m_p.SetRomRoutines(m_romRoutines.get());
}

void CMainFrame::DestroyMediaPanes() {
    m_p.SetScriptRunner(nullptr);
    m_p.SetRomRoutines(nullptr);
}

void CMainFrame::RedrawKeyboard() {
    if (m_keyboardPane) m_keyboardPane->Keyboard()->update();
}

void CMainFrame::ScriptStep() { m_script->OnTimer(); }

void CMainFrame::StopScript() { m_script->StopScript(); }

void CMainFrame::AddScriptArgument(const std::wstring& argument) { m_script->AddArgument(argument); }

void CMainFrame::SetScript(const std::filesystem::path& folder, const std::wstring& name) {
    m_script->SetScript(folder, name, m_view->Keyboard().rus);
    RetuneFrameTimer();
}

// From the serial line's transmit worker: the text waits under a short lock
// and the UI thread takes a whole run of it at once; the worker never waits
// for this thread.
void CMainFrame::OnConsoleText(const std::wstring& text) {
    if (!m_consoleText.Push(text)) return;
    QMetaObject::invokeMethod(
        this, [this] { m_consolePane->Console()->AppendText(m_consoleText.Take()); }, Qt::QueuedConnection);
}

void CMainFrame::OnSerialPortDialog() {
    CIRPSConfDlg dialog(this);
    if (dialog.DoModal() == IDOK) ApplySerialSettings(m_p);
    FocusView();
}
