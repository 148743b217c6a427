// The table's flags and next-address rules, and its rebuild under a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>

#include "core/cpu/CpuRig.h"
#include "debugger/FlatTarget.h"
#include "debugger/InstructionTable.h"

namespace {
struct Predict {
    FlatTarget t;
    DecodeContext c;
    Predict() { c.Target = &t; }
    // Next address of the instruction at a, with PswCopy = the target's PSW.
    uint16_t Next(uint16_t a) {
        const uint16_t op = t.PeekWord(a);
        c.Opcode = op;
        c.NextWord = uint16_t(a + 2);
        c.PswCopy = t.psw;
        c.CarryCleared = false;
        return InstructionTable()[op].nextAddress(c);
    }
    int Length(uint16_t op) {
        c.Opcode = op;
        return InstructionTable()[op].length(c);
    }
};
}  // namespace

TEST(InstructionTable, GroupsAndFlagsFollowTheOptions) {
    ASSERT_TRUE(BuildInstructionTable(true, InstructionTableOptions{}));
    const InstructionDescriptor* t = InstructionTable();
    for (unsigned op : {070000u, 073777u, 075000u, 075037u, 006500u, 006677u, 0106500u, 0106677u, 0170000u, 0177777u}) {
        EXPECT_STREQ(t[op].mnemonic, L".WORD ") << std::oct << op;
        EXPECT_EQ(t[op].flags, DF_STEPOVER) << std::oct << op;
    }
    EXPECT_EQ(t[004737].flags, DF_STEPOVER | DF_CALL);
    EXPECT_EQ(t[000207].flags, DF_RETURN);
    EXPECT_EQ(t[000002].flags, DF_RETURN);
    EXPECT_EQ(t[077101].flags, DF_LOOP);
    EXPECT_EQ(t[0104000].flags, DF_STEPOVER);

    InstructionTableOptions o;
    o.vm1g = true;
    ASSERT_TRUE(BuildInstructionTable(true, o));
    t = InstructionTable();
    EXPECT_STREQ(t[070000].mnemonic, L"MUL   ");
    EXPECT_EQ(t[070000].flags, 0);
    EXPECT_STREQ(t[071000].mnemonic, L".WORD ");

    o = InstructionTableOptions{};
    o.enableEIS = true;
    o.enableMMG = true;
    o.enableFPU = true;
    ASSERT_TRUE(BuildInstructionTable(true, o));
    t = InstructionTable();
    for (unsigned op : {070000u, 071000u, 072000u, 073000u}) {
        EXPECT_EQ(t[op].flags, DF_STEPOVER) << "shown but not emulated: stepped over like a trap";
    }
    for (unsigned op : {006500u, 006600u, 0106500u, 0106600u}) {
        EXPECT_EQ(t[op].flags, DF_STEPOVER);
        DecodeContext c;
        c.Opcode = uint16_t(op);
        EXPECT_EQ(t[op].nextAddress(c), kUnknownAddress);
    }
    EXPECT_STREQ(t[0170003].mnemonic, L".WORD ");
    EXPECT_STREQ(t[0170011].mnemonic, L"SETD  ");
    ReleaseRetiredTables();
}

TEST(InstructionTable, LengthRules) {
    InstructionTableOptions o;
    o.enableFIS = true;
    o.enableFPU = true;
    ASSERT_TRUE(BuildInstructionTable(true, o));
    Predict p;
    EXPECT_EQ(p.Length(075007), 10);
    EXPECT_EQ(p.Length(075001), 2);
    EXPECT_EQ(p.Length(012737), 6);
    EXPECT_EQ(p.Length(010001), 2);
    EXPECT_EQ(p.Length(016102), 4);
    EXPECT_EQ(p.Length(005027), 4);
    EXPECT_EQ(p.Length(005037), 4);
    EXPECT_EQ(p.Length(005017), 2);
    EXPECT_EQ(p.Length(005047), 2);
    EXPECT_EQ(p.Length(0172427), 4);
    EXPECT_EQ(p.Length(000401), 2);
}

TEST(InstructionTable, NextAddressRules) {
    ASSERT_TRUE(BuildInstructionTable(true, InstructionTableOptions{}));
    Predict p;
    auto at = [&](std::initializer_list<uint16_t> w) {
        p.t.Load(01000, w);
        return p.Next(01000);
    };
    EXPECT_EQ(at({000100}), kUnknownAddress);           // JMP R0
    EXPECT_EQ(at({000137, 02000}), 02000);              // JMP @#x
    EXPECT_EQ(at({004767, 0100}), 01104);               // JSR PC,x(PC)
    p.t.R[1] = 1;
    EXPECT_EQ(at({077101}), 01002);                     // SOB, counter 1: the loop ends
    p.t.R[1] = 0;
    EXPECT_EQ(at({077101}), 01000);                     // counter 0 wraps: the loop goes on
    p.t.R[1] = 03000;
    p.t.Load(03010, {0100});
    EXPECT_EQ(at({066107, 010}), uint16_t(01004 + 0100));  // ADD x(R1),PC
    p.t.psw = 0;
    p.t.Load(0100000, {});
    {
        // ROR PC with C clear at or above 0100000 shifts logically.
        p.t.Load(0100000, {006007});
        EXPECT_EQ(p.Next(0100000), uint16_t(0100002 >> 1));
    }
    EXPECT_EQ(at({0105107}), uint16_t((01002 & 0177400) | (~01002 & 0377)));  // COMB PC keeps the high byte
    p.t.R[6] = 0700;
    p.t.Load(0700, {04444});
    EXPECT_EQ(at({000207}), 04444);   // RTS PC
    EXPECT_EQ(at({000002}), 04444);   // RTI
    p.t.R[5] = 05550;
    EXPECT_EQ(at({006402}), 05550);   // MARK
    EXPECT_EQ(at({000205}), 05550);   // RTS R5
    p.t.psw = 1;
    EXPECT_EQ(at({0103003}), 01002);  // BCC not taken
    p.t.psw = 0;
    EXPECT_EQ(at({0103003}), 01010);  // taken
    EXPECT_EQ(at({0106707}), 0);      // MFPS PC
    EXPECT_TRUE(p.c.CarryCleared);
    EXPECT_EQ(at({012707, 04000}), 04000);  // MOV #x,PC
    EXPECT_EQ(at({0112707, 0377}), 0177777);  // MOVB #377,PC sign-extends
}

// A rebuild publishes a complete table at once and keeps the one it replaced
// until the caller says no reader can hold it.
TEST(InstructionTable, RebuildUnderAReader) {
    ASSERT_TRUE(BuildInstructionTable(true, InstructionTableOptions{}));
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const InstructionDescriptor* t = InstructionTable();
            for (unsigned op : {004737u, 000207u, 070000u, 0170011u}) {
                const uint16_t f = t[op].flags;
                if (t[op].mnemonic == nullptr || f > 0xF) ++bad;
            }
            if ((t[004737].flags & DF_CALL) == 0) ++bad;
        }
    });
    for (unsigned i = 0; i < 64; ++i) {
        ASSERT_TRUE(BuildInstructionTable(true, OptionsFromBits(i * 37 % 256)));
    }
    stop = true;
    reader.join();
    ReleaseRetiredTables();
    EXPECT_EQ(bad.load(), 0);
}

// The listing and the CPU agree on which words are instructions: with each
// group shown exactly when the processor has it, a word lists as a data word
// exactly when the CPU's own table takes it for a reserved instruction.
// (The floating-point words go to the FPU ahead of that table, and the MMG
// group is never the processor's, so both are left out here.)
TEST(InstructionTable, DataWordsAreTheCpusReservedWords) {
    for (unsigned bits = 0; bits < 8; ++bits) {
        CPUOptions cpu;
        cpu.emulateEIS = bits & 1;
        cpu.emulateFIS = bits & 2;
        cpu.emulateVM1G = bits & 4;
        CpuRig rig(cpu);
        InstructionTableOptions o;
        o.enableEIS = o.emulateEIS = cpu.emulateEIS;
        o.enableFIS = o.emulateFIS = cpu.emulateFIS;
        o.vm1g = cpu.emulateVM1G;
        ASSERT_TRUE(BuildInstructionTable(true, o));
        const InstructionDescriptor* t = InstructionTable();
        for (unsigned w = 0; w < 0170000; ++w) {
            const bool data = std::wstring_view(t[w].mnemonic) == L".WORD ";
            const bool reserved = rig.cpu.GetHandler(uint16_t(w)) == CCPU::ReservedHandler();
            ASSERT_EQ(data, reserved) << "word " << std::oct << w << " options " << bits;
        }
    }
    ReleaseRetiredTables();
}
