#pragma once
// The emulator's main window: menus, toolbars, status panes, the docked
// panes, the two UI timers, and the host interface of the machine (each
// notification becomes an event of the frame's own numbering).
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <QTime>
#include <QSettings>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Host.h"
#include "shell/Console.h"
#include "shell/ScriptRunner.h"
#include "shell/ShellController.h"
#include "shell/app/BKView.h"

class CBKVKBDView;
class COutputView;
class CBreakpointView;
class CBKMEMDlg;
class CDebugger;
class CDisasmView;
class CMemDumpView;
class CRegDumpViewCPU;
class CRegDumpViewFDD;
class CAZBKDumpView;
class CFDDStd326;
class CPlatform;
class CSoundDevices;
struct CFrameFiles;
struct ToolsList;
class QDialog;
class CTapeCtrlView;
class CTosquin;
class QActionGroup;
class QToolBar;
class QMenu;
class CSliderButton;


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
    // A file dropped on the window (message 1140): 0 when it was taken.
    int OnOpenDroppedFile(const QString& path);
    // The window layout of the last run (toolbars, panes, window place),
    // unless the layout stamp says it is of another make; saved at exit.
    void RestoreLayout();
    void SaveLayout();
    // The layout stamp check: true when the saved layout is to be thrown
    // away (the stamp is missing or not 22); the stamp is 22 afterwards.
    static bool CheckAppCode(QSettings& workspace);
    static constexpr int kAppCode = 22;
    // A question of another thread is waiting for the UI thread.
    bool QuestionPending() const;

    // --- the dialog commands and the toolbars (MainFrameMenus.cpp) ---
    // 32777: the settings dialog; the machine stopped meanwhile, rebuilt
    // when the dialog asks for it, else running on (or still standing in
    // the debugger, as it was).
    void OnSettings();
    // 32870 and 32871: the palette and joystick editors.
    void OnPaletteEditor();
    void OnJoystickEditor();
    // How the frame runs its modal dialogs (a test answers them instead).
    std::function<int(QDialog&)> runDialog;
    // How a documentation page is opened (the desktop's viewer when empty).
    std::function<void(const QString& path)> openPage;
    CSliderButton* VolumeSlider() const { return m_volume; }
    // --- files, printing, drives and tools (MainFrameFiles.cpp) ---
    // 32827: the print dialog and, on OK, the pages.
    void OnFilePrintListing();
    // 32834-32837: an image chosen for drive n and attached; 32838-32841
    // detach it; 32842-32845 open it in the disk-image explorer.
    void OnDriveCommand(int n);
    void OnDetachImage(int n);
    void OnOpenInExplorer(int n);
    bool ExplorerRunning() const;
    // The Tools menu's entries (and which is the explorer); 197 + n starts
    // entry n (false when it could not be started).
    const ToolsList& Tools() const;
    bool OnToolsCommand(int n);
    // The address after the disassembly pane's last line (the listing's
    // default end); none: the start address.
    std::function<uint16_t()> listingEnd;

    // The screen widths of the size commands (96-dpi pixels), index 1-11.
    static constexpr int kScreenWidths[11] = {256, 324, 432, 512, 576, 768, 1024, 1280, 1536, 1792, 2048};
    // Sizes the window so that the view is `width` wide (1024 when not
    // positive) and width / aspect high.
    void SetScreenSize(int width);
    // The view's new size (message 1148): the size index and status pane 5.
    void OnViewResized(int width, int height);
    // The view's context menu (the screen items of the "Вид" menu).
    QMenu* ScreenMenu() const { return m_screenMenu; }
    int ScreenSizeIndex() const { return m_screenSizeIndex; }
    int ScreenWidth() const { return m_screenWidth; }
    int CustomScreenWidth() const { return m_customWidth; }
    // The menu items' check marks and enabled states, as they are shown.
    void UpdateCommandStates();
    // Restart (the control menu's three restart commands).
    void Restart(bool longRestart, bool withSU);
    // 32833: the screen as screenshot_N.png in the screenshots folder and
    // on the clipboard; false when nothing was saved.
    bool SaveScreenshot();
    // The visual style of a look id 208-218 (Qt style and palette); the
    // look is kept in the workspace as "ApplicationLook", 213 by default.
    static void ApplyApplicationLook(int id);
    static int ReadApplicationLook();
    void OnApplicationLook(int id);
    int ApplicationLook() const { return m_look; }
    static constexpr int kDefaultLook = 213;

    // The tape pane (MainFrameTape.cpp).
    CTapeCtrlView* TapePane() const { return m_tapePane; }
    // 32867: the tape manager, modal.
    void OnTapeManager();
    // The media panes (MainFramePanes.cpp): the on-screen keyboard, the
    // serial console, the keyboard script runner.
    CBKVKBDView* KeyboardPane() const { return m_keyboardPane; }
    COutputView* ConsolePane() const { return m_consolePane; }
    CScriptRunner& ScriptRunner() { return *m_script; }
    // The serial-port dialog (33001): on OK the running line takes the new
    // settings.
    void OnSerialPortDialog();
    // --- the debugger (MainFrameDebug.cpp) ---
    // The one debugger object, made with the frame on its platform.
    CDebugger& Debugger() const { return *m_debugger; }
    // The listing's selected address, which F9 and Ctrl+F10 act on (0 when
    // no line is selected).
    uint16_t SelectedListingAddress() const;
    CDisasmView* DisasmPane() const { return m_disasmPane; }
    CBreakpointView* BreakpointPane() const { return m_breakpointPane; }
    CMemDumpView* DumpPane(int i) const { return m_dumpPanes[i & 3]; }
    // --- the register panes (MainFrameRegisters.cpp) ---
    CRegDumpViewCPU* CpuRegisterPane() const { return m_cpuRegPane; }
    CRegDumpViewFDD* FddRegisterPane() const { return m_fddRegPane; }
    CAZBKDumpView* AzbkRegisterPane() const { return m_azbkPane; }
    // --- the memory-map dialog (MainFrameMemMap.cpp) ---
    // 32817: opens it (in place of one that is open), where the last one
    // stood when the frame closed it.
    void OpenMemoryMapDialog() override;
    bool CloseMemoryMapDialog() override;
    bool IsMemoryMapDialogOpen() const override;
    CBKMEMDlg* MemoryMapDialog() const;

signals:
    // "Virtual Keyboard Type" changed (32905, 32906, the settings): the
    // on-screen keyboard shows its picture set of that kind (0 push-button,
    // 1 membrane).
    void keyboardViewChanged(int type);

public:
    // --- CShellFrame ---
    void StopScript() override;
    void AddScriptArgument(const std::wstring& argument) override;
    void SetScript(const std::filesystem::path& folder, const std::wstring& name) override;
    void SaveSettings() override;
    void RebuildDebuggerTable() override;
    void RecreateRenderers() override;
    void AttachPanes() override;
    void FocusView() override;
    void ToggleTapePlay() override;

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
    void OnRestartRequest() override;
    void ServeQuestion() override;
    unsigned ModifierKeys() const override;
    std::filesystem::path ProgramFolder() const override;
    void OnConsoleText(const std::wstring& text) override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void CreateMenus();
    void CreateToolbars();
    void CreateStatusBar();
    void CreateDockingWindows();
    // The keyboard and console panes' contents; the script runner and the
    // monitors' tape shortcuts, which load the file a script asks for.
    void CreateMediaPanes();
    void DestroyMediaPanes();
    // The on-screen keyboard shows the modes as they are now.
    void RedrawKeyboard();
    // The script runner's step of the 20 ms timer.
    void ScriptStep();
    // Docks the panes in their places and tab groups.
    void ArrangeDockingWindows();
    // --- commands (MainFrameCommands.cpp) ---
    struct CommandRule {
        QAction* action;
        std::function<void(QAction*)> rule;
    };
    void AddRule(QAction* a, std::function<void(QAction*)> rule);
    // A checkable item that flips a setting; checked while `state`.
    QAction* AddSwitch(QMenu* menu, int id, const QString& text, std::function<bool()> state,
                       std::function<void()> toggle);
    void CreateControlMenu(QMenu* control);
    void CreateOptionsMenu(QMenu* options);
    void CreateDebugMenu(QMenu* debug);
    // --- MainFrameDebug.cpp ---
    void CreateDebugger();
    // Stop/continue, the three steps, run to line and the breakpoint toggle.
    void CreateDebugCommands(QMenu* debug);
    void CreateMemoryMapCommand(QMenu* debug);
    // The memory-map dialog's views drawn again (the 20 ms timer).
    void RefreshMemoryMap();
    // While stopped: the picture made again from video memory and the
    // scroll register, so an edit of either shows.
    void RebuildStoppedScreen();
    // The debugger's panes in their docks, connected to the debugger.
    void CreateDebugPanes();
    // A machine was made: the panes show its options.
    void AttachDebugPanes();
    // Stopped (message 1136): the listing goes to the PC; running again
    // (1137): the PC mark goes.
    void OnDebugStateChanged(bool stopped);
    // The breakpoints changed or one was hit (message 1124): the list and
    // the listing's marks are shown again.
    void RefreshBreakpointPanes();
    // The visible memory dumps refilled (message 1138, a stop, the timer).
    void RefreshDumpPanes();
    // The 20 ms timer: the dumps every "Registers dump interval" ticks.
    void OnDebugTimer(int ticks);
    // The dumps' addresses, sources and pages into the settings.
    void SaveDebugPanes();
    // --- MainFrameRegisters.cpp ---
    void CreateRegisterPanes();
    // The devices changed: the tables their hardware has, the frequency.
    void AttachRegisterPanes();
    // The CPU pane's field and buttons show the frequency now.
    void ShowCpuFrequency();
    // The shown register panes read again (a stop, the timer, a request).
    void RefreshRegisterPanes();
    void RefreshAzbkPane();
    // The 20 ms timer: the register panes every "Registers dump interval"
    // ticks while the machine runs.
    void OnRegisterTimer(int ticks);
    void CreateScreenMenu(QMenu* view);
    void CreateHelpPages(QMenu* help);
    // --- MainFrameMenus.cpp ---
    void CreateDialogCommands();
    void CreateKeyboardTypeMenu(QMenu* view);
    // The toolbars' buttons in their order, with their pictures.
    void FillToolbars();
    // The settings the screen window holds (colour, adaptive monochrome,
    // afterglow, smoothing, full screen), after they changed.
    void ApplyScreenOptions();
    // The keyboard pane's picture set follows "Virtual Keyboard Type".
    void ApplyKeyboardView();
    // "Show performance string" switched: off empties status pane 7.
    void ApplyPerformanceString();
    void SetScreenSource(int source);
    // --- the screen's context menu and keys (MainFrameScreen.cpp) ---
    void CreateScreenContextMenu();
    void ShowScreenMenu(const QPoint& at);
    // The Scroll Lock keys in the window and in full screen, and the context
    // menu of the full-screen picture; true when the event was taken.
    bool OnScreenEvent(QObject* watched, QEvent* e);
    // The renderer's full-screen window, while there is one.
    QWidget* FullScreenPicture() const;
    // In full screen the view holds the keyboard (unless a menu or a box is
    // up); out of it, it lets go.
    void HoldKeysInFullScreen();
    void ToggleFullScreen();
    void OnLoadTape();
    // --- MainFrameFiles.cpp ---
    void CreateFileCommands();
    void CreateDriveCommands();
    void PrepareDriveMenu(int n);
    void UpdateDriveButton(int n);
    void WithDrivesStill(const std::function<void(CFDDStd326&)>& change);
    void InitToolsMenu();
    void ReleaseExplorer();
    int RunFrameDialog(QDialog& dialog);
    CFDDStd326* Floppy();
    void Post(unsigned message, intptr_t value = 0);
    // Runs `ask` on the UI thread for another thread and waits for it; a
    // UI thread that waits for the emulation thread serves it meanwhile.
    void AskOnUiThread(const std::function<void()>& ask);
    void StartTimers();
    void StopTimers();
    // Timer 1's period in 20 ms ticks, and its restart when that changes.
    int FrameTimerTicks() const;
    void RetuneFrameTimer();
    static constexpr int kIdleTimerTicks = 10;
    void UpdateCpuFreqPane();
    void UpdateUptimePane();
    void OnLoadState();
    void OnSaveState();
    void UpdateTitle();
    void Quit();
    // --- tape (MainFrameTape.cpp) ---
    void CreateTapePane(QDockWidget* dock);
    // The pane gets the machine's tape (the sound devices' own).
    void AttachTapePane();
    // --- sound (MainFrameSound.cpp) ---
    void AttachSound();
    // The sound toolbar's commands (the AY mixer 32872, the AY register
    // log 32869) and the capture bar's (32908 start, 32909 stop).
    void CreateSoundCommands();
    // The sound devices' switches (32863, 32860, 32866, 32862, 32859, the
    // filters and the DC-offset corrections) in the options menu and on the
    // sound toolbar before `mixer`.
    void CreateSoundSwitches(QToolBar* bar, QAction* mixer);
    void UpdateSoundCommands();
    void StartCapture();
    void StopCapture();
    // A file the user asked for (a log, a capture) that could not be made.
    void ReportUnwritable(const std::filesystem::path& file);
    bool IsCapturing() const;
    // The oscilloscope pane's window, made again with "Oscilloscope render
    // type".
    void CreateOscilloscope();
    // Messages 1149-1151.
    void OnOscilloscopeEvent(unsigned message, int value);

    CPlatform& m_p;
    std::unique_ptr<CDebugger> m_debugger;
    CDisasmView* m_disasmPane = nullptr;
    CBreakpointView* m_breakpointPane = nullptr;
    CMemDumpView* m_dumpPanes[4] = {};
    int m_dumpTicks = 0;
    CRegDumpViewCPU* m_cpuRegPane = nullptr;
    CRegDumpViewFDD* m_fddRegPane = nullptr;
    CAZBKDumpView* m_azbkPane = nullptr;
    int m_registerTicks = 0;
    QPointer<QWidget> m_memMap;  // the CBKMEMDlg
    QRect m_memMapRect;
    CShellController m_controller;
    std::unique_ptr<CFrameFiles> m_files;
    CBKView* m_view = nullptr;
    CSoundDevices* m_sound = nullptr;
    CTosquin* m_osc = nullptr;         // a child of the oscilloscope pane
    CTapeCtrlView* m_tapePane = nullptr;
    QMenu* m_screenMenu = nullptr;  // "Параметры экрана", the view's context menu
    CBKVKBDView* m_keyboardPane = nullptr;
    COutputView* m_consolePane = nullptr;
    std::unique_ptr<CScriptRunner> m_script;
    std::unique_ptr<CRomRoutineLink> m_romRoutines;  // the monitors' tape shortcuts
    CConsoleQueue m_consoleText;       // from the serial line's worker
    std::unique_ptr<CConsoleReceiver> m_consoleLine;
    QAction* m_psgLogAction = nullptr;
    QAction* m_captureStart = nullptr;
    QAction* m_captureStop = nullptr;
    CSliderButton* m_volume = nullptr;
    int m_keyboardView = -1;
    std::vector<double> m_oscBlock;    // the block on its way to the oscilloscope
    std::atomic<bool> m_oscPending{false};
    std::atomic<bool> m_oscShown{false};  // the oscilloscope pane is on the screen
    bool m_oscLastSilent = false;         // the last block announced was silence (emulation thread)
    std::vector<QLabel*> m_panes;
    std::vector<QDockWidget*> m_docks;
    std::vector<QAction*> m_configActions;
    QActionGroup* m_configGroup = nullptr;
    std::vector<CommandRule> m_rules;
    int m_look = kDefaultLook;
    int m_screenSizeIndex = 0;
    int m_screenWidth = 512;
    int m_customWidth = 512;
    int m_screenSource = 0;
    int m_timer20 = 0, m_timer1s = 0;
    int m_timer20Ticks = 1;  // 20 ms ticks timer 1 stands for
    bool m_running = true;
    bool m_started = false;
    qint64 m_uptimeStart = 0, m_prevTick = 0;
    QString m_uptime = QStringLiteral("00:00:00");
    Qt::HANDLE m_uiThread;

    mutable std::mutex m_questionLock;
    std::condition_variable m_questionDone;
    std::mutex m_askers;  // one question at a time
    const std::function<void()>* m_question = nullptr;
    bool m_answered = false;
};
