#pragma once
// The narrow door from the emulated machine to whatever shows it.
//
// The core never includes a GUI header. Everything it needs from the
// application shell goes through CHost: message boxes and questions,
// notifications to the main frame (the private messages 1124-1154, which the
// Qt shell turns into queued events), the host's modifier keys and the
// program folder. The shell installs its implementation with SetHost();
// headless programs get CConsoleHost, tests a CRecordingHost.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

// Private messages of the emulator's main frame (WM_USER + 100 ... + 130).
enum HostMessage : unsigned {
    WM_BPT_REFRESH = 1124,
    WM_SHOW_ADDRESS = 1125,
    WM_ADDRESS_ENTERED = 1126,
    WM_DISASM_SCROLLED = 1127,
    WM_DISASM_REDRAW = 1128,
    WM_START_PLATFORM = 1130,
    WM_CPU_FREQ_CHANGED = 1131,
    WM_START_TIMERS = 1132,
    WM_STOP_TIMERS = 1133,
    WM_RESET_KEYBOARD = 1135,
    WM_DEBUG_BREAK = 1136,
    WM_DEBUG_RUN = 1137,
    WM_REFRESH_DUMPS = 1138,
    WM_MEMMAP_CLOSED = 1139,
    WM_OPEN_DROPPED_FILE = 1140,
    WM_TAPE_WAVE_DATA = 1141,
    WM_TAPE_DECODED = 1142,
    WM_VKBD_KEYDOWN = 1143,
    WM_VKBD_KEYUP = 1144,
    WM_SET_INDICATOR = 1147,
    WM_VIEW_RESIZED = 1148,
    WM_OSC_REDRAW = 1149,
    WM_OSC_SAMPLE_RATE = 1150,
    WM_OSC_SAMPLES = 1151,
    WM_SCREEN_INVALIDATE = 1152,
    WM_DEBUG_STOPPED = 1153,
    WM_SETTINGS_APPLY = 1154,
};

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

    // A private message for the main frame, queued (the Windows program
    // posts these). Never blocks the caller.
    virtual void Post(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;

    // A private message whose effect the sender relies on before it goes on
    // (the Windows program sends these). The shell runs the handler on its
    // own thread and returns its result; data behind lParam must be copied
    // before returning.
    virtual std::intptr_t Send(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;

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
// default button, questions are declined, messages are dropped.
class CConsoleHost : public CHost {
public:
    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
    bool AskFile(const FileQuestion& q, std::filesystem::path& chosen) override;
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t Send(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    unsigned ModifierKeys() const override { return 0; }
    std::filesystem::path ProgramFolder() const override;
};

// The folder of the running executable (/proc/self/exe), or the current
// folder when it cannot be found.
std::filesystem::path ExecutableFolder();
