// The card's PCM player on its thread: raw PCM and IMA ADPCM out of card
// memory into a scripted audio device, compared with a decoder written here
// from the published IMA/DVI algorithm; repeats, stops that must not hang,
// and real-time pace without a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/azbk/AZBKPcm.h"
#include "devices/sound/BkSound.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps every buffer until the test plays it.
class CScriptedDevice : public CAudioDevice {
public:
    struct Shared {
        std::mutex lock;
        std::deque<std::vector<uint8_t>> queued;
        std::vector<std::vector<uint8_t>> played;
        int rate = 0;
        std::function<void()> done;
    };
    explicit CScriptedDevice(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
    bool Open(int rate, std::function<void()> done) override {
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->rate = rate;
        m_s->done = std::move(done);
        return true;
    }
    void Close() override {
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->queued.clear();
        m_s->done = nullptr;
    }
    void Submit(const uint8_t* data, size_t bytes) override {
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->queued.emplace_back(data, data + bytes);
    }
    std::string Name() const override { return "scripted"; }

private:
    std::shared_ptr<Shared> m_s;
};

bool PlayOne(CScriptedDevice::Shared& s) {
    std::function<void()> done;
    {
        std::lock_guard<std::mutex> l(s.lock);
        if (s.queued.empty()) return false;
        s.played.push_back(std::move(s.queued.front()));
        s.queued.pop_front();
        done = s.done;
    }
    if (done) done();
    return true;
}

// The published IMA ADPCM decoder, written the way the reference code
// does it: magnitude bits walked from the largest, sign last.
struct RefDecoder {
    static constexpr int kSteps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    int value = 0, index = 0;
    int16_t Next(unsigned code) {
        const int step = kSteps[index];
        int delta = 0;
        for (int bit = 2, shift = 0; bit >= 0; --bit, ++shift)
            if (code & (1u << bit)) delta += step >> shift;
        delta += step >> 3;
        value = (code & 8) ? std::max(value - delta, -32768) : std::min(value + delta, 32767);
        index += (code & 4) ? 2 * int(code & 3) + 2 : -1;
        index = index < 0 ? 0 : (index > 88 ? 88 : index);
        return int16_t(value);
    }
};

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

void Put16(std::vector<uint8_t>& v, size_t at, int16_t s) {
    v[at] = uint8_t(s);
    v[at + 1] = uint8_t(uint16_t(s) >> 8);
}

// What the player must hand over for `data` in a format: whole 10 ms
// buffers (1764 bytes at 44100 Hz); a tail that fills no buffer is dropped.
std::vector<std::vector<uint8_t>> Expected(const std::vector<uint8_t>& data, unsigned format) {
    const size_t kBuf = 1764;
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> buf(kBuf, 0);
    RefDecoder l, r;
    if (format == 0) {
        for (size_t at = 0; at + kBuf <= data.size(); at += kBuf) out.emplace_back(data.begin() + long(at), data.begin() + long(at + kBuf));
    } else if (format == 4) {
        // 220 input bytes give 440 frames; the 441st frame is never written.
        for (size_t at = 0; at + 220 <= data.size(); at += 220) {
            for (size_t k = 0; k < 440; ++k) {
                const uint8_t b = data[at + k / 2];
                const int16_t s = l.Next(k % 2 ? b >> 4 : b & 15);
                Put16(buf, 4 * k, s);
                Put16(buf, 4 * k + 2, s);
            }
            out.push_back(buf);
        }
    } else if (format == 5) {
        for (size_t at = 0; at + 441 <= data.size(); at += 441) {
            for (size_t k = 0; k < 441; ++k) {
                Put16(buf, 4 * k, l.Next(data[at + k] & 15));
                Put16(buf, 4 * k + 2, r.Next(data[at + k] >> 4));
            }
            out.push_back(buf);
        }
    } else {
        for (size_t at = 0; at + 441 <= data.size(); at += 441) out.push_back(std::vector<uint8_t>(kBuf, 0));
    }
    return out;
}

struct PcmRig {
    static constexpr size_t kPages = 64;
    std::vector<uint8_t> mem = std::vector<uint8_t>(kPages * 4096, 0);
    std::shared_ptr<CScriptedDevice::Shared> dev = std::make_shared<CScriptedDevice::Shared>();
    CBkSound out{std::make_unique<CScriptedDevice>(dev)};
    CAZBKPcm pcm{out, mem.data(), mem.size()};

    void Start(uint16_t startPage, uint32_t lengthWords, uint16_t control) {
        pcm.WriteRegister(0177162, startPage);
        pcm.WriteRegister(0177164, uint16_t(lengthWords >> 16));
        pcm.WriteRegister(0177166, uint16_t(lengthWords));
        pcm.WriteRegister(0177160, control);
    }
    // Plays what comes until the player ends (or the time runs out).
    bool PlayToEnd(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (PlayOne(*dev)) continue;
            if (!pcm.IsRunning()) {
                while (PlayOne(*dev)) {
                }
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
};

}  // namespace

TEST(AzbkPcm, FormatsMatchAnIndependentDecoder) {
    struct Case {
        unsigned format;
        uint32_t lengthWords;
        size_t bytesPlayed;  // whole pages
    } cases[] = {
        {0, 4096, 8192},  // two pages of 16-bit stereo
        {4, 4096, 8192},  // mono ADPCM
        {5, 6144, 12288}, // stereo ADPCM, three pages
        {5, 4097, 12288}, // a length inside a page plays that page out
        {1, 2048, 4096},  // no decoder: silence
    };
    for (const Case& c : cases) {
        PcmRig rig;
        const auto data = Bytes(c.bytesPlayed, c.format * 31 + c.lengthWords);
        std::copy(data.begin(), data.end(), rig.mem.begin() + 5 * 4096);
        rig.Start(5, c.lengthWords, uint16_t(CAZBKPcm::kPlay | CAZBKPcm::kOnce | c.format << 9));
        ASSERT_TRUE(rig.PlayToEnd()) << c.format;
        EXPECT_EQ(rig.dev->rate, 44100);
        const auto expected = Expected(data, c.format);
        ASSERT_EQ(rig.dev->played.size(), expected.size()) << c.format;
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(rig.dev->played[i], expected[i]) << c.format << " buffer " << i;
        // Ended: bit 3 set, the current page back at the start.
        EXPECT_EQ(rig.pcm.ReadRegister(0177160) & CAZBKPcm::kEnded, CAZBKPcm::kEnded);
        EXPECT_EQ(rig.pcm.ReadRegister(0177170), 5);
    }
}

TEST(AzbkPcm, RegistersKeepTheirWidths) {
    PcmRig rig;
    rig.pcm.WriteRegister(0177164, 0xABCD);
    rig.pcm.WriteRegister(0177166, 0x1234);
    rig.pcm.WriteRegister(0177170, 77);
    EXPECT_EQ(rig.pcm.ReadRegister(0177164), 0xCD);
    EXPECT_EQ(rig.pcm.ReadRegister(0177166), 0x1234);
    EXPECT_EQ(rig.pcm.Registers().length, 0xCD1234u);
    EXPECT_EQ(rig.pcm.ReadRegister(0177170), 0);
    AzbkPcmRegs r{CAZBKPcm::kPlay, 9, 0x7FFFFFFF, 12};
    rig.pcm.SetRegisters(r);
    EXPECT_FALSE(rig.pcm.IsRunning());  // a loaded state starts nothing
    EXPECT_EQ(rig.pcm.Registers().length, 0xFFFFFFu);
    EXPECT_EQ(rig.pcm.ReadRegister(0177170), 12);
}

TEST(AzbkPcm, RepeatsUntilStoppedAndStopsAtOnceWhateverTheDevice) {
    PcmRig rig;
    const auto data = Bytes(4096, 3);
    std::copy(data.begin(), data.end(), rig.mem.begin() + 7 * 4096);
    rig.Start(7, 2048, uint16_t(CAZBKPcm::kPlay | 4 << 9));
    // Two passes and more: the sample repeats, the ADPCM state reset each
    // time, so every pass starts the same.
    while (rig.dev->played.size() < 40) {
        if (!PlayOne(*rig.dev)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(rig.pcm.IsRunning());
    EXPECT_EQ(rig.pcm.ReadRegister(0177160) & CAZBKPcm::kEnded, 0);
    // 4096 bytes are 18 chunks and a part: the 19th buffer starts with the
    // tail of the first pass decoded from a fresh state.
    const auto first = Expected(data, 4);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(rig.dev->played[i], first[i]) << i;

    // The device now keeps every buffer (it stalled): a stop still returns
    // at once, and so does the end of the player.
    const auto t0 = Clock::now();
    rig.pcm.WriteRegister(0177160, CAZBKPcm::kStop);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(rig.pcm.IsRunning());

    rig.Start(7, 2048, uint16_t(CAZBKPcm::kPlay | 4 << 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(rig.pcm.IsRunning());
    const auto t1 = Clock::now();
    rig.pcm.Stop();
    EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(500));
    while (PlayOne(*rig.dev)) {
    }
}

TEST(AzbkPcm, ClearingPlayEndsAtThePageEnd) {
    PcmRig rig;
    rig.Start(0, 1000000, uint16_t(CAZBKPcm::kPlay | 0 << 9));
    for (int i = 0; i < 4; ++i) {
        while (!PlayOne(*rig.dev)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    rig.pcm.WriteRegister(0177160, 0);
    ASSERT_TRUE(rig.PlayToEnd());
    EXPECT_EQ(rig.pcm.ReadRegister(0177160) & CAZBKPcm::kEnded, 0);
    // It stopped at a page end, not at once and not at the sample's end.
    EXPECT_LT(rig.dev->played.size(), 40u);
}

TEST(AzbkPcm, WithoutASoundCardThePlayerKeepsRealTime) {
    std::vector<uint8_t> mem(64 * 4096, 0);
    CBkSound out;  // the null device
    CAZBKPcm pcm(out, mem.data(), mem.size());
    // 20 pages of 16-bit stereo: 46 buffers of 10 ms.
    pcm.WriteRegister(0177162, 0);
    pcm.WriteRegister(0177166, 20 * 2048);
    const auto t0 = Clock::now();
    pcm.WriteRegister(0177160, CAZBKPcm::kPlay | CAZBKPcm::kOnce);
    while (pcm.IsRunning() && Clock::now() - t0 < std::chrono::seconds(5)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto took = Clock::now() - t0;
    EXPECT_FALSE(pcm.IsRunning());
    EXPECT_GE(took, std::chrono::milliseconds(400));
    EXPECT_LT(took, std::chrono::milliseconds(2000));

    // A repeating sample is stopped by the player's end at once.
    pcm.WriteRegister(0177160, CAZBKPcm::kPlay);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto t1 = Clock::now();
    pcm.Stop();
    EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(200));
}
