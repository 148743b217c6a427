// Each of the 21 configurations built and started the way the
// configuration commands do it, on the ROM dumps of the test data. Those
// whose ROMs are all there must boot to the point where the system ROM has
// taken over the keyboard vector; the others (the test data lacks the
// BK-0011 set, FOCAL 084, the A16M, Samara and OPTOK controller ROMs) are built
// and run, each with one message that names exactly the ROM modules not
// there.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/StringTable.h"
#include "base/Text.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "devices/floppy/FDDPaged.h"
#include "devices/floppy/FDDSamara.h"
#include "devices/floppy/FDDStd.h"
#include "shell/ShellController.h"

namespace {

struct ConfigurationsTest : ::testing::Test {
    void SetUp() override {
        REQUIRE_TESTDATA("roms/b11m_bos.rom");
        std::filesystem::create_directories(dir);
        host.programFolder = dir;
        g_Config.InitConfig(L"movra.ini");
        const std::filesystem::path roms = testdata::Path("roms");
        auto rom = [&](unsigned key, const std::filesystem::path& file) {
            g_Config.ini.SetValueStringByID(40128, key, PathToWide(file));
        };
        rom(40059, roms / "monit10.rom");
        rom(40060, roms / "focal.rom");
        rom(40061, roms / "tests.rom");
        rom(40062, roms / "basic10_1.rom");
        rom(40063, roms / "basic10_2.rom");
        rom(40064, roms / "basic10_3.rom");
        rom(40075, roms / "b11m_bos.rom");
        rom(40076, roms / "b11m_ext.rom");
        rom(40080, roms / "b11m_mstd.rom");
        rom(40077, roms / "basic11m_1.rom");
        // The BK-0011M BASIC's 16 KB dump fills two 8 KB sockets.
        const auto basic = testdata::ReadAll(roms / "basic11m_0.rom");
        ASSERT_EQ(basic.size(), 16384u);
        for (int half = 0; half < 2; ++half) {
            const std::filesystem::path f = dir / (half ? "basic11m_0b.rom" : "basic11m_0a.rom");
            std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(basic.data() + half * 8192), 8192);
            rom(half ? 40079 : 40078, f);
        }
        rom(40099, roms / "disk_326.rom");
        rom(40103, roms / "disk_253.rom");
        rom(40102, roms / "disk_smk512_v205.rom");
        g_Config.pauseCPUAfterStart = false;
        RegisterBusDevices();
    }
    void TearDown() override {
        p.StopEmulation();
        p.RemoveAllDevices();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("movra_configs_" + std::to_string(::getpid()));
    CRecordingHost host;
    ScopedHost scoped{host};
    CPlatform p;
    CShellFrame frame;
    CShellController ctl{p, frame};
};

TEST_F(ConfigurationsTest, EveryConfigurationStartsAndThoseWithTheirRomsBoot) {
    struct Case {
        int index;
        int frequency;
        std::vector<const char*> missing;  // files the test data lacks (ROMs, the card's microSD image)
        std::vector<const char*> keys = {};  // and their modules
    };
    const std::vector<const char*> bk11 = {"bk11_201_bos", "bk11_202_ext", "bk11_198_basic1"};
    const std::vector<const char*> bk11Keys = {"BK11 Monitor BOS", "BK11 Monitor EXT", "BK11 Basic1"};
    const Case cases[] = {
        {0, 3000000, {"bk10_084_focal"}, {"BK10 Focal_84"}},
        {1, 3000000, {}, {}},
        {2, 3000000, {}, {}},
        {3, 3000000, {}, {}},
        {4, 3000000, {}, {}},
        {5, 3000000, {"DISK_A16M"}, {"FDD A16M"}},
        {6, 3000000, {}, {}},
        {7, 3000000, {"DISK_SAMARA"}, {"FDD Samara"}},
        {8, 3000000, {"DISK_OPTOK"}, {"BK10 Optok"}},
        {9, 3000000, {"microSD"}, {}},
        {10, 4000000, bk11, bk11Keys},
        {11, 4000000, bk11, bk11Keys},
        {12, 4000000, bk11, bk11Keys},
        {13, 4000000, bk11, bk11Keys},
        {14, 4000000, bk11, bk11Keys},
        {15, 4000000, {}, {}},
        {16, 4000000, {}, {}},
        {17, 4000000, {"DISK_A16M"}, {"FDD A16M"}},
        {18, 4000000, {}, {}},
        {19, 4000000, {"DISK_SAMARA"}, {"FDD Samara"}},
        {20, 4000000, {"microSD"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "configuration " << c.index << " "
                                        << WideToUtf8(g_BKModels[c.index].name));
        host.boxes.clear();
        ASSERT_TRUE(ctl.StartConfiguration(c.index));
        ASSERT_NE(p.GetBoard(), nullptr);
        EXPECT_EQ(g_Config.modelIndex, c.index);
        EXPECT_EQ(g_Config.modelName, g_BKModels[c.index].name);
        EXPECT_EQ(p.GetCurrentFrequency(), c.frequency);
        EXPECT_TRUE(p.IsThreadAlive());

        std::wstring boxes;
        for (const auto& b : host.boxes) boxes += b.text + L"\n";
        if (c.missing.empty()) {
            EXPECT_TRUE(host.boxes.empty()) << WideToUtf8(boxes);
            // The system ROM puts its keyboard routine into vector 060.
            bool booted = false;
            for (int i = 0; i < 300 && !booted; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                booted = p.PeekWord(060) >= 0100000;
            }
            EXPECT_TRUE(booted) << "vector 060 = " << std::oct << p.PeekWord(060);
        } else {
            // One message, naming each missing module by its key and file.
            ASSERT_EQ(host.boxes.size(), 1u) << WideToUtf8(boxes);
            for (const char* m : c.missing)
                EXPECT_NE(boxes.find(Utf8ToWide(m)), std::wstring::npos) << WideToUtf8(boxes);
            for (const char* key : c.keys)
                EXPECT_NE(boxes.find(L"'" + Utf8ToWide(key) + L"'"), std::wstring::npos) << WideToUtf8(boxes);
        }
    }
}

}  // namespace
