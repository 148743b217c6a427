// The BK-0010-01 board's I/O page, page map and keys, and the keyboard
// interrupt hold of the platform.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MachineRig.h"
#include "common/ScratchDir.h"
#include "config/MSF.h"

using namespace machine;

namespace {
constexpr int kBK001001 = 1;

// A machine without ROMs whose CPU does not run: only the bus is used.
struct Bus {
    Machine m{kBK001001, false};
    uint16_t Read(uint16_t a) {
        int w = 0;
        return m.p->BusReadWord(a, w);
    }
    uint8_t ReadB(uint16_t a) {
        int w = 0;
        return m.p->BusReadByte(a, w);
    }
    void Write(uint16_t a, uint16_t v) {
        int w = 0;
        m.p->BusWriteWord(a, v, w);
    }
    void WriteB(uint16_t a, uint8_t v) {
        int w = 0;
        m.p->BusWriteByte(a, v, w);
    }
};
}  // namespace

TEST(BoardTest, RamPagesAndRomWaits) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    Machine m(kBK001001);
    int wait = 0;
    m.p->PokeWord(01000, 0123456);
    EXPECT_EQ(m.p->BusReadWord(01001, wait), 0123456);  // odd address: the word below
    EXPECT_EQ(wait, 0);
    const auto rom = testdata::ReadAll(testdata::Path("roms/monit10.rom"));
    EXPECT_EQ(m.p->BusReadWord(0100002, wait), rom[2] | (rom[3] << 8));
    EXPECT_EQ(wait, 4);
    wait = 0;
    EXPECT_THROW(m.p->BusWriteWord(0100000, 1, wait), CExceptionHalt);  // ROM is not written
    m.p->PokeWord(0100000, 1);  // the debugger patches the image
    EXPECT_EQ(m.p->PeekWord(0100000), 1);
    // The upper ROM hidden and shown again; shown without an image it reads
    // the power-on fill.
    m.Board().DisableUpperRom(true);
    EXPECT_THROW(m.p->BusReadWord(0120000, wait), CExceptionHalt);
    m.Board().DisableUpperRom(false);
    EXPECT_NO_THROW(m.p->BusReadWord(0120000, wait));
    m.Board().DisableMonitorRom(true);
    EXPECT_THROW(m.p->BusReadWord(0100000, wait), CExceptionHalt);
}

TEST(BoardTest, LowRamFlagHidesTheRamPages) {
    Bus b;
    g_Config.lowRamFlag = true;
    b.m.Board().UpdateRamMap();
    EXPECT_THROW(b.Read(01000), CExceptionHalt);
    g_Config.lowRamFlag = false;
    b.m.Board().UpdateRamMap();
    EXPECT_NO_THROW(b.Read(01000));
}

TEST(BoardTest, KeyboardRegisters) {
    Bus b;
    CBK001001& board = b.m.Board();
    board.PutKey('Q');
    EXPECT_EQ(b.m.p->PeekWord(0177662), 'Q');
    EXPECT_EQ(b.m.p->PeekWord(0177660) & 0200, 0200);  // a debugger read takes nothing
    EXPECT_EQ(b.Read(0177662), 'Q');
    EXPECT_EQ(b.Read(0177660) & 0200, 0);  // the program's read took the code

    struct Case {
        const char* what;
        bool debug, byte;
        uint16_t addr, value, before, after;
    } cases[] = {
        {"program word 0300 changes bit 6 only", false, false, 0177660, 0300, 0000, 0100},
        {"debugger word 0300 sets bits 6 and 7", true, false, 0177660, 0300, 0000, 0300},
        {"program byte at 0177661 clears bit 6, keeps 7", false, true, 0177661, 0377, 0300, 0200},
        {"debugger byte at 0177661 clears bits 6 and 7", true, true, 0177661, 0377, 0300, 0000},
    };
    for (const Case& c : cases) {
        board.SetKeyStatus(c.before);
        if (c.debug) {
            c.byte ? b.m.p->PokeByte(c.addr, uint8_t(c.value)) : b.m.p->PokeWord(c.addr, c.value);
        } else {
            c.byte ? b.WriteB(c.addr, uint8_t(c.value)) : b.Write(c.addr, c.value);
        }
        EXPECT_EQ(board.GetKeyStatus(), c.after) << c.what;
    }
    // The keyboard data register is not written on this board.
    EXPECT_THROW(b.Write(0177662, 1), CExceptionHalt);
}

TEST(BoardTest, ScrollRegisterBytesAndWords) {
    Bus b;
    b.Write(0177664, 01330);
    EXPECT_EQ(b.Read(0177664), 01330);
    b.WriteB(0177664, 0330);
    EXPECT_EQ(b.Read(0177664), 0330);  // a byte clears bit 9
    b.WriteB(0177665, 2);
    EXPECT_EQ(b.Read(0177664), 2);  // the byte lands in the low half
}

TEST(BoardTest, SystemRegisterWriteFlagAndOutputBits) {
    Bus b;
    b.Write(0177716, 0377);
    EXPECT_EQ(b.m.p->PeekWord(0177716) & 4, 4);  // a debugger read leaves it
    EXPECT_EQ(b.Read(0177716) & 4, 4);
    EXPECT_EQ(b.Read(0177716) & 4, 0);  // the first program read cleared it
    EXPECT_EQ(b.m.Board().GetSysRegOutput(), 0200 | 0360);
    b.Write(0177716, 0);
    EXPECT_EQ(b.m.Board().GetSysRegOutput(), 0200 & ~0360);
    EXPECT_EQ(b.ReadB(0177717), 0200);  // the start address's high byte
}

TEST(BoardTest, StartAddressSettingAndRestart) {
    Machine m(kBK001001, false);
    g_Config.cpuStartAddress = 0140000;
    ASSERT_TRUE(m.p->ResetMachine());
    EXPECT_EQ(m.Cpu().GetPC(), 0140000);
    EXPECT_EQ(m.p->PeekWord(0177716), 0140300);
    // The restart with mask 040000 starts at 0100000.
    m.Board().Restart(040000);
    EXPECT_EQ(m.Cpu().GetPC(), 0100000);
    EXPECT_EQ(m.Cpu().GetPSW(), 0340);
    EXPECT_EQ(m.p->PeekWord(0177716), 0140000);
    g_Config.cpuStartAddress = 0;
}

TEST(BoardTest, StopKeyRaisesOneHaltRequestPerPress) {
    Bus b;
    CCPU& cpu = b.m.Cpu();
    b.m.Board().StopKeyDown();
    EXPECT_TRUE(cpu.GetFlag(CPU_HALT_REQUEST));
    cpu.SetFlag(CPU_HALT_REQUEST, false);  // served
    b.m.Board().StopKeyDown();             // key repeat
    EXPECT_FALSE(cpu.GetFlag(CPU_HALT_REQUEST));
    b.m.Board().StopKeyUp();
    b.m.Board().StopKeyDown();
    EXPECT_TRUE(cpu.GetFlag(CPU_HALT_REQUEST));
}

TEST(BoardTest, MaskedKeyboardInterruptIsHeldAndDeliveredOnce) {
    Bus b;
    CCPU& cpu = b.m.Cpu();
    ASSERT_EQ(b.m.Board().GetKeyStatus() & 0100, 0100);  // masked after reset
    b.m.p->KeyboardInterrupt(060);
    b.m.p->KeyboardInterrupt(0274);  // the later one replaces the earlier
    EXPECT_EQ(cpu.GetQueuedInterrupts(), 0u);
    EXPECT_EQ(b.m.p->GetHeldKeyboardVector(), 0274);
    b.Write(0177660, 0);  // unmasking delivers it
    EXPECT_EQ(cpu.GetQueuedInterrupts(), 1u);
    EXPECT_EQ(b.m.p->GetHeldKeyboardVector(), 0);
    b.Write(0177660, 0100);
    b.Write(0177660, 0);  // nothing more is held
    EXPECT_EQ(cpu.GetQueuedInterrupts(), 1u);
    // A program read of the data drops a held vector; so does a bus reset.
    b.m.p->KeyboardInterrupt(060);  // unmasked: queued at once
    EXPECT_EQ(cpu.GetQueuedInterrupts(), 2u);
    b.Write(0177660, 0100);
    b.m.p->KeyboardInterrupt(060);
    b.Read(0177662);
    EXPECT_EQ(b.m.p->GetHeldKeyboardVector(), 0);
    b.m.p->KeyboardInterrupt(060);
    cpu.BusReset();
    EXPECT_EQ(b.m.p->GetHeldKeyboardVector(), 0);
}

// The UI thread presses keys while the program writes the status register
// over and over: neither loses the other's bit.
TEST(BoardTest, KeyPressAndProgramWriteNeverLoseEachOther) {
    Bus b;
    CBK001001& board = b.m.Board();
    for (int round = 0; round < 300; ++round) {
        board.SetKeyStatus(0100);
        std::atomic<bool> go{false};
        std::thread ui([&] {
            while (!go) {
            }
            board.PutKey('A');
        });
        go = true;
        b.Write(0177660, 0);  // the program unmasks
        ui.join();
        const uint16_t s = board.GetKeyStatus();
        ASSERT_EQ(s & 0200, 0200) << "the key press was lost, round " << round;
        ASSERT_EQ(s & 0100, 0) << "the program's write was lost, round " << round;
        board.SetNoKeyHeld(true);
        ASSERT_EQ(b.m.p->PeekWord(0177716) & 0100, 0100);
    }
}

TEST(BoardTest, SystemRegisterBlockRoundTrip) {
    Bus b;
    const testtmp::ScratchDir dir;
    const auto file = dir / "sysregs.msf";
    b.m.Board().SetKeyStatus(0300);
    b.m.Board().SetKeyData(041);
    b.Write(0177664, 01234);
    b.m.Cpu().WriteSysReg(0177706, 0555);
    {
        CMSFManager msf;
        ASSERT_TRUE(msf.OpenFile(file, false, true));
        ASSERT_TRUE(b.m.Board().SaveRestoreSysRegs(0x100, msf));
        msf.CloseFile();
    }
    b.m.Board().SetKeyStatus(0);
    b.m.Board().SetKeyData(0);
    b.Write(0177664, 0);
    b.m.Cpu().WriteSysReg(0177706, 0);
    {
        CMSFManager msf;
        ASSERT_TRUE(msf.OpenFile(file, true, true));
        ASSERT_TRUE(b.m.Board().SaveRestoreSysRegs(0x100, msf));
    }
    EXPECT_EQ(b.m.Board().GetKeyStatus(), 0300);
    EXPECT_EQ(b.m.Board().GetKeyData(), 041);
    EXPECT_EQ(b.m.Board().GetScroll(), 01234 & (0377 | 01000));
    EXPECT_EQ(b.m.Cpu().GetSysReg(0177706), 0555);
}
