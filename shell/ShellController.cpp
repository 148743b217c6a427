/*
 * Builds, restores and saves the emulated machine for the shell window, loads what a command line
 * names, and changes the emulation speed. CreateConfiguration makes a new machine and LoadState
 * restores one; both stop a running emulation first and afterwards report the missing ROMs in one
 * message and attach the panes. Settings and folders are globals that a new machine reloads, so
 * code that needs the old folders takes a copy first.
 */
#include "shell/ShellController.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/BinFile.h"
#include "base/FileIO.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "config/MSF.h"
#include "core/Platform.h"
#include "shell/RomCheck.h"

namespace {

constexpr uint32_t kMinStateVersion = 20;

// The folders a command line may have set, kept across a settings reload.
struct KeptFolders {
    // Copies the folder globals on construction, so the object must be made before the call that
    // reloads the settings. Nothing is put back until Restore is called.
    KeptFolders()
        : program(g_ProgramsFolder), memory(g_MemoryFolder), tapes(g_TapesFolder), scripts(g_ScriptsFolder) {}
    void Restore() const {
        g_ProgramsFolder = program;
        g_MemoryFolder = memory;
        g_TapesFolder = tapes;
        g_ScriptsFolder = scripts;
    }
    std::filesystem::path program, memory, tapes, scripts;
};

std::wstring Format1(unsigned id, const std::wstring& arg) {
    std::wstring text = LoadStringW(id);
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos) text.replace(at, 2, arg);
    return text;
}

// Reads octal digits up to the first other character: "12" gives 1 * 8 + 2 = 10, "3;0" gives 3,
// and text without a leading octal digit gives 0.
int PageNumber(const std::wstring& text) {
    int v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'7') break;
        v = v * 8 + (c - L'0');
    }
    return v;
}

// A raw dump: at most the 64 KB of the address space is wanted. Only a
// regular file is read (a FIFO would block the window).
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    out.resize(0x10000);
    out.resize(ReadAt(fd, 0, out.data(), out.size()));
    ::close(fd);
    return true;
}

}  // namespace

// Picks the loader by range: model 17 gives base configuration 15, model 12 gives 10, model 5
// gives 1.
LoaderScript LoaderScriptFor(int configuration) {
    if (configuration >= 15 && configuration <= 20) return {15, L"autorun/bk11m_load.bkscript"};
    if (configuration >= 10 && configuration <= 14) return {10, L"autorun/bk11_load.bkscript"};
    return {1, L"autorun/monitor_load.bkscript"};
}

CShellController::CShellController(CPlatform& platform, CShellFrame& frame) : m_p(platform), m_frame(frame) {
    m_p.SetRomResolver(CCheckingRomResolver::Shell());
}

void CShellController::ReportMissingRoms() {
    const std::vector<MissingRom> missing = CCheckingRomResolver::Shell().TakeMissing();
    if (!missing.empty()) ShowMessageBox(MissingRomText(missing), MB_OK | MB_ICONWARNING);
}

// Replaces the machine in a fixed order: save the settings, stop, drop the devices, create the new
// ones, then reload the settings and rebuild what depends on them. On false the old devices are
// already gone, so the caller decides what follows.
bool CShellController::CreateConfiguration(int index, bool start) {
    const bool memMapWasOpen = m_frame.CloseMemoryMapDialog();
    m_frame.SaveSettings();
    if (m_p.GetBoard()) {
        m_p.StopEmulation();
        g_Config.SaveConfig();
    } else if (m_p.IsThreadAlive()) {
        // A failed start-up restore can leave a thread on no devices: never
        // touch the device list under a running loop.
        m_p.StopEmulation();
    }
    m_p.RemoveAllDevices();
    CCheckingRomResolver::Shell().Forget();
    if (!m_p.CreateMachine(index)) {
        ShowMessageBoxId(40284, MB_OK | MB_ICONERROR);
        return false;
    }
    g_Config.LoadConfig(true, true);
    g_Config.RebuildInstructionTables();
    m_frame.RebuildDebuggerTable();
    m_frame.RecreateRenderers();
    // The result is held until the missing ROMs are reported, so a failed reset still tells the
    // user which modules were absent.
    const bool reset = m_p.ResetMachine();
    ReportMissingRoms();
    if (!reset) return false;
    m_frame.AttachPanes();
    if (memMapWasOpen) m_frame.OpenMemoryMapDialog();
    if (start) m_p.StartEmulation();
    m_frame.FocusView();
    return true;
}

// The message is built first, while the settings still describe the model that failed; then the
// model falls back to index 1. No machine is created here.
void CShellController::ConfigurationFailed() {
    ShowMessageBox(Format1(40307, g_Config.GetBKModelDescription()), MB_OK | MB_ICONERROR);
    g_Config.modelIndex = 1;
    g_Config.modelName = std::wstring(g_BKModels[1].name);
}

bool CShellController::StartConfiguration(int index) {
    m_frame.StopScript();
    if (CreateConfiguration(index, true)) {
        m_frame.FocusView();
        return true;
    }
    ConfigurationFailed();
    return false;
}

bool CShellController::StartPlatform(const std::vector<std::wstring>& args) {
    m_p.ParseCommandLine(args);
    if (LoadCommandLineFile(true)) return true;
    ConfigurationFailed();
    return false;
}

// Tests for a state, a dump, a program file, then a tape or plain start. Without `startup` a dump
// or tape goes into the present machine, while a state or program file still replaces it.
bool CShellController::LoadCommandLineFile(bool startup) {
    const CPlatform::LaunchParams lp = m_p.GetLaunchParams();
    bool result = true;
    if (lp.flags & CPlatform::LP_MSF) {
        m_frame.StopScript();
        const KeptFolders kept;
        result = LoadState(g_MemoryFolder / lp.msfFile);
        if (!result) {
            // The result is now that of the replacement machine, so true does not mean that the
            // state was restored.
            result = CreateConfiguration(1, true);
            if (startup) kept.Restore();
        }
    } else if (lp.flags & CPlatform::LP_DUMP) {
        if (startup) {
            const KeptFolders kept;
            // Created without starting, so the bytes are written and the PC is set before the
            // emulation thread runs.
            const bool made = CreateConfiguration(g_Config.FindBKModel(), false);
            kept.Restore();
            if (!made) return false;
        } else {
            m_p.StopEmulation();
        }
        m_frame.StopScript();
        const std::filesystem::path path = g_ProgramsFolder / lp.binFile;
        BinFileContents bin;
        uint16_t address = 0, length = 0;
        bool read = false;
        std::vector<uint8_t> raw;
        if (lp.flags & CPlatform::LP_RAW) {
            read = ReadWholeFile(path, raw);
            // A full 65536-byte dump would become 0 in 16 bits, so the length stops at 65535.
            length = uint16_t(std::min<size_t>(raw.size(), 0xFFFF));
        } else {
            // A copy padded to a whole block is taken as its header says.
            read = ReadBinFileOrPadded(path, bin) == BinLoadError::None;
            address = bin.address;
            length = bin.length;
        }
        if (!read) {
            // The machine starts anyway, but the user learns that the file
            // given was not loaded.
            ShowMessageBox(LoadStringW(IDS_CANT_OPEN_FILE) + L"'" + PathToWide(path) + L"'", MB_OK | MB_ICONERROR);
        } else {
            const uint8_t* data = (lp.flags & CPlatform::LP_RAW) ? raw.data() : bin.data.get();
            const uint16_t load = (lp.flags & CPlatform::LP_LOAD_ADDRESS) ? lp.loadAddress : address;
            const int page0 = (lp.flags & CPlatform::LP_PAGE0) ? PageNumber(lp.pageText[0]) : -1;
            const int page1 = (lp.flags & CPlatform::LP_PAGE1) ? PageNumber(lp.pageText[1]) : -1;
            size_t count = length;
            // Cuts the copy at the top of memory: 1024 bytes loaded at 0xFE00 shrink to 0x10000 -
            // 0xFE00 = 512. The size_t sum cannot wrap at 16 bits.
            if (size_t(load) + count > 0x10000) count = 0x10000 - load;
            // The pages are mapped just for the copy, with -1 for one not given, and the map is
            // put back before the PC is set.
            if (CBK001001* board = m_p.GetBoard()) board->MapPagesForAccess(page0, page1);
            for (size_t i = 0; i < count; ++i) m_p.PokeByte(uint16_t(load + i), data[i]);
            if (CBK001001* board = m_p.GetBoard()) board->RestoreMemoryMap();
            if (lp.flags & CPlatform::LP_RUN) {
                m_p.GetCPU().SetPC((lp.flags & CPlatform::LP_START_ADDRESS) ? lp.startAddress : load);
            }
        }
        m_p.StartEmulationThread();
        if (g_Config.pauseCPUAfterStart) m_p.BreakIntoDebugger();
        result = true;
    } else if (lp.flags & CPlatform::LP_BIN) {
        const KeptFolders kept;
        if (startup && (lp.flags & CPlatform::LP_CONFIG)) g_Config.FindBKModel();
        const LoaderScript loader = LoaderScriptFor(g_Config.modelIndex);
        std::wstring script = (lp.flags & CPlatform::LP_SCRIPT) ? lp.scriptFile : std::wstring(loader.script);
        if (loader.baseConfiguration != 1) {
            m_p.TakeLaunchBinFile();  // the script types the name: no pending launch
            // An argument is added for each page whether or not it was given, which keeps the
            // numbering fixed: the pages first, then the file name added further down.
            m_frame.AddScriptArgument((lp.flags & CPlatform::LP_PAGE0) ? lp.pageText[0] + L";0C" : L"");
            m_frame.AddScriptArgument((lp.flags & CPlatform::LP_PAGE1) ? lp.pageText[1] + L";1C" : L"");
        }
        result = CreateConfiguration(loader.baseConfiguration, true);
        kept.Restore();
        if (result) {
            m_frame.AddScriptArgument(lp.binFile);
            m_frame.SetScript(g_ScriptsFolder, script);
        }
    } else {
        if (startup) {
            m_frame.StopScript();
            const KeptFolders kept;
            const bool made = CreateConfiguration(g_Config.FindBKModel(), true);
            kept.Restore();
            if (!made) return false;
        }
        if ((lp.flags & CPlatform::LP_TAPE) && m_p.LoadTapeFile(g_TapesFolder / lp.tapeFile)) {
            m_frame.ToggleTapePlay();
        }
        if (lp.flags & CPlatform::LP_SCRIPT) m_frame.SetScript(g_ScriptsFolder, lp.scriptFile);
        result = true;
    }
    m_frame.FocusView();
    return result;
}

// Opens the file and checks its version before touching the machine, so a refused file leaves the
// running one as it was. A failure after that still refreshes the renderers and panes, and the
// emulation restarts if a board exists.
bool CShellController::LoadState(const std::filesystem::path& path) {
    CMSFManager msf;
    msf.SetErrorHandler([](const std::wstring& text) { ShowErrorText(text); });
    if (!msf.OpenFile(path, true)) return false;
    if (msf.Version() < kMinStateVersion) {
        ShowMessageBoxId(40029, MB_OK | MB_ICONERROR);
        return false;
    }
    m_p.StopEmulation();
    const bool memMapWasOpen = m_frame.CloseMemoryMapDialog();
    CCheckingRomResolver::Shell().Forget();
    const bool restored = m_p.RestoreMachine(msf);
    if (restored) ReportMissingRoms();
    m_frame.RecreateRenderers();
    m_frame.AttachPanes();
    if (memMapWasOpen && !m_frame.IsMemoryMapDialogOpen()) m_frame.OpenMemoryMapDialog();
    // With no machine to put back (a failed restore before the first
    // machine) the loop is not started on an empty device list.
    if (m_p.GetBoard()) m_p.StartEmulation();
    msf.CloseFile();
    return restored;
}

// Pauses the machine while it is written out and resumes it only if BreakIntoDebugger reported it
// running, so a paused machine stays paused.
bool CShellController::SaveState(const std::filesystem::path& path) {
    const bool wasRunning = m_p.BreakIntoDebugger();
    m_frame.SaveSettings();
    const bool saved = m_p.SaveStateFile(path);
    if (saved && path.has_parent_path()) g_MemoryFolder = path.parent_path();
    if (wasRunning) m_p.RunUntil(-1);
    m_frame.FocusView();
    return saved;
}

void CShellController::Restart(bool withA16M, bool startAt100000) {
    bool a16m = withA16M;
    m_p.RestartMachine(a16m, startAt100000);
    m_frame.FocusView();
}

// ------------------------------------------------------------------ speed ---

void CShellController::SpeedUp(unsigned modifiers) {
    const int64_t current = m_p.GetCurrentFrequency();
    if (current >= CPlatform::kMaxFrequency) return;
    const int step = CPlatform::GetStepCountFromModifiers(modifiers);
    // Held in 64 bits because the tenfold step can pass the 32-bit range: 300000000 * 10 =
    // 3000000000. The limit is applied before the value is narrowed again.
    const int64_t next = step ? current + step : current * 10;
    m_p.SetCurrentFrequency(int32_t(std::min<int64_t>(next, CPlatform::kMaxFrequency)));
}

void CShellController::SlowDown(unsigned modifiers) {
    const int64_t current = m_p.GetCurrentFrequency();
    if (current <= CPlatform::kMinFrequency) return;
    const int step = CPlatform::GetStepCountFromModifiers(modifiers);
    const int64_t next = step ? current - step : current / 10;
    m_p.SetCurrentFrequency(int32_t(std::max<int64_t>(next, CPlatform::kMinFrequency)));
}

// Clearing the saved frequency also ends maximum speed, so the next MaximumSpeed call stores a new
// one.
void CShellController::NormalSpeed() {
    m_p.UpdateCpuFrequency();
    g_Config.savedCpuFrequency = -1;
}

// A toggle whose state is the saved frequency, -1 meaning off. The first call stores the present
// frequency and jumps to the limit, the second goes back. SpeedUp and SlowDown leave the stored
// value alone, so the way back survives them.
void CShellController::MaximumSpeed() {
    if (g_Config.savedCpuFrequency == -1) {
        g_Config.savedCpuFrequency = m_p.GetCurrentFrequency();
        m_p.SetCurrentFrequency(std::max(CPlatform::kMaxFrequency, CPlatform::kMinFrequency));
    } else {
        m_p.SetCurrentFrequency(std::clamp(g_Config.savedCpuFrequency, CPlatform::kMinFrequency, CPlatform::kMaxFrequency));
        g_Config.savedCpuFrequency = -1;
    }
}

bool CShellController::IsMaximumSpeed() const { return g_Config.savedCpuFrequency != -1; }
