// ADDF, SUBF, MULF and DIVF against exact rational arithmetic, the packing
// of results (rounding, FT, carry out of the fraction) and the three range
// policies.
#include <optional>
#include <random>

#include "FPUTestSupport.h"

using namespace fpop;

namespace {

using u128 = unsigned __int128;

// An exact value: (-1)^sign * mag * 2^exp2.
struct Exact {
    bool sign = false;
    u128 mag = 0;
    int exp2 = 0;
};

int BitLength(u128 v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// `bits` significant bits: 24 for F, 56 for D (hidden bit included).
int Precision(bool dbl) { return dbl ? 56 : 24; }

Exact Decode(uint64_t pattern, bool dbl)
{
    Exact e;
    e.sign = (pattern >> 63) != 0;
    const int field = static_cast<int>((pattern >> 55) & 0xFF);
    if (field == 0)
        return e;
    const uint64_t frac = dbl ? (pattern & ((1ull << 55) - 1)) : ((pattern >> 32) & ((1u << 23) - 1));
    e.mag = (u128{1} << (Precision(dbl) - 1)) | frac;
    e.exp2 = field - 128 - Precision(dbl);
    return e;
}

// The exact value rounded the FP11 way: to the format's precision, half a
// unit in the last place and more goes away from zero; with truncate the
// extra bits are cut. nullopt when the result leaves the exponent range.
std::optional<uint64_t> Encode(Exact v, bool dbl, bool truncate)
{
    if (v.mag == 0)
        return 0;
    const int bits = Precision(dbl);
    int len = BitLength(v.mag);
    u128 m = v.mag;
    int e = v.exp2;
    if (len > bits) {
        const int sh = len - bits;
        const bool guard = (m >> (sh - 1)) & 1;
        m >>= sh;
        e += sh;
        if (guard && !truncate) {
            ++m;
            if (m >> bits) {
                m >>= 1;
                ++e;
            }
        }
    } else {
        m <<= bits - len;
        e -= bits - len;
    }
    const int field = e + bits + 128;
    if (field < 1 || field > 255)
        return std::nullopt;
    const uint64_t frac = static_cast<uint64_t>(m) & ((1ull << (bits - 1)) - 1);
    return (static_cast<uint64_t>(v.sign) << 63) | (static_cast<uint64_t>(field) << 55) |
           (dbl ? frac : frac << 32);
}

int TrailingZeros(u128 v)
{
    int n = 0;
    while (v && !(v & 1)) {
        ++n;
        v >>= 1;
    }
    return n;
}

class OperandMaker {
public:
    explicit OperandMaker(uint64_t seed) : m_rng(seed) {}

    int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    // A random normalised number; half of them have many low zero bits, so
    // that sums and products often fit the format exactly.
    uint64_t Make(bool dbl, int field)
    {
        const int bits = Precision(dbl);
        uint64_t frac = m_rng() & ((1ull << (bits - 1)) - 1);
        if (m_rng() & 1)
            frac &= ~((1ull << Between(0, bits - 1)) - 1);
        const int sign = static_cast<int>(m_rng() & 1);
        return dbl ? PatD(sign, field, frac) : PatF(sign, field, static_cast<uint32_t>(frac));
    }

private:
    std::mt19937_64 m_rng;
};

class FPUArithmeticTest : public FPUTest {
protected:
    // Runs `base` AC0, (R0) with AC0 = ac and the source in memory.
    uint64_t Binary(uint16_t base, uint64_t ac, uint64_t src, bool dbl, bool truncate)
    {
        SetFPS(static_cast<uint16_t>((dbl ? CFPU::FPS_FD : 0) | (truncate ? CFPU::FPS_FT : 0)));
        fpu.SetAccumulator(0, ac);
        PutFloat(02000, src, dbl ? 4 : 2);
        host.regs[0] = 02000;
        Run(Op(base, 0, 1, 0));
        return dbl ? fpu.GetAccumulator(0) : (fpu.GetAccumulator(0) & 0xFFFFFFFF00000000ull);
    }

    void ExpectCodesOf(uint64_t pattern, const std::string& what)
    {
        uint16_t expected = 0;
        if (pattern >> 63)
            expected |= CFPU::FPS_FN;
        if (((pattern >> 55) & 0xFF) == 0)
            expected |= CFPU::FPS_FZ;
        EXPECT_EQ(Codes(), expected) << what;
    }
};

struct Mode {
    bool dbl;
    bool truncate;
};
constexpr Mode kModes[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string Describe(const char* op, uint64_t a, uint64_t b, Mode m)
{
    return std::string(op) + (m.dbl ? "D " : "F ") + (m.truncate ? "FT " : "") + Words(a) + " , " + Words(b);
}

} // namespace

// Whenever the smaller operand loses no bits in the alignment shift (always
// so when the exact result fits the format), the sum is exact before
// rounding and must equal the exact sum rounded.
TEST_F(FPUArithmeticTest, AddAndSubtractMatchExactArithmetic)
{
    OperandMaker maker(20240611);
    int exactResults = 0;
    for (const Mode m : kModes) {
        const int slack = 58 - Precision(m.dbl);  // zero bits below a working fraction
        for (int i = 0; i < 20000; ++i) {
            const int fa = maker.Between(60, 200);
            const int fb = std::clamp(fa + maker.Between(-40, 40), 1, 255);
            const uint64_t a = maker.Make(m.dbl, fa);
            const uint64_t b = maker.Make(m.dbl, fb);
            const bool subtract = i & 1;
            const Exact ea = Decode(a, m.dbl);
            Exact eb = Decode(b, m.dbl);
            if (subtract)
                eb.sign = !eb.sign;

            const int diff = std::abs(ea.exp2 - eb.exp2);
            const Exact& smaller = ea.exp2 < eb.exp2 ? ea : eb;
            if (TrailingZeros(smaller.mag) + slack < diff)
                continue;  // the hardware drops bits there; not an exact case

            const int base = std::min(ea.exp2, eb.exp2);
            const __int128 sa = static_cast<__int128>(ea.mag << (ea.exp2 - base)) * (ea.sign ? -1 : 1);
            const __int128 sb = static_cast<__int128>(eb.mag << (eb.exp2 - base)) * (eb.sign ? -1 : 1);
            const __int128 sum = sa + sb;
            Exact exact{sum < 0, static_cast<u128>(sum < 0 ? -sum : sum), base};
            const std::optional<uint64_t> expected = Encode(exact, m.dbl, m.truncate);
            ASSERT_TRUE(expected.has_value());
            if (Encode(exact, m.dbl, true) == Encode(exact, m.dbl, false) &&
                BitLength(exact.mag) - TrailingZeros(exact.mag) <= Precision(m.dbl))
                ++exactResults;

            const uint64_t got = Binary(subtract ? SUBF : ADDF, a, b, m.dbl, m.truncate);
            const std::string what = Describe(subtract ? "SUB" : "ADD", a, b, m);
            ASSERT_EQ(Words(got), Words(*expected)) << what;
            ExpectCodesOf(got, what);
            ASSERT_FALSE(Trapped()) << what;
        }
    }
    // The operand maker is meant to produce many sums that fit exactly.
    EXPECT_GT(exactResults, 10000);
}

TEST_F(FPUArithmeticTest, MultiplyAndDivideAreRoundedExactly)
{
    OperandMaker maker(19750101);
    for (const Mode m : kModes) {
        for (int i = 0; i < 20000; ++i) {
            const uint64_t a = maker.Make(m.dbl, maker.Between(80, 176));
            const uint64_t b = maker.Make(m.dbl, maker.Between(80, 176));
            const Exact ea = Decode(a, m.dbl);
            const Exact eb = Decode(b, m.dbl);
            const bool divide = i & 1;
            Exact exact;
            exact.sign = ea.sign != eb.sign;
            if (divide) {
                // floor(a * 2^62 / b) carries the exact guard bit.
                exact.mag = (ea.mag << 62) / eb.mag;
                exact.exp2 = ea.exp2 - eb.exp2 - 62;
            } else {
                exact.mag = ea.mag * eb.mag;
                exact.exp2 = ea.exp2 + eb.exp2;
            }
            const std::optional<uint64_t> expected = Encode(exact, m.dbl, m.truncate);
            ASSERT_TRUE(expected.has_value());

            const uint64_t got = Binary(divide ? DIVF : MULF, a, b, m.dbl, m.truncate);
            const std::string what = Describe(divide ? "DIV" : "MUL", a, b, m);
            ASSERT_EQ(Words(got), Words(*expected)) << what;
            ExpectCodesOf(got, what);
            ASSERT_FALSE(Trapped()) << what;
        }
    }
}

// Hand-built cases for the paths the random test does not reach.
TEST_F(FPUArithmeticTest, AddSubtractSpecialCases)
{
    struct Case {
        const char* name;
        uint16_t op;
        bool dbl;
        uint64_t ac, src, expected;
    };
    const uint64_t dirtyZero = PatD(1, 0, 012345);
    const Case cases[] = {
        // An unbiased exponent of 0 is an ordinary number.
        {"0.5 + 0.25", ADDF, false, HALF, QUARTER, THREE_QUARTERS},
        {"x - x is plus zero", SUBF, true, PatD(1, 140, 0123), PatD(1, 140, 0123), 0},
        {"zero source leaves AC as it is", ADDF, true, PatD(0, 1, 012345), dirtyZero, PatD(0, 1, 012345)},
        {"zero AC takes the source unchanged", ADDF, true, dirtyZero, PatD(0, 200, 1), PatD(0, 200, 1)},
        {"zero AC takes the negated source", SUBF, true, 0, PatD(0, 200, 1), PatD(1, 200, 1)},
        {"both zero: AC stays", SUBF, true, dirtyZero, 0, dirtyZero},
        {"exponents 59 apart: the larger unchanged", ADDF, true, PatD(0, 200, 7), PatD(0, 141, 7), PatD(0, 200, 7)},
        {"exponents 59 apart, source larger", SUBF, true, PatD(0, 141, 7), PatD(0, 200, 7), PatD(1, 200, 7)},
        // 1 + 2^-56 is half a unit in the last place: it rounds up to
        // 1 + 2^-55; 1 + 2^-57 reaches only the dropped bit.
        {"half an ulp rounds up", ADDF, true, PatD(0, 129, 0), PatD(0, 73, 0), PatD(0, 129, 1)},
        {"a quarter ulp is lost", ADDF, true, PatD(0, 129, 0), PatD(0, 72, 0), PatD(0, 129, 0)},
        {"smaller minus larger flips the sign", SUBF, false, QUARTER, ONE, PatF(1, 128, 1u << 22)},
    };
    for (const Case& c : cases) {
        SetFPS(c.dbl ? CFPU::FPS_FD : 0);
        fpu.SetAccumulator(0, c.ac);
        PutFloat(02000, c.src, 4);
        host.regs[0] = 02000;
        Run(Op(c.op, 0, 1, 0));
        const uint64_t got = c.dbl ? fpu.GetAccumulator(0) : fpu.GetAccumulator(0) >> 32 << 32;
        EXPECT_EQ(Words(got), Words(c.expected)) << c.name;
    }
}

// Rounding at the pack step, shown with LDCDF (D to F), STCFD and LDCIF.
TEST_F(FPUArithmeticTest, RoundingAndTruncation)
{
    struct Case {
        const char* name;
        uint16_t fps;
        uint64_t d;         // D operand of LDCDF in F mode
        uint64_t expected;  // F result (upper half)
        uint16_t codes;
    };
    const uint64_t guardOnly = 1ull << 31;  // the D bit just below the F fraction
    const Case cases[] = {
        {"guard clear: cut", 0, PatD(0, 129, (1ull << 32) | (guardOnly - 1)), PatF(0, 129, 1), 0},
        {"guard set: up", 0, PatD(0, 129, (1ull << 32) | guardOnly), PatF(0, 129, 2), 0},
        {"guard set, FT: cut", CFPU::FPS_FT, PatD(1, 129, (1ull << 32) | guardOnly), PatF(1, 129, 1),
         CFPU::FPS_FN},
        {"carry out of the fraction", 0, PatD(0, 129, (1ull << 55) - 1), PatF(0, 130, 0), 0},
        {"carry into exponent 256, FIV clear: exact zero, FV", 0, PatD(1, 255, (1ull << 55) - 1),
         PatF(1, 0, 0), CFPU::FPS_FN | CFPU::FPS_FZ | CFPU::FPS_FV},
    };
    for (const Case& c : cases) {
        SetFPS(c.fps);
        fpu.SetAccumulator(1, PatD(0, 1, 0777));  // the lower half must survive
        PutFloat(02000, c.d, 4);
        host.regs[0] = 02000;
        Run(Op(LDCDF, 1, 1, 0));
        EXPECT_EQ(Words(fpu.GetAccumulator(1)), Words(c.expected | 0777)) << c.name;
        EXPECT_EQ(Codes(), c.codes) << c.name;
        EXPECT_FALSE(Trapped()) << c.name;
    }

    // STCFD in D mode rounds the same way; in F mode the widening is exact.
    SetFPS(CFPU::FPS_FD);
    fpu.SetAccumulator(0, PatD(0, 129, (1ull << 32) | guardOnly));
    PutFloat(03000, ~0ull, 4);
    PutFloat(03004, ~0ull, 4);
    host.regs[1] = 03000;
    Run(Op(STCFD, 0, 1, 1));
    EXPECT_EQ(Words(GetFloat(03000, 2)), Words(PatF(0, 129, 2)));
    EXPECT_EQ(GetFloat(03004, 2), 0xFFFFFFFF00000000ull) << "only two words are written";
    EXPECT_TRUE(fpu.GetFPS() & CFPU::FPS_FD) << "FD is left as it was";

    SetFPS(0);
    fpu.SetAccumulator(0, PatD(1, 129, 0x7FFFFFull << 32 | 0xFFFF));
    PutFloat(03000, ~0ull, 4);
    Run(Op(STCFD, 0, 1, 1));
    EXPECT_EQ(Words(GetFloat(03000, 4)), Words(PatD(1, 129, 0x7FFFFFull << 32)));

    // A 32-bit integer has more bits than F: 0x7FFFFFFF rounds up to 2^31.
    SetFPS(CFPU::FPS_FL);
    Run(Op(LDCIF, 2, 2, 7), {0x7FFF, 0xFFFF});
    EXPECT_EQ(Words(fpu.GetAccumulator(2) >> 32 << 32), Words(PatF(0, 128 + 31, 0x3FFFu << 9)))
        << "immediate long: the word is the high half";
    EXPECT_EQ(host.regs[7], START + 4);
    host.regs[0] = 02000;
    PutFloat(02000, 0x7FFFFFFFull << 32, 2);
    Run(Op(LDCIF, 2, 1, 0));
    EXPECT_EQ(Words(fpu.GetAccumulator(2) >> 32 << 32), Words(PatF(0, 128 + 32, 0)));
    SetFPS(CFPU::FPS_FL | CFPU::FPS_FD);
    Run(Op(LDCIF, 2, 1, 0));
    EXPECT_EQ(Words(fpu.GetAccumulator(2)), Words(PatD(0, 128 + 31, ((1ull << 30) - 1) << 25)));
}

// Overflow and underflow under the ordinary policy (MULF), the MODF policy
// and the LDEXP policy.
TEST_F(FPUArithmeticTest, RangePolicies)
{
    const uint64_t big = PatF(0, 200, 0);    // 0.5 * 2^72
    const uint64_t small = PatF(1, 60, 0);   // -0.5 * 2^-68
    constexpr uint16_t FIU = CFPU::FPS_FIU, FIV = CFPU::FPS_FIV, FID = CFPU::FPS_FID;

    struct Case {
        const char* name;
        uint16_t op;
        uint16_t fps;
        uint64_t ac;
        uint64_t src;      // float source, or the LDEXP exponent in the top word
        uint64_t expected; // AC afterwards (upper half, F mode)
        bool fv;
        int fec;           // 0: no error
        bool trap;
    };
    const uint64_t bigSq = PatF(0, (200 + 200 - 128 - 1) & 0xFF, 0);    // wrapped 271
    const uint64_t smallSq = PatF(0, (60 + 60 - 128 - 1) & 0xFF, 0);    // wrapped -9
    const Case cases[] = {
        {"MULF overflow, FIV clear", MULF, 0, big, big, 0, true, 0, false},
        {"MULF overflow, FIV", MULF, FIV, big, big, bigSq, true, 8, true},
        {"MULF overflow, FIV FID", MULF, FIV | FID, big, big, 0, true, 8, false},
        {"MULF underflow, FIU clear", MULF, 0, small, small, 0, false, 0, false},
        {"MULF underflow keeps the sign", MULF, 0, small, PatF(0, 60, 0), MINUS_ZERO, false, 0, false},
        {"MULF underflow, FIU", MULF, FIU, small, small, smallSq, false, 10, true},
        {"MULF underflow, FIU FID", MULF, FIU | FID, small, small, 0, false, 10, false},

        {"LDEXP overflow, FIV clear", LDEXP, 0, ONE, 200, PatF(0, (200 + 128) & 0xFF, 0), true, 0, false},
        {"LDEXP overflow, FIV clear FID", LDEXP, FID, ONE, 200, 0, true, 0, false},
        {"LDEXP overflow, FIV", LDEXP, FIV, ONE, 200, PatF(0, (200 + 128) & 0xFF, 0), true, 8, true},
        {"LDEXP overflow, FIV FID", LDEXP, FIV | FID, ONE, 200, PatF(0, (200 + 128) & 0xFF, 0), true, 8,
         false},
        {"LDEXP underflow, FIU clear", LDEXP, 0, PatF(1, 129, 5), static_cast<uint16_t>(-130),
         PatF(1, 254, 5), false, 0, false},
        {"LDEXP underflow, FIU clear FID", LDEXP, FID, PatF(1, 129, 5), static_cast<uint16_t>(-130),
         PatF(1, 0, 0), false, 0, false},
        {"LDEXP underflow, FIU", LDEXP, FIU, PatF(1, 129, 5), static_cast<uint16_t>(-130), PatF(1, 254, 5),
         false, 10, true},
        {"LDEXP in range", LDEXP, FIU | FIV, PatF(1, 129, 5), static_cast<uint16_t>(-127), PatF(1, 1, 5),
         false, 0, false},
        {"LDEXP of zero", LDEXP, 0, 0, 3, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        host.traps.clear();
        fpu.SetFEC(0);
        SetFPS(c.fps);
        fpu.SetAccumulator(0, c.ac);
        host.regs[0] = 02000;
        if (c.op == LDEXP)
            host.Poke(02000, static_cast<uint16_t>(c.src));
        else
            PutFloat(02000, c.src, 2);
        Run(Op(c.op, 0, 1, 0));
        EXPECT_EQ(Words(fpu.GetAccumulator(0)), Words(c.expected)) << c.name;
        EXPECT_EQ((fpu.GetFPS() & CFPU::FPS_FV) != 0, c.fv) << c.name;
        EXPECT_EQ((fpu.GetFPS() & CFPU::FPS_FER) != 0, c.fec != 0) << c.name;
        EXPECT_EQ(host.traps.size(), c.trap ? 1u : 0u) << c.name;
        if (c.trap) {
            EXPECT_EQ(fpu.GetFEC(), c.fec) << c.name;
            EXPECT_EQ(host.traps[0].vector, 0244) << c.name;
        } else {
            EXPECT_EQ(fpu.GetFEC(), 0) << c.name;
        }
    }
}

// MODF: the product split into integer and fraction parts.
TEST_F(FPUArithmeticTest, ModfSplitsTheProduct)
{
    constexpr uint16_t FIU = CFPU::FPS_FIU, FIV = CFPU::FPS_FIV, FID = CFPU::FPS_FID;
    struct Case {
        const char* name;
        uint16_t fps;
        int ac;
        uint64_t a, b;
        uint64_t fraction, integer;  // AC and AC+1 afterwards
        uint16_t codes;
        int fec;
    };
    const uint64_t twoAndThreeQuarters = PatF(0, 130, 3u << 20);  // 10.11b
    const uint64_t minusOneAndHalf = PatF(1, 129, 1u << 22);      // -1.1b
    const uint64_t keep = PatF(0, 77, 77);
    const Case cases[] = {
        {"2.75 * 1", 0, 0, twoAndThreeQuarters, ONE, THREE_QUARTERS, TWO, 0, 0},
        {"-1.5 * 1", 0, 2, minusOneAndHalf, ONE, HALF | (1ull << 63), ONE | (1ull << 63), CFPU::FPS_FN, 0},
        {"below one: integer part zero", 0, 0, THREE_QUARTERS, ONE, THREE_QUARTERS, 0, 0, 0},
        {"exact integer: fraction zero", 0, 0, TWO, ONE, 0, TWO, CFPU::FPS_FZ, 0},
        {"beyond 24 bits: all integer", 0, 0, PatF(0, 160, 3), ONE, 0, PatF(0, 160, 3), CFPU::FPS_FZ, 0},
        {"zero product", 0, 0, 0, ONE, 0, 0, CFPU::FPS_FZ, 0},
        {"odd AC: only the fraction", 0, 1, twoAndThreeQuarters, ONE, THREE_QUARTERS, keep, 0, 0},
        // Out of range products: FID decides zero against wrapped, FIU/FIV the error.
        {"product overflow", 0, 0, PatF(0, 200, 0), PatF(0, 200, 0), 0, 0, CFPU::FPS_FZ | CFPU::FPS_FV, 0},
        {"product overflow FID", FID, 0, PatF(0, 200, 0), PatF(0, 200, 0), 0, PatF(0, 15, 0),
         CFPU::FPS_FZ | CFPU::FPS_FV, 0},
        {"product overflow FIV", FIV, 0, PatF(0, 200, 0), PatF(0, 200, 0), 0, 0, CFPU::FPS_FZ | CFPU::FPS_FV, 8},
        {"product underflow FIU", FIU, 0, PatF(0, 60, 0), PatF(0, 60, 0), 0, 0, CFPU::FPS_FZ, 10},
        {"product underflow FID", FID, 0, PatF(0, 60, 0), PatF(0, 60, 0), PatF(0, 247, 0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        host.traps.clear();
        SetFPS(c.fps);
        fpu.SetAccumulator(c.ac, c.a);
        fpu.SetAccumulator(c.ac + 1, keep);
        PutFloat(02000, c.b, 2);
        host.regs[0] = 02000;
        Run(Op(MODF, c.ac, 1, 0));
        EXPECT_EQ(Words(fpu.GetAccumulator(c.ac)), Words(c.fraction)) << c.name;
        EXPECT_EQ(Words(fpu.GetAccumulator(c.ac + 1)), Words(c.integer)) << c.name;
        EXPECT_EQ(Codes(), c.codes) << c.name;
        EXPECT_EQ(host.traps.size(), c.fec && !(c.fps & FID) ? 1u : 0u) << c.name;
        if (c.fec && !(c.fps & FID)) {
            EXPECT_EQ(fpu.GetFEC(), c.fec) << c.name;
        }
    }

    // D mode: the integer part keeps up to 56 bits; the fraction part is the
    // rest, normalised. 2^40 + 1 + 0.5 splits into 2^40 + 1 and 0.5.
    SetFPS(CFPU::FPS_FD);
    const uint64_t x = PatD(0, 128 + 41, (1ull << 15) | (1ull << 14));
    fpu.SetAccumulator(2, x);
    PutFloat(02000, ONE, 4);
    Run(Op(MODF, 2, 1, 0));
    EXPECT_EQ(Words(fpu.GetAccumulator(2)), Words(HALF));
    EXPECT_EQ(Words(fpu.GetAccumulator(3)), Words(PatD(0, 128 + 41, 1ull << 15)));
}

// An exact zero keeps the sign and clears every word of the format; in F
// mode the accumulator's lower half is not part of the result.
TEST_F(FPUArithmeticTest, ExactZeroCoversTheFormat)
{
    for (const bool dbl : {false, true}) {
        SetFPS(dbl ? CFPU::FPS_FD : 0);
        fpu.SetAccumulator(0, PatD(1, 60, 0123456701234567ull));
        PutFloat(02000, PatD(0, 60, 0765432107654321ull), 4);
        host.regs[0] = 02000;
        Run(Op(MULF, 0, 1, 0));
        const uint64_t expected = dbl ? PatD(1, 0, 0) : (PatD(1, 0, 0) | (0123456701234567ull & 0xFFFFFFFF));
        EXPECT_EQ(Words(fpu.GetAccumulator(0)), Words(expected)) << dbl;
        EXPECT_EQ(Codes(), CFPU::FPS_FN | CFPU::FPS_FZ) << dbl;
        EXPECT_FALSE(Trapped());
    }
}
