#include "devices/sound/BKSoundDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/StringTable.h"
#include "devices/sound/SoundDSP.h"

CBKSoundDevice::CBKSoundDevice() {
    for (int c = 0; c < 2; ++c) {
        m_dcRing[c] = new (std::nothrow) double[kDCRing]();
    }
    if (!m_dcRing[0] || !m_dcRing[1]) {
        ReportError(LoadStringW(IDS_OUT_OF_MEMORY));
    }
}

void CBKSoundDevice::ReportError(const std::wstring& text) {
    m_lastError = text;
    if (m_onError) m_onError(m_lastError);
}

CBKSoundDevice::~CBKSoundDevice() {
    for (int c = 0; c < 2; ++c) {
        delete[] m_dcRing[c];
        delete[] m_firHistory[c];
    }
    delete[] m_fir;
}

void CBKSoundDevice::SetEnabled(bool on) {
    m_enabled.store(on, std::memory_order_relaxed);
    if (!on) {
        m_level[0] = m_level[1] = 0.0;
    }
    Wake();
}

bool CBKSoundDevice::ReInitFilters() {
    delete[] m_fir;
    delete[] m_firHistory[0];
    delete[] m_firHistory[1];
    m_fir = new (std::nothrow) double[kFirSpan]();
    m_firHistory[0] = new (std::nothrow) double[2 * kFirTaps]();
    m_firHistory[1] = new (std::nothrow) double[2 * kFirTaps]();
    m_firPos[0] = m_firPos[1] = 0;
    m_firDesigned = false;
    Wake();
    if (!m_fir || !m_firHistory[0] || !m_firHistory[1]) {
        ReportError(LoadStringW(IDS_OUT_OF_MEMORY));
        return false;
    }
    return true;
}

bool CBKSoundDevice::DesignFilter(double cutoff, int rate) {
    m_firDesigned = false;
    if (!m_fir) {
        return false;
    }
    std::fill(m_fir, m_fir + kFirSpan, 0.0);
    const int32_t r = rate > 0 ? DesignFirFilter(kFirTaps, FIR_LOWPASS, cutoff / rate, 0.0, m_fir) : DSP_ERR_CUTOFF;
    std::fill(m_fir + kFirTaps, m_fir + kFirSpan, 0.0);
    // An empty design would turn an enabled filter into silence; the filter
    // is passed by instead and the failure reported once.
    m_firDesigned = r == 0 && std::any_of(m_fir, m_fir + kFirTaps, [](double c) { return c != 0.0; });
    if (!m_firDesigned) {
        std::fprintf(stderr, "sound: low-pass filter for %g Hz at %d Hz could not be designed (code %#x); unfiltered\n",
                     cutoff, rate, unsigned(r));
    }
    Wake();
    return m_firDesigned;
}

double CBKSoundDevice::DCOffsetCorrect(double s, int channel) {
    double* ring = m_dcRing[channel];
    if (!ring) {
        return s;
    }
    int32_t& pos = m_dcPos[channel];
    double& mean = m_dcMean[channel];
    mean += (s - ring[pos]) / double(kDCRing);
    ring[pos] = s;
    pos = (pos + 1) % kDCRing;
    return std::clamp(2.0 * (s - mean), -kLimit, kLimit);
}

double CBKSoundDevice::FIRFilter(double s, int channel) {
    double* h = m_firHistory[channel];
    if (!h) {
        return s;
    }
    // Every input is kept twice, kFirTaps apart, so the window of the taps
    // (oldest input first) is always the one run h[pos] .. h[pos + taps - 1].
    int32_t& pos = m_firPos[channel];
    h[pos] = s;
    h[pos + kFirTaps] = s;
    if (++pos >= kFirTaps) {
        pos = 0;
    }
    if (!m_filter.load(std::memory_order_relaxed) || !m_firDesigned) {
        return s;
    }
    // The heaviest work of the sound path, for every sample of every device:
    // eight sums side by side in four pairs, so no addition waits for the
    // one before. kFirSpan is the taps rounded up to eight; the coefficient
    // past the last tap is 0.
    using Pair = double __attribute__((vector_size(16)));
    auto pair = [](const double* p) {
        Pair v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const double* x = h + pos;
    Pair a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (int32_t k = 0; k < kFirSpan; k += 8) {
        a0 += pair(m_fir + k) * pair(x + k);
        a1 += pair(m_fir + k + 2) * pair(x + k + 2);
        a2 += pair(m_fir + k + 4) * pair(x + k + 4);
        a3 += pair(m_fir + k + 6) * pair(x + k + 6);
    }
    const Pair all = (a0 + a1) + (a2 + a3);
    const double sum = all[0] + all[1];
    return std::clamp(sum, -kLimit, kLimit);
}

void CBKSoundDevice::RCSmoothSteps(RCState& st, double level, int64_t n, double dt, double tau) {
    if (n <= 0) {
        return;
    }
    if (level == st.last) {
        if (dt != st.step) {
            st.elapsed += double(st.steps) * st.step;
            st.steps = 0;
            st.step = dt;
        }
        st.steps += n;
        return;
    }
    // One exponential per change of the level, none per step.
    const double v = RCValue(st, tau);
    st.last = level;
    if (level > v) {
        st.rising = true;
        st.lower = v;
        st.upper = level;
    } else if (level < v) {
        st.rising = false;
        st.upper = v;
        st.lower = level;
    } else {
        st.upper = st.lower = level;
    }
    st.span = st.upper - st.lower;
    st.elapsed = 0.0;
    st.step = dt;
    st.steps = n;
}

double CBKSoundDevice::RCValue(const RCState& st, double tau) {
    const double e = std::exp(-(st.elapsed + double(st.steps) * st.step) / tau);
    return st.rising ? st.upper - st.span * e : st.lower + st.span * e;
}

void CBKSoundDevice::FinishSample(double& left, double& right, bool steady, bool mono) {
    const double raw[2] = {left, right};
    if (steady && raw[0] == m_lastRaw[0] && raw[1] == m_lastRaw[1]) {
        ++m_steadyRun;
    } else {
        m_steadyRun = 0;
        m_lastRaw[0] = raw[0];
        m_lastRaw[1] = raw[1];
    }
    const bool dc = m_dc.load(std::memory_order_relaxed);
    // A ring full of one value has that value as its mean; rounding in the
    // running sum may have left a few units in the last place, which would
    // never die out.
    if (m_steadyRun == kDCRing && dc) {
        m_dcMean[0] = raw[0];
        if (!mono) {
            m_dcMean[1] = raw[1];
        }
    }
    if (dc) {
        left = DCOffsetCorrect(left, 0);
        if (!mono) {
            right = DCOffsetCorrect(right, 1);
        }
    }
    left = FIRFilter(left, 0);
    right = mono ? left : FIRFilter(right, 1);
    if (m_steadyRun >= kDCRing + kFirTaps) {
        m_held[0] = left;
        m_held[1] = right;
        m_quiet = true;
    }
}
