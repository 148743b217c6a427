// A BK-0011M with the AZBK card as the configuration builds it: a start ROM
// assembled here boots from the card folder and draws into the start-up
// picture; the machine saves, loads and saves again to the same file and
// runs on as the original.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "AZBKRig.h"
#include "base/StateArchive.h"
#include "config/MSF.h"
#include "devices/BusDevices.h"
#include "core/MemoryAccess.h"

using namespace azbktest;

namespace {

constexpr int kBK0011M_AZBK = 20;

// The card's start ROM at 0170000:
//   mov #40, @#177300      ; window 0 shows card page 040 (the picture)
//   mov #100001, @#177340  ; windows 0 and 15 are the card's
//   clr r0
//   mov #400, r1
// 1$: mov #125252, (r0)+   ; the picture's first 512 bytes
//   sob r1, 1$
//   inc @#177560           ; a counter the card keeps
//   br .-4
std::vector<uint8_t> StartRom() {
    const uint16_t words[] = {012737, 000040, 0177300, 012737, 0100001, 0177340, 005000, 012701,
                              000400, 012720, 0125252, 077103, 005237, 0177560, 000775};
    std::vector<uint8_t> rom;
    for (uint16_t w : words) {
        rom.push_back(uint8_t(w));
        rom.push_back(uint8_t(w >> 8));
    }
    rom.resize(8192, 0);
    return rom;
}
constexpr uint16_t kLoopPC = 0170030;

// The start-up picture: 192 lines of 256 one-byte pixels.
std::vector<uint8_t> Logo() {
    std::vector<uint8_t> v(49152);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i / 256) * 3 + (i % 256) / 5);
    return v;
}

struct AzbkMachine {
    CRecordingHost host;
    ScopedHost scoped{host};
    std::unique_ptr<CardFolder> folder;
    std::unique_ptr<CPlatform> p;

    AzbkMachine() {
        g_Config.azWin1Off = false;
        g_Config.az037Off = false;
        g_Config.lowRamFlag = false;
        g_Config.cpuStartAddress = 0;
        g_Config.showDialogOnAccessViolation = false;
        g_Config.pauseCPUAfterStart = false;
        g_Config.soundSampleRate = 44100;
        NoBoardRoms();
        folder = std::make_unique<CardFolder>(StartRom(), true, "[LOGO]\r\nL=logo.bin\r\n");
        const auto logo = Logo();
        std::ofstream(folder->root / "AZBK" / "logo.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(logo.data()), std::streamsize(logo.size()));
        g_Config.programDir = folder->root;
        // The settings as the program holds them after its start: loaded once.
        g_Config.SaveConfig();
        g_Config.LoadConfig(true, true);
        RegisterBusDevices();
        p = std::make_unique<CPlatform>();
        p->ApplyCpuOptions();
        p->RebuildCpuTable();
        EXPECT_TRUE(p->CreateMachine(kBK0011M_AZBK));
        p->ApplySampleRate();
        EXPECT_TRUE(p->ResetMachine());
    }
    ~AzbkMachine() {
        p->StopEmulation();
        p.reset();
        g_Config.programDir.clear();
    }
    CAZBK& Card() { return *dynamic_cast<CAZBK*>(p->GetAZBK()); }
    void RunSeconds(double s) { p->RunTicks(int64_t(s * p->GetCurrentFrequency())); }
};

std::vector<uint8_t> Bytes(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The card folder's start ROM runs from 0170000; the start-up picture is
// shown in its mode (8-bit pixels, 256 x 192 each drawn 4 x 4) with the
// first 512 bytes the ROM wrote over it.
TEST(AZBKMachine, StartRomBootsAndShowsThePicture) {
    AzbkMachine m;
    CAZBK& card = m.Card();
    EXPECT_EQ(m.p->GetCPU().GetPC(), 0170000);
    uint16_t mode = 0;
    card.ReadWord(0177230, mode);
    EXPECT_EQ(mode, 063223);
    m.RunSeconds(0.1);
    EXPECT_EQ(m.p->GetCPU().GetPC() & 0177770, kLoopPC & 0177770);
    uint16_t counter = 0;
    card.ReadWord(0177560, counter);
    EXPECT_GT(counter, 0);
    const auto logo = Logo();
    const uint32_t* t = card.Texture();
    int wrong = 0;
    for (int y = 0; y < 768 && wrong < 5; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const size_t i = size_t(y / 4) * 256 + size_t(x / 4);
            const uint8_t pixel = i < 512 ? 0252 : logo[i];
            if (t[size_t(y) * 1024 + size_t(x)] != g_AzbkPalette[pixel].load() && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }
}

// Save, load into a fresh machine, save again: the same bytes; then both
// machines run on alike.
TEST(AZBKMachine, SaveLoadSaveAndRunOn) {
    AzbkMachine a;
    a.RunSeconds(0.2);
    // Video registers, a paging configuration and a blitter list in flight.
    CAZBK& ca = a.Card();
    ca.WriteWord(0177346, 010);  // the card's frame interrupt
    ca.WriteWord(0177252, 3);
    ca.WriteWord(0177130, 06);
    ca.WriteWord(0177130, 040);
    uint8_t* mem = ca.CardMemory();
    // The frame's list (bit 14 clear): 1024 words filled at every frame end.
    const uint16_t desc[8] = {2, 0, 0, 0, 0x04FF, 1, 0, 0x31};
    for (int i = 0; i < 8; ++i) memaccess::StoreWord(mem + 0500 * 4096 + 2 * i, desc[i]);
    ca.WriteWord(0177272, 0500);
    ca.WriteWord(0177270, 1);
    a.RunSeconds(0.03);
    // The blitter's own progress is not part of a state file: the file is
    // taken while the list is idle.
    while (ca.Blitter().IsBusy() || ca.LineCounter() < 100 || ca.LineCounter() > 700) a.p->RunTicks(50);
    const auto dir = a.folder->root;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(a.p->SaveStateFile(dir / "first.msf"));
    const double saveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("state file with 32 MB of card memory saved in %.3f s\n", saveSeconds);

    AzbkMachine b;
    {
        CMSFManager msf;
        ASSERT_TRUE(msf.OpenFile(dir / "first.msf", true));
        ASSERT_TRUE(b.p->RestoreMachine(msf));
    }
    ASSERT_TRUE(b.p->SaveStateFile(dir / "second.msf"));
    EXPECT_EQ(Bytes(dir / "first.msf"), Bytes(dir / "second.msf"));

    for (AzbkMachine* m : {&a, &b}) m->RunSeconds(0.1);
    CAZBK& cb = b.Card();
    EXPECT_EQ(a.p->GetCPU().GetPC(), b.p->GetCPU().GetPC());
    EXPECT_EQ(ca.LineCounter(), cb.LineCounter());
    EXPECT_EQ(std::memcmp(ca.CardMemory(), cb.CardMemory(), 0x2000000), 0);
    EXPECT_EQ(std::memcmp(ca.Texture(), cb.Texture(), 1024 * 768 * 4), 0);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(ca.Window(i), cb.Window(i)) << i;
    EXPECT_EQ(ca.MappedMask(), cb.MappedMask());
    ASSERT_TRUE(a.p->SaveStateFile(dir / "a2.msf"));
    ASSERT_TRUE(b.p->SaveStateFile(dir / "b2.msf"));
    EXPECT_EQ(Bytes(dir / "a2.msf"), Bytes(dir / "b2.msf"));
}

// A state file is outside input: the card's fields that index memory, the
// texture or tables come back within their ranges.
TEST(AZBKMachine, LoadedFieldsAreKeptInRange) {
    CardMachine m;
    CAZBK& c = *m.card;
    std::vector<uint8_t> regs, state;
    {
        CStateArchive ar(regs);
        c.RegisterFields(ar);
    }
    {
        CStateArchive ar(state);
        c.DeviceStateFields(ar);
    }
    ASSERT_EQ(regs.size(), 65u);
    ASSERT_EQ(state.size(), 4258u);
    std::fill(regs.begin(), regs.end(), 0xFF);
    std::fill(state.begin(), state.end(), 0xFF);
    {
        CStateArchive ar{std::span<const uint8_t>(regs)};
        c.RegisterFields(ar);
        ASSERT_TRUE(ar.Finish());
    }
    {
        CStateArchive ar{std::span<const uint8_t>(state)};
        c.DeviceStateFields(ar);
        ASSERT_TRUE(ar.Finish());
    }
    m.card->WriteWord(0177664, 01330);  // keep the picture whole
    // Lines still render inside card memory and the texture.
    for (int i = 0; i < 2 * CAZBK::kLinesPerFrame; ++i) c.LineTick();
    EXPECT_LT(c.LineCounter(), CAZBK::kLinesPerFrame);
    EXPECT_EQ(m.Read(0177232), 017777);
    EXPECT_EQ(m.Read(0177234), 0777);
    EXPECT_EQ(m.Read(0177272), 017777);
}
