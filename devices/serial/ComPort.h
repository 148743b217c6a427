#pragma once
// A host serial port as the BK's serial line drives it: a tty device
// (/dev/ttyUSB0, /dev/ttyS0, a pseudo-terminal's /dev/pts/N) set to the
// line's speed, frame and handshake through termios, read and written one
// byte at a time.
//
// The serial line's two worker threads use one port at once: the receive
// worker reads, the transmit worker writes, and the emulation thread drives
// DTR and the break state. Reads and writes wait in poll() for the port or
// for Cancel, so a worker blocked on an idle or held-off line costs nothing
// and still stops at once. Plain POSIX, no Qt: the port belongs to no
// thread's event loop.
#include <cstdint>
#include <memory>
#include <string>

// The line's frame and handshake, in the settings' codes.
struct ComPortSettings {
    int speed = 9600;    // baud
    int byteSize = 8;    // data bits, 5-8
    int parity = 0;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 0;    // 0 one, 1 one and a half, 2 two
    int handshake = 0;   // 0 none, 1 DTR and RTS on, 2 XON/XOFF, 3 RTS/CTS
};

// Which step of opening a port failed, and the host's error number.
struct ComPortError {
    enum class Step { Open, GetState, SetState } step = Step::Open;
    int error = 0;
};

class CComPort {
public:
    enum class Io {
        Done,       // one byte moved
        Cancelled,  // Cancel was called
        Failed,     // the port reports an error or a hang-up
    };

    // Opens the device at an absolute path and sets it up; null on failure
    // with the step and error number. A name that is no absolute path (a
    // Windows "COM3" carried over in a settings file) is a missing port.
    static std::unique_ptr<CComPort> Open(const std::wstring& name, const ComPortSettings& settings,
                                          ComPortError& error);
    // Lets the bytes still queued for the line go out (for a bounded time),
    // discards the rest, takes the line out of the break state and closes.
    ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Waits for one received byte.
    Io ReadByte(uint8_t& byte);
    // Waits until the port holds a received byte; Done when one is there.
    Io WaitForInput();
    // True when a received byte is waiting in the host's queue.
    bool HasInput() const;
    // Waits until the byte is handed to the line (the handshake may hold it
    // back for as long as the other side wants).
    Io WriteByte(uint8_t byte);
    // Waits `ms` milliseconds or until Cancel; true when cancelled.
    bool Pause(int ms);

    // Modem and line controls; errors are ignored (a pseudo-terminal has no
    // modem lines).
    void SetDTR(bool on);
    void SetBreak(bool on);
    // Drops what was received and not yet read.
    void DiscardInput();

    // Wakes every wait of the port and makes the next ones return Cancelled
    // until Rearm; any thread.
    void Cancel();
    void Rearm();

private:
    CComPort(int fd, int wake) : m_fd(fd), m_wake(wake) {}
    bool Cancelled() const;

    int m_fd = -1;
    int m_wake = -1;  // an eventfd: readable while cancelled
    bool m_break = false;
};
