#pragma once
// The BK's built-in speaker: bits 2, 5 and 6 of the system register 0177716
// drive it through a resistor ladder, so it has eight levels. Its output is
// smoothed as the RC circuit of the real board does (time constant
// 55.76 us), advanced by the emulation loop on every CPU tick.
#include "devices/sound/BKSoundDevice.h"

class CSpeaker : public CBKSoundDevice {
public:
    static constexpr double kTau = 5.576e-05;
    static constexpr double kCutoff = 17000.0;

    explicit CSpeaker(int sampleRate);

    void ReInit(const CConfig& settings) override;
    void Reset() override {}
    void SetData(uint16_t value) override;
    void GetSample(double& left, double& right) override;
    bool IsFilterOn() const override { return IsFilterEnabled(); }
    void SmoothSteps(int32_t ticks, double tickPeriod) override;
    void ApplySettings(const CConfig& settings) override;

    static double LevelOf(uint16_t reg);

private:
    int m_rate;
};
