// The line bridged to a real pseudo-terminal, as it would be to a USB
// adapter: bytes both ways in order and complete, a receiver the BK does
// not read, the break state, and the workers' stopping.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <numeric>

#include "SerialRig.h"
#include "base/Text.h"

using namespace serialtest;
using namespace std::chrono_literals;

namespace {

LineSettings OnPty(const Pty& pty, int speed = 115200) {
    LineSettings s;
    s.port = pty.SlaveName();
    s.speed = speed;
    return s;
}

// The BK's way of receiving: wait for ready, read the data register.
std::vector<uint8_t> TakeBytes(Line& line, size_t n) {
    std::vector<uint8_t> got;
    while (got.size() < n && line.WaitFor(0, CIRPS::RCSR_READY, 3s)) {
        got.push_back(uint8_t(line.Read(2)));
    }
    return got;
}

TEST(IRPSBridge, BytesFromTheHostArriveInOrderWithTheReceiveInterrupt) {
    Pty pty;
    REQUIRE_PTY(pty);
    Line line(OnPty(pty));
    ASSERT_TRUE(line.errors.empty()) << WideToUtf8(line.errors[0]);
    ASSERT_TRUE(line.dev.IsPortOpen());
    line.Write(0, 0100);
    std::vector<uint8_t> sent(256);
    std::iota(sent.begin(), sent.end(), 0);
    pty.Send(sent);
    EXPECT_EQ(TakeBytes(line, 256), sent);
    const auto irq = line.irq.Take();
    EXPECT_EQ(irq.size(), 256u);
    EXPECT_EQ(std::count(irq.begin(), irq.end(), 060), 256);
}

TEST(IRPSBridge, AReceiverTheBKDoesNotReadOverrunsAndLosesNothing) {
    Pty pty;
    REQUIRE_PTY(pty);
    Line line(OnPty(pty));
    ASSERT_TRUE(line.dev.IsPortOpen());
    pty.Send({'a', 'b', 'c', 'd'});
    ASSERT_TRUE(line.WaitFor(0, CIRPS::RCSR_READY | CIRPS::RCSR_OVERRUN));
    // The first byte stays in the register; the others wait in the host's
    // queue, not over it.
    std::this_thread::sleep_for(20 * line.dev.GetCharPeriod());
    EXPECT_EQ(line.Peek(2), 'a');
    EXPECT_EQ(line.Read(2), 'a');
    EXPECT_EQ(TakeBytes(line, 3), (std::vector<uint8_t>{'b', 'c', 'd'}));
}

TEST(IRPSBridge, BytesFromTheBKReachTheHostCompleteAndPaced) {
    Pty pty;
    REQUIRE_PTY(pty);
    Line line(OnPty(pty));
    ASSERT_TRUE(line.dev.IsPortOpen());
    std::vector<uint8_t> sent(4096);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 7 + (i >> 8));
    const auto start = std::chrono::steady_clock::now();
    std::thread bk([&] {
        for (uint8_t b : sent) line.Send(b);
    });
    // The host reads late: the BK waits for the line instead of losing bytes.
    std::this_thread::sleep_for(100ms);
    const std::vector<uint8_t> got = pty.Receive(sent.size());
    bk.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4095 * line.dev.GetCharPeriod());
}

TEST(IRPSBridge, ModemControlsOnAPseudoTerminalAreHarmless) {
    // A pseudo-terminal has neither DTR nor break: the line goes on.
    Pty pty;
    REQUIRE_PTY(pty);
    Line line(OnPty(pty));
    line.Write(4, 1);  // break
    line.Write(4, 0);
    pty.Send({'q'});
    ASSERT_TRUE(line.WaitFor(0, CIRPS::RCSR_READY));
    EXPECT_EQ(line.Read(2), 'q');
    line.Send('r');
    EXPECT_EQ(pty.Receive(1), std::vector<uint8_t>{'r'});
}

TEST(IRPSWorkers, StopWithinOneCharacterPeriod) {
    Pty pty;
    for (bool port : {false, true}) {
        SCOPED_TRACE(port ? "port" : "console");
        if (port) {
            REQUIRE_PTY(pty);
        }
        LineSettings s = port ? OnPty(pty, 300) : LineSettings{};
        s.speed = 300;  // 33 ms a character
        Line line(s);
        ASSERT_EQ(line.dev.IsPortOpen(), port);
        // The transmit worker is in its pause after a character, the receive
        // worker waits for the port.
        line.Send('x');
        ASSERT_TRUE(line.WaitFor(4, 0200));
        const auto start = std::chrono::steady_clock::now();
        line.dev.StopThreads();
        EXPECT_LT(std::chrono::steady_clock::now() - start, line.dev.GetCharPeriod());
        EXPECT_FALSE(line.dev.ThreadsRunning());
    }
}

TEST(IRPSWorkers, ManyStartsAndStopsAndReconfigurations) {
    Pty pty;
    for (bool port : {false, true}) {
        SCOPED_TRACE(port ? "port" : "console");
        if (port) {
            REQUIRE_PTY(pty);
        }
        Line line(port ? OnPty(pty) : LineSettings{});
        ASSERT_EQ(line.dev.IsPortOpen(), port);
        for (int i = 0; i < 1000; ++i) {
            if (i % 3 == 0) line.Write(6, 'a' + i % 26);
            if (i % 5 == 0) line.dev.ReceiveByte(uint8_t(i));
            line.dev.StopThreads();
            ASSERT_TRUE(line.dev.StartThreads());
        }
        for (int i = 0; i < 20; ++i) line.dev.Reconfigure();
        EXPECT_EQ(line.dev.IsPortOpen(), port);
        line.Send('!');
        ASSERT_TRUE(line.WaitFor(4, 0200));
    }
}

TEST(IRPSWorkers, AnIdleLineCostsNoProcessorTime) {
    Pty pty;
    for (bool port : {false, true}) {
        SCOPED_TRACE(port ? "port" : "console");
        if (port) {
            REQUIRE_PTY(pty);
        }
        Line line(port ? OnPty(pty) : LineSettings{});
        // One byte the BK leaves unread, so the receive worker also waits
        // with a full receiver.
        if (port) {
            pty.Send({'x', 'y'});
            ASSERT_TRUE(line.WaitFor(0, CIRPS::RCSR_READY | CIRPS::RCSR_OVERRUN));
        }
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(500ms);
        getrusage(RUSAGE_SELF, &after);
        const auto cpu = [](const rusage& r) {
            return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
        };
        const auto used = cpu(after) - cpu(before);
        const auto wall = std::chrono::steady_clock::now() - start;
        std::printf("idle line (%s): %.3f%% of one core\n", port ? "port" : "console",
                    100.0 * std::chrono::duration<double>(used).count() / std::chrono::duration<double>(wall).count());
        // A worker that polls or spins costs tens of per cent of a core; the
        // waits themselves, the test's own wake-up and a loaded host's
        // scheduling stay far below a twentieth.
        EXPECT_LT(used, wall / 20);
    }
}

}  // namespace
