// The card's DAC through 0177716 in both loop forms. A page word the card
// takes only moves windows, so the batched loop leaves the device clocks
// behind over it; any other write there sets the DAC level and must find
// the sound clock brought up to it first, or the samples before the write
// would already carry the new level.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AZBKRig.h"
#include "devices/sound/SoundDevices.h"

using namespace azbktest;

namespace {

// An audio device that keeps every sample and hands each buffer back at
// once (the machine runs unpaced).
class CTapDevice : public CAudioDevice {
public:
    explicit CTapDevice(std::vector<int16_t>& out) : m_out(out) {}
    bool Open(int, std::function<void()> done) override {
        m_done = std::move(done);
        return true;
    }
    void Close() override { m_done = nullptr; }
    void Submit(const uint8_t* data, size_t bytes) override {
        const size_t n = m_out.size();
        m_out.resize(n + bytes / 2);
        std::memcpy(m_out.data() + n, data, bytes);
        if (m_done) m_done();
    }
    std::string Name() const override { return "tap"; }

private:
    std::vector<int16_t>& m_out;
    std::function<void()> m_done;
};

// The card machine with the speaker and the Covox (the card's DAC) on a
// tap; reset again so that the card finds the Covox.
struct SoundCard {
    std::vector<int16_t> pcm;
    CardMachine m;
    std::unique_ptr<CSoundDevices> sound;
    SoundCard() {
        g_Config.speakerEnabled = true;
        g_Config.speakerFilterEnabled = true;
        g_Config.covoxEnabled = true;
        g_Config.covoxFilterEnabled = false;
        g_Config.soundSampleRate = 44100;
        sound = std::make_unique<CSoundDevices>(m.p->DeviceContext(), std::make_unique<CTapDevice>(pcm));
        m.p->ApplySampleRate();
        m.p->ApplySoundConfig();
        EXPECT_TRUE(m.p->ResetMachine());
    }
    ~SoundCard() {
        m.p->StopEmulation();
        sound.reset();
    }
};

}  // namespace

// Each pass: paging held off by the configuration register's bit 12 on
// every other pair of passes, a delay, a page word at 0177716 (a DAC level
// while paging is held off), a delay, an even and an odd byte there, and a
// word without the page bit. The delays change from pass to pass, so the
// writes fall at every place between two samples.
TEST(AZBKLoopSound, SystemRegisterWritesSoundAsInThePerTickLoop) {
    const std::vector<uint16_t> program = {
        005037, 0177212,          // 01000: CLR @#177212        the DAC follows 0177716
        013700, 0177346,          // 01004: MOV @#177346,R0
        042700, 010000,           // BIC #10000,R0
        032702, 000002,           // BIT #2,R2
        001402,                   // BEQ 01026
        052700, 010000,           // BIS #10000,R0              paging held off
        010037, 0177346,          // 01026: MOV R0,@#177346
        010203,                   // MOV R2,R3
        042703, 0177700,          // BIC #177700,R3
        005203,                   // INC R3
        077301,                   // 01042: SOB R3,01042
        010201,                   // MOV R2,R1
        005101,                   // COM R1                     a level unlike the bytes' and words'
        042701, 0104233,          // BIC #104233,R1             pages and DAC bits 2, 5, 6
        052701, 004000,           // BIS #4000,R1
        010137, 0177716,          // MOV R1,@#177716            the page word
        012703, 000040,           // MOV #40,R3
        077301,                   // 01070: SOB R3,01070
        0110237, 0177716,         // MOVB R2,@#177716
        0110237, 0177717,         // MOVB R2,@#177717
        010201,                   // MOV R2,R1
        042701, 004000,           // BIC #4000,R1
        010137, 0177716,          // MOV R1,@#177716            a word without the page bit
        005202,                   // INC R2
        000732,                   // BR 01004
    };
    SoundCard ref, fast;
    for (SoundCard* s : {&ref, &fast}) {
        for (size_t i = 0; i < program.size(); ++i) s->m.p->PokeWord(uint16_t(01000 + 2 * i), program[i]);
        CCPU& cpu = s->m.p->GetCPU();
        cpu.SetRegister(2, 0);
        cpu.SetPC(01000);
        cpu.SetPSW(0340);
    }
    const int64_t chunk = 100003;  // ends inside instructions and samples
    std::vector<double> blockRef, blockFast;
    std::vector<uint32_t> a, b;
    for (int n = 0; n < 30; ++n) {
        ASSERT_EQ(ref.m.p->RunTicks(chunk, true), chunk);
        ASSERT_EQ(fast.m.p->RunTicks(chunk, false), chunk);
        for (int r = 0; r < 8; ++r) {
            ASSERT_EQ(ref.m.p->GetCPU().GetRegister(r), fast.m.p->GetCPU().GetRegister(r)) << "R" << r << " chunk " << n;
        }
        ref.m.p->TakeSoundBlock(blockRef);
        fast.m.p->TakeSoundBlock(blockFast);
        ASSERT_EQ(blockRef, blockFast) << "chunk " << n;
        ASSERT_EQ(ref.pcm, fast.pcm) << "chunk " << n;
        ASSERT_EQ(ref.m.Read(0177346), fast.m.Read(0177346)) << "chunk " << n;
        ASSERT_EQ(ref.m.Read(0177352), fast.m.Read(0177352)) << "chunk " << n;
        a.assign(ref.m.card->Texture(), ref.m.card->Texture() + CAZBK::kWidth * CAZBK::kHeight);
        b.assign(fast.m.card->Texture(), fast.m.card->Texture() + CAZBK::kWidth * CAZBK::kHeight);
        ASSERT_TRUE(a == b) << "the card's picture differs after chunk " << n;
    }
    // The program went round both ways many times, and the DAC was heard.
    EXPECT_GT(fast.m.p->GetCPU().GetRegister(2), 100);
    bool heard = false;
    for (int16_t v : fast.pcm) heard = heard || v != fast.pcm.front();
    EXPECT_TRUE(heard);
}
