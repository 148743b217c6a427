#pragma once
// The FP11-style floating-point unit that executes the words 0170000-0177777
// when FPU emulation is on. It works on its processor's registers and memory
// only through IFPUHost, and its arithmetic is done on integers, so every
// result is exact to the bit and independent of the host.
#include <cstdint>
#include <memory>
#include <string>

#include "core/FPUHost.h"

// An error condition that ends an FPU instruction. It is thrown by the
// handlers and caught inside CFPU::Execute; it never leaves the unit.
class CFPUException {
public:
    explicit CFPUException(int32_t code);
    virtual ~CFPUException() = default;

    int32_t GetCode() const { return m_code; }
    const std::string& GetMessage() const { return m_message; }

private:
    int32_t m_code;
    std::string m_message;
};

// The working form of a value: the fraction with the hidden bit at bit 57,
// the 55 D-format fraction bits below it and two guard bits at the bottom;
// the value is fraction / 2^58 * 2^exponent (exponent unbiased).
struct FPUWorkValue {
    uint64_t fraction = 0;
    int32_t exponent = 0;
    bool sign = false;
};

class CStateArchive;

class CFPU {
public:
    // FPS bits.
    static constexpr uint16_t FPS_FER = 0100000;  // error
    static constexpr uint16_t FPS_FID = 0040000;  // disable all error traps
    static constexpr uint16_t FPS_FIUV = 0004000; // trap on undefined variable (-0)
    static constexpr uint16_t FPS_FIU = 0002000;  // trap on underflow
    static constexpr uint16_t FPS_FIV = 0001000;  // trap on overflow
    static constexpr uint16_t FPS_FIC = 0000400;  // trap on integer conversion error
    static constexpr uint16_t FPS_FD = 0000200;   // double precision
    static constexpr uint16_t FPS_FL = 0000100;   // long integers
    static constexpr uint16_t FPS_FT = 0000040;   // truncate
    static constexpr uint16_t FPS_FN = 0000010;
    static constexpr uint16_t FPS_FZ = 0000004;
    static constexpr uint16_t FPS_FV = 0000002;
    static constexpr uint16_t FPS_FC = 0000001;

    // Error codes reported in FEC.
    static constexpr int32_t ERR_OPCODE = 2;
    static constexpr int32_t ERR_DIVIDE_BY_ZERO = 4;
    static constexpr int32_t ERR_CONVERSION = 6;
    static constexpr int32_t ERR_OVERFLOW = 8;
    static constexpr int32_t ERR_UNDERFLOW = 10;
    static constexpr int32_t ERR_UNDEFINED = 12;

    static constexpr uint16_t TRAP_VECTOR = 0244;
    static constexpr int EXECUTE_TICKS = 8;

    explicit CFPU(IFPUHost& owner);
    CFPU(const CFPU&) = delete;
    CFPU& operator=(const CFPU&) = delete;

    // Executes one instruction word 0170000-0177777 whose address is the
    // current PC; advances PC past the word and its operands. Returns the
    // ticks (always 8). A bus error of an operand access propagates.
    int Execute(uint16_t instr);
    // Bus reset: FPS, FEC, FEA and the working state.
    void BusReset();
    // Machine reset: AC0-AC5.
    void ResetAccumulators();

    // State for tests, the debugger and snapshots.
    uint16_t GetFPS() const { return m_fps; }
    void SetFPS(uint16_t value) { m_fps = value; }
    uint16_t GetFEC() const { return m_fec; }
    void SetFEC(uint16_t value) { m_fec = value; }
    uint16_t GetFEA() const { return m_fea; }
    void SetFEA(uint16_t value) { m_fea = value; }
    // AC0-AC5 as 64-bit patterns: first word in bits 48-63, fourth in 0-15.
    uint64_t GetAccumulator(int n) const { return m_ac[n]; }
    void SetAccumulator(int n, uint64_t value) { m_ac[n] = value; }
    // FPS, FEC, FEA and AC0-AC5 as one field list (base/StateArchive.h).
    void StateFields(CStateArchive& ar);

    // Range policies of PackResult.
    enum class RangePolicy { Ordinary, ModfOutOfRange, Ldexp };

private:
    // Table entries are plain function pointers; Call<> forwards to the
    // member handler, so each entry is one pointer and one indirect call.
    using Handler = void (*)(CFPU&);
    template <void (CFPU::*Exec)()>
    static void Call(CFPU& fpu) { (fpu.*Exec)(); }

    // FPU.cpp: table, execution, errors.
    void CreateCommandTable();
    void Bind(uint16_t first, uint16_t last, Handler handler);
    void OnError(int32_t code);
    void RaiseError(int32_t code);

    // FPUOperands.cpp: operand access through the CPU's addressing modes.
    bool IsImmediate() const { return m_mode == 2 && m_reg == 7; }
    uint16_t EffectiveAddress(int32_t length);
    void CheckAccumulatorOperand() const;
    uint64_t ReadFloat(bool asDouble);
    void WriteFloatBack(uint64_t pattern);
    void WriteFloat(uint64_t pattern, bool asDouble);
    uint32_t ReadInteger(bool wide);
    void WriteInteger(uint32_t value, bool wide);
    uint64_t ACValue(int n) const;
    void StoreAC(int n, uint64_t pattern, bool whole);
    void SetAC(int n, uint64_t pattern) { StoreAC(n, pattern, IsDouble()); }

    // FPUArithmetic.cpp: the working form.
    static FPUWorkValue Unpack(uint64_t pattern);
    static void Normalize(FPUWorkValue& value);
    bool OutOfRangeGivesZero(bool underflow, RangePolicy policy);
    uint64_t PackResult(FPUWorkValue value, bool round, RangePolicy policy, bool asDouble);
    uint64_t AddPatterns(uint64_t x, uint64_t y, bool subtract);
    static FPUWorkValue Multiply(const FPUWorkValue& a, const FPUWorkValue& b);
    static FPUWorkValue Divide(const FPUWorkValue& a, const FPUWorkValue& b);
    void SetConditionCodes(uint64_t pattern, bool overflow);

    // FPUInstructions.cpp: the handlers.
    void ExecOpcodeError();
    void ExecCFCC();
    void ExecSETF();
    void ExecSETI();
    void ExecSETD();
    void ExecSETL();
    void ExecLDFPS();
    void ExecSTFPS();
    void ExecSTST();
    void ExecCLRF();
    void ExecTSTF();
    void ExecABSF();
    void ExecNEGF();
    void ExecMULF();
    void ExecMODF();
    void ExecADDF();
    void ExecLDF();
    void ExecSUBF();
    void ExecCMPF();
    void ExecSTF();
    void ExecDIVF();
    void ExecSTEXP();
    void ExecSTCFI();
    void ExecSTCFD();
    void ExecLDEXP();
    void ExecLDCIF();
    void ExecLDCDF();

    bool IsDouble() const { return (m_fps & FPS_FD) != 0; }

    IFPUHost& m_owner;
    uint16_t m_fps = 0;
    uint16_t m_fec = 0;
    uint16_t m_fea = 0;
    uint64_t m_ac[6] = {};
    int32_t m_mode = 0;
    int32_t m_reg = 0;
    int32_t m_acNum = 0;
    uint16_t m_instrAddr = 0;
    uint16_t m_operandAddr = 0;
    int32_t m_operandLength = 0;
    bool m_error = false;
    // The condition that raised m_error first; it is the one reported.
    int32_t m_errorCode = 0;
    // Set by PackResult when the value overflowed, whatever the policy.
    bool m_overflow = false;
    std::unique_ptr<Handler[]> m_table;
};
