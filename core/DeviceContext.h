#pragma once
// What a peripheral device may touch of the machine besides its own
// registers and memory: the bus (peeks and pokes without side effects, and
// the CPU's view with its waits, for transfers a device makes on the
// processor's behalf), the CPU's registers and PSW, its interrupt input,
// the board's upper-ROM switch and the debugger's list of memory regions.
//
// New devices follow this pattern: the factory hands a device its context
// and its ROM resolver (core/RomResolver.h) when it builds it, and the
// device reaches for nothing else: not the platform object, not the
// settings for its ROMs. The context is the platform's and lives as long as
// the machine; every call runs on the emulation thread or while it is
// stopped, except RequestInterrupt, which any thread may make.
#include <cstdint>
#include <string>

#include "core/CPU.h"
#include "core/MemMap.h"

class CPlatform;

// A device's interrupt request to the processor. The devices with worker
// threads (the serial line) raise it from those threads too; the CPU queues
// the vector whichever thread asks.
class CInterruptLine {
public:
    virtual ~CInterruptLine() = default;
    virtual void RequestInterrupt(uint16_t vector) = 0;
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

    // --- the processor's interrupt input: any thread ---
    void RequestInterrupt(uint16_t vector) override { m_cpu.RequestInterrupt(vector); }

    // --- the machine around the device ---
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
    // The board's device id (MPI_NONE without a board).
    MPIDeviceID GetBoardId();
    // A region of device memory the debugger's memory views list.
    void AddMemoryRegion(const std::wstring& name, uint32_t address, uint32_t size, uint8_t* memory);

private:
    CPlatform& m_platform;
    CCPU& m_cpu;
};
