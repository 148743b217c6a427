// The floating-point unit: handler table, instruction execution and the
// error ending shared by every instruction.
#include "core/FPU.h"

#include <cassert>

#include "base/StateArchive.h"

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
    CreateCommandTable();
}

void CFPU::Bind(uint16_t first, uint16_t last, Handler handler)
{
    for (uint32_t word = first; word <= last; ++word) {
        assert(m_table[word] == nullptr && "an instruction word is bound twice");
        m_table[word] = handler;
    }
}

void CFPU::CreateCommandTable()
{
    if (m_table)
        return;
    m_table = std::make_unique<Handler[]>(0x10000);  // value-initialised: all null

    // One row per instruction family, as the FP11 manuals list them. The
    // words 0170003-0170010 and 0170013-0170077 (maintenance and unused
    // opcodes) stay opcode errors.
    Bind(0170000, 0170000, &Call<&CFPU::ExecCFCC>);
    Bind(0170001, 0170001, &Call<&CFPU::ExecSETF>);
    Bind(0170002, 0170002, &Call<&CFPU::ExecSETI>);
    Bind(0170011, 0170011, &Call<&CFPU::ExecSETD>);
    Bind(0170012, 0170012, &Call<&CFPU::ExecSETL>);
    Bind(0170100, 0170177, &Call<&CFPU::ExecLDFPS>);
    Bind(0170200, 0170277, &Call<&CFPU::ExecSTFPS>);
    Bind(0170300, 0170377, &Call<&CFPU::ExecSTST>);
    Bind(0170400, 0170477, &Call<&CFPU::ExecCLRF>);
    Bind(0170500, 0170577, &Call<&CFPU::ExecTSTF>);
    Bind(0170600, 0170677, &Call<&CFPU::ExecABSF>);
    Bind(0170700, 0170777, &Call<&CFPU::ExecNEGF>);
    Bind(0171000, 0171377, &Call<&CFPU::ExecMULF>);
    Bind(0171400, 0171777, &Call<&CFPU::ExecMODF>);
    Bind(0172000, 0172377, &Call<&CFPU::ExecADDF>);
    Bind(0172400, 0172777, &Call<&CFPU::ExecLDF>);
    Bind(0173000, 0173377, &Call<&CFPU::ExecSUBF>);
    Bind(0173400, 0173777, &Call<&CFPU::ExecCMPF>);
    Bind(0174000, 0174377, &Call<&CFPU::ExecSTF>);
    Bind(0174400, 0174777, &Call<&CFPU::ExecDIVF>);
    Bind(0175000, 0175377, &Call<&CFPU::ExecSTEXP>);
    Bind(0175400, 0175777, &Call<&CFPU::ExecSTCFI>);
    Bind(0176000, 0176377, &Call<&CFPU::ExecSTCFD>);
    Bind(0176400, 0176777, &Call<&CFPU::ExecLDEXP>);
    Bind(0177000, 0177377, &Call<&CFPU::ExecLDCIF>);
    Bind(0177400, 0177777, &Call<&CFPU::ExecLDCDF>);

    for (uint32_t word = 0; word < 0x10000; ++word) {
        if (m_table[word] == nullptr)
            m_table[word] = &Call<&CFPU::ExecOpcodeError>;
    }
}

int CFPU::Execute(uint16_t instr)
{
    m_instrAddr = m_owner.GetRegister(7);
    m_owner.SetRegister(7, static_cast<uint16_t>(m_instrAddr + 2));
    m_reg = instr & 7;
    m_mode = (instr >> 3) & 7;
    m_acNum = (instr >> 6) & 3;
    m_error = false;
    m_errorCode = 0;
    m_overflow = false;

    // A bus error (CExceptionHalt) of an operand access is the CPU's business
    // and passes through; only the unit's own error conditions end here.
    try {
        m_table[instr](*this);
    } catch (const CFPUException& e) {
        OnError(e.GetCode());
        return EXECUTE_TICKS;
    }
    if (m_error)
        OnError(m_errorCode);
    return EXECUTE_TICKS;
}

void CFPU::RaiseError(int32_t code)
{
    // When one instruction meets several conditions (an odd operand address,
    // then minus zero, then an overflow of the result), the first one met is
    // reported: it is the one nearest to the cause, and the FP11 checks its
    // operands before it computes.
    if (!m_error) {
        m_error = true;
        m_errorCode = code;
    }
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

void CFPU::StateFields(CStateArchive& ar) {
    ar.Value(m_fps, m_fec, m_fea);
    ar.Values(m_ac);
}
