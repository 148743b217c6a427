// The Menestrel's interval-timer counters and its port decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Config.h"
#include "devices/sound/Menestrel.h"

namespace {

// Control word for a counter: mode, load mode, BCD.
uint8_t Control(int mode, int load = 3, bool bcd = false) { return uint8_t(load << 4 | mode << 1 | (bcd ? 1 : 0)); }

PitCounter Loaded(int mode, uint16_t value, int load = 3) {
    PitCounter c;
    c.SetGate(true);
    c.SetControlWord(Control(mode, load));
    if (load != 2) c.LoadCount(uint8_t(value));
    if (load != 1) c.LoadCount(uint8_t(value >> 8));
    return c;
}

// The output over `n` clocks: 'H' high, 'L' low.
std::string Wave(PitCounter& c, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        c.Tick();
        s += c.output ? 'H' : 'L';
    }
    return s;
}

TEST(PitCounter, WaveformsOfTheModes) {
    struct Case {
        const char* what;
        int mode;
        uint16_t value;
        int load;
        int clocks;
        const char* wave;
    } cases[] = {
        // Mode 2, rate generator: one low clock in every `value`.
        {"mode 2 reload 5", 2, 5, 3, 16, "HHHHLHHHHLHHHHLH"},
        {"mode 2 loaded 1 counts as 2", 2, 1, 1, 8, "HLHLHLHL"},
        // Mode 3, square wave: after the first cycle (which includes the
        // loading clock) 8 high / 7 low for 10, 8 / 8 for 11.
        {"mode 3 reload 10", 3, 10, 3, 41,
         "HHHHHHHHH" "LLLLLLL" "HHHHHHHH" "LLLLLLL" "HHHHHHHH" "LL"},
        {"mode 3 reload 11", 3, 11, 3, 34, "HHHHHHHHHH" "LLLLLLLL" "HHHHHHHH" "LLLLLLLL"},
        // Mode 0, interrupt on terminal count: low from the load, high after
        // `value` clocks, and stays high.
        {"mode 0 count 4", 0, 4, 1, 8, "LLLLHHHH"},
        // Mode 4, strobe: one low clock after the count runs out.
        {"mode 4 count 3", 4, 3, 1, 8, "HHHLHHHH"},
    };
    for (const Case& c : cases) {
        PitCounter p = Loaded(c.mode, c.value, c.load);
        EXPECT_EQ(Wave(p, c.clocks), c.wave) << c.what;
    }
}

TEST(PitCounter, GateAndLoadRules) {
    // Mode 1 (one-shot) is started by a rising gate, not by the load.
    PitCounter p;
    p.SetControlWord(Control(1, 1));
    p.LoadCount(3);
    EXPECT_EQ(p.state, PitCounter::IDLE);
    p.SetGate(true);
    EXPECT_EQ(Wave(p, 6), "LLLHHH");
    // Modes 2 and 3 hold their output high while the gate is low.
    PitCounter q = Loaded(2, 3);
    q.SetGate(false);
    EXPECT_EQ(Wave(q, 6), "HHHHHH");
    // The first byte of a two-byte load stops mode 0 with its output low.
    PitCounter r;
    r.SetControlWord(Control(0));
    EXPECT_FALSE(r.output);
    r.output = true;
    r.LoadCount(5);
    EXPECT_EQ(r.state, PitCounter::IDLE);
    EXPECT_FALSE(r.output);
    EXPECT_TRUE(r.toggle);
    // The counter-latch command changes nothing; modes 6 and 7 are 2 and 3.
    PitCounter s;
    s.SetControlWord(Control(5, 1));
    s.SetControlWord(0);
    EXPECT_EQ(s.mode, 5);
    s.SetControlWord(Control(6, 1));
    EXPECT_EQ(s.mode, 2);
    s.SetControlWord(Control(7, 2, true));
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(s.loadMode, 2);
    EXPECT_TRUE(s.bcd);
}

TEST(PitCounter, BcdCounting) {
    PitCounter c;
    c.bcd = true;
    c.count = 0;
    EXPECT_EQ(c.Value(), 10000u);
    c.Decrement(1);
    EXPECT_EQ(c.count, 0x9999);
    c.count = 0x1000;
    c.Decrement(1);
    EXPECT_EQ(c.count, 0x0999);
    c.bcd = false;
    c.count = 0;
    c.Decrement(1);
    EXPECT_EQ(c.count, 0xFFFF);
}

// The port word as the program writes it (the bus inverts).
uint16_t Port(int groups, int reg, uint8_t data, bool gate = false, bool noAccess = false) {
    uint16_t w = uint16_t(reg << 8 | data);
    if (!(groups & 1)) w |= 02000;
    if (!(groups & 2)) w |= 04000;
    if (noAccess) w |= 010000;
    if (gate) w |= 0100000;
    return uint16_t(~w);
}

TEST(Menestrel, PortDecoding) {
    g_Config.soundSampleRate = 44100;
    CMenestrel m(44100);
    // Both groups selected: the same control word and byte reach both.
    m.SetData(Port(3, 3, uint8_t(1 << 6 | Control(3, 1))));
    m.SetData(Port(3, 1, 40));
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(m.Counter(g, 1).mode, 3) << g;
        EXPECT_EQ(m.Counter(g, 1).reload, 40) << g;
    }
    // Only the second group; a control word for counter 3 is ignored.
    m.SetData(Port(2, 3, uint8_t(0 << 6 | Control(2, 1))));
    m.SetData(Port(2, 3, uint8_t(3 << 6 | Control(5, 1))));
    EXPECT_EQ(m.Counter(1, 0).mode, 2);
    EXPECT_EQ(m.Counter(0, 0).mode, 0);
    // Bit 12: only the gate changes.
    m.SetData(Port(3, 0, 99, true, true));
    EXPECT_NE(m.Counter(1, 0).reload, 99);
    EXPECT_TRUE(m.Counter(0, 2).gate);
    m.SetData(Port(3, 0, 99, false, true));
    EXPECT_FALSE(m.Counter(1, 2).gate);
}

TEST(Menestrel, SquareWaveSoundsOnItsSideOnly) {
    g_Config.soundSampleRate = 44100;
    CMenestrel m(44100);
    m.SetFilter(false);
    m.SetData(Port(1, 3, uint8_t(0 << 6 | Control(3, 3))));
    m.SetData(Port(1, 0, 0xE8));  // 1000: 1 kHz at 1 MHz
    m.SetData(Port(1, 0, 0x03));
    m.SetData(Port(3, 0, 0, true, true));  // gate up
    double lmax = 0, lmin = 1, rmax = 0;
    for (int i = 0; i < 4410; ++i) {
        double l, r;
        m.GetSample(l, r);
        if (i > 441) {
            lmax = std::max(lmax, l);
            lmin = std::min(lmin, l);
        }
        rmax = std::max(rmax, r);
    }
    EXPECT_GT(lmax - lmin, 0.1);  // 1 kHz through the 0.9 ms RC
    EXPECT_LE(lmax, CMenestrel::kThird + 1e-12);
    EXPECT_EQ(rmax, 0.0);
}

}  // namespace
