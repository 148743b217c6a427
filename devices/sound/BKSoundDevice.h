#pragma once
// The common signal path of the BK's sound devices (speaker, Covox,
// Menestrel, the AY generators): an RC smoothing of stepped levels, a
// DC-offset correction over the last 256 samples and a 127-tap FIR low-pass.
//
// Every device gives one stereo sample of doubles per output sample, nominally
// within -1..1. Port writes (SetData) and samples run on the emulation thread;
// the switches (enabled, filter, DC correction, stereo) are written by the
// settings application while the emulation is suspended, and read as atomics.
//
// Quiet: a device whose raw input has stayed the same long enough for its DC
// ring and FIR history to hold only that value gives one constant sample
// until its next port write; it then says so through IsQuiet, and the mixer
// takes the held sample instead of making new ones.
#include <atomic>
#include <cstdint>
#include <string>

#include "base/ErrorHandler.h"

#include "core/PlatformLinks.h"

// One RC smoothing state: the level moves from where it was towards the last
// input with the device's time constant, as the voltage on a capacitor.
// Elapsed time is kept as whole steps of one length plus what came before,
// so n steps at once give the same value as n single steps.
struct RCState {
    double elapsed = 0.0;  // seconds before the current run of equal steps
    int64_t steps = 0;     // steps of `step` seconds since then
    double step = 0.0;
    double upper = 0.0;
    double lower = 0.0;
    double span = 0.0;
    double last = 0.0;     // last input level
    bool rising = false;
};

class CBKSoundDevice : public CSpeakerLink {
public:
    static constexpr int kDCRing = 256;
    static constexpr int kFirTaps = 127;
    static constexpr int kFirSpan = (kFirTaps + 7) / 8 * 8;  // the coefficients kept
    static constexpr double kLimit = 32767.0 / 32768.0;

    CBKSoundDevice();
    ~CBKSoundDevice() override;
    CBKSoundDevice(const CBKSoundDevice&) = delete;
    CBKSoundDevice& operator=(const CBKSoundDevice&) = delete;

    // Where the device's failures go (its owner shows them). A failure met
    // before a handler is installed (in the constructor) is only kept.
    void SetErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }
    const std::wstring& LastError() const { return m_lastError; }

    // --- CSoundSourceLink ---
    bool IsEnabled() const override { return m_enabled.load(std::memory_order_relaxed); }
    bool IsQuiet() const override { return m_quiet; }
    void HeldSample(double& left, double& right) const override {
        left = m_held[0];
        right = m_held[1];
    }
    void GetSample(double& left, double& right) override { left = right = 0.0; }

    // --- CSpeakerLink (only the speaker smooths on every tick) ---
    bool IsFilterOn() const override { return false; }
    void SmoothSteps(int32_t, double) override {}
    bool IsDCCorrectionOn() const override { return m_dc.load(std::memory_order_relaxed); }
    double DCOffsetCorrect(double v) override { return DCOffsetCorrect(v, 1); }

    // Switches (settings application). Disabling sets both levels to 0.
    void SetEnabled(bool on);
    void SetFilter(bool on) { m_filter.store(on, std::memory_order_relaxed); }
    void SetDCCorrection(bool on) { m_dc.store(on, std::memory_order_relaxed); }
    void SetStereo(bool on) { m_stereo.store(on, std::memory_order_relaxed); }
    bool IsFilterEnabled() const { return m_filter.load(std::memory_order_relaxed); }
    bool IsStereo() const { return m_stereo.load(std::memory_order_relaxed); }

    // False when the filter could not be designed for the current rate (the
    // filtered output would be silent: the filter is then passed by).
    bool IsFilterDesigned() const { return m_firDesigned; }
    const double* FirCoefficients() const { return m_fir; }
    double GetLevel(int channel) const { return m_level[channel]; }

    // --- helpers of the signal path ---
    // `channel` 0 left, 1 right.
    double DCOffsetCorrect(double s, int channel);
    double FIRFilter(double s, int channel);
    // Allocates the FIR and its histories; false (reported) when the memory
    // cannot be had.
    bool ReInitFilters();
    // Designs the low-pass for `cutoff` Hz at `rate`; false (and the filter
    // passed by) when the design failed.
    bool DesignFilter(double cutoff, int rate);
    static void RCSmoothStep(RCState& st, double level, double dt, double tau) { RCSmoothSteps(st, level, 1, dt, tau); }
    static void RCSmoothSteps(RCState& st, double level, int64_t n, double dt, double tau);
    static double RCValue(const RCState& st, double tau);

protected:
    // The end of every sample: DC and FIR stages of both channels, and the
    // quiet bookkeeping. `steady`: the raw input (left, right as passed in)
    // cannot change before the next port write. A mono device runs the left
    // stages only and copies left to right.
    void FinishSample(double& left, double& right, bool steady, bool mono = false);
    void Wake() { m_quiet = false; m_steadyRun = 0; }
    void ReportError(const std::wstring& text);

    double m_level[2] = {0.0, 0.0};
    RCState m_rc[2];
    double m_tau = 1.0;
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_filter{true};
    std::atomic<bool> m_dc{false};
    std::atomic<bool> m_stereo{false};

private:
    ErrorHandler m_onError;
    std::wstring m_lastError;
    double m_dcMean[2] = {0.0, 0.0};
    double* m_dcRing[2] = {nullptr, nullptr};
    int32_t m_dcPos[2] = {0, 0};
    double* m_fir = nullptr;
    double* m_firHistory[2] = {nullptr, nullptr};  // each input twice, kFirTaps apart
    int32_t m_firPos[2] = {0, 0};
    bool m_firDesigned = false;
    int32_t m_steadyRun = 0;  // samples in a row with the same steady raw input
    double m_lastRaw[2] = {0.0, 0.0};
    double m_held[2] = {0.0, 0.0};
    bool m_quiet = false;
};
