#pragma once
// The clock of a timed device: its period as a fraction of a CPU tick, the
// count to its next event, the passes to that event and the run over n
// passes. The device owns it; when the device is added to the machine the
// platform sets its period from the CPU clock and puts it in the loop's
// table of device clocks, which runs it before the passes' instructions or
// brings it up behind the CPU (EmulationLoop.cpp). The counting is that of
// LoopCountdown.h: whole units of 1/den tick, no rounding at any frequency.
//
// Threads: the period is set on the UI thread (the settings' frequency) and
// read by the loop; the count belongs to the emulation thread, and to the
// UI thread while the machine is stopped (reset, state files).
#include <atomic>
#include <cstdint>

#include "core/LoopCountdown.h"

class CDeviceClock {
public:
    // A clock that counts in units of 1/den tick, with a period of
    // `unitsPerHz` units for every hertz of the CPU clock: 15625 words a
    // second in 1/31250 tick is 2 units per hertz.
    CDeviceClock(int64_t den, int64_t unitsPerHz) : m_den(den), m_unitsPerHz(unitsPerHz) {}
    CDeviceClock(const CDeviceClock&) = delete;
    CDeviceClock& operator=(const CDeviceClock&) = delete;

    int64_t Den() const { return m_den; }
    // The period at a CPU clock of `hz` (at least 1).
    void SetFrequency(int64_t hz) { m_per.store(m_unitsPerHz * (hz > 0 ? hz : 1), std::memory_order_relaxed); }
    int64_t Period() const { return m_per.load(std::memory_order_relaxed); }
    double TicksPerEvent() const { return double(Period()) / double(m_den); }

    // The count to the next event, in units and, as the state file keeps
    // it, in ticks.
    int64_t Count() const { return m_count; }
    void SetCount(int64_t c) { m_count = c; }
    double CountTicks() const { return CountToTicks(m_count, m_den); }
    void SetCountTicks(double ticks) { m_count = TicksToCount(ticks, m_den); }

    // Passes to the next event, after `later` whole periods more (events
    // the device may let pass unseen).
    int64_t PassesToEvent(int64_t later = 0) const { return PassesTo(m_count + later * Period(), m_den); }

    // The passes run when no event falls within them (true; the common
    // catch-up before a register read), else nothing (false).
    bool SkipQuiet(int64_t passes) {
        if (const int64_t span = passes * m_den; m_count > span) [[likely]] {
            m_count -= span;
            return true;
        }
        return false;
    }

    // The clock over `passes` passes, exactly as that many single passes:
    // with a period of two ticks or more (one event a pass at most) the
    // events are counted and `many(n)` does them at once; a shorter period
    // calls `one()` for each event.
    template <class Many, class One>
    void Run(int64_t passes, Many&& many, One&& one) {
        const int64_t per = Period();
        if (per >= 2 * m_den) [[likely]] {
            if (const int64_t n = CountEvents(m_count, m_den, per, passes)) {
                many(n);
            }
            return;
        }
        m_count = RunCountdown(m_count, m_den, passes, [&] {
            one();
            return Period();
        });
    }

private:
    const int64_t m_den;
    const int64_t m_unitsPerHz;
    std::atomic<int64_t> m_per{0};
    int64_t m_count = 0;
};
