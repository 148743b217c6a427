// The palette editor (presets, the reset buttons, palette files that load,
// save, cannot be read or cannot be written, and OK as the one moment the
// screen's palettes change) and the joystick editor (keys captured in its
// fields, the bit lists that never share a bit, the defaults), down to a
// captured key setting its bit in the port the BK reads at 0177714.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppFixture.h"
#include "devices/screen/host/Screen.h"
#include "shell/app/BKView.h"
#include "shell/app/FileChooser.h"
#include "shell/app/JoystickDlg.h"
#include "shell/app/PaletteDlg.h"

namespace {

using apptest::AppFixture;

void Click(const QWidget& d, int id) {
    auto* b = d.findChild<QPushButton*>(QString::number(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

struct Palettes : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        if (IsSkipped()) return;
        ApplyPaletteSet(DefaultPaletteSet());
    }
    void TearDown() override {
        SetFileChooser({});
        AppFixture::TearDown();
    }
    // The buttons of an open editor.
    static uint32_t Color(const CBKPaletteDlg& d, int id) { return d.Button(id)->Color(); }
};

TEST_F(Palettes, PresetsAndResetsFillTheButtonsAndOnlyOkChangesTheScreensPalettes) {
    {
        CBKPaletteDlg d;
        d.show();
        EXPECT_EQ(d.Presets()->currentIndex(), 0);
        d.Presets()->setCurrentIndex(1);  // "Россыпь Зелёного"
        const uint32_t green[4] = {0xFF111B14, 0xFF2E8B57, 0xFF48A36D, 0xFF00FF00};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Color(d, 1213 + k), green[k]) << k;
        EXPECT_EQ(Color(d, 1211), 0xFF111B14u);
        EXPECT_EQ(Color(d, 1212), 0xFF00FF00u);
        d.Button(1147 + 4 * 3 + 2)->SetColor(0xFF123456);  // palette 03, colour 10
        // Nothing reaches the screen's palettes before "ОК".
        EXPECT_EQ(g_AdaptBWPalette[0][2], 0xFFA9A9A9u);
        Click(d, 1);
        EXPECT_EQ(d.result(), IDOK);
    }
    EXPECT_EQ(g_AdaptBWPalette[1][2], 0xFF48A36Du);
    EXPECT_EQ(g_BWPalette[0][1], 0xFF00FF00u);
    EXPECT_EQ(g_ColorPalettes[3][2], 0xFF123456u);
    {
        // Opened again: the preset is found again; the resets.
        CBKPaletteDlg d;
        d.show();
        EXPECT_EQ(d.Presets()->currentIndex(), 1);
        Click(d, 1217);
        EXPECT_EQ(Color(d, 1147 + 4 * 3 + 2), kDefaultColorPalettes[3][2]);
        Click(d, 1218);
        EXPECT_EQ(Color(d, 1211), 0xFF000000u);
        EXPECT_EQ(Color(d, 1212), 0xFFFFFFFFu);
        Click(d, 1219);
        EXPECT_EQ(Color(d, 1215), 0xFFA9A9A9u);
        Click(d, 2);
        EXPECT_EQ(d.result(), IDCANCEL);
    }
    EXPECT_EQ(g_ColorPalettes[3][2], 0xFF123456u);  // "Отмена" kept what OK stored
    // A third adaptive colour of no preset: the grey preset is shown.
    g_AdaptBWPalette[0][2] = 0xFF777777;
    CBKPaletteDlg d;
    d.show();
    EXPECT_EQ(d.Presets()->currentIndex(), 0);
    EXPECT_EQ(Color(d, 1215), 0xFF777777u);  // and the colour is not replaced by it
}

TEST_F(Palettes, FilesLoadAndSaveTheButtonsAndAFileThatFailsChangesNothing) {
    const std::filesystem::path file = dir / "mine.bkp";
    QString next;
    SetFileChooser([&](const FileChoice&) { return next; });
    CBKPaletteDlg d;
    d.show();
    d.Button(1147 + 4 * 15 + 3)->SetColor(0xFF0A0B0C);
    next = QString::fromStdString(file.string());
    ASSERT_TRUE(d.SavePalette());
    EXPECT_EQ(d.findChild<QLabel*>("1263")->text().toStdString(), "mine.bkp");
    EXPECT_EQ(CBKPaletteDlg::FileName().toStdString(), "mine.bkp");
    EXPECT_EQ(g_ColorPalettes[15][3], kDefaultColorPalettes[15][3]);  // saving is no OK

    d.Button(1147 + 4 * 15 + 3)->SetColor(0xFFFFFFFF);
    ASSERT_TRUE(d.LoadPalette());
    EXPECT_EQ(Color(d, 1147 + 4 * 15 + 3), 0xFF0A0B0Cu);

    // A file that cannot be read, one without palettes, a folder that
    // cannot be written: each says so; the buttons and the name stay.
    std::ofstream(dir / "notes.txt") << "[Other]\nKey = 1\n";
    d.Button(1211)->SetColor(0xFF445566);
    const std::pair<std::filesystem::path, bool> failing[] = {
        {dir / "missing.bkp", true}, {dir / "notes.txt", true}, {dir / "no" / "folder.bkp", false}};
    for (const auto& [path, load] : failing) {
        SCOPED_TRACE(path.string());
        host.boxes.clear();
        next = QString::fromStdString(path.string());
        EXPECT_FALSE(load ? d.LoadPalette() : d.SavePalette());
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_NE(host.boxes[0].text.find(path.wstring()), std::wstring::npos);
        EXPECT_EQ(Color(d, 1211), 0xFF445566u);
        EXPECT_EQ(d.findChild<QLabel*>("1263")->text().toStdString(), "mine.bkp");
    }
    // "Сброс по умолчанию" of the colour palettes forgets the file.
    Click(d, 1217);
    EXPECT_TRUE(CBKPaletteDlg::FileName().isEmpty());
    Click(d, 2);
    EXPECT_EQ(g_BWPalette[0][0], 0xFF000000u);
}

TEST_F(Palettes, OkFromTheMenuRedrawsTheScreenWithTheNewColours) {
    ASSERT_TRUE(Start());
    // Plain monochrome: the background is the monochrome pair's.
    g_Config.runInColorMode = false;
    g_Config.adaptBWMode = false;
    frame->AttachPanes();
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 3; }));
    CScreen* screen = frame->View()->Screen();
    // The bottom right corner of the BK's screen is background.
    EXPECT_EQ(screen->Screenshot().pixel(511, 255), 0xFF000000u);
    answer = [](QDialog& d) {
        static_cast<CBKPaletteDlg&>(d).Button(1211)->SetColor(0xFF203040);
        Click(d, 1);
    };
    Command(32870)->trigger();
    EXPECT_EQ(dialogs, 1);
    const uint64_t f = p.GetFrameCount();
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > f + 3; }));
    EXPECT_EQ(screen->Screenshot().pixel(511, 255), 0xFF203040u);
}

// A key event as X delivers it: the key's place (X key code) and what Qt
// makes of it under the current Num Lock state.
void Key(QWidget* w, QEvent::Type type, uint32_t xcode, int qtKey) {
    QKeyEvent e(type, qtKey, Qt::NoModifier, xcode, 0, 0);
    QApplication::sendEvent(w, &e);
}

using Joystick = AppFixture;

TEST_F(Joystick, FieldsTakeTheKeyPressedAndShowItsName) {
    g_Config.SetDefaultJoystickParam();
    CJoyEditDlg d;
    d.show();
    CJKField* up = d.Field(0);
    EXPECT_EQ(up->text().toStdString(), "VK_UP");
    struct Case {
        uint32_t xcode;
        int qtKey;
        const char* shown;
        int code;
        uint32_t identity;
    };
    const Case cases[] = {
        {24, Qt::Key_Q, "VK_Q", 'Q', 0x10},
        {105, Qt::Key_Control, "VK_CONTROL", 17, 0x11D},  // the right Ctrl: extended
        {47, Qt::Key_Semicolon, "VK_OEM_1", 0xBA, 0x27},
        {80, Qt::Key_Up, "VK_UP", 38, 0x48},               // the pad's 8 with Num Lock off
        {80, Qt::Key_8, "VK_NUMPAD8", 0x68, 0x48},         // and with it on
        {111, Qt::Key_Up, "VK_UP", 38, 0x148},             // the cursor block's
        {93, Qt::Key_unknown, "unknown", 0, 0},            // a key without a Windows code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QTest::mouseClick(up, Qt::LeftButton);
        EXPECT_EQ(up->text().toStdString(), "press key...");
        Key(up, QEvent::KeyPress, c.xcode, c.qtKey);
        EXPECT_EQ(up->text().toStdString(), c.shown);
        EXPECT_EQ(up->Code(), c.code);
        EXPECT_EQ(up->Identity(), c.identity);
    }
    // Enter and Esc stay the dialog's.
    Key(up, QEvent::KeyPress, 24, Qt::Key_Q);
    Key(up, QEvent::KeyPress, 36, Qt::Key_Return);
    EXPECT_EQ(up->Code(), 'Q');
}

TEST_F(Joystick, BitListsNeverShareABitAndTheDefaultsAreStoredAtOnce) {
    g_Config.SetDefaultJoystickParam();
    {
        CJoyEditDlg d;
        d.show();
        // "Вверх:" takes 000002, which "Вправо:" had: "Вправо:" gets 000001.
        d.Mask(0)->setCurrentIndex(14);
        EXPECT_EQ(d.Mask(0)->currentText().toStdString(), "000002");
        EXPECT_EQ(d.Mask(1)->currentText().toStdString(), "000001");
        Key(d.Field(4), QEvent::KeyPress, 65, Qt::Key_Space);
        Click(d, 1);
    }
    EXPECT_EQ(g_Config.joystick[0].mask, 2);
    EXPECT_EQ(g_Config.joystick[1].mask, 1);
    EXPECT_EQ(g_Config.joystick[4].name, L"VK_SPACE");
    EXPECT_EQ(g_Config.joystick[4].vkCode, 0x20);
    EXPECT_EQ(g_Config.joystick[4].scanCode, 0x39);
    uint16_t all = 0;
    for (const JoystickBinding& b : g_Config.joystick) all |= b.mask;
    EXPECT_EQ(all, 0xFF);
    {
        // "Настройка по умолчанию", then "Отмена": the defaults stay.
        CJoyEditDlg d;
        d.show();
        Click(d, 1236);
        EXPECT_EQ(d.Field(4)->text().toStdString(), "VK_HOME");
        Click(d, 2);
    }
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(g_Config.joystick[n].name, g_JoystickDefaults[n].name);
        EXPECT_EQ(g_Config.joystick[n].mask, g_JoystickDefaults[n].mask);
    }
}

TEST_F(Joystick, ACapturedKeyDrivesItsBitOfThePort) {
    g_Config.SetDefaultJoystickParam();
    ASSERT_TRUE(Start());
    g_Config.joystickEnabled = true;
    // "Огонь:" becomes the Q key, from the menu command's dialog.
    answer = [](QDialog& d) {
        auto& joy = static_cast<CJoyEditDlg&>(d);
        QTest::mouseClick(joy.Field(4), Qt::LeftButton);
        Key(joy.Field(4), QEvent::KeyPress, 24, Qt::Key_Q);
        Click(d, 1);
    };
    Command(32871)->trigger();
    ASSERT_EQ(g_Config.joystick[4].name, L"VK_Q");
    QWidget* view = frame->View();
    struct Case {
        uint32_t xcode;
        int qtKey;
        uint16_t bit;
    };
    const Case cases[] = {
        {24, Qt::Key_Q, 040},   // the captured fire key
        {80, Qt::Key_Up, 01},   // the default up: the pad's 8 with Num Lock off
        {88, Qt::Key_Down, 04}, // the pad's 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        Key(view, QEvent::KeyPress, c.xcode, c.qtKey);
        EXPECT_EQ(p.PeekWord(0177714) & 0377, c.bit);
        // The key is the joystick's, not the BK keyboard's.
        EXPECT_EQ(p.PeekWord(0177660) & 0200, 0);
        Key(view, QEvent::KeyRelease, c.xcode, c.qtKey);
        EXPECT_EQ(p.PeekWord(0177714) & 0377, 0);
    }
    // With the joystick off the same key types on the BK keyboard.
    g_Config.joystickEnabled = false;
    Key(view, QEvent::KeyPress, 24, Qt::Key_Q);
    EXPECT_EQ(p.PeekWord(0177714) & 0377, 0);
    EXPECT_EQ(p.PeekWord(0177662) & 0137, 0121);  // Q, in either case
    Key(view, QEvent::KeyRelease, 24, Qt::Key_Q);
}

}  // namespace
