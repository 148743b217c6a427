#pragma once
// The Menestrel sound card: two 8253-style interval timers of three counters
// each on the parallel port 0177714, clocked at 1 MHz; the first timer sounds
// on the left, the second on the right. A counter adds a third of full scale
// while its gate is high and its output low. The port's bus is inverted.
//
// Port word (after inversion): bits 0-7 data, 8-9 register (0-2 counter,
// 3 control word), 10 clear selects timer 1, 11 clear selects timer 2,
// 12 set: no register access, 15 the common gate.
#include <cstdint>

#include "devices/sound/BKSoundDevice.h"

// One interval-timer counter.
struct PitCounter {
    enum State : int32_t { IDLE = 0, ARMED = 1, COUNTING = 2, TERMINAL = 3 };
    int32_t mode = 0;      // 0-5
    int32_t loadMode = 3;  // 1 low byte, 2 high byte, 3 low then high
    int32_t state = IDLE;
    uint16_t count = 0;
    uint16_t reload = 0;
    uint8_t latch = 0;
    bool toggle = false;
    bool bcd = false;
    bool gate = false;
    bool output = true;

    void SetControlWord(uint8_t c);
    void LoadCount(uint8_t d);
    void Tick();
    void SetGate(bool g);
    // The count as a number: binary, or four BCD digits; 0 stands for the
    // full range (65536, or 10000 in BCD).
    uint32_t Value() const;
    void Decrement(uint32_t n);
};

class CMenestrel : public CBKSoundDevice {
public:
    static constexpr double kTau = 0.0009;
    static constexpr double kCutoff = 22000.0;
    static constexpr double kThird = 32767.0 / 32768.0 / 3.0;

    explicit CMenestrel(int sampleRate);

    void ReInit(const CConfig& settings) override;
    void Reset() override;
    void SetData(uint16_t value) override;
    void GetSample(double& left, double& right) override;
    void ApplySettings(const CConfig& settings) override;

    const PitCounter& Counter(int group, int n) const { return m_pit[group][n]; }

private:
    void SetRate(int rate);

    PitCounter m_pit[2][3];
    double m_samplePeriod = 1.0 / 44100;
    double m_time = 0.0;
    double m_clockPeriod = 1e-06;
    int32_t m_clock = 1000000;
    int32_t m_rate = 44100;
    bool m_gate = false;
};
