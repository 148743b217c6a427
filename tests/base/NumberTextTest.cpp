/*
 * Checks the text forms of numbers (octal words and bytes of fixed width, plain and grouped
 * decimals, times) and the parsers that read numbers back. The parsers differ in strictness:
 * ParseOctalWord takes the whole text or nothing, WStrToInt skips leading blanks and ignores what
 * follows the digits, and LeadingOctalWord has no failure result and gives 0 when no octal digit
 * leads.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/NumberText.h"

TEST(NumberText, OctalKnownTexts) {
    struct Case {
        uint16_t word;
        const wchar_t* text;
    } words[] = {{0, L"000000"}, {0177777, L"177777"}, {0100, L"000100"}, {0100000, L"100000"},
                 {0077777, L"077777"}, {001000, L"001000"}, {0123456, L"123456"}};
    for (const auto& c : words) {
        EXPECT_EQ(WordToOctalString(c.word), c.text);
        // The longer old text shows that the result replaces the string instead of being appended
        // or written over its start.
        std::wstring s = L"something longer than six";
        FormatOctalWord(c.word, s);
        EXPECT_EQ(s, c.text);
    }
    struct ByteCase {
        uint8_t byte;
        const wchar_t* text;
    } bytes[] = {{0, L"000"}, {0377, L"377"}, {0100, L"100"}, {07, L"007"}, {0252, L"252"}};
    for (const auto& c : bytes) {
        std::wstring s = L"x";
        FormatOctalByte(c.byte, s);
        EXPECT_EQ(s, c.text);
    }
}

TEST(NumberText, OctalRoundTripEveryWord) {
    std::wstring w;
    // The counter is wider than a word on purpose: a 16-bit one would wrap from 0177777 to 0 and
    // the loop would never end.
    for (uint32_t v = 0; v <= 0177777; ++v) {
        FormatOctalWord(static_cast<uint16_t>(v), w);
        ASSERT_EQ(w.size(), 6u);
        uint16_t back = 0xDEAD;
        ASSERT_TRUE(ParseOctalWord(w, back)) << v;
        ASSERT_EQ(back, v);
        const std::string narrow(w.begin(), w.end());
        // Without this reset the value left by the wide parse would hide a narrow overload that
        // returns true but writes nothing.
        back = 0xDEAD;
        ASSERT_TRUE(ParseOctalWord(narrow, back)) << v;
        ASSERT_EQ(back, v);
    }
}

TEST(NumberText, OctalParseAcceptsShortAndZeroPadded) {
    struct Case {
        const wchar_t* text;
        uint16_t value;
    } cases[] = {{L"0", 0}, {L"7", 7}, {L"1000", 01000}, {L"0177777", 0177777}, {L"00000000001", 1}};
    for (const auto& c : cases) {
        uint16_t v = 0xDEAD;
        EXPECT_TRUE(ParseOctalWord(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(NumberText, MalformedOctalIsRejectedWhole) {
    const char* bad[] = {
        "",          // empty
        "8", "19", "1779",  // digits 8 and 9
        "1000x", "12 ", " 12", "12\n", "0x10",  // junk or blanks around the digits
        "200000", "1000000", "7777777777777777777777",  // over 0177777, however long
        "-1", "+1", "-0",  // signs
        "1.0", "1,0",
    };
    for (const char* t : bad) {
        uint16_t v = 0xDEAD;
        EXPECT_FALSE(ParseOctalWord(std::string_view(t), v)) << '"' << t << '"';
        // A refused text must leave the output alone: "1000x" may not leave 01000 behind. The same
        // marker then serves the wide overload below.
        EXPECT_EQ(v, 0xDEAD) << "half-parsed: \"" << t << '"';
        const std::string s(t);
        const std::wstring w(s.begin(), s.end());
        EXPECT_FALSE(ParseOctalWord(std::wstring_view(w), v)) << '"' << t << '"';
        EXPECT_EQ(v, 0xDEAD);
    }
    uint16_t v = 0xDEAD;
    // U+0661 is the Arabic-Indic digit one, which a Unicode-aware digit test would accept.
    EXPECT_FALSE(ParseOctalWord(std::wstring_view(L"1\u0661"), v));  // a non-ASCII digit
}

TEST(NumberText, DecimalAndGroupedTexts) {
    // Groups of three are counted from the right, so -123456 splits into 456 and 123 with the sign
    // directly before them. INT_MIN is the hard case, because its positive counterpart does not
    // fit in an int.
    struct Case {
        int value;
        const wchar_t* plain;
        const wchar_t* grouped;
    } cases[] = {
        {0, L"0", L"0"},
        {999, L"999", L"999"},
        {1000, L"1000", L"1 000"},
        {-1234, L"-1234", L"-1 234"},
        {1234567, L"1234567", L"1 234 567"},
        {-12, L"-12", L"-12"},
        // A blank never follows the sign.
        {-123, L"-123", L"-123"},
        {-123456, L"-123456", L"-123 456"},
        {INT_MAX, L"2147483647", L"2 147 483 647"},
        {INT_MIN, L"-2147483648", L"-2 147 483 648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToString(c.value), c.plain);
        EXPECT_EQ(IntToGroupedString(c.value), c.grouped);
    }
}

TEST(NumberText, TimeTexts) {
    // Milliseconds are cut off, not rounded, so 59999 gives 0:59. Minutes are not carried into
    // hours: 3600000 gives 60:00.
    struct Case {
        int ms;
        const wchar_t* text;
    } cases[] = {
        {0, L"0:00"}, {999, L"0:00"}, {1000, L"0:01"}, {59999, L"0:59"}, {60000, L"1:00"},
        {125000, L"2:05"}, {3600000, L"60:00"}, {3599999, L"59:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTimeMs(c.ms), c.text) << c.ms;
}

TEST(NumberText, WStrToInt) {
    struct Good {
        const wchar_t* text;
        int value;
    } good[] = {
        {L"0", 0}, {L"42", 42}, {L"-42", -42}, {L"+42", 42}, {L"  \t 17", 17},
        {L"12abc", 12},  // the digits up to the first other character
        {L"007", 7}, {L"2147483647", INT_MAX}, {L"-2147483648", INT_MIN},
    };
    for (const auto& c : good) {
        const auto v = WStrToInt(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // A blank after the sign is refused, unlike one before it. Numbers one past either int limit
    // fail and are not clamped.
    const wchar_t* bad[] = {L"", L"   ", L"-", L"+", L"abc", L"- 1", L"2147483648", L"-2147483649",
                            L"99999999999999999999999"};
    for (const wchar_t* t : bad) EXPECT_FALSE(WStrToInt(t).has_value()) << '"' << t << '"';
}

TEST(NumberText, LeadingOctalWordReadsUpToTheFirstOtherCharacter) {
    // Only the low 16 bits are kept: 200000 is 65536 and gives 0, while 1777777 is nineteen one
    // bits and gives 0177777. A leading blank already ends the number, so " 17" gives 0.
    struct Case {
        const wchar_t* text;
        uint16_t value;
    } cases[] = {
        {L"", 0},           {L"1000", 01000},   {L"1234x", 01234}, {L"9", 0},
        {L" 17", 0},        {L"177777", 0177777}, {L"1777777", 0177777},  // cut to 16 bits
        {L"200000", 0},     {L"0001000", 01000},
    };
    for (const auto& c : cases) EXPECT_EQ(LeadingOctalWord(c.text), c.value) << '"' << c.text << '"';
}
