// The container's LZW codec: the codes of the Windows program, exactly, and
// a clean refusal of code lists it cannot have written.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/TestData.h"
#include "config/LZW.h"
#include "config/MSF.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The packer written step by step as the file format describes it, with a
// plain map for the dictionary: the reference our fast packer must match.
std::vector<uint16_t> ReferencePack(const std::vector<uint8_t>& in) {
    std::unordered_map<uint32_t, uint16_t> dict;
    uint32_t next = 257;
    std::vector<uint16_t> out;
    int w = -1;
    for (size_t i = 0; i < in.size(); ++i) {
        const uint8_t b = in[i];
        int cand = -1;
        if (w < 0) {
            cand = b;
        } else if (auto it = dict.find(uint32_t(w) << 8 | b); it != dict.end()) {
            cand = it->second;
        }
        if (cand >= 0 && i + 1 != in.size()) {
            w = cand;
            continue;
        }
        if (w >= 0) {
            out.push_back(uint16_t(w));
            if (next < 65000) {
                dict[uint32_t(w) << 8 | b] = uint16_t(next++);
            } else {
                dict.clear();
                next = 257;
            }
        }
        w = b;
    }
    if (!in.empty()) out.push_back(in.back());
    return out;
}

// The memory of a BK-0011 after power-on: 212,992 bytes of alternating
// 000000 / 0177777 words, where every 64th word from word 65 repeats the
// one before it.
std::vector<uint8_t> PowerOnPattern(size_t bytes) {
    std::vector<uint8_t> m(bytes, 0);
    for (size_t i = 1; i < bytes / 2; ++i) {
        const bool ones = ((i - (i - 1) / 64) & 1) != 0;
        m[2 * i] = m[2 * i + 1] = ones ? 0xFF : 0x00;
    }
    return m;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(gen());
    return v;
}

void ExpectRoundTrip(const std::vector<uint8_t>& in) {
    std::vector<uint16_t> codes;
    LzwPack(in, codes);
    EXPECT_EQ(codes, ReferencePack(in));
    std::vector<uint8_t> out(in.size(), 0xAA);
    ASSERT_EQ(LzwUnpack(out, codes), LzwStatus::Ok);
    EXPECT_TRUE(out == in);
    EXPECT_LE(out.size(), LzwMaxUnpackedSize(codes.size()));
}

TEST(Lzw, CodesOfTheFormatExamples) {
    struct Case {
        std::string in;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"", {}},
        {"a", {97}},
        {"ab", {97, 98}},
        // The last byte is always its own root code.
        {"ababa", {97, 98, 257, 97}},
        {"abab", {97, 98, 97, 98}},
        {"aaaaaaa", {97, 257, 258, 97}},
        {"aa", {97, 97}},
        {"aaa", {97, 97, 97}},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> codes = {1, 2, 3};
        EXPECT_EQ(LzwPack(Bytes(c.in), codes), c.codes.size()) << c.in;
        EXPECT_EQ(codes, c.codes) << c.in;
        std::vector<uint8_t> out(c.in.size());
        EXPECT_EQ(LzwUnpack(out, codes), LzwStatus::Ok) << c.in;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.in);
    }
}

TEST(Lzw, RealRomRoundTrip) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const auto rom = testdata::ReadAll(testdata::Path("roms/monit10.rom"));
    ASSERT_EQ(rom.size(), 8192u);
    ExpectRoundTrip(rom);
}

TEST(Lzw, PowerOnMemoryRoundTrip) {
    const auto mem = PowerOnPattern(212992);
    ExpectRoundTrip(mem);
    std::vector<uint16_t> codes;
    LzwPack(mem, codes);
    EXPECT_LT(codes.size(), mem.size() / 50);  // a regular pattern packs tightly
}

TEST(Lzw, RandomBytesAcrossManyDictionaryResets) {
    const auto data = RandomBytes(2 << 20, 1234);
    std::vector<uint16_t> codes;
    LzwPack(data, codes);
    // Random bytes give about one code per 1.5 bytes; each reset follows
    // 64743 new entries, so 2 MB goes through the reset many times.
    ASSERT_GT(codes.size(), 10u * 64743);
    uint16_t top = 0;
    for (auto c : codes) top = std::max(top, c);
    EXPECT_GT(top, 64000);  // the dictionary fills up ...
    EXPECT_LT(top, 65000);  // ... and never beyond 64999
    ExpectRoundTrip(data);
}

TEST(Lzw, ResetBoundaryAndRepeatedBytes) {
    // A long run of one byte makes every code name the entry made just
    // before it; mixing in runs and noise puts resets at every kind of spot.
    std::vector<uint8_t> run(300000, 0x55);
    ExpectRoundTrip(run);
    std::vector<uint8_t> mixed;
    std::mt19937 gen(7);
    while (mixed.size() < 600000) {
        const uint8_t b = uint8_t(gen());
        const size_t len = gen() % 3 == 0 ? gen() % 400 : 1;
        mixed.insert(mixed.end(), len, b);
    }
    ExpectRoundTrip(mixed);
    for (size_t n = 2; n < 40; ++n) ExpectRoundTrip(RandomBytes(n, uint32_t(n)));
}

// Memory that is mostly one byte (a card's 32 MB after power-on, or 0377
// fills) with a little data in it: runs longer than any made before, runs
// that stop one short of the longest, and a block of noise that empties
// the dictionary between two long runs of the same byte.
TEST(Lzw, LongRunsAroundDataAndResets) {
    std::vector<uint8_t> mem(3 << 20, 0);
    std::mt19937 gen(99);
    for (int k = 0; k < 300; ++k) mem[gen() % (1 << 20)] = uint8_t(gen());
    const auto noise = RandomBytes(150000, 5);
    std::copy(noise.begin(), noise.end(), mem.begin() + (3 << 19));
    std::fill(mem.begin() + (5 << 19), mem.begin() + (11 << 18), 0377);
    ExpectRoundTrip(mem);
    std::vector<uint16_t> codes;
    LzwPack(mem, codes);
    EXPECT_LT(codes.size(), 200000u);
}

TEST(Lzw, RefusesCodesThePackerCannotHaveWritten) {
    struct Case {
        const char* what;
        std::vector<uint16_t> codes;
        size_t outLen;
        LzwStatus status;
    } cases[] = {
        {"first code not a byte", {257}, 4, LzwStatus::BadCode},
        {"code 256 is never given", {97, 256}, 4, LzwStatus::BadCode},
        {"code beyond the next entry", {97, 98, 259}, 8, LzwStatus::BadCode},
        {"code 65000 or above", {97, 65000}, 8, LzwStatus::BadCode},
        {"code 65535", {97, 65535}, 8, LzwStatus::BadCode},
        {"more bytes than the buffer", {97, 98, 257, 97}, 4, LzwStatus::Overflow},
        {"fewer bytes than the buffer", {97, 98}, 3, LzwStatus::Short},
        {"no codes for a buffer", {}, 1, LzwStatus::Short},
        {"no codes, no buffer", {}, 0, LzwStatus::Ok},
        {"entry made just before", {97, 257}, 3, LzwStatus::Ok},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(c.outLen, 0xEE);
        EXPECT_EQ(LzwUnpack(out, c.codes), c.status) << c.what;
        if (c.status == LzwStatus::Short || c.status == LzwStatus::BadCode) {
            // Nothing past what was decoded keeps stale bytes.
            size_t nonzero = 0;
            for (auto b : out) nonzero += b == 0xEE;
            EXPECT_EQ(nonzero, 0u) << c.what;
        }
    }
}

TEST(Lzw, CodeAfterAResetMustBeAByte) {
    // Pack enough noise for one reset, then replace the code that follows
    // it with a multi-byte code: the unpacker must refuse, not guess.
    const auto data = RandomBytes(200000, 99);
    std::vector<uint16_t> codes;
    LzwPack(data, codes);
    // Codes 0 .. 64743 make 64743 entries; reading code 64744 would make the
    // 65000th, so the packer reset there and code 64744 is a byte.
    ASSERT_GT(codes.size(), 64800u);
    EXPECT_LT(codes[64744], 256);
    auto bad = codes;
    bad[64744] = 300;
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(LzwUnpack(out, bad), LzwStatus::BadCode);
}

TEST(Lzw, ManagerForwardsToTheCodec) {
    std::vector<uint16_t> codes;
    EXPECT_EQ(CMSFManager::LzwPack(Bytes("ababa"), codes), 4u);
    std::vector<uint8_t> out(5);
    EXPECT_TRUE(CMSFManager::LzwUnpack(out, codes));
    std::vector<uint8_t> longer(6);
    EXPECT_FALSE(CMSFManager::LzwUnpack(longer, codes));
}

}  // namespace
