#include "devices/serial/ComPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/Text.h"

namespace {

bool SpeedCode(int baud, speed_t& code) {
    static const struct {
        int baud;
        speed_t code;
    } kSpeeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const auto& s : kSpeeds) {
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    }
    return false;
}

// The frame and handshake of the settings in a raw termios state: no echo,
// no line editing, no character translation, receiver on, modem status
// lines ignored for opening and reading.
bool MakeTermios(termios& t, const ComPortSettings& s) {
    speed_t speed;
    if (!SpeedCode(s.speed, speed) || s.byteSize < 5 || s.byteSize > 8 || s.stopBits < 0 || s.stopBits > 2 ||
        s.parity < 0 || s.parity > 4) {
        return false;
    }
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t kSize[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSize[s.byteSize - 5] | CREAD | CLOCAL;
    switch (s.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark: the parity bit always 1
    case 4: t.c_cflag |= PARENB | CMSPAR; break;           // space: always 0
    default: break;
    }
    // One and a half stop bits exist only with five data bits; the UART
    // sends them for CSTOPB then, two otherwise.
    if (s.stopBits != 0) t.c_cflag |= CSTOPB;
    if (s.handshake == 2) t.c_iflag |= IXON | IXOFF;
    if (s.handshake == 3) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return true;
}

void ModemLines(int fd, int lines, bool on) { (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines); }

}  // namespace

std::unique_ptr<CComPort> CComPort::Open(const std::wstring& name, const ComPortSettings& settings,
                                         ComPortError& error) {
    error = ComPortError{};
    const std::string path = WideToUtf8(name);
    if (path.empty() || path[0] != '/') {
        error.error = ENOENT;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error.error = errno;
        return nullptr;
    }
    // A plain file is no port; reading it would never wait.
    if (!isatty(fd)) {
        error.error = ENOTTY;
        ::close(fd);
        return nullptr;
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        error.error = errno;
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<CComPort> port(new CComPort(fd, wake));
    (void)ioctl(fd, TIOCEXCL);  // no second opener, as a Windows port is opened without sharing
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = ComPortError{ComPortError::Step::GetState, errno};
        return nullptr;
    }
    if (!MakeTermios(t, settings)) {
        error = ComPortError{ComPortError::Step::SetState, EINVAL};
        return nullptr;
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = ComPortError{ComPortError::Step::SetState, errno};
        return nullptr;
    }
    // DTR and RTS: on for the plain handshake and RTS/CTS, off otherwise.
    ModemLines(fd, TIOCM_DTR | TIOCM_RTS, settings.handshake == 1 || settings.handshake == 3);
    tcflush(fd, TCIOFLUSH);
    return port;
}

CComPort::~CComPort() {
    // What the BK sent is on its way: give the line up to half a second to
    // take it before the rest is dropped.
    for (int i = 0; i < 100; ++i) {
        int queued = 0;
        if (ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_break) (void)ioctl(m_fd, TIOCCBRK);
    tcflush(m_fd, TCIOFLUSH);
    (void)ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    ::close(m_wake);
}

bool CComPort::Cancelled() const {
    pollfd p{m_wake, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

CComPort::Io CComPort::WaitForInput() {
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int r = poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Io::Failed;
        }
        if (p[1].revents) return Io::Cancelled;
        if (p[0].revents & POLLIN) return Io::Done;
        if (p[0].revents) return Io::Failed;  // hang-up or error
    }
}

CComPort::Io CComPort::ReadByte(uint8_t& byte) {
    for (;;) {
        const Io w = WaitForInput();
        if (w != Io::Done) return w;
        const ssize_t n = ::read(m_fd, &byte, 1);
        if (n == 1) return Io::Done;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return Io::Failed;
    }
}

bool CComPort::HasInput() const {
    int n = 0;
    return ioctl(m_fd, FIONREAD, &n) == 0 && n > 0;
}

CComPort::Io CComPort::WriteByte(uint8_t byte) {
    for (;;) {
        if (Cancelled()) return Io::Cancelled;
        const ssize_t n = ::write(m_fd, &byte, 1);
        if (n == 1) return Io::Done;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return Io::Failed;
        // The host's queue is full (the other side holds the line off).
        pollfd p[2] = {{m_fd, POLLOUT, 0}, {m_wake, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return Io::Failed;
        if (p[1].revents) return Io::Cancelled;
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Io::Failed;
    }
}

bool CComPort::Pause(int ms) {
    pollfd p{m_wake, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

void CComPort::SetDTR(bool on) { ModemLines(m_fd, TIOCM_DTR, on); }

void CComPort::SetBreak(bool on) {
    if (ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK) == 0) m_break = on;
}

void CComPort::DiscardInput() { tcflush(m_fd, TCIFLUSH); }

void CComPort::Cancel() {
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

void CComPort::Rearm() {
    uint64_t count = 0;
    (void)!::read(m_wake, &count, sizeof count);
}
