#pragma once
// The BK keyboard as the screen view drives it, without Qt: host keys (as
// Windows virtual keys, shell/Keyboard.h) and the keys of the on-screen
// keyboard (shell/VirtualKeyboard.h) become a code in 0177662, the ready
// bit of 0177660, the no-key bit 6 of 0177716 and the keyboard interrupt.
//
// Keys held now are kept by identity: a host key by its virtual-key code,
// an on-screen key by its key number. The two kinds never stand for each
// other: the on-screen numbers live above the byte that host keys use, so
// the host's "1" (virtual key 49) and on-screen key 49 are two keys, and
// letting one go does not tell the BK the other is up.
//
// UI thread only; the board's registers are atomics the emulation thread
// reads while this writes them.
#include <cstdint>
#include <functional>
#include <set>

#include "shell/Keyboard.h"

class CPlatform;

// The on-screen keyboard's key types (the first value of its key messages).
enum VKbdKeyType : int {
    VKT_INERT = 0,
    VKT_CHAR = 1,
    VKT_SHIFT = 2,   // first shift
    VKT_SHIFT2 = 3,  // second shift
    VKT_SU = 4,
    VKT_AR2 = 5,
    VKT_CAPS = 6,    // ЗАГЛ
    VKT_LOWER = 7,   // СТР
    VKT_STOP = 8,
    VKT_END = 9,     // end of a key table
};

// A character key's second value: code | vector << 8 | key number << 16.
inline uint32_t VKbdKeyParam(uint8_t code, uint8_t vector, uint8_t number) {
    return uint32_t(code) | uint32_t(vector) << 8 | uint32_t(number) << 16;
}

class CKeyboardInput {
public:
    explicit CKeyboardInput(CPlatform& platform) : m_p(platform) {}

    // The keyboard modes and the translation of host keys.
    CKeyTranslator& Translator() { return m_kbd; }
    const CKeyTranslator& Translator() const { return m_kbd; }
    // Called with an indicator number (CKeyTranslator::IND_*) after its
    // mode changed; the view shows it and redraws the on-screen keyboard.
    std::function<void(int)> onIndicator;

    // A host key went down or up: vk and the key flags (scan code, bit 8
    // the extended bit). The settings of the translation are read at each
    // press.
    void KeyDown(int vk, uint32_t flags);
    void KeyUp(int vk, uint32_t flags);
    // The on-screen keyboard's messages: a key type and, for a character
    // key, VKbdKeyParam.
    void VKbdKeyDown(int type, uint32_t param);
    void VKbdKeyUp(int type, uint32_t param);
    // Focus loss and keyboard reset: no key counts as held any more.
    void ForgetKeys();
    // Sets a mode and reports it.
    void SetIndicator(int number, bool value);

    // The identities of held keys.
    static int HostKeyId(int vk) { return vk & 0xFF; }
    static int ScreenKeyId(int number) { return 0x100 | (number & 0xFF); }
    bool IsHeld(int id) const { return m_pressed.count(id) != 0; }
    bool AnyHeld() const { return !m_pressed.empty(); }

private:
    // A translated key goes to the board unless the latch or a repeat says
    // otherwise.
    void Press(int id, uint16_t code, uint16_t vector);
    void Release(int id, uint16_t code);

    CPlatform& m_p;
    CKeyTranslator m_kbd;
    std::set<int> m_pressed;
    // With "Emulate BK keyboard" a second key is taken only after every
    // key is up: the BK's keyboard matrix reports one key at a time.
    bool m_latch = false;
};
