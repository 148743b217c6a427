// The main frame's side of the sound: the output's volume and status note,
// and the oscilloscope pane.
#include <QAction>
#include <QDockWidget>
#include <QToolBar>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <ctime>

#include "shell/controls/HostMessages.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/sound/SoundDevices.h"
#include "devices/screen/host/Screen.h"
#include "devices/sound/host/Tosquin.h"
#include "shell/CaptureCommand.h"
#include "shell/app/AYVolPanDlg.h"
#include "shell/app/BKView.h"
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
        if (runDialog) runDialog(dlg);
        else dlg.exec();
        FocusView();
    });
    mixer->setObjectName("32872");
    // The AY register log: started named after the local time, or closed.
    m_psgLogAction = sound->addAction(QStringLiteral("Дамп регистров A&Y-3-8910"), this, [this] {
        std::filesystem::path failed;
        if (m_sound && !m_sound->AYPair().TogglePsgLog(&failed)) ReportUnwritable(failed);
        UpdateSoundCommands();
        FocusView();
    });
    m_psgLogAction->setObjectName("32869");
    m_psgLogAction->setCheckable(true);
    CreateSoundSwitches(sound, mixer);

    // The capture bar: video through the encoder and the sound as a WAV
    // file, both named after the local time.
    if (QToolBar* capture = findChild<QToolBar*>("105")) {
        if (!g_Config.ffmpegPresent) {
            const QString dir = QString::fromStdString(g_Config.programDir.string());
            g_Config.ffmpegPresent = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg"), {dir}).isEmpty() ||
                                     !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
        }
        m_captureStart = capture->addAction(QStringLiteral("Начать захват"), this, &CMainFrame::StartCapture);
        m_captureStart->setObjectName("32908");
        m_captureStart->setToolTip(QStringLiteral("Начать захват видео с помощью внешней утилиты FFMPEG"));
        m_captureStop = capture->addAction(QStringLiteral("Остановить захват"), this, &CMainFrame::StopCapture);
        m_captureStop->setObjectName("32909");
        m_captureStop->setToolTip(QStringLiteral("Остановить захват видео."));
    }
    UpdateSoundCommands();
}

// The sound devices' switches of the options menu, the device ones also on
// the sound toolbar before the mixer. A switch changes the setting, then the
// devices take the settings while the loop stands; the check marks follow
// the devices' own flags.
void CMainFrame::CreateSoundSwitches(QToolBar* bar, QAction* mixer) {
    QMenu* options = findChild<QMenu*>("OptionsMenu");
    if (!options) return;
    QAction* first = options->actions().isEmpty() ? nullptr : options->actions().first();
    auto apply = [this](const std::function<void()>& change) {
        const bool wasRunning = m_p.IsRunning();
        m_p.SuspendCPU(false);
        change();
        m_p.ApplySoundConfig();
        if (wasRunning) m_p.ResumeCPU(false);
        UpdateCommandStates();
        FocusView();
    };
    auto make = [&](QMenu* menu, int id, const char* text, const char* tool, std::function<bool()> state,
                    std::function<void()> change) {
        QAction* a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QString::number(id));
        a->setCheckable(true);
        if (tool) a->setIconText(QString::fromUtf8(tool));
        connect(a, &QAction::triggered, this, [apply, change] { apply(change); });
        AddRule(a, [state](QAction* x) { x->setChecked(state()); });
        if (menu == options) options->insertAction(first, a);
        else menu->addAction(a);
        if (tool) bar->insertAction(mixer, a);
        return a;
    };
    using A = std::atomic<bool>;
    auto flip = [](A& x) { x = !x.load(); };
    // Covox, Menestrel and the AY share the port: switching one on switches
    // the other two off.
    // The devices are the application's, handed over after the frame is
    // made: the check marks ask for them when they are shown.
    auto on = [this](CBKSoundDevice& (*dev)(CSoundDevices&), bool (CBKSoundDevice::*flag)() const) {
        return [this, dev, flag] { return m_sound && (dev(*m_sound).*flag)(); };
    };
    using Dev = CBKSoundDevice& (*)(CSoundDevices&);
    const Dev speaker = [](CSoundDevices& d) -> CBKSoundDevice& { return d.Speaker(); };
    const Dev covox = [](CSoundDevices& d) -> CBKSoundDevice& { return d.Covox(); };
    const Dev menestrel = [](CSoundDevices& d) -> CBKSoundDevice& { return d.Menestrel(); };
    const Dev ay = [](CSoundDevices& d) -> CBKSoundDevice& { return d.AYPair().Chip(0); };
    const auto enabled = &CBKSoundDevice::IsEnabled;
    make(options, 32863, "Включить &Speaker", "Speaker", on(speaker, enabled),
         [flip] { flip(g_Config.speakerEnabled); });
    make(options, 32860, "Включить &Covox", "Covox", on(covox, enabled), [flip] {
        flip(g_Config.covoxEnabled);
        if (g_Config.covoxEnabled) g_Config.ay8910Enabled = g_Config.menestrelEnabled = false;
    });
    make(options, 32866, "Сте&рео Covox", "Стерео", on(covox, &CBKSoundDevice::IsStereo),
         [flip] { flip(g_Config.stereoCovox); });
    make(options, 32862, "Включить Менестрель", "Менестрель", on(menestrel, enabled), [flip] {
        flip(g_Config.menestrelEnabled);
        if (g_Config.menestrelEnabled) g_Config.covoxEnabled = g_Config.ay8910Enabled = false;
    });
    make(options, 32859, "Включить &AY-3-8910", "AY", on(ay, enabled), [flip] {
        flip(g_Config.ay8910Enabled);
        if (g_Config.ay8910Enabled) g_Config.covoxEnabled = g_Config.menestrelEnabled = false;
    });
    options->insertAction(first, m_psgLogAction);
    options->insertAction(first, mixer);
    mixer->setText(QStringLiteral("Параметры AY-3-8910..."));
    mixer->setIconText(QStringLiteral("Настройки AY"));

    struct Device {
        const char* name;
        int filterId, dcId;
        A* filter;
        A* dc;
        Dev device;
    };
    const Device devices[] = {
        {"Speaker", 32853, 32875, &g_Config.speakerFilterEnabled, &g_Config.speakerDCOffsetCorrect, speaker},
        {"Covox", 32851, 32876, &g_Config.covoxFilterEnabled, &g_Config.covoxDCOffsetCorrect, covox},
        {"Менестрель", 32852, 32873, &g_Config.menestrelFilterEnabled, &g_Config.menestrelDCOffsetCorrect, menestrel},
        {"AY-3-8910", 32850, 32874, &g_Config.ay8910FilterEnabled, &g_Config.ay8910DCOffsetCorrect, ay},
    };
    QMenu* filters = new QMenu(QStringLiteral("Фильтрация"), options);
    filters->setObjectName("FilterMenu");
    QMenu* offsets = new QMenu(QStringLiteral("Коррекция смещения"), options);
    offsets->setObjectName("DCOffsetMenu");
    for (const Device& d : devices) {
        A* filter = d.filter;
        A* dc = d.dc;
        const QByteArray tool = QByteArray("Фильтр ") + d.name;
        QAction* f = make(filters, d.filterId, d.name, nullptr, on(d.device, &CBKSoundDevice::IsFilterEnabled),
                          [flip, filter] { flip(*filter); });
        f->setIconText(QString::fromUtf8(tool));
        bar->insertAction(mixer, f);
        make(offsets, d.dcId, d.name, nullptr, on(d.device, &CBKSoundDevice::IsDCCorrectionOn), [flip, dc] { flip(*dc); });
    }
    options->insertMenu(first, filters);
    options->insertMenu(first, offsets);
    if (first) options->insertSeparator(first);
    bar->insertSeparator(mixer);
}

void CMainFrame::StartCapture() {
    // A command line from a hand-edited settings file is checked as the
    // settings dialog checks it: the frame size goes in as text, and an
    // encoder that gets none would read the raw frames wrongly.
    if (!IsValidCaptureCommand(g_Config.ffmpegCmdLine)) {
        ShowMessageBox(kBadCaptureCommand, MB_OK | MB_ICONWARNING);
        FocusView();
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &tm);
    const std::wstring wname(name, name + std::strlen(name));
    if (CScreen* screen = m_view->Screen()) screen->StartCapture(wname, g_Config.ffmpegCmdLine);
    // The encoder may be missing (the video then stays off, as it is shown
    // by the buttons); a sound file that cannot be made is said to be so.
    if (m_sound && !m_sound->Audio().StartCapture(wname))
        ReportUnwritable(g_ScreenshotsFolder / WideToPath(L"capture_" + wname + L".wav"));
    UpdateSoundCommands();
    FocusView();
}

void CMainFrame::StopCapture() {
    if (CScreen* screen = m_view->Screen()) screen->StopCapture();
    if (m_sound) m_sound->Audio().StopCapture();
    UpdateSoundCommands();
    FocusView();
}

bool CMainFrame::IsCapturing() const {
    const CScreen* screen = m_view->Screen();
    return (screen && screen->IsCapturing()) || (m_sound && m_sound->Audio().IsCapturing());
}

// The check mark of the log and the enabled capture buttons. Stopping is
// possible while either half of a capture runs: a capture whose video could
// not start still records the sound and must be stoppable.
void CMainFrame::UpdateSoundCommands() {
    if (m_psgLogAction) m_psgLogAction->setChecked(m_sound && m_sound->AYPair().IsLogging());
    if (m_captureStart && m_captureStop) {
        const bool capturing = IsCapturing();
        m_captureStart->setEnabled(g_Config.ffmpegPresent && !capturing);
        m_captureStop->setEnabled(capturing);
    }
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
    // Blocks come only while the pane can be seen; shown again, it takes
    // the last one.
    QDockWidget* dock = m_docks[kOscilloscopeDock];
    m_oscShown = dock->isVisible();
    connect(dock, &QDockWidget::visibilityChanged, m_osc, [this](bool visible) {
        m_oscShown = visible;
        if (!visible) return;
        OnOscilloscopeEvent(WM_OSC_SAMPLES, 0);
        OnOscilloscopeEvent(WM_OSC_REDRAW, 0);
    });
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

void CMainFrame::ReportUnwritable(const std::filesystem::path& file) {
    ShowMessageBox(LoadStringW(IDS_CANT_OPEN_FILE) + L"'" + PathToWide(file) + L"'", MB_OK | MB_ICONERROR);
}
