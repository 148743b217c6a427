#pragma once
// One AY-3-8910 / YM2149F programmable sound generator: three square-wave
// tone channels, a 17-bit noise generator and an envelope generator, with the
// volume curve of the chip's model and a stereo position per channel.
//
// The chip steps at clock / 8 (the tone counters count half-periods of
// clock / 16), so a tone register value P sounds at clock / (16 P) Hz.
// Registers: 0-5 tone periods (12 bits), 6 noise period (5 bits), 7 mixer
// (bits 0-2 tone off, 3-5 noise off), 8-10 volumes (bit 4: envelope),
// 11-12 envelope period, 13 envelope shape, 14-15 ports.
#include <atomic>
#include <cstdint>

#include "devices/sound/BKSoundDevice.h"

class CConfig;
struct AYVolPan_t;

class CEMU2149 : public CBKSoundDevice {
public:
    static constexpr double kCutoff = 24000.0;

    // Chip `index` (0 or 1) of the pair: its model and mixer settings.
    explicit CEMU2149(const CConfig& settings, int index = 0);

    void ReInit(const CConfig& settings) override;
    void Reset() override { ResetChip(); }
    void GetSample(double& left, double& right) override;

    int GetIndex() const { return m_index; }
    void ResetChip();
    void WriteReg(uint8_t reg, uint8_t value);
    uint8_t GetReg(int reg) const { return m_regs[reg & 15]; }
    // The volume curve of the chip's model and the mixer's table.
    void SetTables(const CConfig& settings);
    // The register data writes go to (set by the pair's address writes).
    uint8_t m_currentReg = 255;

    // One chip step: advances the generators and leaves the step's sums.
    void Step();
    double StepLeft() const { return m_sumLeft; }
    double StepRight() const { return m_sumRight; }
    int EnvelopeLevel() const { return m_envLevel; }
    bool ToneBit(int ch) const { return m_ch[ch].toneBit; }

    static const int32_t kVolumeTables[2][32];
    static double PanFactor(int position);

private:
    struct Channel {
        int32_t counter = 0;
        int32_t volume = 0;  // register value x 2 + 1
        int32_t period = 1;
        bool envelope = false;
        bool toneBit = false;
        bool toneOn = false;
        bool noiseOn = false;
    };

    int m_index = 0;
    uint8_t m_regs[16] = {};
    double m_volume[32] = {};
    double m_pan[101] = {};
    int32_t m_clock2 = 2 * 1714286;
    int32_t m_rate = 44100;
    uint32_t m_step = 1u << 24;
    uint32_t m_acc = 0;
    double m_samplePeriod = 1.0 / 44100;
    double m_time = 0.0;
    double m_stepPeriod = 8.0 / 1714286;
    bool m_quality = false;
    Channel m_ch[3];
    const AYVolPan_t* m_volPan = nullptr;
    int32_t m_envLevel = 0;
    int32_t m_envDir = 0;
    bool m_envFinal = false, m_envAttack = false, m_envHold = false, m_envAlternate = false;
    int32_t m_envPeriod = 1;
    int32_t m_envCounter = 0;
    uint32_t m_noise = 01111;
    int32_t m_noiseCounter = 0;
    int32_t m_noisePeriod = 0;
    double m_sumLeft = 0.0, m_sumRight = 0.0;
};
