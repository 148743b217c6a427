// The main frame's commands: the control, options, debug and screen menus,
// the screenshot, the help pages, the visual styles and the keys that stay
// with the BK.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QUrl>
#include <cmath>

#include "base/FileNames.h"
#include "base/MessageBoxes.h"
#include "base/Text.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/screen/host/Screen.h"
#include "shell/app/MainFrame.h"

namespace {

// Stores the command number as the action's object name in decimal, so 32781 becomes "32781" and
// the action can be found by its number. The menu owns the returned action, so callers keep the
// bare pointer without deleting it.
QAction* Item(QMenu* menu, int id, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::number(id));
    return a;
}

// The keys held now, as the speed steps count them.
unsigned HeldModifiers() {
    // Asks the window system for the keys down at this moment, not those of the last event Qt
    // delivered. A speed item chosen with the mouse while Ctrl is held therefore counts Ctrl just
    // as the shortcut does.
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    return (m & Qt::ShiftModifier ? MOD_SHIFT : 0u) | (m & Qt::ControlModifier ? MOD_CTRL : 0u) |
           (m & Qt::AltModifier ? MOD_ALT : 0u);
}

// Shortcuts of a numeric-pad key with every combination of Ctrl, Alt and
// Shift.
QList<QKeySequence> KeypadWithAnyModifiers(Qt::Key key) {
    QList<QKeySequence> keys;
    // The three low bits of m stand for Shift, Ctrl and Alt, so 0 to 7 covers each combination
    // once: m = 0 is the bare key, m = 5 is Shift+Alt. The keypad flag stays in all eight.
    for (int m = 0; m < 8; ++m) {
        Qt::KeyboardModifiers mods = Qt::KeypadModifier;
        if (m & 1) mods |= Qt::ShiftModifier;
        if (m & 2) mods |= Qt::ControlModifier;
        if (m & 4) mods |= Qt::AltModifier;
        keys << QKeySequence(QKeyCombination(mods, key));
    }
    return keys;
}

// Entry i belongs to the menu id 32805 + i, so the order is tied to the ids; the 0 at the front is
// shown as "Нет".
constexpr int kIntervals[11] = {0, 1, 2, 3, 4, 5, 10, 15, 20, 25, 50};
// Runs parallel to kAspectTexts, and entry i has the menu id 32919 + i. The menu rules compare
// these values with the configured aspect by ==, so a setting is recognised only if it holds
// exactly the same double, as 4.0 / 3.0 does and 1.33 does not.
constexpr double kAspects[6] = {0.5, 0.75, 1.0, 4.0 / 3.0, 2.0, 1.25};
const char* const kAspectTexts[6] = {"1:2", "3:4", "1:1", "4:3", "2:1", "5:4"};
// Parallel to kScreenWidths: %1 takes the width and %2 the height worked out from the current
// aspect. A change in the number or order of the widths has to be repeated here.
constexpr const char* kSizeFormats[11] = {
    "%1 x %2 (x0.5)", "%1 x %2",        "%1 x %2",        "%1 х %2 (x1)",   "%1 x %2",       "%1 x %2 (x1.5)",
    "%1 x %2 (x2)",   "%1 x %2 (x2.5)", "%1 x %2 (x3)",   "%1 x %2 (x3.5)", "%1 x %2 (x4)",
};

// One help item: the command number, the menu text in UTF-8 and the file name inside the Docs
// folder next to the executable.
struct HelpPage {
    int id;
    const char* text;
    const char* file;
};
constexpr HelpPage kHelpPages[] = {
    {32917, "С чего начать ... И как ...", "QuickGuide.html"},
    {32910, "Документация к эмулятору", "Emulator Documentation.html"},
    {32911, "Драйвер-мониторная система БК 0010-01", "00001-01.32.03.html"},
    {32912, "Драйвер-мониторная система БК 0011", "00008-01.32.01.html"},
    {32913, "Драйвер-мониторная система БК 0011М", "00015-01.32.01.html"},
    {32914, "Программирование на БК", "programming_BK10.html"},
    {32915, "Книга Хобреника", "Hobrenik.html"},
    {32916, "Раскладка клавиатуры ПК<->БК", "kbdLayout_BKPC.html"},
};

// The visual styles: the Qt style and the window colour that stand for each
// look of the Windows program (its visual managers have no Qt counterpart).
struct Look {
    int id;
    const char* text;
    const char* style;
    const char* window;  // nullptr: the style's own palette
    // Set for a dark window colour: ApplyApplicationLook then replaces the text and field colours
    // by hand.
    bool dark;
};
constexpr Look kLooks[] = {
    {208, "Windows 2000", "Windows", nullptr, false},
    {209, "Office XP", "Fusion", "#f0eee8", false},
    {210, "Windows XP", "Windows", "#ece9d8", false},
    {211, "Office 2003", "Fusion", "#c4daf6", false},
    {212, "Visual Studio 2005", "Fusion", "#ebeae3", false},
    {213, "Visual Studio 2008", "Fusion", nullptr, false},
    {214, "Office 2007 (синий стиль)", "Fusion", "#bfdbff", false},
    {215, "Office 2007 (чёрный стиль)", "Fusion", "#535353", true},
    {216, "Office 2007 (серебристый стиль)", "Fusion", "#d0d4dd", false},
    {217, "Office 2007 (стиль аква)", "Fusion", "#c9d8e8", false},
    {218, "Windows 7", "Fusion", "#f0f0f0", false},
};

}  // namespace

// ------------------------------------------------------------ the menus ---

void CMainFrame::AddRule(QAction* a, std::function<void(QAction*)> rule) { m_rules.push_back({a, std::move(rule)}); }

// Runs the rules in the order they were added. An action may have several, such as one for its
// mark and another for whether it is enabled. The rules use setChecked, which does not emit
// triggered, so a refresh cannot set off a command.
void CMainFrame::UpdateCommandStates() {
    for (const CommandRule& r : m_rules) r.rule(r.action);
}

// Makes a checkable item whose mark follows state(), not the click. Qt has already flipped the
// mark when triggered arrives; toggle() then changes the setting and the refresh of all rules sets
// the mark from what state() really reports. That same refresh updates other items that depend on
// the setting. The action is returned so that the caller can add a shortcut or a further rule.
QAction* CMainFrame::AddSwitch(QMenu* menu, int id, const QString& text, std::function<bool()> state,
                               std::function<void()> toggle) {
    QAction* a = Item(menu, id, text);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, toggle] {
        toggle();
        UpdateCommandStates();
    });
    AddRule(a, [state](QAction* x) { x->setChecked(state()); });
    return a;
}

void CMainFrame::CreateControlMenu(QMenu* control) {
    // The first argument of Restart asks for the long restart, the second for a restart with the
    // SU indicator lit.
    connect(Item(control, 32781, QStringLiteral("&Рестарт БК")), &QAction::triggered, this, [this] { Restart(false, false); });
    connect(Item(control, 32800, QStringLiteral("СУ+Рестарт БК")), &QAction::triggered, this,
            [this] { Restart(false, true); });
    connect(Item(control, 32779, QStringLiteral("&Длинный рестарт БК (только для А16М)")), &QAction::triggered, this,
            [this] { Restart(true, false); });
    control->addSeparator();
    // Raises the request flag in the CPU and nothing more; without a board the command does
    // nothing. The handlers below copy this lambda, because the local one is gone once the menu is
    // built.
    auto irq = [this](CPUFlag f) {
        if (m_p.GetBoard()) m_p.GetCPU().SetFlag(f, true);
    };
    connect(Item(control, 32929, QStringLiteral("IRQ 2 (Прерывание по вектору 100)")), &QAction::triggered, this,
            [irq] { irq(CPU_IRQ100_REQUEST); });
    connect(Item(control, 32930, QStringLiteral("IRQ 3 (Прерывание по вектору 270)")), &QAction::triggered, this,
            [irq] { irq(CPU_IRQ270_REQUEST); });
    control->addSeparator();
    AddSwitch(control, 33002, QStringLiteral("Разрешить блок ИРПС"), [] { return g_Config.enableIRPSDevice; },
              [] { g_Config.enableIRPSDevice = !g_Config.enableIRPSDevice; });
    QAction* serial = Item(control, 33001, QStringLiteral("Конфигуратор блока ИРПС..."));
    connect(serial, &QAction::triggered, this, &CMainFrame::OnSerialPortDialog);
    // Needs no call of its own when the block is switched: the switch above refreshes all rules,
    // so this item greys out or comes back at once.
    AddRule(serial, [](QAction* a) { a->setEnabled(g_Config.enableIRPSDevice); });
    control->addSeparator();
    // Exactly one of the two method pointers is set in each row: step for commands that take the
    // held modifiers, set for those that go straight to a fixed speed. The shortcut and the
    // handler are both chosen by testing step.
    struct Speed {
        int id;
        const char* text;
        Qt::Key key;
        void (CShellController::*step)(unsigned);
        void (CShellController::*set)();
    };
    const Speed speeds[] = {
        {32778, "&Ускорить", Qt::Key_Plus, &CShellController::SpeedUp, nullptr},
        {32799, "&Замедлить", Qt::Key_Minus, &CShellController::SlowDown, nullptr},
        {32780, "&Стандартная скорость", Qt::Key_Asterisk, nullptr, &CShellController::NormalSpeed},
        {32927, "Максимальная скорость", Qt::Key_Slash, nullptr, &CShellController::MaximumSpeed},
    };
    for (const Speed& s : speeds) {
        QAction* a = Item(control, s.id, QString::fromUtf8(s.text));
        // Plus and minus take any modifiers (they choose the step); the
        // other two only the bare key.
        if (s.step) a->setShortcuts(KeypadWithAnyModifiers(s.key));
        else a->setShortcut(QKeySequence(QKeyCombination(Qt::KeypadModifier, s.key)));
        // The handler needs its own copy: s refers to a row of the local array, which ends with
        // this function.
        const Speed c = s;
        connect(a, &QAction::triggered, this, [this, c] {
            if (c.step) (m_controller.*c.step)(HeldModifiers());
            else (m_controller.*c.set)();
            // Runs after either kind of command, so that the pane shows the new speed.
            UpdateCpuFreqPane();
        });
    }
}

void CMainFrame::CreateOptionsMenu(QMenu* options) {
    using A = std::atomic<bool>;
    auto flip = [](A& x) { x = !x.load(); };
    // A switch for one atomic setting. The setting is captured by reference, which is sound
    // because the arguments are members of the global g_Config; flip is a local and is therefore
    // copied. Plain bool settings do not fit this helper and call AddSwitch directly.
    auto sw = [&](int id, const char* text, A& setting) {
        return AddSwitch(options, id, QString::fromUtf8(text), [&setting] { return setting.load(); },
                         [&setting, flip] { flip(setting); });
    };
    sw(32855, "Эмулировать &клавиатуру БК", g_Config.emulateBKKeyboard);
    sw(32932, "Раскладка JCUKEN", g_Config.emulateJCUKENLayout);
    AddSwitch(options, 32926, QStringLiteral("Стандартное переключение РУС/ЛАТ"),
              [] { return g_Config.nativeRusLatSwitch; },
              [] { g_Config.nativeRusLatSwitch = !g_Config.nativeRusLatSwitch; });
    options->addSeparator();
    // The joystick and the load block share the port: never both on.
    AddSwitch(options, 32861, QStringLiteral("Включить &джойстик"), [] { return g_Config.joystickEnabled.load(); }, [] {
        // Only switching on clears the other device; switching the joystick off leaves the load
        // block as it was. Both marks come right afterwards because AddSwitch refreshes every
        // rule.
        g_Config.joystickEnabled = !g_Config.joystickEnabled;
        if (g_Config.joystickEnabled) g_Config.icLoadBlock = false;
    });
    AddSwitch(options, 32816, QStringLiteral("Включить &Блок нагрузок"), [] { return g_Config.icLoadBlock.load(); }, [] {
        g_Config.icLoadBlock = !g_Config.icLoadBlock;
        if (g_Config.icLoadBlock) g_Config.joystickEnabled = false;
    });
    options->addSeparator();
    sw(32856, "&Эмулировать ввод-вывод дисковода", g_Config.emulateFDDIO);
    QAction* saves = sw(32868, "&Исп. папку Saves по умолчанию (BASIC или Focal)", g_Config.useSavesDirectory);
    // A second rule beside the one for the mark: the Saves folder can be chosen only while saving
    // to tape is emulated. The setting itself is kept while the item is grey.
    AddRule(saves, [](QAction* a) { a->setEnabled(g_Config.emulateSaveTapeOperations); });
    sw(32857, "Эмулировать загрузку с &магнитофона", g_Config.emulateLoadTapeOperations);
    sw(32858, "Эмулировать &сохранение на магнитофон", g_Config.emulateSaveTapeOperations);
    options->addAction(QStringLiteral("&Менеджер лент БК..."), this, &CMainFrame::OnTapeManager)
        ->setObjectName(QStringLiteral("32867"));
    options->addSeparator();
}

void CMainFrame::CreateDebugMenu(QMenu* debug) {
    CreateDebugCommands(debug);
    CreateMemoryMapCommand(debug);
    debug->addSeparator();
    QMenu* interval = debug->addMenu(QStringLiteral("Интервал обновления дампа регистров"));
    // The group is exclusive, so choosing an interval moves the mark by itself, and the handler
    // need not refresh the rules.
    auto* group = new QActionGroup(this);
    for (int i = 0; i < 11; ++i) {
        QAction* a = Item(interval, 32805 + i, i ? QString::number(kIntervals[i]) : QStringLiteral("Нет"));
        a->setCheckable(true);
        group->addAction(a);
        const int value = kIntervals[i];
        connect(a, &QAction::triggered, this, [this, value] {
            // The setting goes first, then the frame timer is retuned, so that the new interval is
            // in place when the timer is worked out.
            g_Config.registersDumpInterval = value;
            RetuneFrameTimer();
        });
        // The rule also mends the setting: a value that is not in the table, such as 7, becomes 0,
        // and "Нет" gets the mark. The first of these rules to run does this, so the later ones
        // already compare with 0.
        AddRule(a, [value](QAction* x) {
            if (std::find(std::begin(kIntervals), std::end(kIntervals), g_Config.registersDumpInterval) ==
                std::end(kIntervals))
                g_Config.registersDumpInterval = 0;
            x->setChecked(g_Config.registersDumpInterval == value);
        });
    }
    debug->addSeparator();
    AddSwitch(debug, 32804, QStringLiteral("&Диалог при ошибке доступа к памяти"),
              [] { return g_Config.showDialogOnAccessViolation.load(); },
              [] { g_Config.showDialogOnAccessViolation = !g_Config.showDialogOnAccessViolation; });
    AddSwitch(debug, 32820, QStringLiteral("Ост&анов CPU после запуска эмулятора"),
              [] { return g_Config.pauseCPUAfterStart.load(); },
              [] { g_Config.pauseCPUAfterStart = !g_Config.pauseCPUAfterStart; });
}

void CMainFrame::CreateScreenMenu(QMenu* view) {
    QMenu* looks = view->addMenu(QStringLiteral("&Вид приложения"));
    auto* lookGroup = new QActionGroup(this);
    for (const Look& l : kLooks) {
        QAction* a = Item(looks, l.id, QString::fromUtf8(l.text));
        a->setCheckable(true);
        lookGroup->addAction(a);
        const int id = l.id;
        // The handler takes the id alone; OnApplicationLook finds the colours in kLooks, applies
        // them and stores the choice.
        connect(a, &QAction::triggered, this, [this, id] { OnApplicationLook(id); });
        AddRule(a, [this, id](QAction* x) { x->setChecked(m_look == id); });
    }
    view->addSeparator();

    QMenu* aspect = view->addMenu(QStringLiteral("Пропорции экрана"));
    aspect->setObjectName(QStringLiteral("AspectMenu"));
    auto* aspectGroup = new QActionGroup(this);
    for (int i = 0; i < 6; ++i) {
        QAction* a = Item(aspect, 32919 + i, QString::fromLatin1(kAspectTexts[i]));
        a->setCheckable(true);
        aspectGroup->addAction(a);
        const double value = kAspects[i];
        connect(a, &QAction::triggered, this, [this, value] {
            // The aspect changes but the width stays: SetScreenSize works out a new height from
            // the setting just stored. At a width of 1024, going from 4:3 to 2:1 takes the height
            // from 768 to 512.
            g_Config.screenAspectRatio = value;
            SetScreenSize(m_screenWidth);
        });
        AddRule(a, [value](QAction* x) { x->setChecked(g_Config.screenAspectRatio == value); });
    }
    // An aspect of one's own: marked when no item matches; no command.
    QAction* own = Item(aspect, 32925, QStringLiteral("Свои"));
    own->setCheckable(true);
    // Disabled, so it cannot be chosen, but its rule can still mark it. Being in the group, it
    // loses the mark when a listed aspect is picked.
    own->setEnabled(false);
    aspectGroup->addAction(own);
    AddRule(own, [](QAction* x) {
        x->setChecked(std::find(std::begin(kAspects), std::end(kAspects), g_Config.screenAspectRatio) ==
                      std::end(kAspects));
    });

    QMenu* size = view->addMenu(QStringLiteral("Установить размер экрана"));
    size->setObjectName(QStringLiteral("ScreenSizeMenu"));
    auto* sizeGroup = new QActionGroup(this);
    for (int index = 1; index <= 12; ++index) {
        // The last item gets the id 32887, below the eleven fixed sizes at 32888 to 32898.
        // Counting on to 32887 + 12 would give 32899, which the smoothing switch uses.
        const bool custom = index == 12;
        QAction* a = Item(size, custom ? 32887 : 32887 + index, QStringLiteral("Свой"));
        a->setCheckable(true);
        sizeGroup->addAction(a);
        // From here on 0 means the custom size and 1 to 11 mean kScreenWidths[i - 1], the same
        // numbering that OnViewResized writes to m_screenSizeIndex.
        const int i = custom ? 0 : index;
        connect(a, &QAction::triggered, this, [this, i] {
            // The index and the width are set before the window is resized, so that both already
            // agree with the choice when SetScreenSize starts.
            m_screenSizeIndex = i;
            m_screenWidth = i ? kScreenWidths[i - 1] : m_customWidth;
            SetScreenSize(m_screenWidth);
        });
        AddRule(a, [this, i](QAction* x) {
            // An index outside 0 to 11 falls back to the custom size, so that one of the items is
            // always marked.
            if (m_screenSizeIndex < 0 || m_screenSizeIndex > 11) m_screenSizeIndex = 0;
            x->setChecked(m_screenSizeIndex == i);
        });
    }
    // The item texts follow the aspect.
    connect(size, &QMenu::aboutToShow, this, [this, size] {
        // Relies on the order of creation: the eleven fixed sizes come first and the custom item
        // last, which the loop does not reach, so it keeps its text "Свой". Until the menu is
        // first shown, all the items read "Свой".
        const QList<QAction*> items = size->actions();
        const double aspect = g_Config.screenAspectRatio > 0.005 ? g_Config.screenAspectRatio : 4.0 / 3.0;
        for (int i = 0; i < 11 && i < items.size(); ++i)
            items[i]->setText(QString::fromUtf8(kSizeFormats[i]).arg(kScreenWidths[i]).arg(int(kScreenWidths[i] / aspect)));
    });
    view->addSeparator();

    AddSwitch(view, 32899, QStringLiteral("Сг&лаживание"), [] { return g_Config.smoothingScreen.load(); }, [this] {
        g_Config.smoothingScreen = !g_Config.smoothingScreen;
        // Smoothing is a matter for the renderer, which may not exist yet; then only the setting
        // changes.
        if (CScreen* s = m_view->Screen(); s && s->Renderer()) s->Renderer()->SetSmoothing(g_Config.smoothingScreen);
    })->setShortcut(QKeySequence(Qt::ALT | Qt::Key_ScrollLock));
    QAction* full = Item(view, 32881, QStringLiteral("Во весь &экран"));
    full->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_ScrollLock));
    connect(full, &QAction::triggered, this, [this] { ToggleFullScreen(); });
    AddSwitch(view, 32878, QStringLiteral("&Цветной режим"), [this] {
        // The screen's own state is shown when there is a screen, and the stored setting only
        // while there is none. The adaptive and afterglow switches do the same.
        return m_view->Screen() ? m_view->Screen()->ColorMode() : g_Config.runInColorMode.load();
    }, [this] {
        g_Config.runInColorMode = !g_Config.runInColorMode;
        if (CScreen* s = m_view->Screen()) {
            // The mode comes first, since the renderer is told of the change and the colour tables
            // are built again after it.
            s->SetColorMode(g_Config.runInColorMode);
            if (s->Renderer()) s->Renderer()->OnColorModeChanged();
            s->InitColorTables();
        }
    })->setShortcut(QKeySequence(Qt::Key_ScrollLock));
    QAction* adaptive = AddSwitch(view, 32877, QStringLiteral("&Адаптивный Ч/Б режим"), [this] {
        return m_view->Screen() ? m_view->Screen()->AdaptiveMono() : g_Config.adaptBWMode.load();
    }, [this] {
        g_Config.adaptBWMode = !g_Config.adaptBWMode;
        if (CScreen* s = m_view->Screen()) {
            s->SetAdaptiveMono(g_Config.adaptBWMode);
            s->InitColorTables();
        }
    });
    adaptive->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_ScrollLock));
    // Adaptive black-and-white has no use in colour mode, so the item is greyed there. It takes
    // the colour state from the same source as the colour switch, and toggling that switch
    // refreshes this rule.
    AddRule(adaptive, [this](QAction* a) {
        a->setEnabled(!(m_view->Screen() ? m_view->Screen()->ColorMode() : g_Config.runInColorMode.load()));
    });
    AddSwitch(view, 32882, QStringLiteral("&Эмуляция затухания люминофора"), [this] {
        return m_view->Screen() ? m_view->Screen()->Afterglow() : g_Config.screenFadeEmulation.load();
    }, [this] {
        g_Config.screenFadeEmulation = !g_Config.screenFadeEmulation;
        if (CScreen* s = m_view->Screen()) s->SetAfterglow(g_Config.screenFadeEmulation);
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_ScrollLock));
    view->addSeparator();
    auto* sourceGroup = new QActionGroup(this);
    for (int source = 0; source < 2; ++source) {
        QAction* a = Item(view, 33004 + source, source ? QStringLiteral("Экран AZBK") : QStringLiteral("Экран БК"));
        a->setCheckable(true);
        sourceGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, source] { SetScreenSource(source); });
        AddRule(a, [this, source](QAction* x) {
            x->setChecked(m_screenSource == source);
            // Only the AZBK item is ever disabled, when the platform has no such device; the BK
            // screen can always be chosen.
            if (source == 1) x->setEnabled(m_p.GetAZBK() != nullptr);
        });
    }
    view->addSeparator();
}

void CMainFrame::CreateHelpPages(QMenu* help) {
    for (const HelpPage& h : kHelpPages) {
        const QString file = QString::fromUtf8(h.file);
        connect(Item(help, h.id, QString::fromUtf8(h.text)), &QAction::triggered, this, [this, file] {
            // A page that cannot be opened is left alone.
            const QString path = QDir(QString::fromStdWString(ExecutableFolder().wstring())).filePath("Docs/" + file);
            // When openPage is set it receives the full path in place of the desktop's own
            // handler. Otherwise fromLocalFile makes the URL, which also takes care of the spaces
            // in some of the file names.
            if (openPage) openPage(path);
            else QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        });
    }
    help->addSeparator();
}

// ------------------------------------------------------------ commands ---

void CMainFrame::Restart(bool longRestart, bool withSU) {
    CKeyTranslator& kbd = m_view->Keyboard();
    // The indicator is remembered, lit for the restart and put back afterwards, so that the
    // command leaves the keyboard as it found it. Without withSU the current state is passed on:
    // an ordinary restart with the indicator already lit still counts as one with SU.
    const bool su = kbd.GetIndicator(CKeyTranslator::IND_SU);
    if (withSU) kbd.SetIndicator(CKeyTranslator::IND_SU, true);
    m_controller.Restart(longRestart, kbd.GetIndicator(CKeyTranslator::IND_SU));
    if (withSU) kbd.SetIndicator(CKeyTranslator::IND_SU, su);
}

void CMainFrame::SetScreenSize(int width) {
    // An aspect that is zero, negative or nearly zero would make the division below fail or give a
    // huge height, so 4:3 is used instead. The size menu and OnViewResized have the same fallback
    // and must stay in step with it.
    const double aspect = g_Config.screenAspectRatio > 0.005 ? g_Config.screenAspectRatio : 4.0 / 3.0;
    // A width of zero or less, as from a custom size never set, becomes 1024; at 4:3 the height is
    // then 768.
    const int w = width > 0 ? width : 1024;
    const int h = int(w / aspect);
    // The picture takes the size and the aspect, not only the view.
    if (CScreen* s = m_view->Screen()) s->SetScreenSize(w, h);
    // The view takes the rest of the window: grow or shrink the window by
    // what the view lacks. A window larger than the desktop would hide its
    // status bar and panes off the screen: with the window manager's frame
    // (title bar, borders) it stays within the desktop's free area.
    QSize size(this->width() + (w - m_view->width()), this->height() + (h - m_view->height()));
    if (QScreen* desk = screen()) {
        const QRect free = desk->availableGeometry();
        const QRect outer = frameGeometry(), inner = geometry();
        const QSize decoration = outer.size() - inner.size();
        resize(size.boundedTo(free.size() - decoration));
        // Works with the real size after resize, which a minimum size may have kept larger than
        // asked. The rectangle includes the frame, because move() places a window by its frame.
        QRect place(outer.topLeft(), this->size() + decoration);
        if (place.right() > free.right()) place.moveRight(free.right());
        if (place.bottom() > free.bottom()) place.moveBottom(free.bottom());
        // Left and top are checked last and so win: if the window does not fit at all, its title
        // bar stays in reach and the excess goes off to the right and bottom.
        if (place.left() < free.left()) place.moveLeft(free.left());
        if (place.top() < free.top()) place.moveTop(free.top());
        move(place.topLeft());
    } else {
        resize(size);
    }
    // The layout is adjusted only once the window has its final size.
    if (CScreen* s = m_view->Screen()) s->AdjustLayout();
    show();
}

void CMainFrame::OnViewResized(int width, int height) {
    (void)height;
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    // Turns the width into units of 96 dpi, in which kScreenWidths is compared: 1536 at 144 dpi
    // gives 1024.
    const int w = width * 96 / dpi;
    m_screenWidth = w;
    // Starts as custom and becomes 1 to 11 if the width is exactly one of the fixed ones, so
    // dragging the window also moves the mark in the size menu.
    m_screenSizeIndex = 0;
    for (int i = 0; i < 11; ++i) {
        if (kScreenWidths[i] == w) m_screenSizeIndex = i + 1;
    }
    // Only a width outside the list is remembered. Passing through a fixed size keeps the last
    // custom one, which the "Свой" item brings back.
    if (!m_screenSizeIndex) m_customWidth = w;
    const double aspect = g_Config.screenAspectRatio > 0.005 ? g_Config.screenAspectRatio : 4.0 / 3.0;
    // The height shown is the one the aspect gives for this width, not the height the view was
    // given.
    m_panes[5]->setText(QStringLiteral("Scr: %1 x %2").arg(w).arg(int(w / aspect)));
}

void CMainFrame::SetScreenSource(int source) {
    m_screenSource = source;
    // The choice becomes the stored default only when the device is present; on other machines the
    // saved value stays untouched.
    if (m_p.GetAZBK()) g_Config.azDefaultScreen = source;
    if (CScreen* s = m_view->Screen()) s->SelectTexture(source);
    UpdateCommandStates();
}

void CMainFrame::ToggleFullScreen() {
    CScreen* s = m_view->Screen();
    if (!m_p.GetBoard() || !s || !s->Renderer()) return;
    // The CPU stands still while the screen changes mode, and is resumed only if it was running,
    // so a machine paused by the user stays paused.
    const bool wasRunning = m_p.IsRunning();
    m_p.SuspendCPU(false);
    if (s->Renderer()->IsFullScreen()) s->SetWindowMode();
    else s->SetFullScreenMode();
    // Read back from the renderer after the switch, not assumed, so the setting holds the mode
    // really reached. HoldKeysInFullScreen follows once the setting is up to date.
    g_Config.runInFullscreenMode = s->Renderer()->IsFullScreen();
    HoldKeysInFullScreen();
    if (wasRunning) m_p.ResumeCPU(false);
    showNormal();
}

bool CMainFrame::SaveScreenshot() {
    CScreen* s = m_view->Screen();
    QImage picture = s ? s->Screenshot() : QImage();
    if (picture.isNull()) {
        ShowMessageBoxId(40284, MB_OK | MB_ICONERROR);
        return false;
    }
    // Unless the original size is asked for, the picture is stretched to the size of the screen
    // widget, without keeping its own proportions.
    if (!g_Config.originScreenshotSize) picture = picture.scaled(s->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QString part;
    if (g_Config.dateInsteadOfScreenshotNumber) {
        part = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    } else {
        // The number is used and then advanced, so 7 gives screenshot_7.png and the next one is 8.
        // It advances even if the file cannot be written.
        part = QString::number(g_Config.screenshotNumber++);
    }
    // Done before anything touches the disk, so that a failure there does not cost the user the
    // picture.
    QApplication::clipboard()->setImage(picture);
    const std::filesystem::path folder = g_ScreenshotsFolder;
    MakeFolder(folder);
    const QString path = QString::fromStdWString((folder / ("screenshot_" + part.toStdString() + ".png")).wstring());
    if (!picture.save(path, "PNG")) {
        // Said in the status bar: the picture is still on the clipboard.
        m_panes[0]->setText(QStringLiteral("Не удалось сохранить снимок экрана: ") + path);
        return false;
    }
    return true;
}

// ------------------------------------------------------- visual styles ---

void CMainFrame::ApplyApplicationLook(int id) {
    const Look* look = nullptr;
    for (const Look& l : kLooks) {
        if (l.id == id) look = &l;
    }
    // Any other id: the blue Office 2007 look.
    if (!look) look = &kLooks[6];
    QStyle* style = QStyleFactory::create(QString::fromLatin1(look->style));
    // The factory returns null for a style that Qt does not offer here. Fusion stands in for it,
    // and if that fails too the present look is left alone.
    if (!style) style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style) return;
    // The application takes ownership of the style and deletes the one before it, so style must
    // not be deleted here and can still be used below.
    QApplication::setStyle(style);
    // Starting from the style's own palette clears away the colours of the previous look: going
    // from 215, the dark one, to 213, which names no colour, brings back the plain Fusion colours.
    QPalette palette = style->standardPalette();
    if (look->window) {
        const QColor window(QString::fromLatin1(look->window));
        // The first colour is for buttons, slightly lighter than the window; QPalette derives the
        // remaining roles from the two.
        palette = QPalette(window.lighter(104), window);
        if (look->dark) {
            for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(r, QColor(0xf0, 0xf0, 0xf0));
            palette.setColor(QPalette::Base, QColor(0x3c, 0x3c, 0x3c));
            palette.setColor(QPalette::AlternateBase, QColor(0x46, 0x46, 0x46));
            palette.setColor(QPalette::ToolTipText, QColor(0xf0, 0xf0, 0xf0));
            palette.setColor(QPalette::ToolTipBase, QColor(0x30, 0x30, 0x30));
        }
    }
    QApplication::setPalette(palette);
}

int CMainFrame::ReadApplicationLook() {
    QSettings settings(QStringLiteral("Quendrel prod."), QStringLiteral("MOVRAL2"));
    bool ok = false;
    const int id = settings.value(QStringLiteral("Workspace/ApplicationLook"), kDefaultLook).toInt(&ok);
    // A stored value that is missing gives the default directly, and one that is not a number
    // fails the conversion and gives it too. A number not in kLooks is passed on;
    // ApplyApplicationLook has its own fallback for that.
    return ok ? id : kDefaultLook;
}

void CMainFrame::OnApplicationLook(int id) {
    m_look = id;
    // Painting is held back while style and palette change, so the window is redrawn once with the
    // complete look and not in between.
    setUpdatesEnabled(false);
    ApplyApplicationLook(id);
    setUpdatesEnabled(true);
    update();
    QSettings settings(QStringLiteral("Quendrel prod."), QStringLiteral("MOVRAL2"));
    // The same key that ReadApplicationLook reads; the two must be changed together.
    settings.setValue(QStringLiteral("Workspace/ApplicationLook"), id);
    UpdateCommandStates();
}

// ------------------------------------------------------------------ keys ---

// Alt alone is a BK key (АР2): the menu bar must not take it. The menu bar
// watches for a bare Alt through the shortcut check that precedes every key
// press; answering that check for the window keeps the key with the widget
// that has the focus. (F10 opens no menu here: it needs nothing.)
bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    // The screen's events get the first look; whatever is handled there goes no further.
    if (OnScreenEvent(watched, e)) return true;
    if (e->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Alt and keypad flags are ignored, since a press of Alt may already carry its own
        // modifier. Ctrl, Shift or Meta held with it leaves something over, and the event then
        // takes the normal path. The window test above keeps dialogs out: their window() is the
        // dialog itself.
        const Qt::KeyboardModifiers others = k->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier);
        if (k->key() == Qt::Key_Alt && others == Qt::NoModifier) {
            e->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}
