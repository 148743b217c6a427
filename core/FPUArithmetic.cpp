// The working form of the floating-point unit and the packing of results.
// Everything is integer arithmetic: a value is fraction / 2^58 * 2^exponent
// with the fraction normalised to [2^57, 2^58), which holds the hidden bit,
// all 55 D-format fraction bits and two guard bits.
#include "core/FPU.h"

#include <utility>

namespace {

constexpr int EXPONENT_SHIFT = 55;
constexpr uint64_t SIGN_BIT = 1ull << 63;
constexpr uint64_t D_FRACTION_MASK = (1ull << 55) - 1;
constexpr uint64_t F_FRACTION_MASK = (1ull << 23) - 1;
constexpr uint64_t HIDDEN_BIT = 1ull << 57;

int ExponentField(uint64_t pattern)
{
    return static_cast<int>((pattern >> EXPONENT_SHIFT) & 0xFF);
}

} // namespace

FPUWorkValue CFPU::Unpack(uint64_t pattern)
{
    FPUWorkValue value;
    value.sign = (pattern & SIGN_BIT) != 0;
    const int field = ExponentField(pattern);
    if (field == 0)
        return value;  // an exponent field of 0 is zero, whatever the fraction
    value.fraction = ((pattern & D_FRACTION_MASK) | (1ull << 55)) << 2;
    value.exponent = field - 128;
    return value;
}

void CFPU::Normalize(FPUWorkValue& value)
{
    if (value.fraction == 0) {
        value.exponent = 0;
        value.sign = false;
        return;
    }
    while (value.fraction >> 58) {
        value.fraction >>= 1;
        ++value.exponent;
    }
    while (!(value.fraction & HIDDEN_BIT)) {
        value.fraction <<= 1;
        --value.exponent;
    }
}

bool CFPU::OutOfRangeGivesZero(bool underflow, RangePolicy policy)
{
    const bool trapEnabled = (m_fps & (underflow ? FPS_FIU : FPS_FIV)) != 0;
    const bool disabled = (m_fps & FPS_FID) != 0;
    const int32_t code = underflow ? ERR_UNDERFLOW : ERR_OVERFLOW;
    if (!underflow)
        m_overflow = true;
    switch (policy) {
    case RangePolicy::Ordinary:
        if (!trapEnabled)
            return true;
        RaiseError(code);
        return disabled;
    case RangePolicy::ModfOutOfRange:
        if (trapEnabled)
            RaiseError(code);
        return !disabled;
    case RangePolicy::Ldexp:
        if (trapEnabled) {
            RaiseError(code);
            return false;
        }
        return disabled;
    }
    return true;
}

uint64_t CFPU::PackResult(FPUWorkValue value, bool round, RangePolicy policy, bool asDouble)
{
    Normalize(value);
    if (value.fraction == 0)
        return 0;
    const uint64_t sign = value.sign ? SIGN_BIT : 0;

    int32_t biased = value.exponent + 128;
    if (biased < 1 || biased > 255) {
        if (OutOfRangeGivesZero(biased < 1, policy))
            return sign;
        biased &= 0xFF;  // the wrapped exponent
    }

    // Drop the lowest working bit; the next one below the format's last
    // fraction bit is the guard bit that decides the rounding.
    uint64_t fraction = value.fraction >> 1;  // hidden bit now at bit 56
    const int guardPos = asDouble ? 0 : 32;
    const bool guard = (fraction >> guardPos) & 1;
    fraction >>= guardPos + 1;  // hidden bit at 55 (D) or 23 (F)
    const int hiddenPos = asDouble ? 55 : 23;

    // A carry out of the fraction can push the exponent to 256; that is an
    // overflow under the ordinary policy whatever policy packed the value
    // (an already wrapped exponent included).
    if (round && !(m_fps & FPS_FT) && guard) {
        ++fraction;
        if (fraction >> (hiddenPos + 1)) {
            fraction >>= 1;
            if (++biased > 255) {
                if (OutOfRangeGivesZero(false, RangePolicy::Ordinary))
                    return sign;
                biased &= 0xFF;
            }
        }
    }

    const uint64_t exponent = static_cast<uint64_t>(biased) << EXPONENT_SHIFT;
    if (asDouble)
        return sign | exponent | (fraction & D_FRACTION_MASK);
    return sign | exponent | ((fraction & F_FRACTION_MASK) << 32);
}

uint64_t CFPU::AddPatterns(uint64_t x, uint64_t y, bool subtract)
{
    if (subtract)
        y ^= SIGN_BIT;
    // Zero is decided by the exponent field alone, and a zero operand hands
    // over the other one as it is, without normalising it.
    if (ExponentField(y) == 0)
        return x;
    if (ExponentField(x) == 0)
        return y;

    FPUWorkValue a = Unpack(x);
    FPUWorkValue b = Unpack(y);
    int32_t diff = a.exponent - b.exponent;
    if (diff > 58)
        return x;
    if (diff < -58)
        return y;
    if (diff < 0) {
        std::swap(a, b);
        diff = -diff;
    }
    b.fraction >>= diff;  // the bits shifted out are lost (no sticky bit)

    FPUWorkValue sum;
    sum.exponent = a.exponent;
    if (a.sign == b.sign) {
        sum.fraction = a.fraction + b.fraction;
        sum.sign = a.sign;
    } else if (a.fraction >= b.fraction) {
        sum.fraction = a.fraction - b.fraction;
        sum.sign = a.sign;
    } else {
        sum.fraction = b.fraction - a.fraction;
        sum.sign = !a.sign;
    }
    return PackResult(sum, true, RangePolicy::Ordinary, IsDouble());
}

FPUWorkValue CFPU::Multiply(const FPUWorkValue& a, const FPUWorkValue& b)
{
    FPUWorkValue product;
    if (a.fraction == 0 || b.fraction == 0)
        return product;
    // Shift-and-add that drops the bits falling off the bottom gives exactly
    // the floor of the full product, so the full product is formed and cut.
    const unsigned __int128 full = static_cast<unsigned __int128>(a.fraction) * b.fraction;
    product.fraction = static_cast<uint64_t>(full >> 57);
    product.exponent = a.exponent + b.exponent - 1;
    product.sign = a.sign != b.sign;
    return product;
}

FPUWorkValue CFPU::Divide(const FPUWorkValue& a, const FPUWorkValue& b)
{
    // Restoring division of the fractions, one quotient bit per step over 58
    // bits, truncated: quotient = floor(a * 2^57 / b), in (2^56, 2^58).
    FPUWorkValue quotient;
    uint64_t remainder = a.fraction;
    uint64_t q = 0;
    for (int i = 0; i < 58; ++i) {
        q <<= 1;
        if (remainder >= b.fraction) {
            remainder -= b.fraction;
            q |= 1;
        }
        remainder <<= 1;
    }
    quotient.fraction = q;
    quotient.exponent = a.exponent - b.exponent + 1;
    quotient.sign = a.sign != b.sign;
    return quotient;
}

void CFPU::SetConditionCodes(uint64_t pattern, bool overflow)
{
    uint16_t codes = 0;
    if (pattern & SIGN_BIT)
        codes |= FPS_FN;
    if (ExponentField(pattern) == 0)
        codes |= FPS_FZ;
    if (overflow)
        codes |= FPS_FV;
    m_fps = static_cast<uint16_t>((m_fps & ~017) | codes);
}
