// The controller and the player wired into the AZBK card of a BK-0011M:
// the card folder beside the program fills card memory at power-on, the
// processor's register accesses reach the controller only while it is
// ready, and a write of the PCM control register plays out of card memory.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ControllerRig.h"
#include "common/RecordingHost.h"
#include "config/Config.h"
#include "core/BK0011.h"
#include "core/DeviceFactory.h"
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "devices/azbk/AZBK.h"

using namespace azbktest;

namespace {

// A sound card that plays each buffer the moment it gets it: the player runs
// at its own speed, and the test follows it by the buffers it handed over.
class CCountingDevice : public CAudioDevice {
public:
    explicit CCountingDevice(std::shared_ptr<std::atomic<int>> buffers) : m_buffers(std::move(buffers)) {}
    bool Open(int, std::function<void()> done) override {
        m_done = std::move(done);
        return true;
    }
    void Close() override { m_done = nullptr; }
    void Submit(const uint8_t*, size_t) override {
        ++*m_buffers;
        if (m_done) m_done();
    }
    std::string Name() const override { return "counting"; }

private:
    std::shared_ptr<std::atomic<int>> m_buffers;
    std::function<void()> m_done;
};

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
        RegisterBusDevices([buffers = played] { return std::make_unique<CCountingDevice>(buffers); });
        RegisterDeviceCreator(MPI_BK0011M, [](CDeviceContext& pl) -> std::unique_ptr<CBKMPIDevice> {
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

    // Waits until the player has handed over `count` buffers, or until it
    // has stopped by itself; false when it stopped first. The host clock only
    // guards against a player that hangs.
    bool PlayedOrStopped(int count) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (*played < count && card->Pcm()->IsRunning()) {
            if (std::chrono::steady_clock::now() > guard) {
                ADD_FAILURE() << "the player hangs after " << *played << " buffers";
                return false;
            }
            std::this_thread::yield();
        }
        return *played >= count;
    }

    std::shared_ptr<std::atomic<int>> played = std::make_shared<std::atomic<int>>(0);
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
    ASSERT_NE(card->Pcm(), nullptr);
    // One page of 16-bit stereo, played once: two whole 10 ms buffers, and
    // the player ends by itself with bit 3 set.
    Write(0177162, 0300);
    Write(0177164, 0);
    Write(0177166, 2048);
    Write(0177160, 1 | 2);
    EXPECT_FALSE(PlayedOrStopped(1000)) << "a sample played once ends";
    EXPECT_EQ(*played, 2);
    EXPECT_EQ(Read(0177160), 1 | 2 | 010);
    EXPECT_EQ(Read(0177170), 0300);
    // A repeating sample goes on past many of its lengths until stopped; the
    // stop ends the player before the write returns.
    Write(0177160, 1);
    EXPECT_TRUE(PlayedOrStopped(2 + 50));
    EXPECT_EQ(Read(0177160) & 010, 0);
    Write(0177160, 4);
    EXPECT_FALSE(card->Pcm()->IsRunning());
    const int atStop = *played;
    Write(0177160, 1);
    EXPECT_TRUE(PlayedOrStopped(atStop + 1)) << "it plays again";
}
