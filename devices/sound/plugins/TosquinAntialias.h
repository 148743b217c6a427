#pragma once
// The antialiased trace written straight into 32-bit pixels. The path is
// TosquinTrace's (each column's highest and lowest sample, joined column to
// column), one pixel wide, each pixel covered as Wu's lines cover it: a
// vertical stroke within a column covers its pixels whole and fades out
// over a pixel at its ends, a step to the next column shares each row
// between the two columns by where the line crosses it. Where strokes meet
// a pixel takes the strongest cover, so joints do not darken or brighten.
//
// The painter strokes the same path as a polyline of one piece per point:
// a block of a tune (a column or two per sample, and after the filter no
// sample like the one before) is thousands of pieces, and stroking them is
// four times the work of covering the few pixels each column touches here.
#include <QRect>
#include <QRgb>
#include <algorithm>
#include <cstdint>

#include "devices/sound/plugins/TosquinColumns.h"

// Where the trace goes: 32-bit pixels of `pitch` pixels a row, the picture's
// point (0, 0) at pixel `at`, and only the picture's points inside `clip`
// written.
struct TosquinCanvas {
    uint32_t* bits = nullptr;
    int64_t pitch = 0;
    int atX = 0, atY = 0;
    QRect clip;
};

namespace tosquin_detail {

// `colour` laid over the pixel with weight `w` (0..256): 256ths of the way
// from the pixel to the colour, the red and blue and the alpha and green
// bytes each blended as a pair in one product.
inline uint32_t Blend(uint32_t px, QRgb colour, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t rb = ((colour & 0x00FF00FFu) * w + (px & 0x00FF00FFu) * v) >> 8 & 0x00FF00FFu;
    const uint32_t ag = ((colour >> 8 & 0x00FF00FFu) * w + (px >> 8 & 0x00FF00FFu) * v) & 0xFF00FF00u;
    return rb | ag;
}

// Without a call into the maths library.
inline int Floor(double v) {
    const int i = int(v);
    return i - (v < i);
}

// A step from this column's point at `y0` to the next or previous column's
// at `y1`: the row centred at `yc` is crossed at the share t of the way, so
// this column covers 1 - t of it; rows beyond either end get nothing. Kept
// as the start and the reciprocal of the rise, and free of branches: the
// rows of a column are too few and too varied for a branch to be guessed.
struct StepCover {
    StepCover(double y0, double y1) : y0(y0), inv(y0 == y1 ? 0.0 : 1.0 / (y1 - y0)) {}
    double operator()(double yc) const {
        const double t = (yc - y0) * inv;
        return std::max(0.0, std::min(1.0 - t, t * 1e9));
    }
    double y0, inv;
};

}  // namespace tosquin_detail

// One channel of `frames` stereo frames over `columns` pixel columns inside
// the rectangle (0, top, columns wide, height high), in `colour`.
inline void TosquinTraceAntialiased(const TosquinCanvas& canvas, const double* samples, int frames, int channel,
                                    int columns, double top, double height, QRgb colour) {
    using namespace tosquin_detail;
    if (frames <= 0 || columns <= 0 || canvas.clip.isEmpty()) return;
    const int c0 = std::max(canvas.clip.left(), 0), c1 = std::min(canvas.clip.right(), columns - 1);
    if (c0 > c1) return;
    TosquinColumns walk(samples, frames, channel, columns, std::max(c0 - 1, 0));
    auto column = [&](double& hiY, double& loY) {
        double lo, hi;
        walk.Next(lo, hi);
        hiY = TosquinY(hi, top, height);
        loY = TosquinY(lo, top, height);
    };
    // The path visits each column's high point, then its low point, then the
    // next column's high point.
    double prevLo = 0, hiY = 0, loY = 0, nextHi = 0, nextLo = 0;
    if (c0 > 0) column(nextHi, prevLo);
    column(hiY, loY);
    for (int c = c0; c <= c1; ++c) {
        const bool hasPrev = c > 0, hasNext = c + 1 < columns;
        if (hasNext) column(nextHi, nextLo);
        double from = std::min(hiY, loY), to = std::max(hiY, loY);
        if (hasPrev) from = std::min(from, prevLo), to = std::max(to, prevLo);
        if (hasNext) from = std::min(from, nextHi), to = std::max(to, nextHi);
        // The rows whose centre lies less than a pixel beyond the trace.
        const int r0 = std::max(Floor(from - 0.5), canvas.clip.top());
        const int r1 = std::min(Floor(to + 0.5), canvas.clip.bottom());
        // No step on a side without a neighbour: a zero rise covers nothing.
        const StepCover fromPrev(hiY, hasPrev ? prevLo : hiY), toNext(loY, hasNext ? nextHi : loY);
        auto cover = [&](int r) {
            const double yc = r + 0.5;
            // The stroke down the column, with a pixel's fade at its ends.
            const double stroke = std::min(yc - hiY, loY - yc) + 1.0;
            const double a = std::max(stroke, std::max(fromPrev(yc), toNext(yc)));
            return uint32_t(std::min(std::max(a, 0.0), 1.0) * 256.0 + 0.5);
        };
        if (r0 <= r1) {
            uint32_t* px = canvas.bits + (int64_t(r0) + canvas.atY) * canvas.pitch + (int64_t(c) + canvas.atX);
            for (int r = r0; r <= r1; ++r, px += canvas.pitch) *px = Blend(*px, colour, cover(r));
        }
        prevLo = loY;
        hiY = nextHi;
        loY = nextLo;
    }
}
