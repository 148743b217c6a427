// Operand access of the floating-point unit. The operand field (bits 0-5)
// uses the CPU's addressing modes; autoincrement and autodecrement step by
// the operand's length, except that immediate mode (mode 2 on the PC) always
// supplies exactly one word.
#include "core/FPU.h"

namespace {

constexpr uint64_t HIGH_HALF = 0xFFFFFFFF00000000ull;
constexpr int EXPONENT_SHIFT = 55;

bool IsMinusZero(uint64_t pattern)
{
    return (pattern >> 63) != 0 && ((pattern >> EXPONENT_SHIFT) & 0xFF) == 0;
}

} // namespace

uint16_t CFPU::EffectiveAddress(int32_t length)
{
    const uint16_t r = m_owner.GetRegister(m_reg);
    switch (m_mode) {
    case 1:
        return r;
    case 2:
        m_owner.SetRegister(m_reg, static_cast<uint16_t>(r + length));
        return r;
    case 3: {
        const uint16_t addr = m_owner.ReadWord(r);
        m_owner.SetRegister(m_reg, static_cast<uint16_t>(r + 2));
        return addr;
    }
    case 4: {
        const uint16_t addr = static_cast<uint16_t>(r - length);
        m_owner.SetRegister(m_reg, addr);
        return addr;
    }
    case 5: {
        const uint16_t ptr = static_cast<uint16_t>(r - 2);
        m_owner.SetRegister(m_reg, ptr);
        return m_owner.ReadWord(ptr);
    }
    default: {
        // Modes 6 and 7: the index word follows; with R7 the sum uses the PC
        // after it.
        const uint16_t pc = m_owner.GetRegister(7);
        const uint16_t index = m_owner.ReadWord(pc);
        m_owner.SetRegister(7, static_cast<uint16_t>(pc + 2));
        const uint16_t addr = static_cast<uint16_t>(index + m_owner.GetRegister(m_reg));
        return m_mode == 6 ? addr : m_owner.ReadWord(addr);
    }
    }
}

void CFPU::CheckAccumulatorOperand() const
{
    // Mode 0 names an accumulator; there are only six.
    if (m_reg >= 6)
        throw CFPUException(ERR_OPCODE);
}

uint64_t CFPU::ACValue(int n) const
{
    // In single precision only the upper half of an accumulator takes part.
    return IsDouble() ? m_ac[n] : (m_ac[n] & HIGH_HALF);
}

void CFPU::StoreAC(int n, uint64_t pattern, bool whole)
{
    m_ac[n] = whole ? pattern : ((pattern & HIGH_HALF) | (m_ac[n] & ~HIGH_HALF));
}

uint64_t CFPU::ReadFloat(bool asDouble)
{
    uint64_t value = 0;
    if (m_mode == 0) {
        CheckAccumulatorOperand();
        value = asDouble ? m_ac[m_reg] : (m_ac[m_reg] & HIGH_HALF);
        m_operandLength = asDouble ? 8 : 4;
    } else {
        const int32_t length = IsImmediate() ? 2 : (asDouble ? 8 : 4);
        const uint16_t addr = EffectiveAddress(length);
        m_operandAddr = addr;
        m_operandLength = length;
        // The access still happens; the address is handed to the bus as is.
        // No listed condition covers an odd operand address; it is reported
        // as an opcode error, the FP11's code for a badly formed operand.
        if (addr & 1)
            RaiseError(ERR_OPCODE);
        for (int i = 0; i < length / 2; ++i) {
            const uint64_t word = m_owner.ReadWord(static_cast<uint16_t>(addr + 2 * i));
            value |= word << (48 - 16 * i);
        }
    }
    // Minus zero is the FP11's "undefined variable"; the instruction still
    // completes with the value.
    if ((m_fps & FPS_FIUV) && IsMinusZero(value))
        RaiseError(ERR_UNDEFINED);
    return value;
}

void CFPU::WriteFloatBack(uint64_t pattern)
{
    if (m_mode == 0) {
        StoreAC(m_reg, pattern, m_operandLength == 8);
        return;
    }
    for (int i = 0; i < m_operandLength / 2; ++i) {
        m_owner.WriteWord(static_cast<uint16_t>(m_operandAddr + 2 * i),
                          static_cast<uint16_t>(pattern >> (48 - 16 * i)));
    }
}

void CFPU::WriteFloat(uint64_t pattern, bool asDouble)
{
    if (m_mode == 0) {
        CheckAccumulatorOperand();
        m_operandLength = asDouble ? 8 : 4;
    } else {
        const int32_t length = IsImmediate() ? 2 : (asDouble ? 8 : 4);
        m_operandAddr = EffectiveAddress(length);
        m_operandLength = length;
        if (m_operandAddr & 1)
            RaiseError(ERR_OPCODE);
    }
    WriteFloatBack(pattern);
}

uint32_t CFPU::ReadInteger(bool wide)
{
    if (m_mode == 0) {
        // The register is the high word; a long read gets a low word of 0.
        // SP and PC are no place for an integer operand: no listed condition
        // covers it, so it is reported as an opcode error (the register is
        // still read).
        if (m_reg >= 6)
            RaiseError(ERR_OPCODE);
        const uint32_t reg = m_owner.GetRegister(m_reg);
        return wide ? (reg << 16) : reg;
    }
    const bool oneWord = !wide || IsImmediate();
    const uint16_t addr = EffectiveAddress(oneWord ? 2 : 4);
    if (addr & 1)
        RaiseError(ERR_OPCODE);
    const uint32_t high = m_owner.ReadWord(addr);
    if (!wide)
        return high;
    if (oneWord)
        return high << 16;
    return (high << 16) | m_owner.ReadWord(static_cast<uint16_t>(addr + 2));
}

void CFPU::WriteInteger(uint32_t value, bool wide)
{
    const uint16_t high = static_cast<uint16_t>(wide ? (value >> 16) : value);
    if (m_mode == 0) {
        if (m_reg >= 6)
            RaiseError(ERR_OPCODE);
        m_owner.SetRegister(m_reg, high);
        return;
    }
    const bool oneWord = !wide || IsImmediate();
    const uint16_t addr = EffectiveAddress(oneWord ? 2 : 4);
    if (addr & 1)
        RaiseError(ERR_OPCODE);
    m_owner.WriteWord(addr, high);
    if (!oneWord)
        m_owner.WriteWord(static_cast<uint16_t>(addr + 2), static_cast<uint16_t>(value));
}
