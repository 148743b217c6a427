// Speed of the whole machine as a user runs it: the emulator's screen (its
// pixel conversion, without a window) takes every visible line and the
// sound is mixed at 44100 Hz into an audio output that keeps nothing, so
// nothing paces the loop. `--headless` runs the same without screen and
// audio output, as the core runs in the tools; `--no-screen` keeps the
// sound and leaves the screen out, so the screen's own cost shows.
//
// Workloads (`--workload NAME`, default basic):
//   basic  a BK-0010-01 boots its ROMs to BASIC; a short BASIC loop that
//          prints is typed in and run for an emulated minute
//   mkdos  a BK-0010-01 with the 326 floppy controller boots MKDOS 2.10 from
//          a scratch copy of the image; 20 emulated seconds
//   rt11   a BK-0011M (4 MHz) with its floppy controller boots RT-11 from a
//          scratch copy of rt11v4_1.img and then idles at its date prompt;
//          60 emulated seconds (the boot itself takes 20 to 40)
//   smk512 the same on the BK-0011M with the SMK512 controller and its ROM
//          (40 emulated seconds: the ROM first waits for a hard disk)
//
// `--hdd` attaches a hard disk (an empty image of 10 MB with its identify
// header, made for the run) to the SMK512 as "HDD0", so the same workload
// shows what the drive and its worker thread cost.
//   bk11m, bk11m-azbk
//          a BK-0011M boots its ROMs to the system menu and waits there, on
//          its own or with the AZBK card added to the running machine once
//          the menu is up (so both time the same program; the card's video
//          runs every line and its registers sit in the I/O page); 20
//          emulated seconds after 3 of boot
//
// `--sound` attaches every sound device a BK-0011M configuration has (the
// speaker, the Covox, the Menestrel and both AY generators, all enabled
// with their filters) to the same output, to measure what they cost.
//
// Usage: see kUsage. `--seconds N` times N emulated seconds instead of the
// workload's own length. The last line is "speed: <N>x real time" (emulated
// seconds per wall second); the one before it gives emulated seconds per
// second of the process's CPU time. A ROM or disk image the workload needs
// that cannot be read stops the program with exit status 1 before anything
// runs.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/HDIHeader.h"
#include "bench/BenchSetup.h"
#include "base/Text.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "devices/azbk/AZBK.h"
#include "devices/floppy/FDDStd.h"
#include "devices/screen/ScreenCore.h"
#include "devices/sound/SoundDevices.h"

namespace {
constexpr const char* kUsage =
    "Usage: bench_machine [--headless | --no-screen] [--sound] [--hdd] [--workload NAME] [--seconds N]\n"
    "                     [test-data folder]\n"
    "Times the whole machine, unpaced. NAME: basic (default), mkdos, rt11, smk512, bk11m, bk11m-azbk.\n"
    "The test-data folder holds roms/ and disks/ (default: " MOVRA_TESTDATA_DIR ").\n";

// An audio output that takes every sample and keeps nothing.
class CNullAudio : public CAudioOutLink {
public:
    int SetSampleRate(int rate) override { return rate / 25; }
    void WriteSample(double left, double right) override {
        sum += left + right;
        ++count;
    }
    void WriteSamples(double left, double right, int64_t n) override {
        sum += double(n) * (left + right);
        count += uint64_t(n);
    }
    double sum = 0.0;
    uint64_t count = 0;
};

void SetRom(unsigned key, const std::filesystem::path& file) {
    g_Config.ini.SetValueStringByID(40128, key, PathToWide(file));
}

void Type(CPlatform& p, const char* text, int64_t ticksPerHalf) {
    for (const char* c = text; *c; ++c) {
        p.PressKey(uint8_t(*c == '\n' ? 012 : *c));
        p.RunTicks(ticksPerHalf);  // a frame or so for the ROM to take the key
        p.ReleaseKeys();
        p.RunTicks(ticksPerHalf);
    }
}

bool ScratchDisk(const bench::ScratchFolder& scratch, const std::filesystem::path& from, std::filesystem::path& to) {
    to = scratch / from.filename().string();
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", from.string().c_str(), ec.message().c_str());
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (bench::HelpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool headless = false;
    bool noScreen = false;
    bool sound = false;
    bool hdd = false;
    std::string workload = "basic";
    int secondsAsked = 0;  // the workload's own length unless given
    std::filesystem::path data = MOVRA_TESTDATA_DIR;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--no-screen") == 0) {
            noScreen = true;
        } else if (std::strcmp(argv[i], "--sound") == 0) {
            sound = true;
        } else if (std::strcmp(argv[i], "--hdd") == 0) {
            hdd = true;
        } else if (std::strcmp(argv[i], "--workload") == 0 && i + 1 < argc) {
            workload = argv[++i];
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            secondsAsked = std::atoi(argv[++i]);
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            data = argv[i];
        }
    }
    const bench::ScratchFolder scratch;
    if (!scratch.Ok()) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    const std::filesystem::path roms = data / "roms";
    std::vector<std::filesystem::path> needed;  // every file the workload reads
    // A ROM of the workload: set, and checked before the run.
    const auto NeedRom = [&needed](unsigned key, const std::filesystem::path& file) {
        SetRom(key, file);
        needed.push_back(file);
    };
    g_Config.soundSampleRate = 44100;
    g_Config.emulate177702Behavior = true;
    g_Config.emulateCBug = true;
    g_Config.emulateFDDIO = false;
    for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
    RegisterBusDevices();
    g_Config.programDir = scratch / "no-card";

    int model = 1;  // BK-0010-01
    std::filesystem::path diskSource, disk;  // the test-data image and its scratch copy
    std::filesystem::path basic11m;          // split into the scratch folder
    int64_t seconds = 60;
    if (workload == "basic") {
        NeedRom(40059, roms / "monit10.rom");
        NeedRom(40062, roms / "basic10_1.rom");
        NeedRom(40063, roms / "basic10_2.rom");
        NeedRom(40064, roms / "basic10_3.rom");
    } else if (workload == "mkdos") {
        model = 4;  // BK-0010-01 with the 326 controller
        NeedRom(40059, roms / "monit10.rom");
        NeedRom(40099, roms / "disk_326.rom");
        diskSource = data / "disks/MKDOS210.bkd";
        seconds = 20;
    } else if (workload == "rt11" || workload == "smk512" || workload == "bk11m" || workload == "bk11m-azbk") {
        // BK-0011M with its floppy controller, the SMK512, or the MSTD block
        model = workload == "rt11" ? 16 : workload == "smk512" ? 18 : 15;
        // The 16 KB BASIC image of the BK-0011M fills two 8 KB sockets.
        basic11m = roms / "basic11m_0.rom";
        needed.push_back(basic11m);
        SetRom(40078, scratch / "basic11m_lo.rom");  // "BK11M BASIC 2"
        SetRom(40079, scratch / "basic11m_hi.rom");  // "BK11M BASIC 3"
        NeedRom(40077, roms / "basic11m_1.rom");       // "BK11M BASIC 1"
        NeedRom(40076, roms / "b11m_ext.rom");
        NeedRom(40075, roms / "b11m_bos.rom");
        NeedRom(40080, roms / "b11m_mstd.rom");
        for (unsigned k : {40065u, 40066u, 40067u, 40068u}) SetRom(k, L"<empty>");
        if (workload == "rt11") NeedRom(40099, roms / "disk_326.rom");
        if (workload == "smk512") NeedRom(40102, roms / "disk_smk512_v205.rom");
        if (workload == "rt11" || workload == "smk512") diskSource = data / "disks/rt11v4_1.img";
        seconds = workload == "bk11m" || workload == "bk11m-azbk" ? 20 : workload == "smk512" ? 40 : 60;
    } else {
        std::fprintf(stderr, "unknown workload %s (basic, mkdos, rt11, smk512, bk11m, bk11m-azbk)\n", workload.c_str());
        return 1;
    }
    if (!diskSource.empty()) needed.push_back(diskSource);
    if (!bench::AllReadable(needed)) {
        std::fprintf(stderr, "the %s workload cannot run without these files (test-data folder %s)\n", workload.c_str(),
                     data.string().c_str());
        return 1;
    }
    if (!diskSource.empty() && !ScratchDisk(scratch, diskSource, disk)) return 1;
    if (!basic11m.empty()) {
        std::FILE* f = std::fopen(basic11m.string().c_str(), "rb");
        std::vector<char> b(16384);
        const size_t got = f ? std::fread(b.data(), 1, b.size(), f) : 0;
        if (f) std::fclose(f);
        if (got != b.size()) {
            std::fprintf(stderr, "%s is not the 16 KB BASIC image\n", basic11m.string().c_str());
            return 1;
        }
        std::FILE* o = std::fopen((scratch / "basic11m_lo.rom").string().c_str(), "wb");
        std::FILE* p = std::fopen((scratch / "basic11m_hi.rom").string().c_str(), "wb");
        if (!o || !p) return 1;
        std::fwrite(b.data(), 1, 8192, o);
        std::fwrite(b.data() + 8192, 1, 8192, p);
        std::fclose(o);
        std::fclose(p);
    }
    if (secondsAsked > 0) seconds = secondsAsked;
    if (!disk.empty()) g_Config.SetDriveImage(0, disk);
    std::filesystem::path hddImage;
    g_Config.SetHDDImage(0, WideToPath(L"<empty>"));
    g_Config.SetHDDImage(1, WideToPath(L"<empty>"));
    if (hdd) {
        hddImage = scratch / "hdd.hdi";
        const HdiGeometry g{306, 4, 17};
        std::vector<char> header(kHdiHeaderSize);
        FillHdiHeader(g, reinterpret_cast<uint8_t*>(header.data()), L"BK-BENCH0000000");
        std::FILE* f = std::fopen(hddImage.string().c_str(), "wb");
        if (!f) return 1;
        std::fwrite(header.data(), 1, header.size(), f);
        std::fclose(f);
        std::filesystem::resize_file(hddImage, kHdiHeaderSize + uint64_t(g.cylinders) * g.heads * g.sectors * 512);
        g_Config.SetHDDImage(0, hddImage);
    }

    CPlatform& p = g_Platform;
    CScreenCore screen;
    CNullAudio audio;
    std::unique_ptr<CSoundDevices> devices;
    if (sound) {
        g_Config.speakerEnabled = g_Config.speakerFilterEnabled = true;
        g_Config.covoxEnabled = g_Config.covoxFilterEnabled = true;
        g_Config.menestrelEnabled = g_Config.menestrelFilterEnabled = true;
        g_Config.ay8910Enabled = g_Config.secondAY8910Enabled = g_Config.ay8910FilterEnabled = true;
        devices = std::make_unique<CSoundDevices>(p.DeviceContext());
        p.SetAudioOut(nullptr);
    }
    if (!headless) {
        if (!noScreen) p.SetScreen(&screen);
        p.SetAudioOut(&audio);
    }
    p.RebuildCpuTable();
    if (!p.CreateMachine(model)) {
        std::fprintf(stderr, "cannot create machine %d\n", model);
        return 1;
    }
    p.ApplySampleRate();
    p.ApplySoundConfig();
    if (!p.ResetMachine()) {
        std::fprintf(stderr, "the machine did not come up: a ROM did not load\n");
        return 1;
    }
    const int64_t hz = p.GetCurrentFrequency();
    if (workload == "basic") {
        p.RunTicks(3 * hz);  // boot to BASIC's "Ok"
        Type(p, "10 FOR I=1 TO 30000\n20 PRINT I;\n30 NEXT I\nRUN\n", 60000);
    } else if (workload == "mkdos") {
        p.RunTicks(hz);
        Type(p, "S160000\n", 60000);
    }
    // rt11: the BK-0011M's system ROM boots from drive A by itself; the
    // timed run is the boot and the idle system after it.
    if (workload == "bk11m" || workload == "bk11m-azbk") {
        p.RunTicks(3 * hz);  // the system menu, waiting for a key
        // The card joins the running machine, so both runs time the same
        // program; without a card folder its reset takes only the screen.
        if (workload == "bk11m-azbk") {
            if (!p.AddDevice(MPI_AZBK) || !p.GetBus().GetDevice(p.GetBus().GetDeviceCount() - 1)->Reset(0)) {
                std::fprintf(stderr, "cannot add the AZBK card\n");
                return 1;
            }
        }
    }

    const int64_t ticks = seconds * hz;
    auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    const double cpu0 = cpuNow();
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t done = p.RunTicks(ticks);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuNow() - cpu0;
    const double emulated = double(done) / double(hz);
    std::printf("%s%s, %s%s: emulated %.1f s in %.3f s wall, %llu frames, %llu screen frames, %llu samples, PC %06o\n",
                workload.c_str(), hdd ? " with a hard disk" : "", headless ? "headless" : noScreen ? "sound only" : "screen and sound",
                sound ? ", all sound devices" : "", emulated, wall,
                (unsigned long long)p.GetFrameCount(), (unsigned long long)screen.TakeFrameCount(),
                (unsigned long long)audio.count, unsigned(p.GetCPU().GetPC()));
    p.SetScreen(nullptr);
    p.SetAudioOut(nullptr);
    p.RemoveAllDevices();
    devices.reset();
    // On a shared machine the process's own CPU time shows the speed with
    // less of the other processes' noise.
    std::printf("cpu speed: %.1fx per CPU second\n", emulated / cpu);
    std::printf("speed: %.1fx real time\n", emulated / wall);
    return 0;
}
