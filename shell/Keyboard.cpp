/*
 * Maps a physical key to a BK code in two independent steps. A table indexed by X key code gives
 * the virtual key and flags; the translator then takes the virtual key, tries the keys with fixed
 * codes, and sends the rest through the QWERTY, Latin JCUKEN or Cyrillic map. The maps return a
 * 7-bit character, with letters as capitals, and TranslateKey settles letter case and СУ
 * afterwards. The mode flags are shared state that steers all of this; translation reads them but
 * does not change them.
 */
#include "shell/Keyboard.h"

namespace {

// X key codes 9-135 (evdev + 8) by row of a PC keyboard: virtual key, scan
// code, extended.
struct XKey {
    // Zero marks a place in the table with no key.
    uint8_t vk;
    uint8_t scan;
    bool ext;
};

constexpr uint32_t kFirstX = 9;
// The position is the key code: entry i belongs to X code 9 + i. Unused codes therefore need their
// zero entries; dropping one would shift every key after it.
constexpr XKey kXKeys[] = {
    {VK_ESCAPE, 0x01, false},  // 9
    {'1', 0x02, false}, {'2', 0x03, false}, {'3', 0x04, false}, {'4', 0x05, false}, {'5', 0x06, false},
    {'6', 0x07, false}, {'7', 0x08, false}, {'8', 0x09, false}, {'9', 0x0A, false}, {'0', 0x0B, false},
    {VK_OEM_MINUS, 0x0C, false}, {VK_OEM_PLUS, 0x0D, false}, {VK_BACK, 0x0E, false}, {VK_TAB, 0x0F, false},
    {'Q', 0x10, false}, {'W', 0x11, false}, {'E', 0x12, false}, {'R', 0x13, false}, {'T', 0x14, false},
    {'Y', 0x15, false}, {'U', 0x16, false}, {'I', 0x17, false}, {'O', 0x18, false}, {'P', 0x19, false},
    {VK_OEM_4, 0x1A, false}, {VK_OEM_6, 0x1B, false}, {VK_RETURN, 0x1C, false}, {VK_CONTROL, 0x1D, false},
    {'A', 0x1E, false}, {'S', 0x1F, false}, {'D', 0x20, false}, {'F', 0x21, false}, {'G', 0x22, false},
    {'H', 0x23, false}, {'J', 0x24, false}, {'K', 0x25, false}, {'L', 0x26, false},
    {VK_OEM_1, 0x27, false}, {VK_OEM_7, 0x28, false}, {VK_OEM_3, 0x29, false}, {VK_SHIFT, 0x2A, false},
    {VK_OEM_5, 0x2B, false},
    {'Z', 0x2C, false}, {'X', 0x2D, false}, {'C', 0x2E, false}, {'V', 0x2F, false}, {'B', 0x30, false},
    {'N', 0x31, false}, {'M', 0x32, false}, {VK_OEM_COMMA, 0x33, false}, {VK_OEM_PERIOD, 0x34, false},
    {VK_OEM_2, 0x35, false}, {VK_SHIFT, 0x36, false}, {VK_MULTIPLY, 0x37, false}, {VK_MENU, 0x38, false},
    {VK_SPACE, 0x39, false}, {VK_CAPITAL, 0x3A, false},
    {VK_F1, 0x3B, false}, {VK_F2, 0x3C, false}, {VK_F3, 0x3D, false}, {VK_F4, 0x3E, false},
    {VK_F5, 0x3F, false}, {VK_F6, 0x40, false}, {VK_F7, 0x41, false}, {VK_F8, 0x42, false},
    {VK_F9, 0x43, false}, {VK_F10, 0x44, false}, {VK_NUMLOCK, 0x45, true}, {VK_SCROLL, 0x46, false},
    {VK_NUMPAD0 + 7, 0x47, false}, {VK_NUMPAD0 + 8, 0x48, false}, {VK_NUMPAD0 + 9, 0x49, false},
    {VK_SUBTRACT, 0x4A, false},
    {VK_NUMPAD0 + 4, 0x4B, false}, {VK_NUMPAD0 + 5, 0x4C, false}, {VK_NUMPAD0 + 6, 0x4D, false},
    {VK_ADD, 0x4E, false},
    {VK_NUMPAD0 + 1, 0x4F, false}, {VK_NUMPAD0 + 2, 0x50, false}, {VK_NUMPAD0 + 3, 0x51, false},
    {VK_NUMPAD0, 0x52, false}, {VK_DECIMAL, 0x53, false},  // 91
    {0, 0, false}, {0, 0, false},                          // 92, 93
    {VK_OEM_102, 0x56, false}, {VK_F11, 0x57, false}, {VK_F12, 0x58, false},  // 94-96
    {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false},
    {0, 0, false},                                                             // 97-103
    {VK_RETURN, 0x1C, true}, {VK_CONTROL, 0x1D, true}, {VK_DIVIDE, 0x35, true},
    {VK_SNAPSHOT, 0x37, true}, {VK_MENU, 0x38, true}, {0, 0, false},           // 104-109
    {VK_HOME, 0x47, true}, {VK_UP, 0x48, true}, {VK_PRIOR, 0x49, true}, {VK_LEFT, 0x4B, true},
    {VK_RIGHT, 0x4D, true}, {VK_END, 0x4F, true}, {VK_DOWN, 0x50, true}, {VK_NEXT, 0x51, true},
    {VK_INSERT, 0x52, true}, {VK_DELETE, 0x53, true},                          // 110-119
    {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false},
    {0, 0, false},                                                             // 120-126
    {VK_PAUSE, 0x45, false},                                                   // 127
    {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false}, {0, 0, false}, // 128-132
    {VK_LWIN, 0x5B, false}, {VK_RWIN, 0x5C, false}, {VK_APPS, 0x5D, true},     // 133-135
};

// Both rows are indexed by virtual key minus 'A' and need 26 characters. They differ only at the
// I, O and X keys: brackets against braces, and ^ against ~.
constexpr char kRowU[] = "FISWUAPR[OLDXT]ZJKYEGMC^NQ";
constexpr char kRowL[] = "FISWUAPR{OLDXT}ZJKYEGMC~NQ";
// Indexed by the digit, so the entry for 0 comes first. Shifted 2 gives 042, the double quote,
// where the QWERTY table below gives @.
constexpr uint8_t kShiftedDigitsJcuken[10] = {051, 041, 042, 043, 044, 045, 046, 047, 052, 050};
constexpr char kShiftedDigitsQwerty[] = ")!@#$%^&*(";

}  // namespace

HostKey HostKeyFromX11(uint32_t xkeycode) {
    // The lower bound is tested first, because the unsigned subtraction would wrap for codes under
    // 9.
    if (xkeycode < kFirstX || xkeycode - kFirstX >= sizeof(kXKeys) / sizeof(kXKeys[0])) return {};
    const XKey& k = kXKeys[xkeycode - kFirstX];
    if (k.vk == 0) return {};
    // Code 111 is entry 102, the Up key with scan code 0x48 and the extended bit, so its flags are
    // 0x148.
    return {k.vk, uint32_t(k.scan) | (k.ext ? 0x100u : 0u)};
}

// Shift picks the final code for digits and punctuation here, but letters come back as capitals
// either way, since their case also depends on ЗАГЛ and is settled in TranslateKey.
int CKeyTranslator::MapQwerty(int vk) const {
    const bool sh = Shifted();
    if (vk >= '0' && vk <= '9') return sh ? kShiftedDigitsQwerty[vk - '0'] : vk;
    if (vk >= 'A' && vk <= 'Z') return vk;
    switch (vk) {
    case VK_OEM_1: return sh ? 072 : 073;
    case VK_OEM_PLUS: return sh ? 053 : 075;
    case VK_OEM_COMMA: return sh ? 074 : 054;
    case VK_OEM_MINUS: return sh ? 0137 : 055;
    case VK_OEM_PERIOD: return sh ? 076 : 056;
    case VK_OEM_2: return sh ? 077 : 057;
    case VK_OEM_3: return sh ? 0176 : 0140;
    case VK_OEM_4: return sh ? 0173 : 0133;
    case VK_OEM_5: return sh ? 0174 : 0134;
    case VK_OEM_6: return sh ? 0175 : 0135;
    case VK_OEM_7: return sh ? 042 : 047;
    default: return -1;
    }
}

int CKeyTranslator::JcukenLetter(int vk, bool upperRow) const {
    // There is no range check: the caller must have made sure that vk lies in 'A' to 'Z'.
    return (upperRow ? kRowU : kRowL)[vk - 'A'];
}

// The two JCUKEN maps share their keys; they differ in which row or which
// of a pair of codes the capitals and shift select, and at the key left of 1.
// The JCUKEN layout under both maps: `first` picks the first choice of each
// letter pair; only the key left of 1 differs between the two maps.
int CKeyTranslator::MapJcuken(int vk, bool first, int graveShifted, int grave) const {
    const bool sh = Shifted();
    if (vk >= '0' && vk <= '9') return sh ? kShiftedDigitsJcuken[vk - '0'] : vk;
    if (vk >= 'A' && vk <= 'Z') return JcukenLetter(vk, first);
    switch (vk) {
    // This key, the comma and the left bracket give the letters V, B and H in this layout. They
    // ignore shift here and get their case in TranslateKey like any other letter.
    case VK_OEM_1: return 0126;
    case VK_OEM_PLUS: return sh ? 075 : 053;
    case VK_OEM_COMMA: return 0102;
    case VK_OEM_MINUS: return sh ? 072 : 055;
    // For these pairs the caller's choice counts, not shift directly, because ЗАГЛ and the BK
    // emulation setting take part in it.
    case VK_OEM_PERIOD: return first ? 0100 : 0140;
    case VK_OEM_2: return sh ? 054 : 056;
    case VK_OEM_3: return sh ? graveShifted : grave;
    case VK_OEM_4: return 0110;
    case VK_OEM_5: return sh ? 073 : 057;
    case VK_OEM_6: return first ? 0137 : 0177;
    case VK_OEM_7: return first ? 0134 : 0174;
    default: return -1;
    }
}

// With ЗАГЛ off, the X key gives ~ unshifted and ^ shifted; with BK emulation on, it stays ~ under
// shift as well.
int CKeyTranslator::MapLatinJcuken(int vk) const {
    // Unshifted: ЗАГЛ picks the first choice; shifted: E or ЗАГЛ the second.
    const bool first = Shifted() ? !(options.emulateBK || caps) : caps;
    return MapJcuken(vk, first, 076, 074);
}

// With ЗАГЛ off, the X key gives ^ unshifted and ~ shifted, the reverse of the Latin map; with BK
// emulation on, shift leaves it at ^.
int CKeyTranslator::MapCyrillic(int vk) const {
    // The Cyrillic map takes the other choice of each pair.
    const bool first = Shifted() ? (options.emulateBK || caps) : !caps;
    return MapJcuken(vk, first, 047, 0140);
}

// Both outputs are overwritten even when the result is false, so a caller must not count on its
// earlier values. The vector is 060 except for the few keys that set 0274 themselves.
bool CKeyTranslator::TranslateKey(int vk, bool extended, uint16_t& code, uint16_t& vector) const {
    vector = 060;
    code = 0;
    // An extended key is settled entirely in this switch. The keypad's Enter arrives as an
    // extended VK_RETURN and so is no BK key, while the main Enter goes on to give 012.
    if (extended) {
        switch (vk) {
        case VK_PRIOR: code = 020; return true;
        case VK_NEXT: code = 007; return true;
        case VK_END: code = 006; return true;
        case VK_HOME: code = 015; return true;
        case VK_LEFT: code = 010; return true;
        case VK_UP: code = 032; return true;
        case VK_RIGHT: code = 031; return true;
        case VK_DOWN: code = 033; return true;
        case VK_INSERT: code = 023; return true;
        case VK_DELETE: code = 005; return true;
        default: return false;
        }
    }
    switch (vk) {
    case VK_BACK: code = 030; return true;
    case VK_TAB: code = 011; vector = 0274; return true;
    case VK_RETURN: code = 012; return true;
    case VK_ESCAPE: code = 003; return true;
    case VK_SPACE: code = 040; return true;
    // Code 016 leads to РУС and 017 to ЛАТ when the key is released. Without the native switch,
    // either Windows key asks for the mode not in force; with it, the left one always gives 016
    // and the right one 017.
    case VK_LWIN: code = (!options.nativeRusLat && rus) ? 017 : 016; return true;
    case VK_RWIN: code = (!options.nativeRusLat && !rus) ? 016 : 017; return true;
    case VK_F1: code = 001; vector = 0274; return true;
    case VK_F2: code = 013; vector = 0274; return true;
    case VK_F3: code = 026; return true;
    case VK_F4: code = 027; return true;
    case VK_F5: code = 002; vector = 0274; return true;
    case VK_F6: code = 004; vector = 0274; return true;
    case VK_F7: code = 000; vector = 0274; return true;
    case VK_F8: code = 014; return true;
    default: break;
    }
    // РУС takes precedence over the layout setting, which matters only in Latin mode.
    const int c = rus ? MapCyrillic(vk) : options.jcuken ? MapLatinJcuken(vk) : MapQwerty(vk);
    // Also rejects the -1 of a key that the map does not have.
    if (c < 040 || c > 0177) return false;
    // Digits and most punctuation end here, so neither the case rule nor СУ touches them.
    if (c <= 077) {
        code = uint16_t(c);
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        bool lower;
        if (rus) {
            // Capital codes stand for the unshifted state in Cyrillic: with ЗАГЛ and shift off,
            // 0101 stays 0101. Without BK emulation, shift and ЗАГЛ cancel each other; with it,
            // shift always yields the capital code.
            lower = options.emulateBK ? (caps && !Shifted()) : (caps != Shifted());
        } else {
            // The Latin rule starts from the other side: with ЗАГЛ and shift off, 0101 becomes
            // 0141.
            lower = options.emulateBK ? (!caps && !Shifted()) : (caps == Shifted());
        }
        code = uint16_t(c + (lower ? 040 : 0));
    } else if (c == 0100 || (c >= 0133 && c <= 0140) || c >= 0173) {
        // These signs already had their shift or ЗАГЛ choice made in the map, so adding 040 here
        // would turn them into other characters.
        code = uint16_t(c);
    } else {
        return false;
    }
    // Clears bits 0100 and 040, so C gives 003 from either case, 0103 or 0143.
    if (su) code &= 0177637;
    return true;
}

// Unknown numbers are ignored here and read as false in GetIndicator.
void CKeyTranslator::SetIndicator(int number, bool value) {
    switch (number) {
    case IND_RUS: rus = value; break;
    case IND_CAPS: caps = value; break;
    case IND_AR2: ar2 = value; break;
    case IND_SU: su = value; break;
    case IND_SHIFT: shift = value; break;
    case IND_SHIFT2: shift2 = value; break;
    default: break;
    }
}

bool CKeyTranslator::GetIndicator(int number) const {
    switch (number) {
    case IND_RUS: return rus;
    case IND_CAPS: return caps;
    case IND_AR2: return ar2;
    case IND_SU: return su;
    case IND_SHIFT: return shift;
    case IND_SHIFT2: return shift2;
    default: return false;
    }
}

// РУС and ЗАГЛ name both of their states, while АР2 and СУ show nothing when off. The strings are
// literals, so the caller must not free them.
const char* CKeyTranslator::IndicatorText(int number) const {
    switch (number) {
    case IND_RUS: return rus ? "РУС" : "ЛАТ";
    case IND_CAPS: return caps ? "ЗАГЛ" : "СТР";
    case IND_AR2: return ar2 ? "АР2" : "";
    case IND_SU: return su ? "СУ" : "";
    default: return "";
    }
}
