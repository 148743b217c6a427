#pragma once
// The BK's serial interface (ИРПС): a receiver and a transmitter, each a
// status and a data register with an interrupt vector of its own, in one of
// four placements:
//
//   "TTY Mode"  registers        receive/transmit vectors
//   0 (other)   0177560-0177566  060/064
//   1           0176560-0176566  0360/0364
//   2           0176570-0176576  0370/0374
//   3           0177560-0177566  0360/0364
//
//   base+0  receiver status: 15 parity error, 12 overrun, 7 ready, 6 IE
//   base+2  receiver data: reading takes the byte and clears 15, 12 and 7
//   base+4  transmitter status: 7 ready, 6 IE, 2 loop-back, 0 break
//   base+6  transmitter data: writing sends the byte; reading gives the
//           receive vector (the card's vector switch shows through here)
//
// The line goes to a host serial port (devices/serial/ComPort.h), or, when
// none is set or it cannot be opened, to the console pane: sent characters
// are shown there through the host's OnConsoleText, keys typed there arrive
// through ConsoleKey. Two worker threads move the bytes: the transmit worker
// hands each written byte to the loop-back, the console or the port; the
// receive worker reads the port. Each paces the line at its real speed,
// one character period (start, data, parity and stop bits at the set baud
// rate) after every character.
//
// Threads: the bus operations run on the emulation thread; ConsoleKey on
// the UI thread; reconfiguration and destruction on the UI thread with the
// emulation stopped or suspended. The status registers are atomics shared
// by all of them; the receiver's data byte lives in the same atomic word as
// its status, so taking a byte and clearing the ready bit is one step and a
// byte that arrives in between cannot be lost. Interrupts go to the CPU's
// queue from any of these threads.
//
// Nothing of the line goes into a state file: the base's state operations
// store nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/BKMPIDevice.h"
#include "core/PlatformLinks.h"
#include "devices/serial/ComPort.h"

class CConfig;
class CInterruptLine;

// A 16-bit register shared between threads: every read, read-modify-write
// and bit test is one atomic access.
class LockedReg {
public:
    uint16_t Get() const { return m_value.load(std::memory_order_acquire); }
    uint16_t Get(uint16_t mask) const { return uint16_t(Get() & mask); }
    void Set(uint16_t value) { m_value.store(value, std::memory_order_release); }
    // new = (value AND mask) OR (old AND NOT mask); returns the old value.
    uint16_t Assign(uint16_t mask, uint16_t value);
    // Clears the bits of the mask; returns the old value.
    uint16_t Clear(uint16_t mask) { return m_value.fetch_and(uint16_t(~mask), std::memory_order_acq_rel); }
    uint16_t SetBits(uint16_t mask) { return m_value.fetch_or(mask, std::memory_order_acq_rel); }

private:
    std::atomic<uint16_t> m_value{0};
};

class CIRPS final : public CBKMPIDevice, public CSerialLink {
public:
    enum : uint16_t {
        RCSR_PARITY_ERROR = 0100000,
        RCSR_OVERRUN = 010000,
        RCSR_READY = 0200,
        RCSR_IE = 0100,
        TCSR_READY = 0200,
        TCSR_IE = 0100,
        TCSR_LOOPBACK = 04,
        TCSR_BREAK = 01,
    };
    // Where sent characters go while there is no port.
    using ConsoleSink = std::function<void(const std::wstring& text)>;

    // With `machineClock` the emulation loop drives the line (CSerialLink):
    // the transmitter turns ready when the worker has handed the byte on and
    // one character period of machine time has passed since it was written.
    // Without, the worker alone decides.
    // `settings`: where the line takes its "IRPS" settings from when it is
    // configured and reconfigured.
    CIRPS(CInterruptLine& irq, CConfig& settings, ConsoleSink console, bool machineClock = false);
    ~CIRPS() override;

    // --- device operations ---
    // No memory. Takes the settings, opens the port (its errors go to the
    // error handler, and the line then runs on the console) and starts the
    // workers.
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_IRPS; }
    void ResetState() override;
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    PageRole GetPageRole(unsigned page) const override { return page == 7 ? PageRole::Custom : PageRole::Silent; }

    // --- the loop's clock (emulation thread) ---
    double LineBusyFor() const override { return m_lineBusy; }
    void AdvanceLine(double seconds) override;

    // --- the line ---
    // The "IRPS" settings into the line's own fields, then ConfigureLine:
    // when the line is configured and reconfigured, not whenever the
    // settings change (the port stays open as it was opened). Mark and
    // space parity are kept; any other unknown parity is set to none, in
    // the settings too.
    void TakeLineSettings();
    // Register placement, vectors, parity check and character period from
    // the line's settings.
    void ConfigureLine();
    // The port named by "Map to COM Port", or null for the console: no
    // message for "Консоль", else the failing step's message with the host's
    // error text.
    std::unique_ptr<CComPort> OpenComPort(const std::wstring& name);
    // One byte into the receiver, with the parity check, without an
    // interrupt (loop-back and console keys).
    void ReceiveByte(uint8_t byte);
    // A key typed in the console pane: received as its code, with the
    // receive interrupt when enabled; ignored in loop-back.
    void ConsoleKey(uint8_t code);
    bool StartThreads();
    // Stops and joins both workers; they end within one character period.
    void StopThreads();
    // The serial-port dialog closed with OK: workers stopped, port closed,
    // bus reset, settings taken again, port opened, workers started. Called
    // with the emulation stopped or suspended.
    void Reconfigure();

    // --- for the dialog, the debugger and the tests ---
    uint16_t GetBaseAddress() const { return m_rcsrAddr; }
    uint16_t GetReceiveVector() const { return m_rxVector; }
    uint16_t GetTransmitVector() const { return m_txVector; }
    std::chrono::nanoseconds GetCharPeriod() const { return m_charPeriod; }
    bool IsPortOpen() const { return m_port != nullptr; }
    bool ThreadsRunning() const { return m_txThread.joinable() || m_rxThread.joinable(); }

private:
    enum class Reg { None, RCSR, RBUF, TCSR, TBUF };
    Reg Which(uint16_t addr) const;
    uint16_t Peek(Reg r) const;
    // The CPU's read: taking the received byte clears its status.
    bool ReadRegister(uint16_t addr, uint16_t& value, int& wait);
    // Receiver word: status in bits 0-15, data in bits 16-23.
    uint16_t RxStatus() const { return uint16_t(m_rx.load(std::memory_order_acquire)); }
    // Puts a byte into the receiver: overrun when the last one is unread,
    // ready set, parity error as `parityError`. Returns the old status.
    uint16_t Deliver(uint8_t byte, bool parityError);
    bool ParityError(uint8_t byte) const;
    // One of the two conditions of a sent character is met (the worker
    // handed it on, its time on the line ran out); with both, the
    // transmitter turns ready and interrupts when enabled.
    enum : uint32_t { TX_DELIVERED = 1, TX_TIME = 2 };
    void TransmitDone(uint32_t part);
    void TransmitThread();
    void ReceiveThread();
    void SendToConsole(uint8_t code);
    // Waits one character period or until the stop flag is set; true when
    // stopped. The lock is the worker's own.
    bool Pace(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const bool& stop);

    CInterruptLine& m_irq;
    CConfig& m_config;
    ConsoleSink m_console;
    // What the line keeps of the settings; the port's own are in
    // m_portSettings.
    struct LineSettings {
        std::wstring port;  // "Map to COM Port"
        int mode = 0;       // "TTY Mode"
        int parity = 0;     // "TTY Parity"
    } m_settings;

    uint16_t m_rcsrAddr = 0177560, m_rbufAddr = 0177562, m_tcsrAddr = 0177564, m_tbufAddr = 0177566;
    uint16_t m_rxVector = 060, m_txVector = 064;
    std::atomic<uint32_t> m_rx{0};
    bool m_parityCheck = false;
    bool m_expectedParity = false;
    std::atomic<uint8_t> m_txData{0};
    LockedReg m_tcsr;
    const bool m_machineClock;
    double m_lineBusy = 0.0;  // machine seconds left of the sent character
    std::atomic<uint32_t> m_txDone{TX_DELIVERED | TX_TIME};

    // Transmit worker: the hand-off of a written byte.
    std::mutex m_txMutex;
    std::condition_variable m_txCv;
    bool m_txPending = false;
    bool m_txStop = false;
    std::thread m_txThread;
    // Receive worker.
    std::mutex m_rxMutex;
    std::condition_variable m_rxCv;
    bool m_rxStop = false;
    std::thread m_rxThread;
    // DTR was lowered for a received byte the BK has not taken yet.
    std::atomic<bool> m_dtrLowered{false};

    std::unique_ptr<CComPort> m_port;
    ComPortSettings m_portSettings;
    std::chrono::nanoseconds m_charPeriod{1041667};
};

// Makes the serial line available to the device factory (id 0x801).
void RegisterSerialLine();
