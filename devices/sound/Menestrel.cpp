/*
 * Emulates six interval-timer counters in two groups and turns their outputs into a stereo sample.
 * SetData decodes a port word into gate changes, control words and count bytes, which set a
 * counter's state, output and reload value. GetSample then ticks all counters once per emulated
 * microsecond, sums the sounding ones per group and smooths the sums. The usual order is a control
 * word, which leaves the counter IDLE, then a count, which may arm it; an ARMED counter takes
 * reload over in Tick.
 */
#include "devices/sound/Menestrel.h"

#include "config/Config.h"

// ------------------------------------------------------------ counter ---

uint32_t PitCounter::Value() const {
    if (!bcd) {
        return count == 0 ? 65536u : count;
    }
    const uint32_t v = (count >> 12 & 15) * 1000 + (count >> 8 & 15) * 100 + (count >> 4 & 15) * 10 + (count & 15);
    return v == 0 ? 10000u : v;
}

void PitCounter::Decrement(uint32_t n) {
    if (!bcd) {
        count = uint16_t(count - n);
        return;
    }
    // Four decimal digits with borrow, modulo 10000.
    uint32_t v = (count >> 12 & 15) * 1000 + (count >> 8 & 15) * 100 + (count >> 4 & 15) * 10 + (count & 15);
    // Adding 10000 first keeps the unsigned difference from wrapping: BCD 0000 less 1 becomes
    // 9999.
    v = (v + 10000 - n % 10000) % 10000;
    count = uint16_t((v / 1000) << 12 | (v / 100 % 10) << 8 | (v / 10 % 10) << 4 | (v % 10));
}

void PitCounter::SetControlWord(uint8_t c) {
    if ((c & 060) == 0) {
        return;  // counter-latch command: nothing to latch for a sound card
    }
    bcd = (c & 1) != 0;
    mode = (c >> 1) & 7;
    if (mode >= 6) {
        mode -= 4;  // 6 and 7 are modes 2 and 3
    }
    loadMode = (c >> 4) & 3;
    toggle = false;
    state = IDLE;
    output = mode != 0;
}

void PitCounter::LoadCount(uint8_t d) {
    uint16_t v;
    switch (loadMode) {
    case 1:
        v = d;
        break;
    case 2:
        v = uint16_t(d << 8);
        break;
    default:
        // The low byte waits in latch and the count changes only with the high byte: 0x34, then
        // 0x12 gives 0x1234. In mode 0 the first byte already stops the counter.
        if (!toggle) {
            latch = d;
            toggle = true;
            if (mode == 0) {
                state = IDLE;
                output = false;
            }
            return;
        }
        v = uint16_t(latch | d << 8);
        toggle = false;
        break;
    }
    // Modes 0 and 4 restart on each new count. Modes 2 and 3 arm only from IDLE; once running,
    // they take the new value at their next reload. Modes 1 and 5 wait for SetGate.
    if (mode == 0 || mode == 4) {
        state = ARMED;
    } else if ((mode == 2 || mode == 3) && state == IDLE) {
        state = ARMED;
    }
    if (v == 1 && loadMode != 2) {
        if (mode == 2) {
            v = 2;
        } else if (mode == 3) {
            v = 0;
        }
    }
    reload = v;
    switch (mode) {
    case 0:
        if (state == ARMED) {
            count = v;
            if (loadMode != 3) {
                output = false;
            }
        }
        break;
    case 1:
        if (state == ARMED) {
            count = v;
            output = false;
        }
        break;
    case 2:
    case 3:
        if (!gate || state == IDLE) {
            output = true;
        } else if (state == ARMED) {
            count = v;
        }
        if (mode == 2 && state == COUNTING && Value() <= 1) {
            state = TERMINAL;
            output = false;
        }
        break;
    case 4:
        if (gate && state == ARMED) {
            count = v;
        }
        break;
    default:
        if (state == ARMED) {
            count = v;
        }
        break;
    }
}

void PitCounter::SetGate(bool g) {
    if (gate == g) {
        return;
    }
    gate = g;
    // A rising gate retriggers modes 1 and 5 and restarts the period of mode 2; modes 0, 3 and 4
    // are not re-armed and go on from the held count.
    if (g && (mode == 1 || mode == 2 || mode == 5)) {
        state = ARMED;
    }
}

void PitCounter::Tick() {
    switch (mode) {
    case 0:
        // A low gate holds the count, yet an ARMED counter still loads. With reload 3 the ticks
        // give 3, 2, 1, 0 and the output rises on the fourth.
        if (!gate && (state == COUNTING || state == TERMINAL)) {
            return;
        }
        if (state == ARMED) {
            state = COUNTING;
            count = reload;
        } else if (state == COUNTING) {
            if (Value() <= 1) {
                state = TERMINAL;
                count = 0;
                output = true;
            } else {
                Decrement(1);
            }
        } else if (state == TERMINAL) {
            Decrement(1);
        }
        return;
    case 1:
        // One low pulse of reload ticks per trigger: with 3 the count runs 3, 2, 1 and the fourth
        // tick raises the output. A falling gate does not stop it.
        if (state == IDLE) {
            Decrement(1);
        } else if (state == ARMED) {
            state = COUNTING;
            count = reload;
            output = false;
        } else if (state == COUNTING) {
            if (Value() <= 1) {
                state = TERMINAL;
                output = true;
            }
            Decrement(1);
        } else {
            Decrement(1);
        }
        return;
    case 2:
        if (!gate || state == IDLE) {
            output = true;
            return;
        }
        // The output is low for one tick per period: with reload 4 the count runs 4, 3, 2, 1, low
        // at 1, and the next tick loads 4 again.
        if (state == ARMED) {
            state = COUNTING;
            count = reload;
        } else if (state == COUNTING) {
            if (Value() <= 2) {
                state = TERMINAL;
                output = false;
            }
            Decrement(1);
        } else {
            state = COUNTING;
            count = reload;
            output = true;
        }
        return;
    case 3:
        if (!gate || state == IDLE) {
            output = true;
            return;
        }
        if (state == ARMED) {
            state = COUNTING;
            count = reload;
        } else if (state == COUNTING) {
            if (Value() <= 2) {
                state = TERMINAL;
                count = reload;
                output = false;
            }
            Decrement(1);
        } else {
            if (Value() <= 3) {
                state = COUNTING;
                count = uint16_t(reload & ~1u);
                output = true;
            }
            Decrement(1);
        }
        return;
    default:  // 4 and 5
        if (mode == 4 && !gate) {
            return;
        }
        // One low strobe per arming: with reload 3 the count runs 3, 2, 1, 0, the output is low at
        // 0, and the next tick raises it and leaves the counter IDLE.
        if (state == ARMED) {
            state = COUNTING;
            count = reload;
            if (reload == 0) {
                state = TERMINAL;
                count = 0;
                output = false;
            }
        } else if (state == COUNTING) {
            if (count == 1) {
                state = TERMINAL;
                count = 0;
                output = false;
            } else if (count == 0) {
                state = TERMINAL;
                output = false;
                Decrement(1);
            } else {
                Decrement(1);
            }
        } else if (state == TERMINAL) {
            state = IDLE;
            Decrement(1);
            output = true;
        }
        return;
    }
}

// ------------------------------------------------------------- device ---

CMenestrel::CMenestrel(int sampleRate) {
    m_tau = kTau;
    for (auto& group : m_pit) {
        for (PitCounter& c : group) {
            c.output = true;
        }
    }
    SetRate(sampleRate);
    Reset();
    if (!ReInitFilters()) {
        return;  // reported; the device plays unfiltered
    }
    DesignFilter(kCutoff, m_rate);
}

void CMenestrel::SetRate(int rate) {
    m_rate = rate > 0 ? rate : 44100;
    m_clock = 1000000;
    m_clockPeriod = 1e-06;
    m_samplePeriod = 1.0 / m_rate;
}

void CMenestrel::ReInit(const CConfig& settings) {
    SetRate(settings.soundSampleRate);
    Reset();
    DesignFilter(kCutoff, m_rate);
}

void CMenestrel::Reset() {
    m_time = 0.0;
    // m_gate and the counters' gates are cleared together because SetData passes on only changes
    // of m_gate. Modes and reload values survive the reset.
    m_gate = false;
    for (auto& group : m_pit) {
        for (PitCounter& c : group) {
            c.gate = false;
            c.output = true;
            c.state = PitCounter::IDLE;
        }
    }
    Wake();
}

void CMenestrel::SetData(uint16_t value) {
    const uint16_t w = uint16_t(~value);
    const bool g = (w & 0100000) != 0;
    // Comes before the register test, so a word with bit 12 set still moves the gate and a count
    // in the same word meets the new one.
    if (g != m_gate) {
        Wake();
        m_gate = g;
        for (auto& group : m_pit) {
            for (PitCounter& c : group) {
                c.SetGate(g);
            }
        }
    }
    if (w & 010000) {
        return;
    }
    // For example, port value 0x74C9 inverts to 0x8B36: gate high, timer 1, register 3, data 0x36,
    // so counter 0 gets mode 3 with two-byte loads.
    const int a = (w >> 8) & 3;
    const uint8_t d = uint8_t(w);
    if ((w & 06000) != 06000) {
        Wake();  // a register access
    }
    for (int group = 0; group < 2; ++group) {
        if (w & (02000 << group)) {
            continue;
        }
        if (a < 3) {
            m_pit[group][a].LoadCount(d);
        } else if ((d >> 6) != 3) {
            m_pit[group][d >> 6].SetControlWord(d);
        }
    }
}

void CMenestrel::GetSample(double& left, double& right) {
    if (!IsEnabled()) {
        left = right = 0.0;
        FinishSample(left, right, true);
        return;
    }
    double level[2] = {0.0, 0.0};
    // The overshoot, less than one tick, is carried on in m_time: at 44100 Hz a sample lasts about
    // 22.68 ticks, so it takes 23 or 22 of them and no time is lost.
    do {
        for (int group = 0; group < 2; ++group) {
            level[group] = 0.0;
            for (PitCounter& c : m_pit[group]) {
                c.Tick();
                if (c.gate && !c.output) {
                    level[group] += kThird;
                }
            }
        }
        RCSmoothStep(m_rc[0], level[0], m_clockPeriod, m_tau);
        RCSmoothStep(m_rc[1], level[1], m_clockPeriod, m_tau);
        m_time += m_clockPeriod;
    } while (m_time < m_samplePeriod);
    m_time -= m_samplePeriod;
    left = RCValue(m_rc[0], m_tau);
    right = RCValue(m_rc[1], m_tau);
    // With the gate low no counter sounds, whatever it counts; idle counters
    // keep their outputs whatever the gate.
    bool idle = true;
    for (const auto& group : m_pit) {
        for (const PitCounter& c : group) {
            idle = idle && c.state == PitCounter::IDLE;
        }
    }
    FinishSample(left, right, !m_gate || idle);
}

// Stereo is set whatever the settings say, as each timer has a side of its own.
void CMenestrel::ApplySettings(const CConfig& settings) {
    SetEnabled(settings.menestrelEnabled);
    SetFilter(settings.menestrelFilterEnabled);
    SetDCCorrection(settings.menestrelDCOffsetCorrect);
    SetStereo(true);
}
