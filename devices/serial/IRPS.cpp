#include "devices/serial/IRPS.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/BKText.h"
#include "base/Host.h"
#include "base/Text.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "core/DeviceContext.h"
#include "core/DeviceFactory.h"

namespace {
// Every register answers with the same bus wait.
constexpr int kRegisterWait = 4;
// Reading the receiver data clears parity error, overrun and ready.
constexpr uint16_t kTakenBits = CIRPS::RCSR_PARITY_ERROR | CIRPS::RCSR_OVERRUN | CIRPS::RCSR_READY;
// Transmitter status bits the BK writes: IE, loop-back, break.
constexpr uint16_t kTcsrWritable = CIRPS::TCSR_IE | CIRPS::TCSR_LOOPBACK | CIRPS::TCSR_BREAK;
// A port that reports errors (unplugged, the other end of a pseudo-terminal
// closed) is tried again after this pause.
constexpr int kRetryMs = 100;

// The failing step's message, with the host's error number and text.
std::wstring PortErrorText(const ComPortError& e) {
    const wchar_t* text = L"Невозможно открыть последовательный порт (0x%08lx).";
    if (e.step == ComPortError::Step::GetState) {
        text = L"Невозможно получить состояние управляющей структуры порта (0x%08lx).";
    } else if (e.step == ComPortError::Step::SetState) {
        text = L"Невозможно сконфигурировать последовательный порт (0x%08lx).";
    }
    wchar_t buf[160];
    std::swprintf(buf, sizeof buf / sizeof buf[0], text, static_cast<unsigned long>(e.error));
    return std::wstring(buf) + L"\n" + Utf8ToWide(std::strerror(e.error));
}
}  // namespace

uint16_t LockedReg::Assign(uint16_t mask, uint16_t value) {
    uint16_t old = m_value.load(std::memory_order_relaxed);
    while (!m_value.compare_exchange_weak(old, uint16_t((value & mask) | (old & ~mask)), std::memory_order_acq_rel)) {
    }
    return old;
}

CIRPS::CIRPS(CInterruptLine& irq, CConfig& settings, ConsoleSink console, bool machineClock)
    : m_irq(irq), m_config(settings), m_console(std::move(console)), m_machineClock(machineClock) {}

CIRPS::~CIRPS() {
    StopThreads();
    m_port.reset();
}

bool CIRPS::Configure() {
    m_nMemorySize = 0;
    CBKMPIDevice::Configure();
    StopThreads();
    m_port.reset();
    TakeLineSettings();
    m_port = OpenComPort(m_settings.port);
    StartThreads();
    return true;
}

void CIRPS::Reconfigure() {
    StopThreads();
    m_port.reset();
    ResetTickCounter();
    ResetState();
    TakeLineSettings();
    m_port = OpenComPort(m_settings.port);
    StartThreads();
}

// ------------------------------------------------------------ settings ---

void CIRPS::TakeLineSettings() {
    m_settings.port = m_config.mapToComPort;
    m_settings.mode = m_config.ttyMode;
    m_settings.parity = m_config.ttyParity;
    m_portSettings.speed = m_config.ttySpeed;
    m_portSettings.byteSize = m_config.ttyByteSize;
    m_portSettings.stopBits = m_config.ttyStopBits;
    m_portSettings.handshake = m_config.comHandshakeMode;
    ConfigureLine();
}

void CIRPS::ConfigureLine() {
    uint16_t base = 0177560;
    m_rxVector = 060;
    switch (m_settings.mode) {
    case 1: base = 0176560, m_rxVector = 0360; break;
    case 2: base = 0176570, m_rxVector = 0370; break;
    case 3: base = 0177560, m_rxVector = 0360; break;
    default: break;
    }
    m_rcsrAddr = base;
    m_rbufAddr = uint16_t(base + 2);
    m_tcsrAddr = uint16_t(base + 4);
    m_tbufAddr = uint16_t(base + 6);
    m_txVector = uint16_t(m_rxVector + 4);

    // Odd and even parity check the received byte's eight bits; with mark
    // and space the parity bit is a constant the port adds and checks, so a
    // byte carries no parity of its own to check.
    switch (m_settings.parity) {
    case 1: m_parityCheck = true, m_expectedParity = false; break;
    case 2: m_parityCheck = true, m_expectedParity = true; break;
    case 0:
    case 3:
    case 4: m_parityCheck = false; break;
    default:
        m_settings.parity = 0;
        m_config.ttyParity = 0;
        m_parityCheck = false;
        break;
    }

    m_portSettings.parity = m_settings.parity;

    // One character on the wire: a start bit, the data bits, the parity bit
    // and the stop bits, at the baud rate.
    const int dataBits = (m_portSettings.byteSize >= 5 && m_portSettings.byteSize <= 8) ? m_portSettings.byteSize : 8;
    const double stopBits = m_portSettings.stopBits == 1 ? 1.5 : m_portSettings.stopBits == 2 ? 2.0 : 1.0;
    const double bits = 1 + dataBits + (m_portSettings.parity != 0 ? 1 : 0) + stopBits;
    const int baud = m_portSettings.speed > 0 ? m_portSettings.speed : 9600;
    m_charPeriod = std::chrono::nanoseconds(int64_t(bits * 1e9 / baud + 0.5));
}

std::unique_ptr<CComPort> CIRPS::OpenComPort(const std::wstring& name) {
    if (name == g_ConsolePortName) {
        return nullptr;
    }
    ComPortError error;
    std::unique_ptr<CComPort> port = CComPort::Open(name, m_portSettings, error);
    if (!port) {
        ReportError(PortErrorText(error));
    }
    return port;
}

// ----------------------------------------------------------- registers ---

CIRPS::Reg CIRPS::Which(uint16_t addr) const {
    addr &= 0177776;
    if (addr == m_rcsrAddr) return Reg::RCSR;
    if (addr == m_rbufAddr) return Reg::RBUF;
    if (addr == m_tcsrAddr) return Reg::TCSR;
    if (addr == m_tbufAddr) return Reg::TBUF;
    return Reg::None;
}

uint16_t CIRPS::Peek(Reg r) const {
    switch (r) {
    case Reg::RCSR: return RxStatus();
    case Reg::RBUF: return uint16_t((m_rx.load(std::memory_order_acquire) >> 16) & 0377);
    case Reg::TCSR: return m_tcsr.Get();
    case Reg::TBUF: return m_rxVector;  // the vector switch reads back here
    default: return 0;
    }
}

bool CIRPS::ReadRegister(uint16_t addr, uint16_t& value, int& wait) {
    const Reg r = Which(addr);
    if (r == Reg::None) {
        value = 0;
        wait = 0;
        return false;
    }
    wait = kRegisterWait;
    if (r != Reg::RBUF) {
        value = Peek(r);
        return true;
    }
    // The byte and the clearing of its status in one step: a byte the
    // receive side delivers meanwhile is never cleared unread.
    const uint32_t old = m_rx.fetch_and(~uint32_t(kTakenBits), std::memory_order_acq_rel);
    value = uint16_t((old >> 16) & 0377);
    if (m_port) {
        // The other side may send again; the receive worker may read again.
        if (m_dtrLowered.exchange(false)) {
            m_port->SetDTR(true);
        }
        { std::lock_guard<std::mutex> g(m_rxMutex); }
        m_rxCv.notify_one();
    }
    return true;
}

// A byte is its half of the register word.
bool CIRPS::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    uint16_t word = 0;
    bool ok;
    if (flags & IOF_DEBUG) {
        const Reg r = Which(addr);
        word = Peek(r);
        wait = r == Reg::None ? 0 : kRegisterWait;
        ok = r != Reg::None;
    } else {
        ok = ReadRegister(addr, word, wait);
    }
    value = (flags & IOF_BYTE) ? uint8_t((addr & 1) ? word >> 8 : word) : word;
    return ok;
}

// The debugger writes as the CPU does. A byte goes to its half of the word;
// the other half is written as 0.
bool CIRPS::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    if (flags & IOF_BYTE) {
        value = (addr & 1) ? uint16_t(uint8_t(value) << 8) : uint8_t(value);
        addr &= 0177776;
    }
    const Reg r = Which(addr);
    if (r == Reg::None) {
        wait = 0;
        return false;
    }
    wait = kRegisterWait;
    switch (r) {
    case Reg::RCSR: {
        // Only the interrupt enable is writable. Enabling it over a waiting
        // byte interrupts at once.
        uint32_t old = m_rx.load(std::memory_order_relaxed);
        uint32_t now;
        do {
            now = (old & ~uint32_t(RCSR_IE)) | (value & RCSR_IE);
        } while (!m_rx.compare_exchange_weak(old, now, std::memory_order_acq_rel));
        if ((now & (RCSR_READY | RCSR_IE)) == (RCSR_READY | RCSR_IE) && !(old & RCSR_IE)) {
            m_irq.RequestInterrupt(m_rxVector);
        }
        break;
    }
    case Reg::RBUF: break;
    case Reg::TCSR: {
        const uint16_t old = m_tcsr.Assign(kTcsrWritable, value);
        const uint16_t now = uint16_t((value & kTcsrWritable) | (old & ~kTcsrWritable));
        if (m_port) {
            // Bit 0 holds the line in the break state for as long as it is set.
            if (value & TCSR_BREAK) {
                m_port->SetBreak(true);
            } else if (old & TCSR_BREAK) {
                m_port->SetBreak(false);
            }
        }
        if ((now & (TCSR_READY | TCSR_IE)) == (TCSR_READY | TCSR_IE) && !(old & TCSR_IE)) {
            m_irq.RequestInterrupt(m_txVector);
        }
        break;
    }
    case Reg::TBUF:
        m_tcsr.Clear(TCSR_READY);
        m_txData.store(uint8_t(value), std::memory_order_release);
        if (m_machineClock) {
            m_lineBusy = std::chrono::duration<double>(m_charPeriod).count();
            m_txDone.store(0, std::memory_order_release);
        } else {
            m_txDone.store(TX_TIME, std::memory_order_release);
        }
        {
            std::lock_guard<std::mutex> g(m_txMutex);
            m_txPending = true;
        }
        m_txCv.notify_one();
        break;
    default: break;
    }
    return true;
}

void CIRPS::ResetState() {
    m_txData.store(0, std::memory_order_relaxed);
    m_lineBusy = 0.0;
    m_txDone.store(TX_DELIVERED | TX_TIME, std::memory_order_release);
    const uint16_t old = m_tcsr.Get();
    m_tcsr.Set(TCSR_READY);
    m_rx.store(0, std::memory_order_release);
    if (m_port) {
        if (old & TCSR_BREAK) {
            m_port->SetBreak(false);
        }
        // What came in is dropped; what the BK sent stays on its way.
        m_port->DiscardInput();
        if (m_dtrLowered.exchange(false)) {
            m_port->SetDTR(true);
        }
        { std::lock_guard<std::mutex> g(m_rxMutex); }
        m_rxCv.notify_one();
    }
}

void CIRPS::TransmitDone(uint32_t part) {
    const uint32_t both = TX_DELIVERED | TX_TIME;
    const uint32_t old = m_txDone.fetch_or(part, std::memory_order_acq_rel);
    if ((old & both) != both && ((old | part) & both) == both) {
        if (m_tcsr.SetBits(TCSR_READY) & TCSR_IE) {
            m_irq.RequestInterrupt(m_txVector);
        }
    }
}

void CIRPS::AdvanceLine(double seconds) {
    if (m_lineBusy <= 0.0) {
        return;
    }
    m_lineBusy -= seconds;
    // Within a nanosecond is done: the loop's tick count rounds up to it.
    if (m_lineBusy <= 1e-9) {
        m_lineBusy = 0.0;
        TransmitDone(TX_TIME);
    }
}

// ------------------------------------------------------------ receiver ---

bool CIRPS::ParityError(uint8_t byte) const {
    return m_parityCheck && ((std::popcount(byte) & 1) != 0) != m_expectedParity;
}

uint16_t CIRPS::Deliver(uint8_t byte, bool parityError) {
    uint32_t old = m_rx.load(std::memory_order_relaxed);
    uint32_t now;
    do {
        uint16_t st = uint16_t(old);
        if (st & RCSR_READY) st |= RCSR_OVERRUN;
        st |= RCSR_READY;
        st = parityError ? uint16_t(st | RCSR_PARITY_ERROR) : uint16_t(st & ~RCSR_PARITY_ERROR);
        now = (uint32_t(byte) << 16) | st;
    } while (!m_rx.compare_exchange_weak(old, now, std::memory_order_acq_rel));
    return uint16_t(old);
}

void CIRPS::ReceiveByte(uint8_t byte) { Deliver(byte, ParityError(byte)); }

void CIRPS::ConsoleKey(uint8_t code) {
    if (m_tcsr.Get(TCSR_LOOPBACK)) {
        return;
    }
    ReceiveByte(code);
    if (RxStatus() & RCSR_IE) {
        m_irq.RequestInterrupt(m_rxVector);
    }
}

// ------------------------------------------------------------- workers ---

bool CIRPS::StartThreads() {
    if (ThreadsRunning()) {
        return true;
    }
    m_txStop = false;
    m_txPending = false;
    m_rxStop = false;
    if (m_port) {
        m_port->Rearm();
    }
    try {
        m_txThread = std::thread(&CIRPS::TransmitThread, this);
        m_rxThread = std::thread(&CIRPS::ReceiveThread, this);
    } catch (const std::system_error&) {
        StopThreads();
        return false;
    }
    return true;
}

void CIRPS::StopThreads() {
    {
        std::lock_guard<std::mutex> g(m_rxMutex);
        m_rxStop = true;
    }
    m_rxCv.notify_all();
    {
        std::lock_guard<std::mutex> g(m_txMutex);
        m_txStop = true;
    }
    m_txCv.notify_all();
    if (m_port) {
        m_port->Cancel();  // a worker waiting on the port wakes
    }
    if (m_rxThread.joinable()) m_rxThread.join();
    if (m_txThread.joinable()) m_txThread.join();
}

bool CIRPS::Pace(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const bool& stop) {
    const auto until = std::chrono::steady_clock::now() + m_charPeriod;
    return cv.wait_until(lock, until, [&] { return stop; });
}

void CIRPS::SendToConsole(uint8_t code) {
    if (code >= 32) {
        m_console(std::wstring(1, BKCharToUnicode(code)));
    } else if (code == 10) {
        m_console(L"\r\n");
    }
    // Other control codes, carriage return among them, show nothing.
}

void CIRPS::TransmitThread() {
    std::unique_lock<std::mutex> lock(m_txMutex);
    for (;;) {
        m_txCv.wait(lock, [&] { return m_txPending || m_txStop; });
        if (m_txStop) {
            return;
        }
        m_txPending = false;
        const uint8_t byte = m_txData.load(std::memory_order_acquire);
        lock.unlock();
        if (m_tcsr.Get(TCSR_LOOPBACK)) {
            ReceiveByte(byte);
        } else if (!m_port) {
            SendToConsole(byte);
        } else {
            // The transmitter is busy until the port has taken the byte.
            CComPort::Io io;
            while ((io = m_port->WriteByte(byte)) == CComPort::Io::Failed) {
                if (m_port->Pause(kRetryMs)) {
                    break;
                }
            }
            if (io != CComPort::Io::Done) {
                lock.lock();
                return;  // stopping
            }
        }
        TransmitDone(TX_DELIVERED);
        lock.lock();
        if (Pace(lock, m_txCv, m_txStop)) {
            return;
        }
    }
}

void CIRPS::ReceiveThread() {
    std::unique_lock<std::mutex> lock(m_rxMutex);
    if (!m_port) {
        // Console keys come in through ConsoleKey; nothing to read.
        m_rxCv.wait(lock, [&] { return m_rxStop; });
        return;
    }
    while (!m_rxStop) {
        const uint16_t status = RxStatus();
        if (status & RCSR_READY) {
            // The BK has not taken the last byte: the next ones stay in the
            // host's queue. One waiting there means a real receiver would
            // have overrun: say so, and lose nothing.
            if (!(status & RCSR_OVERRUN)) {
                lock.unlock();
                const CComPort::Io io = m_port->WaitForInput();
                if (io == CComPort::Io::Failed) {
                    m_port->Pause(kRetryMs);
                }
                lock.lock();
                if (io != CComPort::Io::Done) {
                    continue;
                }
                uint32_t old = m_rx.load(std::memory_order_relaxed);
                while ((old & RCSR_READY) &&
                       !m_rx.compare_exchange_weak(old, old | RCSR_OVERRUN, std::memory_order_acq_rel)) {
                }
            }
            m_rxCv.wait(lock, [&] { return m_rxStop || !(RxStatus() & RCSR_READY); });
            continue;
        }
        lock.unlock();
        uint8_t byte = 0;
        const CComPort::Io io = m_port->ReadByte(byte);
        if (io == CComPort::Io::Done) {
            // DTR stays low until the BK has read the byte.
            m_port->SetDTR(false);
            m_dtrLowered.store(true);
            if (Deliver(byte, false) & RCSR_IE) {
                m_irq.RequestInterrupt(m_rxVector);
            }
        } else if (io == CComPort::Io::Failed) {
            m_port->Pause(kRetryMs);
        }
        lock.lock();
        if (io == CComPort::Io::Done && Pace(lock, m_rxCv, m_rxStop)) {
            return;
        }
    }
}

// ------------------------------------------------------- registration ---

namespace {
std::unique_ptr<CBKMPIDevice> MakeIRPS(CDeviceContext& machine) {
    return std::make_unique<CIRPS>(
        machine, machine.Settings(), [](const std::wstring& text) { Host().OnConsoleText(text); }, true);
}
}  // namespace

void RegisterSerialLine() { RegisterDeviceCreator(MPI_IRPS, &MakeIRPS); }
