// The state archive: one field list writes the bytes of a block in their
// stored widths and reads them back into the same fields; a buffer that is
// short, too long, or holds a value a check refuses fails the load and
// stores nothing after the failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/StateArchive.h"

namespace {

enum class Mode : uint16_t { Off = 0, Slow = 3, Fast = 0x1234 };

// A device of every kind of field a block holds.
struct Device {
    uint16_t control = 0;
    int32_t count = 0;
    bool enabled = false;         // stored as a 32-bit 0 or 1
    uint16_t address = 0;         // stored in 32 bits, low 16 used
    double phase = 0.0;
    std::atomic<uint16_t> keys{0};
    Mode mode = Mode::Off;
    uint8_t regs[3] = {};
    std::vector<double> samples = std::vector<double>(2);
    uint32_t bank = 0;            // 0-3

    void Fields(CStateArchive& ar) {
        ar.Value(control, count);
        ar.As<uint32_t>(enabled);
        ar.As<uint32_t>(address);
        ar.Value(phase, keys, mode);
        ar.Values(regs);
        ar.Vector(samples);
        ar.Value(bank);
        ar.Check(bank <= 3);
    }
};

void Fill(Device& d) {
    d.control = 0177001;
    d.count = -2;
    d.enabled = true;
    d.address = 0140002;
    d.phase = -0.375;
    d.keys = 0101;
    d.mode = Mode::Fast;
    d.regs[0] = 1, d.regs[1] = 0x80, d.regs[2] = 0xFF;
    d.samples = {0.5, -1.0};
    d.bank = 3;
}

std::vector<uint8_t> Save(Device& d) {
    return SaveFields([&](CStateArchive& ar) { d.Fields(ar); });
}

bool Load(Device& d, const std::vector<uint8_t>& bytes) {
    return LoadFields(bytes, [&](CStateArchive& ar) { d.Fields(ar); });
}

}  // namespace

TEST(StateArchive, WritesEachFieldLittleEndianInItsStoredWidth) {
    Device d;
    Fill(d);
    const std::vector<uint8_t> bytes = Save(d);
    const std::vector<uint8_t> want = {
        0x01, 0xFE,                                      // control 0177001
        0xFE, 0xFF, 0xFF, 0xFF,                          // count -2
        0x01, 0x00, 0x00, 0x00,                          // enabled as 32 bits
        0x02, 0xC0, 0x00, 0x00,                          // address 0140002 in 32 bits
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD8, 0xBF,  // -0.375
        0x41, 0x00,                                      // keys 0101
        0x34, 0x12,                                      // mode, its 16-bit value
        0x01, 0x80, 0xFF,                                // regs
        0x02, 0x00, 0x00, 0x00,                          // sample count
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // 0.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF,  // -1.0
        0x03, 0x00, 0x00, 0x00,                          // bank
    };
    EXPECT_EQ(bytes, want);
}

TEST(StateArchive, ReadsBackWhatItWrote) {
    Device a;
    Fill(a);
    const auto bytes = Save(a);
    Device b;
    ASSERT_TRUE(Load(b, bytes));
    EXPECT_EQ(b.control, a.control);
    EXPECT_EQ(b.count, a.count);
    EXPECT_TRUE(b.enabled);
    EXPECT_EQ(b.address, a.address);
    EXPECT_EQ(b.phase, a.phase);
    EXPECT_EQ(b.keys.load(), a.keys.load());
    EXPECT_EQ(b.mode, Mode::Fast);
    EXPECT_EQ(std::vector<uint8_t>(b.regs, b.regs + 3), std::vector<uint8_t>(a.regs, a.regs + 3));
    EXPECT_EQ(b.samples, a.samples);
    EXPECT_EQ(b.bank, 3u);
    EXPECT_EQ(Save(b), bytes);
}

// What a widened field keeps: a bool is "not 0", a narrower member the low
// bits, a double its exact pattern (NaN included).
TEST(StateArchive, WidenedFieldsLoadAsTheHardwareKeepsThem) {
    Device a;
    Fill(a);
    auto bytes = Save(a);
    bytes[6] = 0, bytes[9] = 0x80;                  // enabled: 0x80000000
    bytes[12] = 0x05, bytes[13] = 0x00;             // address: 0x00050002 -> 2
    for (int i = 14; i < 22; ++i) bytes[size_t(i)] = 0xFF;  // phase: a NaN
    Device b;
    ASSERT_TRUE(Load(b, bytes));
    EXPECT_TRUE(b.enabled);
    EXPECT_EQ(b.address, 0140002);
    EXPECT_TRUE(std::isnan(b.phase));
    bytes[9] = 0;
    bytes[10] = 0, bytes[12] = 0;
    ASSERT_TRUE(Load(b, bytes));
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.address, 0140000);
}

// Bytes from outside that do not fit: the load fails, and no field after
// the point of failure is stored.
TEST(StateArchive, ABufferThatDoesNotFitFailsTheLoad) {
    Device a;
    Fill(a);
    const auto good = Save(a);
    struct Case {
        const char* what;
        size_t keep;        // bytes kept of the good buffer
        size_t at;          // byte to change (SIZE_MAX: none)
        uint8_t value;
        size_t extra;       // bytes added at the end
        bool controlStored;
        bool bankStored;
    };
    const size_t all = good.size();
    const size_t countAt = 2 + 4 + 4 + 4 + 8 + 2 + 2 + 3;
    const Case cases[] = {
        {"cut after the first field", 2, SIZE_MAX, 0, 0, true, false},
        {"cut inside the last field", all - 1, SIZE_MAX, 0, 0, true, false},
        {"empty", 0, SIZE_MAX, 0, 0, false, false},
        {"a byte too many", all, SIZE_MAX, 0, 1, true, true},
        {"a bank the device has not", all, all - 4, 4, 0, true, true},
        {"a vector of another length", all, countAt, 3, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        bytes.resize(c.keep);
        if (c.at != SIZE_MAX) bytes[c.at] = c.value;
        bytes.resize(bytes.size() + c.extra, 0);
        Device b;
        b.bank = 1;
        EXPECT_FALSE(Load(b, bytes));
        EXPECT_EQ(b.control, c.controlStored ? a.control : 0);
        EXPECT_EQ(b.bank, c.bankStored ? bytes[good.size() - 4] : 1u);
    }
}

TEST(StateArchive, ChecksAndFailuresCountOnlyWhenLoading) {
    std::vector<uint8_t> out;
    CStateArchive save(out);
    save.Check(false);
    save.Fail();
    EXPECT_TRUE(save.Ok());
    EXPECT_TRUE(save.Finish());
    EXPECT_TRUE(save.IsSaving());

    const uint8_t in[2] = {1, 2};
    CStateArchive load{std::span<const uint8_t>(in)};
    uint16_t v = 0;
    load.Value(v);
    EXPECT_TRUE(load.Finish());
    load.Check(false);
    EXPECT_FALSE(load.Ok());
    EXPECT_EQ(v, 0x0201);
}
