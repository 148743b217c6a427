#pragma once
// The host keyboard as the BK keyboard sees it, without Qt.
//
// Two layers. The positional layer turns the X server's key code of a
// physical key (evdev code + 8, what Qt reports as the native scan code)
// into the Windows virtual-key code, PC scan code and extended bit that the
// translation and the stored joystick bindings are written in: the key's
// place counts, never the host layout or the text it would type.
// CKeyTranslator then turns a virtual-key code into a BK key code and its
// interrupt vector for the keyboard modes (РУС/ЛАТ, ЗАГЛ, shift, СУ, АР2).
#include <cstdint>

// Windows virtual-key codes the keyboard handling names.
enum : int {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
    VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
    VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11,
    VK_F12, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};

// A physical key in Windows terms. `flags` is the high word of a key
// message's lParam: bits 0-7 the scan code, bit 8 the extended bit.
struct HostKey {
    int vk = 0;
    uint32_t flags = 0;
    bool Extended() const { return (flags & 0x100) != 0; }
};

// The key at X key code `xkeycode`; vk 0 for keys the BK side has no use
// for. The Windows keys come without the extended bit: they are the keys
// the view takes before the host's own shortcuts, and those always reach
// the translation as ordinary keys.
HostKey HostKeyFromX11(uint32_t xkeycode);

// The keyboard modes (РУС, ЗАГЛ, АР2, СУ and the two shifts), which the
// view, the on-screen keyboard and the script runner share, and the
// translation of virtual keys to BK codes.
class CKeyTranslator {
public:
    // Indicator numbers; the second shift key of the on-screen keyboard has
    // no indicator of its own.
    enum : int { IND_RUS = 1, IND_CAPS = 2, IND_AR2 = 3, IND_SU = 4, IND_SHIFT = 8, IND_SHIFT2 = 9 };

    // The settings the translation reads ("Emulate BK keyboard",
    // "Emulate JCUKEN Layout", "Native RusLat Switch").
    struct Options {
        bool emulateBK = false;
        bool jcuken = false;
        bool nativeRusLat = false;
    };

    // True when the key is a BK key: its code and interrupt vector.
    bool TranslateKey(int vk, bool extended, uint16_t& code, uint16_t& vector) const;
    // The character of a key in the two JCUKEN maps; -1 when none.
    int MapLatinJcuken(int vk) const;
    int MapCyrillic(int vk) const;
    int MapQwerty(int vk) const;

    void SetIndicator(int number, bool value);
    bool GetIndicator(int number) const;
    // The status-bar text of indicators 1 to 4 (UTF-8).
    const char* IndicatorText(int number) const;

    Options options;
    bool rus = false, caps = false, ar2 = false, su = false, shift = false, shift2 = false;

private:
    bool Shifted() const { return shift || shift2; }
    int JcukenLetter(int vk, bool upperRow) const;
    int MapJcuken(int vk, bool first, int graveShifted, int grave) const;
};
