// Speed of the debugger: a listing of the whole opcode space, and the cost
// of breakpoints to the running machine.
//
// 1. Every one of the 65536 instruction words disassembled once (with its
//    operand words), as the listing pane would draw it.
// 2. A BK-0010-01 from its real ROMs running a BASIC loop, unpaced, as in
//    bench_machine: without a debugger, with the debugger and no breakpoint,
//    and with ten breakpoints (five address and five memory breakpoints on
//    addresses the program never touches, so nothing stops it). Each is the
//    best of three interleaved runs, timed in the thread's processor time.
//
// Usage: bench_debugger [ROM folder] (default: the test-data ROM folder).
// The last line is "speed: <N>x real time" of the run with ten breakpoints.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/Text.h"
#include "bench/BenchSetup.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "debugger/Debugger.h"
#include "debugger/Disassembler.h"

namespace {
struct Flat : CDebugTarget {
    uint16_t mem[0100000] = {};
    uint16_t PeekWord(uint16_t a) const override { return mem[a >> 1]; }
    uint16_t GetRegister(int) const override { return 0; }
    uint16_t GetPSW() const override { return 0; }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of this thread: on a machine shared with other jobs it
// moves far less than the wall clock.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Listing() {
    InstructionTableOptions o;
    o.enableMMG = o.enableEIS = o.enableFIS = o.enableFPU = true;
    BuildInstructionTable(true, o);
    static Flat flat;
    for (unsigned i = 0; i < 0100000; ++i) flat.mem[i] = uint16_t(i * 2654435761u >> 16);
    DecodeContext c;
    c.Target = &flat;
    std::wstring text;
    uint16_t words[5];
    size_t chars = 0;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (unsigned op = 0; op < 0200000; ++op) {
            flat.mem[01000 >> 1] = uint16_t(op);
            DisassembleInstruction(c, 01000, text, words);
            chars += text.size();
        }
        best = std::min(best, Seconds(t0));
    }
    std::printf("listing: 65536 instruction words in %.1f ms (%.0f ns a line, %zu characters)\n", best * 1e3,
                best * 1e9 / 65536.0, chars / 5);
}

void Type(CPlatform& p, const char* text) {
    for (const char* c = text; *c; ++c) {
        p.PressKey(uint8_t(*c == '\n' ? 012 : *c));
        p.RunTicks(60000);
        p.ReleaseKeys();
        p.RunTicks(60000);
    }
}

// Emulated seconds per second of processor time of the BASIC loop.
double Machine(const std::filesystem::path& roms, int debuggerMode) {
    auto rom = [&](unsigned key, const char* file) { g_Config.ini.SetValueStringByID(40128, key, PathToWide(roms / file)); };
    rom(40059, "monit10.rom");
    rom(40062, "basic10_1.rom");
    rom(40063, "basic10_2.rom");
    rom(40064, "basic10_3.rom");
    g_Config.soundSampleRate = 44100;
    g_Config.emulate177702Behavior = true;
    g_Config.emulateCBug = true;

    CPlatform p;
    p.RebuildCpuTable();
    if (!p.CreateMachine(1)) {
        std::fprintf(stderr, "cannot create the BK-0010-01\n");
        return 0.0;
    }
    p.ApplySampleRate();
    if (!p.ResetMachine()) {
        std::fprintf(stderr, "the machine did not come up: a ROM did not load\n");
        return 0.0;
    }
    std::unique_ptr<CDebugger> dbg;
    if (debuggerMode > 0) {
        dbg = std::make_unique<CDebugger>(p);
    }
    p.RunTicks(3 * 3000000);
    Type(p, "10 FOR I=1 TO 30000\n20 PRINT I;\n30 NEXT I\nRUN\n");
    if (debuggerMode == 2) {
        for (int i = 0; i < 5; ++i) {
            dbg->AddAddressBreakpoint(uint16_t(0176000 + 2 * i));
            dbg->AddMemoryBreakpoint(uint16_t(0176100 + 2 * i), BPT_READ | BPT_WRITE | BPT_BYTE);
        }
    }
    const int64_t ticks = 30LL * 3000000;
    const double t0 = ThreadSeconds();
    const int64_t done = p.RunTicks(ticks);
    const double wall = ThreadSeconds() - t0;
    if (p.IsStoppedInDebugger()) {
        std::fprintf(stderr, "the machine stopped in the debugger\n");
    }
    return double(done) / 3000000.0 / wall;
}
}  // namespace

int main(int argc, char** argv) {
    if (bench::HelpAsked(argc, argv)) {
        std::puts("Usage: bench_debugger [ROM folder]\n"
                  "Times the 64K-word listing and a BK-0010-01 from monit10.rom and basic10_1..3.rom of the folder\n"
                  "with 0 and 10 breakpoints (default: " MOVRA_TESTDATA_DIR "/roms).");
        return 0;
    }
    const std::filesystem::path roms = argc > 1 ? std::filesystem::path(argv[1])
                                                : std::filesystem::path(MOVRA_TESTDATA_DIR) / "roms";
    if (!bench::AllReadable({roms / "monit10.rom", roms / "basic10_1.rom", roms / "basic10_2.rom", roms / "basic10_3.rom"})) {
        return 1;
    }
    Listing();
    // The best of three interleaved runs each, so that a busy machine
    // disturbs the three alike.
    double none = 0, zero = 0, ten = 0;
    for (int round = 0; round < 3; ++round) {
        none = std::max(none, Machine(roms, 0));
        zero = std::max(zero, Machine(roms, 1));
        ten = std::max(ten, Machine(roms, 2));
    }
    if (none <= 0 || zero <= 0 || ten <= 0) return 1;  // a machine did not run; said above
    std::printf("machine without a debugger: %.1fx real time\n", none);
    std::printf("machine, debugger with no breakpoint: %.1fx real time (%+.1f%%)\n", zero, (zero / none - 1) * 100);
    std::printf("machine, debugger with ten breakpoints: %.1fx real time (%+.1f%%)\n", ten, (ten / none - 1) * 100);
    std::printf("speed: %.1fx real time\n", ten);
    return 0;
}
