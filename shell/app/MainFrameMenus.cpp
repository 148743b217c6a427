// The main frame's dialog commands (settings, palettes, joystick), the
// on-screen keyboard's kind, the performance string, and the toolbars'
// buttons with their pictures.
#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <vector>

#include "config/Config.h"
#include "core/Platform.h"
#include "devices/screen/host/Screen.h"
#include "shell/app/CommandPictures.h"
#include "shell/app/JoystickDlg.h"
#include "shell/app/MainFrame.h"
#include "shell/app/PaletteDlg.h"
#include "shell/app/SettingsDlg.h"
#include "shell/controls/Controls.h"

namespace {

// The buttons of each toolbar in order, 0 a separator. Commands that are
// not built (yet) are left out, with a separator that would then stand
// alone.
struct BarButtons {
    // The toolbar's object name, by which FillToolbars finds it.
    const char* bar;
    // Command ids, which are also the object names of their actions in decimal.
    std::vector<int> ids;
};
// Ids are resolved when the bars are filled, so a command must have its action by then; an id
// without one is passed over.
const BarButtons kBars[] = {
    {"59392", {32830, 32832, 32831, 0, 32781, 32929, 0, 32778, 32927, 32799, 32780, 0, 32881, 32878, 32877, 32899, 0,
               32834, 32835, 32836, 32837, 0, 32827, 32833, 32777, 0, 57664}},
    {"104", {32823, 32824, 32826, 32825, 32821, 0, 32802, 32817}},
    {"103", {32863, 32860, 32859, 32862, 32866, 32853, 32851, 32850, 32852, 0, 32872, 32869, 0, 32865}},
    {"105", {32908, 32909}},
};
// Menu items with a picture but no button.
constexpr int kMenuPictures[] = {32800, 32779, 32930, 32870, 32871};

}  // namespace

// Puts the dialog commands at the top of the options menu, in the table's order, with a separator
// before what was there.
void CMainFrame::CreateDialogCommands() {
    QMenu* options = findChild<QMenu*>(QStringLiteral("OptionsMenu"));
    if (!options) return;
    // Taken before anything is inserted, so it stays the fixed point that all the new items go in
    // front of. In an empty menu it is null: the items are appended and no separator follows.
    QAction* first = options->actions().isEmpty() ? nullptr : options->actions().first();
    struct Dialog {
        int id;
        const char* text;
        void (CMainFrame::*open)();
    };
    const Dialog dialogs[] = {
        {32777, "&Настройки эмулятора...", &CMainFrame::OnSettings},
        {32870, "&Редактор Палитр...", &CMainFrame::OnPaletteEditor},
        {32871, "Редактор Джойстика...", &CMainFrame::OnJoystickEditor},
    };
    for (const Dialog& d : dialogs) {
        auto* a = new QAction(QString::fromUtf8(d.text), options);
        a->setObjectName(QString::number(d.id));
        connect(a, &QAction::triggered, this, d.open);
        options->insertAction(first, a);
    }
    if (first) options->insertSeparator(first);

    // 32864 has no menu item: the status bar's own menu offers it.
    auto* performance = new QAction(QStringLiteral("Показывать производительность в строке состояния."), this);
    performance->setObjectName(QStringLiteral("32864"));
    performance->setCheckable(true);
    // The handler flips the setting itself; the check mark is set from the setting by the rule
    // below, so the two cannot drift apart once the states are updated.
    connect(performance, &QAction::triggered, this, [this] {
        g_Config.showPerformanceString = !g_Config.showPerformanceString;
        ApplyPerformanceString();
        UpdateCommandStates();
    });
    AddRule(performance, [](QAction* a) { a->setChecked(g_Config.showPerformanceString); });
    // With this policy Qt builds the right-click menu from the actions added to the status bar
    // itself.
    statusBar()->setContextMenuPolicy(Qt::ActionsContextMenu);
    statusBar()->addAction(performance);
}

void CMainFrame::CreateKeyboardTypeMenu(QMenu* view) {
    QMenu* keyboard = view->addMenu(QStringLiteral("Виртуальная &клавиатура"));
    keyboard->setObjectName(QStringLiteral("KeyboardTypeMenu"));
    // An action group is exclusive by default, so checking one kind unchecks the other.
    auto* group = new QActionGroup(this);
    for (int type = 0; type < 2; ++type) {
        QAction* a = keyboard->addAction(type ? QStringLiteral("&Плёночная") : QStringLiteral("&Кнопочная"));
        a->setObjectName(QString::number(32905 + type));
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, type] {
            g_Config.virtualKeyboardType = type;
            ApplyKeyboardView();
        });
        // The rule also repairs the setting: a value other than 0 or 1, say 5, is written back as
        // 0, and the first item gets the check mark.
        AddRule(a, [type](QAction* x) {
            if (g_Config.virtualKeyboardType != 0 && g_Config.virtualKeyboardType != 1) g_Config.virtualKeyboardType = 0;
            x->setChecked(g_Config.virtualKeyboardType == type);
        });
    }
    view->addSeparator();
}

// Reads an out-of-range setting as 0 without writing it back. The signal goes out only on a real
// change, and the new kind is stored first, so a listener that calls back in here returns at once.
void CMainFrame::ApplyKeyboardView() {
    const int type = g_Config.virtualKeyboardType == 1 ? 1 : 0;
    if (type == m_keyboardView) return;
    m_keyboardView = type;
    emit keyboardViewChanged(type);
}

// Acts only on switching off, by wiping the text left in the pane; switching on writes nothing
// here.
void CMainFrame::ApplyPerformanceString() {
    if (!g_Config.showPerformanceString) m_panes[7]->clear();
}

// Pushes the configuration's screen settings into the live screen, and does nothing while there is
// none. The colour tables are built after the mode flags are set, and the window mode comes last.
void CMainFrame::ApplyScreenOptions() {
    CScreen* s = m_view->Screen();
    if (!s) return;
    s->SetColorMode(g_Config.runInColorMode);
    s->SetAdaptiveMono(g_Config.adaptBWMode);
    s->SetAfterglow(g_Config.screenFadeEmulation);
    if (CVelmar_Shared* r = s->Renderer()) {
        r->SetSmoothing(g_Config.smoothingScreen);
        r->OnColorModeChanged();
    }
    s->InitColorTables();
    // Switches only when the renderer's present mode differs from the setting, so applying
    // unrelated options does not switch the window again.
    if (CVelmar_Shared* r = s->Renderer(); r && r->IsFullScreen() != g_Config.runInFullscreenMode) {
        if (g_Config.runInFullscreenMode) s->SetFullScreenMode();
        else s->SetWindowMode();
    }
}

// Empties and refills each bar found. Icon sizes are given for 96 dpi and scaled: at 120 dpi a big
// button is 24 * 120 / 96 = 30 pixels and a small one 20.
void CMainFrame::FillToolbars() {
    const int size = (g_Config.bigButtons ? 24 : 16) * logicalDpiX() / 96;
    for (const BarButtons& b : kBars) {
        QToolBar* bar = findChild<QToolBar*>(QString::fromLatin1(b.bar));
        if (!bar) continue;
        bar->clear();
        bar->setIconSize(QSize(size, size));
        // A separator still owed, added only in front of the next button that exists. With A, 0, a
        // command without an action, 0, B, the bar gets one separator between A and B, and none is
        // left at either end.
        bool separate = false;
        for (int id : b.ids) {
            if (id == 0) {
                separate = !bar->actions().isEmpty();
                continue;
            }
            QAction* a = findChild<QAction*>(QString::number(id));
            if (!a) continue;
            if (separate) bar->addSeparator();
            separate = false;
            // A command without a picture keeps the icon it has.
            if (QIcon picture = CommandPicture(id); !picture.isNull()) a->setIcon(picture);
            if (id == 32929) {
                // The interrupt button drops down both interrupt requests.
                auto* irq = new QMenu(bar);
                irq->addAction(a);
                if (QAction* irq3 = findChild<QAction*>(QStringLiteral("32930"))) irq->addAction(irq3);
                auto* button = new QToolButton(bar);
                button->setObjectName(QStringLiteral("IrqButton"));
                // Copied once, so the action's picture has to be set before this point.
                button->setIcon(a->icon());
                button->setToolTip(QStringLiteral("IRQ"));
                button->setMenu(irq);
                // A click anywhere on the button opens the menu; the button itself raises no
                // interrupt.
                button->setPopupMode(QToolButton::InstantPopup);
                bar->addWidget(button);
                continue;
            }
            bar->addAction(a);
        }
    }
    for (int id : kMenuPictures) {
        if (QAction* a = findChild<QAction*>(QString::number(id))) a->setIcon(CommandPicture(id));
    }
    // The stop button says what it does next.
    if (QAction* stop = findChild<QAction*>(QStringLiteral("32823"))) {
        AddRule(stop, [this](QAction* a) {
            a->setIcon(m_p.GetBoard() && m_p.IsStoppedInDebugger() ? ContinuePicture() : CommandPicture(32823));
        });
    }
}

namespace {
// The hook comes first, then DoModal for the program's own dialog class, and Qt's exec for the
// rest. Callers get that dialog's code unchanged, and OnSettings tells several codes apart.
int Run(const std::function<int(QDialog&)>& runner, QDialog& dialog) {
    if (runner) return runner(dialog);
    if (auto* own = qobject_cast<CBaseDialog*>(&dialog)) return own->DoModal();
    return dialog.exec();
}
}  // namespace

void CMainFrame::OnSettings() {
    CSettingsDlg dialog(this);
    // The machine stands while the settings change; a machine stopped in
    // the debugger stays there whatever the dialog ends with.
    const bool wasRunning = m_p.IsRunning();
    m_p.SuspendCPU(false);
    const int result = Run(runDialog, dialog);
    // Zero means nothing to apply. Any other result refreshes the panes and the CPU frequency, 256
    // included.
    if (result != 0) {
        AttachPanes();
        m_p.UpdateCpuFrequency();
        UpdateCpuFreqPane();
    }
    // 256 asks for a configuration start with the model now in the settings. It takes the place of
    // the resume, even if the machine was running before.
    if (result == 256) {
        StartConfiguration(g_Config.FindBKModel());
    } else if (wasRunning) {
        m_p.ResumeCPU(false);
    }
    UpdateCommandStates();
    FocusView();
}

void CMainFrame::OnPaletteEditor() {
    CBKPaletteDlg dialog(this);
    if (Run(runDialog, dialog) == IDOK) {
        // An accepted edit reaches the picture by rebuilding the screen's colour tables; a
        // cancelled one leaves them as they are.
        if (CScreen* s = m_view->Screen()) s->InitColorTables();
    }
    FocusView();
}

void CMainFrame::OnJoystickEditor() {
    CJoyEditDlg dialog(this);
    // The result is ignored: nothing here depends on how the dialog ended.
    Run(runDialog, dialog);
    FocusView();
}
