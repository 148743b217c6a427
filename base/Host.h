#pragma once
// The narrow door from the emulated machine to whatever shows it.
//
// The core never includes a GUI header. Everything it needs from the
// application shell goes through CHost: message boxes and questions, one
// named notification per thing the main frame must learn of, the host's
// modifier keys and the program folder. The shell installs its
// implementation with SetHost() and maps each notification to an event of
// its own; headless programs get CConsoleHost, tests a CRecordingHost.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

// Message-box flags and answers, with the values the settings and state
// files never store but the callers compare against.
enum : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_ABORTRETRYIGNORE = 0x0002,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_RETRYCANCEL = 0x0005,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_DEFBUTTON2 = 0x0100,
    MB_SETFOREGROUND = 0x10000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Host modifier keys, as the step commands and the keyboard read them.
enum : unsigned { MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4 };

// A question to the user that needs a file name (the tape routines' load
// and save dialogs run on the emulation thread through this).
struct FileQuestion {
    bool save = false;           // save dialog, else open dialog
    std::wstring title;          // dialog caption
    std::wstring filter;         // the string-table filter text
    std::filesystem::path folder;  // initial folder
    std::wstring fileName;       // proposed name
};

class CHost {
public:
    virtual ~CHost() = default;

    // Modal message box; returns IDOK, IDYES, ... Called from any thread;
    // the one blocking call the emulation thread may make on the UI.
    virtual int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) = 0;

    // Asks the user for a file; false when cancelled. Blocking, any thread.
    virtual bool AskFile(const FileQuestion& q, std::filesystem::path& chosen) = 0;

    // --- notifications ---
    // Each is queued for the UI thread and returns at once; none blocks the
    // caller, whichever thread it is on. Data the UI needs beyond the
    // arguments it takes from the platform under that data's own lock.

    // The emulation thread started or stopped, or a state save begins
    // (stop) and ends (start): the frame's 20 ms and 1 s timers follow.
    virtual void OnStartTimers() = 0;
    virtual void OnStopTimers() = 0;
    // The machine stopped in the debugger: show the PC and refresh the panes.
    virtual void OnDebugBreak() = 0;
    // The machine runs again after a stop in the debugger.
    virtual void OnDebugRun() = 0;
    // Every 20 ms while the machine stands in the debugger: redraw the
    // screen from video memory so edits made there show.
    virtual void OnDebugStopped() = 0;
    // The breakpoints' hit marks changed: rebuild the breakpoint list.
    virtual void OnBreakpointRefresh() = 0;
    // Forget the held host keys, clear the keyboard's ready bit and set the
    // no-key bit; after a reset or restart (withIndicators) also put Caps
    // Lock back in step and reset the on-screen keyboard's indicators.
    virtual void OnResetKeyboard(bool withIndicators) = 0;
    // The sound output's rate changed: an oscilloscope block is now
    // blockFrames stereo frames (the sample rate / 25).
    virtual void OnSampleRateChanged(int blockFrames) = 0;
    // A 40 ms sound block is finished: the oscilloscope takes its copy with
    // CPlatform::TakeSoundBlock (under the hand-over lock) and redraws.
    virtual void OnOscilloscopeBlock() = 0;
    // The AZBK card's software asks for a restart of the machine (the
    // shell's restart command).
    virtual void OnRestartRequest() {}

    // Called by a thread that waits for the emulation thread to end: when
    // that thread waits in MessageBox or AskFile for the waiting thread
    // (the UI), the question is put to the user now. Nothing otherwise.
    virtual void ServeQuestion() {}
    // Characters the serial line sent while it has no host port: the
    // console pane appends them. Called from the line's transmit worker; a
    // host without a console pane drops them.
    virtual void OnConsoleText(const std::wstring& text) { (void)text; }

    // Host modifier keys held now (MOD_*).
    virtual unsigned ModifierKeys() const = 0;

    // The program folder: where the executable, ROM folder and settings live.
    virtual std::filesystem::path ProgramFolder() const = 0;
};

// The current host. Never null: a console host is installed at start.
CHost& Host();
// Installs a host (not owned) and returns the previous one; nullptr puts the
// console host back.
CHost* SetHost(CHost* host);

// Headless host: message boxes go to standard error and answer with the
// default button, questions are declined, notifications are dropped.
class CConsoleHost : public CHost {
public:
    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
    bool AskFile(const FileQuestion& q, std::filesystem::path& chosen) override;
    void OnStartTimers() override {}
    void OnStopTimers() override {}
    void OnDebugBreak() override {}
    void OnDebugRun() override {}
    void OnDebugStopped() override {}
    void OnBreakpointRefresh() override {}
    void OnResetKeyboard(bool) override {}
    void OnSampleRateChanged(int) override {}
    void OnOscilloscopeBlock() override {}
    unsigned ModifierKeys() const override { return 0; }
    std::filesystem::path ProgramFolder() const override;
};

// The folder of the running executable (/proc/self/exe), or the current
// folder when it cannot be found.
std::filesystem::path ExecutableFolder();
