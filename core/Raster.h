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
#include <atomic>
#include <cstdint>

#include "core/PlatformLinks.h"

class CBK001001;
class CCPU;

class CRaster {
public:
    // The position of the raster (and its part of the state file).
    struct State {
        double count = 0.0;           // ticks to the next word time
        uint16_t videoAddress = 0;    // byte offset in the 16 KB screen
        bool hRetrace = false;
        bool vRetrace = true;         // kept for state files; the raster uses the count
        int32_t vRetraceCount = 64;
        int32_t line = 0;             // 0-255
    };

    // The parts of the machine the raster reads and signals (null = absent).
    void Connect(CCPU* cpu, CBK001001* board, CScreenLink* screen, CAYPairLink* ay, CAZBKLink* azbk) {
        m_pCPU = cpu;
        m_pBoard = board;
        m_pScreen = screen;
        m_pAY = ay;
        m_pAZBK = azbk;
    }
    State& GetState() { return m_s; }
    const State& GetState() const { return m_s; }
    void SetState(const State& s) { m_s = s; }

    // The word times in the next `passes` passes, `per` ticks apart.
    void Advance(int64_t passes, double per);
    // Passes to the next word time at which the raster does something the
    // machine can see (the frame interrupt, the scroll latches); 0 when the
    // countdown does not run on whole ticks.
    int64_t PassesToEvent(double per) const;

    // Frames completed since the machine was reset.
    uint64_t GetFrameCount() const { return m_frames.load(std::memory_order_relaxed); }
    void SetFrameCount(uint64_t n) { m_frames.store(n, std::memory_order_relaxed); }
    std::atomic<uint64_t>& FrameCounter() { return m_frames; }

private:
    void Words(int64_t n);
    void Word();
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
};
