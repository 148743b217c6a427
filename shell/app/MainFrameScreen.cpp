// The main frame's screen: the view's context menu "Параметры экрана" (the
// screen items of the "Вид" menu), full screen with the keyboard kept for
// the BK, and the Scroll Lock keys of the screen commands.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "config/Config.h"
#include "devices/screen/host/Screen.h"
#include "shell/app/MainFrame.h"

namespace {

// The screen command of Scroll Lock with its modifiers, 0 for none. Qt
// takes the lock keys for modifiers and never matches them as shortcuts,
// so the window maps them itself.
int ScrollLockCommand(Qt::KeyboardModifiers held) {
    held &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (held == Qt::NoModifier) return 32878;                          // colour mode
    if (held == Qt::ShiftModifier) return 32877;                       // adaptive black and white
    if (held == Qt::ControlModifier) return 32882;                     // phosphor fade
    if (held == Qt::AltModifier) return 32899;                         // smoothing
    if (held == (Qt::ControlModifier | Qt::AltModifier)) return 32881;  // full screen
    return 0;
}

}  // namespace

void CMainFrame::CreateScreenContextMenu() {
    m_screenMenu = new QMenu(QStringLiteral("Параметры экрана"), this);
    m_screenMenu->setObjectName(QStringLiteral("119"));
    for (const char* name : {"AspectMenu", "ScreenSizeMenu"}) {
        if (QMenu* sub = findChild<QMenu*>(QString::fromLatin1(name))) m_screenMenu->addMenu(sub);
    }
    m_screenMenu->addSeparator();
    for (int id : {32899, 32881, 32878, 32877, 32882, 0, 33004, 33005}) {
        if (!id) m_screenMenu->addSeparator();
        else if (QAction* a = findChild<QAction*>(QString::number(id))) m_screenMenu->addAction(a);
    }
    connect(m_screenMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    connect(m_screenMenu, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(this, &CMainFrame::HoldKeysInFullScreen, Qt::QueuedConnection);
    });
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowScreenMenu(m_view->mapToGlobal(at)); });
}

void CMainFrame::ShowScreenMenu(const QPoint& at) {
    // The right button is the BK mouse's while the mouse is emulated.
    if (g_Config.emulateMouse) return;
    // The menu takes the keys while it is open (the view holds them in full
    // screen).
    if (QWidget::keyboardGrabber() == m_view) m_view->releaseKeyboard();
    m_screenMenu->popup(at);
}

void CMainFrame::HoldKeysInFullScreen() {
    // The full-screen picture is a window of its own, which takes no keys:
    // the view holds the keyboard meanwhile, so the keys go to the BK and
    // to the Scroll Lock commands as in the window.
    if (FullScreenPicture()) {
        if (!QApplication::activePopupWidget()) m_view->grabKeyboard();
    } else if (QWidget::keyboardGrabber() == m_view) {
        m_view->releaseKeyboard();
    }
}

QWidget* CMainFrame::FullScreenPicture() const {
    const CScreen* s = m_view->Screen();
    if (!s || !s->Renderer() || !s->Renderer()->IsFullScreen()) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->isFullScreen() && w->isVisible()) return w;
    }
    return nullptr;
}

bool CMainFrame::OnScreenEvent(QObject* watched, QEvent* e) {
    const QEvent::Type type = e->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ContextMenu) ||
        !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != this && w->window() != FullScreenPicture()) return false;
    const bool overPicture = w->window() != this;
    if (type == QEvent::ContextMenu) {
        if (!overPicture) return false;  // the view asks for its own
        ShowScreenMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
    }
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_ScrollLock) {
        const int id = ScrollLockCommand(k->modifiers());
        if (type == QEvent::KeyPress && id && !k->isAutoRepeat()) {
            UpdateCommandStates();
            if (QAction* a = findChild<QAction*>(QString::number(id)); a && a->isEnabled()) a->trigger();
        }
        return true;
    }
    // Over the full-screen picture the keys are the BK's, as in the window.
    if (overPicture) {
        QCoreApplication::sendEvent(m_view, e);
        return true;
    }
    return false;
}
