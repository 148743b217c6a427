#pragma once
// The screen's palettes as one value, and palette files (.bkp).
//
// A palette file is an INI text with one section "Palettes" holding the
// same 18 keys, in the same value form, as the settings file's section:
// "BW Palette" (background and foreground of the monochrome pair), "Adapt
// BW Palette" and "Color Palette 00" to "Color Palette 15". A file that
// lacks some of the keys gives those their default colours; a file that
// cannot be read, or holds no palette key at all, is refused whole, so a
// wrong file never wipes the palettes.
#include <cstdint>
#include <filesystem>

// Colours are 0xAARRGGBB with alpha 0xFF.
struct PaletteSet {
    uint32_t black = 0, white = 0;  // the monochrome background and foreground
    uint32_t adaptive[4] = {};      // the adaptive monochrome palette
    uint32_t colors[16][4] = {};    // the BK-0011 colour palettes
};

PaletteSet DefaultPaletteSet();
// The palettes the screen draws with now, and setting them (both rows of
// the monochrome tables are built from the set; the screen's colour
// tables are rebuilt by the caller).
PaletteSet CurrentPaletteSet();
void ApplyPaletteSet(const PaletteSet& set);

enum class PaletteFileResult { Ok, CannotRead, NoPalette, CannotWrite };
// `out` is changed only with Ok.
PaletteFileResult LoadPaletteFile(const std::filesystem::path& path, PaletteSet& out);
// The file is written whole or not at all (an older file of the name stays).
PaletteFileResult SavePaletteFile(const std::filesystem::path& path, const PaletteSet& set);

// The presets of the adaptive palette: the string id of the name and the
// four colours.
struct PalettePreset {
    unsigned name;
    uint32_t colors[4];
};
extern const PalettePreset kPalettePresets[4];
// The preset an adaptive palette was made from, told by its third colour;
// 0 (grey) when it is none of the others.
int FindPalettePreset(const uint32_t adaptive[4]);
