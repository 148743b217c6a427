#pragma once
// Movra's main frame over a BK-0010-01 of its own, for the command and
// dialog tests: the settings in a scratch folder, the test data's ROMs, the
// raster renderer of the build's program folder, sound devices on a
// recorded audio device, and a recording host, so no message box ever
// waits for a person. The frame's modal dialogs are answered by `answer`.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

#include "base/Text.h"
#include "common/QtAppSupport.h"
#include "common/RecordingHost.h"
#include "common/RomKeys.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "devices/floppy/FDDPaged.h"
#include "devices/floppy/FDDStd.h"
#include "devices/sound/SoundDevices.h"
#include "devices/screen/Velmar.h"
#include "shell/app/MainFrame.h"

namespace apptest {

// The one application, its window layout and look in a folder of the
// tests' own.
inline QApplication& AppWithOwnSettings() {
    static QTemporaryDir config;
    static const bool once = [] {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        return true;
    }();
    (void)once;
    return ::App();
}

// An audio device that plays nothing and remembers its volume.
class CVolumeDevice : public CNullAudioDevice {
public:
    void SetVolume(uint16_t v) override { volume = v; }
    uint16_t GetVolume() const override { return volume; }
    std::string Name() const override { return "recorded"; }
    uint16_t volume = 0;
};

struct AppFixture : ::testing::Test {
    void SetUp() override {
        AppWithOwnSettings();
        REQUIRE_TESTDATA("roms/monit10.rom");
        std::filesystem::create_directories(dir);
        g_Config.programDir = dir;
        host.programFolder = dir;
        g_Config.InitConfig(L"movra.ini");
        testdata::SetBasic10RomKeys();
        testdata::SetRomKeys(
            {{40060, "focal.rom"}, {40061, "tests.rom"}, {40099, "disk_326.rom"}, {40102, "disk_smk512_v205.rom"}});
        RegisterBusDevices();
        g_Config.modelName = L"BK-0010-01";
        g_Config.FindBKModel();
        g_Config.pauseCPUAfterStart = false;
        g_Config.screenRenderType = RENDER_DIB;
        g_Config.oscilloscopeRenderType = 2;
        // The renderer plug-ins come from the build's program folder.
        host.programFolder = testdata::BinDir();
        auto device = std::make_unique<CVolumeDevice>();
        audio = device.get();
        sound = std::make_unique<CSoundDevices>(p.DeviceContext(), std::move(device));
        frame = std::make_unique<CMainFrame>(p);
        frame->SetSound(sound.get());
        frame->runDialog = [this](QDialog& d) { return Answer(d); };
    }
    void TearDown() override {
        if (frame) {
            p.StopEmulation();
            p.RemoveAllDevices();
            frame.reset();
        }
        sound.reset();
        std::filesystem::remove_all(dir);
    }
    // A modal dialog of the frame, shown without its own loop and handled
    // by `answer` (its buttons pressed as a person would), then closed.
    int Answer(QDialog& d) {
        ++dialogs;
        d.show();
        if (answer) answer(d);
        if (d.isVisible()) d.reject();
        return d.result();
    }
    template <class W>
    static W* Control(const QObject& parent, int id) {
        return parent.findChild<W*>(QString::number(id));
    }
    QAction* Command(int id) const { return frame->findChild<QAction*>(QString::number(id)); }
    // The machine built and running, with the screen window the view shows.
    bool Start(int configuration = 1) {
        if (!frame->View()->Screen() && frame->View()->CreateScreen() != 0) return false;
        return frame->Controller().CreateConfiguration(configuration, true);
    }

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("movra_appcmd_" + std::to_string(::getpid()));
    CRecordingHost host;
    ScopedHost scoped{host};
    CPlatform p;
    CVolumeDevice* audio = nullptr;
    std::unique_ptr<CSoundDevices> sound;
    std::unique_ptr<CMainFrame> frame;
    std::function<void(QDialog&)> answer;
    int dialogs = 0;
};

}  // namespace apptest
