/*
 * Moves the emulator's settings between the INI store and the fields of g_Config. Most keys are
 * rows of KeyDef tables that join a key, a text format, a field and its defaults, so loading,
 * saving and writing defaults walk the same rows, with SetFieldFromText and FieldText converting
 * in opposite directions. InitConfig binds the store to its file, fills in defaults when that file
 * is missing and then calls LoadConfig; LoadConfigFromMemory takes the same path from a state
 * file's block. LoadConfig has to settle modelName before it reads the per-configuration sections,
 * because they are looked up by that name.
 */
#include "config/Config.h"

#include <cmath>
#include <system_error>
#include <variant>

#include "base/FileNames.h"
#include "base/Host.h"
#include "base/NumberText.h"
#include "base/StringTable.h"
#include "base/Text.h"

// Constructed before main starts, when the constructor sets just the AY parameters. The other
// fields keep their in-class initial values until InitConfig has run.
CConfig g_Config;

const std::filesystem::path& GetProgramDir() { return g_Config.GetProgramDir(); }

namespace {

// How a key's text maps onto its field.
enum class Kind {
    Bool,     // "Yes" / "No"
    Int,      // "%d"
    Double,   // "%.16f"
    Text,     // unchanged
    Octal,    // six octal digits, read modulo 65536
    Percent,  // "30%" in the file, 0-65535 in the field
};

using FieldRef = std::variant<bool& (*)(CConfig&), std::atomic<bool>& (*)(CConfig&), int32_t& (*)(CConfig&),
                              std::atomic<int32_t>& (*)(CConfig&), double& (*)(CConfig&),
                              std::wstring& (*)(CConfig&), uint16_t& (*)(CConfig&)>;
// The unary plus turns the captureless lambda into a plain function pointer, so the field's exact
// type picks the FieldRef alternative. The parentheses matter: for a plain member, decltype(auto)
// gives a reference only with them. Without them the lambda would return by value and fit no
// alternative.
#define FIELD(member) +[](CConfig& c) -> decltype(auto) { return (c.member); }

// One row of a settings table. The field's C++ type picks the conversion first, and the kind then
// tells integer fields apart: enableMMGInstructions is an int32_t with Kind::Bool, so it holds 0
// or 1 but is stored as a switch. LoadPlain does not look at loadDef, so that column works just in
// tables read through LoadPerConfig.
struct KeyDef {
    unsigned key;
    Kind kind;
    FieldRef field;
    const wchar_t* def;                 // the default a new file gets
    const wchar_t* loadDef = nullptr;   // a different default for a key missing from an existing file
    bool forceOverride = false;         // always saved into the configuration's own section
};

// Section "Main", in file order ("BK model" is read and written apart).
const KeyDef kMainKeys[] = {
    {IDS_KEY_SCREENSHOT_NUMBER, Kind::Int, FIELD(screenshotNumber), L"1"},
    {IDS_KEY_DATE_INSTEAD_OF_SCREENSHOT_NUMBER, Kind::Bool, FIELD(dateInsteadOfScreenshotNumber), L"No"},
    {IDS_KEY_SCREEN_RENDER_TYPE, Kind::Int, FIELD(screenRenderType), L"1"},
    {IDS_KEY_OSCILLOSCOPE_RENDER_TYPE, Kind::Int, FIELD(oscilloscopeRenderType), L"1"},
    {IDS_KEY_SOUND_SAMPLE_RATE, Kind::Int, FIELD(soundSampleRate), L"44100"},
    {IDS_KEY_SOUNDCHIP_FREQUENCY, Kind::Int, FIELD(soundChipFrequency), L"1714286"},
    {IDS_KEY_SOUNDCHIP_MODEL, Kind::Int, FIELD(soundChipModel[0]), L"1"},
    {IDS_KEY_SOUNDCHIP_2_MODEL, Kind::Int, FIELD(soundChipModel[1]), L"1"},
    {IDS_KEY_MULTI_AY_WORK_MODE, Kind::Int, FIELD(multiAYWorkMode), L"1"},
    {IDS_KEY_USE_LONG_BIN_FORMAT, Kind::Bool, FIELD(useLongBinFormat), L"No"},
    {IDS_KEY_ORIGIN_SCREENSHOT_SIZE, Kind::Bool, FIELD(originScreenshotSize), L"No"},
    {IDS_KEY_BIG_BUTTONS_FOR_INSTRUMENTAL_PANEL, Kind::Bool, FIELD(bigButtons), L"No"},
    {IDS_KEY_EXCLUSIVE_OPEN_IMAGE_FILES, Kind::Bool, FIELD(exclusiveOpenImageFiles), L"Yes"},
    {IDS_KEY_FFMPEG_CMD_LINE, Kind::Text, FIELD(ffmpegCmdLine),
     L"ffmpeg.exe -y -f rawvideo -vcodec rawvideo -s %dx%d -pix_fmt bgra -framerate 48.828 -i - -c:v libx264 "
     L"-crf 18 -preset slow -vf scale=1024:768"},
    {IDS_KEY_SCREEN_WIDTH, Kind::Int, FIELD(screenWidth), L"1024"},
    {IDS_KEY_SCREEN_ASPECT_RATIO, Kind::Double, FIELD(screenAspectRatio), L"1.3333333333333333"},
    {IDS_KEY_NATIVE_RUSLAT_SWITCH, Kind::Bool, FIELD(nativeRusLatSwitch), L"Yes"},
    {IDS_KEY_ENABLE_MMG_INSTRUCTIONS, Kind::Bool, FIELD(enableMMGInstructions), L"No"},
    {IDS_KEY_ENABLE_EIS_INSTRUCTIONS, Kind::Bool, FIELD(enableEISInstructions), L"No"},
    {IDS_KEY_ENABLE_FIS_INSTRUCTIONS, Kind::Bool, FIELD(enableFISInstructions), L"No"},
    {IDS_KEY_ENABLE_FPU_INSTRUCTIONS, Kind::Bool, FIELD(enableFPUInstructions), L"No"},
    {IDS_KEY_ENABLE_IRPS_DEVICE, Kind::Bool, FIELD(enableIRPSDevice), L"No"},
    {IDS_KEY_EMULATE_C_BUG, Kind::Bool, FIELD(emulateCBug), L"Yes"},
    {IDS_KEY_EMULATE_177702_BEHAVIOR, Kind::Bool, FIELD(emulate177702Behavior), L"Yes"},
    {IDS_KEY_EMULATE_CPU_1801VM1G, Kind::Bool, FIELD(emulateCPU1801VM1G), L"No"},
    {IDS_KEY_EMULATE_EIS_INSTRUCTIONS_SET, Kind::Bool, FIELD(emulateEISInstructionsSet), L"No"},
    {IDS_KEY_EMULATE_FIS_INSTRUCTIONS_SET, Kind::Bool, FIELD(emulateFISInstructionsSet), L"No"},
    {IDS_KEY_EMULATE_FPU_INSTRUCTIONS_SET, Kind::Bool, FIELD(emulateFPUInstructionsSet), L"No"},
};

// Section "Options", per configuration.
const KeyDef kOptionKeys[] = {
    {IDS_KEY_USE_SAVES_DIRECTORY_AS_DEFAULT, Kind::Bool, FIELD(useSavesDirectory), L"No"},
    {IDS_KEY_SPEAKER_ENABLED, Kind::Bool, FIELD(speakerEnabled), L"Yes"},
    {IDS_KEY_SPEAKER_FILTER_ENABLED, Kind::Bool, FIELD(speakerFilterEnabled), L"Yes"},
    {IDS_KEY_SPEAKER_DC_OFFSET_CORRECT, Kind::Bool, FIELD(speakerDCOffsetCorrect), L"No"},
    {IDS_KEY_COVOX_ENABLED, Kind::Bool, FIELD(covoxEnabled), L"No"},
    {IDS_KEY_COVOX_FILTER_ENABLED, Kind::Bool, FIELD(covoxFilterEnabled), L"Yes"},
    {IDS_KEY_COVOX_DC_OFFSET_CORRECT, Kind::Bool, FIELD(covoxDCOffsetCorrect), L"Yes"},
    {IDS_KEY_STEREO_COVOX, Kind::Bool, FIELD(stereoCovox), L"No"},
    {IDS_KEY_MENESTREL_ENABLED, Kind::Bool, FIELD(menestrelEnabled), L"No"},
    {IDS_KEY_MENESTREL_FILTER_ENABLED, Kind::Bool, FIELD(menestrelFilterEnabled), L"Yes"},
    {IDS_KEY_MENESTREL_DC_OFFSET_CORRECT, Kind::Bool, FIELD(menestrelDCOffsetCorrect), L"No"},
    {IDS_KEY_AY8910_ENABLED, Kind::Bool, FIELD(ay8910Enabled), L"Yes"},
    {IDS_KEY_2ND_AY8910_ENABLED, Kind::Bool, FIELD(secondAY8910Enabled), L"No"},
    {IDS_KEY_AY8910_FILTER_ENABLED, Kind::Bool, FIELD(ay8910FilterEnabled), L"Yes"},
    {IDS_KEY_AY8910_DC_OFFSET_CORRECT, Kind::Bool, FIELD(ay8910DCOffsetCorrect), L"No"},
    {IDS_KEY_EMULATE_BK_KEYBOARD, Kind::Bool, FIELD(emulateBKKeyboard), L"Yes"},
    {IDS_KEY_EMULATE_JCUKEN_LAYOUT, Kind::Bool, FIELD(emulateJCUKENLayout), L"No"},
    {IDS_KEY_JOYSTICK_ENABLED, Kind::Bool, FIELD(joystickEnabled), L"No", L"Yes"},
    {IDS_KEY_IC_LOAD_BLOCK, Kind::Bool, FIELD(icLoadBlock), L"No"},
    {IDS_KEY_EMULATE_MOUSE, Kind::Bool, FIELD(emulateMouse), L"No"},
    {IDS_KEY_SMOOTHING_SCREEN, Kind::Bool, FIELD(smoothingScreen), L"No"},
    {IDS_KEY_RUN_IN_COLOR_MODE, Kind::Bool, FIELD(runInColorMode), L"Yes"},
    {IDS_KEY_ADAPT_BLACK_WHITE_MODE, Kind::Bool, FIELD(adaptBWMode), L"Yes", L"No"},
    {IDS_KEY_SCREEN_FADE_EMULATION, Kind::Bool, FIELD(screenFadeEmulation), L"No"},
    {IDS_KEY_RUN_IN_FULLSCREEN_MODE, Kind::Bool, FIELD(runInFullscreenMode), L"No"},
    {IDS_KEY_PAUSE_CPU_AFTER_EMULATOR_START, Kind::Bool, FIELD(pauseCPUAfterStart), L"No"},
    {IDS_KEY_SHOW_DIALOG_ON_ACCESS_VIOLATION, Kind::Bool, FIELD(showDialogOnAccessViolation), L"No"},
    {IDS_KEY_EMULATE_LOAD_TAPE_OPERATIONS, Kind::Bool, FIELD(emulateLoadTapeOperations), L"Yes"},
    {IDS_KEY_EMULATE_SAVE_TAPE_OPERATIONS, Kind::Bool, FIELD(emulateSaveTapeOperations), L"Yes"},
    {IDS_KEY_TAPE_AUTO_START_DETECTION, Kind::Bool, FIELD(tapeAutoStartDetection), L"Yes"},
    {IDS_KEY_TAPE_AUTO_END_DETECTION, Kind::Bool, FIELD(tapeAutoEndDetection), L"Yes"},
    {IDS_KEY_SHOW_PERFORMANCE_STRING, Kind::Bool, FIELD(showPerformanceString), L"Yes"},
    {IDS_KEY_EMULATE_FDD_IO, Kind::Bool, FIELD(emulateFDDIO), L"Yes"},
    {IDS_KEY_VIRTUAL_KEYBOARD_TYPE, Kind::Int, FIELD(virtualKeyboardType), L"0"},
};
// Adding or removing an option row stops the build until this count is changed as well.
static_assert(std::size(kOptionKeys) == 34, "33 switches and the keyboard type");

// Section "Parameters" before the dump panes, and after them.
const KeyDef kParamHeadKeys[] = {
    {IDS_KEY_CPU_START_ADDRESS, Kind::Octal, FIELD(cpuStartAddress), L"000000"},
    {IDS_KEY_CPU_FREQUENCY, Kind::Int, FIELD(cpuFrequency), L"0"},
    {IDS_KEY_REGISTERS_DUMP_INTERVAL, Kind::Int, FIELD(registersDumpInterval), L"10", L"0"},
    {IDS_KEY_SOUND_VOLUME, Kind::Percent, FIELD(soundVolume), L"30%"},
};
// Split from the head rows because loading, saving and writing defaults handle the dump-pane keys
// between the two tables, in the same order.
const KeyDef kParamTailKeys[] = {
    {IDS_KEY_START_DISASM_ADDRESS, Kind::Octal, FIELD(startDisasmAddress), L"001000"},
};
// Index n in this array and in kDumpListKeys belongs to dumpPanes[n].
const unsigned kDumpAddressKeys[4] = {IDS_KEY_START_DUMP_ADDRESS_0, IDS_KEY_START_DUMP_ADDRESS_1,
                                      IDS_KEY_START_DUMP_ADDRESS_2, IDS_KEY_START_DUMP_ADDRESS_3};
const unsigned kDumpListKeys[4] = {IDS_KEY_DUMP_LIST_POS_0, IDS_KEY_DUMP_LIST_POS_1, IDS_KEY_DUMP_LIST_POS_2,
                                   IDS_KEY_DUMP_LIST_POS_3};

// Section "IRPS", per configuration, always saved into the override section.
const KeyDef kIrpsKeys[] = {
    {IDS_KEY_MAP_TO_COM_PORT, Kind::Text, FIELD(mapToComPort), L"Консоль", nullptr, true},
    {IDS_KEY_TTY_MODE, Kind::Int, FIELD(ttyMode), L"0", nullptr, true},
    {IDS_KEY_TTY_SPEED, Kind::Int, FIELD(ttySpeed), L"9600", nullptr, true},
    {IDS_KEY_TTY_BYTE_SIZE, Kind::Int, FIELD(ttyByteSize), L"8", nullptr, true},
    {IDS_KEY_TTY_PARITY, Kind::Int, FIELD(ttyParity), L"0", nullptr, true},
    {IDS_KEY_TTY_STOP_BITS, Kind::Int, FIELD(ttyStopBits), L"0", nullptr, true},
    {IDS_KEY_COM_HANDSHAKE_MODE, Kind::Int, FIELD(comHandshakeMode), L"0", nullptr, true},
};

// Section "AZBK", global.
const KeyDef kAzbkKeys[] = {
    {IDS_KEY_AZWIN1_OFF, Kind::Bool, FIELD(azWin1Off), L"Yes"},
    {IDS_KEY_AZ037_OFF, Kind::Bool, FIELD(az037Off), L"No"},
    {IDS_KEY_AZ014_OFF, Kind::Bool, FIELD(az014Off), L"No"},
    {IDS_KEY_AZ_DEFAULT_SCREEN, Kind::Int, FIELD(azDefaultScreen), L"1"},
    {IDS_KEY_AZ_NETWORK_ADAPTER, Kind::Text, FIELD(azNetworkAdapter), L""},
};

// The order is fixed by the loops that use it: indexes 0-3 go to driveImages, 4 and 5 go to
// hddImages[i - 4].
const unsigned kDriveKeys[6] = {IDS_KEY_DRIVE_A, IDS_KEY_DRIVE_B, IDS_KEY_DRIVE_C,
                                IDS_KEY_DRIVE_D, IDS_KEY_HDD0,    IDS_KEY_HDD1};
#undef FIELD

// A BK word written in octal: leading white space, an optional sign, the
// digits 0-7 up to the first other character, taken modulo 65536.
uint16_t ParseOctalSetting(std::wstring_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || (s[i] >= L'\t' && s[i] <= L'\r'))) ++i;
    bool neg = false;
    // One sign at most is taken. In "+-5" the minus then counts as the first non-digit, so the
    // result is 0, as it is for an empty text.
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) neg = s[i++] == L'-';
    // Unsigned arithmetic wraps modulo 2^32, a multiple of 65536, so the low 16 bits stay right
    // however many digits follow. "177777" gives 65535 and "200000" gives 0.
    uint32_t v = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'7'; ++i) v = (v << 3) | static_cast<uint32_t>(s[i] - L'0');
    // Negation happens before the cut to 16 bits: "-2" becomes 0xFFFFFFFE and then 0xFFFE, which
    // is 177776 in octal.
    return static_cast<uint16_t>(neg ? 0u - v : v);
}

// Gives the text that SaveConfig stores for a field. The visit compiles one branch for each field
// type, so the row's kind is consulted only for switches and integers. A format changed here must
// stay readable by SetFieldFromText.
std::wstring FieldText(CConfig& c, const KeyDef& d) {
    return std::visit(
        [&](auto ref) -> std::wstring {
            auto& f = ref(c);
            using T = std::remove_reference_t<decltype(f)>;
            if constexpr (std::is_same_v<T, std::wstring>) {
                return f;
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                return WordToOctalString(f);
            } else if constexpr (std::is_same_v<T, double>) {
                return CIni::FormatFloat(f);
            } else {
                // An atomic field is loaded once here, so the tests below work on one value even
                // if another thread changes the setting meanwhile.
                const auto v = static_cast<int32_t>(f);
                if (d.kind == Kind::Bool) return CIni::FormatBool(v != 0);
                // The 0.01 makes up for the truncation done on loading. "30%" loads as 30 * 65535
                // / 100 = 19660, which converts back to 29.9992; without the addition it would be
                // saved as 29% and sink further with repeated saves and loads. The loss on loading
                // is under one unit, about 0.0015%, so 0.01 covers it without reaching the next
                // percent.
                if (d.kind == Kind::Percent) return CIni::FormatInt(static_cast<int>(v * 100.0 / 65535.0 + 0.01)) + L"%";
                return CIni::FormatInt(v);
            }
        },
        d.field);
}

// The inverse of FieldText. It stores what the parser returns and checks no range; LoadConfig
// corrects the fields that accept certain values only, after the whole table has been read.
void SetFieldFromText(CConfig& c, const KeyDef& d, const std::wstring& text) {
    std::visit(
        [&](auto ref) {
            auto& f = ref(c);
            using T = std::remove_reference_t<decltype(f)>;
            if constexpr (std::is_same_v<T, std::wstring>) {
                f = text;
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                f = ParseOctalSetting(text);
            } else if constexpr (std::is_same_v<T, double>) {
                f = CIni::ParseFloat(text);
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::atomic<bool>>) {
                f = CIni::ParseBool(text);
            } else {
                // Reached by int32_t fields, plain or atomic. Those that act as switches are
                // brought to exactly 0 or 1.
                if (d.kind == Kind::Bool) {
                    f = CIni::ParseBool(text) ? 1 : 0;
                } else if (d.kind == Kind::Percent) {
                    // Widened to 64 bits because the product leaves the 32-bit range from 32769
                    // percent upwards. 100 gives the full 65535.
                    f = static_cast<int32_t>(static_cast<int64_t>(CIni::ParseInt(text)) * 65535 / 100);
                } else {
                    f = CIni::ParseInt(text);
                }
            }
        },
        d.field);
}

// Typed keys read "by id" store an empty value when they are missing and
// take their default; text keys store their default.
void LoadPlain(CConfig& c, unsigned section, const KeyDef& d) {
    std::wstring v = c.ini.GetValueStringByID(section, d.key, d.kind == Kind::Text ? d.def : L"");
    // Empty is a valid value for a text key, as it is the default of azNetworkAdapter, so it is
    // kept. For the other kinds an empty text holds no value and the default replaces it.
    if (v.empty() && d.kind != Kind::Text) v = d.def;
    SetFieldFromText(c, d, v);
}

// Like LoadPlain, but the lookup also takes the configuration's name, so the same key can differ
// between machines.
void LoadPerConfig(CConfig& c, std::wstring_view config, unsigned section, const KeyDef& d) {
    // An existing file that lacks the key may get another default than a new file does. "Joystick
    // enabled" is written as "No" into a new file, but reads as "Yes" when an existing file does
    // not have it.
    const wchar_t* def = d.loadDef ? d.loadDef : d.def;
    std::wstring v = c.ini.GetValueStringEx(config, section, d.key, def);
    if (v.empty() && d.kind != Kind::Text) v = def;
    SetFieldFromText(c, d, v);
}

// Reads the form ListPosText writes, so "12 : 34" gives 12 and 34.
void ParseListPos(std::wstring_view text, int32_t out[2]) {
    // Zeroed first, so that the early return below leaves a defined pair.
    out[0] = out[1] = 0;
    auto trim = [](std::wstring_view s) {
        while (!s.empty() && (s.front() == L' ' || (s.front() >= L'\t' && s.front() <= L'\r'))) s.remove_prefix(1);
        while (!s.empty() && (s.back() == L' ' || (s.back() >= L'\t' && s.back() <= L'\r'))) s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    const size_t colon = text.find(L':');
    // Without a colon neither number is taken: "12" gives 0 and 0, not 12 and 0.
    if (text.empty() || colon == std::wstring_view::npos) return;
    // A part that is not a number, or does not fit in 32 bits, gives 0.
    out[0] = WStrToInt(trim(text.substr(0, colon))).value_or(0);
    out[1] = WStrToInt(trim(text.substr(colon + 1))).value_or(0);
}

// The spaces around the colon are for the reader of the file; ParseListPos trims them from both
// parts.
std::wstring ListPosText(const int32_t pos[2]) {
    return CIni::FormatInt(pos[0]) + L" : " + CIni::FormatInt(pos[1]);
}

}  // namespace

// ---------------------------------------------------------------------------

CConfig::CConfig() { SetDefaultAYParam(); }

// Closes the store without calling SaveConfig, so fields changed since the last save are not
// copied into it here.
CConfig::~CConfig() { ini.CloseIni(); }

// An empty programDir means that the folder has not been found yet. The result is kept in the
// member and handed out by reference. If even the current directory cannot be read, the member
// stays empty and the next call tries again.
const std::filesystem::path& CConfig::GetProgramDir() {
    if (programDir.empty()) {
        programDir = Host().ProgramFolder();
        if (programDir.empty()) {
            std::error_code ec;
            programDir = std::filesystem::current_path(ec);
        }
    }
    return programDir;
}

void CConfig::RebuildInstructionTables() {
    // Calling an empty std::function throws, so an owner that has not registered its hook is
    // skipped.
    if (m_cpuTableRebuild) m_cpuTableRebuild();
    if (m_debuggerTableRebuild) m_debuggerTableRebuild();
}

bool CConfig::InitConfig(std::wstring_view fileName) {
    iniPath = GetProgramDir() / WideToPath(fileName);
    ini.SetIniFileName(iniPath);
    // A file whose presence cannot be told (no access to the folder) counts
    // as present: the store then starts empty and is never written over it
    // without being kept beside.
    std::error_code ec;
    const auto st = std::filesystem::status(iniPath, ec);
    const bool missing = st.type() == std::filesystem::file_type::not_found;
    // This has to come before LoadConfig. With the defaults already in the store, the load finds
    // each of these keys and uses the new-file value; otherwise loadDef would apply and, for
    // example, the register dump interval would start at 0 instead of 10.
    if (missing) SetDefaultConfig();
    LoadConfig(true, false);
    // The tables are built from the processor options, so they can be rebuilt only once the fields
    // hold the loaded values.
    RebuildInstructionTables();
    return missing;
}

// A bad value falls back to 0, which differs from the "1" that both keys get when they are
// missing.
void CConfig::CheckRenderTypes() {
    if (screenRenderType < 0 || screenRenderType > 3) screenRenderType = 0;
    if (oscilloscopeRenderType < 0 || oscilloscopeRenderType > 2) oscilloscopeRenderType = 0;
}

// The order matters. The folders come first because relative image paths are completed with the
// images folder near the end, and the model name comes before all per-configuration sections. With
// loadMain false, the folders, the "AZBK" section and the per-configuration sections are still
// read again, for the modelName already set.
void CConfig::LoadConfig(bool loadMain, bool keepConfiguration) {
    // Folders: a value with a root is taken as it is, anything else lies in
    // the program folder. A Windows path ("C:\...") is kept unchanged too: it
    // names no folder here, and its files then read as missing.
    for (const IniFolderEntry* f = g_Folders; f->key; ++f) {
        const std::wstring v = ini.GetValueStringByID(IDS_SECTION_DIRECTORIES, f->key, f->def);
        // Tested by hand because is_absolute follows the host's rules: on a POSIX system "C:\Rom"
        // counts as relative and would otherwise be appended to the program folder.
        const bool windowsRoot = (v.size() >= 2 && v[1] == L':') || (v.size() >= 2 && v[0] == L'\\' && v[1] == L'\\');
        const std::filesystem::path p = WideToPath(v);
        *f->folder = (windowsRoot || p.is_absolute()) ? p : GetProgramDir() / p;
    }

    if (loadMain) {
        // When the name is kept, the caller has chosen the configuration and must have set
        // modelName beforehand. This sets the name alone; the matching modelIndex comes from
        // FindBKModel.
        if (!keepConfiguration)
            modelName = ini.GetValueStringByID(IDS_SECTION_MAIN, IDS_KEY_BK_MODEL, g_BKModels[1].name);
        for (const auto& d : kMainKeys) LoadPlain(*this, IDS_SECTION_MAIN, d);
        CheckRenderTypes();
        // Only these four rates are accepted. Anything else, such as 22050, becomes 44100 rather
        // than the nearest one.
        if (soundSampleRate != 44100 && soundSampleRate != 48000 && soundSampleRate != 96000 &&
            soundSampleRate != 192000)
            soundSampleRate = 44100;
        // Both bounds are allowed. A value outside goes to the default, not to the nearer bound:
        // 2500000 becomes 1714286.
        if (soundChipFrequency < 1000000 || soundChipFrequency > 2000000) soundChipFrequency = 1714286;
        for (auto& m : soundChipModel)
            if (m != 0 && m != 1) m = 1;
    }

    // Taken after "BK model" has been read, so everything below belongs to the newly selected
    // configuration.
    const std::wstring cfg = modelName;

    for (const IniPathEntry* r = g_RomModules; r->key; ++r)
        *r->value = ini.GetValueStringEx(cfg, IDS_SECTION_ROM_MODULES, r->key, r->def);

    for (const auto& d : kParamHeadKeys) LoadPerConfig(*this, cfg, IDS_SECTION_PARAMETERS, d);
    for (int i = 0; i < 4; ++i) {
        dumpPanes[i].startAddress =
            ParseOctalSetting(ini.GetValueStringEx(cfg, IDS_SECTION_PARAMETERS, kDumpAddressKeys[i], L"000000"));
        ParseListPos(ini.GetValueStringEx(cfg, IDS_SECTION_PARAMETERS, kDumpListKeys[i], L"0 : 0"),
                     dumpPanes[i].listPos);
    }
    for (const auto& d : kParamTailKeys) LoadPerConfig(*this, cfg, IDS_SECTION_PARAMETERS, d);

    LoadPalettes(cfg);
    LoadJoystickParam(cfg);
    LoadAYParam(cfg);

    for (const auto& d : kOptionKeys) LoadPerConfig(*this, cfg, IDS_SECTION_OPTIONS, d);
    for (const auto& d : kIrpsKeys) LoadPerConfig(*this, cfg, IDS_SECTION_IRPS, d);
    // Read without the configuration name, because this section is shared by all machines.
    for (const auto& d : kAzbkKeys) LoadPlain(*this, IDS_SECTION_AZBK, d);
    lowRamFlag = false;
    az014Flag = false;

    for (int i = 0; i < 6; ++i) {
        const std::filesystem::path p =
            CheckImagePath(ini.GetValueStringEx(cfg, IDS_SECTION_DRIVES, kDriveKeys[i], g_EmptyMarker));
        if (i < 4) driveImages[i] = p;
        else hddImages[i - 4] = p;
    }

    // Only one sound device of the three, and only one device on the
    // parallel port; the file follows at the next save.
    if (ay8910Enabled) {
        // The first enabled device wins, in the order AY8910, Covox, Menestrel. As the AY8910 is
        // on by default, a file that sets just "Covox enabled" to "Yes" still loads with the Covox
        // off; "AY8910 enabled" must be "No" as well.
        covoxEnabled = false;
        menestrelEnabled = false;
    } else if (covoxEnabled) {
        ay8910Enabled = false;
        menestrelEnabled = false;
    } else if (menestrelEnabled) {
        ay8910Enabled = false;
        covoxEnabled = false;
    }
    // The priority here is joystick, mouse, IC Load Block. A missing joystick key in an existing
    // file reads as "Yes", so it also switches off a mouse that the file enables.
    if (joystickEnabled) {
        icLoadBlock = false;
        emulateMouse = false;
    } else if (emulateMouse) {
        joystickEnabled = false;
        icLoadBlock = false;
    } else if (icLoadBlock) {
        joystickEnabled = false;
        emulateMouse = false;
    }
}

// Copies the fields into the store section by section and then flushes it. The result is that of
// the flush alone, and the store already holds the new values whatever it reports.
bool CConfig::SaveConfig() {
    const std::wstring cfg = modelName;

    for (const IniPathEntry* r = g_RomModules; r->key; ++r)
        ini.SetValueStringEx(cfg, IDS_SECTION_ROM_MODULES, r->key, *r->value, false);

    // The saved name selects the configuration at the next full load, and with it the sections
    // written here under cfg.
    ini.SetValueStringByID(IDS_SECTION_MAIN, IDS_KEY_BK_MODEL, modelName);
    for (const auto& d : kMainKeys) ini.SetValueStringByID(IDS_SECTION_MAIN, d.key, FieldText(*this, d));

    for (const auto& d : kParamHeadKeys)
        ini.SetValueStringEx(cfg, IDS_SECTION_PARAMETERS, d.key, FieldText(*this, d), false);
    for (int i = 0; i < 4; ++i) {
        // The last argument true puts the value into the configuration's own section, as for the
        // IRPS and drive keys, so panes set up for one machine do not change those of another.
        ini.SetValueStringEx(cfg, IDS_SECTION_PARAMETERS, kDumpAddressKeys[i],
                             WordToOctalString(dumpPanes[i].startAddress), true);
        ini.SetValueStringEx(cfg, IDS_SECTION_PARAMETERS, kDumpListKeys[i], ListPosText(dumpPanes[i].listPos), true);
    }
    for (const auto& d : kParamTailKeys)
        ini.SetValueStringEx(cfg, IDS_SECTION_PARAMETERS, d.key, FieldText(*this, d), false);

    SavePalettes(cfg);
    SaveJoystickParam(cfg);
    SaveAYParam(cfg);

    for (const auto& d : kOptionKeys) ini.SetValueStringEx(cfg, IDS_SECTION_OPTIONS, d.key, FieldText(*this, d), false);
    for (const auto& d : kIrpsKeys) ini.SetValueStringEx(cfg, IDS_SECTION_IRPS, d.key, FieldText(*this, d), true);
    for (const auto& d : kAzbkKeys) ini.SetValueStringByID(IDS_SECTION_AZBK, d.key, FieldText(*this, d));

    for (int i = 0; i < 6; ++i) {
        // A reference, so the shortening below changes the live setting too: an image game.img
        // inside the images folder is plain "game.img" in the field after a save. Code that opens
        // an image needs MakeFullImagePath to get the full form back.
        std::filesystem::path& p = i < 4 ? driveImages[i] : hddImages[i - 4];
        p = MakeShortImagePath(p);
        ini.SetValueStringEx(cfg, IDS_SECTION_DRIVES, kDriveKeys[i], PathToWide(p), true);
    }
    return ini.FlushIni();
}

// The table rows go into the store and leave the fields as they are, so a LoadConfig has to follow
// before the defaults take effect, as in InitConfig.
void CConfig::SetDefaultConfig() {
    for (const IniPathEntry* r = g_RomModules; r->key; ++r)
        ini.SetValueStringByID(IDS_SECTION_ROM_MODULES, r->key, r->def);
    for (const IniFolderEntry* f = g_Folders; f->key; ++f)
        ini.SetValueStringByID(IDS_SECTION_DIRECTORIES, f->key, f->def);

    ini.SetValueStringByID(IDS_SECTION_MAIN, IDS_KEY_BK_MODEL, g_BKModels[1].name);
    for (const auto& d : kMainKeys) ini.SetValueStringByID(IDS_SECTION_MAIN, d.key, d.def);
    for (const auto& d : kParamHeadKeys) ini.SetValueStringByID(IDS_SECTION_PARAMETERS, d.key, d.def);
    for (int i = 0; i < 4; ++i) {
        ini.SetValueStringByID(IDS_SECTION_PARAMETERS, kDumpAddressKeys[i], L"000000");
        ini.SetValueStringByID(IDS_SECTION_PARAMETERS, kDumpListKeys[i], L"0 : 0");
    }
    for (const auto& d : kParamTailKeys) ini.SetValueStringByID(IDS_SECTION_PARAMETERS, d.key, d.def);
    // Uses def and not loadDef, which is what makes a new file differ from an old one that lacks
    // the key.
    for (const auto& d : kOptionKeys) ini.SetValueStringByID(IDS_SECTION_OPTIONS, d.key, d.def);

    SetDefaultPalettes();
    SetDefaultJoystickParam();
    SetDefaultAYParam();

    for (const auto& d : kIrpsKeys) ini.SetValueStringByID(IDS_SECTION_IRPS, d.key, d.def);
    for (const auto& d : kAzbkKeys) ini.SetValueStringByID(IDS_SECTION_AZBK, d.key, d.def);
    for (unsigned k : kDriveKeys) ini.SetValueStringByID(IDS_SECTION_DRIVES, k, g_EmptyMarker);
}

size_t CConfig::SaveConfigToMemory(std::vector<uint8_t>& out) {
    // The block is copied from the store and not from the fields, so the fields must be written
    // there first. As a side effect this also writes the settings file and shortens the image
    // paths in the fields.
    SaveConfig();
    // A configuration's own section is named after the base section, a dot and the model, for
    // example "Options.BK-0011M".
    const std::wstring dot = L"." + modelName;
    auto over = [&](unsigned id) { return LoadStringW(id) + dot; };
    // A temporary store that just collects the sections and is never given a file name here.
    CIni block;
    // The "Directories" section is left out, so a state file does not carry the folders of the
    // machine it was saved on. ROM modules, palettes, joystick, IRPS and drives go in through
    // their override sections alone. A new section has to be added here to travel with state
    // files.
    const std::wstring sections[] = {
        LoadStringW(IDS_SECTION_MAIN),
        over(IDS_SECTION_ROM_MODULES),
        LoadStringW(IDS_SECTION_PARAMETERS),
        over(IDS_SECTION_PARAMETERS),
        LoadStringW(IDS_SECTION_OPTIONS),
        over(IDS_SECTION_OPTIONS),
        over(IDS_SECTION_PALETTES),
        over(IDS_SECTION_JOYSTICK_PARAMETERS),
        over(IDS_SECTION_IRPS),
        LoadStringW(IDS_SECTION_AZBK),
        over(IDS_SECTION_AZBK),
        over(IDS_SECTION_DRIVES),
    };
    for (const auto& s : sections) block.CopySection(ini, s);
    return block.StoreToMemory(out);
}

bool CConfig::LoadConfigFromMemory(const uint8_t* data, size_t length) {
    // The result is only kept for the caller. The reload goes on even after a malformed line,
    // because whatever was read is already in the store and the fields must match it.
    const bool ok = ini.LoadFromMemory(data, length);
    // The second argument lets the block's "BK model" replace modelName, so the state file decides
    // which configuration's sections are loaded.
    LoadConfig(true, false);
    RebuildInstructionTables();
    return ok;
}
