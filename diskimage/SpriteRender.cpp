// Bytes to sprite pixels.
#include "diskimage/SpriteRender.h"

#include <cstring>

// The set is built on the first call and shared by reference afterwards. In the black-and-white
// rows the left pixel follows the low bit of the code and the right pixel the high bit, so code 1
// is white then black. The two half-resolution rows are equal, which gives both pixels of a pair
// the same gray.
const SpritePalettes& ExplorerSpritePalettes() {
    static const SpritePalettes p = {
        {
            {0x000000, 0x0000FF, 0x00FF00, 0xFF0000}, {0x000000, 0xFFFF00, 0xFF00FF, 0xFF0000},
            {0x000000, 0x00FFFF, 0x0000FF, 0xFF00FF}, {0x000000, 0x00FF00, 0x00FFFF, 0xFFFF00},
            {0x000000, 0xFF00FF, 0x00FFFF, 0xFFFFFF}, {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
            {0x000000, 0xAA0000, 0x700000, 0xFF0000}, {0x000000, 0xAAFF00, 0x55FF00, 0xFFFF00},
            {0x000000, 0xAA00FF, 0x7000FF, 0xFF00FF}, {0x000000, 0x55FF00, 0x7000FF, 0x700000},
            {0x000000, 0xAAFF00, 0xAA00FF, 0xAA0000}, {0x000000, 0x00FFFF, 0xFFFF00, 0xFF0000},
            {0x000000, 0xFF0000, 0x00FF00, 0x00FFFF}, {0x000000, 0x00FFFF, 0xFFFF00, 0xFFFFFF},
            {0x000000, 0xFFFF00, 0x00FF00, 0xFFFFFF}, {0x000000, 0x00FFFF, 0x00FF00, 0xFFFFFF},
        },
        {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF},
        {0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF},
        // 0xA9A9A9, not 0xAAAAAA.
        {0x000000, 0x555555, 0xA9A9A9, 0xFFFFFF},
        {0x000000, 0x555555, 0xA9A9A9, 0xFFFFFF},
    };
    return p;
}

// Refills both tables whole. Only the black-and-white one depends on halfResolution, so a change
// of that mode needs a new call, while a change of palette or colour mode just selects other
// entries.
void CSpriteTables::Build(const SpritePalettes& pal, bool halfResolution) {
    const uint32_t* left = halfResolution ? pal.halfLeft : pal.bwLeft;
    const uint32_t* right = halfResolution ? pal.halfRight : pal.bwRight;
    for (int p = 0; p < 16; ++p) {
        for (int v = 0; v < 256; ++v) {
            uint32_t* c = &m_color[(size_t(p) * 256 + size_t(v)) * 8];
            uint32_t* m = &m_bw[(size_t(p) * 256 + size_t(v)) * 8];
            for (int k = 0; k < 4; ++k) {
                // Pair k comes from bits 2k and 2k+1: byte 0x1B gives the codes 3, 2, 1, 0 from
                // left to right.
                const int code = (v >> (2 * k)) & 3;
                c[2 * k] = c[2 * k + 1] = pal.color[p][code];
                m[2 * k] = left[code];
                m[2 * k + 1] = right[code];
            }
        }
    }
}

// A scale of 0 or less counts as 1. Example: 515 pixels at scale 2 give 257, cut to 256.
int SpriteWidth(int clientWidth, int scale) {
    const int w = (scale > 0 ? clientWidth / scale : clientWidth) / 8 * 8;
    return w > 0 ? w : 8;
}

// Rounds up, so a partly filled last row counts: 100 bytes are 800 pixels, 4 rows at width 256. No
// bytes give 0 rows.
int SpriteRows(size_t bytes, int width) {
    if (width <= 0) return 0;
    const size_t pixels = bytes * 8;
    return int((pixels + size_t(width) - 1) / size_t(width));
}

void RenderSprites(const CSpriteTables& tables, const uint8_t* data, size_t bytes, bool color, int palette, int width,
                   int height, uint32_t* out) {
    if (width <= 0 || height <= 0) return;
    const size_t total = size_t(width) * size_t(height);
    std::memset(out, 0, total * sizeof(uint32_t));
    // A row holds width / 8 whole bytes; the width is a multiple of 8.
    const size_t perRow = size_t(width) / 8;
    for (size_t i = 0; i < bytes; ++i) {
        const size_t row = i / perRow;
        // Bytes that do not fit the height are dropped; writing them would run past the end of
        // out.
        if (row >= size_t(height)) break;
        std::memcpy(out + row * size_t(width) + (i % perRow) * 8, tables.Pixels(color, palette, data[i]),
                    8 * sizeof(uint32_t));
    }
}
