#pragma once
// The BK raster: the video word clock of the board, as the screen and the
// CPU see it.
//
// A line is 48 word times: 32 visible words fetched from screen memory and
// 16 of horizontal retrace; a frame is 256 visible lines and 64 of vertical
// retrace. At the end of a visible line the 32 words go to the screen; at
// the end of the last visible line the frame interrupt (vector 0100) is
// raised unless the palette register masks it; 40 lines before the end of
// the retrace the scroll register is latched as the first line's address.
//
// The raster keeps its own position (the state file's frame data) and is
// run by the emulation loop through its countdown: Advance takes any
// number of passes at once and does the word times in them in order.
//
// The batched loop lets the raster fall behind the CPU over many lines, up
// to the last line before the fetch address wraps round the 16 KB screen
// (PassesToLagEnd). Its word fetches only read memory, so they give the same
// words late as long as nothing the fetches read has changed: the bus calls
// the loop back before the CPU writes into the part of the screen not yet
// fetched (WatchRange) and before any I/O write (scroll, palette, screen
// page), and the raster catches up first. The unfetched part stays one
// range of memory because the lag never crosses the wrap.
#include <atomic>
#include <cstdint>

#include "core/PlatformLinks.h"

class CBK001001;
class CCPU;

class CRaster {
public:
    // The position of the raster (and its part of the state file).
    struct State {
        int64_t count = 0;            // to the next word time, in 1/kDen tick
        uint16_t videoAddress = 0;    // byte offset in the 16 KB screen
        bool hRetrace = false;
        bool vRetrace = true;         // kept for state files; the raster uses the count
        int32_t vRetraceCount = 64;
        int32_t line = 0;             // 0-255
    };

    // The unit of the countdown: a word time is f / 750000 ticks, f units.
    static constexpr int64_t kDen = 750000;

    // The parts of the machine the raster reads and signals (null = absent).
    void Connect(CCPU* cpu, CBK001001* board, CScreenLink* screen, CAYPairLink* ay, CAZBKLink* azbk,
                 CAudioOutLink* pacer = nullptr) {
        m_pCPU = cpu;
        m_pBoard = board;
        m_pScreen = screen;
        m_pAY = ay;
        m_pAZBK = azbk;
        m_pPacer = pacer;
    }
    // A frame of the BK's own time: 320 lines of 48 word times.
    static constexpr double kFrameSeconds = 320.0 * 48.0 / double(kDen);
    State& GetState() { return m_s; }
    const State& GetState() const { return m_s; }
    void SetState(const State& s) { m_s = s; }

    // The word times in the next `passes` passes, `per` units apart.
    void Advance(int64_t passes, int64_t per);
    // Passes to the next word time at which the raster does something the
    // machine can see (the frame interrupt, the scroll latches); 0 when a
    // word time is shorter than two ticks (the raster then runs word by
    // word).
    int64_t PassesToEvent(int64_t per) const;
    // Passes to the end of the visible part of the last line the raster may
    // fetch late: the line before the fetch address wraps or the last line
    // of the frame; in the vertical retrace, the line end at which the
    // retrace ends.
    int64_t PassesToLagEnd(int64_t per) const;
    // The bytes of board memory the raster will fetch in the next `passes`
    // passes, `per` units a word apart (a little more at the far end, never
    // past that line end); false when it fetches none (vertical retrace, no
    // board, no word time within the passes).
    bool WatchRange(const uint8_t*& lo, const uint8_t*& hi, int64_t passes, int64_t per) const;
    // Whether the raster fetches the word of the byte at `at`, a byte of the
    // range WatchRange gives at this position, within the next `passes`
    // passes: the word's fetch is so many word times ahead, counted from
    // the raster's position. True for a byte outside that range.
    bool FetchesWithin(const uint8_t* at, int64_t passes, int64_t per) const;

    // Frames completed since the machine was reset.
    uint64_t GetFrameCount() const { return m_frames.load(std::memory_order_relaxed); }
    void SetFrameCount(uint64_t n) { m_frames.store(n, std::memory_order_relaxed); }
    std::atomic<uint64_t>& FrameCounter() { return m_frames; }

private:
    void Words(int64_t n);
    int64_t WholeLines(int64_t n);
    void Word();
    // Visible lines from the one being fetched to the last the raster may
    // fetch late, both counted (the visible part only, vRetraceCount 0).
    int32_t LagLines() const;
    void Fetch(uint32_t p);
    void LineEnd();

    State m_s;
    std::atomic<uint64_t> m_frames{0};
    uint16_t m_lineWords[32] = {};
    CCPU* m_pCPU = nullptr;
    CBK001001* m_pBoard = nullptr;
    CScreenLink* m_pScreen = nullptr;
    CAYPairLink* m_pAY = nullptr;
    CAZBKLink* m_pAZBK = nullptr;
    CAudioOutLink* m_pPacer = nullptr;
};
