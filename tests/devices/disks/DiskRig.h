#pragma once
// Machines with the paged, Samara and OPTOK controllers for the tests: the
// configuration of the machine table, the board's ROMs real or none, the
// controller's ROM real (SMK512), a tagged stand-in, or none.
#include <gtest/gtest.h>

#include "config/MSF.h"
#include "devices/BusDevices.h"
#include "devices/floppy/FDDStd.h"
#include "tests/core/bk11/Bk11Rig.h"
#include "tests/devices/floppy/FloppyTestUtil.h"

namespace disktest {

using machine::Machine;

// A private folder removed at the end; each one of a test its own.
using testtmp::ScratchDir;

// Configuration indexes of the machine table.
enum : int {
    kBK001001_FDD = 4,
    kBK001001_A16M = 5,
    kBK001001_SMK512 = 6,
    kBK001001_SAMARA = 7,
    kBK001001_OPTOK = 8,
    kBK0011_A16M = 12,
    kBK0011_SMK512 = 13,
    kBK0011_SAMARA = 14,
    kBK0011M_A16M = 17,
    kBK0011M_SMK512 = 18,
    kBK0011M_SAMARA = 19,
};

// "Rom modules" keys of the controllers.
enum : unsigned {
    KEY_FDD_A16M = 40100,
    KEY_FDD_SAMARA = 40101,
    KEY_FDD_SMK512 = 40102,
    KEY_BK10_OPTOK = 41013,
};

inline std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    const auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) { floppytest::Write(p, b); }

inline bool Restore(CPlatform& p, const std::filesystem::path& file) {
    CMSFManager msf;
    if (!msf.OpenFile(file, true)) return false;
    return p.RestoreMachine(msf);
}

struct DiskOptions {
    bool controllerRom = false;   // a 4 KB stand-in ROM of 0125252 words
    bool realBoardRoms = false;   // the board's real ROMs (else none)
    bool realSMKRom = false;      // the real SMK512 ROM
    const char* floppy = nullptr; // a scratch copy of this test-data disk in drive A
    std::filesystem::path hdd0 = {};   // the "HDD0" image
    std::filesystem::path hdd1 = {};   // the "HDD1" image
};

struct DiskMachine {
    bool registered = (RegisterBusDevices(), true);
    ScratchDir dir;
    std::unique_ptr<Machine> m;
    std::filesystem::path floppy;

    explicit DiskMachine(int config, DiskOptions o) {
        const bool bk11 = config >= 10;
        if (bk11) {
            o.realBoardRoms ? bk11::UseRealBK11MRoms(dir.path()) : bk11::UseTaggedBK11Roms(dir.path());
        }
        std::wstring rom = L"<empty>";
        if (o.controllerRom) {
            std::vector<uint8_t> b(4096);
            for (size_t i = 0; i < b.size(); i += 2) {
                b[i] = 0252;
                b[i + 1] = 0252;
            }
            floppytest::Write(dir / "ctl.rom", b);
            rom = PathToWide(dir / "ctl.rom");
        }
        if (!o.realBoardRoms) machine::UseNoRoms();
        else machine::UseRealRoms();
        for (unsigned k : {KEY_FDD_A16M, KEY_FDD_SAMARA, KEY_FDD_SMK512, KEY_BK10_OPTOK}) {
            machine::SetRomKey(k, rom);
        }
        if (o.realSMKRom) {
            machine::SetRomKey(KEY_FDD_SMK512, machine::Rom("disk_smk512_v205.rom"));
        }
        // The settings as the program holds them after its start, loaded
        // once, so that a state file's settings block comes back the same.
        for (const IniPathEntry* r = g_RomModules; r->key; ++r) {
            *r->value = g_Config.ini.GetValueStringByID(machine::KEY_ROM_SECTION, r->key, r->def);
        }
        g_Config.SaveConfig();
        g_Config.LoadConfig(true, true);
        for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
        for (int i = 0; i < 2; ++i) {
            const auto& h = i ? o.hdd1 : o.hdd0;
            g_Config.SetHDDImage(i, h.empty() ? WideToPath(L"<empty>") : h);
        }
        if (o.floppy) {
            floppy = dir.Copy(std::string("disks/") + o.floppy, "a.img");
            g_Config.SetDriveImage(0, floppy);
        }
        m = std::make_unique<Machine>(config, o.realBoardRoms);
    }
    ~DiskMachine() {
        m.reset();
        for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
        for (int i = 0; i < 2; ++i) g_Config.SetHDDImage(i, WideToPath(L"<empty>"));
    }
    template <class T>
    T& Controller() {
        return Controller<T>(*m->p);
    }
    template <class T>
    static T& Controller(CPlatform& p) {
        T* c = dynamic_cast<T*>(p.GetFDD());
        if (!c) throw std::runtime_error("no controller of that class");
        return *c;
    }
};

// The picture of the board's screen page, 512 x 256, one byte a pixel.
inline std::vector<uint8_t> BoardScreen(CPlatform& p) {
    CBK001001& b = *p.GetBoard();
    const uint32_t base = b.GetDeviceID() >= MPI_BK0011 ? uint32_t(b.GetScreenPage()) * 16384 : 040000;
    const uint8_t* mem = b.GetMemory() + base;
    std::vector<uint8_t> px(512 * 256);
    for (int y = 0; y < 256; ++y)
        for (int xb = 0; xb < 64; ++xb)
            for (int bit = 0; bit < 8; ++bit)
                px[size_t(y * 512 + xb * 8 + bit)] = (mem[y * 64 + xb] >> bit) & 1 ? 255 : 0;
    return px;
}

inline uint64_t PixelHash(const std::vector<uint8_t>& px) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : px) h = (h ^ b) * 1099511628211ull;
    return h;
}

// MOVRA_SCREEN_DIR=folder keeps the pictures a test looks at.
inline void Shot(CPlatform& p, const std::string& name) {
    if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) {
        machine::WritePGM(std::filesystem::path(dir) / (name + ".pgm"), BoardScreen(p));
    }
}

}  // namespace disktest
