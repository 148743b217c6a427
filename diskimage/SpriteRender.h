#pragma once
// The sprite viewer's picture without its window: any block of bytes laid
// out as BK video memory, row after row at a chosen width, each byte giving
// 8 screen pixels (the low bits leftmost) through lookup tables built from
// a palette set.
#include <cstddef>
#include <cstdint>
#include <vector>

// Colours are 0x00RRGGBB. A colour BK pixel is a 2-bit code shown two
// screen pixels wide; in black and white each bit is its own pixel (left
// and right pixel of the pair by the code), or, in the half-resolution
// mode, both pixels of a pair show one gray level.
struct SpritePalettes {
    uint32_t color[16][4];
    uint32_t bwLeft[4], bwRight[4];
    uint32_t halfLeft[4], halfRight[4];
};

// The disk-image explorer's fixed set.
const SpritePalettes& ExplorerSpritePalettes();

class CSpriteTables {
public:
    static constexpr int kEntries = 16 * 256 * 8;  // palettes x byte values x pixels
    CSpriteTables() : m_color(kEntries), m_bw(kEntries) {}
    // The black-and-white table comes from the half-resolution palette when
    // `halfResolution`, else from the black-and-white one.
    void Build(const SpritePalettes& palettes, bool halfResolution);
    // The 8 pixels of byte `value` in palette `palette`.
    const uint32_t* Pixels(bool color, int palette, uint8_t value) const {
        return &(color ? m_color : m_bw)[(size_t(palette & 15) * 256 + value) * 8];
    }

private:
    std::vector<uint32_t> m_color, m_bw;
};

// The picture's width for a client width and scale: whole bytes (a multiple
// of 8 pixels), at least one byte.
int SpriteWidth(int clientWidth, int scale);
// Rows needed to show `bytes` bytes at `width` pixels a row.
int SpriteRows(size_t bytes, int width);

// Fills `out` (width x height pixels, top row first) with the bytes in
// order; pixels after the data are black.
void RenderSprites(const CSpriteTables& tables, const uint8_t* data, size_t bytes, bool color, int palette, int width,
                   int height, uint32_t* out);
