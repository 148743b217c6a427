// The tape pane's keys on a tape of their own: what each key does to the
// tape, when a recording is offered for saving, the rules that enable the
// keys, and the files a finished recording is saved as.
#include <gtest/gtest.h>

#include <vector>

#include "common/TestData.h"
#include "config/Config.h"
#include "devices/tape/Tape.h"
#include "shell/TapeControl.h"
#include "shell/TapeUnit.h"
#include "tests/shell/tape/TapeShellRig.h"

using namespace tapeshell;
namespace fs = std::filesystem;

namespace {
struct Settings {
    Settings(bool load, bool save) {
        g_Config.emulateLoadTapeOperations = load;
        g_Config.emulateSaveTapeOperations = save;
    }
    ~Settings() {
        g_Config.emulateLoadTapeOperations = false;
        g_Config.emulateSaveTapeOperations = false;
    }
};
}  // namespace

TEST(TapeControl, KeysAreEnabledByTheTapeRoutineSettings) {
    TempDir dir("movra-tapecontrol-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a'}));
    const struct {
        bool load, save, loaded;
        bool record, stop, play;
    } cases[] = {
        {false, false, false, true, true, false}, {false, false, true, true, true, true},
        {true, false, true, true, true, true},    {false, true, true, false, true, true},
        {true, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        Settings s(c.load, c.save);
        CTape tape;
        if (c.loaded) {
            ASSERT_TRUE(tape.LoadFile(dir / "PROG.bin", 2));
        }
        CTapeControl deck(tape);
        EXPECT_EQ(deck.RecordEnabled(), c.record) << c.load << c.save << c.loaded;
        EXPECT_EQ(deck.StopEnabled(), c.stop) << c.load << c.save << c.loaded;
        EXPECT_EQ(deck.PlayEnabled(), c.play) << c.load << c.save << c.loaded;
    }
}

// Play toggles a loaded tape and does nothing without one; stop rewinds;
// the poll lets go of play once the loop has played the signal to its end.
TEST(TapeControl, PlayStopAndTheEndOfTheSignal) {
    TempDir dir("movra-tapecontrol-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a'}));
    CTape tape;
    CTapeControl deck(tape);
    deck.Play();
    EXPECT_FALSE(deck.Playing());
    EXPECT_FALSE(tape.IsPlaying());
    ASSERT_TRUE(tape.LoadFile(dir / "PROG.bin", 2));
    deck.Play();
    EXPECT_TRUE(deck.Playing());
    EXPECT_TRUE(tape.IsPlaying());
    std::vector<double> block(2 * 1000);
    tape.PlaySamples(block.data(), 1000);
    deck.Play();  // pause: the position stays
    EXPECT_FALSE(tape.IsPlaying());
    EXPECT_EQ(tape.GetPosition(), 1000u);
    deck.Play();
    EXPECT_FALSE(deck.Stop()) << "nothing was recorded";
    EXPECT_FALSE(tape.IsPlaying());
    EXPECT_EQ(tape.GetPosition(), 0u);
    EXPECT_TRUE(tape.IsReady());
    deck.Play();
    while (tape.IsPlaying()) tape.PlaySamples(block.data(), 1000);
    EXPECT_TRUE(deck.Playing()) << "until the poll";
    EXPECT_FALSE(deck.OnTimer());
    EXPECT_FALSE(deck.Playing());
    EXPECT_FALSE(deck.PlayEnabled());
}

// A recording replaces what was loaded; releasing the key, pressing stop,
// or the recording ending by itself each offer it once.
TEST(TapeControl, RecordingsAreOfferedWhenTheyEnd) {
    TempDir dir("movra-tapecontrol-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a'}));
    const std::vector<double> prog = EncodedSignal(dir / "PROG.bin");
    CTape tape;
    ASSERT_TRUE(tape.LoadFile(dir / "PROG.bin", 2));
    CTapeControl deck(tape);
    // Checked and unchecked at once: an empty recording is offered.
    EXPECT_FALSE(deck.Record(true));
    EXPECT_FALSE(tape.IsReady());
    EXPECT_TRUE(tape.IsRecording());
    EXPECT_TRUE(deck.Record(false));
    EXPECT_FALSE(tape.IsRecording());
    EXPECT_EQ(tape.GetLength(), 0u);
    // Stop ends a recording and offers it; the signal is what was recorded.
    deck.Record(true);
    tape.RecordSamples(prog.data(), int(prog.size() / 2));
    EXPECT_TRUE(deck.Stop());
    EXPECT_FALSE(deck.RecordChecked());
    EXPECT_EQ(tape.GetLength(), prog.size() / 2);
    EXPECT_FALSE(deck.Stop()) << "nothing left to offer";
    // A recording that ends by itself (its automatic end) is offered at the
    // next poll, which releases the key.
    g_Config.tapeAutoEndDetection = true;
    deck.Record(true);
    g_Config.tapeAutoEndDetection = false;
    tape.RecordSamples(prog.data(), int(prog.size() / 2));
    std::vector<double> quiet(2 * 1000, 0.25);
    tape.RecordSamples(quiet.data(), 1000);
    ASSERT_FALSE(tape.IsRecording());
    EXPECT_TRUE(deck.RecordChecked());
    EXPECT_TRUE(deck.OnTimer());
    EXPECT_FALSE(deck.RecordChecked());
    EXPECT_FALSE(deck.OnTimer());
}

// The recording saved by the name's extension, in any letter case; a BK
// file only when it was read whole.
TEST(TapeControl, RecordingSavedByTheExtension) {
    g_Config.useLongBinFormat = false;
    TempDir dir("movra-tapecontrol-");
    const std::vector<uint8_t> bin = BinFile(01000, {'a', 'b', 'c'});
    WriteBytes(dir / "PROG.bin", bin);
    const std::vector<double> prog = EncodedSignal(dir / "PROG.bin");
    CTape tape;
    CTapeControl deck(tape);
    deck.Record(true);
    tape.RecordSamples(prog.data(), int(prog.size() / 2));
    ASSERT_TRUE(deck.Record(false));
    EXPECT_TRUE(deck.SaveRecording(dir / "out.WAV"));
    EXPECT_TRUE(deck.SaveRecording(dir / "out.tap"));
    EXPECT_TRUE(deck.SaveRecording(dir / "out.Bin"));
    EXPECT_FALSE(deck.SaveRecording(dir / "out.txt"));
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    auto bytes = testdata::ReadAll(dir / "out.Bin");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), bin);
    for (const char* f : {"out.WAV", "out.tap"}) {
        CTapeUnit u;
        ASSERT_TRUE(u.LoadFile(dir / f)) << f;
        ASSERT_TRUE(u.Decode()) << f;
        EXPECT_EQ(u.Name(), L"PROG") << f;
        EXPECT_TRUE(u.ChecksumGood()) << f;
    }
    // Cut off inside its data: no BK file is written.
    deck.Record(true);
    tape.RecordSamples(prog.data(), int(prog.size() / 2) - 5000);
    deck.Record(false);
    EXPECT_FALSE(deck.SaveRecording(dir / "cut.bin"));
    EXPECT_FALSE(fs::exists(dir / "cut.bin"));
}
