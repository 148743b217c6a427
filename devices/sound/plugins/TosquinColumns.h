#pragma once
// A block has far more frames than the oscilloscope has pixel columns: a
// column shows the lowest and highest sample of the frames that fall on it.
#include <algorithm>
#include <cstdint>

// The columns of a block of `frames` stereo frames over `columns` pixel
// columns, one after another from column `c`: each column's lowest and
// highest sample of `channel`. Column c takes the frames from c * frames /
// columns up to the next column's first, and at least one.
class TosquinColumns {
public:
    TosquinColumns(const double* samples, int frames, int channel, int columns, int c)
        : m_samples(samples + channel), m_frames(frames), m_columns(columns), m_step(frames / columns),
          m_stepRest(frames % columns), m_first(int(int64_t(c) * frames / columns)),
          m_rest(int(int64_t(c) * frames % columns)) {}
    // The next column's lowest and highest sample.
    void Next(double& lo, double& hi) {
        // The next column's first frame, kept as a quotient and a rest: no
        // division per column.
        int next = m_first + m_step;
        m_rest += m_stepRest;
        if (m_rest >= m_columns) m_rest -= m_columns, ++next;
        const int last = std::min(std::max(next, m_first + 1), m_frames);
        lo = hi = m_samples[2 * m_first];
        for (int i = m_first + 1; i < last; ++i) {
            const double v = m_samples[2 * i];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        m_first = next;
    }

private:
    const double* m_samples;
    int m_frames, m_columns, m_step, m_stepRest, m_first, m_rest;
};

// The row of sample value `v` in a half `height` high from `top`: 1 at the
// top, -1 at the bottom.
inline double TosquinY(double v, double top, double height) {
    return top + (1.0 - std::clamp(v, -1.0, 1.0)) * height * 0.5;
}
