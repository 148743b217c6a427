#pragma once
// A BK-0010-01 with a standard floppy controller and the real ROMs, its
// drive A on a scratch copy of a real disk image.
#include <gtest/gtest.h>

#include "devices/BusDevices.h"
#include "devices/floppy/FDDStd.h"
#include "tests/core/machine/MachineRig.h"
#include "tests/devices/floppy/FloppyTestUtil.h"

namespace floppytest {

using namespace machine;

inline constexpr int kBK001001 = 1;
inline constexpr int kBK001001FDD = 4;
inline constexpr unsigned kKeyKngmd = 40099;
inline constexpr unsigned kKeyKngmd253 = 40103;

struct FloppyMachine {
    bool registered = (RegisterBusDevices(), true);
    floppytest::ScratchDir dir;
    std::filesystem::path image;
    std::unique_ptr<Machine> m;

    // The BK-0010-01 with the 326 controller and 16 KB of RAM, or (253) the
    // plain BK-0010-01 with the 253 controller added.
    FloppyMachine(const char* disk, bool emulateIO, bool rom253 = false) {
        image = dir.Copy(std::string("disks/") + disk, "boot.img");
        SetRomKey(kKeyKngmd, Rom("disk_326.rom"));
        SetRomKey(kKeyKngmd253, Rom("disk_253.rom"));
        g_Config.SetDriveImage(0, image);
        for (int i = 1; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
        if (rom253) {
            m = std::make_unique<Machine>(kBK001001);
            m->p->RemoveAllDevices();
            EXPECT_TRUE(m->p->AddDevice(MPI_BK001001));
            EXPECT_TRUE(m->p->AddDevice(MPI_FDD_STD253));
            EXPECT_TRUE(m->p->ResetMachine());
        } else {
            m = std::make_unique<Machine>(kBK001001FDD);
        }
        g_Config.emulateFDDIO = emulateIO;
    }
    ~FloppyMachine() {
        m.reset();
        g_Config.emulateFDDIO = false;
        for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
    }
    void Type(const char* text) {
        for (const char* c = text; *c; ++c) {
            m->p->PressKey(uint8_t(*c == '\n' ? 012 : *c));
            m->RunSeconds(0.06);
            m->p->ReleaseKeys();
            m->RunSeconds(0.06);
        }
    }
};

inline void Shot(CPlatform& p, const std::string& name) {
    if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) {
        WritePGM(std::filesystem::path(dir) / (name + ".pgm"), ScreenPixels(p));
    }
}


}  // namespace floppytest
