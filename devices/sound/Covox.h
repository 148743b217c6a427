#pragma once
// Covox: an 8-bit (16 in stereo) digital-to-analogue converter on the
// parallel port 0177714. The low byte is the left (or only) channel, the
// high byte the right one.
#include "devices/sound/BKSoundDevice.h"

class CCovox : public CBKSoundDevice {
public:
    static constexpr double kCutoff = 22000.0;

    explicit CCovox(int sampleRate);

    void ReInit(const CConfig& settings) override;
    void SetData(uint16_t value) override;
    void GetSample(double& left, double& right) override;
    void ApplySettings(const CConfig& settings) override;
    // The AZBK card's direct 16-bit output.
    void SetSamples16(int16_t left, int16_t right);
};
