#pragma once
// The machine's life as the main window drives it, without Qt: the first
// machine at start-up, the launch options of a command line (at start-up,
// after a second start hands its command line over, or from a dropped
// file), a rebuild for another configuration, and a state file restored
// with the previous machine put back when it cannot be.
//
// The window supplies what only it has (panes, renderers, the keyboard
// script runner, the focus) through CShellFrame; everything here runs on the
// UI thread.
#include <filesystem>
#include <string>
#include <vector>

class CPlatform;

class CShellFrame {
public:
    virtual ~CShellFrame() = default;
    // The frame's own settings (pane layout, window size) into g_Config.
    virtual void SaveSettings() {}
    // Closes the memory-map dialog; true when it was open.
    virtual bool CloseMemoryMapDialog() { return false; }
    virtual bool IsMemoryMapDialogOpen() const { return false; }
    virtual void OpenMemoryMapDialog() {}
    // The debugger's instruction table after a configuration change.
    virtual void RebuildDebuggerTable() {}
    virtual void RecreateRenderers() {}
    virtual void AttachPanes() {}
    virtual void FocusView() {}
    // The keyboard script runner.
    virtual void StopScript() {}
    virtual void AddScriptArgument(const std::wstring& argument) { (void)argument; }
    virtual void SetScript(const std::filesystem::path& folder, const std::wstring& name) {
        (void)folder, (void)name;
    }
    // Starts the tape playing.
    virtual void ToggleTapePlay() {}
};

class CShellController {
public:
    // The machines it builds take their ROMs through the shell's checking
    // resolver, so a machine whose ROM files are missing says which.
    CShellController(CPlatform& platform, CShellFrame& frame);

    // Acts on the parsed launch options; `startup` only for the first machine.
    bool LoadCommandLineFile(bool startup);
    // Tears the machine down and builds configuration `index`.
    bool CreateConfiguration(int index, bool start);
    // A configuration command. False when the configuration could not be
    // built: the message is shown, the settings name configuration 1, and
    // the caller ends the program.
    bool StartConfiguration(int index);
    // The first machine from a command line; false as StartConfiguration.
    bool StartPlatform(const std::vector<std::wstring>& args);
    // Restores a state file; on failure the running machine stays as it was.
    bool LoadState(const std::filesystem::path& path);
    // Writes the running machine into a state file.
    bool SaveState(const std::filesystem::path& path);
    // The restart commands: the running machine starts again from its
    // start address (0100000 when asked), after putting the A16M
    // controller's paging back when asked. Also what an AZBK card's restart
    // request comes to.
    void Restart(bool withA16M, bool startAt100000);

    // The speed commands. Faster and slower step the CPU frequency by the
    // amount the held modifier keys (MOD_*) choose, a tenfold when all
    // three are held, within the platform's limits; the standard speed is
    // the configured frequency (the board's own when that is 0); the
    // maximum speed keeps the frequency in use and gives it back when
    // pressed again.
    void SpeedUp(unsigned modifiers);
    void SlowDown(unsigned modifiers);
    void NormalSpeed();
    void MaximumSpeed();
    bool IsMaximumSpeed() const;

private:
    // The configuration failure path: message 40307, configuration 1.
    void ConfigurationFailed();
    // One message naming the ROM modules the machine just built lacks.
    void ReportMissingRoms();

    CPlatform& m_p;
    CShellFrame& m_frame;
};

// The loader script of a configuration family and its base configuration.
struct LoaderScript {
    int baseConfiguration;
    const wchar_t* script;
};
LoaderScript LoaderScriptFor(int configuration);
