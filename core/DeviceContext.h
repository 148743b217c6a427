#pragma once
// What a device may touch of the machine besides its own registers and
// memory: the bus (peeks and pokes without side effects, and the CPU's view
// with its waits, for transfers a device makes on the processor's behalf),
// the CPU's registers and PSW, its interrupt inputs, the board's ROM
// switches, the keyboard interrupt the board holds, the sound sources and
// the screen the board and the card drive, the settings and the debugger's
// list of memory regions.
//
// Every device follows this pattern: the factory hands a device its context
// and its ROM resolver (core/RomResolver.h) when it builds it, and the
// device reaches for nothing else: not the platform object, not the
// settings object of the program. A device takes what it needs of the
// settings into its own fields when it is configured and when the settings
// change, never at each access. The context is the platform's and lives as
// long as the machine; every call runs on the emulation thread or while it
// is stopped, except RequestInterrupt, which any thread may make, and
// IsRunning.
#include <cstdint>
#include <string>

#include "core/CPU.h"
#include "core/MemMap.h"

class CConfig;
extern CConfig g_Config;
class CPlatform;
class CAYPairLink;
class CAudioOutLink;
class CRomRoutineLink;
class CScreenLink;
class CSoundSourceLink;
class CSpeakerLink;
class CTapeLink;

// A device's interrupt request to the processor. The devices with worker
// threads (the serial line) raise it from those threads too; the CPU queues
// the vector whichever thread asks.
class CInterruptLine {
public:
    virtual ~CInterruptLine() = default;
    virtual void RequestInterrupt(uint16_t vector) = 0;
};

// The machine's sound: the host output, the four sources and the tape, made
// together outside the core (devices/sound/SoundDevices.h). Null: absent.
struct SoundLinks {
    CAudioOutLink* audio = nullptr;
    CSpeakerLink* speaker = nullptr;
    CSoundSourceLink* covox = nullptr;
    CSoundSourceLink* menestrel = nullptr;
    CAYPairLink* ay = nullptr;
    CTapeLink* tape = nullptr;
};

class CDeviceContext : public CInterruptLine {
public:
    CDeviceContext(CPlatform& platform, CCPU& cpu) : m_platform(platform), m_cpu(cpu) {}
    CDeviceContext(const CDeviceContext&) = delete;
    CDeviceContext& operator=(const CDeviceContext&) = delete;

    // --- memory: peeks and pokes change nothing else; the bus forms are the
    // CPU's accesses (device registers react, waits add up in `wait`) ---
    uint8_t PeekByte(uint16_t addr) const;
    uint16_t PeekWord(uint16_t addr) const;
    void PokeWord(uint16_t addr, uint16_t value);
    uint8_t BusReadByte(uint16_t addr, int& wait);
    uint16_t BusReadWord(uint16_t addr, int& wait);
    void BusWriteByte(uint16_t addr, uint8_t value, int& wait);
    void BusWriteWord(uint16_t addr, uint16_t value, int& wait);

    // --- the CPU's registers ---
    uint16_t GetRegister(int r) const { return m_cpu.GetRegister(r); }
    uint16_t GetPC() const { return m_cpu.GetPC(); }
    void SetPC(uint16_t pc) { m_cpu.SetPC(pc); }
    uint16_t GetPSW() const { return m_cpu.GetPSW(); }
    void SetPSW(uint16_t psw) { m_cpu.SetPSW(psw); }
    // The whole processor, for the board it sits on: its restart, its
    // timing tables, the STOP key and the registers 0177700-0177712 the
    // board's state block holds.
    CCPU& BoardCPU() { return m_cpu; }

    // --- the processor's interrupt inputs ---
    // Any thread.
    void RequestInterrupt(uint16_t vector) override { m_cpu.RequestInterrupt(vector); }
    // The frame interrupt (vector 0100) beside the raster's own.
    void RequestFrameInterrupt() { m_cpu.SetFlag(CPU_IRQ100_REQUEST, true); }

    // --- the board and its keyboard ---
    // The board's clock and the frequency the machine runs at until the
    // settings change it.
    void SetBoardFrequency(int32_t hz);
    // A controller's ROM replaces the board's upper ROMs (0120000-0177777).
    void DisableBoardUpperRom() { SetBoardUpperRom(true); }
    // The board's ROM over 0120000-0177777 hidden or shown again (the OPTOK
    // and A16M controllers switch it from their control registers).
    void SetBoardUpperRom(bool hide);
    // The paged controllers give up board pages by mode: the BK-0010 boards'
    // ROM page 0100000-0117777, the BK-0011 boards' system ROM page
    // 0140000-0157777 and their extra-ROM selection. Each board takes the
    // flags it has hardware for.
    void SetBoardRomPages(bool hideMonitor, bool hideSystem, bool extRom);
    // The extra-ROM selection alone.
    void SelectBoardExtRom(bool on);
    // The card maps its own memory over 0-077777: the board's RAM pages
    // there are then neither readable nor writable.
    void SetBoardLowRam(bool on);
    // The board's device id (MPI_NONE without a board).
    MPIDeviceID GetBoardId();
    // The keyboard data register was read: a held keyboard interrupt is
    // dropped. The mask bit of 0177660 was cleared: a held one is asked for.
    void DropHeldKeyboardInterrupt();
    void ReleaseHeldKeyboardInterrupt();
    // The board has switched the screen page the raster fetches from.
    void ScreenPageMoved();

    // --- what the board and the card drive besides the bus (null: absent) ---
    CScreenLink* Screen() const;
    CSpeakerLink* Speaker() const;
    CSoundSourceLink* Covox() const;
    CSoundSourceLink* Menestrel() const;
    CAYPairLink* AYPair() const;
    CRomRoutineLink* RomRoutines() const;
    // A write may have woken a sound source or changed the tape motor: the
    // mixer looks again.
    void SoundChanged();
    // The machine's sound, made outside the core, handed over (SoundLinks{}
    // takes it back).
    void ConnectSound(const SoundLinks& links);

    // --- run control and the machine around the device ---
    // Whether the emulation runs (any thread).
    bool IsRunning() const;
    // The settings the device takes its own values from.
    CConfig& Settings() { return g_Config; }
    // A region of device memory the debugger's memory views list.
    void AddMemoryRegion(const std::wstring& name, uint32_t address, uint32_t size, uint8_t* memory);

private:
    CPlatform& m_platform;
    CCPU& m_cpu;
};
