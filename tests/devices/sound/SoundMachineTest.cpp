// Sound of whole machines: real BK programs through the speaker, the AY pair
// through port 0177714 with its PSG log, WAV capture checked by ffprobe and
// sox.
#include <gtest/gtest.h>

#include "common/HostTools.h"
#include "common/ScratchDir.h"
#include "common/TestData.h"
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/BinFile.h"
#include "core/machine/MachineRig.h"
#include "core/SoundMixer.h"
#include "devices/sound/SoundDevices.h"

namespace {

using machine::Machine;

// A device that keeps every sample it is given and gives each buffer back at
// once (the machine runs unpaced).
class CTapDevice : public CAudioDevice {
public:
    explicit CTapDevice(std::shared_ptr<std::vector<int16_t>> out) : m_out(std::move(out)) {}
    bool Open(int, std::function<void()> done) override {
        m_done = std::move(done);
        return true;
    }
    void Close() override { m_done = nullptr; }
    void Submit(const uint8_t* data, size_t bytes) override {
        const size_t n = m_out->size();
        m_out->resize(n + bytes / 2);
        std::memcpy(m_out->data() + n, data, bytes);
        if (m_done) m_done();
    }
    std::string Name() const override { return "tap"; }

private:
    std::shared_ptr<std::vector<int16_t>> m_out;
    std::function<void()> m_done;
};

void EnableAllSound() {
    g_Config.speakerEnabled = true;
    g_Config.speakerFilterEnabled = true;
    g_Config.speakerDCOffsetCorrect = false;
    g_Config.covoxEnabled = true;
    g_Config.covoxFilterEnabled = true;
    g_Config.menestrelEnabled = true;
    g_Config.menestrelFilterEnabled = true;
    g_Config.ay8910Enabled = true;
    g_Config.secondAY8910Enabled = false;
    g_Config.ay8910FilterEnabled = true;
    g_Config.multiAYWorkMode = 0;
    g_Config.soundChipFrequency = 1714286;
    for (auto& b : g_Config.ayVolPan) {
        const int left[3] = {95, 50, 5};
        for (int ch = 0; ch < 3; ++ch) {
            b.leftPan[ch] = left[ch];
            b.rightPan[ch] = 100 - left[ch];
            b.volume[ch] = 1.0;
        }
    }
}

// A machine with every sound device attached and a tap on the output.
struct SoundMachine {
    std::shared_ptr<std::vector<int16_t>> pcm = std::make_shared<std::vector<int16_t>>();
    Machine m;
    std::unique_ptr<CSoundDevices> sound;

    explicit SoundMachine(int config, int rate = 44100) : m(config) {
        EnableAllSound();
        g_Config.soundSampleRate = rate;
        sound = std::make_unique<CSoundDevices>(m.p->DeviceContext(), std::make_unique<CTapDevice>(pcm));
        m.p->ApplySampleRate();
        m.p->ApplySoundConfig();
        EXPECT_TRUE(m.p->ResetMachine());
    }
    ~SoundMachine() {
        m.p->StopEmulation();
        sound.reset();
    }
};

// Level statistics of the left channel from sample `from` on.
struct Loudness {
    double rms = 0;
    double peak = 0;
    double dc = 0;
};
Loudness Measure(const std::vector<int16_t>& pcm, size_t from) {
    Loudness l;
    size_t n = 0;
    for (size_t i = from * 2; i < pcm.size(); i += 2, ++n) {
        l.dc += pcm[i];
    }
    if (n == 0) return l;
    l.dc /= double(n);
    for (size_t i = from * 2; i < pcm.size(); i += 2) {
        const double v = pcm[i] - l.dc;
        l.rms += v * v;
        l.peak = std::max(l.peak, std::fabs(v));
    }
    l.rms = std::sqrt(l.rms / double(n)) / 32768.0;
    l.peak /= 32768.0;
    return l;
}

// Share of the AC energy of 0.1 s of the left channel between `lo` and `hi`
// Hz.
double BandShare(const std::vector<int16_t>& pcm, size_t from, int rate, double lo, double hi) {
    const size_t n = size_t(rate) / 10;  // 0.1 s, 10 Hz bins
    std::vector<double> x(n);
    double mean = 0;
    for (size_t i = 0; i < n; ++i) {
        x[i] = pcm[2 * (from + i)];
        mean += x[i];
    }
    mean /= double(n);
    double in = 0, all = 0;
    for (size_t k = 1; k < n / 2; ++k) {
        std::complex<double> s = 0;
        for (size_t i = 0; i < n; ++i) {
            s += (x[i] - mean) * std::polar(1.0, -2 * M_PI * double(k * i) / double(n));
        }
        const double e = std::norm(s);
        all += e;
        const double f = double(k) * rate / double(n);
        if (f >= lo && f <= hi) in += e;
    }
    return all > 0 ? in / all : 0;
}

// Games that play through the speaker from their start (01000).
TEST(SoundMachine, ProgramsMakeSoundThroughTheSpeaker) {
    const char* programs[] = {"programs/games/DIDAY.BIN", "programs/games/BOULDER.BIN", "programs/games/ZOOM.BIN"};
    for (const char* prog : programs) {
        REQUIRE_TESTDATA(prog);
        SoundMachine s(1);
        s.m.RunSeconds(2.0);
        BinFileContents bin;
        ASSERT_EQ(ReadBinFile(testdata::Path(prog), true, bin), BinLoadError::None);
        for (uint32_t i = 0; i < bin.length; ++i) {
            s.m.p->PokeByte(uint16_t(bin.address + i), bin.data[i]);
        }
        s.m.Cpu().SetPC(01000);
        const size_t started = s.pcm->size() / 2;
        s.m.RunSeconds(6.0);
        ASSERT_GE(s.pcm->size() / 2 - started, size_t(6 * 44100 - 441));
        const Loudness l = Measure(*s.pcm, started);
        // The loudest 0.1 s: most of its energy in the band a speaker plays.
        size_t loudest = started;
        double best = -1;
        for (size_t w = started; w + 4410 <= s.pcm->size() / 2; w += 4410) {
            const Loudness lw = Measure(std::vector<int16_t>(s.pcm->begin() + long(2 * w), s.pcm->begin() + long(2 * (w + 4410))), 0);
            if (lw.rms > best) {
                best = lw.rms;
                loudest = w;
            }
        }
        // The speaker's low-pass (8.5 kHz at 44100 Hz) leaves little above
        // 12 kHz; square waves and clicks put their energy in the audible band.
        const double audible = BandShare(*s.pcm, loudest, 44100, 20, 10000);
        const double high = BandShare(*s.pcm, loudest, 44100, 12000, 22050);
        std::printf("%s: rms %.4f peak %.4f; loudest 0.1 s: %.1f%% in 20 Hz-10 kHz, %.3f%% above 12 kHz\n", prog,
                    l.rms, l.peak, audible * 100, high * 100);
        EXPECT_GT(l.rms, 0.01) << prog;
        EXPECT_LE(l.peak, 1.0) << prog;
        EXPECT_GT(audible, 0.75) << prog;
        EXPECT_LT(high, 0.02) << prog;
    }
}

using testdata::ReadAll;

// A program that writes (register, value) pairs to the AY through port
// 0177714 the way BK programs do: the register number as a word, the value
// as a byte, both inverted.
void PokeAYProgram(CPlatform& p, const std::vector<std::pair<int, int>>& writes) {
    const uint16_t code[] = {
        012701, 01100,    // mov #01100, r1
        012102,           // loop: mov (r1)+, r2
        0100410,          // bmi done
        012103,           // mov (r1)+, r3
        005102,           // com r2
        010237, 0177714,  // mov r2, @#177714
        0105103,          // comb r3
        0110337, 0177714, // movb r3, @#177714
        000766,           // br loop
        000777,           // done: br .
    };
    uint16_t a = 01000;
    for (uint16_t w : code) {
        p.PokeWord(a, w);
        a += 2;
    }
    a = 01100;
    for (auto [r, v] : writes) {
        p.PokeWord(a, uint16_t(r));
        p.PokeWord(uint16_t(a + 2), uint16_t(v));
        a += 4;
    }
    p.PokeWord(a, 0100000);
}

TEST(SoundMachine, AYPairThroughThePortWritesAPsgLogThatPlaysBack) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    SoundMachine s(1);
    // The Covox and the Menestrel listen on the same port and would turn
    // the register words into levels of their own.
    g_Config.covoxEnabled = false;
    g_Config.menestrelEnabled = false;
    s.m.p->ApplySoundConfig();
    s.m.RunSeconds(1.0);
    const std::vector<std::pair<int, int>> writes = {
        {7, 070}, {0, 100}, {1, 0}, {8, 15}, {2, 0xFD}, {3, 1}, {9, 0x10}, {11, 0xFF}, {12, 0}, {13, 10}, {6, 31}};
    PokeAYProgram(*s.m.p, writes);
    const testtmp::ScratchDir dir;
    const auto file = dir / "ay.psg";
    ASSERT_TRUE(s.sound->AYPair().StartPsgLogFile(file));
    s.m.Cpu().SetPC(01000);
    s.m.RunSeconds(0.2);
    s.sound->AYPair().StopPsgLog();
    EXPECT_EQ(s.m.Cpu().GetPC(), 01030);

    // Replay the log: register writes in order, frame marks after them.
    const std::vector<uint8_t> log = ReadAll(file);
    ASSERT_GE(log.size(), 17u);
    EXPECT_EQ(std::string(log.begin(), log.begin() + 4), "PSG\x1A");
    EXPECT_EQ(log[16], 0xFF);
    std::vector<std::pair<int, int>> replayed;
    int frames = 0;
    CEMU2149 chip(g_Config);
    for (size_t i = 17; i < log.size();) {
        if (log[i] == 0xFF) {
            ++frames;
            ++i;
            continue;
        }
        ASSERT_LT(i + 1, log.size());
        replayed.emplace_back(log[i], log[i + 1]);
        chip.WriteReg(log[i], log[i + 1]);
        i += 2;
    }
    EXPECT_EQ(replayed, writes);
    // 0.2 s of the BK-0010-01's raster, which raises no frame interrupt, is
    // 9 or 10 frames.
    EXPECT_GE(frames, 9);
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(chip.GetReg(r), s.sound->AYPair().Chip(0).GetReg(r)) << "register " << r;
    }
    // The chip plays: tone A and the envelope on B.
    const Loudness l = Measure(*s.pcm, s.pcm->size() / 2 - 4410);
    EXPECT_GT(l.rms, 0.05);
}

using hosttools::Output;

TEST(SoundMachine, CaptureIsAWavFileForFfprobeAndSox) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    if (std::system("command -v ffprobe >/dev/null && command -v sox >/dev/null") != 0) {
        GTEST_SKIP() << "ffprobe or sox not installed";
    }
    for (int rate : {44100, 48000}) {
        SoundMachine s(1, rate);
        const testtmp::ScratchDir dir;
        const auto file = dir / "capture.wav";
        ASSERT_TRUE(s.sound->Audio().StartCaptureFile(file));
        s.m.RunSeconds(2.5);
        const size_t played = s.pcm->size() / 2;  // frames handed to the device
        s.sound->Audio().StopCapture();
        EXPECT_EQ(std::filesystem::file_size(file), 46 + played * 4);
        const std::string name = "'" + file.string() + "'";
        EXPECT_EQ(Output("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                      "-of csv=p=0 " + name),
                  "pcm_s16le," + std::to_string(rate) + ",2");
        const double duration = std::stod(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + name));
        EXPECT_NEAR(duration, double(played) / rate, 0.001);
        EXPECT_EQ(Output("sox --i -r " + name), std::to_string(rate));
        EXPECT_EQ(Output("sox --i -s " + name), std::to_string(played));
        EXPECT_NEAR(double(played) / rate, 2.5, 0.02);
    }
    g_Config.soundSampleRate = 44100;
}

TEST(SoundMachine, ASampleRateChangeRetimesTheSamplesAtOnce) {
    // A machine that made samples at the old rate would run fast or slow
    // against the output that paces it.
    SoundMachine s(1);
    s.m.RunSeconds(0.1);
    for (int rate : {48000, 96000, 44100}) {
        g_Config.soundSampleRate = rate;
        s.m.p->ApplySampleRate();
        EXPECT_DOUBLE_EQ(s.m.p->GetTicksPerSample(), 3000000.0 / rate) << rate;
        EXPECT_EQ(s.m.p->GetBlockFrames(), rate / 25);
        const size_t before = s.pcm->size() / 2;
        s.m.RunSeconds(1.0);
        EXPECT_NEAR(double(s.pcm->size() / 2 - before), rate, rate / 100.0 + 1) << rate;
    }
}

}  // namespace

namespace {
// A tape that plays a square wave of `period` samples for `blocks` blocks
// and then stops.
class CSquareTape : public CTapeLink {
public:
    bool IsPlaying() const override { return m_left > 0; }
    int PlaySamples(double* block, int frames) override {
        if (m_left <= 0) return 0;
        --m_left;
        for (int i = 0; i < frames; ++i, ++m_phase) {
            block[2 * i] = block[2 * i + 1] = (m_phase / 23) % 2 ? 0.6 : -0.6;
        }
        return frames;
    }
    void RecordSamples(const double*, int) override {}
    bool LoadFile(const std::filesystem::path&, int) override { return false; }

private:
    int m_left = 8;
    int64_t m_phase = 0;
};
}  // namespace

// Every sound device on: the speaker's smoothing and the samples are run
// behind the CPU by the batched loop and brought up at port writes and at
// reads of the tape input bit. A program rings the speaker in bursts with
// long silences between them (the devices fall quiet and wake mid-run) and
// logs 0177716 after every write while a tape plays, then after it stopped:
// the log, the registers, every sample and the oscilloscope's block equal
// the one-pass-per-tick form. The speaker rests at 0 between bursts, or at
// a level that is not 0 (the quiet stretches are then a constant sample).
// The mixer takes turns with two block buffers and clears one for a new
// block only where something was written into it. A source that holds a
// level for a few blocks, sample by sample and as steady stretches, and
// then holds silence: every block of silence must hold only silence, from
// either buffer.
TEST(SoundMixerBlocks, SilenceAfterALevelHoldsNothingOfIt) {
    class CHeldSource : public CSoundSourceLink {
    public:
        bool IsEnabled() const override { return true; }
        void GetSample(double& l, double& r) override { l = r = level; }
        bool IsQuiet() const override { return quiet; }
        void HeldSample(double& l, double& r) const override { l = r = level; }
        double level = 0.0;
        bool quiet = false;
    };
    struct Step {
        double level;
        bool quiet;
        int blocks;
    } steps[] = {
        {0.5, false, 2}, {0.0, true, 2},   // made sample by sample
        {0.25, true, 2}, {0.0, true, 2},   // steady stretches alone
        {-0.5, false, 1}, {0.75, true, 1}, {0.0, true, 3},
    };
    class CCountingOut : public CAudioOutLink {
    public:
        int SetSampleRate(int rate) override { return rate / 25; }
        void WriteSample(double, double) override { ++count; }
        void WriteSamples(double, double, int64_t n) override { count += n; }
        int64_t count = 0;
    };
    CHeldSource covox;
    CCountingOut out;
    CSoundMixer mixer;
    mixer.Connect(nullptr, nullptr, &covox, nullptr, nullptr, &out, nullptr);
    mixer.SetBlockFrames(8);
    mixer.AllowQuietBlocks(true);
    const int64_t per = 2 * mixer.GetDen();  // a sample every other pass
    std::vector<double> block;
    for (const Step& st : steps) {
        covox.level = st.level;
        covox.quiet = st.quiet;
        mixer.Recheck();
        for (int b = 0; b < st.blocks; ++b) {
            // A block of 8 samples: a long run of passes, then single ones.
            const int64_t end = out.count + 8;
            mixer.Advance(2 * (end - out.count) - 3, per, 1e-6);
            while (out.count < end) mixer.Advance(1, per, 1e-6);
            mixer.TakeBlock(block);
            ASSERT_EQ(block.size(), 16u);
            for (double v : block) ASSERT_EQ(v, st.level) << "level " << st.level << ", block " << b;
        }
    }
}

TEST(SoundMachine, BothLoopFormsGiveTheSameSamplesAndTapeBits) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const uint16_t ringToZero[] = {
        0012737, 0000100, 0177716,  // 01014 MOV #100,@#177716
        0013723, 0177716,           // 01022 MOV @#177716,(R3)+
        0005037, 0177716,           // 01026 CLR @#177716
    };
    const uint16_t ringToLevel[] = {
        0005037, 0177716,           // 01014 CLR @#177716
        0013723, 0177716,           // 01020 MOV @#177716,(R3)+
        0012737, 0000100, 0177716,  // 01024 MOV #100,@#177716
    };
    for (const uint16_t* ring : {ringToZero, ringToLevel}) {
        SCOPED_TRACE(ring == ringToZero ? "resting at 0" : "resting at a level");
        uint16_t program[] = {
            0012705, 0000040,           // 01000 MOV #40,R5
            0012703, 0002000,           // 01004 MOV #2000,R3
            0012704, 0000200,           // 01010 MOV #200,R4
            0, 0, 0, 0, 0, 0, 0,        // 01014 the ring (two writes of 0177716)
            0013723, 0177716,           // 01032 MOV @#177716,(R3)+
            0042703, 0174000,           // 01036 BIC #174000,R3
            0052703, 0002000,           // 01042 BIS #2000,R3
            0077416,                    // 01046 SOB R4,01014
            0012701, 0030000,           // 01050 MOV #30000,R1
            0077101,                    // 01054 SOB R1,01054
            0077526,                    // 01056 SOB R5,01004
            0000747,                    // 01060 BR 01000
        };
        std::copy(ring, ring + 7, program + 6);
        SoundMachine ref(1), fast(1);
        CSquareTape tapeRef, tapeFast;
        for (SoundMachine* s : {&ref, &fast}) {
            s->m.RunSeconds(0.5);
            for (size_t i = 0; i < std::size(program); ++i) s->m.p->PokeWord(uint16_t(01000 + 2 * i), program[i]);
            s->m.Cpu().SetPSW(0340);
            s->m.Cpu().SetPC(01000);
        }
        ref.m.p->SetTape(&tapeRef);
        fast.m.p->SetTape(&tapeFast);
        bool sawOne = false;
        std::vector<double> blockRef, blockFast;
        for (int chunk = 0; chunk < 40; ++chunk) {
            ASSERT_EQ(ref.m.p->RunTicks(100003, true), 100003);
            ASSERT_EQ(fast.m.p->RunTicks(100003, false), 100003);
            for (int r = 0; r < 8; ++r) ASSERT_EQ(ref.m.Cpu().GetRegister(r), fast.m.Cpu().GetRegister(r)) << chunk;
            for (uint16_t a = 02000; a < 04000; a += 2) {
                const uint16_t w = ref.m.p->PeekWord(a);
                sawOne = sawOne || (w & 040);
                ASSERT_EQ(w, fast.m.p->PeekWord(a)) << "log at " << std::oct << a << ", chunk " << std::dec << chunk;
            }
            ASSERT_EQ(*ref.pcm, *fast.pcm) << chunk;
            ref.m.p->TakeSoundBlock(blockRef);
            fast.m.p->TakeSoundBlock(blockFast);
            ASSERT_EQ(blockRef, blockFast) << chunk;
        }
        ref.m.p->SetTape(nullptr);
        fast.m.p->SetTape(nullptr);
        EXPECT_TRUE(sawOne);  // the tape input bit was seen set
        EXPECT_GT(Measure(*fast.pcm, 0).rms, 0.01);
        if (ring == ringToLevel) {
            // The last stretch rests at the level: a constant sample, not 0.
            ASSERT_GE(fast.pcm->size(), 2u);
            EXPECT_NE(fast.pcm->back(), 0);
        }
    }
}

// A bus RESET resets the AY at the instruction's pass. The batched loop's
// clocks run behind the CPU: the samples before the RESET must still be
// mixed from the chip as it was, not from the chip after it.
TEST(SoundMachine, ABusResetSilencesAHeldAYAtItsOwnPassInBothLoopForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const uint16_t program[] = {
        012701, 01200,     // 01000 mov #1200,r1     the AY writes
        012102,            // 01004 mov (r1)+,r2
        0100410,           // 01006 bmi 01030
        012103,            // 01010 mov (r1)+,r3
        005102,            // 01012 com r2
        010237, 0177714,   // 01014 mov r2,@#177714
        0105103,           // 01020 comb r3
        0110337, 0177714,  // 01022 movb r3,@#177714
        000766,            // 01026 br 01004
        012704, 030000,    // 01030 mov #30000,r4
        077401,            // 01034 sob r4,.
        000005,            // 01036 reset
        012704, 030000,    // 01040 mov #30000,r4
        077401,            // 01044 sob r4,.
        000754,            // 01046 br 01000
    };
    // No tone, no noise: channel A holds a level of 15.
    const std::vector<std::pair<int, int>> writes = {{7, 077}, {8, 15}, {9, 0}, {10, 0}};
    SoundMachine ref(1), fast(1);
    for (SoundMachine* s : {&ref, &fast}) {
        // The Covox and the Menestrel would take the port words too.
        g_Config.covoxEnabled = false;
        g_Config.menestrelEnabled = false;
        s->m.p->ApplySoundConfig();
        s->m.RunSeconds(0.5);
        for (size_t i = 0; i < std::size(program); ++i) s->m.p->PokeWord(uint16_t(01000 + 2 * i), program[i]);
        uint16_t a = 01200;
        for (auto [r, v] : writes) {
            s->m.p->PokeWord(a, uint16_t(r));
            s->m.p->PokeWord(uint16_t(a + 2), uint16_t(v));
            a += 4;
        }
        s->m.p->PokeWord(a, 0100000);
        s->m.Cpu().SetPSW(0340);
        s->m.Cpu().SetPC(01000);
    }
    for (int chunk = 0; chunk < 40; ++chunk) {
        ASSERT_EQ(ref.m.p->RunTicks(100003, true), 100003);
        ASSERT_EQ(fast.m.p->RunTicks(100003, false), 100003);
        for (int r = 0; r < 8; ++r) ASSERT_EQ(ref.m.Cpu().GetRegister(r), fast.m.Cpu().GetRegister(r)) << chunk;
        ASSERT_EQ(ref.pcm->size(), fast.pcm->size()) << chunk;
        const auto diff = std::mismatch(ref.pcm->begin(), ref.pcm->end(), fast.pcm->begin());
        ASSERT_TRUE(diff.first == ref.pcm->end())
            << "chunk " << chunk << ", sample " << (diff.first - ref.pcm->begin()) / 2;
    }
    // The level came and went.
    EXPECT_GT(Measure(*fast.pcm, 0).peak, 0.01);
}
