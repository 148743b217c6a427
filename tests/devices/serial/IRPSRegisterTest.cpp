// The serial line's registers as the BK program sees them, in each of the
// four placements, with the interrupt requests they make.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "SerialRig.h"
#include "common/ScratchDir.h"
#include "base/BKText.h"
#include "base/Text.h"

using namespace serialtest;
using namespace std::chrono_literals;

namespace {

struct Placement {
    int mode;
    uint16_t base;
    uint16_t rxVector;
};
// Mode 7 stands for every value outside 1-3.
const Placement kPlacements[] = {
    {0, 0177560, 060}, {1, 0176560, 0360}, {2, 0176570, 0370}, {3, 0177560, 0360}, {7, 0177560, 060},
};

TEST(IRPSRegisters, EveryPlacementAnswersItsFourWordsWithItsVectors) {
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE("TTY Mode " + std::to_string(p.mode));
        LineSettings s;
        s.mode = p.mode;
        Line line(s);
        ASSERT_EQ(line.Base(), p.base);
        EXPECT_EQ(line.dev.GetReceiveVector(), p.rxVector);
        EXPECT_EQ(line.dev.GetTransmitVector(), p.rxVector + 4);

        // Bus reset: the receiver empty, the transmitter ready.
        EXPECT_EQ(line.Read(0), 0);
        EXPECT_EQ(line.Read(4), 0200);
        // The transmitter data register reads back the receive vector.
        EXPECT_EQ(line.Read(6), p.rxVector);
        // Odd addresses select the same words; the neighbours are not ours.
        int wait = -1;
        uint8_t b = 0;
        EXPECT_TRUE(line.dev.ReadByte(uint16_t(p.base + 5), b, wait));
        EXPECT_EQ(wait, 4);
        uint16_t v = 1;
        EXPECT_FALSE(line.dev.ReadWord(uint16_t(p.base - 2), v, wait));
        EXPECT_EQ(v, 0);
        EXPECT_EQ(wait, 0);
        EXPECT_FALSE(line.dev.ReadWord(uint16_t(p.base + 8), v, wait));
        EXPECT_FALSE(line.dev.WriteWord(uint16_t(p.base + 8), 0, wait));

        // Transmitter IE over an idle transmitter interrupts at once, and
        // only on the edge.
        line.Write(4, 0100);
        EXPECT_EQ(line.irq.Take(), std::vector<uint16_t>{uint16_t(p.rxVector + 4)});
        line.Write(4, 0100);
        EXPECT_TRUE(line.irq.Take().empty());

        // Receiver IE without a byte: nothing; over a waiting byte: once.
        line.Write(0, 0100);
        EXPECT_TRUE(line.irq.Take().empty());
        line.Write(0, 0);
        line.dev.ReceiveByte(0101);
        line.Write(0, 0177777);  // only IE is writable
        EXPECT_EQ(line.Read(0), 0300);
        EXPECT_EQ(line.irq.Take(), std::vector<uint16_t>{p.rxVector});
        line.Write(0, 0100);
        EXPECT_TRUE(line.irq.Take().empty());
        EXPECT_EQ(line.Read(2), 0101);
        EXPECT_EQ(line.Read(0), 0100);
    }
}

TEST(IRPSRegisters, OverrunAndTakingTheByte) {
    Line line;
    line.dev.ReceiveByte(1);
    line.dev.ReceiveByte(2);
    EXPECT_EQ(line.Read(0), 010200);
    // The debugger's view takes nothing.
    EXPECT_EQ(line.Peek(2), 2);
    EXPECT_EQ(line.Peek(0), 010200);
    uint8_t high = 0;
    int wait = 0;
    ASSERT_TRUE(line.dev.DebugReadByte(uint16_t(line.Base() + 1), high, wait));
    EXPECT_EQ(high, 020);
    // Reading the data clears parity error, overrun and ready together; the
    // byte itself stays readable.
    EXPECT_EQ(line.Read(2), 2);
    EXPECT_EQ(line.Read(0), 0);
    EXPECT_EQ(line.Read(2), 2);
    // Writing the receiver data register does nothing.
    line.Write(2, 0377);
    EXPECT_EQ(line.Read(0), 0);
    EXPECT_EQ(line.Read(2), 2);
    // A bus reset empties the receiver.
    line.dev.ReceiveByte(3);
    line.dev.ResetState();
    EXPECT_EQ(line.Peek(0), 0);
    EXPECT_EQ(line.Peek(2), 0);
}

TEST(IRPSRegisters, ByteWritesGoToTheirHalfOfTheWord) {
    Line line;
    line.Write(0, 0100);
    line.Write(4, 0105);
    line.irq.Take();
    // An odd byte lands in the high half: the low half, IE with it, is 0.
    ASSERT_TRUE(line.dev.WriteByte(uint16_t(line.Base() + 1), 0377));
    EXPECT_EQ(line.Read(0), 0);
    ASSERT_TRUE(line.dev.WriteByte(uint16_t(line.Base() + 5), 0377));
    EXPECT_EQ(line.Read(4), 0200);
    // An even byte is the low half.
    ASSERT_TRUE(line.dev.WriteByte(uint16_t(line.Base() + 4), 0104));
    EXPECT_EQ(line.Read(4), 0304);
    EXPECT_EQ(line.irq.Take(), std::vector<uint16_t>{064});
    uint8_t b = 0;
    int wait = 0;
    ASSERT_TRUE(line.dev.ReadByte(uint16_t(line.Base() + 4), b, wait));
    EXPECT_EQ(b, 0304);
    ASSERT_TRUE(line.dev.ReadByte(uint16_t(line.Base() + 7), b, wait));
    EXPECT_EQ(b, 0);
}

TEST(IRPSRegisters, ParityOfTheReceivedByte) {
    struct Case {
        int parity;
        uint8_t byte;
        bool error;
        int storedParity;  // the setting after configuring
    } const cases[] = {
        {0, 0001, false, 0}, {0, 0003, false, 0},
        {1, 0001, true, 1},  {1, 0003, false, 1}, {1, 0377, false, 1},  // odd: an odd number of ones is flagged
        {2, 0001, false, 2}, {2, 0003, true, 2},  {2, 0000, true, 2},
        {3, 0001, false, 3}, {3, 0003, false, 3},  // mark and space are the port's: kept, nothing to check
        {4, 0001, false, 4}, {4, 0003, false, 4},
        {9, 0001, false, 0}, {-1, 0003, false, 0},  // unknown codes become none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("parity " + std::to_string(c.parity) + " byte " + std::to_string(c.byte));
        LineSettings s;
        s.parity = c.parity;
        Line line(s);
        EXPECT_EQ(g_Config.ttyParity, c.storedParity);
        line.dev.ReceiveByte(c.byte);
        EXPECT_EQ(line.Read(0), c.error ? 0100200 : 0200);
        EXPECT_EQ(line.Read(2), c.byte);
        EXPECT_EQ(line.Read(0), 0);
    }
}

TEST(IRPSRegisters, CharacterPeriodIsTheFrameAtTheBaudRate) {
    struct Case {
        int speed, byteSize, parity, stopBits;
        int64_t ns;
    } const cases[] = {
        {2400, 8, 0, 0, 4166667},   // 10 bits
        {9600, 8, 0, 0, 1041667},
        {115200, 8, 0, 0, 86806},
        {9600, 7, 2, 2, 1145833},   // 1 + 7 + 1 + 2 = 11 bits
        {19200, 8, 3, 1, 598958},   // mark parity counts; 1.5 stop bits: 11.5 bits
        {0, 8, 0, 0, 1041667},      // no usable speed: 9600
    };
    for (const Case& c : cases) {
        LineSettings s;
        s.speed = c.speed, s.byteSize = c.byteSize, s.parity = c.parity, s.stopBits = c.stopBits;
        Line line(s);
        EXPECT_EQ(line.dev.GetCharPeriod().count(), c.ns) << c.speed << " baud";
    }
}

TEST(IRPSLoopBack, AWrittenByteComesBackWithParityAndOnlyTheTransmitInterrupt) {
    LineSettings s;
    s.parity = 2;
    Line line(s);
    line.Write(0, 0100);
    line.Write(4, 0104);  // loop-back, transmitter IE
    EXPECT_EQ(line.irq.Take(), std::vector<uint16_t>{064});
    line.Write(6, 0003);
    ASSERT_TRUE(line.WaitFor(0, 0200));
    ASSERT_TRUE(line.WaitFor(4, 0200));
    EXPECT_EQ(line.Read(0), 0100300);  // two ones under even parity: flagged
    EXPECT_EQ(line.Read(2), 0003);
    EXPECT_EQ(line.irq.Take(), std::vector<uint16_t>{064});  // no receive interrupt
    EXPECT_EQ(line.Console(), L"");
    // Console keys do not reach a receiver in loop-back.
    line.dev.ConsoleKey('A');
    EXPECT_EQ(line.Peek(0), 0100);
}

TEST(IRPSConsole, SentCharactersShowAndKeysArrive) {
    LineSettings s;
    s.speed = 2400;  // about 4.2 ms a character
    Line line(s);
    ASSERT_TRUE(line.errors.empty());
    EXPECT_FALSE(line.dev.IsPortOpen());
    const auto start = std::chrono::steady_clock::now();
    for (uint8_t c : {uint8_t('O'), uint8_t('K'), uint8_t(015), uint8_t(012), uint8_t(0301), uint8_t(016), uint8_t(' ')}) {
        line.Send(c);
    }
    ASSERT_TRUE(line.WaitFor(4, 0200));
    const auto took = std::chrono::steady_clock::now() - start;
    // Each character after the first waited out its predecessor's period.
    EXPECT_GE(took, 6 * line.dev.GetCharPeriod());
    // Line feed is a line end, other control codes show nothing, codes of
    // 128 and up are the BK's own letters.
    EXPECT_EQ(line.Console(), std::wstring(L"OK\r\n") + BKCharToUnicode(0301) + L" ");

    // A key typed in the console waits for the BK, however long it takes.
    line.Write(0, 0100);
    line.irq.Take();
    line.dev.ConsoleKey('z');
    EXPECT_EQ(line.irq.Take(), std::vector<uint16_t>{060});
    std::this_thread::sleep_for(20 * line.dev.GetCharPeriod());
    EXPECT_EQ(line.Read(0), 0300);
    EXPECT_EQ(line.Read(2), 'z');
}

TEST(IRPSPort, PortsThatCannotBeOpenedLeaveTheConsoleWithTheirMessage) {
    const testtmp::ScratchDir dir;
    const std::filesystem::path file = dir / "not_a_port";
    std::ofstream(file) << "";
    Pty pty;
    struct Case {
        std::wstring port;
        int speed;
        std::wstring text;
        int error;
    };
    std::vector<Case> cases = {
        // A Windows name carried over in a settings file is a missing port.
        {L"COM3", 9600, L"Невозможно открыть последовательный порт (0x00000002).", ENOENT},
        {L"/dev/no-such-serial-port", 9600, L"Невозможно открыть последовательный порт (0x00000002).", ENOENT},
        {PathToWide(file), 9600, L"Невозможно открыть последовательный порт (0x00000019).", ENOTTY},
    };
    // A terminal that refuses the speed.
    if (pty.Ok()) cases.push_back({pty.SlaveName(), 12345, L"Невозможно сконфигурировать последовательный порт (0x00000016).", EINVAL});
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.port));
        LineSettings s;
        s.port = c.port;
        s.speed = c.speed;
        Line line(s);
        ASSERT_EQ(line.errors.size(), 1u);
        EXPECT_EQ(line.errors[0], c.text + L"\n" + Utf8ToWide(std::strerror(c.error)));
        EXPECT_FALSE(line.dev.IsPortOpen());
        line.Send('x');
        ASSERT_TRUE(line.WaitFor(4, 0200));
        EXPECT_EQ(line.Console(), L"x");
    }
    REQUIRE_PTY(pty);
}

}  // namespace
