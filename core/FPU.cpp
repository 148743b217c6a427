#include "core/FPU.h"

namespace {

const char* ErrorMessage(int32_t code)
{
    switch (code) {
    case 2: return "Floating opcode error";
    case 4: return "Floating divide by 0";
    case 6: return "Floating to integer conversion error";
    case 8: return "Floating overflow";
    case 10: return "Floating underflow";
    case 12: return "Floating undefined variable";
    case 14: return "Maintenance trap";
    default: return "Unknown error";
    }
}

} // namespace

CFPUException::CFPUException(int32_t code)
    : m_code(code), m_message(ErrorMessage(code))
{
}

CFPU::CFPU(IFPUHost& owner) : m_owner(owner)
{
}

int CFPU::Execute(uint16_t instr)
{
    (void)instr;
    m_instrAddr = m_owner.GetRegister(7);
    m_owner.SetRegister(7, static_cast<uint16_t>(m_instrAddr + 2));
    OnError(ERR_OPCODE);
    return EXECUTE_TICKS;
}

void CFPU::OnError(int32_t code)
{
    m_fps |= FPS_FER;
    if (!(m_fps & FPS_FID)) {
        m_fec = static_cast<uint16_t>(code);
        m_fea = m_instrAddr;
        m_owner.TrapToVector(TRAP_VECTOR);
    }
}

void CFPU::BusReset()
{
    m_fps = 0;
    m_fec = 0;
    m_fea = 0;
    m_operandAddr = 0;
    m_operandLength = 0;
    m_error = false;
    m_errorCode = 0;
}

void CFPU::ResetAccumulators()
{
    for (auto& ac : m_ac)
        ac = 0;
}
