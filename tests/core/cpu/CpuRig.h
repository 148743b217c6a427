#pragma once
// A RAM-only machine for the CPU tests: a board that answers all 64 KB
// (its I/O page as plain memory, unless told not to) and a serial console
// at 0177560-0177566 as the DEC diagnostics expect it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/BKMPIDevice.h"
#include "core/CPU.h"
#include "core/ExceptionHalt.h"
#include "core/SystemBus.h"

// 64 KB of RAM. Pages are served by the page-map rule; the I/O page
// 0177600-0177777 answers as RAM while answerIO is set.
class CRamBoard : public CBKMPIDevice {
public:
    explicit CRamBoard(MPIDeviceID id = MPI_BK001001) : m_id(id) {}
    MPIDeviceID GetDeviceID() const override { return m_id; }
    void MakeMemoryMap() override {
        for (unsigned i = 0; i < 8; ++i) {
            SetMemMapEntry(i, MemMapEntry{true, true, i, i * 8192, 0});
        }
    }
    PageRole GetPageRole(unsigned page) const override {
        return (page == 7 && holeFirst <= holeLast) ? PageRole::Custom : PageRole::Mapped;
    }

    bool Read(uint16_t a, uint16_t& v, int& w, unsigned flags) override {
        if (Silent(a)) {
            v = 0;
            w = 0;
            return false;
        }
        return PageMapRead(a, v, w, flags);
    }
    bool Write(uint16_t a, uint16_t v, int& w, unsigned flags) override {
        if (Silent(a)) {
            w = 0;
            return false;
        }
        return PageMapWrite(a, v, w, flags & IOF_BYTE);
    }

    bool SaveRestoreMemory(uint32_t id, CMSFManager& msf) override { return SaveRestoreMemoryBlock(id, msf); }
    bool SaveRestoreMemoryMap(uint32_t id, CMSFManager& msf) override { return SaveRestoreMemoryMapBlock(id, msf); }

    uint16_t Word(uint16_t a) const { return uint16_t(GetMemory()[a & ~1] | (GetMemory()[a | 1] << 8)); }
    void SetWord(uint16_t a, uint16_t v) {
        GetMemory()[a & ~1] = uint8_t(v);
        GetMemory()[a | 1] = uint8_t(v >> 8);
    }
    uint8_t Byte(uint16_t a) const { return GetMemory()[a]; }

    bool answerIO = true;
    // Addresses another device owns (the console's registers).
    uint16_t holeFirst = 1, holeLast = 0;

private:
    bool Silent(uint16_t a) const { return (a >= m_nIOBoundary && !answerIO) || (a >= holeFirst && a <= holeLast); }

public:

private:
    MPIDeviceID m_id;
};

// The console of the DEC diagnostics: receiver 0177560/0177562, transmitter
// 0177564/0177566, interrupts through 060 and 064 when enabled (bit 6).
// A character takes txTicks to go out; then the transmitter is ready again.
class CTestTerminal : public CBKMPIDevice {
public:
    explicit CTestTerminal(CCPU* cpu) : m_cpu(cpu) {}
    PageRole GetPageRole(unsigned page) const override { return page == 7 ? PageRole::Custom : PageRole::Silent; }
    void ResetState() override {
        m_rcsr = 0;
        m_xcsr = 0200;
        m_busy = 0;
    }

    bool Read(uint16_t a, uint16_t& v, int& w, unsigned flags) override {
        w = 0;
        uint16_t word = 0;
        bool ok = true;
        switch (a & ~1) {
            case 0177560: word = m_rcsr; break;
            case 0177562: word = 0; break;
            case 0177564: word = m_xcsr; break;
            case 0177566: word = 0; break;
            default: ok = false;
        }
        v = (flags & IOF_BYTE) ? uint8_t((a & 1) ? word >> 8 : word) : word;
        return ok;
    }
    bool Write(uint16_t a, uint16_t v, int& w, unsigned flags) override {
        w = 0;
        if (flags & IOF_BYTE) {
            if ((a & ~7) != 0177560) {
                return false;
            }
            v = (a & 1) ? 0 : uint8_t(v);
            a &= ~1;
        }
        switch (a & ~1) {
            case 0177560: m_rcsr = v & 0100; return true;
            case 0177562: return true;
            case 0177564: {
                const bool wasEnabled = m_xcsr & 0100;
                m_xcsr = uint16_t((m_xcsr & 0200) | (v & 0100));
                if (!wasEnabled && (m_xcsr & 0300) == 0300) {
                    m_cpu->RequestInterrupt(064);
                }
                return true;
            }
            case 0177566:
                output.push_back(char(v & 0177));
                m_xcsr &= ~0200;
                m_busy = txTicks;
                return true;
        }
        return false;
    }

    // Called after every step with its ticks.
    void Tick(int ticks) {
        if (m_busy > 0 && (m_busy -= ticks) <= 0) {
            m_busy = 0;
            m_xcsr |= 0200;
            if (m_xcsr & 0100) {
                m_cpu->RequestInterrupt(064);
            }
        }
    }

    std::string output;
    int txTicks = 200;

private:
    CCPU* m_cpu;
    uint16_t m_rcsr = 0;
    uint16_t m_xcsr = 0200;
    int m_busy = 0;
};

// The whole rig: bus, board, CPU, and a loop that does what the emulation
// loop does around a step (bus errors become the CPU's request).
struct CpuRig {
    explicit CpuRig(const CPUOptions& opt = {}, MPIDeviceID id = MPI_BK001001) : cpu(bus, opt) {
        board = static_cast<CRamBoard*>(bus.AddDevice(std::make_unique<CRamBoard>(id)));
        board->Configure();
        cpu.SelectTimingTables(board);
        cpu.SetPSW(0);
    }
    void Load(uint16_t addr, const std::vector<uint16_t>& words) {
        for (uint16_t w : words) {
            board->SetWord(addr, w);
            addr += 2;
        }
    }
    // One step; a bus error is turned into the request for the next step.
    int32_t Step() {
        try {
            return cpu.Step();
        } catch (const CExceptionHalt& e) {
            lastError = e;
            ++busErrors;
            cpu.RaiseBusError();
            return 64;
        }
    }

    CSystemBus bus;
    CCPU cpu;
    CRamBoard* board = nullptr;
    CExceptionHalt lastError{0, L""};
    int busErrors = 0;
};

std::string Octal(unsigned v);
