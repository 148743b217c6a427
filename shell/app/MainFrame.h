#pragma once
// The emulator's main window: menus, toolbars, status panes, the docked
// panes, the two UI timers, and the host interface of the machine (each
// notification becomes an event of the frame's own numbering).
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QThread>
#include <QTime>
#include <atomic>
#include <memory>
#include <vector>

#include "base/Host.h"
#include "shell/ShellController.h"
#include "shell/app/BKView.h"

class CPlatform;
class CSoundDevices;
class CTosquin;
class QActionGroup;

// The frame's event types: the private message numbers.
QEvent::Type FrameEventType(unsigned message);

class CMainFrame : public QMainWindow, public CShellFrame, public CHost {
    Q_OBJECT
public:
    explicit CMainFrame(CPlatform& platform);
    ~CMainFrame() override;

    CBKView* View() const { return m_view; }
    CShellController& Controller() { return m_controller; }
    // The command line of a later start, handed over.
    void OnCommandLine(const QStringList& args);
    // Starts configuration `index` (the configuration commands).
    void StartConfiguration(int index);
    // The start-up once the view is shown (message 1130).
    void OnStartPlatform();
    QDockWidget* Dock(int i) const { return m_docks[size_t(i)]; }
    QLabel* StatusPane(int i) const { return m_panes[size_t(i)]; }
    bool TimersRunning() const;
    // The machine's sound devices and host output (the program's; not
    // owned), set before the first machine starts (MainFrameSound.cpp).
    void SetSound(CSoundDevices* sound) { m_sound = sound; }
    CSoundDevices* Sound() const { return m_sound; }
    CTosquin* Oscilloscope() const { return m_osc; }

    // --- CShellFrame ---
    void SaveSettings() override;
    void RecreateRenderers() override;
    void AttachPanes() override;
    void FocusView() override;

    // --- CHost ---
    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
    bool AskFile(const FileQuestion& q, std::filesystem::path& chosen) override;
    void OnStartTimers() override;
    void OnStopTimers() override;
    void OnDebugBreak() override;
    void OnDebugRun() override;
    void OnDebugStopped() override;
    void OnBreakpointRefresh() override;
    void OnResetKeyboard(bool withIndicators) override;
    void OnSampleRateChanged(int blockFrames) override;
    void OnOscilloscopeBlock() override;
    unsigned ModifierKeys() const override;
    std::filesystem::path ProgramFolder() const override;

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CreateMenus();
    void CreateToolbars();
    void CreateStatusBar();
    void CreateDockingWindows();
    void Post(unsigned message, int value = 0);
    void UpdateCpuFreqPane();
    void UpdateUptimePane();
    void OnLoadState();
    void OnSaveState();
    void UpdateTitle();
    void Quit();
    // --- sound (MainFrameSound.cpp) ---
    void AttachSound();
    // The sound toolbar's commands (the AY mixer, 32872).
    void CreateSoundCommands();
    // The oscilloscope pane's window, made again with "Oscilloscope render
    // type".
    void CreateOscilloscope();
    // Messages 1149-1151.
    void OnOscilloscopeEvent(unsigned message, int value);

    CPlatform& m_p;
    CShellController m_controller;
    CBKView* m_view = nullptr;
    CSoundDevices* m_sound = nullptr;
    CTosquin* m_osc = nullptr;         // a child of the oscilloscope pane
    std::vector<double> m_oscBlock;    // the block on its way to the oscilloscope
    std::atomic<bool> m_oscPending{false};
    std::vector<QLabel*> m_panes;
    std::vector<QDockWidget*> m_docks;
    std::vector<QAction*> m_configActions;
    QActionGroup* m_configGroup = nullptr;
    int m_timer20 = 0, m_timer1s = 0;
    bool m_running = true;
    bool m_started = false;
    qint64 m_uptimeStart = 0, m_prevTick = 0;
    QString m_uptime = QStringLiteral("00:00:00");
    Qt::HANDLE m_uiThread;
};
