/*
 * Turns mouse clicks on a picture of a keyboard into key events for m_sink. Two tables of key
 * rectangles are built and numbered at compile time, and SetKeyboardView selects one; until it has
 * done so, MouseDown finds no keys and does nothing. MouseDown scales the point to the picture,
 * finds the key and sends its event, and MouseUp sends the matching release. Modifiers stay
 * latched between clicks: their state is read from m_modes, which the code here does not write,
 * and it changes both the codes sent and the keys PressedKeys reports.
 */
#include "shell/VirtualKeyboard.h"

#include <array>
#include <cmath>

namespace {

// Makes a character key. Codes and vectors in the tables are octal, while coordinates are decimal
// and so must not get a leading zero. The final 0 is the key's number, which Numbered fills in
// later.
constexpr VKbdKey C(int l, int t, int r, int b, uint8_t code, uint8_t vector = 060) {
    return {VKT_CHAR, int16_t(l), int16_t(t), int16_t(r), int16_t(b), code, vector, 0};
}
// Makes a key that sends no character: its code, vector and number stay 0, so code that looks at
// these must check the type first.
constexpr VKbdKey K(VKbdKeyType type, int l, int t, int r, int b) {
    return {uint8_t(type), int16_t(l), int16_t(t), int16_t(r), int16_t(b), 0, 0, 0};
}
// Closes each raw table; WithoutEnd cuts the key list off here.
constexpr VKbdKey kEnd = K(VKT_END, 0, 0, 0, 0);

// The push-button keyboard, row by row, left to right.
constexpr VKbdKey kPushButton[] = {
    C(5, 5, 100, 68, 001, 0274), C(102, 5, 199, 68, 003), C(201, 5, 297, 68, 013, 0274), C(299, 5, 396, 68, 026),
    C(398, 5, 494, 68, 027), C(496, 5, 593, 68, 002, 0274), C(595, 5, 691, 68, 004, 0274),
    C(693, 5, 789, 68, 000, 0274), C(792, 5, 904, 68, 014), K(VKT_STOP, 906, 5, 1019, 68),

    K(VKT_SHIFT, 5, 70, 68, 134), C(70, 70, 134, 134, 073), C(136, 70, 200, 134, 061), C(201, 70, 265, 134, 062),
    C(267, 70, 331, 134, 063), C(333, 70, 396, 134, 064), C(398, 70, 462, 134, 065), C(464, 70, 528, 134, 066),
    C(530, 70, 593, 134, 067), C(595, 70, 659, 134, 070), C(661, 70, 725, 134, 071), C(726, 70, 790, 134, 060),
    C(792, 70, 856, 134, 055), C(857, 70, 921, 134, 072), C(923, 70, 1019, 134, 030),

    C(5, 136, 100, 200, 011, 0274), C(102, 136, 166, 200, 0112), C(168, 136, 232, 200, 0103),
    C(234, 136, 297, 200, 0125), C(299, 136, 363, 200, 0113), C(365, 136, 429, 200, 0105),
    C(431, 136, 494, 200, 0116), C(496, 136, 560, 200, 0107), C(562, 136, 626, 200, 0133),
    C(628, 136, 691, 200, 0135), C(693, 136, 757, 200, 0132), C(759, 136, 823, 200, 0110),
    C(825, 136, 888, 200, 0137), C(890, 136, 954, 200, 057), C(956, 136, 1019, 200, 023),

    K(VKT_SU, 5, 202, 117, 265), C(119, 202, 183, 265, 0106), C(184, 202, 248, 265, 0131),
    C(250, 202, 314, 265, 0127), C(316, 202, 380, 265, 0101), C(382, 202, 445, 264, 0120),
    C(447, 202, 511, 265, 0122), C(513, 202, 577, 265, 0117), C(579, 202, 642, 265, 0114),
    C(644, 202, 708, 265, 0104), C(710, 202, 773, 265, 0126), C(775, 202, 839, 265, 0134),
    C(841, 202, 905, 265, 056), C(906, 202, 1019, 265, 012),

    K(VKT_CAPS, 5, 267, 85, 331), K(VKT_LOWER, 87, 267, 150, 331), C(153, 267, 217, 331, 0121),
    C(218, 267, 282, 331, 0136), C(284, 267, 348, 331, 0123), C(350, 267, 413, 331, 0115),
    C(415, 267, 479, 331, 0111), C(481, 267, 544, 331, 0124), C(546, 267, 610, 331, 0130),
    C(612, 267, 676, 331, 0102), C(678, 267, 741, 331, 0100), C(743, 267, 823, 331, 054),
    C(890, 267, 954, 331, 032),
    // The two keys two rows high.
    C(824, 267, 888, 396, 010), C(956, 267, 1019, 396, 031),

    C(5, 333, 134, 396, 016), K(VKT_AR2, 136, 333, 216, 396), C(218, 333, 691, 396, 040),
    C(693, 333, 822, 396, 017), C(890, 333, 954, 396, 033),
    kEnd,
};

// The membrane keyboard: sixteen columns of one width in its first five
// rows.
constexpr int kCol[16][2] = {{4, 66},    {68, 130},  {132, 193}, {195, 256}, {258, 320}, {322, 384},
                             {386, 448}, {450, 511}, {513, 574}, {576, 638}, {640, 702}, {704, 766},
                             {768, 829}, {831, 893}, {896, 956}, {958, 1020}};
// Takes the left and right edges from the column, so column 3 with 4 and 68 gives the rectangle
// from 195,4 to 256,68. The tables are constexpr, so a column outside 0 to 15 does not compile.
constexpr VKbdKey M(int col, int t, int b, uint8_t code, uint8_t vector = 060) {
    return C(kCol[col][0], t, kCol[col][1], b, code, vector);
}
constexpr VKbdKey MK(VKbdKeyType type, int col, int t, int b) { return K(type, kCol[col][0], t, kCol[col][1], b); }

// Keys wider than one column are written with C and explicit edges that match the columns they
// cover: 132 to 256 is columns 2 and 3, and 258 to 511 is columns 4 to 7.
constexpr VKbdKey kMembrane[] = {
    MK(VKT_AR2, 0, 4, 68), MK(VKT_SU, 1, 4, 68), MK(VKT_STOP, 2, 4, 68), M(3, 4, 68, 000, 0274),
    M(4, 4, 68, 002, 0274), M(5, 4, 68, 004, 0274), M(6, 4, 68, 005, 0274), M(7, 4, 68, 006, 0274),
    M(8, 4, 68, 007, 0274), M(9, 4, 68, 015), M(10, 4, 68, 020), M(11, 4, 68, 003), M(12, 4, 68, 023),
    M(13, 4, 68, 014), M(14, 4, 68, 024), M(15, 4, 68, 013, 0274),

    M(0, 70, 134, 073), M(1, 70, 134, 061), M(2, 70, 134, 062), M(3, 70, 134, 063), M(4, 70, 134, 064),
    M(5, 70, 134, 065), M(6, 70, 134, 066), M(7, 70, 134, 067), M(8, 70, 134, 070), M(9, 70, 134, 071),
    M(10, 70, 134, 060), M(11, 70, 134, 055), M(12, 70, 134, 034), M(13, 70, 134, 032), M(14, 70, 134, 035),
    M(15, 70, 134, 001, 0274),

    M(0, 136, 200, 0112), M(1, 136, 200, 0103), M(2, 136, 200, 0125), M(3, 136, 200, 0113), M(4, 136, 200, 0105),
    M(5, 136, 200, 0116), M(6, 136, 200, 0107), M(7, 136, 200, 0133), M(8, 136, 200, 0135), M(9, 136, 200, 0132),
    M(10, 136, 200, 0110), M(11, 136, 200, 072), M(12, 136, 200, 010), M(13, 136, 200, 022), M(14, 136, 200, 031),
    MK(VKT_INERT, 15, 136, 200),

    M(0, 202, 265, 0106), M(1, 202, 265, 0131), M(2, 202, 265, 0127), M(3, 202, 265, 0101), M(4, 202, 265, 0120),
    M(5, 202, 265, 0122), M(6, 202, 265, 0117), M(7, 202, 265, 0114), M(8, 202, 265, 0104), M(9, 202, 265, 0126),
    M(10, 202, 265, 0134), M(11, 202, 265, 056), M(12, 202, 265, 037), M(13, 202, 265, 033), M(14, 202, 265, 036),
    MK(VKT_INERT, 15, 202, 265),

    M(0, 267, 331, 0121), M(1, 267, 331, 0136), M(2, 267, 331, 0123), M(3, 267, 331, 0115), M(4, 267, 331, 0111),
    M(5, 267, 331, 0124), M(6, 267, 331, 0130), M(7, 267, 331, 0102), M(8, 267, 331, 0100), M(9, 267, 331, 054),
    M(10, 267, 331, 057), M(11, 267, 331, 0137), M(12, 267, 331, 026), M(13, 267, 331, 030), M(14, 267, 331, 027),
    MK(VKT_INERT, 15, 267, 331),

    MK(VKT_SHIFT, 0, 333, 397), MK(VKT_CAPS, 1, 333, 397), C(132, 333, 256, 397, 016), C(258, 333, 511, 397, 040),
    C(513, 333, 638, 397, 017), MK(VKT_LOWER, 10, 333, 397), MK(VKT_SHIFT2, 11, 333, 397),
    M(12, 333, 397, 011, 0274), C(831, 333, 956, 397, 012), MK(VKT_INERT, 15, 333, 397),
    kEnd,
};

// A key's number: its code's rank among the codes of both keyboards, from
// 1, so a code has the same number on either.
constexpr bool CodeUsed(uint8_t code) {
    // The type is tested as well because entries made by K carry code 0, which is also the code of
    // a real character key.
    for (const VKbdKey& k : kPushButton)
        if (k.type == VKT_CHAR && k.code == code) return true;
    for (const VKbdKey& k : kMembrane)
        if (k.type == VKT_CHAR && k.code == code) return true;
    return false;
}
// One more than the count of used codes below this one. Codes 000, 001 and 002 are all used, so
// 003 gets number 4. Adding a new code to either table therefore raises the number of every higher
// code on both keyboards.
constexpr uint8_t CodeNumber(uint8_t code) {
    uint8_t n = 1;
    for (int c = 0; c < code; ++c) n = uint8_t(n + (CodeUsed(uint8_t(c)) ? 1 : 0));
    return n;
}
// Copies a raw table and fills in the numbers of its character keys; the others keep 0. The
// closing entry is copied too.
template <size_t N>
constexpr std::array<VKbdKey, N> Numbered(const VKbdKey (&raw)[N]) {
    std::array<VKbdKey, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i] = raw[i];
        if (raw[i].type == VKT_CHAR) out[i].number = CodeNumber(raw[i].code);
    }
    return out;
}
// The keyboard works from these numbered copies, not from the raw tables. They live as long as the
// program, so spans over them stay valid.
constexpr auto kPushButtonTable = Numbered(kPushButton);
constexpr auto kMembraneTable = Numbered(kMembrane);

// Stops at the closing entry or at the end of the table, whichever comes first.
std::span<const VKbdKey> WithoutEnd(std::span<const VKbdKey> table) {
    size_t n = 0;
    while (n < table.size() && table[n].type != VKT_END) ++n;
    return table.first(n);
}

}  // namespace

// The span still includes the closing entry, so a caller that walks it must stop there or strip
// it, as SetKeyboardView does.
std::span<const VKbdKey> CVirtualKeyboard::PushButtonKeys() { return kPushButtonTable; }
std::span<const VKbdKey> CVirtualKeyboard::MembraneKeys() { return kMembraneTable; }

bool CVirtualKeyboard::SetKeyboardView(int pictureId) {
    if (pictureId == kPushButtonPicture) {
        m_keys = WithoutEnd(PushButtonKeys());
    } else if (pictureId == kMembranePicture) {
        m_keys = WithoutEnd(MembraneKeys());
    } else {
        // An unknown picture returns before any member is changed, so the current view stays in
        // use.
        return false;
    }
    m_picture = pictureId;
    // The index refers to the table in use before, where the same position may be a different key.
    m_underMouse = -1;
    auto find = [this](int type) {
        for (size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i].type == type) return int(i);
        return -1;
    };
    // These indices let PressedKeys show latched modifiers. The push-button table has no
    // VKT_SHIFT2 key, so m_shift2Key is -1 there.
    m_ar2Key = find(VKT_AR2);
    m_suKey = find(VKT_SU);
    m_shiftKey = find(VKT_SHIFT);
    m_shift2Key = find(VKT_SHIFT2);
    return true;
}

int CVirtualKeyboard::KeyAt(int px, int py) const {
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const VKbdKey& k = m_keys[i];
        // All four edges belong to the key. The narrow gaps between keys belong to none: at y 30
        // on the push-button picture, x 100 hits the first key, 101 gives -1 and 102 hits the
        // second.
        if (px >= k.left && px <= k.right && py >= k.top && py <= k.bottom) return int(i);
    }
    return -1;
}

uint8_t CVirtualKeyboard::ApplyModifiers(uint8_t a) const {
    const bool shift = m_modes.shift || m_modes.shift2;
    // Comes first and returns, so shift and caps have no say here: 0101 becomes 001. Codes outside
    // this range go on to the shift rules.
    if (m_modes.su && a >= 0100 && a <= 0137) return uint8_t(a & 037);
    if (shift) {
        // Shift swaps two ranges by 020 in opposite directions: 054 becomes 074, and 061 becomes
        // 041. Neither range meets the letters below, so a code is changed at most once.
        if (a >= 054 && a <= 057) return uint8_t(a + 020);
        if (a >= 060 && a <= 073) return uint8_t(a - 020);
    }
    if (a >= 0100 && a <= 0137) {
        // Small letters: in РУС when ЗАГЛ and shift differ, in ЛАТ when
        // they agree.
        if (m_modes.rus ? (m_modes.caps != shift) : (m_modes.caps == shift)) return uint8_t(a + 040);
    }
    // Control codes and the like pass through unchanged. For the letters above, 0101 with neither
    // caps nor shift becomes 0141 in ЛАТ and stays 0101 in РУС.
    return a;
}

uint32_t CVirtualKeyboard::CharParam(const VKbdKey& k) const {
    // A latched AR2 replaces the key's own vector with 0274, whichever it was. The number stays
    // that of the key itself, whatever the modifiers do to the code.
    return VKbdKeyParam(ApplyModifiers(k.code), m_modes.ar2 ? 0274 : k.vector, k.number);
}

bool CVirtualKeyboard::ModeOf(int type) const {
    switch (type) {
    case VKT_SHIFT: return m_modes.shift;
    case VKT_SHIFT2: return m_modes.shift2;
    case VKT_SU: return m_modes.su;
    case VKT_AR2: return m_modes.ar2;
    // Caps and lower are not latched by this class, so they fall here along with the ordinary
    // keys.
    default: return false;
    }
}

void CVirtualKeyboard::MouseDown(int x, int y, int clientWidth, int clientHeight) {
    // Besides the case of no chosen view, this keeps the divisions below from dividing by zero.
    if (m_keys.empty() || clientWidth <= 0 || clientHeight <= 0) return;
    // Scales from the window to the picture and rounds to the nearest point: in a window half as
    // wide as the picture, x 50 becomes 100.
    const int px = int(std::floor(double(kPictureWidth) * x / clientWidth + 0.5));
    const int py = int(std::floor(double(kPictureHeight) * y / clientHeight + 0.5));
    // Remembered before the key's type is looked at, so an inert key counts as pressed as well,
    // and MouseUp knows which key to release.
    m_underMouse = KeyAt(px, py);
    if (m_underMouse < 0) return;
    const VKbdKey& k = m_keys[size_t(m_underMouse)];
    switch (k.type) {
    case VKT_CHAR:
        // Tells MouseUp that a character key-up is still owed.
        m_charDown = true;
        m_sink.SendKeyDown(VKT_CHAR, CharParam(k));
        break;
    case VKT_SHIFT:
    case VKT_SHIFT2:
    case VKT_SU:
    case VKT_AR2:
        // A second click on a latched modifier lets it go.
        if (ModeOf(k.type)) {
            m_sink.SendKeyUp(k.type, 0);
        } else {
            m_sink.SendKeyDown(k.type, 0);
        }
        break;
    case VKT_CAPS:
    // These two send only a key-down; MouseUp has no matching event for them.
    case VKT_LOWER: m_sink.SendKeyDown(k.type, 0); break;
    case VKT_STOP:
        // Latched modifiers are let go first, so their key-ups reach the sink before the stop key.
        ReleaseModifiers();
        m_sink.SendKeyDown(VKT_STOP, 0);
        break;
    default: return;  // an inert key is only drawn pressed
    }
    // MouseUp goes by this stored value, not by the modes at that moment, when it decides whether
    // to let modifiers go. An inert key has returned above and leaves it as it was.
    m_anyModifier = AnyModifier();
}

// A modifier key gets no key-up here, which is what keeps it latched after the click: it goes with
// the next character key, with the stop key or with a second click.
void CVirtualKeyboard::MouseUp() {
    if (m_underMouse >= 0) {
        const VKbdKey& k = m_keys[size_t(m_underMouse)];
        if (m_charDown) {
            m_charDown = false;
            // Sent before the modifiers are released, because CharParam reads the modes again.
            // With shift let go first, a key pressed as 041 would be released as 061.
            m_sink.SendKeyUp(VKT_CHAR, CharParam(k));
            if (m_anyModifier) ReleaseModifiers();
        } else if (k.type == VKT_STOP) {
            m_sink.SendKeyUp(VKT_STOP, 0);
        }
    }
    // With no key remembered, a further MouseUp without a MouseDown sends nothing.
    m_underMouse = -1;
}

// Sends a key-up only for the modifiers that m_modes shows as latched, in a fixed order, so
// calling it with none latched sends nothing.
void CVirtualKeyboard::ReleaseModifiers() {
    if (m_modes.ar2) m_sink.SendKeyUp(VKT_AR2, 0);
    if (m_modes.su) m_sink.SendKeyUp(VKT_SU, 0);
    if (m_modes.shift) m_sink.SendKeyUp(VKT_SHIFT, 0);
    if (m_modes.shift2) m_sink.SendKeyUp(VKT_SHIFT2, 0);
    m_anyModifier = false;
}

std::vector<int> CVirtualKeyboard::PressedKeys() const {
    std::vector<int> keys;
    // The key under the mouse comes first. If it is a modifier that is also latched, its index
    // appears a second time below, so callers must accept duplicates.
    if (m_underMouse >= 0) keys.push_back(m_underMouse);
    const std::pair<bool, int> latched[] = {
        {m_modes.ar2, m_ar2Key}, {m_modes.su, m_suKey}, {m_modes.shift, m_shiftKey}, {m_modes.shift2, m_shift2Key}};
    for (const auto& [on, key] : latched) {
        // An index of -1 means the current picture lacks that key, so a mode can be on with
        // nothing to show for it.
        if (on && key >= 0) keys.push_back(key);
    }
    return keys;
}

CVirtualKeyboard::Placement CVirtualKeyboard::Fit(int cw, int ch, int w, int h) {
    int width, height;
    // Compares cw/w with ch/h by cross products, which avoids rounding, and in 64 bits, which
    // avoids overflow. A picture of 1000 by 400 in an area of 800 by 600 compares 320000 with
    // 600000, so the width limits it and the result is 800 by 320 at 0,140. Both w and h must be
    // above zero.
    if (int64_t(cw) * h < int64_t(ch) * w) {
        width = cw;
        height = int(int64_t(cw) * h / w);
    } else {
        width = int(int64_t(ch) * w / h);
        height = ch;
    }
    // The picture is shrunk but never enlarged: 1000 by 400 in an area of 2000 by 1000 first gives
    // 2000 by 800, is cut back to its own size and is centred at 500,300.
    if (width > w) width = w;
    if (height > h) height = h;
    return {(cw - width) / 2, (ch - height) / 2, width, height};
}
