#include "shell/app/BKApp.h"

#include <QFileInfo>
#include <cstdio>
#include <vector>

#include "base/Host.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "devices/azbk/AZBK.h"
#include "devices/floppy/FDDPaged.h"
#include "devices/floppy/FDDSamara.h"
#include "devices/floppy/FDDStd.h"
#include "devices/serial/IRPS.h"
#include "devices/sound/SoundDevices.h"
#include "devices/sound/host/AudioSink.h"
#include "shell/RomCheck.h"
#include "shell/app/MainFrame.h"
#include "shell/app/SingleInstance.h"
#include "shell/controls/MessageBoxAnswer.h"

CBKApp::CBKApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Movra"));
}

CBKApp::~CBKApp() {
    m_frame.reset();
    m_sound.reset();  // the machine stopped with the frame
    SetHost(nullptr);
}

int CBKApp::Run() {
    QStringList args = arguments();
    args.removeFirst();
    // Relative file names of a hand-over mean nothing in the other process.
    for (QString& a : args) {
        if (!a.startsWith('-') && !a.startsWith('/') && QFileInfo::exists(a)) a = QFileInfo(a).absoluteFilePath();
    }
    std::vector<std::wstring> wide;
    for (const QString& a : args) wide.push_back(a.toStdWString());
    m_instance = std::make_unique<CSingleInstance>();
    auto handedOver = [] {
        std::printf("Movra: the command line went to the Movra window already running on display %s.\n",
                    qPrintable(CSingleInstance::DisplayName()));
    };
    if (CPlatform::AsksForHelp(wide)) {
        // The help goes to the terminal, and the machine is not started; a
        // window that runs shows it too, in its box.
        std::printf("%s\n", WideToUtf8(CPlatform::HelpText()).c_str());
        if (m_instance->Send(args, 3000)) handedOver();
        std::fflush(stdout);
        return 0;
    }
    if (!m_instance->Claim(args)) {
        handedOver();
        return 0;
    }

    g_Platform.BindSettings();
    // The AZBK card's PCM player plays through the host's sound card too.
    RegisterBusDevices([] { return std::make_unique<CQtAudioDevice>(); });
    g_Config.InitConfig(L"movra.ini");
    // Missing ROM files are reported before any window exists, all of them
    // in one box: most belong to machines the user may never start.
    const std::wstring missing = MissingRomModulesText(g_Config);
    if (!missing.empty()) {
        AskMessageBox(nullptr, QString::fromStdWString(missing), QString::fromStdString(LoadStringUtf8(IDS_TITLE)),
                      MB_OK | MB_ICONWARNING);
    }
    // The sound output paces the machine to real time: it exists before the
    // first machine does.
    m_sound = MakeHostSound(g_Platform.DeviceContext());
    m_frame = std::make_unique<CMainFrame>(g_Platform);
    m_frame->SetSound(m_sound.get());
    SetHost(m_frame.get());
    connect(m_instance.get(), &CSingleInstance::commandLine, m_frame.get(), &CMainFrame::OnCommandLine);
    m_frame->resize(1100, 900);
    m_frame->show();
    const int code = exec();
    // Settings are written by the first instance only, at its end.
    g_Platform.StopEmulation();
    g_Config.SaveConfig();
    g_Platform.SetScreen(nullptr);
    return code;
}
