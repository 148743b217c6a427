#include "shell/app/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <string_view>

#include "shell/controls/HostMessages.h"
#include "base/FileNames.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "debugger/Debugger.h"
#include "devices/sound/SoundDevices.h"
#include "devices/sound/host/Tosquin.h"
#include "shell/app/AboutDlg.h"
#include "shell/controls/BaseDialog.h"
#include "shell/controls/Controls.h"
#include "shell/app/LoadMemoryDlg.h"
#include "shell/app/MainFrameFiles.h"
#include "shell/controls/MessageBoxAnswer.h"
#include "shell/controls/MessageEvent.h"

namespace {

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }
QString Str(unsigned id) { return QString::fromStdString(LoadStringUtf8(id)); }
// The state-file filter of the file dialogs, from its string-table form.
QString MsfFilter() { return QStringLiteral("Файл состояния памяти (*.msf);;Все файлы (*)"); }

// The configuration commands in menu order: command id and configuration
// index.
struct ConfigCommand {
    int command;
    int index;
    const char* text;
};
constexpr ConfigCommand kConfigCommands[] = {
    {32928, 0, "Старт БК 0010Ш"},
    {32782, 1, "Старт БК 0010-01"},
    {32788, 2, "Старт БК 0010-01 + блок Фокал-МСТД"},
    {32783, 3, "Старт БК 0010-01 + доп. 32кб ОЗУ"},
    {32784, 4, "Старт БК 0010-01 + стандартный КНГМД"},
    {32787, 5, "Старт БК 0010-01 + контроллер A16M"},
    {32786, 6, "Старт БК 0010-01 + контроллер СМК-512"},
    {32785, 7, "Старт БК 0010-01 + контроллер Samara"},
    {33006, 8, "Старт БК 0010-01 + контроллер Опток"},
    {33007, 9, "Старт БК 0010-01 + AZBK"},
    {32789, 10, "Старт БК 0011 + МСТД"},
    {32790, 11, "Старт БК 0011 + стандартный КНГМД"},
    {32791, 12, "Старт БК 0011 + контроллер А16М"},
    {32793, 13, "Старт БК 0011 + контроллер СМК-512"},
    {32792, 14, "Старт БК 0011 + контроллер Samara"},
    {32794, 15, "Старт БК 0011М + МСТД"},
    {32795, 16, "Старт БК 0011М + стандартный КНГМД"},
    {32796, 17, "Старт БК 0011М + контроллер A16M"},
    {32798, 18, "Старт БК 0011М + контроллер СМК-512"},
    {32797, 19, "Старт БК 0011М + контроллер Samara"},
    {33003, 20, "Старт БК 0011М + AZBK"},
};

// The docked panes: title, side, visible at start, and the size a pane
// asks for before its contents come (the debugger, tape, oscilloscope,
// keyboard, console and AZBK windows).
struct DockPane {
    const char* title;
    Qt::DockWidgetArea side;
    bool visible;
    const char* name;
    QSize size;
};
enum DockIndex {
    kCpu, kFdd, kTape, kDisasm, kBreakpoints, kDump0, kDump1, kDump2, kDump3, kOsc, kKeyboard, kConsole, kAzbk
};
const DockPane kDockPanes[] = {
    {"Дамп регистров CPU", Qt::LeftDockWidgetArea, true, "CpuRegisters", {240, 300}},
    {"Дамп регистров FDD", Qt::RightDockWidgetArea, true, "FddRegisters", {320, 240}},
    {"Управление чтением / записью лент", Qt::LeftDockWidgetArea, true, "Tape", {240, 260}},
    {"Окно отладки", Qt::RightDockWidgetArea, true, "Disassembly", {320, 320}},
    {"Список точек останова", Qt::RightDockWidgetArea, false, "Breakpoints", {400, 200}},
    {"Дамп памяти #0", Qt::RightDockWidgetArea, true, "MemDump0", {320, 240}},
    {"Дамп памяти #1", Qt::RightDockWidgetArea, false, "MemDump1", {320, 240}},
    {"Дамп памяти #2", Qt::RightDockWidgetArea, false, "MemDump2", {320, 240}},
    {"Дамп памяти #3", Qt::RightDockWidgetArea, false, "MemDump3", {320, 240}},
    {"Осциллограф", Qt::BottomDockWidgetArea, true, "Oscilloscope", {400, 200}},
    {"Виртуальная клавиатура", Qt::BottomDockWidgetArea, false, "Keyboard", {700, 200}},
    {"Консоль", Qt::BottomDockWidgetArea, false, "Console", {100, 100}},
    {"Регистры AZBK", Qt::LeftDockWidgetArea, false, "AZBKRegisters", {240, 300}},
};

// A pane's client until its window comes: it asks for the pane's size.
class CPaneClient : public QWidget {
public:
    CPaneClient(QSize size, QWidget* parent) : QWidget(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// Status pane widths in 96-dpi pixels (pane 0 takes the rest).
constexpr int kPaneWidths[8] = {0, 25, 35, 25, 25, 92, 100, 136};

}  // namespace


CMainFrame::CMainFrame(CPlatform& platform)
    : m_p(platform), m_controller(platform, *this), m_uiThread(QThread::currentThreadId()) {
    // The frame's event numbers are fixed: register each so no other part
    // of the program is handed one of them.
    for (unsigned m = WM_BPT_REFRESH; m <= WM_SETTINGS_APPLY; ++m) QEvent::registerEventType(int(m));
    setObjectName("MainFrame");
    CreateDebugger();
    CBaseDialog::SetMainWindow(this);
    setAcceptDrops(true);
    m_view = new CBKView(m_p, this);
    setCentralWidget(m_view);
    CreateMenus();
    CreateFileCommands();
    CreateToolbars();
    CreateSoundCommands();
    CreateStatusBar();
    CreateDialogCommands();
    FillToolbars();
    CreateDockingWindows();
    CreateScreenContextMenu();
    m_view->onIndicator = [this](int n) {
        if (n >= 1 && n <= 4) m_panes[size_t(n)]->setText(QString::fromUtf8(m_view->Keyboard().IndicatorText(n)));
        RedrawKeyboard();
    };
    connect(m_view, &CBKView::viewResized, this, &CMainFrame::OnViewResized);
    for (int n = 1; n <= 4; ++n) m_view->onIndicator(n);
    RestoreLayout();
    m_look = ReadApplicationLook();
    ApplyApplicationLook(m_look);
    qApp->installEventFilter(this);
    UpdateCommandStates();
    UpdateTitle();
    m_uptimeStart = m_prevTick = QDateTime::currentMSecsSinceEpoch();
}

CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
    ReleaseExplorer();
    m_p.StopEmulation();
    DestroyMediaPanes();
    m_p.SetScreen(nullptr);
}

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
    file->setObjectName("FileMenu");
    file->addAction(QStringLiteral("&Загрузить состояние..."), this, &CMainFrame::OnLoadState)->setObjectName("32830");
    file->addAction(QStringLiteral("&Сохранить состояние..."), this, &CMainFrame::OnSaveState)->setObjectName("32832");
    QAction* tape = file->addAction(QStringLiteral("Загрузить &ленту..."), this, &CMainFrame::OnLoadTape);
    tape->setObjectName("32831");
    // The machine's own tape routines load instead.
    AddRule(tape, [](QAction* a) { a->setEnabled(!g_Config.emulateLoadTapeOperations); });
    file->addSeparator();
    QAction* shot = file->addAction(QStringLiteral("С&криншот"), this, [this] { SaveScreenshot(); });
    shot->setObjectName("32833");
    shot->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F12));
    file->addSeparator();
    file->addAction(QStringLiteral("В&ыход"), this, &QWidget::close)->setObjectName("57665");

    QMenu* config = menuBar()->addMenu(QStringLiteral("&Конфигурация"));
    config->setObjectName("ConfigurationMenu");
    m_configGroup = new QActionGroup(this);
    for (const ConfigCommand& c : kConfigCommands) {
        QAction* a = config->addAction(QString::fromUtf8(c.text));
        a->setObjectName(QString::number(c.command));
        a->setCheckable(true);
        m_configGroup->addAction(a);
        const int index = c.index;
        connect(a, &QAction::triggered, this, [this, index] { StartConfiguration(index); });
        m_configActions.push_back(a);
    }
    connect(config, &QMenu::aboutToShow, this, [this] {
        for (size_t i = 0; i < m_configActions.size(); ++i) m_configActions[i]->setChecked(int(i) == g_Config.modelIndex);
    });

    QMenu* control = menuBar()->addMenu(QStringLiteral("&Управление"));
    control->setObjectName("ControlMenu");
    CreateControlMenu(control);
    QMenu* options = menuBar()->addMenu(QStringLiteral("&Опции"));
    options->setObjectName("OptionsMenu");
    CreateOptionsMenu(options);
    QMenu* debug = menuBar()->addMenu(QStringLiteral("&Отладка"));
    debug->setObjectName("DebugMenu");
    CreateDebugMenu(debug);
    // "Вид": the visual styles and the screen, then the toolbars, the
    // status bar and the panes (added as they are made).
    QMenu* view = menuBar()->addMenu(QStringLiteral("&Вид"));
    view->setObjectName("ViewMenu");
    CreateScreenMenu(view);
    CreateKeyboardTypeMenu(view);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Справка"));
    help->setObjectName("HelpMenu");
    CreateHelpPages(help);
    help->addAction(QStringLiteral("&О программе..."), this, [this] {
        CAboutDlg about(this);
        about.DoModal();
        FocusView();
    })->setObjectName("57664");
    // Check marks and enabled states as each menu opens.
    for (QMenu* m : {file, control, options, debug, view})
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
}

void CMainFrame::CreateToolbars() {
    // The bars at the top: standard, sound and debug in one row; video
    // capture (hidden until asked for) in a row of its own, since the first
    // row already fills a window of the usual width and its stop button
    // would land past the right edge.
    struct Bar { const char* name; const char* id; };
    const Bar bars[] = {{"Стандартная", "59392"}, {"Звук", "103"}, {"Отладка", "104"}, {"Захват видео", "105"}};
    QMenu* view = menuBar()->findChild<QMenu*>("ViewMenu");
    for (const Bar& b : bars) {
        if (std::string_view(b.id) == "105") addToolBarBreak();
        QToolBar* bar = addToolBar(QString::fromUtf8(b.name));
        bar->setObjectName(QString::fromLatin1(b.id));
        if (view) view->addAction(bar->toggleViewAction());
    }
    findChild<QToolBar*>("105")->hide();
    if (view) {
        QAction* status = view->addAction(QStringLiteral("&Строка состояния"));
        status->setObjectName("59393");
        status->setCheckable(true);
        status->setChecked(true);
        connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
        view->addSeparator();
    }
    // The volume slider of the sound bar: 0 to 65535, the stored volume;
    // the output takes each position at once. The buttons are placed with
    // the others (FillToolbars).
    CSliderButton::SetBigButtons(g_Config.bigButtons);
    m_volume = new CSliderButton(32865, this);
    m_volume->SetRange(0, 0xFFFF);
    m_volume->SetValue(g_Config.soundVolume, false);
    connect(m_volume, &CSliderButton::commandTriggered, this, [this] {
        g_Config.soundVolume = m_volume->Value();
        if (m_sound) m_sound->Audio().SetVolume(uint16_t(std::clamp(g_Config.soundVolume, 0, 65535)));
    });
}

void CMainFrame::CreateStatusBar() {
    const int dpi = logicalDpiX();
    for (int i = 0; i < 8; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == 0) {
            statusBar()->addWidget(label, 1);
        } else {
            label->setMinimumWidth(kPaneWidths[i] * dpi / 96);
            label->setAlignment(Qt::AlignCenter);
            statusBar()->addPermanentWidget(label);
        }
        m_panes.push_back(label);
    }
}

void CMainFrame::CreateDockingWindows() {
    QMenu* view = menuBar()->findChild<QMenu*>("ViewMenu");
    for (const DockPane& d : kDockPanes) {
        auto* dock = new QDockWidget(QString::fromUtf8(d.title), this);
        dock->setObjectName(QString::fromLatin1(d.name));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        dock->setWidget(new CPaneClient(d.size * logicalDpiX() / 96, dock));
        if (view) view->addAction(dock->toggleViewAction());
        m_docks.push_back(dock);
    }
    CreateTapePane(m_docks[kTape]);
    CreateMediaPanes();
    CreateDebugPanes();
    ArrangeDockingWindows();
}

void CMainFrame::ArrangeDockingWindows() {
    auto d = [this](int i) { return m_docks[size_t(i)]; };
    for (int i : {kDisasm, kBreakpoints, kAzbk, kFdd, kDump0, kDump1, kDump2, kDump3, kKeyboard, kConsole, kOsc, kCpu})
        addDockWidget(kDockPanes[i].side, d(i));
    // Right: the disassembly over the memory dumps, whose tab group also
    // holds the FDD registers; the AZBK registers are a tab of the
    // disassembly.
    splitDockWidget(d(kDisasm), d(kDump0), Qt::Vertical);
    tabifyDockWidget(d(kDisasm), d(kAzbk));
    tabifyDockWidget(d(kDump0), d(kDump1));
    tabifyDockWidget(d(kDump1), d(kDump2));
    tabifyDockWidget(d(kDump2), d(kDump3));
    tabifyDockWidget(d(kDump3), d(kFdd));
    // Bottom: the oscilloscope with the console, keyboard and breakpoints
    // as its tabs. Left: the CPU registers over the tape.
    tabifyDockWidget(d(kOsc), d(kConsole));
    tabifyDockWidget(d(kOsc), d(kKeyboard));
    tabifyDockWidget(d(kOsc), d(kBreakpoints));
    splitDockWidget(d(kCpu), d(kTape), Qt::Vertical);
    for (size_t i = 0; i < m_docks.size(); ++i) m_docks[i]->setVisible(kDockPanes[i].visible);
    for (int i : {kDisasm, kDump0, kOsc}) d(i)->raise();
}

void CMainFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!m_started) {
        m_started = true;
        Post(WM_START_PLATFORM);
    }
}

void CMainFrame::Post(unsigned message, intptr_t value) {
    QCoreApplication::postEvent(this, new CMessageEvent(message, value));
}

void CMainFrame::StartTimers() {
    if (!m_timer20) {
        m_timer20Ticks = FrameTimerTicks();
        m_timer20 = startTimer(20 * m_timer20Ticks, Qt::PreciseTimer);
    }
    if (!m_timer1s) m_timer1s = startTimer(1000);
}

// Timer 1 stands for a tick every 20 ms. Its work is due that often only
// while a script types into the machine or the memory map is open;
// otherwise there is only the debugger panes' refresh every "Registers dump
// interval" ticks (frequency changes made here are applied as they are
// made), and the timer fires once for that many ticks: a timer that fires
// with nothing to do still wakes the processor, 50 times a second.
int CMainFrame::FrameTimerTicks() const {
    if (m_script->IsRunning() || IsMemoryMapDialogOpen()) return 1;
    const int interval = g_Config.registersDumpInterval;
    return interval > 0 ? interval : kIdleTimerTicks;
}

void CMainFrame::RetuneFrameTimer() {
    if (!m_timer20 || FrameTimerTicks() == m_timer20Ticks) return;
    killTimer(m_timer20);
    m_timer20 = 0;
    StartTimers();
}

void CMainFrame::StopTimers() {
    if (m_timer20) killTimer(m_timer20);
    if (m_timer1s) killTimer(m_timer1s);
    m_timer20 = m_timer1s = 0;
}

bool CMainFrame::event(QEvent* e) {
    const unsigned t = unsigned(e->type());
    if (t < WM_BPT_REFRESH || t > WM_SETTINGS_APPLY) return QMainWindow::event(e);
    const intptr_t value = static_cast<CMessageEvent*>(e)->wParam;
    switch (t) {
    case WM_START_PLATFORM: OnStartPlatform(); break;
    case WM_BPT_REFRESH: RefreshBreakpointPanes(); break;
    case WM_REFRESH_DUMPS: RefreshDumpPanes(); break;
    case WM_START_TIMERS: StartTimers(); break;
    case WM_STOP_TIMERS: StopTimers(); break;
    case WM_OPEN_DROPPED_FILE: {
        auto* m = static_cast<CMessageEvent*>(e);
        m->result = OnOpenDroppedFile(*reinterpret_cast<const QString*>(m->lParam));
        break;
    }
    case WM_DEBUG_BREAK:
        m_running = false;
        UpdateCommandStates();
        OnDebugStateChanged(true);
        break;
    case WM_DEBUG_RUN:
        m_running = true;
        UpdateCommandStates();
        OnDebugStateChanged(false);
        break;
    case WM_RESET_KEYBOARD:
        if (value) {
            m_view->Keyboard().SetIndicator(CKeyTranslator::IND_RUS, false);
            m_view->Keyboard().SetIndicator(CKeyTranslator::IND_AR2, false);
            m_view->Keyboard().SetIndicator(CKeyTranslator::IND_SU, false);
            for (int n : {2, 1, 3, 4}) m_view->onIndicator(n);
        }
        m_view->ForgetKeys();
        if (CBK001001* board = m_p.GetBoard()) {
            board->ClearKeyReady();
            board->SetNoKeyHeld(true);
        }
        m_p.DropHeldKeyboardVector();
        FocusView();
        break;
    case WM_DEBUG_STOPPED: RebuildStoppedScreen(); break;
    case WM_CPU_FREQ_CHANGED: UpdateCpuFreqPane(); break;
    case WM_OSC_REDRAW:
    case WM_OSC_SAMPLE_RATE:
    case WM_OSC_SAMPLES: OnOscilloscopeEvent(t, value); break;
    default: break;  // the panes that take the others come later
    }
    return true;
}

void CMainFrame::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer20) {
        if (m_p.GetBoard()) {
            RefreshMemoryMap();
            ScriptStep();
            m_p.UpdateTimingConstants();
        }
        OnDebugTimer(m_timer20Ticks);
        RetuneFrameTimer();
    } else if (e->timerId() == m_timer1s) {
        UpdateUptimePane();
        UpdateSoundCommands();  // a log or a capture that ended by itself
        UpdateCommandStates();  // the buttons of the toolbars
    } else {
        QMainWindow::timerEvent(e);
    }
}

bool CMainFrame::TimersRunning() const { return m_timer20 != 0 && m_timer1s != 0; }

void CMainFrame::UpdateUptimePane() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_running) {
        const qint64 d = now - m_uptimeStart;
        m_uptime = QString::asprintf("%02i:%02i:%02i", int(d / 3600000), int((d / 60000) % 60), int((d / 1000) % 60));
    } else {
        m_uptimeStart += now - m_prevTick;
    }
    m_prevTick = now;
    if (!g_Config.showPerformanceString) return;
    const int fps = m_view->Screen() ? m_view->Screen()->FrameRate() : 0;
    m_panes[7]->setText(QStringLiteral("FPS: %1, Uptime: ").arg(fps) + m_uptime);
}

void CMainFrame::UpdateCpuFreqPane() {
    // A new frequency takes effect now, not at the next timer tick.
    if (m_p.GetBoard()) m_p.UpdateTimingConstants();
    m_panes[6]->setText(QStringLiteral("CPU: %1 Hz").arg(m_p.GetCurrentFrequency()));
    ShowCpuFrequency();
}

void CMainFrame::UpdateTitle() {
    const int i = g_Config.modelIndex >= 0 && g_Config.modelIndex < kBKModelCount ? g_Config.modelIndex : 1;
    // The configuration, then the program with its version, as the frame's
    // application title has it.
    setWindowTitle(Q(LoadStringW(g_BKModels[i].titleId)) + QStringLiteral(" - ") + CAboutDlg::VersionText());
}

void CMainFrame::OnStartPlatform() {
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    std::vector<std::wstring> wide;
    for (const QString& a : args) wide.push_back(a.toStdWString());
    if (m_view->CreateScreen() != 0) {
        Quit();
        return;
    }
    CreateOscilloscope();
    if (g_Config.screenAspectRatio <= 0.005) g_Config.screenAspectRatio = 4.0 / 3.0;
    m_screenWidth = g_Config.screenWidth;
    SetScreenSize(m_screenWidth);
    if (!m_controller.StartPlatform(wide)) {
        Quit();
        return;
    }
    UpdateCpuFreqPane();
}

void CMainFrame::Quit() {
    close();
    QCoreApplication::exit(1);
}

void CMainFrame::OnCommandLine(const QStringList& args) {
    std::vector<std::wstring> wide;
    for (const QString& a : args) wide.push_back(a.toStdWString());
    m_p.ParseCommandLine(wide);
    m_controller.LoadCommandLineFile(false);
    UpdateCpuFreqPane();
    activateWindow();
    raise();
}

void CMainFrame::StartConfiguration(int index) {
    if (!m_controller.StartConfiguration(index)) {
        Quit();
        return;
    }
    UpdateCpuFreqPane();
}

void CMainFrame::SaveSettings() {
    // 0 stands for the configuration's own frequency.
    const int32_t f = m_p.GetCurrentFrequency();
    g_Config.cpuFrequency = f == m_p.GetBaseFrequency() ? 0 : f;
    g_Config.screenWidth = m_screenWidth;
    SaveDebugPanes();
}

void CMainFrame::RecreateRenderers() {
    if (m_view->Screen() && m_view->CurrentRenderType() != g_Config.screenRenderType) {
        const QSize picture = m_view->Screen()->ScreenSize();
        m_view->DestroyScreen();
        m_view->CreateScreen();
        if (CScreen* s = m_view->Screen()) {
            s->SetScreenSize(picture.width(), picture.height());
            s->AdjustLayout();
        }
    }
    if (m_osc && m_osc->RenderType() != g_Config.oscilloscopeRenderType) CreateOscilloscope();
    m_p.ApplySampleRate();
    // The AZBK card shows the screen its setting names ("AZ Default
    // Screen"); without the card the BK's own.
    if (m_p.GetAZBK()) {
        m_screenSource = g_Config.azDefaultScreen ? 1 : 0;
        if (CScreen* s = m_view->Screen()) s->SelectTexture(m_screenSource);
        UpdateCommandStates();
    } else if (m_screenSource != 0) {
        SetScreenSource(0);
    }
}

void CMainFrame::AttachPanes() {
    UpdateTitle();
    ApplyKeyboardView();
    m_volume->SetValue(g_Config.soundVolume, false);
    AttachSound();
    ApplyScreenOptions();
    AttachTapePane();
    AttachDebugPanes();
    m_p.ApplySoundConfig();
    ApplyPerformanceString();
    UpdateCpuFreqPane();
}

void CMainFrame::FocusView() { m_view->setFocus(Qt::OtherFocusReason); }

void CMainFrame::OnLoadState() {
    MakeFolder(g_MemoryFolder);  // the states' folder, made on its first use
    CLoadMemoryDlg dialog(this, Q(g_MemoryFolder.wstring()));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_controller.LoadState(WideToPath(dialog.selectedFiles().first().toStdWString()));
    FocusView();
}

void CMainFrame::OnSaveState() {
    const bool wasRunning = m_p.BreakIntoDebugger();
    // Made on its first use: a folder that is not there would be offered as
    // the file's name.
    MakeFolder(g_MemoryFolder);
    QFileDialog dialog(this, QStringLiteral("Сохранить состояние"), Q(g_MemoryFolder.wstring()), MsfFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("msf"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QString path = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                             ? dialog.selectedFiles().first()
                             : QString();
    if (!path.isEmpty()) {
        SaveSettings();
        // The platform stops the frame's timers around the write.
        m_p.SaveStateFile(WideToPath(path.toStdWString()));
        g_MemoryFolder = WideToPath(path.toStdWString()).parent_path();
    }
    if (wasRunning) m_p.RunUntil(-1);
    FocusView();
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    CloseMemoryMapDialog();
    m_p.StopEmulation();
    StopTimers();
    SaveSettings();
    SaveLayout();
    m_view->releaseKeyboard();  // held in full screen
    m_view->DestroyScreen();
    QMainWindow::closeEvent(e);
}

// --- the host interface ---

int CMainFrame::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) {
    auto ask = [&]() -> int {
        // A box over the full-screen picture takes the keys while it is up.
        m_view->releaseKeyboard();
        const int r = AskMessageBox(this, Q(text), caption.empty() ? Str(40000) : Q(caption), flags);
        HoldKeysInFullScreen();
        return r;
    };
    if (QThread::currentThreadId() == m_uiThread) return ask();
    int result = IDCANCEL;
    AskOnUiThread([&] { result = ask(); });
    return result;
}

bool CMainFrame::AskFile(const FileQuestion& q, std::filesystem::path& chosen) {
    auto ask = [&]() -> bool {
        m_view->releaseKeyboard();  // the dialog takes the keys, also over a full-screen picture
        struct Hold {
            CMainFrame& f;
            ~Hold() { f.HoldKeysInFullScreen(); }
        } hold{*this};
        const QString folder = Q(q.folder.wstring()) + (q.fileName.empty() ? QString() : "/" + Q(q.fileName));
        const QString path = q.save ? QFileDialog::getSaveFileName(this, Q(q.title), folder)
                                    : QFileDialog::getOpenFileName(this, Q(q.title), folder);
        if (path.isEmpty()) return false;
        chosen = WideToPath(path.toStdWString());
        return true;
    };
    if (QThread::currentThreadId() == m_uiThread) return ask();
    bool result = false;
    AskOnUiThread([&] { result = ask(); });
    return result;
}

// On the UI thread these act at once, as a sent message does: a state save
// stops the timers before its write and starts them after it.
void CMainFrame::OnStartTimers() {
    if (QThread::currentThreadId() == m_uiThread) StartTimers();
    else Post(WM_START_TIMERS);
}
void CMainFrame::OnStopTimers() {
    if (QThread::currentThreadId() == m_uiThread) StopTimers();
    else Post(WM_STOP_TIMERS);
}
void CMainFrame::OnDebugBreak() { Post(WM_DEBUG_BREAK); }
void CMainFrame::OnDebugRun() { Post(WM_DEBUG_RUN); }
void CMainFrame::OnDebugStopped() { Post(WM_DEBUG_STOPPED); }
void CMainFrame::OnBreakpointRefresh() { Post(WM_BPT_REFRESH); }
void CMainFrame::OnResetKeyboard(bool withIndicators) { Post(WM_RESET_KEYBOARD, withIndicators ? 1 : 0); }
void CMainFrame::OnSampleRateChanged(int blockFrames) { Post(WM_OSC_SAMPLE_RATE, blockFrames); }
// The AZBK card's software asks for the shell's restart command; it runs on
// this thread, which may stop the emulation thread.
void CMainFrame::OnRestartRequest() {
    QMetaObject::invokeMethod(this, [this] { m_controller.Restart(false, false); }, Qt::QueuedConnection);
}
void CMainFrame::OnOscilloscopeBlock() {
    // Nothing for a hidden oscilloscope, and nothing new after silence for
    // more silence: it would draw the same flat lines again.
    const bool silent = m_p.SoundBlockIsSilent();
    const bool repeat = silent && m_oscLastSilent;
    m_oscLastSilent = silent;
    if (repeat || !m_oscShown.load(std::memory_order_relaxed)) return;
    // One block on its way at a time: an unpaced machine finishes blocks far
    // faster than a window can show them.
    if (m_oscPending.exchange(true)) return;
    Post(WM_OSC_SAMPLES);
    Post(WM_OSC_REDRAW);
}
unsigned CMainFrame::ModifierKeys() const { return m_view->Modifiers(); }
std::filesystem::path CMainFrame::ProgramFolder() const { return ExecutableFolder(); }

// --- questions from other threads ---

void CMainFrame::AskOnUiThread(const std::function<void()>& ask) {
    const std::lock_guard<std::mutex> one(m_askers);
    std::unique_lock<std::mutex> l(m_questionLock);
    m_question = &ask;
    m_answered = false;
    // The UI thread takes it from its event loop, or from StopEmulation
    // while it waits for this thread to end (ServeQuestion).
    QMetaObject::invokeMethod(this, [this] { ServeQuestion(); }, Qt::QueuedConnection);
    m_questionDone.wait(l, [this] { return m_answered; });
}

void CMainFrame::ServeQuestion() {
    if (QThread::currentThreadId() != m_uiThread) return;
    const std::function<void()>* ask = nullptr;
    {
        const std::lock_guard<std::mutex> l(m_questionLock);
        ask = m_question;
        m_question = nullptr;
    }
    if (!ask) return;
    (*ask)();
    {
        const std::lock_guard<std::mutex> l(m_questionLock);
        m_answered = true;
    }
    m_questionDone.notify_all();
}

bool CMainFrame::QuestionPending() const {
    const std::lock_guard<std::mutex> l(m_questionLock);
    return m_question != nullptr;
}

// --- dropped files ---

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    // Several files: the first is opened.
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    const QString path = urls.first().toLocalFile();
    CMessageEvent message(WM_OPEN_DROPPED_FILE, 0, reinterpret_cast<intptr_t>(&path));
    QCoreApplication::sendEvent(this, &message);
    e->acceptProposedAction();
}

int CMainFrame::OnOpenDroppedFile(const QString& path) {
    if (!m_p.ParseLaunchFile(WideToPath(path.toStdWString()))) return 1;
    m_controller.LoadCommandLineFile(false);
    UpdateCpuFreqPane();
    return 0;
}

// --- window layout ---

bool CMainFrame::CheckAppCode(QSettings& workspace) {
    bool ok = false;
    const int code = workspace.value(QStringLiteral("AppCode")).toString().toInt(&ok);
    if (ok && code == kAppCode) return false;
    workspace.setValue(QStringLiteral("AppCode"), kAppCode);
    return true;
}

void CMainFrame::RestoreLayout() {
    QSettings settings(QStringLiteral("Quendrel prod."), QStringLiteral("MOVRAL2"));
    settings.beginGroup(QStringLiteral("Workspace"));
    if (CheckAppCode(settings)) {
        // Of another make: the bars and panes start where they are made.
        settings.remove(QStringLiteral("Layout"));
        settings.remove(QStringLiteral("Geometry"));
        return;
    }
    restoreGeometry(settings.value(QStringLiteral("Geometry")).toByteArray());
    restoreState(settings.value(QStringLiteral("Layout")).toByteArray(), kAppCode);
}

void CMainFrame::SaveLayout() {
    QSettings settings(QStringLiteral("Quendrel prod."), QStringLiteral("MOVRAL2"));
    settings.beginGroup(QStringLiteral("Workspace"));
    settings.setValue(QStringLiteral("AppCode"), kAppCode);
    settings.setValue(QStringLiteral("Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("Layout"), saveState(kAppCode));
}
