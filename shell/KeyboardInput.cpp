/*
 * Routes host and on-screen key events to the board. Modifier keys only change the translator's
 * modes, the stop key goes straight to the board, and the remaining keys pass through Press and
 * Release. Those two share the set of held keys and the latch, so each press needs its matching
 * release, or ForgetKeys, before the board is told that no key is down.
 */
#include "shell/KeyboardInput.h"

#include "config/Config.h"
#include "core/Platform.h"

// The mode is stored before the callback runs, so the callback can read the new value.
void CKeyboardInput::SetIndicator(int number, bool value) {
    m_kbd.SetIndicator(number, value);
    if (onIndicator) onIndicator(number);
}

void CKeyboardInput::KeyDown(int vk, uint32_t flags) {
    CBK001001* board = m_p.GetBoard();
    switch (vk) {
    case VK_SHIFT: SetIndicator(CKeyTranslator::IND_SHIFT, true); return;
    case VK_CONTROL: SetIndicator(CKeyTranslator::IND_SU, true); return;
    case VK_PAUSE:
    case VK_F12:
        if (board) board->StopKeyDown();
        return;
    case VK_CAPITAL:
        // ЗАГЛ is the emulator's own state: each press switches it.
        SetIndicator(CKeyTranslator::IND_CAPS, !m_kbd.caps);
        return;
    default: break;
    }
    // Copied at each press, so a changed setting works from the next key on; KeyUp translates with
    // whatever was stored last.
    m_kbd.options = {g_Config.emulateBKKeyboard, g_Config.emulateJCUKENLayout, g_Config.nativeRusLatSwitch};
    uint16_t code = 0, vector = 060;
    if (!m_kbd.TranslateKey(vk, (flags & 0x100) != 0, code, vector)) return;
    Press(HostKeyId(vk), code, vector);
}

void CKeyboardInput::KeyUp(int vk, uint32_t flags) {
    CBK001001* board = m_p.GetBoard();
    switch (vk) {
    case VK_SHIFT: SetIndicator(CKeyTranslator::IND_SHIFT, false); return;
    case VK_CONTROL: SetIndicator(CKeyTranslator::IND_SU, false); return;
    case VK_PAUSE:
    case VK_F12:
        if (board) board->StopKeyUp();
        return;
    case VK_CAPITAL: return;
    default: break;
    }
    uint16_t code = 0, vector = 060;
    if (!m_kbd.TranslateKey(vk, (flags & 0x100) != 0, code, vector)) return;
    Release(HostKeyId(vk), code);
}

void CKeyboardInput::VKbdKeyDown(int type, uint32_t param) {
    CBK001001* board = m_p.GetBoard();
    if (!board) return;
    switch (type) {
    case VKT_CHAR:
        m_kbd.options.emulateBK = g_Config.emulateBKKeyboard;
        // A parameter of 0x053041 unpacks to key number 5, vector 060 and code 0101, held under id
        // 0x105.
        Press(ScreenKeyId(int(param >> 16)), uint16_t(param & 0177), uint16_t((param >> 8) & 0377));
        break;
    case VKT_SHIFT: SetIndicator(CKeyTranslator::IND_SHIFT, true); break;
    case VKT_SHIFT2: SetIndicator(CKeyTranslator::IND_SHIFT2, true); break;
    case VKT_SU: SetIndicator(CKeyTranslator::IND_SU, true); break;
    case VKT_AR2: SetIndicator(CKeyTranslator::IND_AR2, true); break;
    case VKT_CAPS: SetIndicator(CKeyTranslator::IND_CAPS, true); break;
    case VKT_LOWER: SetIndicator(CKeyTranslator::IND_CAPS, false); break;
    case VKT_STOP: board->StopKeyDown(); break;
    default: break;
    }
}

void CKeyboardInput::VKbdKeyUp(int type, uint32_t param) {
    CBK001001* board = m_p.GetBoard();
    if (!board) return;
    switch (type) {
    case VKT_CHAR: Release(ScreenKeyId(int(param >> 16)), uint16_t(param & 0177)); break;
    case VKT_SHIFT: SetIndicator(CKeyTranslator::IND_SHIFT, false); break;
    case VKT_SHIFT2: SetIndicator(CKeyTranslator::IND_SHIFT2, false); break;
    case VKT_SU: SetIndicator(CKeyTranslator::IND_SU, false); break;
    case VKT_AR2: SetIndicator(CKeyTranslator::IND_AR2, false); break;
    case VKT_STOP: board->StopKeyUp(); break;
    default: break;
    }
}

void CKeyboardInput::Press(int id, uint16_t code, uint16_t vector) {
    // insert reports false for a key already held, which marks a repeat. The id is recorded even
    // if the press is refused below, so that key must also go up before the latch can clear.
    const bool isNew = m_pressed.insert(id).second;
    // A repeat goes on only without the BK keyboard's one-key rule; a new
    // key only when no key taken under that rule is still down.
    if (isNew ? m_latch : m_kbd.options.emulateBK) return;
    m_latch = m_kbd.options.emulateBK;
    // АР2 has the same effect as vector 0274: either one makes the second argument true.
    m_p.PressKey(uint8_t(code & 0177), m_kbd.ar2 || vector == 0274);
}

void CKeyboardInput::Release(int id, uint16_t code) {
    // The language changes when the key is released, not when it is pressed, and it follows the
    // code, so host and on-screen keys behave alike.
    if (code == 016) SetIndicator(CKeyTranslator::IND_RUS, true);
    if (code == 017) SetIndicator(CKeyTranslator::IND_RUS, false);
    m_pressed.erase(id);
    // With two keys down, letting go of the first leaves the board's key state alone; only the
    // last release reaches it.
    if (m_pressed.empty()) {
        m_p.ReleaseKeys();
        m_latch = false;
    }
}

void CKeyboardInput::ForgetKeys() {
    m_pressed.clear();
    m_latch = false;
}
