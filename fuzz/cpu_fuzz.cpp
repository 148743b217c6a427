// Any memory contents, registers, PSW and CPU settings: the CPU must only
// trap, report bus errors or enter HALT mode, never misbehave on the host.
//
// Input: byte 0 the settings, byte 1 which 8 KB pages answer, bytes 2-3 the
// PSW, bytes 4-19 R0-R7, then memory from address 0 (the rest zeros). Any
// file makes an input, so the real ROMs and BK programs seed it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/BKMPIDevice.h"
#include "core/CPU.h"
#include "core/ExceptionHalt.h"
#include "core/SystemBus.h"

namespace {
class CFuzzRam : public CBKMPIDevice {
public:
    // Which 8 KB pages answer; the map is made again for each input.
    void SetPages(uint8_t pages) {
        m_pages = pages;
        MakeMemoryMap();
        MapChanged();
    }
    void MakeMemoryMap() override {
        for (unsigned i = 0; i < 8; ++i) {
            const bool on = (m_pages >> i) & 1;
            SetMemMapEntry(i, MemMapEntry{on, on && i < 6, i, i * 8192, int(i & 1) * 4});
        }
    }
    PageRole GetPageRole(unsigned) const override { return PageRole::Mapped; }
    bool Read(uint16_t a, uint16_t& v, int& w, unsigned flags) override { return PageMapRead(a, v, w, flags); }
    bool Write(uint16_t a, uint16_t v, int& w, unsigned flags) override {
        return PageMapWrite(a, v, w, flags & IOF_BYTE);
    }

private:
    uint8_t m_pages = 0;
};

// One bus, CPU and RAM per set of CPU options, built on first use and kept
// for the whole run: building the CPU's handler table for every input would
// leave the fuzzer a few dozen inputs a second. Each input resets the CPU
// and overwrites all of memory, so no input sees what the last one left.
struct Rig {
    CSystemBus bus;
    std::unique_ptr<CCPU> cpu;
    CFuzzRam* ram = nullptr;
};

Rig& RigFor(uint8_t settings) {
    static std::unique_ptr<Rig> rigs[64];
    std::unique_ptr<Rig>& r = rigs[settings & 63];
    if (!r) {
        CPUOptions opt;
        opt.emulateEIS = settings & 1;
        opt.emulateFIS = settings & 2;
        opt.emulateVM1G = settings & 4;
        opt.emulateFPU = settings & 8;
        opt.emulateCBug = settings & 16;
        opt.emulate177702 = settings & 32;
        r = std::make_unique<Rig>();
        r->cpu = std::make_unique<CCPU>(r->bus, opt);
        r->ram = static_cast<CFuzzRam*>(r->bus.AddDevice(std::make_unique<CFuzzRam>()));
        r->ram->Configure();
    }
    return *r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 20) {
        return 0;
    }
    Rig& rig = RigFor(data[0]);
    CCPU& cpu = *rig.cpu;
    CFuzzRam* ram = rig.ram;
    ram->SetPages(data[1]);
    cpu.BusReset();
    cpu.ResetCore();
    cpu.SelectTimingTables(data[0] & 64 ? MPI_BK0011M : MPI_BK001001);
    cpu.SetPSW(uint16_t(data[2] | (data[3] << 8)));
    for (int r = 0; r < 8; ++r) {
        cpu.SetRegister(r, uint16_t(data[4 + 2 * r] | (data[5 + 2 * r] << 8)));
    }
    const size_t n = std::min<size_t>(size - 20, ram->GetMemorySize());
    std::memcpy(ram->GetMemory(), data + 20, n);
    std::memset(ram->GetMemory() + n, 0, ram->GetMemorySize() - n);
    // A program that has run into unmapped memory mostly stays in the bus
    // error trap from then on; every bus error is a C++ exception, which
    // costs more than thousands of instructions, so an input ends after a
    // few of them.
    int busErrors = 0;
    for (int i = 0; i < 1500; ++i) {
        try {
            cpu.Step();
        } catch (const CExceptionHalt&) {
            cpu.RaiseBusError();
            if (++busErrors == 8) break;
        }
        if ((i & 255) == 0) {
            cpu.SetFlag(CPU_IRQ100_REQUEST, true);
            cpu.RequestInterrupt(060);
        }
    }
    return 0;
}
