#include <gtest/gtest.h>

#include <array>

#include "base/ColorText.h"

TEST(ColorText, Formatting) {
    EXPECT_EQ(ColorToHexString(0x48), L"#00000048");
    EXPECT_EQ(ColorToHexString(0xDEADBEEF), L"#deadbeef");
    EXPECT_EQ(ColorToRgbString(0xFF00FF00), L"#00ff00");  // top byte dropped
    EXPECT_EQ(ColorToRgbString(0x0A0B0C), L"#0a0b0c");
    const std::array<uint32_t, 4> c = {0xFF000000, 0xFFFF0000, 0x0000FF, 0xFFFFFFFF};
    EXPECT_EQ(ColorsToString(c), L"#000000,#ff0000,#0000ff,#ffffff");
}

TEST(ColorText, ParseList) {
    constexpr uint32_t kKeep = 0x12345678;
    struct Case {
        const wchar_t* text;
        std::array<uint32_t, 4> expect;
    } cases[] = {
        {L"#ff0000, #00ff00,#0000ff ,#ffffff", {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {L"  #ff0000,#00ff00,#0000ff,#ffffff,#123456  ", {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        // Fewer items: the others keep their values.
        {L"#010203", {0xFF010203, kKeep, kKeep, kKeep}},
        {L"#010203,#040506", {0xFF010203, 0xFF040506, kKeep, kKeep}},
        {L"", {kKeep, kKeep, kKeep, kKeep}},
        {L"no colours here", {kKeep, kKeep, kKeep, kKeep}},
        // An empty item gives black with the top byte; a longer one keeps 24 bits.
        {L"#,#0000ff", {0xFF000000, 0xFF0000FF, kKeep, kKeep}},
        {L"#1ff0000", {0xFFFF0000, kKeep, kKeep, kKeep}},
        // Hex digits up to the first other character; none gives 0.
        {L"#ff00zz,#zz", {0xFF00FF00, 0xFF000000, kKeep, kKeep}},
        {L"#AbCdEf", {0xFFABCDEF, kKeep, kKeep, kKeep}},
        // A comma before the "#" ends an empty item: black.
        {L"ff0000,#00ff00", {0xFF000000, 0xFF00FF00, kKeep, kKeep}},
    };
    for (const auto& c : cases) {
        std::array<uint32_t, 4> got = {kKeep, kKeep, kKeep, kKeep};
        ParseColorList(c.text, got);
        EXPECT_EQ(got, c.expect) << c.text;
    }
}

TEST(ColorText, RoundTrip) {
    const std::array<uint32_t, 4> c = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    std::array<uint32_t, 4> back{};
    ParseColorList(ColorsToString(c), back);
    EXPECT_EQ(back, c);
}
