#pragma once
// A BK-0011M board that records what the AZBK card asks of it, the card on
// the same bus, and a stand-in for the card's service controller that puts
// a start ROM into card memory as the card folder would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "common/RecordingHost.h"
#include "base/StringIds.h"
#include "config/Config.h"
#include "core/BK0011.h"
#include "core/DeviceFactory.h"
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "devices/azbk/AZBK.h"

namespace azbktest {

// The board keeps a log of the ROM and RAM switches the card makes.
class CRecordingBoard : public CBK0011M {
public:
    using CBK0011M::CBK0011M;
    static std::string& Log() {
        static std::string log;
        return log;
    }
    void DisableUpperRom(bool hide) override {
        Log() += std::string("upper") + (hide ? "1 " : "0 ");
        CBK0011M::DisableUpperRom(hide);
    }
    void DisableMonitorRom(bool hide) override {
        Log() += std::string("monitor") + (hide ? "1 " : "0 ");
        CBK0011M::DisableMonitorRom(hide);
    }
    void DisableSystemRom(bool hide) override {
        Log() += std::string("system") + (hide ? "1 " : "0 ");
        CBK0011M::DisableSystemRom(hide);
    }
    void SelectExtRom(bool on) override {
        Log() += std::string("ext") + (on ? "1 " : "0 ");
        CBK0011M::SelectExtRom(on);
    }
    void UpdateRamMap() override {
        Log() += "ram ";
        CBK0011M::UpdateRamMap();
    }
};

// A scratch program folder with the card folder "AZBK" in it: "az.ini"
// and the card's start ROM (card page 0100), removed at the end.
struct CardFolder {
    std::filesystem::path root;
    explicit CardFolder(const std::vector<uint8_t>& rom, bool present = true, const std::string& extraIni = "") {
        static int serial = 0;
        root = std::filesystem::temp_directory_path() /
               ("movra-azbk-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        if (!present) return;
        const std::filesystem::path card = root / "AZBK";
        std::filesystem::create_directories(card);
        std::ofstream(card / "start.rom", std::ios::binary).write(reinterpret_cast<const char*>(rom.data()),
                                                                   std::streamsize(rom.size()));
        std::ofstream(card / "az.ini") << "[ROM]\r\nR0=start.rom\r\n" << extraIni;
    }
    ~CardFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

inline std::unique_ptr<CBKMPIDevice> MakeRecordingBoard(CDeviceContext& m) { return std::make_unique<CRecordingBoard>(m); }
inline std::unique_ptr<CBKMPIDevice> MakeBK0011M(CDeviceContext& m) { return std::make_unique<CBK0011M>(m); }

// The board with no ROM images (the card's start ROM is all that runs).
inline void NoBoardRoms() {
    for (unsigned key : {IDS_KEY_BK11M_MONITOR_BOS, IDS_KEY_BK11M_MONITOR_EXT, IDS_KEY_BK11M_BASIC1,
                         IDS_KEY_BK11M_BASIC2, IDS_KEY_BK11M_BASIC3, IDS_KEY_BK11_OPTIONAL_PAGE12_1,
                         IDS_KEY_BK11_OPTIONAL_PAGE12_2, IDS_KEY_BK11_OPTIONAL_PAGE13_1,
                         IDS_KEY_BK11_OPTIONAL_PAGE13_2}) {
        g_Config.ini.SetValueStringByID(IDS_SECTION_ROM_MODULES, key, L"<empty>");
    }
}

// A recording BK-0011M board and the card, reset with a start ROM of
// `rom` (by default the words 0170000, 0170002, ... = their addresses).
struct CardMachine {
    CRecordingHost host;
    ScopedHost scoped{host};
    std::unique_ptr<CardFolder> folder;
    std::unique_ptr<CPlatform> p;
    CAZBK* card = nullptr;

    explicit CardMachine(std::vector<uint8_t> rom = {}, bool present = true, const std::string& extraIni = "") {
        g_Config.azWin1Off = false;
        g_Config.az037Off = false;
        g_Config.lowRamFlag = false;
        g_Config.cpuStartAddress = 0;
        g_Config.showDialogOnAccessViolation = false;
        g_Config.pauseCPUAfterStart = false;
        NoBoardRoms();
        if (rom.empty()) {
            for (uint32_t a = 0170000; a < 0200000; a += 2) {
                rom.push_back(uint8_t(a));
                rom.push_back(uint8_t(a >> 8));
            }
        }
        folder = std::make_unique<CardFolder>(rom, present, extraIni);
        g_Config.programDir = folder->root;
        RegisterBusDevices();
        RegisterDeviceCreator(MPI_BK0011M, &MakeRecordingBoard);
        p = std::make_unique<CPlatform>();
        p->ApplyCpuOptions();
        p->RebuildCpuTable();
        EXPECT_TRUE(p->AddDevice(MPI_BK0011M));
        EXPECT_TRUE(p->AddDevice(MPI_AZBK));
        RegisterDeviceCreator(MPI_BK0011M, &MakeBK0011M);
        card = dynamic_cast<CAZBK*>(p->GetAZBK());
        p->ApplySampleRate();
        CRecordingBoard::Log().clear();
        EXPECT_TRUE(p->ResetMachine());
    }
    ~CardMachine() {
        p->StopEmulation();
        p.reset();
        g_Config.lowRamFlag = false;
        g_Config.programDir.clear();
    }
    uint16_t Read(uint16_t addr) {
        uint16_t v = 0;
        card->ReadWord(addr, v);
        return v;
    }
    bool Write(uint16_t addr, uint16_t v) { return card->WriteWord(addr, v); }
    std::string Log() { return CRecordingBoard::Log(); }
};

}  // namespace azbktest
