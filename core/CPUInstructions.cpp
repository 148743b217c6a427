// The K1801VM1 instruction set and the 65536-entry handler table.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/CPUExec.h"
#include "core/SystemBus.h"

namespace {
using X = CCPUExec;
using T = CPUTimingSet;
using Handler = CCPU::Handler;

inline int SrcReg(uint16_t w) { return (w >> 6) & 7; }
inline int DstReg(uint16_t w) { return w & 7; }

// ------------------------------------------------------------ traps ---

void ExecReserved(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::INTERRUPT];
    c.TrapToVector(010, false);
}

template <uint16_t Vector, int BaseEntry>
void ExecTrap(CCPU& c) {
    X::Cost(c) += X::T(c).base[BaseEntry];
    if constexpr (Vector == 030) {
        X::Set177702Readable(c);  // EMT makes 0177702 readable again
    }
    c.TrapToVector(Vector, false);
}

// ------------------------------------------------ two-operand group ---

enum class Op2 { MOV, CMP, BIT, BIC, BIS, ADD, SUB };

template <Op2 O, bool B, int SM, int DM>
void ExecTwo(CCPU& c) {
    constexpr uint32_t sign = B ? 0200 : 0100000;
    constexpr uint32_t mask = B ? 0377 : 0177777;
    constexpr int idx = SM * 8 + DM;
    const uint16_t w = X::Instr(c);
    const int sr = SrcReg(w), dr = DstReg(w);
    const T& t = X::T(c);
    uint16_t sa = 0, da = 0;

    if constexpr (O == Op2::MOV) {
        X::Cost(c) += t.mov[idx];
        const uint32_t s = X::Fetch<SM, B>(c, sr, sa);
        if constexpr (DM == 0) {
            X::SetCC(c, PSW_N | PSW_Z | PSW_V, X::NZ<B>(s));
            if constexpr (B) {
                // MOVB into a register fills the whole register, sign extended.
                X::Regs(c)[dr] = uint16_t((s & 0200) ? (s | 0177400) : s);
                X::SetCBugPending(c);
            } else {
                X::Regs(c)[dr] = uint16_t(s);
            }
        } else {
            da = X::Address<DM, B>(c, dr);
            X::SetCC(c, PSW_N | PSW_Z | PSW_V, X::NZ<B>(s));
            X::Store<DM, B>(c, da, uint16_t(s));
        }
        return;
    } else {
        X::Cost(c) += (O == Op2::CMP || O == Op2::BIT) ? t.cmp[idx] : t.twoModify[idx];
        const uint32_t s = X::Fetch<SM, B>(c, sr, sa);
        const uint32_t d = X::Fetch<DM, B>(c, dr, da);
        uint32_t r = 0;
        uint16_t cc = 0;
        if constexpr (O == Op2::CMP) {
            r = (s - d) & mask;
            cc = uint16_t(X::NZ<B>(r) | ((((s ^ d) & sign) && !((r ^ d) & sign)) ? PSW_V : 0) |
                          (s < d ? PSW_C : 0));
            X::SetCC(c, 017, cc);
            return;
        } else if constexpr (O == Op2::BIT) {
            X::SetCC(c, PSW_N | PSW_Z | PSW_V, X::NZ<B>(s & d));
            return;
        } else if constexpr (O == Op2::BIC || O == Op2::BIS) {
            r = (O == Op2::BIC) ? (d & ~s & mask) : (d | s);
            X::SetCC(c, PSW_N | PSW_Z | PSW_V, X::NZ<B>(r));
        } else if constexpr (O == Op2::ADD) {
            r = (d + s) & mask;
            cc = uint16_t(X::NZ<B>(r) | ((!((s ^ d) & sign) && ((r ^ d) & sign)) ? PSW_V : 0) |
                          ((d + s) > mask ? PSW_C : 0));
            X::SetCC(c, 017, cc);
        } else {
            static_assert(O == Op2::SUB);
            r = (d - s) & mask;
            cc = uint16_t(X::NZ<B>(r) | ((((s ^ d) & sign) && !((r ^ s) & sign)) ? PSW_V : 0) |
                          (d < s ? PSW_C : 0));
            X::SetCC(c, 017, cc);
        }
        X::Store<DM, B>(c, da, uint16_t(r));
    }
}

// ------------------------------------------------ one-operand group ---

enum class Op1 { CLR, COM, INC, DEC, NEG, ADC, SBC, TST, ROR, ROL, ASR, ASL };

// Reg: the destination register of a register-mode form bound per
// register (the register the instruction word names otherwise).
template <Op1 O, bool B, int DM, int Reg = -1>
void ExecOne(CCPU& c) {
    constexpr uint32_t sign = B ? 0200 : 0100000;
    constexpr uint32_t mask = B ? 0377 : 0177777;
    const T& t = X::T(c);
    X::Cost(c) += (O == Op1::TST) ? t.oneRead[DM] : t.oneModify[DM];
    uint16_t da = 0;
    // The destination is read for every form, CLR included: a device
    // register sees the read.
    const uint32_t d = X::Fetch<DM, B>(c, Reg >= 0 ? Reg : DstReg(X::Instr(c)), da);
    const uint32_t cin = X::Psw(c) & PSW_C;
    uint32_t r = 0;
    uint16_t affected = 017, cc = 0;
    auto shiftFlags = [&](uint32_t res, bool carry) {
        const bool n = (res & sign) != 0;
        return uint16_t(X::NZ<B>(res) | (carry ? PSW_C : 0) | ((n != carry) ? PSW_V : 0));
    };
    if constexpr (O == Op1::CLR) {
        r = 0;
        cc = PSW_Z;
    } else if constexpr (O == Op1::COM) {
        r = ~d & mask;
        cc = uint16_t(X::NZ<B>(r) | PSW_C);
    } else if constexpr (O == Op1::INC) {
        r = (d + 1) & mask;
        affected = PSW_N | PSW_Z | PSW_V;
        cc = uint16_t(X::NZ<B>(r) | (d == sign - 1 ? PSW_V : 0));
    } else if constexpr (O == Op1::DEC) {
        r = (d - 1) & mask;
        affected = PSW_N | PSW_Z | PSW_V;
        cc = uint16_t(X::NZ<B>(r) | (d == sign ? PSW_V : 0));
    } else if constexpr (O == Op1::NEG) {
        r = (0 - d) & mask;
        cc = uint16_t(X::NZ<B>(r) | (r == sign ? PSW_V : 0) | (r != 0 ? PSW_C : 0));
    } else if constexpr (O == Op1::ADC) {
        r = (d + cin) & mask;
        cc = uint16_t(X::NZ<B>(r) | ((d == sign - 1 && cin) ? PSW_V : 0) | ((d == mask && cin) ? PSW_C : 0));
    } else if constexpr (O == Op1::SBC) {
        r = (d - cin) & mask;
        cc = uint16_t(X::NZ<B>(r) | ((d == sign && cin) ? PSW_V : 0) | ((d == 0 && cin) ? PSW_C : 0));
    } else if constexpr (O == Op1::TST) {
        X::SetCC(c, 017, X::NZ<B>(d));
        return;
    } else if constexpr (O == Op1::ROR) {
        r = (d >> 1) | (cin ? sign : 0);
        cc = shiftFlags(r, d & 1);
    } else if constexpr (O == Op1::ROL) {
        r = ((d << 1) | cin) & mask;
        cc = shiftFlags(r, (d & sign) != 0);
    } else if constexpr (O == Op1::ASR) {
        r = (d >> 1) | (d & sign);
        cc = shiftFlags(r, d & 1);
    } else {
        static_assert(O == Op1::ASL);
        r = (d << 1) & mask;
        cc = shiftFlags(r, (d & sign) != 0);
    }
    X::SetCC(c, affected, cc);
    X::Store<DM, B>(c, da, uint16_t(r));
}

template <int DM>
void ExecSWAB(CCPU& c) {
    X::Cost(c) += X::T(c).oneModify[DM];
    uint16_t da = 0;
    const uint16_t d = X::Fetch<DM, false>(c, DstReg(X::Instr(c)), da);
    const uint16_t r = uint16_t((d >> 8) | (d << 8));
    X::SetCC(c, 017, X::NZ<true>(r));
    X::Store<DM, false>(c, da, r);
    if constexpr (DM == 0) {
        X::SetCBugPending(c);
    }
}

template <int DM>
void ExecSXT(CCPU& c) {
    X::Cost(c) += X::T(c).oneModify[DM];
    const uint16_t da = X::Address<DM, false>(c, DstReg(X::Instr(c)));
    const bool n = X::Psw(c) & PSW_N;
    X::SetCC(c, PSW_Z | PSW_V, n ? 0 : PSW_Z);
    X::Store<DM, false>(c, da, n ? 0177777 : 0);
}

template <int DM>
void ExecMFPS(CCPU& c) {
    X::Cost(c) += X::T(c).oneModify[DM];
    const int dr = DstReg(X::Instr(c));
    const uint16_t da = X::Address<DM, true>(c, dr);
    const uint16_t v = X::Psw(c) & 0377;
    X::SetCC(c, PSW_N | PSW_Z | PSW_V, X::NZ<true>(v));
    if constexpr (DM == 0) {
        X::Regs(c)[dr] = uint16_t((v & 0200) ? (v | 0177400) : v);
        X::SetCBugPending(c);
    } else {
        X::Store<DM, true>(c, da, v);
    }
}

template <int DM>
void ExecMTPS(CCPU& c) {
    X::Cost(c) += X::T(c).mtps[DM];
    uint16_t sa = 0;
    const uint16_t s = X::Fetch<DM, true>(c, DstReg(X::Instr(c)), sa);
    // T and the high byte keep their values.
    X::SetPswUpper(c, uint16_t((X::Psw(c) & 0177420) | (s & 0357)));
}

template <int DM>
void ExecXOR(CCPU& c) {
    X::Cost(c) += X::T(c).xorOp[DM];
    const uint16_t w = X::Instr(c);
    const uint16_t reg = X::Regs(c)[SrcReg(w)];
    uint16_t da = 0;
    const uint16_t d = X::Fetch<DM, false>(c, DstReg(w), da);
    const uint16_t r = d ^ reg;
    X::SetCC(c, PSW_N | PSW_Z | PSW_V, X::NZ<false>(r));
    X::Store<DM, false>(c, da, r);
}

// ------------------------------------------------------ control flow ---

template <int DM>
void ExecJMP(CCPU& c) {
    if constexpr (DM == 0) {
        X::Cost(c) += X::T(c).base[T::INTERRUPT];
        c.TrapToVector(4, false);
    } else {
        X::Cost(c) += X::T(c).jmp[DM];
        X::Regs(c)[7] = X::Address<DM, false>(c, DstReg(X::Instr(c)));
    }
}

template <int DM>
[[gnu::noinline]] void ExecJSRFull(CCPU& c) {
    if constexpr (DM == 0) {
        X::Cost(c) += X::T(c).base[T::INTERRUPT];
        c.TrapToVector(4, false);
    } else {
        X::Cost(c) += X::T(c).jsr[DM];
        uint16_t* R = X::Regs(c);
        const int r = SrcReg(X::Instr(c));
        const uint16_t addr = X::Address<DM, false>(c, DstReg(X::Instr(c)));
        R[6] -= 2;
        c.WriteWord(R[6], R[r]);
        R[r] = R[7];
        R[7] = addr;
    }
}

// JSR R,X(Rn), the subroutine call of threaded code: the index word and the
// stack word both in mapped memory, checked before anything changes, so the
// handler makes no call and saves no registers; anything else goes to the
// general form above.
template <int DM>
void ExecJSR(CCPU& c) {
    if constexpr (DM != 6) {
        ExecJSRFull<DM>(c);
    } else {
        uint16_t* R = X::Regs(c);
        const uint16_t pc = R[7];
        const uint16_t sp = uint16_t(R[6] - 2);
        const uint8_t* index;
        uint8_t* stack;
        int indexWait, stackWait;
        if (!X::MappedReadWord(c, pc, index, indexWait) || !X::MappedWriteWord(c, sp, stack, stackWait)) [[unlikely]] {
            return ExecJSRFull<DM>(c);
        }
        X::Cost(c) += X::T(c).jsr[DM] - indexWait - stackWait;
        const int r = SrcReg(X::Instr(c));
        R[7] = uint16_t(pc + 2);
        const uint16_t addr = uint16_t(R[DstReg(X::Instr(c))] + memaccess::LoadEvenWord(index));
        R[6] = sp;
        memaccess::StoreEvenWord(stack, R[r]);
        R[r] = R[7];
        R[7] = addr;
    }
}

[[gnu::noinline]] void ExecRTSFull(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::RTS];
    uint16_t* R = X::Regs(c);
    const int r = DstReg(X::Instr(c));
    R[7] = R[r];
    R[r] = c.ReadWord(R[6]);
    R[6] += 2;
}

// The stack word from mapped memory without a call, so that the handler
// saves no registers; anything else goes to the general form above.
void ExecRTS(CCPU& c) {
    uint16_t* R = X::Regs(c);
    const uint8_t* m;
    int wait;
    if (!X::MappedReadWord(c, R[6], m, wait)) [[unlikely]] {
        return ExecRTSFull(c);
    }
    X::Cost(c) += X::T(c).base[T::RTS] - wait;
    const int r = DstReg(X::Instr(c));
    R[7] = R[r];
    R[r] = memaccess::LoadEvenWord(m);
    R[6] += 2;
}

void ExecMARK(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::MARK];
    uint16_t* R = X::Regs(c);
    R[6] = uint16_t(R[7] + 2 * (X::Instr(c) & 077));
    R[7] = R[5];
    R[5] = c.ReadWord(R[6]);
    R[6] += 2;
}

void ExecSOB(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::SOB];
    uint16_t* R = X::Regs(c);
    const int r = SrcReg(X::Instr(c));
    if (--R[r] != 0) {
        const unsigned back = X::Instr(c) & 077;
        R[7] = uint16_t(R[7] - 2 * back);
        if (back == 1) [[unlikely]] {
            X::RepeatDelayLoop(c, r);  // SOB Rr,. : a delay loop
        }
    }
}

// Branch conditions on the PSW (the step clears C around a branch the C bug
// hides it from).
enum class Cond { BR, BNE, BEQ, BGE, BLT, BGT, BLE, BPL, BMI, BHI, BLOS, BVC, BVS, BCC, BCS };

template <Cond K>
void ExecBranch(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::BRANCH];
    const uint16_t p = X::Psw(c);
    const bool n = p & PSW_N, z = p & PSW_Z, v = p & PSW_V, cy = p & PSW_C;
    bool take = false;
    switch (K) {
        case Cond::BR: take = true; break;
        case Cond::BNE: take = !z; break;
        case Cond::BEQ: take = z; break;
        case Cond::BGE: take = n == v; break;
        case Cond::BLT: take = n != v; break;
        case Cond::BGT: take = !z && n == v; break;
        case Cond::BLE: take = z || n != v; break;
        case Cond::BPL: take = !n; break;
        case Cond::BMI: take = n; break;
        case Cond::BHI: take = !cy && !z; break;
        case Cond::BLOS: take = cy || z; break;
        case Cond::BVC: take = !v; break;
        case Cond::BVS: take = v; break;
        case Cond::BCC: take = !cy; break;
        case Cond::BCS: take = cy; break;
    }
    if (take) {
        X::Regs(c)[7] = uint16_t(X::Regs(c)[7] + 2 * int8_t(X::Instr(c) & 0377));
    }
}

void ExecClearCC(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::IDLE];
    X::Psw(c) &= uint16_t(~(X::Instr(c) & 017));
}

void ExecSetCC(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::IDLE];
    X::Psw(c) |= uint16_t(X::Instr(c) & 017);
}

// ------------------------------------------------------ system group ---

void ExecHALT(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::HALT];
    c.EnterHaltMode(0160002, false);
}

void ExecWAIT(CCPU& c) {
    X::Regs(c)[7] -= 2;  // the CPU stays on the WAIT word until something is entered
    c.SetFlag(CPU_WAIT_STATE, true);
    X::Cost(c) += X::T(c).base[T::WAIT];
}

template <bool RTT>
void ExecRTI(CCPU& c) {
    X::Cost(c) += X::T(c).base[T::RTI];
    uint16_t* R = X::Regs(c);
    R[7] = c.ReadWord(R[6]);
    R[6] += 2;
    const uint16_t ps = c.ReadWord(R[6]);
    R[6] += 2;
    X::SetPswUpper(c, uint16_t((ps & 0377) | (X::Psw(c) & 01400)));
    if (RTT && (X::Psw(c) & PSW_T)) {
        c.SetFlag(CPU_TRACE_HOLD_RTT, true);
    }
}

void ExecRESET(CCPU& c) {
    c.BusReset();
    X::ZeroTimerAccumulator(c);
    c.WriteSysReg(0177712, 0);
    X::Cost(c) += X::T(c).base[T::RESET];
}

// START and STEP leave HALT mode through the board's registers, straight on
// the bus.
template <bool Step>
void ExecSTART(CCPU& c) {
    CSystemBus& bus = c.GetBus();
    int wait = 0;
    X::Regs(c)[7] = bus.ReadWord(0177674, wait);
    const uint16_t ps = bus.ReadWord(0177676, wait);
    X::SetPswUpper(c, uint16_t((ps & ~01400) | (X::Psw(c) & 01400)));
    bus.WriteWord(0177716, 0200, wait);
    X::Cost(c) += X::T(c).base[T::HALT];
    if constexpr (Step) {
        c.SetFlag(CPU_TRACE_HOLD_STEP, true);
    }
}

// ------------------------------------------------------------- EIS ---

template <int DM>
void ExecMUL(CCPU& c) {
    X::Cost(c) += X::T(c).oneRead[DM] + 96;
    const uint16_t w = X::Instr(c);
    uint16_t sa = 0;
    const int16_t s = int16_t(X::Fetch<DM, false>(c, DstReg(w), sa));
    uint16_t* R = X::Regs(c);
    const int r = SrcReg(w);
    const int32_t p = int32_t(int16_t(R[r])) * s;
    R[r] = uint16_t(uint32_t(p) >> 16);
    R[r | 1] = uint16_t(p);
    X::SetCC(c, 017, uint16_t((p < 0 ? PSW_N : 0) | (p == 0 ? PSW_Z : 0) | ((p >= 32768 || p <= -32768) ? PSW_C : 0)));
}

template <int DM>
void ExecDIV(CCPU& c) {
    X::Cost(c) += X::T(c).oneRead[DM] + 112;
    const uint16_t w = X::Instr(c);
    uint16_t sa = 0;
    const int32_t divisor = int16_t(X::Fetch<DM, false>(c, DstReg(w), sa));
    uint16_t* R = X::Regs(c);
    const int r = SrcReg(w);
    if (divisor == 0) {
        X::SetCC(c, 017, PSW_V | PSW_C);
        return;
    }
    const uint32_t raw = (uint32_t(R[r]) << 16) | R[r | 1];
    if (raw == 0x80000000u) {
        X::SetCC(c, 017, PSW_V);
        return;
    }
    const int32_t dividend = int32_t(raw);
    const int32_t q = dividend / divisor;  // truncates toward zero
    const int32_t rem = dividend % divisor;
    if (q >= 65536 || q <= -65536) {
        X::SetCC(c, 017, PSW_V);
        return;
    }
    R[r] = uint16_t(q);
    R[r | 1] = uint16_t(rem);
    X::SetCC(c, 017, uint16_t((q < 0 ? PSW_N : 0) | (q == 0 ? PSW_Z : 0)));
}

// ASH and ASHC shift one place at a time as the microcode does: V records a
// change of the sign bit at any single left shift, C the last bit out.
template <int DM, bool Long>
void ExecASH(CCPU& c) {
    const uint16_t w = X::Instr(c);
    uint16_t sa = 0;
    const T& t = X::T(c);
    const uint16_t count = X::Fetch<DM, false>(c, DstReg(w), sa) & 077;
    uint16_t* R = X::Regs(c);
    const int r = SrcReg(w);
    constexpr uint64_t sign = Long ? 0x80000000u : 0x8000u;
    constexpr uint64_t mask = Long ? 0xFFFFFFFFu : 0xFFFFu;
    uint64_t v = Long ? ((uint64_t(R[r]) << 16) | R[r | 1]) : R[r];
    uint16_t psw = X::Psw(c) & (PSW_V | PSW_C);
    int places = 0;
    if (count & 040) {
        places = 64 - count;  // 1 to 32
        psw = 0;
        for (int i = 0; i < places; ++i) {
            psw = (v & 1) ? PSW_C : 0;
            v = (v >> 1) | (v & sign);
        }
    } else if (count != 0) {
        places = count;
        psw = 0;
        for (int i = 0; i < places; ++i) {
            const uint64_t before = v & sign;
            psw = uint16_t((psw & PSW_V) | (before ? PSW_C : 0));
            v = (v << 1) & mask;
            if ((v & sign) != before) {
                psw |= PSW_V;
            }
        }
    }
    X::Cost(c) += t.oneRead[DM] + 42 * places + (Long ? 32 : 24);
    if constexpr (Long) {
        R[r] = uint16_t(v >> 16);
        R[r | 1] = uint16_t(v);
    } else {
        R[r] = uint16_t(v);
    }
    psw |= ((v & sign) ? PSW_N : 0) | ((v & mask) == 0 ? PSW_Z : 0);
    X::SetCC(c, 017, psw);
}

template <int Op>
void ExecFIS(CCPU& c) {
    X::FIS(c, Op);
}

// ------------------------------------------------ table generation ---

template <template <int> class F, size_t... I>
constexpr std::array<Handler, 8> ByMode(std::index_sequence<I...>) {
    return {&F<int(I)>::Run...};
}

// Wrappers that turn the templates above into one handler per mode.
template <Op2 O, bool B>
struct Two {
    template <size_t... I>
    static constexpr std::array<Handler, 64> Make(std::index_sequence<I...>) {
        return {&ExecTwo<O, B, int(I / 8), int(I % 8)>...};
    }
    static constexpr std::array<Handler, 64> kTable = Make(std::make_index_sequence<64>());
};

#define MOVRA_MODE_FAMILY(Name, Body)        \
    template <int DM>                        \
    struct Name {                            \
        static void Run(CCPU& c) { Body; }   \
    };
template <Op1 O, bool B>
struct One {
    template <int DM>
    struct M {
        static void Run(CCPU& c) { ExecOne<O, B, DM>(c); }
    };
};
MOVRA_MODE_FAMILY(FSWAB, ExecSWAB<DM>(c))
MOVRA_MODE_FAMILY(FSXT, ExecSXT<DM>(c))
MOVRA_MODE_FAMILY(FMFPS, ExecMFPS<DM>(c))
MOVRA_MODE_FAMILY(FMTPS, ExecMTPS<DM>(c))
MOVRA_MODE_FAMILY(FXOR, ExecXOR<DM>(c))
MOVRA_MODE_FAMILY(FJMP, ExecJMP<DM>(c))
MOVRA_MODE_FAMILY(FJSR, ExecJSR<DM>(c))
MOVRA_MODE_FAMILY(FMUL, ExecMUL<DM>(c))
MOVRA_MODE_FAMILY(FDIV, ExecDIV<DM>(c))
MOVRA_MODE_FAMILY(FASH, (ExecASH<DM, false>(c)))
MOVRA_MODE_FAMILY(FASHC, (ExecASH<DM, true>(c)))
#undef MOVRA_MODE_FAMILY

template <template <int> class F>
constexpr std::array<Handler, 8> Modes() {
    return ByMode<F>(std::make_index_sequence<8>());
}

// Binds ranges of instruction words, refusing to bind a word twice.
class CTableBuilder {
public:
    explicit CTableBuilder(Handler* table) : m_table(table) {}

    void Range(unsigned first, unsigned last, Handler h) {
        for (unsigned w = first; w <= last; ++w) {
            Bind(w, h);
        }
    }
    // By the destination mode (bits 3-5).
    void ByDstMode(unsigned first, unsigned last, const std::array<Handler, 8>& hs) {
        for (unsigned w = first; w <= last; ++w) {
            Bind(w, hs[(w >> 3) & 7]);
        }
    }
    // By source mode * 8 + destination mode (bits 9-11 and 3-5).
    void ByModes(unsigned first, unsigned last, const std::array<Handler, 64>& hs) {
        for (unsigned w = first; w <= last; ++w) {
            Bind(w, hs[((w >> 6) & 070) | ((w >> 3) & 7)]);
        }
    }
    // Every word left unbound is a reserved instruction.
    void Finish() {
        for (unsigned w = 0; w < 0200000; ++w) {
            if (!m_bound[w]) {
                m_table[w] = &ExecReserved;
            }
        }
    }

private:
    void Bind(unsigned w, Handler h) {
        if (m_bound[w]) {
            std::fprintf(stderr, "CPU handler table: word %06o bound twice\n", w);
            std::abort();
        }
        m_bound[w] = true;
        m_table[w] = h;
    }
    Handler* m_table;
    std::bitset<0200000> m_bound;
};

// The register forms one handler per register: the register is then a
// fixed place in the CPU instead of a field taken from the word.
template <Op1 O, bool B, size_t... R>
void BindOneRegisters(CTableBuilder& b, unsigned word, std::index_sequence<R...>) {
    (b.Range(word + R, word + R, &ExecOne<O, B, 0, int(R)>), ...);
}

template <Op1 O>
void BindOne(CTableBuilder& b, unsigned word) {
    BindOneRegisters<O, false>(b, word, std::make_index_sequence<8>());
    b.ByDstMode(word + 010, word + 077, Modes<One<O, false>::template M>());
    BindOneRegisters<O, true>(b, 0100000 | word, std::make_index_sequence<8>());
    b.ByDstMode((0100000 | word) + 010, (0100000 | word) + 077, Modes<One<O, true>::template M>());
}

template <Op2 O>
void BindTwo(CTableBuilder& b, unsigned word) {
    b.ByModes(word, word + 07777, Two<O, false>::kTable);
    b.ByModes(0100000 | word, (0100000 | word) + 07777, Two<O, true>::kTable);
}
}  // namespace

// ------------------------------------------------------ delay loops ---

// The ROMs and disk systems wait with SOB Rr,. (the floppy controller's ROM
// between head steps, MKDOS, RT-11). Every further pass of it fetches the
// same word from the same page, costs the same ticks and changes nothing but
// Rr, so the passes whose boundaries fall inside the run window, before
// anything outside the CPU looks again, are taken in this one step: Rr
// counts down by as many, the cost grows by as many passes, and the pass
// that brings Rr to 0 leaves the loop. Nothing may come between two passes:
// no request the PSW lets through, no T bit, no debugger report on the
// fetch (the page map serves it), and no timer request: a timer that may
// raise one limits the repeats to those that end before its next 128-tick
// unit, so that only the last pass (as a step of its own would) can reach it.
void CCPU::RepeatDelayLoop(int r) {
    if (!m_runPass || r == 7) {
        return;
    }
    const uint16_t pc = m_R[7];
    const uint8_t* m;
    int wait;
    if (!CSystemBus::MapReadWord(Map(), pc, m, wait)) {
        return;
    }
    const int32_t each = m_t->base[CPUTimingSet::SOB] - wait;
    if (each <= 1 || m_cost != each || (m_flags.load(std::memory_order_relaxed) & m_attentionNow)) {
        return;
    }
    // The pass of this step is *m_runPass; pass i of the repeats has its
    // boundary at *m_runPass + i * each, which must come before m_runEnd.
    int64_t n = std::min<int64_t>(m_R[r], (m_runEnd - 1 - *m_runPass) / each);
    if (!TimerRaisesNoRequest()) {
        n = std::min<int64_t>(n, (127 - m_timerAccum) / each);
    }
    if (n <= 0) {
        return;
    }
    m_R[r] = uint16_t(m_R[r] - n);
    if (m_R[r] == 0) {
        m_R[7] = uint16_t(pc + 2);
    }
    m_cost += int32_t(n) * each;
}

CCPU::Handler CCPU::ReservedHandler() { return &ExecReserved; }

bool CCPU::CreateCommandTable() {
    if (m_table) {
        return true;
    }
    try {
        m_table.reset(new Handler[0200000]);
    } catch (const std::bad_alloc&) {
        return false;  // the caller reports the shortage
    }
    auto bound = std::make_unique<CTableBuilder>(m_table.get());
    CTableBuilder& b = *bound;

    // System group. 000007, 000020-000077, 000210-000237 (no SPL) and
    // everything else not named stays reserved.
    b.Range(0000000, 0000000, &ExecHALT);
    b.Range(0000001, 0000001, &ExecWAIT);
    b.Range(0000002, 0000002, &ExecRTI<false>);
    b.Range(0000003, 0000003, &ExecTrap<014, T::EMT>);  // BPT
    b.Range(0000004, 0000004, &ExecTrap<020, T::IOT>);  // IOT
    b.Range(0000005, 0000005, &ExecRESET);
    b.Range(0000006, 0000006, &ExecRTI<true>);  // RTT
    b.Range(0000010, 0000013, &ExecSTART<false>);
    b.Range(0000014, 0000017, &ExecSTART<true>);  // STEP
    b.ByDstMode(0000100, 0000177, Modes<FJMP>());
    b.Range(0000200, 0000207, &ExecRTS);
    b.Range(0000240, 0000257, &ExecClearCC);  // NOP, CLC ... CCC
    b.Range(0000260, 0000277, &ExecSetCC);    // SEC ... SCC
    b.ByDstMode(0000300, 0000377, Modes<FSWAB>());

    // Branches: 8-bit signed word offsets.
    b.Range(0000400, 0000777, &ExecBranch<Cond::BR>);
    b.Range(0001000, 0001377, &ExecBranch<Cond::BNE>);
    b.Range(0001400, 0001777, &ExecBranch<Cond::BEQ>);
    b.Range(0002000, 0002377, &ExecBranch<Cond::BGE>);
    b.Range(0002400, 0002777, &ExecBranch<Cond::BLT>);
    b.Range(0003000, 0003377, &ExecBranch<Cond::BGT>);
    b.Range(0003400, 0003777, &ExecBranch<Cond::BLE>);
    b.Range(0100000, 0100377, &ExecBranch<Cond::BPL>);
    b.Range(0100400, 0100777, &ExecBranch<Cond::BMI>);
    b.Range(0101000, 0101377, &ExecBranch<Cond::BHI>);
    b.Range(0101400, 0101777, &ExecBranch<Cond::BLOS>);
    b.Range(0102000, 0102377, &ExecBranch<Cond::BVC>);
    b.Range(0102400, 0102777, &ExecBranch<Cond::BVS>);
    b.Range(0103000, 0103377, &ExecBranch<Cond::BCC>);
    b.Range(0103400, 0103777, &ExecBranch<Cond::BCS>);

    // JSR R, dst.
    b.ByDstMode(0004000, 0004777, Modes<FJSR>());

    // One-operand group, word forms 0050DD-0063DD, byte forms 1050DD-1063DD.
    BindOne<Op1::CLR>(b, 0005000);
    BindOne<Op1::COM>(b, 0005100);
    BindOne<Op1::INC>(b, 0005200);
    BindOne<Op1::DEC>(b, 0005300);
    BindOne<Op1::NEG>(b, 0005400);
    BindOne<Op1::ADC>(b, 0005500);
    BindOne<Op1::SBC>(b, 0005600);
    BindOne<Op1::TST>(b, 0005700);
    BindOne<Op1::ROR>(b, 0006000);
    BindOne<Op1::ROL>(b, 0006100);
    BindOne<Op1::ASR>(b, 0006200);
    BindOne<Op1::ASL>(b, 0006300);
    b.Range(0006400, 0006477, &ExecMARK);
    b.ByDstMode(0006700, 0006777, Modes<FSXT>());  // 0065DD-0066DD, 0070DD-0077DD reserved
    b.ByDstMode(0106400, 0106477, Modes<FMTPS>());
    b.ByDstMode(0106700, 0106777, Modes<FMFPS>());  // 1065DD-1066DD, 107xxx reserved

    // Two-operand group, word forms 01SSDD-06SSDD, byte forms 11SSDD-15SSDD.
    BindTwo<Op2::MOV>(b, 0010000);
    BindTwo<Op2::CMP>(b, 0020000);
    BindTwo<Op2::BIT>(b, 0030000);
    BindTwo<Op2::BIC>(b, 0040000);
    BindTwo<Op2::BIS>(b, 0050000);
    b.ByModes(0060000, 0067777, Two<Op2::ADD, false>::kTable);
    b.ByModes(0160000, 0167777, Two<Op2::SUB, false>::kTable);  // a word instruction with bit 15 set

    // Register-source group 07RSS.
    if (m_opt.emulateEIS || m_opt.emulateVM1G) {
        b.ByDstMode(0070000, 0070777, Modes<FMUL>());
    }
    if (m_opt.emulateEIS) {
        b.ByDstMode(0071000, 0071777, Modes<FDIV>());
        b.ByDstMode(0072000, 0072777, Modes<FASH>());
        b.ByDstMode(0073000, 0073777, Modes<FASHC>());
    }
    b.ByDstMode(0074000, 0074777, Modes<FXOR>());
    if (m_opt.emulateFIS) {
        b.Range(0075000, 0075007, &ExecFIS<0>);  // FADD
        b.Range(0075010, 0075017, &ExecFIS<1>);  // FSUB
        b.Range(0075020, 0075027, &ExecFIS<2>);  // FMUL
        b.Range(0075030, 0075037, &ExecFIS<3>);  // FDIV
    }
    b.Range(0077000, 0077777, &ExecSOB);

    // Traps.
    b.Range(0104000, 0104377, &ExecTrap<030, T::EMT>);  // EMT
    b.Range(0104400, 0104777, &ExecTrap<034, T::EMT>);  // TRAP

    // 170000-177777 stay reserved here: with the FPU on, Step hands them
    // to the floating-point unit before the table is consulted.
    b.Finish();
    return true;
}
