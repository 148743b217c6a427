/*
 * Hosts the emulated screen in a widget and turns host keyboard events into BK keys. CreateScreen
 * builds the screen, sets its modes and hands it to the platform; DestroyScreen takes it back
 * before freeing it. A key event goes through KeyOf, then updates m_modifiers, then is offered to
 * the joystick bindings, and only what they leave reaches KeyDown or KeyUp. Messages of the
 * on-screen keyboard arrive in event() and go straight to m_input. Losing the focus lets go of
 * whatever the host keys still hold.
 */
#include "shell/app/BKView.h"

#include <QKeyEvent>

#include "base/MessageBoxes.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

CBKView::CBKView(CPlatform& platform, QWidget* parent) : QWidget(parent), m_p(platform), m_input(platform) {
    // Looks at the view's own onIndicator at each call, so the owner may set it after construction
    // or leave it empty.
    m_input.onIndicator = [this](int number) {
        if (onIndicator) onIndicator(number);
    };
    setFocusPolicy(Qt::StrongFocus);
    // Without an input method, keys arrive as plain key events instead of composed text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::gray);
    setPalette(pal);
    // Needed for the gray of the palette to be painted around the screen.
    setAutoFillBackground(true);
    setMinimumSize(256, 192);
}

CBKView::~CBKView() { DestroyScreen(); }

// Returns 0 when the screen is there, also if it was already, and -1 after a message box. On
// failure m_screen stays empty and the local pointer frees the half-made screen, so a later call
// can try again.
int CBKView::CreateScreen() {
    if (m_screen) return 0;
    m_renderType = -1;
    auto screen = std::make_unique<CScreen>(g_Config.screenRenderType);
    if (!screen->Renderer()) {
        ShowMessageBoxId(40285, MB_OK | MB_ICONERROR);
        return -1;
    }
    // Scales 1024 x 768 from 96 dpi to the display's; adding 48, half the divisor, rounds to the
    // nearest pixel. At 100 dpi the width is 102448 / 96 = 1067, where plain division would give
    // 1066.
    const QSize size((1024 * logicalDpiX() + 48) / 96, (768 * logicalDpiY() + 48) / 96);
    if (!screen->Create(this, QStringLiteral("Velmar"), size)) {
        ShowMessageBoxId(40286, MB_OK | MB_ICONERROR);
        return -1;
    }
    m_screen = std::move(screen);
    m_renderType = g_Config.screenRenderType;
    // The screen's modes as the settings keep them.
    m_screen->SetColorMode(g_Config.runInColorMode);
    m_screen->SetAdaptiveMono(g_Config.adaptBWMode);
    m_screen->SetAfterglow(g_Config.screenFadeEmulation);
    if (m_screen->Renderer()) {
        m_screen->Renderer()->OnColorModeChanged();
        m_screen->Renderer()->SetSmoothing(g_Config.smoothingScreen);
    }
    m_screen->InitColorTables();
    // The platform gets the screen only after its modes and colour tables are set.
    m_p.SetScreen(m_screen.get());
    m_screen->AdjustLayout();
    return 0;
}

void CBKView::DestroyScreen() {
    if (!m_screen) return;
    // The platform must drop its pointer before the screen is freed, or it would keep a dangling
    // one. A screen that is not this view's is left in place.
    if (m_p.GetScreen() == m_screen.get()) m_p.SetScreen(nullptr);
    m_screen.reset();
    m_renderType = -1;
}

void CBKView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_screen) {
        m_screen->AdjustLayout();
        // Reports the size of the screen after the layout, not that of the view, and nothing while
        // either side is zero.
        if (m_screen->width() > 0 && m_screen->height() > 0) emit viewResized(m_screen->width(), m_screen->height());
    }
}

namespace {
// A numeric-pad key with Num Lock off is the navigation key printed on it,
// as Windows reports it: the pad's own scan code, not extended. The
// joystick's default keys are these (the cursor block keeps typing).
HostKey PadWithoutNumLock(const HostKey& k) {
    struct Pad {
        uint8_t scan;
        int vk;
    };
    constexpr Pad kPad[] = {{0x47, VK_HOME}, {0x48, VK_UP},   {0x49, VK_PRIOR}, {0x4B, VK_LEFT},
                            {0x4C, 0x0C},    {0x4D, VK_RIGHT}, {0x4F, VK_END},  {0x50, VK_DOWN},
                            {0x51, VK_NEXT}, {0x52, VK_INSERT}, {0x53, VK_DELETE}};
    for (const Pad& p : kPad) {
        // Pad 7 has scan code 0x47 and becomes VK_HOME with its flags unchanged; an extended key
        // with the same low byte does not match and passes through.
        if (!k.Extended() && (k.flags & 0xFF) == p.scan) return {p.vk, k.flags};
    }
    return k;
}
}  // namespace

// A real key is identified by its native scan code, so the host's keyboard layout does not decide
// which key it is. The Qt key serves only events without such a code.
HostKey CBKView::KeyOf(const QKeyEvent& e) {
    if (e.nativeScanCode() != 0) {
        const HostKey k = HostKeyFromX11(e.nativeScanCode());
        const bool pad = (k.vk >= VK_NUMPAD0 && k.vk <= VK_NUMPAD0 + 9) || k.vk == VK_DECIMAL;
        // With Num Lock on the pad types digits and the decimal sign.
        const bool digit = (e.key() >= Qt::Key_0 && e.key() <= Qt::Key_9) || e.key() == Qt::Key_Period ||
                           e.key() == Qt::Key_Comma;
        // The Qt key shows the state of Num Lock: a pad key that did not come as a digit or
        // decimal sign is changed to its navigation key.
        return pad && !digit ? PadWithoutNumLock(k) : k;
    }
    // Synthetic events carry no key code: their key names the place of the
    // US layout.
    const int k = e.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return {k - Qt::Key_A + 'A', 0};
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return {k - Qt::Key_0 + '0', 0};
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return {VK_F1 + (k - Qt::Key_F1), 0};
    switch (k) {
    case Qt::Key_Return: return {VK_RETURN, 0x1C};
    // Same virtual key as Return: only bit 0x100 of the flags tells the pad's Enter apart.
    case Qt::Key_Enter: return {VK_RETURN, 0x11C};
    case Qt::Key_Space: return {VK_SPACE, 0x39};
    case Qt::Key_Backspace: return {VK_BACK, 0x0E};
    case Qt::Key_Tab: return {VK_TAB, 0x0F};
    case Qt::Key_Escape: return {VK_ESCAPE, 0x01};
    case Qt::Key_Shift: return {VK_SHIFT, 0x2A};
    case Qt::Key_Control: return {VK_CONTROL, 0x1D};
    case Qt::Key_Alt: return {VK_MENU, 0x38};
    case Qt::Key_CapsLock: return {VK_CAPITAL, 0x3A};
    case Qt::Key_Left: return {VK_LEFT, 0x14B};
    case Qt::Key_Right: return {VK_RIGHT, 0x14D};
    case Qt::Key_Up: return {VK_UP, 0x148};
    case Qt::Key_Down: return {VK_DOWN, 0x150};
    case Qt::Key_Home: return {VK_HOME, 0x147};
    case Qt::Key_End: return {VK_END, 0x14F};
    case Qt::Key_PageUp: return {VK_PRIOR, 0x149};
    case Qt::Key_PageDown: return {VK_NEXT, 0x151};
    case Qt::Key_Insert: return {VK_INSERT, 0x152};
    case Qt::Key_Delete: return {VK_DELETE, 0x153};
    case Qt::Key_Pause: return {VK_PAUSE, 0x45};
    // The press and release handlers drop a key whose vk is 0.
    default: return {};
    }
}

void CBKView::Indicator(int number, bool value) { m_input.SetIndicator(number, value); }

bool CBKView::event(QEvent* e) {
    const unsigned t = unsigned(e->type());
    if (t != WM_VKBD_KEYDOWN && t != WM_VKBD_KEYUP) return QWidget::event(e);
    // The cast is not checked at run time, so events of these two types must be CMessageEvent
    // objects.
    auto* m = static_cast<CMessageEvent*>(e);
    if (t == WM_VKBD_KEYDOWN) {
        m_input.VKbdKeyDown(int(m->wParam), uint32_t(m->lParam));
    } else {
        m_input.VKbdKeyUp(int(m->wParam), uint32_t(m->lParam));
    }
    m->result = 0;
    return true;
}

bool CBKView::Joystick(const HostKey& k, bool down) {
    if (!g_Config.joystickEnabled) return false;
    for (const JoystickBinding& b : g_Config.joystick) {
        // Compares the scan code together with bit 0x100, so a binding to the pad's Home (0x47)
        // does not take the cursor block's Home (0x147). The first match wins and the key is used
        // up, which keeps it from typing as well.
        if (b.vkCode == k.vk && uint32_t(b.scanCode & 0x1FF) == (k.flags & 0x1FF)) {
            if (CBK001001* board = m_p.GetBoard()) board->SetJoystickBits(b.mask, down);
            return true;
        }
    }
    return false;
}

void CBKView::keyPressEvent(QKeyEvent* e) {
    const HostKey k = KeyOf(*e);
    // Shift and Ctrl are noted here and still go on to KeyDown; Alt only switches АР2 and ends
    // here. The bits are kept even without a board, so they follow the real keys.
    if (k.vk == VK_SHIFT) m_modifiers |= MOD_SHIFT;
    if (k.vk == VK_CONTROL) m_modifiers |= MOD_CTRL;
    if (k.vk == VK_MENU) {
        m_modifiers |= MOD_ALT;
        Indicator(CKeyTranslator::IND_AR2, true);
        return;
    }
    if (k.vk == 0 || !m_p.GetBoard()) return;
    // With Alt held the keys go to the BK without the joystick bindings.
    if (!(m_modifiers & MOD_ALT) && Joystick(k, true)) return;
    KeyDown(k.vk, k.flags);
}

void CBKView::keyReleaseEvent(QKeyEvent* e) {
    if (e->isAutoRepeat()) return;  // the host's repeat is a press again
    const HostKey k = KeyOf(*e);
    if (k.vk == VK_SHIFT) m_modifiers &= ~MOD_SHIFT;
    if (k.vk == VK_CONTROL) m_modifiers &= ~MOD_CTRL;
    if (k.vk == VK_MENU) {
        m_modifiers &= ~MOD_ALT;
        Indicator(CKeyTranslator::IND_AR2, false);
        return;
    }
    if (k.vk == 0 || !m_p.GetBoard()) return;
    if (!(m_modifiers & MOD_ALT) && Joystick(k, false)) return;
    KeyUp(k.vk, k.flags);
}

void CBKView::focusInEvent(QFocusEvent* e) { QWidget::focusInEvent(e); }

void CBKView::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    m_input.ForgetKeys();
    // Host keys let go while another window has the focus never reach the
    // view: what they hold is let go now. Modifiers latched on the
    // on-screen keyboard stay.
    if (m_modifiers & MOD_ALT) Indicator(CKeyTranslator::IND_AR2, false);
    // Only modifiers that host keys hold are switched off, which is why m_modifiers is tested here
    // and cleared afterwards.
    if (m_modifiers & MOD_CTRL) Indicator(CKeyTranslator::IND_SU, false);
    if (m_modifiers & MOD_SHIFT) Indicator(CKeyTranslator::IND_SHIFT, false);
    m_modifiers = 0;
    if (CBK001001* board = m_p.GetBoard()) {
        // The masks of all bindings are joined so that one call releases them: 1 and 4 give 5.
        // With no bits bound the board is not called.
        uint16_t all = 0;
        for (const JoystickBinding& b : g_Config.joystick) all |= b.mask;
        if (all) board->SetJoystickBits(all, false);
    }
}
