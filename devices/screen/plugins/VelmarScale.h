#pragma once
// Nearest-neighbour stretching of the screen texture to the window, row by
// row, so that a frame in which a few rows changed is stretched again only
// there.
//
// The samples are those Qt's raster engine takes when it draws an image
// stretched into a rectangle (without smoothing, onto 32-bit pixels): steps
// of source/target in 16.16 fixed point, truncated, starting half a step
// in, so a picture stretched here is the picture a QPainter stretch of the
// whole image makes, pixel for pixel. Like that one, a last row or column
// whose sample would fall outside the source is left as it was (black).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

class CNearestStretch {
public:
    // Source `sw` x `sh` pixels onto target `dw` x `dh`.
    void Set(int sw, int sh, int dw, int dh) {
        m_sw = sw;
        m_sh = sh;
        m_dw = dw;
        m_dh = dh;
        Axis(sw, dw, m_cols);
        Axis(sh, dh, m_rows);
    }
    bool Fits(int sw, int sh, int dw, int dh) const { return sw == m_sw && sh == m_sh && dw == m_dw && dh == m_dh; }
    // The source row of target row `y`, -1 for a row left black.
    int SourceRow(int y) const { return m_rows[size_t(y)]; }
    int TargetHeight() const { return m_dh; }

    // Target row `y` from the source pixels (`pitch` pixels a row) into
    // `out` (the target row's first pixel). A row with the same source row
    // as the row above it is copied from there (`out` - `outPitch`).
    void Row(int y, const uint32_t* src, int pitch, uint32_t* out, int outPitch) const {
        const int sy = m_rows[size_t(y)];
        if (sy < 0) {
            std::fill(out, out + m_dw, kBlack);
            return;
        }
        if (y > 0 && m_rows[size_t(y) - 1] == sy) {
            std::memcpy(out, out - outPitch, size_t(m_dw) * sizeof(uint32_t));
            return;
        }
        Span(y, src, pitch, out, 0, m_dw);
    }
    // Pixels `x0` .. `x1` - 1 of target row `y` from the source pixels into
    // `out` (the target row's first pixel).
    void Span(int y, const uint32_t* src, int pitch, uint32_t* out, int x0, int x1) const {
        const int sy = m_rows[size_t(y)];
        if (sy < 0) {
            std::fill(out + x0, out + x1, kBlack);
            return;
        }
        const uint32_t* line = src + size_t(sy) * size_t(pitch);
        const int* cols = m_cols.data();
        for (int x = x0; x < x1; ++x) {
            const int sx = cols[x];
            // The target keeps no alpha: every pixel is opaque.
            out[x] = sx < 0 ? kBlack : (line[sx] | 0xFF000000u);
        }
    }

private:
    static constexpr uint32_t kBlack = 0xFF000000u;

    // Where each of `d` target pixels samples `s` source pixels.
    static void Axis(int s, int d, std::vector<int>& at) {
        at.assign(size_t(d > 0 ? d : 0), -1);
        if (s <= 0 || d <= 0) return;
        const double scale = double(s) / double(d);
        const int step = int(65536 * scale);
        const uint32_t first = uint32_t(int(std::ceil(0.5 * scale * 65536)) - 1);
        int n = d;
        // Rounding may carry the last sample one pixel past the source.
        if (int((first + uint32_t(step) * uint32_t(n - 1)) >> 16) >= s) --n;
        for (int i = 0; i < n; ++i) at[size_t(i)] = int((first + uint32_t(step) * uint32_t(i)) >> 16);
    }

    int m_sw = 0, m_sh = 0, m_dw = 0, m_dh = 0;
    std::vector<int> m_cols, m_rows;
};
