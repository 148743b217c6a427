#pragma once
// The instruction bodies of CCPU (internal to the CPU's own files).
//
// Every addressing mode is written once (EffectiveAddress, Fetch, Store);
// the instruction bodies are templates over the byte/word form and the
// source and destination modes, so the handler table holds one specialised
// function per form without a copied handler. The addressing functions are
// forced inline: each handler is then one function without calls on its
// common path.
#include <cstdint>

#include "core/CPU.h"

struct CCPUExec {
    // --- addressing (CPUInstructions.cpp) ---

    // Modes 1-7 of register r. Autoincrement and autodecrement step a byte
    // operand by 1 on R0-R5 and by 2 on SP and PC. The index word of modes 6
    // and 7 is read before the register is added, so with PC the sum uses
    // the PC behind the index word.
    template <int Mode, bool Byte>
    MOVRA_CPU_INLINE static uint16_t EffectiveAddress(CCPU& c, int r) {
        uint16_t& R = c.m_R[r];
        constexpr bool kByte = Byte;
        if constexpr (Mode == 1) {
            return R;
        } else if constexpr (Mode == 2) {
            const uint16_t a = R;
            R += (kByte && r < 6) ? 1 : 2;
            return a;
        } else if constexpr (Mode == 3) {
            const uint16_t a = c.ReadWord(R);
            R += 2;
            return a;
        } else if constexpr (Mode == 4) {
            R -= (kByte && r < 6) ? 1 : 2;
            return R;
        } else if constexpr (Mode == 5) {
            const uint16_t a = c.ReadWord(uint16_t(R - 2));
            R -= 2;
            return a;
        } else if constexpr (Mode == 6) {
            const uint16_t x = c.ReadWord(c.m_R[7]);
            c.m_R[7] += 2;
            return uint16_t(R + x);
        } else {
            static_assert(Mode == 7);
            const uint16_t x = c.ReadWord(c.m_R[7]);
            c.m_R[7] += 2;
            return c.ReadWord(uint16_t(R + x));
        }
    }

    // Reads the operand of mode/register; addr keeps the effective address
    // (the register number in mode 0) for the store.
    template <int Mode, bool Byte>
    MOVRA_CPU_INLINE static uint16_t Fetch(CCPU& c, int r, uint16_t& addr) {
        if constexpr (Mode == 0) {
            addr = uint16_t(r);
            return Byte ? uint16_t(c.m_R[r] & 0377) : c.m_R[r];
        } else {
            addr = EffectiveAddress<Mode, Byte>(c, r);
            return Byte ? c.ReadByte(addr) : c.ReadWord(addr);
        }
    }

    // Computes only the address (MOV, SXT, MFPS, JMP, JSR destinations).
    template <int Mode, bool Byte>
    MOVRA_CPU_INLINE static uint16_t Address(CCPU& c, int r) {
        if constexpr (Mode == 0) {
            return uint16_t(r);
        } else {
            return EffectiveAddress<Mode, Byte>(c, r);
        }
    }

    // Writes back: in mode 0 a byte form replaces only the low byte.
    template <int Mode, bool Byte>
    MOVRA_CPU_INLINE static void Store(CCPU& c, uint16_t addr, uint16_t v) {
        if constexpr (Mode == 0) {
            c.m_R[addr] = Byte ? uint16_t((c.m_R[addr] & 0177400) | (v & 0377)) : v;
        } else if constexpr (Byte) {
            c.WriteByte(addr, uint8_t(v));
        } else {
            c.WriteWord(addr, v);
        }
    }

    // N and Z of a result; the other bits given.
    template <bool Byte>
    MOVRA_CPU_INLINE static uint16_t NZ(uint32_t v) {
        constexpr uint32_t sign = Byte ? 0200 : 0100000;
        constexpr uint32_t mask = Byte ? 0377 : 0177777;
        return uint16_t(((v & sign) ? PSW_N : 0) | ((v & mask) == 0 ? PSW_Z : 0));
    }
    MOVRA_CPU_INLINE static void SetCC(CCPU& c, uint16_t affected, uint16_t bits) {
        c.m_psw = uint16_t((c.m_psw & ~affected) | bits);
    }

    // --- access for the instruction bodies ---
    // The page map's part of a read or write alone, for a handler that
    // checks its accesses before it changes anything and otherwise hands
    // the whole instruction to its general form.
    MOVRA_CPU_INLINE static bool MappedReadWord(const CCPU& c, uint16_t addr, const uint8_t*& m, int& wait) {
        return CSystemBus::MapReadWord(c.Map(), addr, m, wait);
    }
    MOVRA_CPU_INLINE static bool MappedWriteWord(const CCPU& c, uint16_t addr, uint8_t*& m, int& wait) {
        return CSystemBus::MapWriteWord(c.Map(), addr, m, wait);
    }
    static uint16_t* Regs(CCPU& c) { return c.m_R; }
    static uint16_t& Psw(CCPU& c) { return c.m_psw; }
    // A write that may change T, the priority or the HALT-mode bits.
    static void SetPswUpper(CCPU& c, uint16_t psw) {
        c.m_psw = psw;
        c.PswChanged();
    }
    static int32_t& Cost(CCPU& c) { return c.m_cost; }
    static const CPUTimingSet& T(const CCPU& c) { return c.m_timing; }
    static uint16_t Instr(const CCPU& c) { return c.m_instr; }
    static void SetCBugPending(CCPU& c) { c.SetCBug(true); }
    static void Set177702Readable(CCPU& c) { c.m_reg177702Readable = true; }
    static void ZeroTimerAccumulator(CCPU& c) { c.m_timerAccum = 0; }
    static uint16_t& FisPtr(CCPU& c) { return c.m_fisPtr; }
    static void RepeatDelayLoop(CCPU& c, int r) { c.RepeatDelayLoop(r); }

    // --- FIS (CPUFIS.cpp): op 0 FADD, 1 FSUB, 2 FMUL, 3 FDIV ---
    static void FIS(CCPU& c, int op);
};
