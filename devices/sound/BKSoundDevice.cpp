#include "devices/sound/BKSoundDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    m_fir = new (std::nothrow) double[kFirTaps + 1]();
    m_firHistory[0] = new (std::nothrow) double[kFirTaps + 1]();
    m_firHistory[1] = new (std::nothrow) double[kFirTaps + 1]();
    m_firTaps = kFirTaps;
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
    std::fill(m_fir, m_fir + kFirTaps + 1, 0.0);
    const int32_t r = rate > 0 ? DesignFirFilter(kFirTaps, FIR_LOWPASS, cutoff / rate, 0.0, m_fir) : DSP_ERR_CUTOFF;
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
    int32_t& pos = m_firPos[channel];
    h[pos] = s;
    if (++pos >= m_firTaps) {
        pos = 0;
    }
    if (!m_filter.load(std::memory_order_relaxed) || !m_firDesigned) {
        return s;
    }
    // Oldest input first: history[pos] .. history[taps - 1], then 0 .. pos - 1.
    double sum = 0.0;
    const int32_t first = m_firTaps - pos;
    for (int32_t k = 0; k < first; ++k) {
        sum += m_fir[k] * h[pos + k];
    }
    for (int32_t k = first; k < m_firTaps; ++k) {
        sum += m_fir[k] * h[k - first];
    }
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
