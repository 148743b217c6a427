#include "core/Raster.h"

#include <algorithm>

#include "core/Board.h"
#include "core/CPU.h"
#include "core/LoopCountdown.h"

namespace {
// A whole number of ticks per video word and a countdown on a whole tick:
// then the word times fall every `per` passes and can be counted in integers.
inline bool WholeTickVideo(double per, double vc) {
    return per >= 2.0 && per < 1e9 && double(int64_t(per)) == per && vc >= 1.0 && vc < 1e15 &&
           double(int64_t(vc)) == vc;
}
}  // namespace

void CRaster::Advance(int64_t passes, double per) {
    const double vc = m_s.count;
    // Whole ticks (3 MHz: 4 a word): counted in integers with the same
    // result as the one-pass countdown.
    if (WholeTickVideo(per, vc)) {
        const int64_t v = int64_t(vc);
        if (v > passes) {
            m_s.count = double(v - passes);
            return;
        }
        const int64_t n = int64_t(per);
        const int64_t words = 1 + (passes - v) / n;
        m_s.count = double(v + words * n - passes);
        Words(words);
        return;
    }
    m_s.count = RunCountdown(vc, passes, [this, per] {
        Word();
        return per;
    });
}

// `n` word times in a row: the words up to a line's end in one go, the end
// of the line (or of its retrace) word by word.
void CRaster::Words(int64_t n) {
    State& s = m_s;
    while (n > 0) {
        const uint32_t p = s.videoAddress & 076;
        const uint32_t end = s.hRetrace ? 32 : 64;
        const int64_t plain = std::min<int64_t>(n, int64_t((end - p) / 2) - 1);
        if (plain > 0) {
            if (s.vRetraceCount == 0 && !s.hRetrace && m_pScreen) {
                for (int64_t w = 0; w < plain; ++w) {
                    Fetch(p + uint32_t(2 * w));
                }
            }
            s.videoAddress = uint16_t(((s.videoAddress & 037700) | (p + uint32_t(2 * plain))) & 037776);
            n -= plain;
            if (n == 0) {
                break;
            }
        }
        Word();
        --n;
    }
}

int64_t CRaster::PassesToEvent(double per) const {
    const double vc = m_s.count;
    if (!WholeTickVideo(per, vc)) {
        return 0;
    }
    const State& s = m_s;
    const uint32_t p = s.videoAddress & 076;
    // Word times to the end of the next visible part of a line.
    int64_t words = s.hRetrace ? int64_t((32u - p) / 2) + 32 : int64_t((64u - p) / 2);
    // Visible-part ends before the one that matters.
    int64_t lines;
    if (s.vRetraceCount == 0) {
        lines = 255 - s.line;
    } else if (s.vRetraceCount >= 42) {
        lines = s.vRetraceCount - 42;
    } else if (s.vRetraceCount == 41) {
        lines = 0;
    } else {
        lines = s.vRetraceCount + 255;
    }
    words += 48 * std::max<int64_t>(lines, 0);
    return int64_t(vc) + (words - 1) * int64_t(per);
}

// One word time: 32 visible words and 16 of horizontal retrace per line.
inline void CRaster::Word() {
    State& s = m_s;
    const uint32_t p = s.videoAddress & 076;
    if (s.vRetraceCount == 0 && !s.hRetrace && m_pScreen) {
        Fetch(p);
    }
    // Within a line the address only moves on by a word.
    if (s.hRetrace ? p + 2 != 32 : p + 2 != 64) {
        s.videoAddress = uint16_t(((s.videoAddress & 037700) | (p + 2)) & 037776);
        return;
    }
    LineEnd();
}

void CRaster::Fetch(uint32_t p) {
    const CBK001001* board = m_pBoard;
    if (!board) {
        return;
    }
    const uint32_t off = uint32_t(board->GetScreenPage()) * 16384u + ((m_s.videoAddress & 037700) | p);
    const uint8_t* mem = board->GetMemory();
    m_lineWords[p >> 1] = off + 1 < board->GetMemorySize() ? uint16_t(mem[off] | (mem[off + 1] << 8)) : 0;
}

// The word time that ends the horizontal retrace or the visible part of a
// line.
void CRaster::LineEnd() {
    State& s = m_s;
    uint32_t b = s.videoAddress & 037700;
    CBK001001* board = m_pBoard;
    if (s.hRetrace) {
        s.hRetrace = false;
        s.videoAddress = uint16_t(b);
        return;
    }
    if (s.vRetraceCount == 0 && m_pScreen && board) {
        m_pScreen->PrepareScreenLine(s.line, m_lineWords, !(board->GetScroll() & 01000));
    }
    int32_t newLine = (s.line + 1) & 0377;
    s.hRetrace = true;
    if (s.vRetraceCount != 0) {
        if (--s.vRetraceCount <= 0) {
            m_frames.fetch_add(1, std::memory_order_relaxed);
            if (m_pScreen) {
                m_pScreen->DrawScreen();
            }
            newLine = 0;
        }
        if (s.vRetraceCount == 40 || s.vRetraceCount == 41) {
            // The scroll value is latched 40 lines before the end of the
            // retrace, so 0330 shows offset 0 on the first visible line.
            s.line = newLine;
            s.videoAddress = uint16_t(((board ? board->GetScroll() : 0) * 64u) & 037776);
            return;
        }
    } else if (newLine == 0) {
        s.vRetraceCount = 64;
        if (board && !(board->GetPaletteLatch() & 040000)) {
            m_pCPU->SetFlag(CPU_IRQ100_REQUEST, true);
        }
        // The PSG log counts frames of the raster, also where the board has
        // no frame interrupt (the BK-0010) or masks it.
        if (m_pAY) {
            m_pAY->MarkFrame();
        }
        if (m_pAZBK && m_pAZBK->WantsBKFrameInterrupt()) {
            m_pCPU->SetFlag(CPU_IRQ100_REQUEST, true);
        }
    }
    b += 64;
    s.line = newLine;
    s.videoAddress = uint16_t(b & 037776);
}
