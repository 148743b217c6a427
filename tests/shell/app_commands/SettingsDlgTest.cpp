// The settings dialog as a person uses it: "Сохранить изменения" stores
// exactly what changed and says whether the machine must be built again,
// "ОК, Всё устраивает" stores nothing; the image entries (clear, swap, a new
// empty image, an image chosen from a file), the checked encoder command,
// and the command 32777 around the dialog: a machine stopped in the
// debugger stays stopped, a hard-disk image made by Gorvath is attached.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include "AppFixture.h"
#include "devices/floppy/FDDPaged.h"
#include "shell/app/FileChooser.h"
#include "shell/app/SettingsDlg.h"

namespace {

using apptest::AppFixture;
using Settings = AppFixture;

// The dialog is given this fixed list in place of the host's own interfaces, so index 1 of combo
// box 2028 is wlan0 on every machine. The first entry matches the adapter stored in SetUp.
BKSettDlg_3::AdapterList TwoAdapters() { return {{L"eth0", L"eth0"}, {L"wlan0", L"wlan0"}}; }

// The settings as a state file would carry them: every field, written out.
std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> b;
    // Two of these buffers are compared whole with ==, which also catches a change in a setting
    // that no check names.
    g_Config.SaveConfigToMemory(b);
    return b;
}

// ASSERT_NE returns from this helper only, and needs its void return type. A missing control is
// recorded as a fatal failure with its id, but the calling test carries on with its next step.
void Click(const QDialog& d, int id) {
    auto* b = AppFixture::Control<QAbstractButton>(d, id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}
// A click toggles the box, so the result depends on where it stood. The performance string starts
// on in SetUp, for example, and one Tick of 1127 turns it off.
void Tick(const QDialog& d, int id) {
    auto* b = AppFixture::Control<QCheckBox>(d, id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}
// setText replaces the whole entry at once and sends no key events. QLineEdit emits textChanged
// for it but not textEdited, so a handler tied to the latter would not run here.
void Type(const QDialog& d, int id, const QString& text) {
    auto* e = AppFixture::Control<QLineEdit>(d, id);
    ASSERT_NE(e, nullptr) << id;
    e->setText(text);
}
// The index counts the list's entries from 0, so reordering a list in the dialog changes what a
// case selects. A selection made by code emits currentIndexChanged but not activated.
void Choose(const QDialog& d, int id, int index) {
    auto* c = AppFixture::Control<QComboBox>(d, id);
    ASSERT_NE(c, nullptr) << id;
    c->setCurrentIndex(index);
}

// Opens the dialog, lets `act` change it and presses a button; the result.
int RunDialog(const std::function<void(CSettingsDlg&)>& act, int button = 1) {
    // Button 1 saves and button 2 keeps the old settings. The dialog is shown rather than
    // executed, so no nested event loop runs and act and the click follow each other directly.
    CSettingsDlg d(nullptr, TwoAdapters);
    d.show();
    act(d);
    Click(d, button);
    // A refused save leaves the dialog open, and then its result would mean nothing. This check
    // tells that apart from a wrong result.
    EXPECT_FALSE(d.isVisible());
    return d.result();
}

// Fixture that puts known settings and small image files in place, then records them in saved.
// Each case can then compare the settings after a dialog with the ones it began with.
struct SettingsDialog : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be tested here
        // before the settings are touched.
        if (IsSkipped()) return;
        // The settings every case starts from.
        CConfig& c = g_Config;
        // These values are picked so that a case's action makes a visible difference: the rate
        // starts at 44100 where a case selects 48000, and the second AY starts on where a case
        // ticks it off.
        c.ffmpegPresent = true;
        c.azNetworkAdapter = L"eth0";
        c.soundChipFrequency = 1500000;
        c.soundSampleRate = 44100;
        c.soundChipModel[1] = 1;
        c.multiAYWorkMode = 1;
        c.showPerformanceString = true;
        c.secondAY8910Enabled = true;
        c.ay8910Enabled = true;
        // Covox starts off and the AY on, so that ticking Covox can be seen to clear the AY.
        c.covoxEnabled = c.menestrelEnabled = false;
        c.joystickEnabled = c.emulateMouse = c.icLoadBlock = false;
        c.bigButtons = false;
        c.screenshotNumber = 1;
        c.cpuStartAddress = 0;
        c.cpuFrequency = 0;
        c.virtualKeyboardType = 0;
        c.registersDumpInterval = 10;
        std::filesystem::create_directories(g_ImgFolder);
        // The images the drives and hard disks hold.
        for (const char* f : {"a.img", "b.img", "hd0.hdi", "hd1.hdi"}) std::ofstream(g_ImgFolder / f) << "x";
        g_Config.SetDriveImage(0, g_ImgFolder / "a.img");
        g_Config.SetDriveImage(1, g_ImgFolder / "b.img");
        g_Config.SetHDDImage(0, g_ImgFolder / "hd0.hdi");
        g_Config.SetHDDImage(1, g_ImgFolder / "hd1.hdi");
        // The settings are stored, read back and only then recorded, so saved holds them as they
        // come out of a load. The stored copy is also what the table of cases returns to before
        // each entry.
        g_Config.SaveConfig();
        g_Config.LoadConfig(true, true);
        saved = Snapshot();
    }
    void TearDown() override {
        // The chooser set by a test captures that test's local variables by reference. They are
        // gone by now, so it must not stay installed for the next test.
        SetFileChooser({});
        AppFixture::TearDown();
    }
    std::vector<uint8_t> saved;
};

TEST_F(SettingsDialog, SaveStoresExactlyWhatChangedWithTheFlagsOfThePart) {
    // One change and what it must lead to. The result is 0 when nothing was changed, IDOK when the
    // change is stored and the machine can stay as it is, and 256 when the machine must be built
    // again.
    struct Case {
        const char* what;
        std::function<void(CSettingsDlg&)> act;
        int result;
        // Called after the dialog is gone, so it looks at g_Config and not at the controls.
        std::function<bool()> stored;
    };
    // Addresses are typed in octal and frequencies in decimal: "1000" is stored as 01000, which is
    // 512, while "4000000" is four million. "1234x" stops at the x and gives 01234, or 668.
    // Swapping the hard disks twice still yields 256 although the names end where they began, so
    // the rebuild follows the swap itself and not a comparison of the final names.
    const Case cases[] = {
        {"nothing changed", [](CSettingsDlg&) {}, 0, [] { return true; }},
        {"audio rate", [](CSettingsDlg& d) { Choose(d, 1084, 1); }, 256, [] { return g_Config.soundSampleRate == 48000; }},
        {"performance string", [](CSettingsDlg& d) { Tick(d, 1127); }, IDOK,
         [] { return !g_Config.showPerformanceString; }},
        {"drive A cleared", [](CSettingsDlg& d) { Click(d, 1096); }, 256,
         [] { return g_Config.GetShortDriveImage(0) == L"<empty>"; }},
        {"hard disks swapped twice", [](CSettingsDlg& d) { Click(d, 1102), Click(d, 1102); }, 256,
         [] { return g_Config.hddImages[0] == "hd0.hdi" && g_Config.hddImages[1] == "hd1.hdi"; }},
        {"hard disks swapped", [](CSettingsDlg& d) { Click(d, 1102); }, 256,
         [] { return g_Config.hddImages[0] == "hd1.hdi" && g_Config.hddImages[1] == "hd0.hdi"; }},
        {"AY clock from the list", [](CSettingsDlg& d) { Choose(d, 1087, 0); }, 256,
         [] { return g_Config.soundChipFrequency == 1774400; }},
        {"AY clock typed too low",
         [](CSettingsDlg& d) { AppFixture::Control<QComboBox>(d, 1087)->setCurrentText("900000"); }, 256,
         [] { return g_Config.soundChipFrequency == 1714286; }},
        {"AY clock not a number",
         [](CSettingsDlg& d) { AppFixture::Control<QComboBox>(d, 1087)->setCurrentText("abc"); }, 256,
         [] { return g_Config.soundChipFrequency == 1714286; }},
        {"second AY", [](CSettingsDlg& d) { Tick(d, 1134); }, IDOK, [] { return !g_Config.secondAY8910Enabled; }},
        {"two-AY mode", [](CSettingsDlg& d) { Choose(d, 1308, 2); }, IDOK, [] { return g_Config.multiAYWorkMode == 2; }},
        {"chip model", [](CSettingsDlg& d) { Choose(d, 1086, 0); }, 256, [] { return g_Config.soundChipModel[1] == 0; }},
        {"screen renderer", [](CSettingsDlg& d) { Choose(d, 1082, 0); }, 256, [] { return g_Config.screenRenderType == 0; }},
        {"big buttons", [](CSettingsDlg& d) { Tick(d, 1109); }, 256, [] { return g_Config.bigButtons; }},
        {"screenshot number", [](CSettingsDlg& d) { Type(d, 1108, "42"); }, IDOK,
         [] { return g_Config.screenshotNumber == 42; }},
        {"start address", [](CSettingsDlg& d) { Type(d, 1135, "1000"); }, 256,
         [] { return g_Config.cpuStartAddress == 01000; }},
        {"CPU frequency", [](CSettingsDlg& d) { Type(d, 1136, "4000000"); }, 256,
         [] { return g_Config.cpuFrequency == 4000000; }},
        {"dump address read up to its first other character", [](CSettingsDlg& d) { Type(d, 1132, "1234x"); }, IDOK,
         [] { return g_Config.dumpPanes[0].startAddress == 01234; }},
        {"disassembly address", [](CSettingsDlg& d) { Type(d, 1133, "177776"); }, IDOK,
         [] { return g_Config.startDisasmAddress == 0177776; }},
        {"keyboard kind", [](CSettingsDlg& d) { Choose(d, 1137, 1); }, IDOK,
         [] { return g_Config.virtualKeyboardType == 1; }},
        {"dump interval", [](CSettingsDlg& d) { Choose(d, 1138, 10); }, IDOK,
         [] { return g_Config.registersDumpInterval == 50; }},
        {"encoder command", [](CSettingsDlg& d) { Type(d, 1110, "ffmpeg -y -f rawvideo -s %dx%d -i -"); }, IDOK,
         [] { return g_Config.ffmpegCmdLine == L"ffmpeg -y -f rawvideo -s %dx%d -i -"; }},
        {"network adapter", [](CSettingsDlg& d) { Choose(d, 2028, 1); }, 256,
         [] { return g_Config.azNetworkAdapter == L"wlan0"; }},
        {"the mouse clears the joystick and the load block",
         [](CSettingsDlg& d) {
             // All three options start off, so this one is switched on first. Otherwise the check
             // that the second tick cleared it would pass without anything having been cleared.
             Tick(d, 1116);
             Tick(d, 1139);
         },
         IDOK, [] { return g_Config.emulateMouse && !g_Config.joystickEnabled && !g_Config.icLoadBlock; }},
        {"Covox clears the AY", [](CSettingsDlg& d) { Tick(d, 1141); }, IDOK,
         [] { return g_Config.covoxEnabled && !g_Config.ay8910Enabled && !g_Config.menestrelEnabled; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Config.LoadConfig(true, true);  // back to the stored settings
        // Set again after the load because the encoder entry 1110 is disabled while this is false,
        // as the test of the pages shows.
        g_Config.ffmpegPresent = true;
        EXPECT_EQ(RunDialog(c.act), c.result);
        EXPECT_TRUE(c.stored());
    }
}

TEST_F(SettingsDialog, KeepingTheSettingsChangesNothingWhateverWasTouched) {
    // Touches drives, hard disks, sound, interface and network in one go, and serves both ways of
    // leaving the dialog without saving.
    auto everything = [](CSettingsDlg& d) {
        Choose(d, 1084, 3);
        Click(d, 1096);
        Click(d, 1102);
        Tick(d, 1127);
        Tick(d, 1139);
        Type(d, 1108, "99");
        Type(d, 1135, "1000");
        Choose(d, 2028, 1);
    };
    EXPECT_EQ(RunDialog(everything, 2), 0);
    EXPECT_EQ(Snapshot(), saved);
    // Esc is the same button.
    CSettingsDlg d(nullptr, TwoAdapters);
    d.show();
    everything(d);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(Snapshot(), saved);
    // An adapter offered for an empty setting is stored on saving only, and
    // asks for no rebuild.
    g_Config.azNetworkAdapter.clear();
    EXPECT_EQ(RunDialog([](CSettingsDlg&) {}, 2), 0);
    EXPECT_TRUE(g_Config.azNetworkAdapter.empty());
    // The result is 0 although the adapter was written, so 0 means that no change was reported,
    // not that the settings are untouched.
    EXPECT_EQ(RunDialog([](CSettingsDlg&) {}), 0);
    EXPECT_EQ(g_Config.azNetworkAdapter, L"eth0");
}

TEST_F(SettingsDialog, NewImagesAreWholeAndChosenImagesAreShownRelativeToTheImageFolder) {
    // "N" on drive B: a new image of 1600 zero blocks.
    const std::filesystem::path made = g_ImgFolder / "new.img";
    std::vector<FileChoice> asked;
    std::vector<QString> answers = {QString::fromStdString(made.string()),
                                    QString::fromStdString((dir / "no" / "such" / "x.img").string()),
                                    QString::fromStdString((dir / "elsewhere.hdi").string())};
    // Answers are used up in the order of the clicks: 1320, 1321, then 1101. There must be one for
    // each question, since front() on an empty vector is undefined.
    SetFileChooser([&](const FileChoice& c) {
        asked.push_back(c);
        const QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    std::ofstream(dir / "elsewhere.hdi") << "x";
    CSettingsDlg d(nullptr, TwoAdapters);
    d.show();
    Click(d, 1320);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].title.toStdString(), "Создать пустой файл образа...");
    EXPECT_EQ(asked[0].suffix.toStdString(), "img");
    // 1600 blocks of 512 bytes make 819200. The file is on the disk as soon as the button is
    // pressed, before the dialog is saved.
    EXPECT_EQ(std::filesystem::file_size(made), 819200u);
    EXPECT_EQ(AppFixture::Control<QLineEdit>(d, 1091)->text().toStdString(), "new.img");
    // A folder that does not exist: the message, the entry as it was.
    Click(d, 1321);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, L"Невозможно создать файл образа.");
    EXPECT_EQ(AppFixture::Control<QLineEdit>(d, 1092)->text().toStdString(), "<empty>");
    // "..." of HDD1: an image outside the image folder keeps its full path.
    Click(d, 1101);
    EXPECT_EQ(asked.back().filter.toStdString(), "Образ жёсткого диска БК (.hdi)|*.hdi|Все файлы (*.*)|*.*||");
    EXPECT_EQ(AppFixture::Control<QLineEdit>(d, 1089)->text().toStdString(), (dir / "elsewhere.hdi").string());
    Click(d, 1);
    EXPECT_EQ(d.result(), 256);
    EXPECT_EQ(g_Config.GetShortDriveImage(1), L"new.img");
    EXPECT_EQ(g_Config.GetShortDriveImage(2), L"<empty>");
    EXPECT_EQ(g_Config.hddImages[1], dir / "elsewhere.hdi");
}

TEST_F(SettingsDialog, AnEncoderCommandTheCaptureCannotTakeKeepsTheDialogOpen) {
    CSettingsDlg d(nullptr, TwoAdapters);
    d.show();
    // A valid change on another page, made first so that the refused save can be shown to store
    // none of it.
    Choose(d, 1084, 1);
    // The command lacks the %dx%d that the message box below asks for.
    Type(d, 1110, "ffmpeg -i - %s.mp4");
    Click(d, 1);
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find(L"%dx%d"), std::wstring::npos);
    EXPECT_EQ(Snapshot(), saved);  // nothing of any page stored
    // "По умолчанию" gives back the standard command line.
    Click(d, 1111);
    EXPECT_EQ(AppFixture::Control<QLineEdit>(d, 1110)->text().toStdWString(), BKSettDlg_3::kDefaultCaptureCommand);
    Click(d, 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 256);
    // The rate chosen before the refusal is still pending and goes in with the second save.
    EXPECT_EQ(g_Config.soundSampleRate, 48000);
}

TEST_F(SettingsDialog, PagesShowTheSettingsAndTheirDependentControls) {
    // These settings turn the dependent controls off, the opposite of what SetUp leaves, so that
    // the ticks further down can turn them on.
    g_Config.secondAY8910Enabled = false;
    g_Config.dateInsteadOfScreenshotNumber = true;
    // The clock is shown as it is stored, though it lies below the 1714286 that a typed 900000
    // becomes on saving.
    g_Config.soundChipFrequency = 1234567;
    g_Config.ffmpegPresent = false;
    CSettingsDlg d(nullptr, TwoAdapters);
    d.show();
    QStringList tabs;
    for (int i = 0; i < d.Tabs()->count(); ++i) tabs << d.Tabs()->tabText(i);
    EXPECT_EQ(tabs.join('|').toStdString(), " Приводы и параметры | Интерфейс эмулятора | Текущие опции ");
    EXPECT_EQ(AppFixture::Control<QLabel>(d, 1260)->text().toStdString(), "БК 0010-01");
    EXPECT_EQ(AppFixture::Control<QComboBox>(d, 1087)->currentText().toStdString(), "1234567");
    EXPECT_FALSE(AppFixture::Control<QComboBox>(d, 1086)->isEnabled());
    EXPECT_FALSE(AppFixture::Control<QComboBox>(d, 1308)->isEnabled());
    EXPECT_FALSE(AppFixture::Control<QLineEdit>(d, 1108)->isEnabled());
    EXPECT_FALSE(AppFixture::Control<QLineEdit>(d, 1110)->isEnabled());  // no encoder found
    Tick(d, 1134);
    Tick(d, 1317);
    EXPECT_TRUE(AppFixture::Control<QComboBox>(d, 1086)->isEnabled());
    EXPECT_TRUE(AppFixture::Control<QLineEdit>(d, 1108)->isEnabled());
    EXPECT_EQ(AppFixture::Control<QLineEdit>(d, 1090)->text().toStdString(), "a.img");
    EXPECT_EQ(AppFixture::Control<QLineEdit>(d, 1088)->text().toStdString(), "hd0.hdi");
    EXPECT_EQ(AppFixture::Control<QComboBox>(d, 2028)->currentText().toStdString(), "eth0");
}

TEST_F(SettingsDialog, CancelledWhileStoppedInTheDebuggerTheMachineStaysStopped) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 2; }));
    ASSERT_TRUE(p.BreakIntoDebugger());
    const uint64_t frames = p.GetFrameCount();
    // The fixture runs answer on the dialog that the command opens, and dialogs counts how many
    // came up.
    answer = [](QDialog& d) { Click(d, 2); };
    Command(32777)->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(p.IsStoppedInDebugger());
    // A running machine would complete several frames in this time, so an unchanged count shows
    // that it really stands still.
    QTest::qWait(200);
    EXPECT_EQ(p.GetFrameCount(), frames);
    // Saved without a rebuild: still standing.
    answer = [](QDialog& d) { Tick(d, 1127); Click(d, 1); };
    Command(32777)->trigger();
    EXPECT_TRUE(p.IsStoppedInDebugger());
    // A running machine runs on after either button.
    p.RunUntil(-1);
    answer = [](QDialog& d) { Click(d, 2); };
    Command(32777)->trigger();
    const uint64_t later = p.GetFrameCount();
    EXPECT_TRUE(WaitFor([&] { return p.GetFrameCount() > later + 2; }));
    // A change that needs the machine built again builds it, at the new
    // rate (its 40 ms block is 1920 frames).
    host.ClearNotes();
    answer = [](QDialog& d) { Choose(d, 1084, 1); Click(d, 1); };
    Command(32777)->trigger();
    EXPECT_EQ(g_Config.soundSampleRate, 48000);
    const auto rates = host.All<CRecordingHost::SampleRateChanged>();
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].blockFrames, 1920);
    EXPECT_EQ(host.Count<CRecordingHost::StartTimers>(), 1u);
    EXPECT_TRUE(p.IsThreadAlive());
}

TEST_F(SettingsDialog, ImagesChosenInTheDialogAttachAHardDiskImageMadeByGorvathToo) {
    REQUIRE_TESTDATA("disks/MKDOS210.bkd");
    const std::filesystem::path gorvath = testdata::BinDir() / "Gorvath";
    if (!std::filesystem::exists(gorvath)) GTEST_SKIP() << "Gorvath is not built";
    // Gorvath assembles an HDI image from one floppy image.
    std::filesystem::create_directories(dir / "parts");
    std::filesystem::copy_file(testdata::Path("disks/MKDOS210.bkd"), dir / "parts" / "MKDOS210.bkd");
    QProcess tool;
    tool.setWorkingDirectory(QString::fromStdString(dir.string()));
    tool.start(QString::fromStdString(gorvath.string()),
               {"-i", "-c", "40", "-h", "4", "-s", "17", "-p", "parts", "hd"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString();
    const std::filesystem::path image = dir / "hd.hdi";
    ASSERT_TRUE(std::filesystem::exists(image));

    // The SMK512 controller's machine; its master drive and floppy drive A
    // chosen in the settings dialog.
    const std::filesystem::path floppy = g_ImgFolder / "mkdos.bkd";
    std::filesystem::copy_file(testdata::Path("disks/MKDOS210.bkd"), floppy);
    g_Config.modelName = L"BK-0010-01_SMK512";
    ASSERT_TRUE(Start(g_Config.FindBKModel()));
    // The answer depends on the filter of the question, not on the order of the clicks, so the two
    // buttons below may be pressed either way round.
    SetFileChooser([&](const FileChoice& c) {
        return QString::fromStdString((c.filter.contains(".hdi") ? image : floppy).string());
    });
    answer = [](QDialog& d) {
        Click(d, 1100);
        Click(d, 1103);
        Click(d, 1);
    };
    Command(32777)->trigger();
    EXPECT_EQ(g_Config.GetShortDriveImage(0), L"mkdos.bkd");
    // The controller is fetched after the dialog, because changed images have the machine built
    // again. The cast gives null for any other kind of controller.
    auto* fdd = dynamic_cast<CFDD_SMK512*>(p.GetFDD());
    ASSERT_NE(fdd, nullptr);
    EXPECT_TRUE(fdd->IsAttached(0));
    EXPECT_TRUE(fdd->GetHdd(0).IsOpen());
    EXPECT_EQ(fdd->GetHdd(0).GetImagePath(), image.wstring());
    // The second drive may hold an image of its own, since SetUp names hd1.hdi for it. It only
    // must not have opened the master's.
    EXPECT_FALSE(fdd->GetHdd(1).IsOpen() && fdd->GetHdd(1).GetImagePath() == image.wstring());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host.boxes.empty()) << WideToUtf8(host.boxes.front().text);
}

}  // namespace
