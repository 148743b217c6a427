// Every menu and toolbar command of the main frame, triggered as a person
// would, with its effect on the settings, the machine's devices and the
// command's own check mark: the switches, the sound devices that share the
// printer port, speed, restart and interrupts, the screen's size and
// proportions, screenshots, the dump interval, the screen source, the
// keyboard's kind, help pages, the toolbars with their pictures and the
// volume slider.
#include <QClipboard>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <thread>

#include "AppFixture.h"
#include "devices/screen/host/Screen.h"
#include "shell/app/BKView.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/Controls.h"

namespace {

using apptest::AppFixture;
using Commands = AppFixture;

// A setting and, where a device holds the same flag, the device's flag.
struct Switch {
    int id;
    const char* what;
    std::function<bool()> setting;
    std::function<bool()> device;  // null: the setting alone
};

TEST_F(Commands, EachSwitchFlipsItsSettingAndTheDevicesFlagAndShowsIt) {
    ASSERT_TRUE(Start());
    CSoundDevices& s = *sound;
    CScreen* screen = frame->View()->Screen();
    ASSERT_NE(screen, nullptr);
    CConfig& c = g_Config;
    c.runInColorMode = false;  // the adaptive switch works in monochrome only
    c.showPerformanceString = true;
    frame->AttachPanes();
    const Switch switches[] = {
        {33002, "serial line", [&] { return c.enableIRPSDevice; }, nullptr},
        {32855, "BK keyboard", [&] { return c.emulateBKKeyboard.load(); }, nullptr},
        {32932, "JCUKEN", [&] { return c.emulateJCUKENLayout.load(); }, nullptr},
        {32926, "RUS/LAT switch", [&] { return c.nativeRusLatSwitch; }, nullptr},
        {32856, "floppy I/O", [&] { return c.emulateFDDIO.load(); }, nullptr},
        {32868, "Saves folder", [&] { return c.useSavesDirectory.load(); }, nullptr},
        {32857, "tape loading", [&] { return c.emulateLoadTapeOperations.load(); }, nullptr},
        {32858, "tape saving", [&] { return c.emulateSaveTapeOperations.load(); }, nullptr},
        {32804, "access violation box", [&] { return c.showDialogOnAccessViolation.load(); }, nullptr},
        {32820, "pause after start", [&] { return c.pauseCPUAfterStart.load(); }, nullptr},
        {32864, "performance string", [&] { return c.showPerformanceString.load(); }, nullptr},
        {32863, "speaker", [&] { return c.speakerEnabled.load(); }, [&] { return s.Speaker().IsEnabled(); }},
        {32866, "stereo Covox", [&] { return c.stereoCovox.load(); }, [&] { return s.Covox().IsStereo(); }},
        {32853, "speaker filter", [&] { return c.speakerFilterEnabled.load(); },
         [&] { return s.Speaker().IsFilterEnabled(); }},
        {32851, "Covox filter", [&] { return c.covoxFilterEnabled.load(); }, [&] { return s.Covox().IsFilterEnabled(); }},
        {32852, "Menestrel filter", [&] { return c.menestrelFilterEnabled.load(); },
         [&] { return s.Menestrel().IsFilterEnabled(); }},
        {32850, "AY filters", [&] { return c.ay8910FilterEnabled.load(); },
         [&] { return s.AYPair().Chip(0).IsFilterEnabled() && s.AYPair().Chip(1).IsFilterEnabled(); }},
        {32875, "speaker DC offset", [&] { return c.speakerDCOffsetCorrect.load(); },
         [&] { return s.Speaker().IsDCCorrectionOn(); }},
        {32876, "Covox DC offset", [&] { return c.covoxDCOffsetCorrect.load(); },
         [&] { return s.Covox().IsDCCorrectionOn(); }},
        {32873, "Menestrel DC offset", [&] { return c.menestrelDCOffsetCorrect.load(); },
         [&] { return s.Menestrel().IsDCCorrectionOn(); }},
        {32874, "AY DC offsets", [&] { return c.ay8910DCOffsetCorrect.load(); },
         [&] { return s.AYPair().Chip(0).IsDCCorrectionOn() && s.AYPair().Chip(1).IsDCCorrectionOn(); }},
        {32899, "smoothing", [&] { return c.smoothingScreen.load(); }, nullptr},
        {32877, "adaptive monochrome", [&] { return c.adaptBWMode.load(); }, [&] { return screen->AdaptiveMono(); }},
        {32882, "phosphor fade", [&] { return c.screenFadeEmulation.load(); }, [&] { return screen->Afterglow(); }},
        {32878, "colour mode", [&] { return c.runInColorMode.load(); }, [&] { return screen->ColorMode(); }},
    };
    for (const Switch& sw : switches) {
        SCOPED_TRACE(sw.what);
        QAction* a = Command(sw.id);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isCheckable());
        for (int round = 0; round < 2; ++round) {
            const bool before = sw.setting();
            a->trigger();
            frame->UpdateCommandStates();
            EXPECT_EQ(sw.setting(), !before);
            if (sw.device) {
                EXPECT_EQ(sw.device(), !before);
            }
            EXPECT_EQ(a->isChecked(), !before);
        }
    }
    // The performance string switched off empties its status pane at once.
    frame->StatusPane(7)->setText(QStringLiteral("FPS: 48, Uptime: 00:00:01"));
    Command(32864)->trigger();
    EXPECT_FALSE(c.showPerformanceString);
    EXPECT_TRUE(frame->StatusPane(7)->text().isEmpty());
    // The adaptive switch is greyed in colour mode.
    c.runInColorMode = true;
    frame->AttachPanes();
    frame->UpdateCommandStates();
    EXPECT_FALSE(Command(32877)->isEnabled());
}

TEST_F(Commands, CovoxMenestrelAndTheAYShareThePortOneAtATime) {
    ASSERT_TRUE(Start());
    CSoundDevices& s = *sound;
    struct Case {
        int id;
        bool covox, menestrel, ay, secondAy;  // the devices' flags after the command
    };
    g_Config.secondAY8910Enabled = true;
    // From the AY on: each switched on turns the other two off, the second
    // chip follows the first.
    g_Config.ay8910Enabled = true;
    g_Config.covoxEnabled = g_Config.menestrelEnabled = false;
    frame->AttachPanes();
    const Case cases[] = {
        {32860, true, false, false, false},  // Covox on: the AY and both its chips off
        {32862, false, true, false, false},  // Menestrel on: the Covox off
        {32859, false, false, true, true},   // the AY on: the Menestrel off, both chips on
        {32859, false, false, false, false}, // the AY off
        {32860, true, false, false, false},
        {32860, false, false, false, false},  // Covox off again: nothing else comes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Command(c.id)->trigger();
        frame->UpdateCommandStates();
        EXPECT_EQ(s.Covox().IsEnabled(), c.covox);
        EXPECT_EQ(s.Menestrel().IsEnabled(), c.menestrel);
        EXPECT_EQ(s.AYPair().Chip(0).IsEnabled(), c.ay);
        EXPECT_EQ(s.AYPair().Chip(1).IsEnabled(), c.secondAy);
        EXPECT_EQ(g_Config.covoxEnabled, c.covox);
        EXPECT_EQ(g_Config.menestrelEnabled, c.menestrel);
        EXPECT_EQ(g_Config.ay8910Enabled, c.ay);
        EXPECT_EQ(Command(32860)->isChecked(), c.covox);
        EXPECT_EQ(Command(32862)->isChecked(), c.menestrel);
        EXPECT_EQ(Command(32859)->isChecked(), c.ay);
    }
    // The joystick and the load block: never both on.
    g_Config.joystickEnabled = false;
    g_Config.icLoadBlock = true;
    Command(32861)->trigger();
    EXPECT_TRUE(g_Config.joystickEnabled && !g_Config.icLoadBlock);
    Command(32816)->trigger();
    EXPECT_TRUE(!g_Config.joystickEnabled && g_Config.icLoadBlock);
}

TEST_F(Commands, SpeedStepsShowTheFrequencyAndMaximumSpeedComesBack) {
    ASSERT_TRUE(Start());
    const int32_t base = p.GetBaseFrequency();
    auto pane = [&] { return frame->StatusPane(6)->text().toStdString(); };
    struct Case {
        int id;
        int32_t from, to;  // no key held: steps of 1000
    };
    const Case cases[] = {
        {32778, 3000000, 3001000},
        {32799, 3000000, 2999000},
        {32778, CPlatform::kMaxFrequency, CPlatform::kMaxFrequency},
        {32799, CPlatform::kMinFrequency, CPlatform::kMinFrequency},
        {32780, 1234567, base},  // "CPU frequency" 0: the board's own
    };
    g_Config.cpuFrequency = 0;
    for (const Case& c : cases) {
        p.SetCurrentFrequency(c.from);
        Command(c.id)->trigger();
        EXPECT_EQ(p.GetCurrentFrequency(), c.to) << c.id << " from " << c.from;
        EXPECT_EQ(pane(), "CPU: " + std::to_string(c.to) + " Hz");
    }
    p.SetCurrentFrequency(2500000);
    Command(32927)->trigger();
    EXPECT_EQ(p.GetCurrentFrequency(), CPlatform::kMaxFrequency);
    Command(32927)->trigger();
    EXPECT_EQ(p.GetCurrentFrequency(), 2500000);
    EXPECT_EQ(pane(), "CPU: 2500000 Hz");
    // The standard speed forgets a kept frequency.
    Command(32927)->trigger();
    Command(32780)->trigger();
    EXPECT_EQ(g_Config.savedCpuFrequency, -1);
    EXPECT_EQ(p.GetCurrentFrequency(), base);
}

TEST_F(Commands, RestartsStartTheMachineAgainAndInterruptsReachTheProcessor) {
    ASSERT_TRUE(Start());
    CKeyTranslator& kbd = frame->View()->Keyboard();
    for (int id : {32781, 32800, 32779}) {
        SCOPED_TRACE(id);
        // The machine loops at 01000 until the restart takes it to its ROM.
        p.SuspendCPU(false);
        p.PokeWord(01000, 0000777);
        p.GetCPU().SetPC(01000);
        p.ResumeCPU(false);
        const size_t resets = host.Count<CRecordingHost::ResetKeyboard>();
        kbd.SetIndicator(CKeyTranslator::IND_SU, false);
        Command(id)->trigger();
        EXPECT_EQ(host.Count<CRecordingHost::ResetKeyboard>(), resets + 1);
        p.SuspendCPU(false);
        EXPECT_GE(p.GetCPU().GetPC(), 0100000) << std::oct << p.GetCPU().GetPC();
        p.ResumeCPU(false);
        // "СУ+Рестарт" holds СУ for the restart only.
        EXPECT_FALSE(kbd.GetIndicator(CKeyTranslator::IND_SU));
    }
    p.SuspendCPU(false);
    Command(32929)->trigger();
    Command(32930)->trigger();
    EXPECT_TRUE(p.GetCPU().GetFlag(CPU_IRQ100_REQUEST));
    EXPECT_TRUE(p.GetCPU().GetFlag(CPU_IRQ270_REQUEST));
    p.ResumeCPU(false);
}

TEST_F(Commands, SizeAndProportionItemsSizeTheViewAndCarryTheirMarks) {
    // Room for the view: the panes are closed.
    for (QDockWidget* d : frame->findChildren<QDockWidget*>()) d->hide();
    frame->show();
    QCoreApplication::removePostedEvents(frame.get(), int(WM_START_PLATFORM));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    const int dpi = frame->logicalDpiX();
    struct Case {
        int aspect, size;  // commands
        QSize view;        // at 96 dots per inch
        const char* text;  // the size item's text under that proportion
    };
    const Case cases[] = {
        {32922, 32894, {1024, 768}, "1024 x 768 (x2)"},
        {32922, 32891, {512, 384}, "512 х 384 (x1)"},
        {32921, 32891, {512, 512}, "512 х 512 (x1)"},
        {32924, 32893, {768, 614}, "768 x 614 (x1.5)"},
        {32919, 32888, {256, 512}, "256 x 512 (x0.5)"},
    };
    QMenu* sizes = frame->findChild<QMenu*>(QStringLiteral("ScreenSizeMenu"));
    ASSERT_NE(sizes, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Command(c.aspect)->trigger();
        Command(c.size)->trigger();
        const QSize want = c.view * dpi / 96;
        // A view larger than the desktop is kept within it (an offscreen
        // desktop is 800 x 600).
        const QSize desk = frame->screen()->availableGeometry().size();
        if (want.width() + 100 < desk.width() && want.height() + 200 < desk.height()) {
            EXPECT_TRUE(WaitFor([&] { return frame->View()->size() == want; }, 3000))
                << frame->View()->width() << "x" << frame->View()->height();
        }
        frame->UpdateCommandStates();
        EXPECT_TRUE(Command(c.aspect)->isChecked());
        EXPECT_TRUE(Command(c.size)->isChecked());
        EXPECT_EQ(frame->ScreenSizeIndex(), c.size - 32887);
        emit sizes->aboutToShow();
        EXPECT_EQ(Command(c.size)->text().toStdString(), c.text);
    }
    // "Свой": the width of one's own, kept from the last view width that
    // matched no item.
    frame->OnViewResized(700 * dpi / 96, 400);
    Command(32887)->trigger();
    EXPECT_EQ(frame->ScreenSizeIndex(), 0);
    EXPECT_EQ(frame->ScreenWidth(), 700);
    g_Config.screenAspectRatio = 4.0 / 3.0;
}

TEST_F(Commands, ScreenshotsAreNumberedOrDatedAndGoToTheClipboardToo) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return p.GetFrameCount() > 5; }));
    CScreen* screen = frame->View()->Screen();
    struct Case {
        bool date, origin;
        const char* pattern;  // the file's name
        QSize size;           // invalid: the screen window's size
    };
    g_Config.screenshotNumber = 7;
    const Case cases[] = {
        {false, true, "^screenshot_7\\.png$", {512, 256}},
        {false, false, "^screenshot_8\\.png$", {}},
        {true, true, "^screenshot_\\d{8}-\\d{6}\\.png$", {512, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::filesystem::remove_all(g_ScreenshotsFolder);  // made again by the command
        g_Config.dateInsteadOfScreenshotNumber = c.date;
        g_Config.originScreenshotSize = c.origin;
        Command(32833)->trigger();
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(g_ScreenshotsFolder)) files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern))
                        .match(QString::fromStdString(files[0].filename().string()))
                        .hasMatch())
            << files[0].filename();
        const QImage shot(QString::fromStdString(files[0].string()));
        EXPECT_EQ(shot.size(), c.size.isValid() ? c.size : screen->size());
        EXPECT_EQ(QApplication::clipboard()->image().size(), shot.size());
    }
    // The number counts the numbered ones only.
    EXPECT_EQ(g_Config.screenshotNumber, 9);
}

TEST_F(Commands, RadioItemsSetTheirValueAndMarkIt) {
    ASSERT_TRUE(Start());
    const int intervals[11] = {0, 1, 2, 3, 4, 5, 10, 15, 20, 25, 50};
    for (int i = 0; i < 11; ++i) {
        Command(32805 + i)->trigger();
        frame->UpdateCommandStates();
        EXPECT_EQ(g_Config.registersDumpInterval, intervals[i]);
        EXPECT_TRUE(Command(32805 + i)->isChecked());
    }
    // The on-screen keyboard's kind: the setting, the mark, and the
    // keyboard told once per change.
    std::vector<int> told;
    QObject::connect(frame.get(), &CMainFrame::keyboardViewChanged, [&](int type) { told.push_back(type); });
    Command(32906)->trigger();
    Command(32906)->trigger();
    Command(32905)->trigger();
    frame->UpdateCommandStates();
    EXPECT_EQ(g_Config.virtualKeyboardType, 0);
    EXPECT_TRUE(Command(32905)->isChecked());
    EXPECT_EQ(told, (std::vector<int>{1, 0}));
    g_Config.virtualKeyboardType = 5;  // not a kind: the push-button one
    frame->UpdateCommandStates();
    EXPECT_EQ(g_Config.virtualKeyboardType, 0);
    // Without an AZBK card only the BK screen can be chosen.
    frame->UpdateCommandStates();
    EXPECT_TRUE(Command(33004)->isChecked());
    EXPECT_FALSE(Command(33005)->isEnabled());
}

TEST_F(Commands, HelpItemsOpenTheirPagesInTheDocsFolder) {
    std::vector<QString> opened;
    frame->openPage = [&](const QString& path) { opened.push_back(path); };
    const std::pair<int, const char*> pages[] = {
        {32910, "Emulator Documentation.html"}, {32911, "00001-01.32.03.html"}, {32912, "00008-01.32.01.html"},
        {32913, "00015-01.32.01.html"},         {32914, "programming_BK10.html"}, {32915, "Hobrenik.html"},
        {32916, "kbdLayout_BKPC.html"},         {32917, "QuickGuide.html"},
    };
    for (const auto& [id, page] : pages) Command(id)->trigger();
    ASSERT_EQ(opened.size(), std::size(pages));
    for (size_t i = 0; i < std::size(pages); ++i) {
        const std::filesystem::path file = opened[i].toStdString();
        EXPECT_EQ(file.filename().string(), pages[i].second);
        EXPECT_EQ(file.parent_path().filename().string(), "Docs");
    }
}

TEST_F(Commands, ToolbarsHoldTheirButtonsInOrderWithPictures) {
    struct Bar {
        const char* name;
        std::vector<int> ids;  // the commands built so far, in order
    };
    const Bar bars[] = {
        {"59392", {32830, 32832, 32831, 32781, 32778, 32927, 32799, 32780, 32881, 32878, 32877, 32899, 32834, 32835,
                   32836, 32837, 32827, 32833, 32777, 57664}},
        {"104", {32823, 32824, 32826, 32825, 32821, 32802, 32817}},
        {"103", {32863, 32860, 32859, 32862, 32866, 32853, 32851, 32850, 32852, 32872, 32869, 32865}},
        {"105", {32908, 32909}},
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.name);
        QToolBar* bar = frame->findChild<QToolBar*>(QString::fromLatin1(b.name));
        ASSERT_NE(bar, nullptr);
        std::vector<int> ids;
        for (QAction* a : bar->actions()) {
            bool ok = false;
            const int id = a->objectName().toInt(&ok);
            if (!ok) continue;
            ids.push_back(id);
            // Every button but the slider shows a picture.
            if (id != 32865) {
                EXPECT_FALSE(a->icon().isNull()) << id;
            }
        }
        EXPECT_EQ(ids, b.ids);
    }
    // The interrupt button drops down both interrupts.
    auto* irq = frame->findChild<QToolButton*>(QStringLiteral("IrqButton"));
    ASSERT_NE(irq, nullptr);
    ASSERT_NE(irq->menu(), nullptr);
    QStringList items;
    for (QAction* a : irq->menu()->actions()) items << a->objectName();
    EXPECT_EQ(items.join(' ').toStdString(), "32929 32930");
    EXPECT_FALSE(Command(32870)->icon().isNull());
    EXPECT_EQ(frame->findChild<QToolBar*>(QStringLiteral("59392"))->iconSize().width(), 16 * frame->logicalDpiX() / 96);
    // The stop button shows what it does next.
    ASSERT_TRUE(Start());
    const QImage running = Command(32823)->icon().pixmap(16, 16).toImage();
    p.BreakIntoDebugger();
    frame->UpdateCommandStates();
    EXPECT_NE(Command(32823)->icon().pixmap(16, 16).toImage(), running);
}

TEST_F(Commands, ACaptureIsRefusedForACommandLineWithoutOneFrameSize) {
    ASSERT_TRUE(Start());
    g_Config.ffmpegPresent = true;
    g_Config.ffmpegCmdLine = L"ffmpeg -f rawvideo -i - %s";  // edited by hand in movra.ini
    frame->UpdateCommandStates();
    Command(32908)->trigger();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find(L"%dx%d"), std::wstring::npos);
    EXPECT_FALSE(frame->View()->Screen()->IsCapturing());
    EXPECT_FALSE(sound->Audio().IsCapturing());
    EXPECT_FALSE(std::filesystem::exists(g_ScreenshotsFolder) && !std::filesystem::is_empty(g_ScreenshotsFolder));
}

TEST_F(Commands, TheVolumeSliderSetsTheOutputAtOnceAndShowsTheSetting) {
    CSliderButton* volume = frame->VolumeSlider();
    ASSERT_NE(volume, nullptr);
    // At start the slider shows the stored volume.
    g_Config.soundVolume = 19660;
    ASSERT_TRUE(Start());
    EXPECT_EQ(volume->Value(), 19660);
    EXPECT_EQ(audio->volume, 19660);
    // Moved by the person: the output follows without a rebuild.
    frame->findChild<QToolBar*>(QStringLiteral("103"))->show();
    frame->show();
    QCoreApplication::removePostedEvents(frame.get(), int(WM_START_PLATFORM));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QSlider* slider = frame->findChild<QToolBar*>(QStringLiteral("103"))->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(g_Config.soundVolume, 65535);
    EXPECT_EQ(audio->volume, 65535);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(g_Config.soundVolume, 0);
    EXPECT_EQ(audio->volume, 0);
}

}  // namespace
