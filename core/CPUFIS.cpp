// FADD, FSUB, FMUL, FDIV: the single-precision floating-point instructions
// of the K1801VM1's FIS option.
//
// Register R points at a four-word block: B (high, low) then A (high, low).
// The result replaces A, and R is left pointing at it. A number is sign,
// 8-bit excess-128 exponent and a 23-bit fraction with a hidden leading 1
// (0.1fff... binary); an exponent of 0 is zero whatever the rest holds.
// The arithmetic works on the 24-bit fraction with 16 guard bits (a 40-bit
// magnitude whose bit 39 is the hidden bit once normalised).
#include <cstdint>

#include "core/CPUExec.h"

namespace {
constexpr int64_t kTop = int64_t(1) << 40;     // one past a normalised magnitude
constexpr int64_t kHidden = int64_t(1) << 39;  // the hidden bit

enum class FisError { None, Underflow, Overflow, DivideByZero };

int Exponent(uint32_t v) { return int((v >> 23) & 0377); }
bool Negative(uint32_t v) { return (v & 0x80000000u) != 0; }
int64_t Fraction24(uint32_t v) { return int64_t((v & 0x7FFFFF) | 0x800000); }

// Rounds half away from zero on the magnitude and packs.
FisError Pack(int64_t mag, int exp, bool neg, uint32_t& out) {
    mag += 0100000;
    if (mag >= kTop) {
        ++exp;
        mag = kHidden;
    }
    if (exp <= 0) {
        return FisError::Underflow;
    }
    if (exp >= 256) {
        return FisError::Overflow;
    }
    out = (neg ? 0x80000000u : 0) | (uint32_t(exp) << 23) | (uint32_t(mag >> 16) & 0x7FFFFF);
    return FisError::None;
}

int64_t NormaliseLeft(int64_t mag, int& exp) {
    while (!(mag & kHidden)) {
        mag <<= 1;
        --exp;
    }
    return mag;
}

// Each place divides by 2 with truncation toward zero; beyond 24 places the
// operand is lost.
int64_t Align(int64_t v, int places) {
    if (places > 24) {
        return 0;
    }
    return v < 0 ? -((-v) >> places) : v >> places;
}

FisError Add(uint32_t a, uint32_t b, uint32_t& out) {
    if (Exponent(b) == 0) {
        out = a;
        return FisError::None;
    }
    if (Exponent(a) == 0) {
        out = b;
        return FisError::None;
    }
    int64_t fa = Fraction24(a) << 16, fb = Fraction24(b) << 16;
    if (Negative(a)) {
        fa = -fa;
    }
    if (Negative(b)) {
        fb = -fb;
    }
    int exp = Exponent(a);
    if (Exponent(a) >= Exponent(b)) {
        fb = Align(fb, Exponent(a) - Exponent(b));
    } else {
        exp = Exponent(b);
        fa = Align(fa, Exponent(b) - Exponent(a));
    }
    int64_t sum = fa + fb;
    if (sum == 0) {
        out = 0;
        return FisError::None;
    }
    const bool neg = sum < 0;
    if (neg) {
        sum = -sum;
    }
    while (sum >= kTop) {
        sum >>= 1;
        ++exp;
    }
    sum = NormaliseLeft(sum, exp);
    return Pack(sum, exp, neg, out);
}

FisError Mul(uint32_t a, uint32_t b, uint32_t& out) {
    if (Exponent(a) == 0 || Exponent(b) == 0) {
        out = 0;
        return FisError::None;
    }
    int exp = Exponent(a) + Exponent(b) - 128;
    int64_t p = (Fraction24(a) * Fraction24(b)) >> 8;
    p = NormaliseLeft(p, exp);
    return Pack(p, exp, Negative(a) != Negative(b), out);
}

FisError Div(uint32_t a, uint32_t b, uint32_t& out) {
    if (Exponent(b) == 0) {
        return FisError::DivideByZero;
    }
    if (Exponent(a) == 0) {
        out = 0;
        return FisError::None;
    }
    int exp = Exponent(a) - Exponent(b) + 127;
    int64_t q = ((Fraction24(a) << 32) / Fraction24(b)) << 9;
    while (q >= kTop) {
        q >>= 1;
        ++exp;
    }
    q = NormaliseLeft(q, exp);
    return Pack(q, exp, Negative(a) != Negative(b), out);
}
}  // namespace

void CCPUExec::FIS(CCPU& c, int op) {
    const int r = c.m_instr & 7;
    const uint16_t base = c.m_R[r];
    uint16_t& p = c.m_fisPtr;
    p = base;
    uint16_t words[4];
    for (uint16_t& w : words) {
        w = c.ReadWord(p);
        p += 2;
    }
    uint32_t b = (uint32_t(words[0]) << 16) | words[1];
    const uint32_t a = (uint32_t(words[2]) << 16) | words[3];
    uint32_t result = 0;
    FisError err = FisError::None;
    switch (op) {
        case 0: err = Add(a, b, result); break;
        case 1: err = Add(a, b ^ 0x80000000u, result); break;
        case 2: err = Mul(a, b, result); break;
        default: err = Div(a, b, result); break;
    }
    const bool slow = op >= 2;  // FMUL and FDIV
    if (err == FisError::None) {
        c.WriteWord(uint16_t(base + 6), uint16_t(result));
        c.WriteWord(uint16_t(base + 4), uint16_t(result >> 16));
        if (r == 7) {
            c.m_R[7] = uint16_t(base + 8);  // execution goes on behind the block
        } else {
            c.m_R[r] = uint16_t(base + 4);
        }
        c.m_psw = uint16_t((c.m_psw & ~(017 | 0140)) | (Negative(result) ? PSW_N : 0) |
                           (Exponent(result) == 0 ? PSW_Z : 0));
        c.m_cost += slow ? 350 : 250;
        return;
    }
    uint16_t cc = PSW_V;
    if (err != FisError::Overflow) {
        cc |= PSW_N;
    }
    if (err == FisError::DivideByZero) {
        cc |= PSW_C;
    }
    c.m_psw = uint16_t((c.m_psw & ~(017 | 0140)) | cc);
    if (r == 7) {
        c.m_R[7] = uint16_t(base + 8);
    }
    c.m_cost += err == FisError::DivideByZero ? c.m_t->base[CPUTimingSet::INTERRUPT] : (slow ? 300 : 220);
    c.TrapToVector(0244, false);
}
