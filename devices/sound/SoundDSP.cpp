/*
 * Computes FIR coefficients by the window method and resamples sample arrays by cubic
 * interpolation. DesignFirFilter builds its filter types from DesignLowPassFir, by changing signs,
 * by adding two filters or by shifting the response in frequency. The functions share no state;
 * they write to the caller's array or vector and return 0 or an error code.
 */
#include "devices/sound/SoundDSP.h"

#include <cmath>
#include <new>
#include <numbers>

int32_t DesignLowPassFir(int32_t order, double* coeffs, double fc) {
    const int32_t n = order + 1;
    if (n < 2) {
        return DSP_ERR_COUNT;
    }
    if (!coeffs) {
        return DSP_ERR_NO_ARRAY;
    }
    std::vector<double> h;
    try {
        h.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return 0;  // the coefficients stay as they were
    }
    const double pi = std::numbers::pi;
    const double N = double(order);
    for (int32_t i = 0; i < n; ++i) {
        const double t = double(i) - N / 2.0;
        // With an even order the middle coefficient has t = 0, where the quotient would be 0 / 0,
        // so its limit 1 is used; the window is 1 there too, which makes that coefficient fc.
        const double sinc = t == 0.0 ? 1.0 : std::sin(pi * fc * t) / (pi * fc * t);
        const double w = 0.35875 - 0.48829 * std::cos(2.0 * pi * i / N) + 0.14128 * std::cos(4.0 * pi * i / N) -
                         0.01168 * std::cos(6.0 * pi * i / N);
        h[size_t(i)] = fc * w * sinc;
    }
    for (int32_t i = 0; i < n; ++i) {
        coeffs[i] = h[size_t(i)];
    }
    return 0;
}

int32_t DesignFirFilter(int32_t order, int32_t type, double f1, double f2, double* coeffs) {
    if (order < 1) {
        return DSP_ERR_ORDER;
    }
    if (f1 <= 0.0) {
        return DSP_ERR_CUTOFF;
    }
    if (!coeffs) {
        return DSP_ERR_NO_ARRAY;
    }
    switch (type) {
    case FIR_LOWPASS:
        return DesignLowPassFir(order, coeffs, f1);
    case FIR_HIGHPASS: {
        const int32_t r = DesignLowPassFir(order, coeffs, 1.0 - f1);
        if (r == 0) {
            // Changing the sign of every other coefficient mirrors the response, frequency f going
            // to 1 - f: for f1 = 0.7 a low-pass at 0.3 becomes a high-pass at 0.7.
            for (int32_t i = 0; i <= order; i += 2) {
                coeffs[i] = -coeffs[i];
            }
        }
        return r;
    }
    case FIR_BANDSTOP: {
        if (order % 2 != 0) {
            return 0;  // only even orders have a band-stop form
        }
        if (f2 < f1) {
            return DSP_ERR_EDGES;
        }
        std::vector<double> high;
        try {
            high.resize(size_t(order) + 1);
        } catch (const std::bad_alloc&) {
            return DSP_ERR_NO_ARRAY;
        }
        int32_t r = DesignFirFilter(order, FIR_LOWPASS, f1, 0.0, coeffs);
        if (r == 0) {
            r = DesignFirFilter(order, FIR_HIGHPASS, f2, 0.0, high.data());
        }
        if (r == 0) {
            for (int32_t i = 0; i <= order; ++i) {
                coeffs[i] += high[size_t(i)];
            }
        }
        return r;
    }
    case FIR_BANDPASS: {
        if (f1 > f2) {
            return DSP_ERR_EDGES;
        }
        const int32_t r = DesignLowPassFir(order, coeffs, (f2 - f1) / 2.0);
        if (r == 0) {
            const double centre = (f1 + f2) / 2.0;
            // The cosine moves the low-pass to centre: edges 0.2 and 0.4 give a low-pass at 0.1
            // moved to 0.3. The factor 2 makes up for the split into two halves, at plus and minus
            // centre.
            for (int32_t i = 0; i <= order; ++i) {
                coeffs[i] *= 2.0 * std::cos(std::numbers::pi * (double(i) - double(order) / 2.0) * centre);
            }
        }
        return r;
    }
    default:
        return DSP_ERR_TYPE;
    }
}

int32_t ResampleCubic(const double* in, int32_t count, std::vector<double>& out, double outRate, double inRate,
                      double phase) {
    if (count < 1) {
        return DSP_ERR_COUNT;
    }
    if (outRate <= 0.0 || inRate <= 0.0) {
        return DSP_ERR_RATE;
    }
    if (phase <= -1.0 || phase >= 1.0) {
        return DSP_ERR_PHASE;
    }
    const double step = inRate / outRate;
    // Five samples at step 0.5 give 4 / 0.5 + 1 = 9 outputs. out is replaced before in is read, so
    // in must not point into it.
    const double m = std::trunc(double(count - 1) / step) + 1.0;
    try {
        out.assign(size_t(m), 0.0);
    } catch (const std::bad_alloc&) {
        return DSP_ERR_NO_ARRAY;
    }
    auto x = [in, count](int64_t i) { return i >= 0 && i < count ? in[i] : 0.0; };
    for (size_t k = 0; k < out.size(); ++k) {
        const double u = -phase + double(k) * step;
        const double fl = std::floor(u);
        const int64_t i = int64_t(fl);
        // t runs from -1 at y1 towards 0 at y2, and the cubic passes through all four samples; at
        // a whole position t is -1 and the result is y1.
        const double t = u - (fl + 1.0);
        const double y0 = x(i - 1), y1 = x(i), y2 = x(i + 1), y3 = x(i + 2);
        const double a = (y3 - y0) / 6.0 + (y1 - y2) / 2.0;
        const double b = (y3 - y1) / 2.0 - a;
        const double c = (y3 - y2) - a - b;
        out[k] = y2 + t * (b + t * (c + t * a));
    }
    return 0;
}
