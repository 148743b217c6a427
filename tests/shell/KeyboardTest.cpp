// The host keyboard: physical keys to Windows key codes, and the BK key
// codes and vectors of every keyboard mode.
#include <gtest/gtest.h>

#include "shell/Keyboard.h"

// Covers the two steps from a key press to the BK in separate tables. HostKeyFromX11 turns an X11
// keycode into a Windows virtual key with flags; CKeyTranslator turns a virtual key, its extended
// bit and the current mode into a BK code and an interrupt vector. The second table supplies its
// virtual keys by hand, so a failure there does not depend on the first step. Options and
// indicators have to be set before TranslateKey, because the same key gives different codes in
// different modes.
TEST(HostKeys, PlaceOnTheKeyboardGivesTheWindowsKey) {
    struct Case {
        uint32_t x;
        int vk;
        // Scan code in the low byte, with 0x100 added for extended keys: both Enter keys share
        // VK_RETURN and differ only as 0x1C and 0x11C.
        uint32_t flags;
    } cases[] = {
        {38, 'A', 0x1E},           {24, 'Q', 0x10},        {19, '0', 0x0B},
        {36, VK_RETURN, 0x1C},     {104, VK_RETURN, 0x11C},  // keypad Enter: extended
        {111, VK_UP, 0x148},       {79, VK_NUMPAD0 + 7, 0x47}, // Up vs keypad 8 row
        {110, VK_HOME, 0x147},     {37, VK_CONTROL, 0x1D}, {105, VK_CONTROL, 0x11D},
        {50, VK_SHIFT, 0x2A},      {62, VK_SHIFT, 0x36},   {64, VK_MENU, 0x38},
        {66, VK_CAPITAL, 0x3A},    {96, VK_F12, 0x58},     {127, VK_PAUSE, 0x45},
        {133, VK_LWIN, 0x5B},      {134, VK_RWIN, 0x5C},   {47, VK_OEM_1, 0x27},
        {49, VK_OEM_3, 0x29},      {61, VK_OEM_2, 0x35},   {119, VK_DELETE, 0x153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const HostKey k = HostKeyFromX11(c.x);
        EXPECT_EQ(k.vk, c.vk);
        EXPECT_EQ(k.flags, c.flags);
    }
    // A zero vk means no Windows key. X11 keycodes run from 8 to 255, so 0 and 100000 check values
    // outside that range as well.
    for (uint32_t x : {0u, 8u, 92u, 109u, 136u, 255u, 100000u}) EXPECT_EQ(HostKeyFromX11(x).vk, 0) << x;
}

TEST(BKKeyboard, TranslationByMode) {
    struct Case {
        bool rus, caps, e, jcuken, nativeRL, shift, su, ar2;
        int vk;
        // Tells apart keys that share a vk: VK_RETURN gives 012 without it and is refused with it.
        bool ext;
        bool ok;
        // Octal. In rows with ok false these two are not compared.
        uint16_t code, vector;
    };
    const bool F = false, T = true;
    const Case cases[] = {
        // ЛАТ, QWERTY: shift and ЗАГЛ decide the case.
        {F, F, F, F, F, T, F, F, 'A', F, T, 0101, 060},
        {F, F, F, F, F, F, F, F, 'A', F, T, 0141, 060},
        {F, T, F, F, F, F, F, F, 'A', F, T, 0101, 060},
        {F, T, F, F, F, T, F, F, 'A', F, T, 0141, 060},
        {F, F, T, F, F, F, F, F, 'A', F, T, 0141, 060},   // E: lower only without ЗАГЛ and shift
        {F, F, T, F, F, T, F, F, 'A', F, T, 0101, 060},
        // РУС: the JCUKEN place of A is Ф (0106 / 0146).
        {T, F, T, F, F, F, F, F, 'A', F, T, 0106, 060},
        {T, T, T, F, F, F, F, F, 'A', F, T, 0146, 060},
        {T, F, F, F, F, T, F, F, 'A', F, T, 0146, 060},
        {T, F, F, F, F, F, F, F, 'O', F, T, 0135, 060},   // row U
        {T, T, F, F, F, F, F, F, 'O', F, T, 0175, 060},   // ЗАГЛ: row L
        // ЛАТ with the JCUKEN layout.
        {F, F, F, T, F, F, F, F, 'A', F, T, 0146, 060},
        {F, F, F, T, F, F, F, F, VK_OEM_3, F, T, 074, 060},
        {T, F, F, F, F, F, F, F, VK_OEM_3, F, T, 0140, 060},
        {F, F, F, T, F, T, F, F, '1', F, T, 041, 060},
        {F, F, F, F, F, T, F, F, '2', F, T, 0100, 060},   // QWERTY @
        // СУ: letters lose 0140, digits do not.
        {F, F, F, F, F, F, T, F, 'C', F, T, 003, 060},
        {F, F, F, F, F, F, T, F, '2', F, T, 062, 060},
        // Fixed keys and their vectors.
        {F, F, F, F, F, F, F, F, VK_F1, F, T, 001, 0274},
        {F, F, F, F, F, F, F, F, VK_TAB, F, T, 011, 0274},
        {F, F, F, F, F, F, F, F, VK_F8, F, T, 014, 060},
        {F, F, F, F, F, F, F, F, VK_RETURN, F, T, 012, 060},
        {F, F, F, F, F, F, F, F, VK_LEFT, T, T, 010, 060},
        {F, F, F, F, F, F, F, F, VK_DELETE, T, T, 005, 060},
        // РУС/ЛАТ on the Windows keys.
        {T, F, F, F, F, F, F, F, VK_LWIN, F, T, 017, 060},
        {F, F, F, F, F, F, F, F, VK_LWIN, F, T, 016, 060},
        {T, F, F, F, T, F, F, F, VK_LWIN, F, T, 016, 060},
        {F, F, F, F, F, F, F, F, VK_RWIN, F, T, 016, 060},
        {F, F, F, F, T, F, F, F, VK_RWIN, F, T, 017, 060},
        // Not BK keys.
        {F, F, F, F, F, F, F, F, VK_RETURN, T, F, 0, 060},
        {F, F, F, F, F, F, F, F, VK_F9, F, F, 0, 060},
        {F, F, F, F, F, F, F, F, VK_F11, F, F, 0, 060},
        {F, F, F, F, F, F, F, F, VK_NUMPAD0 + 5, F, F, 0, 060},
        {F, F, F, F, F, F, F, F, VK_HOME, F, F, 0, 060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vk " << c.vk << " rus " << c.rus << " caps " << c.caps << " E " << c.e
                                        << " shift " << c.shift << " su " << c.su);
        // A fresh translator for each row, so no indicator carries over from the row before.
        CKeyTranslator k;
        // Filled by position, and all three are bools, so a changed order would still compile.
        // Without nativeRL a Windows key sends the code opposite to the current mode: 017 when rus
        // is on, 016 when off. With it the left key gives 016 even with rus on, and the right one
        // 017 even with rus off.
        k.options = {c.e, c.jcuken, c.nativeRL};
        k.SetIndicator(CKeyTranslator::IND_RUS, c.rus);
        k.SetIndicator(CKeyTranslator::IND_CAPS, c.caps);
        k.SetIndicator(CKeyTranslator::IND_SHIFT, c.shift);
        k.SetIndicator(CKeyTranslator::IND_SU, c.su);
        uint16_t code = 0, vector = 0;
        ASSERT_EQ(k.TranslateKey(c.vk, c.ext, code, vector), c.ok);
        if (c.ok) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(vector, c.vector);
        }
    }
}

// Indicators 1 and 2 have a text for both states, while 3 is blank when off.
TEST(BKKeyboard, IndicatorTexts) {
    CKeyTranslator k;
    EXPECT_STREQ(k.IndicatorText(1), "ЛАТ");
    EXPECT_STREQ(k.IndicatorText(2), "СТР");
    EXPECT_STREQ(k.IndicatorText(3), "");
    // All four are switched on before any is read, so setting one must not clear another.
    k.SetIndicator(1, true);
    k.SetIndicator(2, true);
    k.SetIndicator(3, true);
    k.SetIndicator(4, true);
    EXPECT_STREQ(k.IndicatorText(1), "РУС");
    EXPECT_STREQ(k.IndicatorText(2), "ЗАГЛ");
    EXPECT_STREQ(k.IndicatorText(3), "АР2");
    EXPECT_STREQ(k.IndicatorText(4), "СУ");
}
