#pragma once
// Signal-processing helpers of the sound devices and the tape: FIR design by
// the window method and a cubic resampler.
//
// Frequencies are fractions of half the sample rate (1.0 = Nyquist). The
// result codes are the BK suite's own: 0 for success, else the code of the
// check that failed.
#include <cstdint>
#include <vector>

enum : int32_t {
    FIR_LOWPASS = 1,
    FIR_HIGHPASS = 2,
    FIR_BANDSTOP = 3,
    FIR_BANDPASS = 4,

    DSP_ERR_ORDER = 0x06091518,        // order below 1
    DSP_ERR_CUTOFF = 0x06092316,       // first edge not above 0
    DSP_ERR_EDGES = 0x06092319,        // edges in the wrong order
    DSP_ERR_TYPE = 0x06090620,         // unknown filter type
    DSP_ERR_NO_ARRAY = 0x16201800,     // missing or unobtainable array
    DSP_ERR_COUNT = 0x19092605,        // too few values
    DSP_ERR_RATE = 0x18051801,         // a rate not above 0
    DSP_ERR_PHASE = 0x18050604,        // start phase outside -1..1
};

// Designs an FIR filter of `order` (order + 1 coefficients into `coeffs`).
int32_t DesignFirFilter(int32_t order, int32_t type, double f1, double f2, double* coeffs);
// The windowed-sinc low-pass (four-term Blackman-Harris window).
int32_t DesignLowPassFir(int32_t order, double* coeffs, double fc);
// Cubic resampling of `in` from `inRate` to `outRate`, starting at `phase`
// input samples before the first; `out` is replaced.
int32_t ResampleCubic(const double* in, int32_t count, std::vector<double>& out, double outRate, double inRate,
                      double phase);
