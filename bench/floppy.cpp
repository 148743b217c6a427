// Speed of a BK-0010-01 with the standard floppy controller while its ROM
// boots MKDOS 2.10 from an image through the registers: the word clock runs
// 15,625 times an emulated second whenever the motor turns, and the CPU
// polls the controller for every word. The image is a scratch copy.
// The last line is "speed: <N>x real time" (emulated seconds per wall second).
//
// Usage: bench_floppy [test-data folder]; without the ROMs or the image
// there it says which file it cannot read and exits with status 1.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/Config.h"
#include "core/Platform.h"
#include "base/Text.h"
#include "bench/BenchSetup.h"
#include "devices/BusDevices.h"
#include "devices/floppy/FDDStd.h"

namespace {
void SetRom(unsigned key, const std::filesystem::path& file) {
    g_Config.ini.SetValueStringByID(40128, key, PathToWide(file));
}

void Type(CPlatform& p, const char* text) {
    for (const char* c = text; *c; ++c) {
        p.PressKey(uint8_t(*c == '\n' ? 012 : *c));
        p.RunTicks(60000);
        p.ReleaseKeys();
        p.RunTicks(60000);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (bench::HelpAsked(argc, argv)) {
        std::puts("Usage: bench_floppy [test-data folder]\n"
                  "Times a BK-0010-01 booting MKDOS from roms/ and disks/MKDOS210.bkd of the folder\n"
                  "(default: " MOVRA_TESTDATA_DIR ").");
        return 0;
    }
    const std::filesystem::path data = argc > 1 ? std::filesystem::path(argv[1])
                                                : std::filesystem::path(MOVRA_TESTDATA_DIR);
    if (!bench::AllReadable({data / "roms/monit10.rom", data / "roms/disk_326.rom", data / "disks/MKDOS210.bkd"})) {
        return 1;
    }
    SetRom(40059, data / "roms/monit10.rom");
    SetRom(40099, data / "roms/disk_326.rom");
    const bench::ScratchFolder scratch;
    const auto image = scratch / "floppy.img";
    std::error_code ec;
    std::filesystem::copy_file(data / "disks/MKDOS210.bkd", image, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy the disk image: %s\n", ec.message().c_str());
        return 1;
    }
    g_Config.SetDriveImage(0, image);
    g_Config.soundSampleRate = 44100;
    g_Config.emulateFDDIO = false;
    RegisterBusDevices();

    CPlatform& p = g_Platform;
    p.RebuildCpuTable();
    if (!p.CreateMachine(4)) {  // BK-0010-01 with the controller
        std::fprintf(stderr, "cannot create the BK-0010-01 with the floppy controller\n");
        return 1;
    }
    p.ApplySampleRate();
    if (!p.ResetMachine()) {
        std::fprintf(stderr, "the machine did not come up: a ROM did not load\n");
        return 1;
    }
    p.RunTicks(3000000);
    Type(p, "S160000\n");

    const int64_t ticks = 20LL * 3000000;  // the boot and the shell's first seconds
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t done = p.RunTicks(ticks);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double emulated = double(done) / 3000000.0;
    p.RemoveAllDevices();
    std::printf("emulated: %.1f s in %.3f s wall\n", emulated, wall);
    std::printf("speed: %.1fx real time\n", emulated / wall);
    return 0;
}
