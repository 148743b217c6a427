#include "devices/sound/Speaker.h"

#include "config/Config.h"

namespace {
// The resistor ladder of bits 2 (04), 5 (040) and 6 (0100).
constexpr double kLevels[8] = {0.0, 0.15, 0.3, 0.4, 0.7, 0.8, 0.94, 1.0};
}  // namespace

CSpeaker::CSpeaker(int sampleRate) : m_rate(sampleRate) {
    m_tau = kTau;
    if (!ReInitFilters()) {
        return;  // reported; the device plays unfiltered
    }
    DesignFilter(kCutoff, m_rate);
}

void CSpeaker::ReInit(const CConfig& settings) {
    m_rate = settings.soundSampleRate > 0 ? settings.soundSampleRate : 44100;
    DesignFilter(kCutoff, m_rate);
}

double CSpeaker::LevelOf(uint16_t reg) {
    const int index = ((reg >> 2) & 1) | ((reg >> 4) & 2) | ((reg >> 4) & 4);
    return kLevels[index] * kLimit;
}

void CSpeaker::SetData(uint16_t value) {
    const double level = IsEnabled() ? LevelOf(value) : 0.0;
    if (level != m_level[0]) {
        m_level[0] = level;
        Wake();
    }
}

void CSpeaker::SmoothSteps(int32_t ticks, double tickPeriod) {
    RCSmoothSteps(m_rc[0], m_level[0], ticks, tickPeriod, m_tau);
}

void CSpeaker::GetSample(double& left, double& right) {
    const double v = IsFilterEnabled() ? RCValue(m_rc[0], m_tau) : m_level[0];
    // Mono: the right ring is the tape input's and must not see the speaker.
    left = right = v;
    // Settled when the smoothing has reached the level (or is off).
    FinishSample(left, right, v == m_level[0], true);
}

void CSpeaker::ApplySettings(const CConfig& settings) {
    SetEnabled(settings.speakerEnabled);
    SetFilter(settings.speakerFilterEnabled);
    SetDCCorrection(settings.speakerDCOffsetCorrect);
}
