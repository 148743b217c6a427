#pragma once
// The on-screen BK keyboard without Qt: the two keyboards' key tables, the
// hit test of a click, the latching modifiers and the key messages a click
// sends to the screen view.
//
// Two keyboards are drawn on pictures of 1024 x 401 pixels: the
// push-button keyboard (picture 160, its pressed form 161) and the membrane
// keyboard (158, pressed 159). Each key is a rectangle of its picture, all
// four bounds inclusive. A character key sends its code with vector 060 or
// 0274; the modifiers (the two shifts, СУ, АР2) latch: a click holds them
// until the next character key is let go, a second click on the same key
// or the СТОП key. ЗАГЛ and СТР switch the capitals on and off.
//
// The modes themselves live in the keyboard's translator (shell/Keyboard.h):
// a click asks the view to set or clear a mode (the key messages 1143 and
// 1144, through CVKbdSink), and the model reads the modes back for the
// code of the next key and for what is drawn pressed.
#include <cstdint>
#include <span>
#include <vector>

#include "shell/KeyboardInput.h"

// One key of a picture.
struct VKbdKey {
    uint8_t type;  // VKbdKeyType
    int16_t left, top, right, bottom;
    uint8_t code;    // BK code (character keys)
    uint8_t vector;  // 060 or 0274 (character keys)
    uint8_t number;  // the key's identity, the same for a code on both keyboards
};

// Where the key messages go: the screen view (message 1143 key down, 1144
// key up, with the key type and for a character key VKbdKeyParam). The
// sender waits until the view has handled each one.
class CVKbdSink {
public:
    virtual ~CVKbdSink() = default;
    virtual void SendKeyDown(int type, uint32_t param) = 0;
    virtual void SendKeyUp(int type, uint32_t param) = 0;
};

class CVirtualKeyboard {
public:
    static constexpr int kMembranePicture = 158;
    static constexpr int kPushButtonPicture = 160;
    static constexpr int kPictureWidth = 1024;
    static constexpr int kPictureHeight = 401;

    // The tables of the two keyboards, each ending in a VKT_END entry.
    static std::span<const VKbdKey> PushButtonKeys();
    static std::span<const VKbdKey> MembraneKeys();

    CVirtualKeyboard(const CKeyTranslator& modes, CVKbdSink& sink) : m_modes(modes), m_sink(sink) {}

    // 158 or 160 chooses that keyboard; any other id changes nothing (false).
    bool SetKeyboardView(int pictureId);
    int PictureId() const { return m_picture; }
    // The keys of the current keyboard, without the end entry.
    std::span<const VKbdKey> Keys() const { return m_keys; }

    // The first key whose rectangle holds the picture point; -1 for none.
    int KeyAt(int px, int py) const;
    // The mouse button went down at (x, y) of a client area of the given
    // size, over which the picture is stretched.
    void MouseDown(int x, int y, int clientWidth, int clientHeight);
    // The button came up (the keyboard holds the mouse from the press on,
    // so this comes wherever the pointer is then).
    void MouseUp();
    // Every latched modifier is let go.
    void ReleaseModifiers();
    // The code of a character key with the latched modifiers applied.
    uint8_t ApplyModifiers(uint8_t code) const;

    // The key held with the mouse (-1 for none), and the keys drawn pressed:
    // that key and each latched modifier.
    int KeyUnderMouse() const { return m_underMouse; }
    std::vector<int> PressedKeys() const;

    // The keyboard fitted into a client area of cw x ch: the picture's
    // aspect kept, never larger than the picture, centred.
    struct Placement {
        int left, top, width, height;
    };
    static Placement Fit(int cw, int ch, int w = kPictureWidth, int h = kPictureHeight);

private:
    // A character key's message value with the modes of this moment.
    uint32_t CharParam(const VKbdKey& k) const;
    bool AnyModifier() const { return m_modes.ar2 || m_modes.su || m_modes.shift || m_modes.shift2; }
    bool ModeOf(int type) const;

    const CKeyTranslator& m_modes;
    CVKbdSink& m_sink;
    int m_picture = 0;
    std::span<const VKbdKey> m_keys;
    int m_underMouse = -1;
    int m_ar2Key = -1, m_suKey = -1, m_shiftKey = -1, m_shift2Key = -1;
    bool m_anyModifier = false;
    bool m_charDown = false;
};
