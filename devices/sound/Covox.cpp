/*
 * Holds the level last written to the converter and repeats it in each sample until another write.
 * SetData and SetSamples16 set m_level, GetSample copies it out and passes it through
 * FinishSample, and Wake tells the base class that the level may have changed.
 */
#include "devices/sound/Covox.h"

#include "config/Config.h"

CCovox::CCovox(int sampleRate) {
    if (!ReInitFilters()) {
        return;  // reported; the device plays unfiltered
    }
    DesignFilter(kCutoff, sampleRate);
}

void CCovox::ReInit(const CConfig& settings) {
    DesignFilter(kCutoff, settings.soundSampleRate > 0 ? settings.soundSampleRate : 44100);
}

void CCovox::SetData(uint16_t value) {
    const double before[2] = {m_level[0], m_level[1]};
    if (IsEnabled()) {
        // Dividing by 256 keeps the level below 1: 128 gives 0.5 and 255 about 0.996.
        m_level[0] = double(value & 0377) / 256.0;
        m_level[1] = IsStereo() ? double(value >> 8) / 256.0 : m_level[0];
    } else {
        m_level[0] = m_level[1] = 0.0;
    }
    // Programs often write the same value again; only a real change wakes the device.
    if (m_level[0] != before[0] || m_level[1] != before[1]) {
        Wake();
    }
}

void CCovox::SetSamples16(int16_t left, int16_t right) {
    if (IsEnabled()) {
        // Signed input spans -0.5 to just under 0.5, the same width as SetData's 0 to 1.
        m_level[0] = double(left) / 65536.0;
        m_level[1] = double(right) / 65536.0;
    } else {
        m_level[0] = m_level[1] = 0.0;
    }
    Wake();
}

void CCovox::GetSample(double& left, double& right) {
    left = m_level[0];
    right = m_level[1];
    FinishSample(left, right, true);
}

void CCovox::ApplySettings(const CConfig& settings) {
    SetEnabled(settings.covoxEnabled);
    SetFilter(settings.covoxFilterEnabled);
    SetStereo(settings.stereoCovox);
    SetDCCorrection(settings.covoxDCOffsetCorrect);
}
