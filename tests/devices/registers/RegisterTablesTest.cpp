// The register tables the debugger's panes and row look-ups read: looking at
// every row of every device, and at the whole I/O page through the devices'
// debugger reads, changes nothing in any machine; the edits of the PSW and
// of a paging mode keep what the hardware keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/BKModels.h"
#include "core/RegisterTable.h"
#include "devices/BusDevices.h"
#include "devices/floppy/FDDPaged.h"
#include "devices/serial/IRPS.h"
#include "tests/core/machine/MachineRig.h"
#include "tests/devices/DeviceMachine.h"

namespace {

// A machine of the configuration with the serial line where it can have
// one, reset and run for a few frames.
struct Machine : DeviceMachine {
    explicit Machine(int config) : DeviceMachine(config, true) { p.RunTicks(200000); }
};

// All the debugger sees: every row of the CPU's and the devices' tables, and
// every byte and word of the I/O page as each device's debugger read gives
// it (answered, wait, value).
std::vector<uint32_t> Look(CPlatform& p) {
    std::vector<uint32_t> seen;
    auto rows = [&seen](const CRegisterTable& t) {
        for (const RegisterRow& r : t) seen.push_back(r.get());
    };
    rows(p.GetCPU().Registers());
    for (size_t i = 0; i < p.GetBus().GetDeviceCount(); ++i) {
        CBKMPIDevice& d = *p.GetBus().GetDevice(i);
        rows(d.Registers());
        for (uint32_t a = 0177000; a <= 0177777; ++a) {
            int wait = 0;
            uint8_t b = 0;
            const bool byte = d.DebugReadByte(uint16_t(a), b, wait);
            seen.push_back(uint32_t(byte) << 24 | uint32_t(wait & 0377) << 16 | b);
            if (!(a & 1)) {
                uint16_t w = 0;
                const bool word = d.DebugReadWord(uint16_t(a), w, wait);
                seen.push_back(uint32_t(word) << 24 | uint32_t(wait & 0377) << 16 | w);
            }
        }
    }
    return seen;
}

}  // namespace

// A key waiting in the keyboard register, a byte waiting in the serial
// receiver: a look takes neither, nor anything else a read would take.
TEST(RegisterTables, LookingAtAMachineChangesNothing) {
    for (int config = 0; config < kBKModelCount; ++config) {
        SCOPED_TRACE(testing::Message() << "configuration " << config << " " << WideToUtf8(g_BKModels[config].name));
        Machine m(config);
        m.p.PressKey(0101);
        if (auto* line = dynamic_cast<CIRPS*>(m.p.GetIRPS())) line->ReceiveByte(0102);
        const std::vector<uint32_t> first = Look(m.p);
        EXPECT_EQ(Look(m.p), first);
        ASSERT_NE(m.p.GetBoard(), nullptr);
        const CRegisterTable& board = m.p.GetBoard()->Registers();
        EXPECT_EQ(board.Find(L"177662|Чт")->get(), 0101);
        EXPECT_NE(board.Find(L"177660")->get() & 0200, 0) << "the ready bit stays";
        EXPECT_NE(m.p.GetBoard()->GetKeyStatus() & 0200, 0);
    }
}

// Bits 8 and 9 of the PSW are the HALT-mode state: an edit keeps them. The
// paging mode keeps bits 4-6, and the new mode is mapped at once.
TEST(RegisterTables, EditsKeepWhatTheHardwareKeeps) {
    Machine m(5);  // "BK-0010-01_A16M"
    const RegisterRow* psw = m.p.GetCPU().Registers().Find(L"PSW");
    ASSERT_NE(psw, nullptr);
    EXPECT_EQ(psw->Text(0340), L"000340");
    m.p.GetCPU().SetPSW(0);
    psw->set(0177777);
    EXPECT_EQ(m.p.GetCPU().GetPSW(), 0176377);
    m.p.GetCPU().SetPSW(0400);
    psw->set(0);
    EXPECT_EQ(m.p.GetCPU().GetPSW(), 0400);

    auto* a16m = dynamic_cast<CFDD_A16M*>(m.p.GetFDD());
    ASSERT_NE(a16m, nullptr);
    const RegisterRow* mode = a16m->Registers().Find(L"Режим");
    ASSERT_NE(mode, nullptr);
    mode->set(0177);
    EXPECT_EQ(mode->get(), 0160);
    EXPECT_EQ(a16m->GetMode(), 7);
    mode->set(0100);
    EXPECT_EQ(a16m->GetMode(), 4);
    // Mode 4 maps the controller's RAM over 0100000-0117777, the first
    // 4 KB write-protected.
    int wait = 0;
    m.p.BusWriteWord(0110000, 012345, wait);
    EXPECT_EQ(m.p.PeekWord(0110000), 012345);
}

// A row of both sides answers for either; the units of a device are apart;
// a register outside the bus has no address to be found by.
TEST(RegisterTables, RowsAreFoundBySideUnitAndName) {
    CRegisterTable t;
    t.Add(L"177130", 0177130, RegisterSide::Read, [] { return uint16_t(1); });
    t.Add(L"177130", 0177130, RegisterSide::Write, [] { return uint16_t(2); });
    t.Add(L"177132", 0177132, RegisterSide::ReadWrite, [] { return uint16_t(3); });
    t.Add(L"1F1", 0, RegisterSide::Read, [] { return uint16_t(4); }).unit = 1;
    RegisterRow& ay = t.Add(L"177172", 0177172, RegisterSide::ReadWrite, [] { return uint16_t(0377); });
    ay.width = 8;
    EXPECT_EQ(t.Find(0177130, RegisterSide::Read)->get(), 1);
    EXPECT_EQ(t.Find(0177130, RegisterSide::Write)->get(), 2);
    EXPECT_EQ(t.Find(0177130), nullptr);
    EXPECT_EQ(t.Find(0177132, RegisterSide::Write)->get(), 3);
    EXPECT_EQ(t.Find(L"1F1"), nullptr);
    EXPECT_EQ(t.Find(L"1F1", 1)->get(), 4);
    EXPECT_EQ(t.Find(0, RegisterSide::Read, 1), nullptr);
    EXPECT_EQ(t.Find(L"177130")->get(), 1);
    EXPECT_EQ(ay.Text(01377), L"000377");
    ay.digits = 3;
    EXPECT_EQ(ay.Text(01377), L"377");
    EXPECT_FALSE(ay.Writable());
}
