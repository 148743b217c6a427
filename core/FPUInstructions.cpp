// The instruction handlers of the floating-point unit. Each runs with the
// fields decoded by Execute: m_mode and m_reg for the operand (bits 0-5),
// m_acNum for the accumulator (bits 6-7).
#include "core/FPU.h"

namespace {

constexpr int EXPONENT_SHIFT = 55;
constexpr uint64_t SIGN_BIT = 1ull << 63;
constexpr uint64_t EXPONENT_MASK = 0xFFull << EXPONENT_SHIFT;

int ExponentField(uint64_t pattern)
{
    return static_cast<int>((pattern >> EXPONENT_SHIFT) & 0xFF);
}

} // namespace

void CFPU::ExecOpcodeError()
{
    throw CFPUException(ERR_OPCODE);
}

void CFPU::ExecCFCC()
{
    m_owner.SetPSW(static_cast<uint16_t>((m_owner.GetPSW() & ~017) | (m_fps & 017)));
}

void CFPU::ExecSETF() { m_fps &= ~FPS_FD; }
void CFPU::ExecSETD() { m_fps |= FPS_FD; }
void CFPU::ExecSETI() { m_fps &= ~FPS_FL; }
void CFPU::ExecSETL() { m_fps |= FPS_FL; }

void CFPU::ExecLDFPS()
{
    m_fps = static_cast<uint16_t>(ReadInteger(false));
}

void CFPU::ExecSTFPS()
{
    // Bits 4, 12 and 13 do not exist in the register and read as 0.
    WriteInteger(m_fps & 0147757, false);
}

void CFPU::ExecSTST()
{
    // FEC then FEA as one long operand; a register or an immediate word
    // takes the high word, FEC, only.
    WriteInteger((static_cast<uint32_t>(m_fec) << 16) | m_fea, true);
}

void CFPU::ExecCLRF()
{
    // The operand is read first, so minus zero there is still noticed.
    ReadFloat(IsDouble());
    WriteFloatBack(0);
    m_fps = static_cast<uint16_t>((m_fps & ~017) | FPS_FZ);
}

void CFPU::ExecTSTF()
{
    SetConditionCodes(ReadFloat(IsDouble()), false);
}

void CFPU::ExecABSF()
{
    const uint64_t value = ReadFloat(IsDouble());
    const uint64_t result = ExponentField(value) == 0 ? 0 : (value & ~SIGN_BIT);
    WriteFloatBack(result);
    SetConditionCodes(result, false);
}

void CFPU::ExecNEGF()
{
    const uint64_t value = ReadFloat(IsDouble());
    const uint64_t result = ExponentField(value) == 0 ? 0 : (value ^ SIGN_BIT);
    WriteFloatBack(result);
    SetConditionCodes(result, false);
}

void CFPU::ExecLDF()
{
    const uint64_t value = ReadFloat(IsDouble());
    SetAC(m_acNum, value);
    SetConditionCodes(value, false);
}

void CFPU::ExecSTF()
{
    WriteFloat(ACValue(m_acNum), IsDouble());
}

void CFPU::ExecADDF()
{
    const uint64_t src = ReadFloat(IsDouble());
    const uint64_t result = AddPatterns(ACValue(m_acNum), src, false);
    SetAC(m_acNum, result);
    SetConditionCodes(result, m_overflow);
}

void CFPU::ExecSUBF()
{
    const uint64_t src = ReadFloat(IsDouble());
    const uint64_t result = AddPatterns(ACValue(m_acNum), src, true);
    SetAC(m_acNum, result);
    SetConditionCodes(result, m_overflow);
}

void CFPU::ExecCMPF()
{
    // The difference src - AC decides; it is not stored, and FV and FC are
    // always cleared.
    const uint64_t src = ReadFloat(IsDouble());
    const uint64_t diff = AddPatterns(src, ACValue(m_acNum), true);
    SetConditionCodes(diff, false);
}

void CFPU::ExecMULF()
{
    const uint64_t src = ReadFloat(IsDouble());
    const FPUWorkValue product = Multiply(Unpack(ACValue(m_acNum)), Unpack(src));
    const uint64_t result = PackResult(product, true, RangePolicy::Ordinary, IsDouble());
    SetAC(m_acNum, result);
    SetConditionCodes(result, m_overflow);
}

void CFPU::ExecDIVF()
{
    const uint64_t src = ReadFloat(IsDouble());
    if (ExponentField(src) == 0) {
        RaiseError(ERR_DIVIDE_BY_ZERO);
        return;
    }
    const uint64_t ac = ACValue(m_acNum);
    uint64_t result = ac;
    if (ExponentField(ac) != 0) {
        const FPUWorkValue quotient = Divide(Unpack(ac), Unpack(src));
        result = PackResult(quotient, true, RangePolicy::Ordinary, IsDouble());
        SetAC(m_acNum, result);
    }
    SetConditionCodes(result, m_overflow);
}

void CFPU::ExecMODF()
{
    const bool asDouble = IsDouble();
    const uint64_t src = ReadFloat(asDouble);
    FPUWorkValue product = Multiply(Unpack(ACValue(m_acNum)), Unpack(src));
    Normalize(product);

    uint64_t fractionPart = 0;
    uint64_t integerPart = 0;
    const int32_t e = product.exponent;  // value in [2^(e-1), 2^e)
    if (product.fraction == 0) {
        // both parts zero
    } else if (e < -127) {
        // Out of range the part is rounded like any product; only the range
        // policy differs from MULF.
        fractionPart = PackResult(product, true, RangePolicy::ModfOutOfRange, asDouble);
    } else if (e >= 128) {
        integerPart = PackResult(product, true, RangePolicy::ModfOutOfRange, asDouble);
    } else if (e > (asDouble ? 56 : 24)) {
        // No bit of the format lies below the binary point: the product, as
        // MULF would give it, is all integer.
        integerPart = PackResult(product, true, RangePolicy::Ordinary, asDouble);
    } else if (e <= 0) {
        fractionPart = PackResult(product, true, RangePolicy::Ordinary, asDouble);
    } else {
        const uint64_t belowPoint = (1ull << (58 - e)) - 1;
        FPUWorkValue whole = product;
        whole.fraction &= ~belowPoint;
        FPUWorkValue rest = product;
        rest.fraction &= belowPoint;
        integerPart = PackResult(whole, false, RangePolicy::Ordinary, asDouble);
        fractionPart = PackResult(rest, true, RangePolicy::Ordinary, asDouble);
    }

    SetAC(m_acNum, fractionPart);
    if ((m_acNum & 1) == 0)
        SetAC(m_acNum + 1, integerPart);
    SetConditionCodes(fractionPart, m_overflow);
}

void CFPU::ExecSTEXP()
{
    const int field = ExponentField(ACValue(m_acNum));
    const int exponent = field == 0 ? 0 : field - 128;
    WriteInteger(static_cast<uint16_t>(exponent), false);
    uint16_t codes = 0;
    if (exponent < 0)
        codes |= FPS_FN;
    if (exponent == 0)
        codes |= FPS_FZ;
    m_fps = static_cast<uint16_t>((m_fps & ~017) | codes);
    m_owner.SetPSW(static_cast<uint16_t>((m_owner.GetPSW() & ~017) | codes));
}

void CFPU::ExecLDEXP()
{
    const int32_t exponent = static_cast<int16_t>(ReadInteger(false));
    const uint64_t ac = ACValue(m_acNum);
    uint64_t result = ac;
    if (ExponentField(ac) != 0) {
        // Only the exponent changes; out of range, the LDEXP policy decides
        // between exact zero and the low eight bits of the new exponent.
        const int32_t biased = exponent + 128;
        bool zero = false;
        if (biased < 1 || biased > 255)
            zero = OutOfRangeGivesZero(biased < 1, RangePolicy::Ldexp);
        result = zero ? (ac & SIGN_BIT)
                      : ((ac & ~EXPONENT_MASK)
                         | (static_cast<uint64_t>(biased & 0xFF) << EXPONENT_SHIFT));
        SetAC(m_acNum, result);
    }
    SetConditionCodes(result, m_overflow);
}

void CFPU::ExecLDCIF()
{
    const bool wide = (m_fps & FPS_FL) != 0;
    const uint32_t raw = ReadInteger(wide);
    const int64_t value = wide ? static_cast<int32_t>(raw) : static_cast<int16_t>(raw);
    FPUWorkValue work;
    work.sign = value < 0;
    work.fraction = static_cast<uint64_t>(value < 0 ? -value : value);
    work.exponent = 58;  // fraction / 2^58 * 2^58 is the integer itself
    const uint64_t result = PackResult(work, true, RangePolicy::Ordinary, IsDouble());
    SetAC(m_acNum, result);
    SetConditionCodes(result, m_overflow);
}

void CFPU::ExecSTCFI()
{
    const bool wide = (m_fps & FPS_FL) != 0;
    const FPUWorkValue value = Unpack(ACValue(m_acNum));
    // Truncate toward zero: the bits above the binary point.
    uint64_t magnitude = 0;
    bool fits = true;
    if (value.fraction != 0 && value.exponent > 0) {
        if (value.exponent > 40)
            fits = false;
        else
            magnitude = value.fraction >> (58 - value.exponent);
    }
    const uint64_t limit = wide ? (1ull << 31) : (1ull << 15);
    // The most negative integer fits exactly; its magnitude does not as a
    // positive number.
    if (fits && (magnitude > limit || (magnitude == limit && !value.sign)))
        fits = false;

    uint32_t result = 0;
    uint16_t codes = 0;
    if (!fits) {
        codes |= FPS_FC;
        if (m_fps & FPS_FIC)
            RaiseError(ERR_CONVERSION);
    } else {
        result = static_cast<uint32_t>(value.sign ? (0 - magnitude) : magnitude);
    }
    const bool negative = wide ? (result & 0x80000000u) != 0 : (result & 0x8000u) != 0;
    if (negative)
        codes |= FPS_FN;
    if ((wide ? result : (result & 0xFFFFu)) == 0)
        codes |= FPS_FZ;

    WriteInteger(result, wide);
    m_fps = static_cast<uint16_t>((m_fps & ~017) | codes);
    m_owner.SetPSW(static_cast<uint16_t>((m_owner.GetPSW() & ~017) | codes));
}

void CFPU::ExecLDCDF()
{
    // The operand is in the other precision; F to D is exact, D to F rounds
    // unless FT.
    const uint64_t src = ReadFloat(!IsDouble());
    const uint64_t result = PackResult(Unpack(src), true, RangePolicy::Ordinary, IsDouble());
    SetAC(m_acNum, result);
    SetConditionCodes(result, m_overflow);
}

void CFPU::ExecSTCFD()
{
    const bool toDouble = !IsDouble();
    const uint64_t result =
        PackResult(Unpack(ACValue(m_acNum)), true, RangePolicy::Ordinary, toDouble);
    WriteFloat(result, toDouble);
    SetConditionCodes(result, m_overflow);
}
