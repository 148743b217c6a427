/*
 * Emulates a three-channel tone, noise and envelope chip by running its generators in fixed steps
 * and averaging the steps that fall into each output sample. WriteReg turns register bytes into
 * periods, gates and levels; Step advances the counters and leaves the panned sum of the channels
 * in m_sumLeft and m_sumRight; GetSample calls it as often as the sample period needs. ReInit must
 * have set the periods and tables before the first sample, which the constructor sees to.
 */
#include "devices/sound/EMU2149.h"

#include "config/Config.h"

const int32_t CEMU2149::kVolumeTables[2][32] = {
    // AY-3-8910: 16 steps, each entry twice.
    {0, 0, 832, 832, 1216, 1216, 1778, 1778, 2628, 2628, 3859, 3859, 5392, 5392, 8830, 8830, 10399, 10399, 16718,
     16718, 23329, 23329, 29272, 29272, 36958, 36958, 46416, 46416, 55200, 55200, 65535, 65535},
    // YM2149F: 32 steps of the envelope.
    {0, 0, 239, 464, 656, 810, 1006, 1234, 1553, 1922, 2322, 2614, 3121, 3766, 4400, 5024, 5969, 7157, 8418, 9620,
     11425, 13695, 15941, 18270, 21762, 26144, 30512, 34884, 41426, 49410, 57506, 65535},
};

// A straight line plus a bulge that lifts the middle: 0 gives 0.1875, 50 gives 0.75 and 100 gives
// 1.1875, so a centred channel is louder than half on both sides.
double CEMU2149::PanFactor(int i) {
    const double d = double(i - 50);
    return double(i) / 100.0 - (d * d / 10000.0 - 1.0) * 0.25;
}

CEMU2149::CEMU2149(const CConfig& settings, int index) : m_index(index) {
    ReInitFilters();  // a failure is reported; the chip plays unfiltered
    ReInit(settings);
}

void CEMU2149::ReInit(const CConfig& settings) {
    m_rate = settings.soundSampleRate > 0 ? settings.soundSampleRate : 44100;
    const int32_t clock = settings.soundChipFrequency > 0 ? settings.soundChipFrequency : 1714286;
    m_clock2 = 2 * clock;
    m_samplePeriod = 1.0 / m_rate;
    // At the default clock of 1714286 a step lasts about 4.67 microseconds, so a sample at 44100
    // Hz takes 4 or 5 steps.
    m_stepPeriod = 16.0 / double(m_clock2);
    // 1.0 in fixed point with 24 fraction bits, so the counters advance by exactly one in each
    // Step.
    m_step = 1u << 24;
    m_quality = true;
    ResetChip();
    SetTables(settings);
    DesignFilter(kCutoff, m_rate);
}

void CEMU2149::SetTables(const CConfig& settings) {
    const int model = settings.soundChipModel[m_index & 1] > 0 ? 1 : 0;
    for (int i = 0; i < 32; ++i) {
        // 196608 is 3 * 65536: each channel peaks at about a third, and three at full level stay
        // just under 1 before panning.
        m_volume[i] = double(kVolumeTables[model][i]) / 196608.0;
    }
    // The mixer's pans and volumes, which its dialog changes while the chip
    // plays.
    m_volPan = &settings.ayVolPan[m_index & 1];
    for (int i = 0; i <= 100; ++i) {
        m_pan[i] = PanFactor(i);
    }
}

void CEMU2149::ResetChip() {
    m_acc = 0;
    m_time = 0.0;
    for (uint8_t& r : m_regs) {
        r = 0;
    }
    for (Channel& c : m_ch) {
        c = Channel{};
    }
    // The seed must not be zero: a shift register of zeros feeds back only zeros and the noise
    // would stop.
    m_noise = 01111;
    m_noiseCounter = 0;
    m_noisePeriod = 0;
    m_envLevel = 0;
    m_envDir = 0;
    m_envPeriod = 1;
    m_envCounter = 0;
    m_envFinal = m_envAttack = m_envHold = m_envAlternate = false;
    Wake();
}

void CEMU2149::WriteReg(uint8_t reg, uint8_t v) {
    if (reg > 15) {
        return;
    }
    switch (reg) {
    case 1: case 3: case 5: case 13:
        v &= 017;
        break;
    case 6: case 8: case 9: case 10:
        v &= 037;
        break;
    default:
        break;
    }
    m_regs[reg] = v;
    Wake();
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        Channel& c = m_ch[reg / 2];
        // The even register is the low byte, the odd one the upper 4 bits: 0x34 and 0x12 (masked
        // to 2) give 0x234, or 564.
        c.period = m_regs[reg & ~1] + 256 * m_regs[reg | 1];
        if (c.period == 0) {
            // With period 0 Step never flips the bit, so it stays false and the tone leaves the
            // channel open at a constant level.
            c.toneBit = false;
        }
        break;
    }
    case 6:
        m_noisePeriod = v * 2;
        break;
    case 7:
        for (int i = 0; i < 3; ++i) {
            // A clear bit switches a source on: 076 leaves only the tone of channel 0.
            m_ch[i].toneOn = !(v & (1 << i));
            m_ch[i].noiseOn = !(v & (010 << i));
        }
        break;
    case 8: case 9: case 10: {
        Channel& c = m_ch[reg - 8];
        c.envelope = (v & 020) != 0;
        // Maps 16 levels to the odd entries of the 32-step table: 15 gives 31, and 0 gives 1,
        // which is silent in both tables.
        c.volume = (v & 017) * 2 + 1;
        break;
    }
    case 11: case 12:
        m_envPeriod = m_regs[11] + 256 * m_regs[12];
        break;
    case 13: {
        // Shapes 0-3 are one falling ramp (9), 4-7 one rising ramp (15).
        const int s = v < 4 ? 9 : v < 8 ? 15 : v;
        // Each write restarts the envelope, even with the shape unchanged.
        m_envCounter = 0;
        m_envHold = (s & 1) != 0;
        m_envAttack = (s & 4) != 0;
        // The level kept after a single ramp: shapes 9 and 15 end at 0, 11 and 13 at 31.
        m_envFinal = m_envAttack != ((s & 2) != 0);
        m_envAlternate = (s & 2) && !m_envHold;
        if (m_envAttack) {
            m_envLevel = 0;
            m_envDir = 1;
        } else {
            m_envLevel = 31;
            m_envDir = -1;
        }
        break;
    }
    default:
        break;
    }
}

void CEMU2149::Step() {
    m_acc += m_step;
    const int32_t n = int32_t(m_acc >> 24);
    m_acc &= 0xFFFFFF;

    m_envCounter += n;
    if (m_envCounter >= m_envPeriod) {
        m_envCounter = 0;
        const int32_t before = m_envLevel;
        m_envLevel += m_envDir;
        if (m_envLevel < 0 || m_envLevel > 31) {
            if (m_envAlternate) {
                // Staying on the end level while turning round gives a triangle that holds each
                // peak for two periods.
                m_envLevel = before;
                m_envDir = -m_envDir;
            } else {
                // Wraps to the other end for a sawtooth: -1 becomes 31 and 32 becomes 0.
                m_envLevel &= 31;
            }
            if (m_envHold) {
                // Direction 0 keeps the level in range from now on, so this branch is not entered
                // again until register 13 is written.
                m_envDir = 0;
                m_envLevel = m_envFinal ? 31 : 0;
            }
        }
    }

    m_noiseCounter += n;
    if (m_noiseCounter >= m_noisePeriod) {
        m_noiseCounter = 0;
        // A 17-bit shift register: bits 0 and 2 are combined by exclusive or and enter at bit 16.
        m_noise = (((m_noise ^ (m_noise >> 2)) & 1) << 16) | (m_noise >> 1);
    }
    const bool noiseBit = (m_noise & 2) != 0;

    m_sumLeft = m_sumRight = 0.0;
    for (int i = 0; i < 3; ++i) {
        Channel& c = m_ch[i];
        c.counter += n;
        if (c.counter >= c.period) {
            c.counter = 0;
            if (c.period != 0) {
                // One flip per period makes a full wave two periods long: period 100 at the
                // default clock gives about 1071 Hz.
                c.toneBit = !c.toneBit;
            }
        }
        // A source that is switched on silences the channel while its bit is set; with both off,
        // the channel sounds steadily at its level.
        if ((c.toneOn && c.toneBit) || (c.noiseOn && noiseBit)) {
            continue;
        }
        double v = m_volume[c.envelope ? m_envLevel : c.volume];
        if (v != 0.0) {
            v *= m_volPan->volume[i].load(std::memory_order_relaxed);
            const int l = m_volPan->leftPan[i].load(std::memory_order_relaxed);
            const int r = m_volPan->rightPan[i].load(std::memory_order_relaxed);
            // A pan outside 0 to 100 falls back to the centre, which also keeps the table index
            // valid.
            m_sumLeft += m_pan[l >= 0 && l <= 100 ? l : 50] * v;
            m_sumRight += m_pan[r >= 0 && r <= 100 ? r : 50] * v;
        }
    }
}

void CEMU2149::GetSample(double& left, double& right) {
    if (!IsEnabled()) {
        left = right = 0.0;
        FinishSample(left, right, true);
        return;
    }
    double l = 0.0, r = 0.0;
    int steps = 0;
    do {
        Step();
        l += m_sumLeft;
        r += m_sumRight;
        ++steps;
        m_time += m_stepPeriod;
    } while (m_time < m_samplePeriod);
    // The remainder is carried over, so the pitch stays right although the number of steps varies
    // between samples.
    m_time -= m_samplePeriod;
    left = l / steps;
    right = r / steps;
    // Silent whatever the generators do: no channel has a volume that sounds.
    bool mute = true;
    for (const Channel& c : m_ch) {
        // An envelope channel never counts as mute, since its level can rise again without a
        // register write.
        mute = mute && !c.envelope && m_volume[c.volume] == 0.0;
    }
    FinishSample(left, right, mute && left == 0.0 && right == 0.0);
}
