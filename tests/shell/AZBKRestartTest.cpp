// An AZBK card's program asks for a restart (service command 31): the
// request reaches the shell, which restarts the running machine on its own
// thread through its controller, and the card's start ROM runs again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/RecordingHost.h"
#include "config/Config.h"
#include "core/DeviceFactory.h"
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "devices/azbk/AZBK.h"
#include "devices/azbk/AZBKRig.h"
#include "shell/ShellController.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBK0011M_AZBK = 20;

// The card's start ROM at 0170000:
//   inc @#1000            ; counts the starts (RAM keeps it over a restart)
//   cmp #1, @#1000
//   bne 1$
//   clr @#177220          ; the controller ready
//   mov #37, @#177220     ; the first start asks for a restart (command 31)
// 1$: br .
std::vector<uint8_t> StartRom() {
    const uint16_t words[] = {005237, 001000, 022737, 000001, 001000, 001005, 005037, 0177220,
                              012737, 000037, 0177220, 000777};
    std::vector<uint8_t> rom;
    for (uint16_t w : words) {
        rom.push_back(uint8_t(w));
        rom.push_back(uint8_t(w >> 8));
    }
    rom.resize(8192, 0);
    return rom;
}

// The host learns of the request on the emulation thread, as the window does.
struct RestartHost : CRecordingHost {
    void OnRestartRequest() override {
        from = std::this_thread::get_id();
        requests.fetch_add(1);
    }
    std::atomic<int> requests{0};
    std::thread::id from;
};

template <class F>
bool WaitFor(F done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(AZBKRestart, CardRequestRestartsTheMachineOnTheShellThread) {
    RestartHost host;
    ScopedHost scoped{host};
    g_Config.InitConfig(L"movra.ini");
    g_Config.azWin1Off = false;
    g_Config.az037Off = false;
    g_Config.lowRamFlag = false;
    g_Config.cpuStartAddress = 0;
    g_Config.showDialogOnAccessViolation = false;
    g_Config.pauseCPUAfterStart = false;
    azbktest::NoBoardRoms();
    azbktest::CardFolder folder(StartRom());
    g_Config.programDir = folder.root;
    host.programFolder = folder.root;
    g_Config.SaveConfig();
    RegisterBusDevices();
    // The other tests of this program run without the card.
    struct Unregister {
        ~Unregister() { RegisterDeviceCreator(MPI_AZBK, nullptr); }
    } unregister;

    CPlatform p;
    CShellFrame frame;
    CShellController ctl{p, frame};
    ASSERT_TRUE(ctl.CreateConfiguration(kBK0011M_AZBK, true));
    ASSERT_NE(p.GetAZBK(), nullptr);

    ASSERT_TRUE(WaitFor([&] { return host.requests.load() == 1; }, 5000)) << "no restart request";
    EXPECT_NE(host.from, std::this_thread::get_id()) << "the request comes from the emulation thread";
    // The card holds the program that asked while the request is pending:
    // the machine has not restarted by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(p.IsRunning());
    EXPECT_EQ(p.PeekWord(01000), 1);

    // What the window does with the request, on its own thread. The card
    // lets go of the emulation thread at once, so the restart does not wait
    // out the card's second.
    const auto t0 = Clock::now();
    ctl.Restart(false, false);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_LT(took, 0.5);
    EXPECT_TRUE(p.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return p.PeekWord(01000) == 2; }, 5000)) << "the start ROM did not run again";
    // The second start asks nothing and loops in the card ROM.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.StopEmulation();
    EXPECT_EQ(host.requests.load(), 1);
    EXPECT_EQ(p.GetCPU().GetPC(), 0170026);
    p.RemoveAllDevices();
    g_Config.programDir.clear();
}
