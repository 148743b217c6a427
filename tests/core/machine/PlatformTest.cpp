// Machine creation through the device factory, the look-ups, and the
// launch options of the command line.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

#include "MachineRig.h"
#include "base/StringTable.h"
#include "config/BKModels.h"
#include "core/DeviceFactory.h"

using namespace machine;

namespace {
struct PlatformFixture : ::testing::Test {
    PlatformFixture() { DefaultSettings(); UseNoRoms(); }
    CRecordingHost host;
    ScopedHost scoped{host};
    CPlatform p;
};

std::unique_ptr<CBKMPIDevice> MakeNothing(CDeviceContext&) { return nullptr; }

// A card that asks for 4 GB of memory.
class CHugeCard : public CBKMPIDevice {
public:
    CHugeCard() { m_nMemorySize = 0xFFFFF000u; }
    MPIDeviceID GetDeviceID() const override { return MPI_FDD_STD326; }
};
std::unique_ptr<CBKMPIDevice> MakeHugeCard(CDeviceContext&) { return std::make_unique<CHugeCard>(); }

// The address space this process has mapped, in bytes (0 when unknown).
uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t kb = 0;
    while (status >> key) {
        if (key == "VmSize:" && status >> kb) return kb * 1024;
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif
}  // namespace

// Every configuration: the board first, then the add-on, then the serial
// line when it is enabled; devices whose classes are not built here are
// left out, as AddDevice reports them.
TEST_F(PlatformFixture, EveryConfigurationBuildsItsDeviceList) {
    for (bool irps : {false, true}) {
        g_Config.enableIRPSDevice = irps;
        for (int i = 0; i < kBKModelCount; ++i) {
            SCOPED_TRACE(i);
            const BKModelEntry& model = g_BKModels[i];
            p.RemoveAllDevices();
            const bool boardBuilt = CreateDevice(model.boardId, p.DeviceContext()) != nullptr;
            ASSERT_EQ(p.CreateMachine(i), boardBuilt);
            EXPECT_EQ(g_Config.modelIndex, i);
            EXPECT_EQ(g_Config.modelName, std::wstring(model.name));
            if (!boardBuilt) {
                continue;
            }
            std::vector<MPIDeviceID> expected{model.boardId};
            uint32_t flags = DeviceKindBits(model.boardId);
            for (MPIDeviceID id : {MPIDeviceID(model.addonId), MPIDeviceID(irps ? MPI_IRPS : 0)}) {
                if (id && CreateDevice(id, p.DeviceContext())) {
                    expected.push_back(id);
                    flags |= DeviceKindBits(id);
                }
            }
            ASSERT_EQ(p.GetBus().GetDeviceCount(), expected.size());
            for (size_t d = 0; d < expected.size(); ++d) {
                EXPECT_EQ(p.GetBus().GetDevice(d)->GetDeviceID(), expected[d]);
            }
            EXPECT_EQ(p.GetDeviceFlags(), flags);
            ASSERT_NE(p.GetBoard(), nullptr);
            EXPECT_EQ(p.GetBoard()->GetDeviceID(), model.boardId);
            const bool bk11 = model.boardId == MPI_BK0011 || model.boardId == MPI_BK0011M;
            EXPECT_EQ(p.GetBaseFrequency(), bk11 ? 4000000 : 3000000);
            EXPECT_EQ(p.GetCurrentFrequency(), p.GetBaseFrequency());
        }
    }
    g_Config.enableIRPSDevice = false;
}

TEST_F(PlatformFixture, DeviceKindsOfTheIds) {
    struct Case {
        MPIDeviceID id;
        uint32_t kinds;
    } cases[] = {
        {MPI_BK0010, 0}, {MPI_BK001001, 0}, {MPI_BK0011, 0x1}, {MPI_BK0011M, 0x1},
        {MPI_MSTD10, 0}, {MPI_MSTD11M, 0}, {MPI_FDD_STD326, 0x2}, {MPI_FDD_STD253, 0x2},
        {MPI_FDD_STD326MEM, 0x2}, {MPI_FDD_A16M, 0xA}, {MPI_FDD_SMK512, 0xE}, {MPI_FDD_SAMARA, 0x6},
        {MPI_FDD_OPTOK, 0x10}, {MPI_IRPS, 0x20}, {MPI_AZBK, 0x48},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsKnownDeviceId(c.id));
        EXPECT_EQ(DeviceKindBits(c.id), c.kinds) << std::hex << c.id;
    }
    EXPECT_FALSE(IsKnownDeviceId(0));
    EXPECT_FALSE(IsKnownDeviceId(0x105));
    EXPECT_FALSE(p.AddDevice(0));
    EXPECT_FALSE(p.AddDevice(0x105));
    EXPECT_EQ(p.GetBus().GetDeviceCount(), 0u);
}

TEST_F(PlatformFixture, RegisteredConstructorAndLookUpsOfANewMachine) {
    // An id whose constructor gives nothing is refused like an unknown one.
    const auto restore = [] { RegisterDeviceCreator(MPI_IRPS, nullptr); };
    ASSERT_TRUE(RegisterDeviceCreator(MPI_IRPS, &MakeNothing));
    EXPECT_FALSE(p.AddDevice(MPI_IRPS));
    restore();
    EXPECT_FALSE(RegisterDeviceCreator(0x105, &MakeNothing));

    ASSERT_TRUE(p.CreateMachine(0));
    CBK001001* first = p.GetBoard();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetDeviceID(), MPI_BK0010);
    EXPECT_EQ(p.GetFDD(), nullptr);
    EXPECT_EQ(p.GetAZBK(), nullptr);
    p.RemoveAllDevices();
    ASSERT_TRUE(p.CreateMachine(1));
    ASSERT_NE(p.GetBoard(), nullptr);
    EXPECT_EQ(p.GetBoard()->GetDeviceID(), MPI_BK001001);
}

// Memory a device cannot get is reported and leaves that device out; the
// program goes on with the machine it has. A child process runs with its
// address space capped just above what it has mapped, so the allocation
// fails for real.
TEST_F(PlatformFixture, ADeviceWithoutItsMemoryIsLeftOut) {
    if (kShadowMemory) GTEST_SKIP() << "the sanitizers' shadow memory takes every address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The child is a new run of this program (the thread-safe style)
            // with a program folder of its own, which _Exit would leave.
            const auto leave = [](int code) {
                std::error_code ec;
                std::filesystem::remove_all(testtmp::ProgramFolder(), ec);
                std::_Exit(code);
            };
            const uint64_t mapped = MappedBytes();
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = mapped ? mapped + (uint64_t(512) << 20) : uint64_t(2) << 30;
            if (setrlimit(RLIMIT_AS, &limit) != 0) leave(3);
            RegisterDeviceCreator(MPI_FDD_STD326, &MakeHugeCard);
            host.boxes.clear();
            const bool board = p.AddDevice(MPI_BK0010);
            const bool card = p.AddDevice(MPI_FDD_STD326);
            const bool told = host.boxes.size() == 1 && host.boxes[0].text == LoadStringW(IDS_OUT_OF_MEMORY);
            const bool kept = p.GetBus().GetDeviceCount() == 1 && p.GetDeviceFlags() == 0 && p.GetFDD() == nullptr;
            leave(board && !card && told && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformFixture, CommandLineOptions) {
    const auto folder = g_ProgramsFolder;
    p.ParseCommandLine(L"Movra -b /games/prog.bin -c BK-0011M -p 3:4");
    const auto& lp = p.GetLaunchParams();
    EXPECT_EQ(lp.binFile, L"prog.bin");
    EXPECT_EQ(g_ProgramsFolder, std::filesystem::path("/games"));
    EXPECT_EQ(g_Config.modelName, L"BK-0011M");
    EXPECT_EQ(lp.pageText[0], L"3");
    EXPECT_EQ(lp.pageText[1], L"4");
    EXPECT_EQ(lp.flags, 0x1u | 0x10 | 0x20 | 0x10000 | 0x20000);
    EXPECT_TRUE(p.HasLaunchBinFile());
    EXPECT_EQ(p.TakeLaunchBinFile(), L"prog.bin");
    EXPECT_FALSE(p.HasLaunchBinFile());

    p.ParseCommandLine(std::vector<std::wstring>{L"-d", L"dump.bin", L"-b", L"other.bin", L"-l", L"1000", L"-a1234x",
                                                 L"-r", L"-f"});
    EXPECT_EQ(lp.binFile, L"dump.bin");
    EXPECT_EQ(lp.flags, 0x100u | 0x40 | 0x80 | 0x200 | 0x400);
    EXPECT_EQ(lp.loadAddress, 01000);
    EXPECT_EQ(lp.startAddress, 01234);

    p.ParseCommandLine(L"-c NoSuchModel -p :5 -t -m \"/saves/my state.msf\"");
    EXPECT_EQ(g_Config.modelIndex, 1);  // unknown names give the BK-0010-01
    EXPECT_EQ(lp.pageText[0], L"");
    EXPECT_EQ(lp.pageText[1], L"5");
    EXPECT_EQ(lp.msfFile, L"my state.msf");
    EXPECT_EQ(g_MemoryFolder, std::filesystem::path("/saves"));
    EXPECT_EQ(lp.flags, 0x10u | 0x20 | 0x20000 | 0x4 | 0x2);  // -t sets its bit without a name

    host.boxes.clear();
    p.ParseCommandLine(L"-? -s script.bkscript");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text.rfind(L"Movra\n\nКоманды:\n-h или -?", 0), 0u);
    EXPECT_EQ(lp.flags, 0u);  // nothing after the help is parsed
    p.ParseCommandLine(L"-x something");
    EXPECT_EQ(host.boxes.size(), 1u);  // an unknown letter is ignored quietly
    g_ProgramsFolder = folder;
}

TEST_F(PlatformFixture, LaunchFileByExtension) {
    struct Case {
        const char* path;
        bool ok;
        uint32_t flag;
    } cases[] = {
        {"/x/GAME.BIN", true, 0x1}, {"/x/state.MSF", true, 0x2}, {"/x/t.tap", true, 0x4},
        {"/x/t.Wav", true, 0x4},    {"/x/s.bkscript", true, 0x8}, {"/x/game.xyz", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.ParseLaunchFile(c.path), c.ok) << c.path;
        EXPECT_EQ(p.GetLaunchParams().flags, c.flag) << c.path;
        p.ClearLaunchParams();
    }
    EXPECT_FALSE(p.LoadTapeFile("game.xyz"));
}
