// Any memory contents, registers, PSW and CPU settings: the CPU must only
// trap, report bus errors or enter HALT mode, never misbehave on the host.
//
// Input: byte 0 the settings, byte 1 which 8 KB pages answer, bytes 2-3 the
// PSW, bytes 4-19 R0-R7, then memory from address 0.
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
    using CBKMPIDevice::ReadByte;
    using CBKMPIDevice::ReadWord;
    using CBKMPIDevice::WriteByte;
    using CBKMPIDevice::WriteWord;
    explicit CFuzzRam(uint8_t pages) : m_pages(pages) {}
    void MakeMemoryMap() override {
        for (unsigned i = 0; i < 8; ++i) {
            const bool on = (m_pages >> i) & 1;
            SetMemMapEntry(i, MemMapEntry{on, on && i < 6, i, i * 8192, int(i & 1) * 4});
        }
    }
    PageRole GetPageRole(unsigned) const override { return PageRole::Mapped; }
    bool ReadByte(uint16_t a, uint8_t& v, int& w) override { return PageMapReadByte(a, v, w); }
    bool ReadWord(uint16_t a, uint16_t& v, int& w) override { return PageMapReadWord(a, v, w); }
    bool WriteByte(uint16_t a, uint8_t v, int& w) override { return PageMapWriteByte(a, v, w, false); }
    bool WriteWord(uint16_t a, uint16_t v, int& w) override { return PageMapWriteWord(a, v, w, false); }

private:
    uint8_t m_pages;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 20) {
        return 0;
    }
    CPUOptions opt;
    opt.emulateEIS = data[0] & 1;
    opt.emulateFIS = data[0] & 2;
    opt.emulateVM1G = data[0] & 4;
    opt.emulateFPU = data[0] & 8;
    opt.emulateCBug = data[0] & 16;
    opt.emulate177702 = data[0] & 32;
    CSystemBus bus;
    CCPU cpu(bus, opt);
    auto* ram = static_cast<CFuzzRam*>(bus.AddDevice(std::make_unique<CFuzzRam>(data[1])));
    ram->Configure();
    cpu.SelectTimingTables(data[0] & 64 ? MPI_BK0011M : MPI_BK001001);
    cpu.SetPSW(uint16_t(data[2] | (data[3] << 8)));
    for (int r = 0; r < 8; ++r) {
        cpu.SetRegister(r, uint16_t(data[4 + 2 * r] | (data[5 + 2 * r] << 8)));
    }
    const size_t n = std::min<size_t>(size - 20, ram->GetMemorySize());
    std::memcpy(ram->GetMemory(), data + 20, n);
    for (int i = 0; i < 1500; ++i) {
        try {
            cpu.Step();
        } catch (const CExceptionHalt&) {
            cpu.RaiseBusError();
        }
        if ((i & 255) == 0) {
            cpu.SetFlag(CPU_IRQ100_REQUEST, true);
            cpu.RequestInterrupt(060);
        }
    }
    return 0;
}
