#include "core/Raster.h"

#include <algorithm>
#include <cstring>

#include "core/Board.h"
#include "core/CPU.h"
#include "core/LoopCountdown.h"

void CRaster::Advance(int64_t passes, int64_t per) {
    if (per >= 2 * kDen) {
        // One word time a pass at most: the words are counted, then done in
        // order.
        const int64_t words = CountEvents(m_s.count, kDen, per, passes);
        if (words > 0) {
            Words(words);
        }
        return;
    }
    m_s.count = RunCountdown(m_s.count, kDen, passes, [this, per] {
        Word();
        return per;
    });
}

// `n` word times in a row: whole lines in one go, the words up to a line's
// end in one go, the end of the line (or of its retrace) word by word.
void CRaster::Words(int64_t n) {
    State& s = m_s;
    while (n > 0) {
        const uint32_t p = s.videoAddress & 076;
        // (A visible part ends within n word times: 32 from its start, 48
        // from the start of the retrace before it.)
        if (p == 0 && n >= (s.hRetrace ? 48 : 32)) {
            const int64_t done = WholeLines(n);
            if (done > 0) {
                n -= done;
                continue;
            }
        }
        const uint32_t end = s.hRetrace ? 32 : 64;
        const int64_t plain = std::min<int64_t>(n, int64_t((end - p) / 2) - 1);
        if (plain > 0) {
            if (s.vRetraceCount == 0 && !s.hRetrace && m_pScreen && m_pBoard) {
                // The page and the line stay for the run: one look-up, and
                // one copy where the run lies inside board memory.
                const uint32_t line = uint32_t(m_pBoard->GetScreenPage()) * 16384u + (s.videoAddress & 037700);
                const uint8_t* mem = m_pBoard->GetMemory();
                const uint32_t size = m_pBoard->GetMemorySize();
                if (line + p + uint32_t(2 * plain) <= size) {
                    std::memcpy(&m_lineWords[p >> 1], mem + line + p, size_t(2 * plain));
                } else {
                    for (int64_t w = 0; w < plain; ++w) {
                        const uint32_t at = p + uint32_t(2 * w);
                        const uint32_t off = line + at;
                        m_lineWords[at >> 1] = off + 1 < size ? uint16_t(mem[off] | (mem[off + 1] << 8)) : 0;
                    }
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

// From the start of a visible part or of the retrace before one, the lines
// whose visible part ends within `n` word times, taken together up to the
// next line end that does more than move on a line: the end of line 255
// (the frame ends) and the two ends of the vertical retrace that latch the
// scroll value and the one that ends it are left to LineEnd. The words of
// visible lines go to the screen straight from board memory, where they lie
// one after another up to the wrap of the fetch address (a line outside
// board memory is left to LineEnd too). Returns the word times done, 0 for
// none.
int64_t CRaster::WholeLines(int64_t n) {
    State& s = m_s;
    const int64_t lead = s.hRetrace ? 16 : 0;
    if (n < lead + 32) {
        return 0;
    }
    const uint32_t at = s.videoAddress & 037700;
    int64_t k = (n - lead - 32) / 48 + 1;
    if (s.vRetraceCount == 0) {
        k = std::min<int64_t>(k, 255 - s.line);
        if (k > 0 && m_pScreen && m_pBoard) {
            const uint32_t from = uint32_t(m_pBoard->GetScreenPage()) * 16384u + at;
            k = std::min<int64_t>(k, int64_t((040000u - at) >> 6));
            if (from + uint32_t(64 * k) > m_pBoard->GetMemorySize()) {
                return 0;
            }
            m_pScreen->PrepareScreenLines(s.line, int(k), m_pBoard->GetMemory() + from,
                                          !(m_pBoard->GetScroll() & 01000));
        }
    } else {
        // Retrace counts after the ends taken: down to 42 before the
        // latches, down to 1 after them.
        const int32_t c = s.vRetraceCount;
        k = std::min<int64_t>(k, c > 41 ? c - 42 : c == 41 ? 0 : c - 1);
        s.vRetraceCount -= int32_t(std::max<int64_t>(k, 0));
    }
    if (k <= 0) {
        return 0;
    }
    s.hRetrace = true;
    s.line = int32_t((s.line + k) & 0377);
    s.videoAddress = uint16_t((at + 64u * uint32_t(k)) & 037776);
    return lead + 32 + 48 * (k - 1);
}

int64_t CRaster::PassesToEvent(int64_t per) const {
    if (per < 2 * kDen) {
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
    return PassesTo(s.count + (words - 1) * per, kDen);
}

int32_t CRaster::LagLines() const {
    // The frame ends after line 255; the address wraps after the line at
    // 037700.
    const int32_t toFrameEnd = 256 - m_s.line;
    const int32_t toWrap = 256 - int32_t((m_s.videoAddress & 037700) >> 6);
    return std::max(1, std::min(toFrameEnd, toWrap));
}

int64_t CRaster::PassesToLagEnd(int64_t per) const {
    const State& s = m_s;
    const uint32_t p = s.videoAddress & 076;
    int64_t words = s.hRetrace ? int64_t((32u - p) / 2) + 32 : int64_t((64u - p) / 2);
    if (s.vRetraceCount > 1) {
        // In the vertical retrace nothing is fetched until the visible-part
        // end at which the retrace ends.
        words += 48 * int64_t(s.vRetraceCount - 1);
    } else if (s.vRetraceCount == 0) {
        words += 48 * int64_t(LagLines() - 1);
    }
    return PassesTo(s.count + (words - 1) * per, kDen);
}

bool CRaster::WatchRange(const uint8_t*& lo, const uint8_t*& hi, int64_t passes, int64_t per) const {
    const State& s = m_s;
    if (s.vRetraceCount != 0 || !m_pBoard || !m_pScreen || per <= 0 || s.count > passes * kDen) {
        return false;
    }
    // The word times within the passes, and the lines whose visible part
    // they reach: a write beyond them is made before the raster gets there,
    // as on the machine, and needs no catch-up.
    const int64_t words = 1 + (passes * kDen - s.count) / per;
    const uint32_t p = s.videoAddress & 076;
    const int64_t toEnd = s.hRetrace ? int64_t((32u - p) / 2) + 32 : int64_t((64u - p) / 2);
    const int64_t reach = words <= toEnd ? 1 : 2 + (words - toEnd - 1) / 48;
    const uint32_t lines = uint32_t(std::min<int64_t>(reach, LagLines()));
    const uint32_t page = uint32_t(m_pBoard->GetScreenPage()) * 16384u;
    const uint32_t line = page + (s.videoAddress & 037700);
    const uint32_t from = line + (s.hRetrace ? 0 : p);
    const uint32_t to = std::min(line + 64u * lines, m_pBoard->GetMemorySize());
    if (from >= to) {
        return false;
    }
    lo = m_pBoard->GetMemory() + from;
    hi = m_pBoard->GetMemory() + to;
    return true;
}

bool CRaster::FetchesWithin(const uint8_t* at, int64_t passes, int64_t per) const {
    const State& s = m_s;
    if (s.vRetraceCount != 0 || !m_pBoard) {
        return true;
    }
    // The line being fetched, or in its horizontal retrace the next one;
    // the lines after it follow 48 word times apart up to the wrap.
    const uint8_t* line =
        m_pBoard->GetMemory() + uint32_t(m_pBoard->GetScreenPage()) * 16384u + (s.videoAddress & 037700);
    const int64_t off = at - line;
    const int64_t p = (s.videoAddress & 076) >> 1;
    if (off < (s.hRetrace ? 0 : 2 * p) || off >= 64 * int64_t(LagLines())) {
        return true;
    }
    const int64_t words = (off >> 6) * 48 + ((off & 63) >> 1) + (s.hRetrace ? 16 - p : -p);
    return s.count + words * per <= passes * kDen;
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
            // The frame leaves when real time has caught up with it.
            if (m_pPacer) {
                m_pPacer->Pace(kFrameSeconds);
            }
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
