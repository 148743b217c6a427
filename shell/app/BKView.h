#pragma once
// The screen view: holds the BK screen window and turns host key presses
// into BK key codes on the board's keyboard registers.
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "devices/screen/host/Screen.h"
#include "shell/KeyboardInput.h"

class CPlatform;

class CBKView : public QWidget {
    Q_OBJECT
public:
    CBKView(CPlatform& platform, QWidget* parent = nullptr);
    ~CBKView() override;

    // 0 when a screen window exists afterwards, -1 on failure (message shown).
    int CreateScreen();
    void DestroyScreen();
    CScreen* Screen() const { return m_screen.get(); }
    int CurrentRenderType() const { return m_renderType; }

    void KeyDown(int vk, uint32_t flags) { m_input.KeyDown(vk, flags); }
    void KeyUp(int vk, uint32_t flags) { m_input.KeyUp(vk, flags); }
    // The keyboard reset: no key counts as held; latched on-screen
    // modifiers stay.
    void ForgetKeys() { m_input.ForgetKeys(); }

    CKeyTranslator& Keyboard() { return m_input.Translator(); }
    CKeyboardInput& Input() { return m_input; }
    // Called with an indicator number when its state changed.
    std::function<void(int)> onIndicator;
    // Host modifier keys held now (MOD_*), for the host interface.
    unsigned Modifiers() const { return m_modifiers; }

    // The virtual key of a Qt key event: from its place on the keyboard
    // (the X key code), or from the key when there is none (synthetic events).
    static HostKey KeyOf(const class QKeyEvent& e);

signals:
    void viewResized(int width, int height);

protected:
    // The on-screen keyboard's key messages (1143, 1144).
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a BK key

private:
    void Indicator(int number, bool value);
    bool Joystick(const HostKey& k, bool down);

    CPlatform& m_p;
    std::unique_ptr<CScreen> m_screen;
    int m_renderType = -1;
    CKeyboardInput m_input;
    std::atomic<unsigned> m_modifiers{0};
};
