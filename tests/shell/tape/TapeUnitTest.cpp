// One entry of the tape manager: files told apart by their content, decoded
// to the BK file they hold, and saved again under names made from it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "devices/tape/Tape.h"
#include "shell/TapeUnit.h"
#include "tests/shell/tape/TapeShellRig.h"

using namespace tapeshell;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const fs::path& p) {
    auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}

// An entry that cannot have a tape: memory is short.
class StarvedUnit : public CTapeUnit {
protected:
    std::unique_ptr<CTape> NewTape() override { return nullptr; }
};

// A RIFF file with a format chunk and, when asked, a data chunk.
std::vector<uint8_t> Riff(bool withData, size_t total) {
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1,   0,   2,   0,   0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    if (withData) {
        const uint32_t n = uint32_t(total - f.size() - 8);
        f.insert(f.end(), {'d', 'a', 't', 'a', uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    } else {
        f.insert(f.end(), {'L', 'I', 'S', 'T', 0, 0, 0, 0});
    }
    f.resize(total, 0);
    return f;
}

// A WAVE recording of one byte at 01000 under a BK name.
void WaveOfName(const fs::path& wav, const char* bkName) {
    TapeFileInfo info;
    info.Clear();
    info.address = 01000;
    info.length = 1;
    std::memset(info.name, ' ', 16);
    std::memcpy(info.name, bkName, std::strlen(bkName));
    CTape t;
    t.SetData({'Z'});
    t.EncodeTapeFile(info);  // without a buffer: counts the frames
    const uint32_t frames = uint32_t(t.GetCodecPosition());
    ASSERT_TRUE(t.AllocBuffer(frames));
    t.SetLength(frames);
    ASSERT_TRUE(t.EncodeTapeFile(info));
    ASSERT_TRUE(t.SaveWaveFile(wav));
}

}  // namespace

TEST(TapeUnit, FilesAreToldApartByTheirContent) {
    TempDir dir("movra-tapeunit-");
    // A state file holding a tape block, made by the tape itself.
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    {
        CTape t;
        TapeFileInfo info;
        info.Clear();
        ASSERT_TRUE(t.LoadBinFile(dir / "PROG.bin", info));
        ASSERT_TRUE(t.SaveMSF(dir / "prog.tap"));
    }
    // A RIFF without a data chunk of 300 bytes whose second word is 296 is
    // no WAVE, but it is a BK binary file all the same.
    std::vector<uint8_t> riffBin = Riff(false, 300);
    riffBin[2] = 296 % 256;
    riffBin[3] = 296 / 256;
    WriteBytes(dir / "riffbin", riffBin);
    std::vector<uint8_t> fits(300, 7);
    fits[2] = 296 % 256;
    fits[3] = 296 / 256;
    WriteBytes(dir / "fits", fits);
    std::vector<uint8_t> longForm(22 + 100, 1);  // length 100 plus 22
    longForm[2] = 100;
    longForm[3] = 0;
    WriteBytes(dir / "long", longForm);
    std::vector<uint8_t> big(70000, 0);
    big[2] = uint8_t((70000 - 4) & 0xFF);
    big[3] = uint8_t((70000 - 4) >> 8);
    WriteBytes(dir / "big", big);
    WriteBytes(dir / "odd", std::vector<uint8_t>(301, 0));
    WriteBytes(dir / "nodata.wav", Riff(false, 300));
    WriteBytes(dir / "sound.wav", Riff(true, 1000));

    const struct {
        const char* file;
        bool accepted;
        int type;
    } cases[] = {
        {"PROG.bin", true, CTapeUnit::TYPE_BINARY},   {"fits", true, CTapeUnit::TYPE_BINARY},
        {"long", true, CTapeUnit::TYPE_BINARY},       {"riffbin", true, CTapeUnit::TYPE_BINARY},
        {"sound.wav", true, CTapeUnit::TYPE_WAVE},    {"prog.tap", true, CTapeUnit::TYPE_MSF},
        {"big", false, CTapeUnit::TYPE_NONE},         {"odd", false, CTapeUnit::TYPE_NONE},
        {"nodata.wav", false, CTapeUnit::TYPE_NONE},  {"missing", false, CTapeUnit::TYPE_NONE},
    };
    for (const auto& c : cases) {
        CTapeUnit u;
        EXPECT_EQ(u.LoadFile(dir / c.file), c.accepted) << c.file;
        const CTapeUnit::Fields f = u.Get();
        EXPECT_EQ(f.type, c.type) << c.file;
        if (c.accepted) {
            EXPECT_EQ(f.path, dir / c.file);
            EXPECT_EQ(f.checksumGood, c.type == CTapeUnit::TYPE_BINARY) << c.file;
            EXPECT_EQ(f.waveLength, -1) << c.file << ": waits for decoding";
            EXPECT_EQ(f.address, -1);
            EXPECT_EQ(f.time, -1);
        } else {
            EXPECT_TRUE(f.path.empty()) << c.file;
        }
    }
}

// Each kind of file decodes to the BK file inside it: the number fields,
// the name without its trailing blanks, the checksum compared.
TEST(TapeUnit, DecodeFillsTheFieldsFromTheSignal) {
    TempDir dir("movra-tapeunit-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    {
        CTape t;
        TapeFileInfo info;
        info.Clear();
        ASSERT_TRUE(t.LoadBinFile(dir / "PROG.bin", info));
        ASSERT_TRUE(t.SaveWaveFile(dir / "prog.wav"));
        ASSERT_TRUE(t.SaveMSF(dir / "prog.tap"));
        // A raw capture: the frames as they are, at 44100 Hz.
        std::ofstream raw(dir / "capture.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(t.GetBuffer()), std::streamsize(t.GetLength()) * 16);
    }
    for (const char* file : {"PROG.bin", "prog.wav", "prog.tap"}) {
        CTapeUnit u;
        ASSERT_TRUE(u.LoadFile(dir / file)) << file;
        ASSERT_TRUE(u.Decode()) << file;
        const CTapeUnit::Fields f = u.Get();
        EXPECT_EQ(f.address, 01000) << file;
        EXPECT_EQ(f.length, 3) << file;
        EXPECT_EQ(f.name, L"PROG") << file;
        EXPECT_TRUE(f.checksumGood) << file;
        // A state file keeps whole groups of eight frames.
        EXPECT_NEAR(f.waveLength, 72765, 8) << file;
        EXPECT_EQ(f.time, f.waveLength * 1000 / 44100) << file;
    }
    CTapeUnit raw;
    raw.SetCapture(dir / "capture.raw");
    EXPECT_EQ(raw.Type(), CTapeUnit::TYPE_RAW);
    EXPECT_FALSE(raw.ChecksumGood());
    ASSERT_TRUE(raw.Decode());
    EXPECT_EQ(raw.WaveLength(), 72765);
    EXPECT_TRUE(raw.ChecksumGood());
    // A file that holds no BK file stays undecoded.
    WriteBytes(dir / "silence.wav", Riff(true, 4000));
    CTapeUnit silence;
    ASSERT_TRUE(silence.LoadFile(dir / "silence.wav"));
    EXPECT_FALSE(silence.Decode());
    EXPECT_EQ(silence.WaveLength(), -1);
}

TEST(TapeUnit, RealRecordingDecodesToItsBody) {
    REQUIRE_TESTDATA("tapes/tape_regular.wav");
    const std::vector<uint8_t> body = Bytes(testdata::Path("tapes/tape_regular.expected-body.bin"));
    CTapeUnit u;
    ASSERT_TRUE(u.LoadFile(testdata::Path("tapes/tape_regular.wav")));
    ASSERT_TRUE(u.Decode());
    const CTapeUnit::Fields f = u.Get();
    EXPECT_EQ(f.length, int(body.size()));
    EXPECT_TRUE(f.checksumGood);
    EXPECT_NEAR(f.time, 132900, 100);
    // Saved as BIN it holds the body.
    TempDir dir("movra-tapeunit-");
    ASSERT_TRUE(u.SaveAs(dir.path, CTapeUnit::FORMAT_BIN));
    std::vector<fs::path> files(fs::directory_iterator(dir.path), fs::directory_iterator{});
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> bin = Bytes(files[0]);
    ASSERT_GE(bin.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(bin.begin() + 4, bin.end()), body);
}

// Saving: the same kind is copied, another is converted; names come from
// the BK name made safe, with a number in brackets when taken; a name that
// is empty gets the word the list shows, never a bare hidden ".bin".
TEST(TapeUnit, SaveAsCopiesOrConvertsUnderAFreeName) {
    CRecordingHost host;
    ScopedHost scoped(host);
    g_Config.useLongBinFormat = false;
    TempDir dir("movra-tapeunit-");
    fs::create_directories(dir / "out");
    const std::vector<uint8_t> prog = BinFile(01000, {'a', 'b', 'c'});
    WriteBytes(dir / "PROG.bin", prog);
    CTapeUnit bin;
    ASSERT_TRUE(bin.LoadFile(dir / "PROG.bin"));
    ASSERT_TRUE(bin.Decode());
    ASSERT_TRUE(bin.SaveAs(dir / "out", CTapeUnit::FORMAT_BIN));
    EXPECT_EQ(Bytes(dir / "out" / "PROG.bin"), prog) << "a BIN saved as BIN is copied unchanged";
    ASSERT_TRUE(bin.SaveAs(dir / "out", CTapeUnit::FORMAT_BIN));
    EXPECT_EQ(Bytes(dir / "out" / "PROG(1).bin"), prog);
    ASSERT_TRUE(bin.SaveAs(dir / "out", CTapeUnit::FORMAT_WAV));
    ASSERT_TRUE(bin.SaveAs(dir / "out", CTapeUnit::FORMAT_TAP));
    // The WAVE converted to TAP decodes to the same file.
    CTapeUnit wav;
    ASSERT_TRUE(wav.LoadFile(dir / "out" / "PROG.wav"));
    ASSERT_TRUE(wav.Decode());
    // Into a folder that is not there: the state-file container says why.
    EXPECT_FALSE(wav.SaveAs(dir / "out2", CTapeUnit::FORMAT_TAP));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_FALSE(host.boxes[0].text.empty());
    fs::create_directories(dir / "out2");
    ASSERT_TRUE(wav.SaveAs(dir / "out2", CTapeUnit::FORMAT_TAP));
    for (const fs::path& p : {dir / "out" / "PROG.tap", dir / "out2" / "PROG.tap"}) {
        CTapeUnit tap;
        ASSERT_TRUE(tap.LoadFile(p)) << p;
        EXPECT_EQ(tap.Type(), CTapeUnit::TYPE_MSF);
        ASSERT_TRUE(tap.Decode()) << p;
        EXPECT_EQ(tap.Get().address, 01000);
        EXPECT_TRUE(tap.ChecksumGood());
    }
    // The name as the host can hold it, and a ".bin" of its own kept.
    const struct {
        const char* bkName;
        const wchar_t* bin;
    } names[] = {
        {"A?B:C", L"A_B_C.bin"}, {"X/Y", L"X.bin"}, {"GAME.BIN", L"GAME.BIN"}, {"GAME.COD", L"GAME.bin"},
        {"", L"неизвестно.bin"},
    };
    for (const auto& n : names) {
        TempDir out("movra-tapeunit-names-");
        WaveOfName(out / "in.wav", n.bkName);
        CTapeUnit u;
        ASSERT_TRUE(u.LoadFile(out / "in.wav"));
        ASSERT_TRUE(u.Decode()) << n.bkName;
        fs::create_directories(out / "o");
        ASSERT_TRUE(u.SaveAs(out / "o", CTapeUnit::FORMAT_BIN)) << n.bkName;
        EXPECT_TRUE(fs::exists(out / "o" / WideToPath(n.bin))) << n.bkName;
        EXPECT_EQ(std::distance(fs::directory_iterator(out / "o"), fs::directory_iterator{}), 1) << n.bkName;
    }
    EXPECT_EQ(host.boxes.size(), 1u);
}

// When every numbered name up to the last is taken, the save fails and the
// first file stays as it was.
TEST(TapeUnit, SaveNeverOverwritesWhenEveryNameIsTaken) {
    TempDir dir("movra-tapeunit-");
    fs::create_directories(dir / "out");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    WriteBytes(dir / "out" / "PROG.bin", {1, 2, 3});
    for (int n = 1; n <= CTapeUnit::kMaxSaveIndex - 1; ++n) {
        std::ofstream(dir / "out" / ("PROG(" + std::to_string(n) + ").bin"));
    }
    CTapeUnit u;
    ASSERT_TRUE(u.LoadFile(dir / "PROG.bin"));
    ASSERT_TRUE(u.Decode());
    EXPECT_EQ(u.SaveName(dir / "out", CTapeUnit::FORMAT_BIN), dir / "out" / "PROG(10000).bin");
    ASSERT_TRUE(u.SaveAs(dir / "out", CTapeUnit::FORMAT_BIN));
    EXPECT_FALSE(u.SaveAs(dir / "out", CTapeUnit::FORMAT_BIN));
    EXPECT_TRUE(u.SaveName(dir / "out", CTapeUnit::FORMAT_BIN).empty());
    EXPECT_EQ(Bytes(dir / "out" / "PROG.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

// Without memory for a tape nothing is decoded or saved, and the answer
// says so; the decoder's thread gets the text instead of a box.
TEST(TapeUnit, OutOfMemoryIsAFailure) {
    CRecordingHost host;
    ScopedHost scoped(host);
    TempDir dir("movra-tapeunit-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    StarvedUnit u;
    ASSERT_TRUE(u.LoadFile(dir / "PROG.bin"));
    std::vector<std::wstring> errors;
    EXPECT_FALSE(u.Decode(&errors));
    EXPECT_EQ(errors, std::vector<std::wstring>{LoadStringW(IDS_OUT_OF_MEMORY)});
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_FALSE(u.SaveAs(dir.path, CTapeUnit::FORMAT_WAV));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, LoadStringW(IDS_OUT_OF_MEMORY));
    EXPECT_FALSE(fs::exists(dir / "PROG.wav"));
    // A copy needs no tape.
    fs::create_directories(dir / "out");
    EXPECT_TRUE(u.SaveAs(dir / "out", CTapeUnit::FORMAT_BIN));
}
