// The clocks the timed devices own: the floppy controllers' word clock and
// the AZBK card's line clock take their period from the machine's CPU clock
// when they are added and when the frequency changes, the loop state and
// the state file read and set their counts, and a clock run over many
// passes at once does what as many single passes do.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/DeviceClock.h"
#include "tests/devices/DeviceMachine.h"

namespace {

// Configuration indexes of the machine table.
enum : int { kBK001001 = 1, kBK001001_FDD = 4, kBK001001_OPTOK = 8, kBK001001_AZBK = 9, kBK0011M_AZBK = 20 };

struct Machine : DeviceMachine {
    using DeviceMachine::DeviceMachine;
    // The clocks of the machine's devices, in the order of the device list.
    std::vector<CDeviceClock*> Clocks() {
        std::vector<CDeviceClock*> out;
        for (size_t i = 0; i < p.GetBus().GetDeviceCount(); ++i) {
            if (CDeviceClock* c = p.GetBus().GetDevice(i)->Clock()) out.push_back(c);
        }
        return out;
    }
};

TEST(DeviceClock, TimedDevicesRunAtTheMachinesClock) {
    struct Case {
        int config;
        int32_t hz;    // the machine's CPU clock
        double ticks;  // ticks per event at that clock
    } cases[] = {
        {kBK001001_FDD, 3000000, 192.0},                    // 15625 words a second
        {kBK001001_OPTOK, 3000000, 96.0},                   // twice as many
        {kBK001001_AZBK, 3000000, 3000000.0 * 1344 / 65e6}, // a line of 1344/65 microseconds
        {kBK0011M_AZBK, 4000000, 4000000.0 * 1344 / 65e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Machine m(c.config);
        ASSERT_EQ(m.p.GetCurrentFrequency(), c.hz);
        const auto clocks = m.Clocks();
        ASSERT_EQ(clocks.size(), 1u);
        EXPECT_NEAR(clocks[0]->TicksPerEvent(), c.ticks, 1e-9);
        m.p.SetCurrentFrequency(2 * c.hz);
        m.p.UpdateTimingConstants();
        EXPECT_NEAR(clocks[0]->TicksPerEvent(), 2 * c.ticks, 1e-9);
    }
    EXPECT_TRUE(Machine(kBK001001).Clocks().empty());
}

// The loop state is what the loop-equivalence tests compare and the state
// file keeps: the counts there are the devices' own, and a machine without
// the device reports 0.
TEST(DeviceClock, LoopStateCarriesTheDevicesCounts) {
    Machine fdd(kBK001001_FDD);
    CDeviceClock& word = *fdd.Clocks().at(0);
    CPlatform::LoopState s = fdd.p.GetLoopState();
    s.floppyCount = 57.5;
    s.azbkCount = 9.0;
    fdd.p.SetLoopState(s);
    EXPECT_DOUBLE_EQ(word.CountTicks(), 57.5);
    EXPECT_DOUBLE_EQ(fdd.p.GetLoopState().floppyCount, 57.5);
    EXPECT_DOUBLE_EQ(fdd.p.GetLoopState().azbkCount, 0.0);

    // Running moves the count, and it stays within one word ahead.
    fdd.p.RunTicks(100000);
    const double left = fdd.p.GetLoopState().floppyCount;
    EXPECT_NE(left, 57.5);
    EXPECT_GT(left, 0.0);
    EXPECT_LE(left, word.TicksPerEvent());

    Machine card(kBK0011M_AZBK);
    s = card.p.GetLoopState();
    s.azbkCount = 12.25;
    card.p.SetLoopState(s);
    EXPECT_DOUBLE_EQ(card.Clocks().at(0)->CountTicks(), 12.25);
    EXPECT_DOUBLE_EQ(card.p.GetLoopState().floppyCount, 0.0);
}

// A clock run over passes in uneven chunks fires the same events and ends
// at the same count as one run pass by pass, with periods under two ticks
// (one event at a time) and over (counted at once).
TEST(DeviceClock, ChunkedRunsMatchSinglePasses) {
    constexpr int64_t kDen = 31250;
    for (int64_t unitsPerHz : {1, 2, 3, 20, 1344}) {
        for (int64_t hz : {15625, 31250, 46875, 3000000}) {
            SCOPED_TRACE(testing::Message() << unitsPerHz << " units/Hz at " << hz << " Hz");
            CDeviceClock single(kDen, unitsPerHz), chunked(kDen, unitsPerHz);
            single.SetFrequency(hz);
            chunked.SetFrequency(hz);
            single.SetCount(kDen / 3);
            chunked.SetCount(kDen / 3);
            int64_t eventsSingle = 0, eventsChunked = 0;
            const int64_t chunks[] = {1, 5, 2, 377, 1, 4096, 3, 60000};
            for (int64_t n : chunks) {
                for (int64_t i = 0; i < n; ++i) {
                    single.Run(1, [&](int64_t k) { eventsSingle += k; }, [&] { ++eventsSingle; });
                }
                if (!chunked.SkipQuiet(n)) {
                    chunked.Run(n, [&](int64_t k) { eventsChunked += k; }, [&] { ++eventsChunked; });
                }
                ASSERT_EQ(eventsChunked, eventsSingle);
                ASSERT_EQ(chunked.Count(), single.Count());
                ASSERT_EQ(chunked.PassesToEvent(), single.PassesToEvent());
            }
            // Every event is one period of the count: passes * den units.
            int64_t total = 0;
            for (int64_t n : chunks) total += n;
            EXPECT_EQ(kDen / 3 + eventsSingle * single.Period() - total * kDen, single.Count());
        }
    }
}

}  // namespace
