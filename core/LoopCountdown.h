#pragma once
// The fractional countdowns of the emulation loop's device clocks. A
// countdown holds the ticks to its device's next event; each pass takes one
// tick off, and when it runs out the event is done and its period added
// back (more than once while the period is below a tick).
#include <cstdint>

// Passes until a countdown at c runs out (at least the next one).
inline int64_t PassesTo(double c) {
    if (c <= 1.0) {
        return 1;
    }
    if (c >= 1e15) {
        return int64_t(1) << 50;
    }
    int64_t j = int64_t(c);
    return double(j) < c ? j + 1 : j;
}

// A countdown at c run over `passes` passes: each time it runs out, `event`
// does its work and returns the period to add, exactly as the one-pass loop
// decrements by 1.0 and refills. Returns the countdown after.
template <class Event>
inline double RunCountdown(double c, int64_t passes, Event&& event) {
    for (;;) {
        const int64_t j = PassesTo(c);
        if (j > passes) {
            return c - double(passes);
        }
        c -= double(j);
        passes -= j;
        do {
            c += event();
        } while (c < 1.0);
    }
}
