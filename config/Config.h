#pragma once
// The emulator's settings: one object, g_Config, that holds every setting of
// movra.ini as a plain field. The emulation thread and the devices read the
// fields directly; the INI store is touched only when the settings are
// loaded and saved (start, configuration change, state files, exit).
//
// Fields are named after their INI keys. The few the UI changes while the
// machine runs (the "Options" switches, the CPU frequency, the AY mixer
// blocks) and the run-time flags the emulation thread writes are atomics:
// read them as plain values, write them with plain assignments.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorHandler.h"
#include "config/BKModels.h"
#include "config/Ini.h"

// ---------------------------------------------------------------------------
// Tables of the settings file
// ---------------------------------------------------------------------------

// One row of the ROM table: an INI key (string id), the variable that holds
// the key's value for the current configuration, and the default file name.
struct IniPathEntry {
    unsigned key;
    std::wstring* value;
    const wchar_t* def;
};
// One row of the folder table; the variable holds the full folder path.
struct IniFolderEntry {
    unsigned key;
    std::filesystem::path* folder;
    const wchar_t* def;
};

inline constexpr int kRomModuleCount = 30;
inline constexpr int kFolderCount = 9;
// Section "Rom modules": 30 rows, ended by a row with key 0. A value is a
// file name relative to the ROM folder, an absolute path or "<empty>".
extern const IniPathEntry g_RomModules[kRomModuleCount + 1];
extern std::wstring g_RomFileNames[kRomModuleCount];
// Section "Directories": 9 rows, ended by a row with key 0.
extern const IniFolderEntry g_Folders[kFolderCount + 1];
extern std::filesystem::path g_ProgramsFolder, g_ToolsFolder, g_MemoryFolder, g_UserSavesFolder, g_TapesFolder,
    g_ScriptsFolder, g_RomFolder, g_ImgFolder, g_ScreenshotsFolder;

// Colours are 0xAARRGGBB with alpha 0xFF. Colour c of palette p is shown
// for the 2-bit pixel code c in colour mode.
extern uint32_t g_ColorPalettes[16][4];
// The adaptive monochrome palette; the file holds one row, both rows get it.
extern uint32_t g_AdaptBWPalette[2][4];
// Monochrome from background b and foreground f: row 0 = b f b f, row 1 =
// b b f f, so each bit of a 2-bit code lights its own pixel.
extern uint32_t g_BWPalette[2][4];
// The default palettes: background and foreground of the monochrome pair,
// the adaptive palette, the 16 colour palettes.
inline constexpr uint32_t kDefaultBWPalette[2] = {0xFF000000, 0xFFFFFFFF};
inline constexpr uint32_t kDefaultAdaptBWPalette[4] = {0xFF000000, 0xFF6B6B6B, 0xFFA9A9A9, 0xFFFFFFFF};
inline constexpr uint32_t kDefaultColorPalettes[16][4] = {
    {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}, {0xFF000000, 0xFFFFFF00, 0xFFFF00FF, 0xFFFF0000},
    {0xFF000000, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF}, {0xFF000000, 0xFF00FF00, 0xFF00FFFF, 0xFFFFFF00},
    {0xFF000000, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF}, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFF000000, 0xFFAA0000, 0xFF700000, 0xFFFF0000}, {0xFF000000, 0xFFAAFF00, 0xFF55FF00, 0xFFFFFF00},
    {0xFF000000, 0xFFAA00FF, 0xFF7000FF, 0xFFFF00FF}, {0xFF000000, 0xFF55FF00, 0xFF7000FF, 0xFF700000},
    {0xFF000000, 0xFFAAFF00, 0xFFAA00FF, 0xFFAA0000}, {0xFF000000, 0xFF00FFFF, 0xFFFFFF00, 0xFFFF0000},
    {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF00FFFF}, {0xFF000000, 0xFF00FFFF, 0xFFFFFF00, 0xFFFFFFFF},
    {0xFF000000, 0xFFFFFF00, 0xFF00FF00, 0xFFFFFFFF}, {0xFF000000, 0xFF00FFFF, 0xFF00FF00, 0xFFFFFFFF},
};


// The 256 Windows virtual-key names, indexed by the key code ("vk_nullable"
// for 0, "VK_LBUTTON" for 1, ...). Joystick bindings are stored by these
// names; the shell's keyboard handling uses the same table.
const std::array<std::wstring, 256>& VKeyNames();
// The first code whose name equals `name` exactly, or -1.
int FindVKeyName(std::wstring_view name);

// One joystick binding: a host key and the bit it drives in the BK's
// parallel-port input word (0177714).
struct JoystickBinding {
    std::wstring name;     // virtual-key name, "VK_UP"
    int32_t vkCode = 0;    // index of the name in VKeyNames()
    int32_t scanCode = 0;  // the key's scan code as captured
    uint16_t mask = 0;     // BK joystick bit
};
extern const JoystickBinding g_JoystickDefaults[8];

// Pan and volume of one AY chip's channels A, B, C. The right pan is always
// 100 minus the left pan. The AY generators read these on every step; the
// mixer dialog writes them while the machine runs.
struct AYVolPan_t {
    std::atomic<int32_t> leftPan[3];   // percent, 0-100
    std::atomic<int32_t> rightPan[3];  // percent, 0-100
    std::atomic<double> volume[3];     // 0.0-1.0
};

// The emulation thread reads these on every step: they must be plain loads.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free &&
              std::atomic<double>::is_always_lock_free);

// One memory-dump pane's settings.
struct DumpPaneSettings {
    uint16_t startAddress = 0;     // "Start dump address #n"
    int32_t listPos[2] = {0, 0};   // "Dump List Pos #n": first, second
};

// ---------------------------------------------------------------------------
// The settings object
// ---------------------------------------------------------------------------

class CConfig {
public:
    CConfig();
    virtual ~CConfig();
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    // --- whole settings ---
    // Binds the settings to `fileName` in the program folder, puts the
    // defaults into the store when the file is missing (the file itself is
    // written at the next save), loads every setting and rebuilds the
    // instruction tables. True when the file was missing.
    bool InitConfig(std::wstring_view fileName);
    // Reads the store into the fields. `loadMain`: also section "Main";
    // `keepConfiguration`: keep `modelName` instead of reading "BK model".
    void LoadConfig(bool loadMain, bool keepConfiguration);
    // Writes the fields into the store and the store to the settings file.
    bool SaveConfig();
    // The default of every key into the base sections of the store; no flush.
    void SetDefaultConfig();
    void CheckRenderTypes();
    // The settings block of a state file, in the store's memory form: saves
    // the settings, then copies "Main", "Parameters", "Options", "AZBK" and
    // the current configuration's override sections into `out`. Returns the
    // length in bytes.
    size_t SaveConfigToMemory(std::vector<uint8_t>& out);
    // Applies a settings block over the store, reloads every setting
    // (including "BK model") and rebuilds the instruction tables. False when
    // the block had a malformed section line (what could be read is applied).
    bool LoadConfigFromMemory(const uint8_t* data, size_t length);

    // After every full settings load the processor's handler table and then
    // the debugger's instruction table are rebuilt from the new options.
    // Their owners register here; the shell's configuration change calls
    // RebuildInstructionTables itself.
    void SetCpuTableRebuildHook(std::function<void()> hook) { m_cpuTableRebuild = std::move(hook); }
    void SetDebuggerTableRebuildHook(std::function<void()> hook) { m_debuggerTableRebuild = std::move(hook); }
    void RebuildInstructionTables();

    // The program folder, from the host, computed once.
    const std::filesystem::path& GetProgramDir();

    // --- machine configurations ---
    // Looks `modelName` up (exact, case matters): sets `modelIndex` and
    // returns it; 1 and nothing changed when the name is unknown.
    int FindBKModel();
    std::wstring GetBKModelDescription() const;
    // Hands one error text per ROM key that is unset or whose file is
    // missing from the ROM folder to onError, in key order (at start-up the
    // caller shows each in a box: ShowErrorText); false when there was any.
    bool CheckRomModules(const ErrorHandler& onError);
    // Each ROM key that is unset (`file` empty) or whose file is missing
    // (`file` the path looked for), in key order.
    void ForEachMissingRom(const std::function<void(unsigned key, const std::filesystem::path& file)>& f) const;

    // --- image paths ---
    // Full form: a relative path lands in the images folder.
    static std::filesystem::path MakeFullImagePath(const std::filesystem::path& p);
    // Short form: a path inside the images folder loses that prefix.
    static std::filesystem::path MakeShortImagePath(const std::filesystem::path& p);
    // The full path of an existing image, or "<empty>". A Windows path from a
    // settings file carried over cannot exist here and reads as "<empty>".
    static std::filesystem::path CheckImagePath(std::wstring_view value);
    // Drive 1 = B, 2 = C, 3 = D, any other value = A.
    std::filesystem::path GetDriveImage(int drive) const;
    std::wstring GetShortDriveImage(int drive) const;
    void SetDriveImage(int drive, const std::filesystem::path& p);
    // Hard disk 1 = HDD1, any other value = HDD0.
    void SetHDDImage(int disk, const std::filesystem::path& p);

    // --- palettes, joystick, AY ---
    void SetDefaultPalettes();
    void LoadPalettes(std::wstring_view config);
    void SavePalettes(std::wstring_view config);
    void SetDefaultJoystickParam();
    void LoadJoystickParam(std::wstring_view config);
    void SaveJoystickParam(std::wstring_view config);
    void SetDefaultAYParam();
    void LoadAYParam(std::wstring_view config);
    // Left pans as integers and volumes as doubles, per configuration.
    void SaveAYParam(std::wstring_view config);
    void LoadAYVolume(std::wstring_view config, unsigned key, std::atomic<double>& volume);

    // ===== Fields =====
    // Section "Parameters" (per configuration).
    uint16_t cpuStartAddress = 0;               // "CPU start address"; 0 keeps each board's own
    std::atomic<int32_t> cpuFrequency{0};       // "CPU frequency", Hz; 0 = the board's own
    int32_t savedCpuFrequency = -1;             // the maximum-speed mode's frequency to return to
    int32_t registersDumpInterval = 0;          // "Registers dump interval", 20 ms ticks
    // Section "Main".
    int32_t screenshotNumber = 0;               // "Screenshot number"
    int32_t soundVolume = 0;                    // "Sound volume", 0-65535 (the file holds percent)
    int32_t soundSampleRate = 44100;            // "Sound Sample Rate"
    int32_t soundChipFrequency = 0;             // "SoundChip Frequency"
    int32_t soundChipModel[2] = {0, 0};         // "SoundChip Model", "SoundChip #2 Model"
    int32_t multiAYWorkMode = 0;                // "Multi AY Work Mode"
    int32_t screenWidth = 0;                    // "Screen Width"
    double screenAspectRatio = 0.0;             // "Screen Aspect Ratio"
    bool useLongBinFormat = false;              // "Use long Bin format"
    bool originScreenshotSize = false;          // "Origin screenshot size"
    bool bigButtons = false;                    // "Big buttons for Instrumental Panel"
    bool exclusiveOpenImageFiles = false;       // "Exclusive Open Image Files"
    bool nativeRusLatSwitch = false;            // "Native RusLat Switch"
    bool dateInsteadOfScreenshotNumber = false; // "Date Instead Of Screenshot Number"
    bool enableIRPSDevice = false;              // "Enable IRPS Device"
    std::wstring azNetworkAdapter;              // "AZ Network Adapter" (section "AZBK")
    DumpPaneSettings dumpPanes[4];              // "Start dump address #n", "Dump List Pos #n"
    uint16_t startDisasmAddress = 0;            // "Start disasm address"
    int32_t screenRenderType = 0;               // "Screen render type"
    int32_t oscilloscopeRenderType = 0;         // "Oscilloscope render type"
    std::wstring ffmpegCmdLine;                 // "FFMPEG Cmd Line"
    // Section "Options" (per configuration), in table order.
    std::atomic<bool> useSavesDirectory{false};          // "Use Saves directory as default"
    std::atomic<bool> speakerEnabled{false};             // "Speaker enabled"
    std::atomic<bool> speakerFilterEnabled{false};       // "Speaker filter enabled"
    std::atomic<bool> speakerDCOffsetCorrect{false};     // "Speaker DC Offset correct"
    std::atomic<bool> covoxEnabled{false};               // "Covox enabled"
    std::atomic<bool> covoxFilterEnabled{false};         // "Covox filter enabled"
    std::atomic<bool> covoxDCOffsetCorrect{false};       // "Covox DC Offset correct"
    std::atomic<bool> stereoCovox{false};                // "Stereo covox"
    std::atomic<bool> menestrelEnabled{false};           // "Menestrel enabled"
    std::atomic<bool> menestrelFilterEnabled{false};     // "Menestrel filter enabled"
    std::atomic<bool> menestrelDCOffsetCorrect{false};   // "Menestrel DC Offset correct"
    std::atomic<bool> ay8910Enabled{false};              // "AY8910 enabled"
    std::atomic<bool> secondAY8910Enabled{false};        // "2nd AY8910 Enabled"
    std::atomic<bool> ay8910FilterEnabled{false};        // "AY8910 filter enabled"
    std::atomic<bool> ay8910DCOffsetCorrect{false};      // "AY8910 DC Offset correct"
    std::atomic<bool> emulateBKKeyboard{false};          // "Emulate BK keyboard"
    std::atomic<bool> emulateJCUKENLayout{false};        // "Emulate JCUKEN Layout"
    std::atomic<bool> joystickEnabled{false};            // "Joystick enabled"
    std::atomic<bool> icLoadBlock{false};                // "IC Load Block"
    std::atomic<bool> emulateMouse{false};               // "Emulate Mouse"
    std::atomic<bool> smoothingScreen{false};            // "Smoothing Screen"
    std::atomic<bool> runInColorMode{false};             // "Run in color mode"
    std::atomic<bool> adaptBWMode{false};                // "Adapt black & white mode"
    std::atomic<bool> screenFadeEmulation{false};        // "Screen fade emulation"
    std::atomic<bool> runInFullscreenMode{false};        // "Run in fullscreen mode"
    std::atomic<bool> pauseCPUAfterStart{false};         // "Pause CPU after emulator start"
    std::atomic<bool> showDialogOnAccessViolation{false};// "Show dialog on access violation"
    std::atomic<bool> emulateLoadTapeOperations{false};  // "Emulate load tape operations"
    std::atomic<bool> emulateSaveTapeOperations{false};  // "Emulate save tape operations"
    std::atomic<bool> tapeAutoStartDetection{false};     // "Tape auto start detection"
    std::atomic<bool> tapeAutoEndDetection{false};       // "Tape auto end detection"
    std::atomic<bool> showPerformanceString{false};      // "Show performance string"
    std::atomic<bool> emulateFDDIO{false};               // "Emulate FDD IO"
    // Processor options (section "Main"); the instruction tables are built
    // from them, so they change only while the machine is stopped.
    bool emulateCBug = false;                   // "Emulate C Bug"
    bool emulate177702Behavior = false;         // "Emulate 177702 behavior"
    bool emulateCPU1801VM1G = false;            // "Emulate CPU 1801VM1G"
    bool emulateEISInstructionsSet = false;     // "Emulate EIS Instructions Set"
    bool emulateFISInstructionsSet = false;     // "Emulate FIS Instructions Set"
    bool emulateFPUInstructionsSet = false;     // "Emulate FPU Instructions Set"
    // The debugger's disassembler and line assembler (section "Main"), 0 or 1.
    int32_t enableMMGInstructions = 0;          // "Enable MMG Instructions"
    int32_t enableEISInstructions = 0;          // "Enable EIS Instructions"
    int32_t enableFISInstructions = 0;          // "Enable FIS Instructions"
    int32_t enableFPUInstructions = 0;          // "Enable FPU Instructions"
    int32_t virtualKeyboardType = 0;            // "Virtual Keyboard Type" (section "Options")
    // Section "AZBK".
    bool azWin1Off = false;                     // "AZWIN1 Off"
    bool az037Off = false;                      // "AZ037 Off"
    bool az014Off = false;                      // "AZ014 Off"
    // Run-time flags of the AZBK card, not in the file, cleared by every load:
    // the card maps its own memory over 0-077777 (the boards' RAM pages there
    // are then neither readable nor writable), and the "AZ014 Off" record.
    std::atomic<bool> lowRamFlag{false};
    std::atomic<bool> az014Flag{false};
    int32_t azDefaultScreen = 0;                // "AZ Default Screen"
    // Section "IRPS" (per configuration).
    std::wstring mapToComPort;                  // "Map to COM Port"
    int32_t ttyMode = 0;                        // "TTY Mode"
    int32_t ttySpeed = 0;                       // "TTY Speed"
    int32_t ttyByteSize = 0;                    // "TTY Byte Size"
    int32_t ttyParity = 0;                      // "TTY Parity"
    int32_t ttyStopBits = 0;                    // "TTY Stop Bits"
    int32_t comHandshakeMode = 0;               // "COM Handshake Mode"
    // Section "Drives": after a load the full path of an existing image or
    // "<empty>"; after a save the short form.
    std::filesystem::path driveImages[4];       // "Drive A:" ... "Drive D:"
    std::filesystem::path hddImages[2];         // "HDD0", "HDD1"
    // Section "Joystick Parameters", in the order "Joystick Up" ... "Joystick B Button".
    JoystickBinding joystick[8];
    // AY chip 1 and chip 2.
    AYVolPan_t ayVolPan[2];
    // The current configuration: index into g_BKModels and its name.
    int32_t modelIndex = 0;
    // Run-time values of the shell, not in the file.
    bool capsLockState = false;
    bool ffmpegPresent = false;
    // The store bound to the settings file.
    CIni ini;
    std::wstring modelName;
    std::filesystem::path programDir;
    std::filesystem::path iniPath;

private:
    std::function<void()> m_cpuTableRebuild;
    std::function<void()> m_debuggerTableRebuild;
};

extern CConfig g_Config;

// The program folder (g_Config's).
const std::filesystem::path& GetProgramDir();
