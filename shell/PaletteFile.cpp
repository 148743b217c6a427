/*
 * Moves whole palette sets between the global colour tables, the built-in defaults and ini files.
 * A PaletteSet is the common form: loading fills one without touching the globals, and
 * ApplyPaletteSet must be called to make it take effect. Loading and saving use the same section
 * and key ids, which keeps the files readable both ways. Both clear the store's file name once
 * they are done with the file.
 */
#include "shell/PaletteFile.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/ColorText.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "config/Config.h"
#include "config/Ini.h"

// FindPalettePreset recognises a preset by its third colour alone, so that colour must differ
// between the entries.
const PalettePreset kPalettePresets[4] = {
    {IDS_PRESET_GREY, {0xFF000000, 0xFF6B6B6B, 0xFFA9A9A9, 0xFFFFFFFF}},
    {IDS_PRESET_GREEN, {0xFF111B14, 0xFF2E8B57, 0xFF48A36D, 0xFF00FF00}},
    {IDS_PRESET_BLUE, {0xFF03000F, 0xFF3300CC, 0xFF3A00EA, 0xFF0000FF}},
    {IDS_PRESET_AMBER, {0xFF0A0700, 0xFFB57E00, 0xFFFFAE00, 0xFFFFFF00}},
};

// An adaptive palette whose third colour is 0xFF48A36D gives 1, whatever the other three are.
// Index 0 is never compared: it is the answer when nothing else matches.
int FindPalettePreset(const uint32_t adaptive[4]) {
    for (int i = 3; i > 0; --i) {
        if (adaptive[2] == kPalettePresets[i].colors[2]) return i;
    }
    return 0;
}

PaletteSet DefaultPaletteSet() {
    PaletteSet s;
    s.black = kDefaultBWPalette[0];
    s.white = kDefaultBWPalette[1];
    std::copy(std::begin(kDefaultAdaptBWPalette), std::end(kDefaultAdaptBWPalette), s.adaptive);
    for (int p = 0; p < 16; ++p) std::copy(std::begin(kDefaultColorPalettes[p]), std::end(kDefaultColorPalettes[p]), s.colors[p]);
    return s;
}

PaletteSet CurrentPaletteSet() {
    PaletteSet s;
    // Row 0 of the monochrome table is background, foreground, ...
    s.black = g_BWPalette[0][0];
    s.white = g_BWPalette[0][1];
    std::copy(std::begin(g_AdaptBWPalette[0]), std::end(g_AdaptBWPalette[0]), s.adaptive);
    for (int p = 0; p < 16; ++p) std::copy(std::begin(g_ColorPalettes[p]), std::end(g_ColorPalettes[p]), s.colors[p]);
    return s;
}

void ApplyPaletteSet(const PaletteSet& s) {
    const uint32_t b = s.black, f = s.white;
    // The low bit of the index selects the colour in row 0 and the high bit in row 1: index 2 is
    // background in row 0 and foreground in row 1. CurrentPaletteSet relies on entries 0 and 1 of
    // row 0 to get the two colours back.
    const uint32_t row0[4] = {b, f, b, f}, row1[4] = {b, b, f, f};
    for (int i = 0; i < 4; ++i) {
        g_BWPalette[0][i] = row0[i];
        g_BWPalette[1][i] = row1[i];
        // Both rows get the same colours, so reading back row 0 alone loses nothing.
        g_AdaptBWPalette[0][i] = g_AdaptBWPalette[1][i] = s.adaptive[i];
    }
    for (int p = 0; p < 16; ++p) std::copy(std::begin(s.colors[p]), std::end(s.colors[p]), g_ColorPalettes[p]);
}

PaletteFileResult LoadPaletteFile(const std::filesystem::path& path, PaletteSet& out) {
    CIni ini;
    ini.SetIniFileName(path);
    if (!ini.ReadIniFile()) {
        // Read in part (a broken line) still counts as read: what it holds is
        // taken; only a file that cannot be opened is refused here.
        if (ini.GetLastError() == CIni::ErrOpenRead) {
            ini.SetIniFileName({});
            return PaletteFileResult::CannotRead;
        }
    }
    const std::wstring section = LoadStringW(IDS_SECTION_PALETTES);
    // Starting from the defaults lets a file with only some of the keys leave the other palettes
    // at their default colours.
    PaletteSet s = DefaultPaletteSet();
    int found = 0;
    std::wstring v;
    // The parser is handed four colours in each call, so the monochrome pair is padded with zeros
    // and only the first two are taken back.
    uint32_t bw[4] = {s.black, s.white, 0, 0};
    if (ini.FindValue(section, LoadStringW(IDS_KEY_BW_PALETTE), v)) {
        ParseColorList(v, bw);
        ++found;
    }
    s.black = bw[0];
    s.white = bw[1];
    if (ini.FindValue(section, LoadStringW(IDS_KEY_ADAPT_BW_PALETTE), v)) {
        ParseColorList(v, s.adaptive);
        ++found;
    }
    for (unsigned p = 0; p < 16; ++p) {
        // The key ids of the 16 palettes must be consecutive: palette 15 is looked up at the first
        // id plus 15.
        if (ini.FindValue(section, LoadStringW(IDS_KEY_COLOR_PALETTE_00 + p), v)) {
            ParseColorList(v, s.colors[p]);
            ++found;
        }
    }
    // The store was only read: it must never write the user's file back.
    ini.SetIniFileName({});
    // A single key is enough for success. On any other result the caller's set stays as it was.
    if (found == 0) return PaletteFileResult::NoPalette;
    out = s;
    return PaletteFileResult::Ok;
}

PaletteFileResult SavePaletteFile(const std::filesystem::path& path, const PaletteSet& s) {
    CIni ini;
    ini.SetIniFileName(path);
    ini.SetValueStringByID(IDS_SECTION_PALETTES, IDS_KEY_BW_PALETTE,
                           ColorToRgbString(s.black) + L"," + ColorToRgbString(s.white));
    ini.SetValueStringByID(IDS_SECTION_PALETTES, IDS_KEY_ADAPT_BW_PALETTE,
                           ColorsToString(std::span<const uint32_t, 4>(s.adaptive)));
    for (unsigned p = 0; p < 16; ++p)
        ini.SetValueStringByID(IDS_SECTION_PALETTES, IDS_KEY_COLOR_PALETTE_00 + p,
                               ColorsToString(std::span<const uint32_t, 4>(s.colors[p])));
    // The result is taken while the store still has its file name, which is cleared next.
    const bool written = ini.FlushIni();
    // A failed write is not tried again when the store closes.
    ini.SetIniFileName({});
    return written ? PaletteFileResult::Ok : PaletteFileResult::CannotWrite;
}
