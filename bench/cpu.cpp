// Speed of the CPU alone on a RAM-only BK-0010 machine.
//
// The program is a mix of what BK code does most: block copies with
// autoincrement and SOB, a subroutine called with JSR/RTS that shifts, adds
// and tests bits, a byte loop summing memory with MOVB/ADD/BIC/CMP and a
// conditional branch, and the 50 Hz frame interrupt served by a handler that
// counts and returns with RTI. One benchmark iteration runs one emulated
// second (3,000,000 ticks of a 3 MHz BK-0010). The result is the emulated
// instructions per second and the ratio of emulated to host time; the last
// line is "speed: <N>x real time".
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
#define MOVRA_HAVE_GBENCH 1
#endif

#include "core/BKMPIDevice.h"
#include "core/CPU.h"
#include "core/ExceptionHalt.h"
#include "core/SystemBus.h"

namespace {
constexpr long long kTicksPerSecond = 3000000;  // BK-0010 clock
constexpr long long kTicksPerFrame = 61440;     // 320 lines of 64 us

class CBenchRam : public CBKMPIDevice {
public:
    MPIDeviceID GetDeviceID() const override { return MPI_BK001001; }
    void MakeMemoryMap() override {
        for (unsigned i = 0; i < 8; ++i) SetMemMapEntry(i, MemMapEntry{true, true, i, i * 8192, 0});
    }
    PageRole GetPageRole(unsigned) const override { return PageRole::Mapped; }
    bool Read(uint16_t a, uint16_t& v, int& w, unsigned flags) override { return PageMapRead(a, v, w, flags); }
    bool Write(uint16_t a, uint16_t v, int& w, unsigned flags) override {
        return PageMapWrite(a, v, w, flags & IOF_BYTE);
    }
    void Poke(uint16_t a, uint16_t v) {
        GetMemory()[a] = uint8_t(v);
        GetMemory()[a + 1] = uint8_t(v >> 8);
    }
};

// A few lines of assembly, with branch offsets worked out from labels.
struct CAsm {
    explicit CAsm(uint16_t org) : org(org) {}
    uint16_t Here() const { return uint16_t(org + 2 * words.size()); }
    void Emit(std::initializer_list<uint16_t> ws) { words.insert(words.end(), ws); }
    void Branch(uint16_t opcode, uint16_t target) {
        const int off = (int(target) - int(Here() + 2)) / 2;
        words.push_back(uint16_t(opcode | (off & 0377)));
    }
    void Sob(int reg, uint16_t target) {
        const int off = (int(Here() + 2) - int(target)) / 2;
        words.push_back(uint16_t(0077000 | (reg << 6) | (off & 077)));
    }
    uint16_t org;
    std::vector<uint16_t> words;
};

struct CMachine {
    CSystemBus bus;
    CCPU cpu{bus};
    CBenchRam* ram = nullptr;

    CMachine() {
        ram = static_cast<CBenchRam*>(bus.AddDevice(std::make_unique<CBenchRam>()));
        ram->Configure();
        cpu.SelectTimingTables(ram);

        CAsm sub(02000);  // R0 = R3 * 2 + 10, made odd, stored
        sub.Emit({0010300, 0006300, 0062700, 000012, 0032700, 000001});
        sub.Emit({0001401, 0005200, 0010037, 030000, 0000207});

        CAsm irq(03000);  // frame interrupt: count it
        irq.Emit({0005237, 031000, 0000002});

        CAsm m(01000);
        const uint16_t start = m.Here();
        m.Emit({0012700, 004000, 0012701, 020000, 0012702, 000100});
        const uint16_t copy = m.Here();
        m.Emit({0012021});
        m.Sob(2, copy);
        m.Emit({0012703, 000040});
        const uint16_t calls = m.Here();
        m.Emit({0004737, 002000, 0005303});
        m.Branch(0001000, calls);  // BNE
        m.Emit({0005004, 0012705, 004000});
        const uint16_t sum = m.Here();
        m.Emit({0112500, 0060004, 0042704, 0177400, 0020527, 004200});
        m.Branch(0103400, sum);  // BLO
        m.Emit({0005237, 031002});
        m.Branch(0000400, start);  // BR

        for (const CAsm* a : {&sub, &irq, &m}) {
            for (size_t i = 0; i < a->words.size(); ++i) ram->Poke(uint16_t(a->org + 2 * i), a->words[i]);
        }
        ram->Poke(0100, 03000);
        ram->Poke(0102, 0);
        cpu.SetPC(01000);
        cpu.SetRegister(6, 0776);
        cpu.SetPSW(0);
    }

    // Runs the ticks as the emulation loop would; returns the instructions.
    long long Run(long long ticks, long long& nextFrame, long long& now) {
        long long steps = 0;
        const long long end = now + ticks;
        while (now < end) {
            int32_t t;
            try {
                t = cpu.StepUnwatched();  // the loop's step while no step report is armed
            } catch (const CExceptionHalt&) {
                cpu.RaiseBusError();
                t = 64;
            }
            now += t > 0 ? t : 1;
            ++steps;
            if (now >= nextFrame) {
                nextFrame += kTicksPerFrame;
                cpu.SetFlag(CPU_IRQ100_REQUEST, true);
            }
        }
        return steps;
    }
};

double g_speed = 0;
double g_ips = 0;

#ifdef MOVRA_HAVE_GBENCH
void BM_CpuRamMix(benchmark::State& state) {
    CMachine m;
    long long nextFrame = kTicksPerFrame, now = 0, steps = 0, ticks = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        steps += m.Run(kTicksPerSecond, nextFrame, now);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ticks += kTicksPerSecond;
    }
    g_ips = double(steps) / seconds;
    g_speed = (double(ticks) / kTicksPerSecond) / seconds;
    state.counters["instr_per_s"] = g_ips;
    state.counters["x_real_time"] = g_speed;
}
BENCHMARK(BM_CpuRamMix)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif
}  // namespace

int main(int argc, char** argv) {
#ifdef MOVRA_HAVE_GBENCH
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#else
    (void)argc, (void)argv;
    CMachine m;
    long long nextFrame = kTicksPerFrame, now = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const long long steps = m.Run(10 * kTicksPerSecond, nextFrame, now);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_ips = double(steps) / s;
    g_speed = 10.0 / s;
#endif
    std::printf("emulated instructions per second: %.0f\n", g_ips);
    std::printf("speed: %.1fx real time\n", g_speed);
    return 0;
}
