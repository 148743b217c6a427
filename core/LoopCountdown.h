#pragma once
// The countdowns of the emulation loop's device clocks, in whole numbers.
//
// A countdown holds the time to its device's next event in units of 1/den
// of a CPU tick, where den is fixed per clock (750000 for the video words,
// the sample rate for the sound, 31250 for the floppy word clock, 65000000
// for the AZBK line clock): then a period of f / 750000 ticks is exactly f
// units, at every CPU frequency, with no rounding ever (at 4 MHz a video
// word is 16/3 ticks: 4000000 units of 1/750000 tick). Each pass takes den
// units off; when the count is 0 or less the event is done and the period
// added back (more than once while the count stays below one tick).
#include <cmath>
#include <cstdint>

// Passes until a countdown at c (units of 1/den tick) runs out: at least
// the next one.
inline int64_t PassesTo(int64_t c, int64_t den) { return c <= den ? 1 : (c + den - 1) / den; }

// A countdown at c run over `passes` passes: each time it runs out, `event`
// does its work and returns the period to add, exactly as `passes` single
// passes would. Returns the countdown after.
template <class Event>
inline int64_t RunCountdown(int64_t c, int64_t den, int64_t passes, Event&& event) {
    for (;;) {
        // No event within the passes (PassesTo(c, den) > passes), told
        // without a division: the common case of a catch-up before a read.
        if (c > passes * den) {
            return c - passes * den;
        }
        const int64_t j = PassesTo(c, den);
        c -= j * den;
        passes -= j;
        do {
            c += event();
        } while (c < den);
    }
}

// The events of a countdown at c over `passes` passes when the period `per`
// is at least two ticks (so one event a pass at most): their number, and
// the countdown after in `c`.
inline int64_t CountEvents(int64_t& c, int64_t den, int64_t per, int64_t passes) {
    const int64_t span = passes * den;
    if (c > span) {
        c -= span;
        return 0;
    }
    const int64_t n = 1 + (span - c) / per;
    c += n * per - span;
    return n;
}

// Countdowns in the state file are in ticks, as doubles.
inline double CountToTicks(int64_t c, int64_t den) { return double(c) / double(den); }
inline int64_t TicksToCount(double ticks, int64_t den) { return std::llround(ticks * double(den)); }
