#pragma once
// The serial line on its own: a CIRPS with an interrupt line and a console
// that record, the "IRPS" settings set for one test and put back after it,
// and a pseudo-terminal pair standing in for a host serial port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/BKModels.h"
#include "config/Config.h"
#include "core/DeviceContext.h"
#include "devices/serial/IRPS.h"

namespace serialtest {

class RecordingLine : public CInterruptLine {
public:
    void RequestInterrupt(uint16_t vector) override {
        std::lock_guard<std::mutex> g(m_);
        vectors_.push_back(vector);
    }
    // The vectors requested since the last call.
    std::vector<uint16_t> Take() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<uint16_t> v;
        v.swap(vectors_);
        return v;
    }

private:
    std::mutex m_;
    std::vector<uint16_t> vectors_;
};

// The "IRPS" settings of one test; the previous ones come back after it.
struct LineSettings {
    std::wstring port{g_ConsolePortName};
    int mode = 0;
    int speed = 115200;
    int byteSize = 8;
    int parity = 0;
    int stopBits = 0;
    int handshake = 0;
};

class ScopedLineSettings {
public:
    explicit ScopedLineSettings(const LineSettings& s) {
        saved_ = {g_Config.mapToComPort, g_Config.ttyMode,     g_Config.ttySpeed,         g_Config.ttyByteSize,
                  g_Config.ttyParity,    g_Config.ttyStopBits, g_Config.comHandshakeMode};
        Apply(s);
    }
    ~ScopedLineSettings() { Apply(saved_); }
    static void Apply(const LineSettings& s) {
        g_Config.mapToComPort = s.port;
        g_Config.ttyMode = s.mode;
        g_Config.ttySpeed = s.speed;
        g_Config.ttyByteSize = s.byteSize;
        g_Config.ttyParity = s.parity;
        g_Config.ttyStopBits = s.stopBits;
        g_Config.comHandshakeMode = s.handshake;
    }

private:
    LineSettings saved_;
};

// A configured line after a bus reset, with everything it reports recorded.
struct Line {
    ScopedLineSettings settings;
    RecordingLine irq;
    std::mutex consoleLock;
    std::wstring console;
    std::vector<std::wstring> errors;
    CIRPS dev;

    explicit Line(const LineSettings& s = {})
        : settings(s), dev(irq, g_Config, [this](const std::wstring& t) {
              std::lock_guard<std::mutex> g(consoleLock);
              console += t;
          }) {
        dev.SetErrorHandler([this](const std::wstring& t) { errors.push_back(t); });
        dev.Configure();
        dev.ResetState();
    }
    uint16_t Base() const { return dev.GetBaseAddress(); }
    uint16_t Read(uint16_t offset) {
        uint16_t v = 0;
        EXPECT_TRUE(dev.ReadWord(uint16_t(Base() + offset), v));
        return v;
    }
    void Write(uint16_t offset, uint16_t v) { EXPECT_TRUE(dev.WriteWord(uint16_t(Base() + offset), v)); }
    std::wstring Console() {
        std::lock_guard<std::mutex> g(consoleLock);
        return console;
    }
    // Waits (host time) until the status register at `offset` has `bits`.
    bool WaitFor(uint16_t offset, uint16_t bits, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while ((Peek(offset) & bits) != bits) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
    uint16_t Peek(uint16_t offset) {
        uint16_t v = 0;
        dev.DebugReadWord(uint16_t(Base() + offset), v);
        return v;
    }
    // The BK's way of sending: wait for ready, write the data register.
    void Send(uint8_t b) {
        ASSERT_TRUE(WaitFor(4, CIRPS::TCSR_READY));
        Write(6, b);
    }
};

// A pseudo-terminal: the test holds the master side, the line opens the
// slave by its path as it would open /dev/ttyUSB0. Where none can be had (a
// container without /dev/pts), `error` says why and the tests that need one
// skip with it; nothing here waits for a side that is not there.
struct Pty {
    int master = -1;
    std::string slave;
    std::string error;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0) {
            Fail("posix_openpt");
            return;
        }
        if (grantpt(master) != 0 || unlockpt(master) != 0) {
            Fail("grantpt/unlockpt");
            return;
        }
        const char* name = ptsname(master);
        if (!name) {
            Fail("ptsname");
            return;
        }
        // The line opens the slave by its name: it must be there to open.
        const int probe = open(name, O_RDWR | O_NOCTTY);
        if (probe < 0) {
            Fail(name);
            return;
        }
        close(probe);
        slave = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    bool Ok() const { return !slave.empty(); }
    std::wstring SlaveName() const { return std::wstring(slave.begin(), slave.end()); }
    // Writes every byte; fails the test when the pseudo-terminal refuses
    // them or takes nothing for seconds.
    void Send(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(Ok()) << error;
        size_t done = 0;
        int idlePolls = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                idlePolls = 0;
                continue;
            }
            ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << "write: " << std::strerror(errno);
            pollfd p{master, POLLOUT, 0};
            if (poll(&p, 1, 100) == 0) {
                ASSERT_LT(++idlePolls, 50) << "the pseudo-terminal took nothing for 5 s";
            }
        }
    }
    // Reads until `want` bytes came or nothing more arrives for `quiet`.
    std::vector<uint8_t> Receive(size_t want, std::chrono::milliseconds quiet = std::chrono::milliseconds(2000)) {
        std::vector<uint8_t> got;
        while (Ok() && got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, int(quiet.count())) <= 0) break;
            uint8_t buf[512];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    void Fail(const std::string& what) {
        error = what + ": " + std::strerror(errno);
        if (master >= 0) close(master);
        master = -1;
    }
};

// Skips the rest of a test that needs a pseudo-terminal when the host gives
// none, with the reason.
#define REQUIRE_PTY(pty) \
    if (!(pty).Ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here (" << (pty).error << ")"

}  // namespace serialtest
