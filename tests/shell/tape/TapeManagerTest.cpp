// The tape manager without its window: files listed and decoded one at a
// time on the decoder thread, saved and deleted; sound from the input cut
// into captures; and the shut-down, also while the thread decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/StringIds.h"
#include "base/StringTable.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "devices/tape/Tape.h"
#include "shell/TapeManager.h"
#include "tests/shell/tape/TapeShellRig.h"

using namespace tapeshell;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const fs::path& p) {
    auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}

// A recording of PROG whose checksum on the tape does not match its data:
// the data of one encoding spliced to the checksum of another whose data
// differs in one bit's place (so every later impulse lies where it did).
void WriteBadChecksumWave(const TempDir& dir, const fs::path& wav) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    WriteBytes(dir / "a" / "BAD.bin", BinFile(01000, {1, 0, 0}));
    WriteBytes(dir / "b" / "BAD.bin", BinFile(01000, {2, 0, 0}));
    CTape a, b;
    TapeFileInfo ia, ib;
    ia.Clear();
    ib.Clear();
    ASSERT_TRUE(a.LoadBinFile(dir / "a" / "BAD.bin", ia));
    ASSERT_TRUE(b.LoadBinFile(dir / "b" / "BAD.bin", ib));
    TapeFileInfo d;
    ASSERT_TRUE(a.DecodeTapeFile(d, false));
    // Three data bytes holding one one-bit: 15 x (16 x 3 + 1) frames.
    const uint32_t dataEnd = uint32_t(d.dataStart) + 15 * (16 * 3 + 1);
    std::copy(b.GetBuffer(), b.GetBuffer() + 2 * size_t(dataEnd), a.GetBuffer());
    ASSERT_TRUE(a.SaveWaveFile(wav));
}

CTapeUnit::Fields RowFields(const CTapeManager& m, size_t row) { return m.Rows().at(row).entry->Get(); }

}  // namespace

// Files are listed, the walk decodes each row once (a row decoded before
// passes with 1), a bad checksum is logged once when it is found, and a
// save takes the good rows in row order.
TEST(TapeManager, FilesAreListedDecodedAndSaved) {
    CRecordingHost host;
    ScopedHost scoped(host);
    g_Config.useLongBinFormat = false;
    TempDir dir("movra-tapemgr-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    WriteBytes(dir / "OTHER.bin", BinFile(02000, {'x'}));
    WriteBadChecksumWave(dir, dir / "bad.wav");
    WriteBytes(dir / "junk", std::vector<uint8_t>(301, 9));
    fs::create_directories(dir / "out");

    RecordingView view;
    CTapeManager m(view, dir.path);
    m.Start();
    EXPECT_FALSE(view.saveEnabled);
    m.AddFiles({dir / "junk", dir / "missing"});
    EXPECT_TRUE(m.Rows().empty());
    EXPECT_FALSE(view.saveEnabled) << "only rejected files";

    m.AddFiles({dir / "PROG.bin", dir / "junk", dir / "bad.wav"});
    ASSERT_EQ(m.Rows().size(), 2u);
    EXPECT_TRUE(view.saveEnabled);
    auto results = view.DrainWalk(m);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].result, 0);
    EXPECT_EQ(results[1].result, 0);
    EXPECT_EQ(RowFields(m, 0).name, L"PROG");
    EXPECT_EQ(RowFields(m, 1).name, L"BAD");
    EXPECT_TRUE(RowFields(m, 0).checksumGood);
    EXPECT_FALSE(RowFields(m, 1).checksumGood);
    EXPECT_EQ(view.lines, std::vector<std::wstring>{L"Ошибка контрольной суммы в файле 'BAD'."});
    EXPECT_EQ(view.repaints, 2);

    m.AddFiles({dir / "OTHER.bin"});
    results = view.DrainWalk(m);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].result, 1);
    EXPECT_EQ(results[1].result, 1);
    EXPECT_EQ(results[2].result, 0);
    EXPECT_EQ(view.lines.size(), 1u) << "a row decoded before is not logged again";

    view.lines.clear();
    m.SaveSelected({2, 0, 1}, -1, dir / "out");
    m.SaveSelected({2, 0, 1}, 3, dir / "out");
    EXPECT_TRUE(view.lines.empty()) << "no format chosen";
    m.SaveSelected({2, 0, 1}, CTapeUnit::FORMAT_BIN, dir / "out");
    EXPECT_EQ(view.lines, (std::vector<std::wstring>{
                              L"Сохранить выделение:",
                              L"\t'PROG' - успешно.",
                              L"Ошибка, файл 'BAD' с неверной контрольной суммой сохранить нельзя.",
                              L"\t'OTHER' - успешно.",
                          }));
    EXPECT_EQ(Bytes(dir / "out" / "PROG.bin"), Bytes(dir / "PROG.bin"));
    EXPECT_TRUE(fs::exists(dir / "out" / "OTHER.bin"));
    EXPECT_FALSE(fs::exists(dir / "out" / "BAD.bin"));
    // A save that cannot be written is logged, the others still go.
    view.lines.clear();
    m.SaveSelected({0}, CTapeUnit::FORMAT_WAV, dir / "nowhere");
    EXPECT_EQ(view.lines.back(), L"\t'PROG' - ошибка. Невозможно записать файл.");

    m.OnDeleteFiles({1, 0, 2});
    EXPECT_TRUE(m.Rows().empty());
    EXPECT_FALSE(view.saveEnabled);
    EXPECT_EQ(view.Pending(), 0u) << "deleting queues nothing";
    m.Shutdown();
}

// Sound from the input: silence, a BK file, silence. The header is found
// in the five seconds kept, the capture starts at its leading tone and ends
// at the quiet, the capture is listed, decoded, saved, and removed when the
// manager closes. The file, shorter than the five seconds, is captured
// once, not again from the seconds that still hold it.
TEST(TapeManager, CaptureCutsAFileOutOfTheInput) {
    CRecordingHost host;
    ScopedHost scoped(host);
    g_Config.useLongBinFormat = false;
    TempDir dir("movra-tapemgr-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    const std::vector<double> prog = EncodedSignal(dir / "PROG.bin");
    std::vector<int16_t> pcm;
    AppendSilence(pcm, 66150);
    AppendAsInput(pcm, prog);
    AppendSilence(pcm, 3 * 44100);

    RecordingView view;
    CTapeManager m(view, dir.path);
    ASSERT_TRUE(m.Capture().ClearBlockRing());
    m.Start();
    for (size_t at = 0; at < pcm.size() / 2; at += 44100) {
        m.OnInputBlock(pcm.data() + 2 * at, std::min<size_t>(44100, pcm.size() / 2 - at));
    }
    ASSERT_EQ(m.FinishedCaptures().size(), 1u);
    const fs::path capture = m.FinishedCaptures()[0];
    EXPECT_EQ(capture.parent_path(), dir.path);
    EXPECT_EQ(capture.filename().string().substr(0, 3), "raw");
    EXPECT_EQ(view.lines, (std::vector<std::wstring>{L"PROG : адрес = 1000, длина = 3", L"\tОбнаружен конец файла"}));
    // The file: the frames from the start of the leading tone to the end of
    // the block in which the quiet came, as doubles.
    const std::vector<uint8_t> raw = Bytes(capture);
    ASSERT_EQ(raw.size() % 16, 0u);
    double first;
    std::memcpy(&first, raw.data(), sizeof first);
    EXPECT_NE(first, 0.0) << "it starts inside the tone, not in the silence before it";
    const size_t frames = raw.size() / 16;
    EXPECT_GT(frames, prog.size() / 2);
    EXPECT_LE(frames, 2 * 44100 + prog.size() / 2 + 44100);

    ASSERT_EQ(m.Rows().size(), 1u);
    EXPECT_EQ(RowFields(m, 0).type, CTapeUnit::TYPE_RAW);
    view.DrainWalk(m);
    const CTapeUnit::Fields f = RowFields(m, 0);
    EXPECT_EQ(f.name, L"PROG");
    EXPECT_EQ(f.address, 01000);
    EXPECT_TRUE(f.checksumGood);
    EXPECT_EQ(f.waveLength, int(frames));
    fs::create_directories(dir / "out");
    m.SaveSelected({0}, CTapeUnit::FORMAT_BIN, dir / "out");
    EXPECT_EQ(Bytes(dir / "out" / "PROG.bin"), Bytes(dir / "PROG.bin"));
    m.Shutdown();
    EXPECT_FALSE(fs::exists(capture)) << "a finished capture goes with the manager";
}

// A quiet stretch ends a capture only where it reaches the end of a
// one-second block and is at least a tenth of a second long.
TEST(TapeManager, QuietEndsACaptureAtTheEndOfABlock) {
    CRecordingHost host;
    ScopedHost scoped(host);
    TempDir dir("movra-tapemgr-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    const std::vector<double> prog = EncodedSignal(dir / "PROG.bin");
    for (size_t quiet : {size_t(4410), size_t(4409)}) {
        // Block 3 holds 8000 frames of quiet followed by tone; block 3
        // ends in `quiet` frames of quiet; block 4 is tone, block 5 quiet.
        std::vector<int16_t> pcm;
        AppendSilence(pcm, 22050);
        AppendAsInput(pcm, prog);
        AppendTone(pcm, 3 * 44100 + 10000 - pcm.size() / 2);
        AppendSilence(pcm, 8000);
        AppendTone(pcm, 4 * 44100 - quiet - pcm.size() / 2);
        AppendSilence(pcm, quiet);
        AppendTone(pcm, 44100);
        AppendSilence(pcm, 44100);
        RecordingView view;
        CTapeManager m(view, dir.path);
        ASSERT_TRUE(m.Capture().ClearBlockRing());
        int endedAt = -1;
        for (size_t block = 0; block * 44100 < pcm.size() / 2; ++block) {
            m.OnInputBlock(pcm.data() + 2 * block * 44100, 44100);
            if (endedAt < 0 && !m.FinishedCaptures().empty()) endedAt = int(block);
        }
        EXPECT_EQ(endedAt, quiet == 4410 ? 3 : 5) << quiet;
        m.Shutdown();
    }
}

// A real cassette recording, as the sound input delivers it second by
// second: one capture that decodes to the file's body with a good checksum.
TEST(TapeManager, RealRecordingThroughTheCapture) {
    REQUIRE_TESTDATA("tapes/tape_regular.wav");
    CRecordingHost host;
    ScopedHost scoped(host);
    g_Config.useLongBinFormat = false;
    const std::vector<uint8_t> body = Bytes(testdata::Path("tapes/tape_regular.expected-body.bin"));
    CTape source;
    ASSERT_TRUE(source.LoadWaveFile(testdata::Path("tapes/tape_regular.wav")));
    std::vector<int16_t> pcm(2 * size_t(source.GetLength()));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::clamp(source.GetBuffer()[i], -1.0, 32767.0 / 32768) * 32768);
    AppendSilence(pcm, 44100);

    TempDir dir("movra-tapemgr-");
    RecordingView view;
    CTapeManager m(view, dir.path);
    ASSERT_TRUE(m.Capture().ClearBlockRing());
    m.Start();
    for (size_t at = 0; at < pcm.size() / 2; at += 44100) {
        m.OnInputBlock(pcm.data() + 2 * at, std::min<size_t>(44100, pcm.size() / 2 - at));
    }
    ASSERT_EQ(m.FinishedCaptures().size(), 1u);
    ASSERT_EQ(m.Rows().size(), 1u);
    view.DrainWalk(m);
    const CTapeUnit::Fields f = RowFields(m, 0);
    EXPECT_EQ(f.length, int(body.size()));
    EXPECT_TRUE(f.checksumGood);
    fs::create_directories(dir / "out");
    m.SaveSelected({0}, CTapeUnit::FORMAT_BIN, dir / "out");
    std::vector<fs::path> saved(fs::directory_iterator(dir / "out"), fs::directory_iterator{});
    ASSERT_EQ(saved.size(), 1u);
    const std::vector<uint8_t> bin = Bytes(saved[0]);
    ASSERT_EQ(bin.size(), body.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(bin.begin() + 4, bin.end()), body);
    m.Shutdown();
}

TEST(TapeManager, InformationBoxDropsWholeLinesFromTheTop) {
    bool first = true;
    std::wstring text;
    AppendInfoLine(text, L"one", 100, first);
    EXPECT_EQ(text, L"one");
    EXPECT_FALSE(first);
    AppendInfoLine(text, L"two", 100, first);
    EXPECT_EQ(text, L"one\r\ntwo");
    // "one\r\ntwo" + "\r\nthree" is 15 characters: at a limit of 15 the
    // top line goes, at 16 it stays.
    std::wstring kept = text;
    AppendInfoLine(kept, L"three", 16, first);
    EXPECT_EQ(kept, L"one\r\ntwo\r\nthree");
    AppendInfoLine(text, L"three", 15, first);
    EXPECT_EQ(text, L"two\r\nthree");
    // No line end left to cut at: everything goes.
    std::wstring one = L"0123456789";
    AppendInfoLine(one, L"abc", 12, first);
    EXPECT_EQ(one, L"\r\nabc");
    // A second box in the same run starts with an empty line.
    std::wstring second;
    AppendInfoLine(second, L"x", 100, first);
    EXPECT_EQ(second, L"\r\nx");
}
