// The controller and the player wired into the AZBK card of a BK-0011M:
// the card folder beside the program fills card memory at power-on, the
// processor's register accesses reach the controller only while it is
// ready, and a write of the PCM control register plays out of card memory.
#include <chrono>
#include <thread>

#include "ControllerRig.h"
#include "common/RecordingHost.h"
#include "config/Config.h"
#include "core/BK0011.h"
#include "core/DeviceFactory.h"
#include "core/Platform.h"
#include "devices/azbk/AZBK.h"

using namespace azbktest;

namespace {

class CardWiring : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "azbk-card-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        root = t;
        fs::create_directories(root / "AZBK");
        savedDir = g_Config.programDir;
        g_Config.programDir = root;
        g_Config.azNetworkAdapter = L"no-such-adapter";
        g_Config.lowRamFlag = false;
        g_Config.cpuStartAddress = 0;
        g_Config.showDialogOnAccessViolation = false;
        g_Config.pauseCPUAfterStart = false;
    }
    void TearDown() override {
        if (p) p->StopEmulation();
        p.reset();
        g_Config.programDir = savedDir;
        g_Config.lowRamFlag = false;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void MakeMachine() {
        RegisterAZBKCard();
        RegisterDeviceCreator(MPI_BK0011M, [](CPlatform& pl) -> std::unique_ptr<CBKMPIDevice> {
            return std::make_unique<CBK0011M>(pl);
        });
        p = std::make_unique<CPlatform>();
        p->ApplyCpuOptions();
        p->RebuildCpuTable();
        ASSERT_TRUE(p->AddDevice(MPI_BK0011M));
        ASSERT_TRUE(p->AddDevice(MPI_AZBK));
        card = dynamic_cast<CAZBK*>(p->GetAZBK());
        ASSERT_NE(card, nullptr);
        p->ApplySampleRate();
        p->ResetMachine();
    }
    uint16_t Read(uint16_t addr) {
        uint16_t v = 0;
        EXPECT_TRUE(card->ReadWord(addr, v)) << std::oct << addr;
        return v;
    }
    bool Answers(uint16_t addr) {
        uint16_t v = 0;
        return card->ReadWord(addr, v);
    }
    void Write(uint16_t addr, uint16_t v) { EXPECT_TRUE(card->WriteWord(addr, v)) << std::oct << addr; }

    CRecordingHost host;
    ScopedHost scoped{host};
    fs::path root, savedDir;
    std::unique_ptr<CPlatform> p;
    CAZBK* card = nullptr;
};

}  // namespace

TEST_F(CardWiring, CardFolderBootsTheCardAndServesItsRegisters) {
    std::vector<uint8_t> rom;
    for (uint32_t a = 0170000; a < 0200000; a += 2) rom.push_back(uint8_t(a)), rom.push_back(uint8_t(a >> 8));
    WriteFile(root / "AZBK" / "start.rom", rom);
    const auto image = Pattern(16 * 512, 5);
    WriteFile(root / "AZBK" / "disk.img", image);
    WriteText(root / "AZBK" / "az.ini", "[ROM]\r\nR0 = start.rom\r\n[DISKS]\r\nD0 = disk.img\r\n");
    MakeMachine();

    // The start ROM is in card page 0100, which window 15 shows.
    EXPECT_EQ(Read(0170000), 0170000);
    EXPECT_EQ(Read(0170776), 0170776);

    // After the bus reset the data registers are not the processor's.
    EXPECT_FALSE(Answers(0177222));
    Write(0177220, 0);
    EXPECT_EQ(Read(0177220), 0200);
    EXPECT_EQ(Read(0177226), 0776);
    // Disk 0, sector 3, through the data register.
    Write(0177222, 0);
    Write(0177220, 1);
    Write(0177222, 3);
    Write(0177220, 2);
    Write(0177220, 5);
    Write(0177220, 13);
    EXPECT_EQ(Read(0177220), 0200);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(Read(0177222), image[3 * 512 + 2 * i] | image[3 * 512 + 2 * i + 1] << 8) << i;
    // The debugger's read moves nothing on.
    Write(0177220, 13);
    uint16_t peek = 0;
    EXPECT_TRUE(card->DebugReadWord(0177222, peek));
    EXPECT_EQ(Read(0177222), image[3 * 512] | image[3 * 512 + 1] << 8);
}

TEST_F(CardWiring, WithoutTheCardFolderTheCardStaysEmpty) {
    fs::remove_all(root / "AZBK");
    MakeMachine();
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back().text, L"Не найден образ microSD карты.");
    // No start ROM: the card's page 0100 stays as the power-on left it.
    EXPECT_EQ(card->GetMemory()[0x40000], 0);
}

TEST_F(CardWiring, PcmControlPlaysOutOfCardMemory) {
    WriteText(root / "AZBK" / "az.ini", "[ROM]\r\n");
    MakeMachine();
    // One page of 16-bit stereo, played once: about 23 ms of sound.
    Write(0177162, 0300);
    Write(0177164, 0);
    Write(0177166, 2048);
    Write(0177160, 1 | 2);
    const auto t0 = std::chrono::steady_clock::now();
    while (!(Read(0177160) & 010) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(Read(0177160), 1 | 2 | 010);
    EXPECT_EQ(Read(0177170), 0300);
    // A repeating sample goes on until stopped; the stop returns at once
    // and so does the card's end.
    Write(0177160, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto t1 = std::chrono::steady_clock::now();
    Write(0177160, 4);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(200));
    Write(0177160, 1);
}
