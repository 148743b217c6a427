// The table against the CPU of the core: random instruction words in random
// machine states, one step each. Where the table predicts the next address,
// the CPU must arrive there; where the table marks an instruction for
// stepping over and the CPU traps, the return address the CPU pushes must be
// the opcode's address plus the table's length.
//
// Forms the table knowingly does not follow (they change the PC through a
// path the listing does not model) are left out and listed in the notes of
// the debugger: the EIS result pair in SP/PC, XOR into PC, SOB on PC, FIS on
// PC, the floating-point stores into a general register that is the PC,
// and operands -(PC) or @-(PC) outside JMP and JSR.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/cpu/CpuRig.h"
#include "debugger/Disassembler.h"
#include "debugger/InstructionTable.h"

namespace {
struct RigTarget : CDebugTarget {
    CpuRig& rig;
    explicit RigTarget(CpuRig& r) : rig(r) {}
    uint16_t PeekWord(uint16_t a) const override { return rig.bus.PeekWord(a); }
    uint16_t GetRegister(int n) const override { return rig.cpu.GetRegister(n); }
    uint16_t GetPSW() const override { return rig.cpu.GetPSW(); }
};

bool DecrementsPC(unsigned field) { return (field & 077) == 047 || (field & 077) == 057; }

// The forms left out (see the top of the file).
bool KnownException(uint16_t op) {
    if (op >= 070000 && op <= 073777 && ((op >> 6) & 7) >= 6) return true;  // EIS result pair in SP, PC
    if ((op & 0177000) == 074000 && (op & 077) == 07) return true;           // XOR Rn,PC
    if ((op & 0177700) == 077700) return true;                               // SOB PC
    if (op >= 075000 && op <= 075037 && (op & 7) == 7) return true;          // FIS on PC
    const unsigned fpuGroup = op & 0177700;
    if ((op & 077) == 07 && (fpuGroup == 0170200 || fpuGroup == 0170300 || (op >= 0175000 && op <= 0175777))) {
        return true;  // STFPS, STST, STEXP, STCxj into the PC
    }
    const bool jump = (op & 0177700) == 000100 || (op & 0177000) == 004000;
    if (!jump && DecrementsPC(op)) return true;
    const bool twoOperand = (op & 0070000) != 0 && (op & 0070000) != 0070000;
    if (twoOperand && DecrementsPC(op >> 6)) return true;
    return false;
}

struct Combo {
    const char* name;
    CPUOptions cpu;
    InstructionTableOptions table;
};

std::string Octal6(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%06o", v & 0177777u);
    return b;
}
}  // namespace

TEST(CpuAgreement, LengthAndNextAddressMatchTheCpu) {
    std::vector<Combo> combos(4);
    combos[0].name = "BK-0010";
    combos[1].name = "EIS, FIS, 1801VM1G";
    combos[1].cpu.emulateEIS = combos[1].cpu.emulateFIS = combos[1].cpu.emulateVM1G = true;
    combos[1].table.enableEIS = combos[1].table.emulateEIS = true;
    combos[1].table.enableFIS = combos[1].table.emulateFIS = true;
    combos[1].table.vm1g = true;
    combos[2].name = "FPU";
    combos[2].cpu.emulateFPU = true;
    combos[2].table.enableFPU = combos[2].table.emulateFPU = true;
    combos[3].name = "no C bug";
    combos[3].cpu.emulateCBug = false;

    std::mt19937 rng(20261217);
    for (const Combo& combo : combos) {
        ASSERT_TRUE(BuildInstructionTable(true, combo.table));
        const InstructionDescriptor* table = InstructionTable();
        CpuRig rig(combo.cpu);
        rig.board->holeFirst = 0177700;  // the CPU's own registers: nothing else answers
        rig.board->holeLast = 0177713;
        for (uint32_t a = 0; a < 0200000; a += 2) {
            rig.board->SetWord(uint16_t(a), uint16_t(rng()));
        }
        RigTarget target(rig);
        DecodeContext ctx;
        ctx.Target = &target;
        long checked = 0, mismatches = 0, skipped = 0;
        std::string report;
        for (int i = 0; i < 150000; ++i) {
            const uint16_t a = uint16_t((2 + rng() % 0177474) & ~1u);
            const uint16_t op = uint16_t(rng());
            rig.board->SetWord(a, op);
            for (int k = 1; k <= 4; ++k) rig.board->SetWord(uint16_t(a + 2 * k), uint16_t(rng()));
            for (unsigned f = 1; f <= CPU_BUS_ERROR_ENTRY; f <<= 1) rig.cpu.SetFlag(CPUFlag(f), false);
            // The word before: SWAB R5 leaves the C bug pending for the
            // instruction under test, NOP does not.
            const bool cBug = (rng() & 1) != 0;
            rig.board->SetWord(uint16_t(a - 2), cBug ? 000305 : 000240);
            rig.cpu.SetPC(uint16_t(a - 2));
            rig.cpu.SetPSW(0);
            rig.cpu.Step();
            ASSERT_EQ(rig.cpu.GetCBugPending(), cBug);
            for (int r = 0; r < 7; ++r) rig.cpu.SetRegister(r, uint16_t(rng()));
            const uint16_t psw = uint16_t(rng() & 0357);  // no T bit, no HALT-mode bits
            rig.cpu.SetPSW(psw);
            ASSERT_EQ(rig.cpu.GetPC(), a);

            const InstructionDescriptor& d = table[op];
            ctx.Opcode = op;
            ctx.NextWord = uint16_t(a + 2);
            ctx.PswCopy = psw;
            if (combo.cpu.emulateCBug && cBug) ctx.PswCopy &= ~1u;
            const uint16_t predicted = d.nextAddress(ctx);
            const int length = d.length(ctx);

            try {
                rig.cpu.Step();
            } catch (const CExceptionHalt&) {
                ++skipped;
                continue;
            }
            if (KnownException(op)) {
                ++skipped;
                continue;
            }
            uint16_t actual = rig.cpu.GetPC(), expected = predicted;
            const char* rule = "next address";
            if (rig.cpu.GetInstructionAddress() & 0x10000000) {
                if (!(d.flags & DF_STEPOVER)) {
                    ++skipped;
                    continue;
                }
                const uint16_t sp = rig.cpu.GetRegister(6);
                if (sp >= 0177600) {
                    ++skipped;  // the frame went into the CPU's own registers
                    continue;
                }
                actual = rig.bus.PeekWord(sp);
                expected = uint16_t(a + length);
                rule = "return address of the trap";
            } else if (rig.cpu.GetFlag(CPU_WAIT_STATE)) {
                actual = uint16_t(rig.cpu.GetPC() + 2);  // the wait ends behind the WAIT
            } else if (predicted == kUnknownAddress) {
                ++skipped;
                continue;
            }
            ++checked;
            if (actual != expected) {
                if (++mismatches <= 10) {
                    std::wstring text;
                    uint16_t w[5];
                    DecodeContext lc;
                    lc.Target = &target;
                    rig.board->SetWord(a, op);
                    DisassembleInstruction(lc, a, text, w);
                    const std::wstring plain = StripColorTags(text);
                    report += std::string(rule) + " at " + Octal6(a) + " " + Octal6(op) + " (" +
                              std::string(plain.begin(), plain.end()) + "): table " + Octal6(expected) + ", CPU " +
                              Octal6(actual) + "\n";
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << combo.name << "\n" << report;
        EXPECT_GT(checked, 100000) << combo.name << ": skipped " << skipped;
    }
    ReleaseRetiredTables();
}
