// The tables the settings are built from (ROM modules, folders, palettes,
// joystick bindings, AY channels, virtual-key names) and the settings
// object's operations on them and on image paths.
#include <cmath>
#include <span>
#include <system_error>

#include "config/Config.h"
#include "base/ColorText.h"
#include "base/FileNames.h"
#include "base/Host.h"
#include "base/NumberText.h"
#include "base/StringTable.h"
#include "base/Text.h"

// ---------------------------------------------------------------------------
// ROM modules and folders
// ---------------------------------------------------------------------------

std::wstring g_RomFileNames[kRomModuleCount];

// Row n must point at g_RomFileNames[n], because nothing but these pointers ties a key to its name
// slot. The row with key 0 ends the walk in ForEachMissingRom, so it has to stay last and no
// earlier row may have a zero key. The table holds only constants and addresses, so constinit can
// require it to be ready before any dynamic initialisation runs.
constinit const IniPathEntry g_RomModules[kRomModuleCount + 1] = {
    {IDS_KEY_BK10_MONITOR, &g_RomFileNames[0], L"bk10_017_mon.rom"},
    {IDS_KEY_BK10_FOCAL, &g_RomFileNames[1], L"bk10_018_focal.rom"},
    {IDS_KEY_BK10_FOCAL_84, &g_RomFileNames[2], L"bk10_084_focal.rom"},
    {IDS_KEY_BK10_MSTD, &g_RomFileNames[3], L"bk10_019_mstd.rom"},
    {IDS_KEY_BK10_BASIC1, &g_RomFileNames[4], L"bk10_106_basic1.rom"},
    {IDS_KEY_BK10_BASIC2, &g_RomFileNames[5], L"bk10_107_basic2.rom"},
    {IDS_KEY_BK10_BASIC3, &g_RomFileNames[6], L"bk10_108_basic3.rom"},
    {IDS_KEY_BK11_MONITOR_BOS, &g_RomFileNames[7], L"bk11_201_bos.rom"},
    {IDS_KEY_BK11_MONITOR_EXT, &g_RomFileNames[8], L"bk11_202_ext.rom"},
    {IDS_KEY_BK11_MSTD, &g_RomFileNames[9], L"bk11_203_mstd.rom"},
    {IDS_KEY_BK11_BASIC1, &g_RomFileNames[10], L"bk11_198_basic1.rom"},
    {IDS_KEY_BK11_BASIC2, &g_RomFileNames[11], L"bk11_199_basic2.rom"},
    {IDS_KEY_BK11_BASIC3, &g_RomFileNames[12], L"bk11_200_basic3.rom"},
    {IDS_KEY_BK11M_MONITOR_BOS, &g_RomFileNames[13], L"bk11m_324_bos.rom"},
    {IDS_KEY_BK11M_MONITOR_EXT, &g_RomFileNames[14], L"bk11m_325_ext.rom"},
    {IDS_KEY_BK11M_MSTD, &g_RomFileNames[15], L"bk11m_330_mstd.rom"},
    {IDS_KEY_BK11M_BASIC1, &g_RomFileNames[16], L"bk11m_327_basic1.rom"},
    {IDS_KEY_BK11M_BASIC2, &g_RomFileNames[17], L"bk11m_328_basic2.rom"},
    {IDS_KEY_BK11M_BASIC3, &g_RomFileNames[18], L"bk11m_329_basic3.rom"},
    {IDS_KEY_FDD_KNGMD, &g_RomFileNames[19], L"DISK_326.rom"},
    {IDS_KEY_FDD_KNGMD253, &g_RomFileNames[20], L"DISK_253.rom"},
    {IDS_KEY_FDD_A16M, &g_RomFileNames[21], L"DISK_A16M_v2.41.rom"},
    {IDS_KEY_FDD_SMK512, &g_RomFileNames[22], L"DISK_SMK512_v2.05.rom"},
    {IDS_KEY_FDD_SAMARA, &g_RomFileNames[23], L"DISK_SAMARA_HDD+FIS.rom"},
    {IDS_KEY_BK10_OPTOK, &g_RomFileNames[24], L"DISK_OPTOK.rom"},
    {IDS_KEY_BK11_OPTIONAL_PAGE12_1, &g_RomFileNames[25], L"<empty>"},
    {IDS_KEY_BK11_OPTIONAL_PAGE12_2, &g_RomFileNames[26], L"<empty>"},
    {IDS_KEY_BK11_OPTIONAL_PAGE13_1, &g_RomFileNames[27], L"<empty>"},
    {IDS_KEY_BK11_OPTIONAL_PAGE13_2, &g_RomFileNames[28], L"<empty>"},
    {IDS_KEY_BK10_OPTIONAL_MSTD, &g_RomFileNames[29], L"<empty>"},
    {0, nullptr, nullptr},
};

// These start out empty. ForEachMissingRom reads g_RomFolder and the image path functions read
// g_ImgFolder, so both need their values before those calls. Joining a relative path to an empty
// folder leaves it relative, and it then resolves against the working directory.
std::filesystem::path g_ProgramsFolder, g_ToolsFolder, g_MemoryFolder, g_UserSavesFolder, g_TapesFolder,
    g_ScriptsFolder, g_RomFolder, g_ImgFolder, g_ScreenshotsFolder;

// Laid out like g_RomModules: a key, the global it belongs to and a folder name, closed by a row
// with key 0.
constinit const IniFolderEntry g_Folders[kFolderCount + 1] = {
    {IDS_KEY_PROGRAM_DIRECTORY, &g_ProgramsFolder, L"Bin"},
    {IDS_KEY_TOOLS_DIRECTORY, &g_ToolsFolder, L"Tools"},
    {IDS_KEY_MEMORY_DIRECTORY, &g_MemoryFolder, L"Memory"},
    {IDS_KEY_USER_SAVES_DIRECTORY, &g_UserSavesFolder, L"UserSaves"},
    {IDS_KEY_TAPES_DIRECTORY, &g_TapesFolder, L"Tapes"},
    {IDS_KEY_SCRIPTS_DIRECTORY, &g_ScriptsFolder, L"Scripts"},
    {IDS_KEY_ROM_DIRECTORY, &g_RomFolder, L"ROM"},
    {IDS_KEY_IMG_DIRECTORY, &g_ImgFolder, L"Img"},
    {IDS_KEY_SCREENSHOTS_DIRECTORY, &g_ScreenshotsFolder, L"Screenshots"},
    {0, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Machine configurations and the ROM check
// ---------------------------------------------------------------------------

int CConfig::FindBKModel() {
    // A match sets modelIndex, which GetBKModelDescription later relies on. When no name matches,
    // the function returns index 1 but leaves modelIndex and modelName as they were, so the
    // returned value and the member can differ after a miss.
    for (int i = 0; i < kBKModelCount; ++i) {
        if (modelName == g_BKModels[i].name) {
            modelIndex = i;
            modelName = g_BKModels[i].name;
            return i;
        }
    }
    return 1;
}

std::wstring CConfig::GetBKModelDescription() const {
    // An index outside g_BKModels gives an empty text instead of a read past the table. A titleId
    // of 0 marks a model without a description and also gives an empty text.
    if (modelIndex < 0 || modelIndex >= kBKModelCount) return {};
    const unsigned id = g_BKModels[modelIndex].titleId;
    return id ? LoadStringW(id) : std::wstring();
}

// Calls f once for each module that cannot be found, in table order. An empty path tells f that no
// name is set at all; a non-empty one is the full path that was looked for. CheckRomModules picks
// its message by that difference.
void CConfig::ForEachMissingRom(const std::function<void(unsigned, const std::filesystem::path&)>& f) const {
    for (const IniPathEntry* r = g_RomModules; r->key; ++r) {
        const std::wstring& v = *r->value;
        if (v.empty()) {
            f(r->key, {});
            continue;
        }
        // The marker stands for a slot left unfilled on purpose, so it is not reported, unlike an
        // empty value.
        if (IsEmptyMarker(v)) continue;
        // If the value is an absolute path, operator/ drops g_RomFolder and uses the value alone,
        // so a ROM may lie outside the folder.
        const std::filesystem::path p = g_RomFolder / WideToPath(v);
        // With an error_code, exists reports a failure as false instead of throwing, so a path
        // that cannot be examined counts as missing.
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) f(r->key, p);
    }
}

// Goes through the whole table rather than stopping at the first gap, so the user gets one message
// for each missing module. With no handler it still returns the right result, only silently.
bool CConfig::CheckRomModules(const ErrorHandler& onError) {
    bool ok = true;
    ForEachMissingRom([&](unsigned key, const std::filesystem::path& file) {
        ok = false;
        if (!onError) return;
        // With no path to show, the message names the setting's key; otherwise it quotes the path
        // that was tried.
        if (file.empty()) onError(LoadStringW(IDS_ROM_NOT_SET) + L" '" + LoadStringW(key) + L"'");
        else onError(LoadStringW(IDS_ROM_MISSING) + L" '" + PathToWide(file) + L"'");
    });
    return ok;
}

// ---------------------------------------------------------------------------
// Image paths
// ---------------------------------------------------------------------------

namespace {
bool IsMarker(const std::filesystem::path& p) { return IsEmptyMarker(PathToWide(p)); }

// "C:\..." or "\\server\...": written by the Windows program, never a path here.
bool IsWindowsPath(std::wstring_view v) {
    // A letter and a colon are enough, so "C:disk.img" matches as well as "C:\disk.img". A single
    // leading backslash does not match.
    return (v.size() >= 2 && v[1] == L':' && ((v[0] >= L'A' && v[0] <= L'Z') || (v[0] >= L'a' && v[0] <= L'z'))) ||
           (v.size() >= 2 && v[0] == L'\\' && v[1] == L'\\');
}
}  // namespace

std::filesystem::path CConfig::MakeFullImagePath(const std::filesystem::path& p) {
    // The marker must not be joined to the folder, or it would turn into an ordinary file path and
    // no longer read as "no image".
    if (IsMarker(p) || p.is_absolute()) return p;
    return g_ImgFolder / p;
}

// The reverse of MakeFullImagePath for files below g_ImgFolder; other paths come back unchanged.
// The comparison is purely textual: links and ".." are not resolved.
std::filesystem::path CConfig::MakeShortImagePath(const std::filesystem::path& p) {
    if (IsMarker(p) || !p.has_parent_path()) return p;
    const std::string& s = p.native();
    const std::string& img = g_ImgFolder.native();
    // With the folder "/a/Img" and the path "/a/Img/disk.img", the first 6 characters agree, s[6]
    // is '/', and substr(7) gives "disk.img". The slash test keeps "/a/Img2/disk.img" from
    // matching, and the size test ensures that at least one character is left after the slash. A
    // match needs g_ImgFolder to be held without a trailing slash.
    if (!img.empty() && s.size() > img.size() + 1 && s.compare(0, img.size(), img) == 0 && s[img.size()] == '/')
        return std::filesystem::path(s.substr(img.size() + 1));
    return p;
}

std::filesystem::path CConfig::CheckImagePath(std::wstring_view value) {
    // An empty value would name the images folder itself; a Windows path
    // cannot exist here. Both read as no image; the file keeps the text
    // until the next save.
    if (value.empty() || IsEmptyMarker(value) || IsWindowsPath(value)) return WideToPath(g_EmptyMarker);
    // From here on the value is a full path: a relative one is looked up below g_ImgFolder, an
    // absolute one is taken as it is.
    const std::filesystem::path f = MakeFullImagePath(WideToPath(value));
    std::error_code ec;
    // status follows symbolic links, so a link to an image is accepted and a dangling link is
    // treated as a missing file. The error_code form keeps a failure from throwing while the
    // settings are read.
    const auto st = std::filesystem::status(f, ec);
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st)) return WideToPath(g_EmptyMarker);
    return f;
}

namespace {
// A number outside 1 to 3 selects entry 0, so the array index stays within 0 to 3 whatever the
// caller passes.
int DriveIndex(int drive) { return (drive >= 1 && drive <= 3) ? drive : 0; }
}  // namespace

// Entries are stored in short form by SetDriveImage and expanded only here, so a relative entry
// follows g_ImgFolder when that changes.
std::filesystem::path CConfig::GetDriveImage(int drive) const {
    return MakeFullImagePath(driveImages[DriveIndex(drive)]);
}

// Shortens again although SetDriveImage has already done so: an entry put into driveImages by
// another route may still be a full path, and a short one passes through unchanged.
std::wstring CConfig::GetShortDriveImage(int drive) const {
    return PathToWide(MakeShortImagePath(driveImages[DriveIndex(drive)]));
}

void CConfig::SetDriveImage(int drive, const std::filesystem::path& p) {
    driveImages[DriveIndex(drive)] = MakeShortImagePath(p);
}

// Disk 1 selects the second entry; every other number selects the first.
void CConfig::SetHDDImage(int disk, const std::filesystem::path& p) { hddImages[disk == 1 ? 1 : 0] = MakeShortImagePath(p); }

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

uint32_t g_ColorPalettes[16][4];
// LoadPalettes parses row 0 and copies it to row 1. Only row 0 is saved.
uint32_t g_AdaptBWPalette[2][4];
// Both rows are built from just two colours. The first two entries of row 0 are that pair, and
// SavePalettes depends on finding it there.
uint32_t g_BWPalette[2][4];

namespace {
std::wstring BWText(uint32_t b, uint32_t f) { return ColorToRgbString(b) + L"," + ColorToRgbString(f); }
// The parameter is really a pointer, despite the [4], so the count has to be given to the span by
// hand and callers must pass four readable colours.
std::wstring FourText(const uint32_t c[4]) { return ColorsToString(std::span<const uint32_t, 4>(c, 4)); }
}  // namespace

// Hands the defaults to ini as text and does not touch the palette arrays. Those change only when
// LoadPalettes runs.
void CConfig::SetDefaultPalettes() {
    ini.SetValueStringByID(IDS_SECTION_PALETTES, IDS_KEY_BW_PALETTE, BWText(kDefaultBWPalette[0], kDefaultBWPalette[1]));
    ini.SetValueStringByID(IDS_SECTION_PALETTES, IDS_KEY_ADAPT_BW_PALETTE, FourText(kDefaultAdaptBWPalette));
    // The sixteen palette keys are reached by adding p to the first one, so their resource IDs
    // must be consecutive.
    for (unsigned p = 0; p < 16; ++p)
        ini.SetValueStringByID(IDS_SECTION_PALETTES, IDS_KEY_COLOR_PALETTE_00 + p, FourText(kDefaultColorPalettes[p]));
}

void CConfig::LoadPalettes(std::wstring_view config) {
    // Slots the text holds no colour for keep what they had.
    uint32_t bw[4] = {g_BWPalette[0][0], g_BWPalette[0][1], 0, 0};
    // Parsed into a local array because g_BWPalette does not hold a plain list of four colours.
    // Only bw[0] and bw[1] are used afterwards; the other two merely fill out the list.
    ParseColorList(
        ini.GetValueStringEx(config, IDS_SECTION_PALETTES, IDS_KEY_BW_PALETTE, BWText(kDefaultBWPalette[0], kDefaultBWPalette[1])),
        bw);
    ParseColorList(
        ini.GetValueStringEx(config, IDS_SECTION_PALETTES, IDS_KEY_ADAPT_BW_PALETTE, FourText(kDefaultAdaptBWPalette)),
        g_AdaptBWPalette[0]);
    for (unsigned p = 0; p < 16; ++p)
        ParseColorList(ini.GetValueStringEx(config, IDS_SECTION_PALETTES, IDS_KEY_COLOR_PALETTE_00 + p,
                                            FourText(kDefaultColorPalettes[p])),
                       g_ColorPalettes[p]);
    const uint32_t b = bw[0], f = bw[1];
    // Row 0 picks its colour by the low bit of the index and row 1 by the high bit. Index 2 is
    // binary 10, so row0[2] is b and row1[2] is f. Row 0 must keep starting with b, f, since
    // SavePalettes reads the pair back from there.
    const uint32_t row0[4] = {b, f, b, f}, row1[4] = {b, b, f, f};
    for (int i = 0; i < 4; ++i) {
        g_BWPalette[0][i] = row0[i];
        g_BWPalette[1][i] = row1[i];
        g_AdaptBWPalette[1][i] = g_AdaptBWPalette[0][i];
    }
}

// Writes only what cannot be derived: the two base colours, row 0 of g_AdaptBWPalette and the
// sixteen colour palettes. LoadPalettes rebuilds the other rows.
void CConfig::SavePalettes(std::wstring_view config) {
    ini.SetValueStringEx(config, IDS_SECTION_PALETTES, IDS_KEY_BW_PALETTE, BWText(g_BWPalette[0][0], g_BWPalette[0][1]),
                         false);
    ini.SetValueStringEx(config, IDS_SECTION_PALETTES, IDS_KEY_ADAPT_BW_PALETTE, FourText(g_AdaptBWPalette[0]), false);
    for (unsigned p = 0; p < 16; ++p)
        ini.SetValueStringEx(config, IDS_SECTION_PALETTES, IDS_KEY_COLOR_PALETTE_00 + p, FourText(g_ColorPalettes[p]),
                             false);
}

// ---------------------------------------------------------------------------
// Joystick
// ---------------------------------------------------------------------------

const JoystickBinding g_JoystickDefaults[8] = {
    {L"VK_UP", 38, 0x48, 0x0001},   {L"VK_RIGHT", 39, 0x4D, 0x0002}, {L"VK_DOWN", 40, 0x50, 0x0004},
    {L"VK_LEFT", 37, 0x4B, 0x0008}, {L"VK_HOME", 36, 0x47, 0x0020},  {L"VK_PRIOR", 33, 0x49, 0x0040},
    {L"VK_END", 35, 0x4F, 0x0010},  {L"VK_NEXT", 34, 0x51, 0x0080},
};

namespace {

// "VK_UP : #00000048 : 000001"
std::wstring BindingText(const JoystickBinding& b) {
    // vkCode is not written. ParseBinding gets it back from the name, so a name must be one that
    // FindVKeyName knows or the binding will be refused on loading.
    return b.name + L" : " + ColorToHexString(static_cast<uint32_t>(b.scanCode)) + L" : " + WordToOctalString(b.mask);
}

// Strips spaces and the characters from tab to carriage return at both ends. The result is a view
// into the caller's text, so it must not outlive that text; a text of blanks only gives an empty
// view.
std::wstring_view TrimBlanks(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || (s.front() >= L'\t' && s.front() <= L'\r'))) s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || (s.back() >= L'\t' && s.back() <= L'\r'))) s.remove_suffix(1);
    return s;
}

// The -1 for any other character is what ends the digit loop in ParseBinding.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads "name : #scan : mask". False for a text that lacks a part or whose
// name is not a virtual-key name; the caller then keeps the default.
bool ParseBinding(std::wstring_view text, JoystickBinding& out) {
    text = TrimBlanks(text);
    const size_t c1 = text.find(L':');
    if (c1 == std::wstring_view::npos) return false;
    // Only the first two colons separate parts. A third one falls into the mask text, where
    // reading stops at the first character that is not an octal digit.
    const size_t c2 = text.find(L':', c1 + 1);
    if (c2 == std::wstring_view::npos) return false;
    const std::wstring_view name = TrimBlanks(text.substr(0, c1));
    const std::wstring_view scan = TrimBlanks(text.substr(c1 + 1, c2 - c1 - 1));
    const std::wstring_view mask = TrimBlanks(text.substr(c2 + 1));
    const int code = FindVKeyName(name);
    // Code 0 is a valid result, belonging to "vk_nullable", so only a negative code means an
    // unknown name.
    if (code < 0) return false;
    uint32_t scanCode = 0;
    // A scan part without a leading '#' is accepted and leaves the scan code at 0, while a '#'
    // with no hex digit after it rejects the whole binding.
    if (!scan.empty() && scan[0] == L'#') {
        size_t i = 1;
        if (i >= scan.size() || HexValue(scan[i]) < 0) return false;
        // Each digit moves the earlier ones up four bits, so "#00000048" gives 0x48. Beyond eight
        // digits the highest ones are shifted out, and text after the digits is ignored.
        for (; i < scan.size() && HexValue(scan[i]) >= 0; ++i) scanCode = (scanCode << 4) | static_cast<uint32_t>(HexValue(scan[i]));
    }
    uint32_t m = 0;
    // Octal, three bits per digit: "000040" gives 32, which is 0x0020. An empty mask gives 0, and
    // the cast below keeps only the low 16 bits.
    for (size_t i = 0; i < mask.size() && mask[i] >= L'0' && mask[i] <= L'7'; ++i) m = (m << 3) | static_cast<uint32_t>(mask[i] - L'0');
    // out is written only after every check has passed, so a refused text leaves it unchanged.
    out.name.assign(name);
    out.vkCode = code;
    out.scanCode = static_cast<int32_t>(scanCode);
    out.mask = static_cast<uint16_t>(m);
    return true;
}
}  // namespace

// Sets both the joystick array and the ini text, so the defaults apply at once without a
// LoadJoystickParam call.
void CConfig::SetDefaultJoystickParam() {
    for (int i = 0; i < 8; ++i) {
        joystick[i] = g_JoystickDefaults[i];
        // The eight keys are addressed as offsets from IDS_KEY_JOYSTICK_UP, so their IDs must be
        // consecutive and in the order of g_JoystickDefaults: up, right, down, left, home, prior,
        // end, next.
        ini.SetValueStringByID(IDS_SECTION_JOYSTICK_PARAMETERS, IDS_KEY_JOYSTICK_UP + static_cast<unsigned>(i),
                               BindingText(g_JoystickDefaults[i]));
    }
}

void CConfig::LoadJoystickParam(std::wstring_view config) {
    for (int i = 0; i < 8; ++i) {
        const std::wstring v =
            ini.GetValueStringEx(config, IDS_SECTION_JOYSTICK_PARAMETERS,
                                 IDS_KEY_JOYSTICK_UP + static_cast<unsigned>(i), BindingText(g_JoystickDefaults[i]));
        // The fallback is per entry: one unreadable binding gets its own default and the other
        // seven keep what was read.
        if (!ParseBinding(v, joystick[i])) joystick[i] = g_JoystickDefaults[i];
    }
}

void CConfig::SaveJoystickParam(std::wstring_view config) {
    for (int i = 0; i < 8; ++i)
        ini.SetValueStringEx(config, IDS_SECTION_JOYSTICK_PARAMETERS, IDS_KEY_JOYSTICK_UP + static_cast<unsigned>(i),
                             BindingText(joystick[i]), false);
}

// ---------------------------------------------------------------------------
// AY channels
// ---------------------------------------------------------------------------

namespace {
// Percentages for the left side. The right side gets the rest of 100, so the three channels come
// out as 95/5, 50/50 and 5/95.
constexpr int32_t kDefaultLeftPan[3] = {95, 50, 5};
// The first index is the chip and the second the channel. Listing every key spares the code from
// relying on consecutive IDs here.
constexpr unsigned kPanKeys[2][3] = {
    {IDS_KEY_AY_CHANNEL_A_PAN_LEFT, IDS_KEY_AY_CHANNEL_B_PAN_LEFT, IDS_KEY_AY_CHANNEL_C_PAN_LEFT},
    {IDS_KEY_AY2_CHANNEL_A_PAN_LEFT, IDS_KEY_AY2_CHANNEL_B_PAN_LEFT, IDS_KEY_AY2_CHANNEL_C_PAN_LEFT}};
constexpr unsigned kVolKeys[2][3] = {
    {IDS_KEY_AY_CHANNEL_A_VOLUME, IDS_KEY_AY_CHANNEL_B_VOLUME, IDS_KEY_AY_CHANNEL_C_VOLUME},
    {IDS_KEY_AY2_CHANNEL_A_VOLUME, IDS_KEY_AY2_CHANNEL_B_VOLUME, IDS_KEY_AY2_CHANNEL_C_VOLUME}};
}  // namespace

// Changes only the values in memory; nothing is passed to ini.
void CConfig::SetDefaultAYParam() {
    for (auto& b : ayVolPan) {
        for (int ch = 0; ch < 3; ++ch) {
            b.leftPan[ch] = kDefaultLeftPan[ch];
            b.rightPan[ch] = 100 - kDefaultLeftPan[ch];
            b.volume[ch] = 1.0;
        }
    }
}

void CConfig::LoadAYParam(std::wstring_view config) {
    for (int chip = 0; chip < 2; ++chip) {
        for (int ch = 0; ch < 3; ++ch) {
            int left = ini.GetValueIntEx(config, IDS_SECTION_PARAMETERS, kPanKeys[chip][ch], kDefaultLeftPan[ch]);
            // A value out of range is replaced by the channel's default, not clamped: 120 for the
            // first channel becomes 95, not 100.
            if (left < 0 || left > 100) left = kDefaultLeftPan[ch];
            ayVolPan[chip].leftPan[ch] = left;
            // The right pan is always derived, which keeps the two sides adding up to 100 and lets
            // SaveAYParam store the left one alone.
            ayVolPan[chip].rightPan[ch] = 100 - left;
        }
        for (int ch = 0; ch < 3; ++ch) LoadAYVolume(config, kVolKeys[chip][ch], ayVolPan[chip].volume[ch]);
    }
}

void CConfig::SaveAYParam(std::wstring_view config) {
    for (int chip = 0; chip < 2; ++chip) {
        for (int ch = 0; ch < 3; ++ch)
            ini.SetValueIntEx(config, IDS_SECTION_PARAMETERS, kPanKeys[chip][ch], ayVolPan[chip].leftPan[ch], false);
        for (int ch = 0; ch < 3; ++ch) ini.SetValueFloatEx(config, kVolKeys[chip][ch], ayVolPan[chip].volume[ch]);
    }
}

void CConfig::LoadAYVolume(std::wstring_view config, unsigned key, std::atomic<double>& volume) {
    // The default text comes from CIni::FormatFloat, the counterpart of the ParseFloat call below,
    // so it is in the same number format as a stored value.
    const std::wstring v = ini.GetValueStringEx(config, IDS_SECTION_PARAMETERS, key, CIni::FormatFloat(1.0));
    // An empty value means full volume and is not parsed. The number stays in a local until it has
    // been checked, so another thread reading the atomic never sees an unchecked value.
    const double d = v.empty() ? 1.0 : CIni::ParseFloat(v);
    // Out of range, and not a number at all ("nan"), fall back to full volume.
    volume = (d >= 0.0 && d <= 1.0) ? d : 1.0;
}

// ---------------------------------------------------------------------------
// Virtual-key names
// ---------------------------------------------------------------------------

namespace {
// Writes the low byte as exactly two upper-case digits, so 0x0A becomes "0A". FindVKeyName
// compares exactly, so the case of the digits is part of the name.
std::wstring HexCode(const wchar_t* prefix, int code) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring s = prefix;
    s += kDigits[(code >> 4) & 15];
    s += kDigits[code & 15];
    return s;
}

// Fills all 256 slots from the list, the computed ranges and the two groups of left-over codes. No
// slot may stay empty: FindVKeyName would match an empty name to it, and ParseBinding would then
// accept a binding without a name.
std::array<std::wstring, 256> BuildVKeyNames() {
    std::array<std::wstring, 256> n;
    const struct {
        int code;
        const wchar_t* name;
    } named[] = {
        {0x01, L"VK_LBUTTON"}, {0x02, L"VK_RBUTTON"}, {0x03, L"VK_CANCEL"}, {0x04, L"VK_MBUTTON"},
        {0x05, L"VK_XBUTTON1"}, {0x06, L"VK_XBUTTON2"}, {0x08, L"VK_BACK"}, {0x09, L"VK_TAB"},
        {0x0C, L"VK_CLEAR"}, {0x0D, L"VK_RETURN"}, {0x10, L"VK_SHIFT"}, {0x11, L"VK_CONTROL"},
        {0x12, L"VK_MENU"}, {0x13, L"VK_PAUSE"}, {0x14, L"VK_CAPITAL"}, {0x15, L"VK_KANA"},
        {0x17, L"VK_JUNJA"}, {0x18, L"VK_FINAL"}, {0x19, L"VK_HANJA"}, {0x1B, L"VK_ESCAPE"},
        {0x1C, L"VK_CONVERT"}, {0x1D, L"VK_NONCONVERT"}, {0x1E, L"VK_ACCEPT"}, {0x1F, L"VK_MODECHANGE"},
        {0x20, L"VK_SPACE"}, {0x21, L"VK_PRIOR"}, {0x22, L"VK_NEXT"}, {0x23, L"VK_END"},
        {0x24, L"VK_HOME"}, {0x25, L"VK_LEFT"}, {0x26, L"VK_UP"}, {0x27, L"VK_RIGHT"},
        {0x28, L"VK_DOWN"}, {0x29, L"VK_SELECT"}, {0x2A, L"VK_PRINT"}, {0x2B, L"VK_EXECUTE"},
        {0x2C, L"VK_SNAPSHOT"}, {0x2D, L"VK_INSERT"}, {0x2E, L"VK_DELETE"}, {0x2F, L"VK_HELP"},
        {0x5B, L"VK_LWIN"}, {0x5C, L"VK_RWIN"}, {0x5D, L"VK_APPS"}, {0x5F, L"VK_SLEEP"},
        {0x6A, L"VK_MULTIPLY"}, {0x6B, L"VK_ADD"}, {0x6C, L"VK_SEPARATOR"}, {0x6D, L"VK_SUBTRACT"},
        {0x6E, L"VK_DECIMAL"}, {0x6F, L"VK_DIVIDE"},
        {0x88, L"VK_NAVIGATION_VIEW"}, {0x89, L"VK_NAVIGATION_MENU"}, {0x8A, L"VK_NAVIGATION_UP"},
        {0x8B, L"VK_NAVIGATION_DOWN"}, {0x8C, L"VK_NAVIGATION_LEFT"}, {0x8D, L"VK_NAVIGATION_RIGHT"},
        {0x8E, L"VK_NAVIGATION_ACCEPT"}, {0x8F, L"VK_NAVIGATION_CANCEL"},
        {0x90, L"VK_NUMLOCK"}, {0x91, L"VK_SCROLL"}, {0x92, L"VK_OEM_NEC_EQUAL"}, {0x93, L"VK_OEM_FJ_MASSHOU"},
        {0x94, L"VK_OEM_FJ_TOUROKU"}, {0x95, L"VK_OEM_FJ_LOYA"}, {0x96, L"VK_OEM_FJ_ROYA"},
        {0xA0, L"VK_LSHIFT"}, {0xA1, L"VK_RSHIFT"}, {0xA2, L"VK_LCONTROL"}, {0xA3, L"VK_RCONTROL"},
        {0xA4, L"VK_LMENU"}, {0xA5, L"VK_RMENU"}, {0xA6, L"VK_BROWSER_BACK"}, {0xA7, L"VK_BROWSER_FORWARD"},
        {0xA8, L"VK_BROWSER_REFRESH"}, {0xA9, L"VK_BROWSER_STOP"}, {0xAA, L"VK_BROWSER_SEARCH"},
        {0xAB, L"VK_BROWSER_FAVORITES"}, {0xAC, L"VK_BROWSER_HOME"}, {0xAD, L"VK_VOLUME_MUTE"},
        {0xAE, L"VK_VOLUME_DOWN"}, {0xAF, L"VK_VOLUME_UP"}, {0xB0, L"VK_MEDIA_NEXT_TRACK"},
        {0xB1, L"VK_MEDIA_PREV_TRACK"}, {0xB2, L"VK_MEDIA_STOP"}, {0xB3, L"VK_MEDIA_PLAY_PAUSE"},
        {0xB4, L"VK_LAUNCH_MAIL"}, {0xB5, L"VK_LAUNCH_MEDIA_SELECT"}, {0xB6, L"VK_LAUNCH_APP1"},
        {0xB7, L"VK_LAUNCH_APP2"}, {0xBA, L"VK_OEM_1"}, {0xBB, L"VK_OEM_PLUS"}, {0xBC, L"VK_OEM_COMMA"},
        {0xBD, L"VK_OEM_MINUS"}, {0xBE, L"VK_OEM_PERIOD"}, {0xBF, L"VK_OEM_2"}, {0xC0, L"VK_OEM_3"},
        {0xC3, L"VK_GAMEPAD_A"}, {0xC4, L"VK_GAMEPAD_B"}, {0xC5, L"VK_GAMEPAD_X"}, {0xC6, L"VK_GAMEPAD_Y"},
        {0xC7, L"VK_GAMEPAD_RIGHT_SHOULDER"}, {0xC8, L"VK_GAMEPAD_LEFT_SHOULDER"},
        {0xC9, L"VK_GAMEPAD_LEFT_TRIGGER"}, {0xCA, L"VK_GAMEPAD_RIGHT_TRIGGER"}, {0xCB, L"VK_GAMEPAD_DPAD_UP"},
        {0xCC, L"VK_GAMEPAD_DPAD_DOWN"}, {0xCD, L"VK_GAMEPAD_DPAD_LEFT"}, {0xCE, L"VK_GAMEPAD_DPAD_RIGHT"},
        {0xCF, L"VK_GAMEPAD_MENU"}, {0xD0, L"VK_GAMEPAD_VIEW"}, {0xD1, L"VK_GAMEPAD_LEFT_THUMBSTICK_BUTTON"},
        {0xD2, L"VK_GAMEPAD_RIGHT_THUMBSTICK_BUTTON"}, {0xD3, L"VK_GAMEPAD_LEFT_THUMBSTICK_UP"},
        {0xD4, L"VK_GAMEPAD_LEFT_THUMBSTICK_DOWN"}, {0xD5, L"VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT"},
        {0xD6, L"VK_GAMEPAD_LEFT_THUMBSTICK_LEFT"}, {0xD7, L"VK_GAMEPAD_RIGHT_THUMBSTICK_UP"},
        {0xD8, L"VK_GAMEPAD_RIGHT_THUMBSTICK_DOWN"}, {0xD9, L"VK_GAMEPAD_RIGHT_THUMBSTICK_RIGHT"},
        {0xDA, L"VK_GAMEPAD_RIGHT_THUMBSTICK_LEFT"}, {0xDB, L"VK_OEM_4"}, {0xDC, L"VK_OEM_5"},
        {0xDD, L"VK_OEM_6"}, {0xDE, L"VK_OEM_7"}, {0xDF, L"VK_OEM_8"}, {0xE1, L"VK_OEM_AX"},
        {0xE2, L"VK_OEM_102"}, {0xE3, L"VK_ICO_HELP"}, {0xE4, L"VK_ICO_00"}, {0xE5, L"VK_PROCESSKEY"},
        {0xE6, L"VK_ICO_CLEAR"}, {0xE7, L"VK_PACKET"}, {0xE9, L"VK_OEM_RESET"}, {0xEA, L"VK_OEM_JUMP"},
        {0xEB, L"VK_OEM_PA1"}, {0xEC, L"VK_OEM_PA2"}, {0xED, L"VK_OEM_PA3"}, {0xEE, L"VK_OEM_WSCTRL"},
        {0xEF, L"VK_OEM_CUSEL"}, {0xF0, L"VK_OEM_ATTN"}, {0xF1, L"VK_OEM_FINISH"}, {0xF2, L"VK_OEM_COPY"},
        {0xF3, L"VK_OEM_AUTO"}, {0xF4, L"VK_OEM_ENLW"}, {0xF5, L"VK_OEM_BACKTAB"}, {0xF6, L"VK_ATTN"},
        {0xF7, L"VK_CRSEL"}, {0xF8, L"VK_EXSEL"}, {0xF9, L"VK_EREOF"}, {0xFA, L"VK_PLAY"},
        {0xFB, L"VK_ZOOM"}, {0xFC, L"VK_NONAME"}, {0xFD, L"VK_PA1"}, {0xFE, L"VK_OEM_CLEAR"},
    };
    for (const auto& e : named) n[static_cast<size_t>(e.code)] = e.name;
    n[0] = L"vk_nullable";
    // One pass covers the digit row and the numeric pad: d = 7 sets 0x37 to "VK_7" and 0x67 to
    // "VK_NUMPAD7".
    for (int d = 0; d < 10; ++d) {
        n[static_cast<size_t>(0x30 + d)] = L"VK_" + std::wstring(1, static_cast<wchar_t>(L'0' + d));
        n[static_cast<size_t>(0x60 + d)] = L"VK_NUMPAD" + std::wstring(1, static_cast<wchar_t>(L'0' + d));
    }
    for (int l = 0; l < 26; ++l) n[static_cast<size_t>(0x41 + l)] = L"VK_" + std::wstring(1, static_cast<wchar_t>(L'A' + l));
    // f counts from 1, so the base is one below the first function key: F1 lands on 0x70 and F24
    // on 0x87, just before the listed 0x88.
    for (int f = 1; f <= 24; ++f) n[static_cast<size_t>(0x6F + f)] = L"VK_F" + std::to_wstring(f);
    // This list and the next cover the codes that have no name above. They get a name with their
    // hex value, so they too can be saved and found again.
    for (int c : {0x07, 0x0A, 0x0B, 0x5E, 0xB8, 0xB9, 0xC1, 0xC2, 0xE0, 0xFF})
        n[static_cast<size_t>(c)] = HexCode(L"vk_reserved_0x", c);
    for (int c : {0x0E, 0x0F, 0x16, 0x1A, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x97, 0x98, 0x99, 0x9A, 0x9B,
                  0x9C, 0x9D, 0x9E, 0x9F, 0xE8})
        n[static_cast<size_t>(c)] = HexCode(L"vk_unassigned_0x", c);
    return n;
}
}  // namespace

const std::array<std::wstring, 256>& VKeyNames() {
    // Built on the first call and exactly once, even if several threads arrive together. This also
    // lets code that runs during static initialisation use the table, and the returned reference
    // stays valid until the statics are destroyed at exit.
    static const std::array<std::wstring, 256> names = BuildVKeyNames();
    return names;
}

// The slot index is the key code, so "VK_UP" returns 38 (0x26). The match is exact and
// case-sensitive, by a linear search, and -1 means that no slot has the name.
int FindVKeyName(std::wstring_view name) {
    const auto& n = VKeyNames();
    for (size_t i = 0; i < n.size(); ++i)
        if (n[i] == name) return static_cast<int>(i);
    return -1;
}
