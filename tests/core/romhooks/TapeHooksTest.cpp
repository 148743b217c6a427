// The BK-0010-01 monitor's tape routines done by the host: a real program
// loaded through EMT 36 and run, saves in the short and the long form read
// back, the file forms, the questions, and files that must be refused.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>

#include "core/RomHooks.h"
#include "tests/core/machine/MachineRig.h"

using namespace machine;

namespace {
constexpr int kBK001001 = 1;
constexpr uint16_t kCaller = 037000, kBlock = 037100;

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}
void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}
int OpenFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

struct TapeRig {
    Machine m{kBK001001};
    CRomRoutines routines{*m.p};
    std::filesystem::path dir;
    CRecordingHost& host() { return m.host; }

    TapeRig() {
        m.p->SetRomRoutines(&routines);
        g_Config.emulateLoadTapeOperations = true;
        g_Config.emulateSaveTapeOperations = true;
        g_Config.useSavesDirectory = false;
        g_Config.useLongBinFormat = false;
        dir = std::filesystem::temp_directory_path() /
              ("movra-tape-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        g_ProgramsFolder = dir;
        m.RunSeconds(1.0);  // the monitor is up, BASIC waits for a line
    }
    ~TapeRig() {
        m.p->SetRomRoutines(nullptr);
        g_Config.emulateLoadTapeOperations = false;
        g_Config.emulateSaveTapeOperations = false;
        g_Config.useLongBinFormat = false;
        std::filesystem::remove_all(dir);
    }
    // EMT 36 with the block: command 3 reads, 2 writes. True when the
    // monitor returned to the caller.
    bool Emt36(uint8_t command, uint16_t address, uint16_t length, const char* name) {
        CPlatform& p = *m.p;
        const uint16_t prog[] = {012701, kBlock, 0104036, 000777};
        for (int i = 0; i < 4; ++i) p.PokeWord(uint16_t(kCaller + 2 * i), prog[i]);
        for (uint16_t a = kBlock; a < kBlock + 060; a += 2) p.PokeWord(a, 0);
        p.PokeByte(kBlock, command);
        p.PokeWord(kBlock + 2, address);
        p.PokeWord(kBlock + 4, length);
        for (int i = 0; i < 16; ++i) {
            p.PokeByte(uint16_t(kBlock + 6 + i), uint8_t(i < int(std::strlen(name)) ? name[i] : ' '));
        }
        p.PokeByte(0301, 0377);
        CCPU& cpu = m.Cpu();
        cpu.SetRegister(6, 036776);
        cpu.SetPSW(0);
        cpu.SetPC(kCaller);
        for (int i = 0; i < 40 && cpu.GetPC() != kCaller + 6; ++i) m.RunSeconds(0.05);
        return cpu.GetPC() == kCaller + 6;
    }
    std::vector<uint8_t> Memory(uint16_t at, size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = m.p->PeekByte(uint16_t(at + i));
        return v;
    }
};

TEST(TapeHooks, RealProgramLoadsThroughTheMonitorAndRuns) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    REQUIRE_TESTDATA("programs/games/PONG.bin");
    TapeRig t;
    const auto file = ReadFile(testdata::Path("programs/games/PONG.bin"));
    WriteFile(t.dir / "PONG.bin", file);
    const uint64_t before = ScreenHash(*t.m.p);
    ASSERT_TRUE(t.Emt36(3, 0, 0, "PONG"));
    const uint16_t address = uint16_t(file[0] | file[1] << 8), length = uint16_t(file[2] | file[3] << 8);
    EXPECT_EQ(t.m.p->PeekByte(0301), 0) << "no error";
    EXPECT_EQ(t.m.p->PeekWord(0264), address);
    EXPECT_EQ(t.m.p->PeekWord(0266), length);
    EXPECT_EQ(t.m.p->PeekWord(kBlock + 026), address);
    EXPECT_EQ(t.m.p->PeekWord(kBlock + 030), length);
    EXPECT_EQ(t.Memory(address, length), std::vector<uint8_t>(file.begin() + 4, file.end()));
    const auto resets = t.host().All<CRecordingHost::ResetKeyboard>();
    ASSERT_FALSE(resets.empty());
    EXPECT_FALSE(resets.back().withIndicators);  // the tape routine forgets keys only
    // Started where it was loaded, it takes over the screen and keeps running.
    t.m.Cpu().SetRegister(6, 01000);
    t.m.Cpu().SetPC(address);
    t.m.RunSeconds(3.0);
    EXPECT_NE(ScreenHash(*t.m.p), before);
    EXPECT_LT(t.m.Cpu().GetPC(), 0100000) << "the program runs from RAM";
}

// A save writes a BK binary file, short or long; loading it back at another
// address gives the same bytes.
TEST(TapeHooks, SaveShortAndLongFormsReadBack) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    for (bool longForm : {false, true}) {
        TapeRig t;
        g_Config.useLongBinFormat = longForm;
        std::vector<uint8_t> data(0500);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
        for (size_t i = 0; i < data.size(); ++i) t.m.p->PokeByte(uint16_t(02000 + i), data[i]);
        ASSERT_TRUE(t.Emt36(2, 02000, uint16_t(data.size()), "A/B:C"));
        const auto path = t.dir / "A.B_C.bin";
        ASSERT_TRUE(std::filesystem::exists(path)) << "the name made safe, .bin appended";
        const auto file = ReadFile(path);
        uint16_t sum = 0;
        for (uint8_t b : data) {
            uint32_t x = uint32_t(sum) + b;
            sum = uint16_t((x & 0xFFFF) + (x >> 16));
        }
        std::vector<uint8_t> expect = {0, 04, uint8_t(data.size()), uint8_t(data.size() >> 8)};
        if (longForm) {
            const char name[] = "A/B:C           ";
            expect.insert(expect.end(), name, name + 16);
        }
        expect.insert(expect.end(), data.begin(), data.end());
        if (longForm) {
            expect.push_back(uint8_t(sum));
            expect.push_back(uint8_t(sum >> 8));
        }
        EXPECT_EQ(file, expect) << (longForm ? "long" : "short");
        EXPECT_EQ(t.m.p->PeekWord(0312), sum);
        // Read back at 010000: the data arrive there, the header still says 02000.
        ASSERT_TRUE(t.Emt36(3, 010000, 0, "A.B_C"));
        EXPECT_EQ(t.m.p->PeekByte(0301), 0);
        EXPECT_EQ(t.m.p->PeekWord(kBlock + 026), 02000);
        EXPECT_EQ(t.Memory(010000, data.size()), data) << (longForm ? "long" : "short");
    }
}

// With the saves folder chosen, a save makes that folder on its first use.
TEST(TapeHooks, ASaveMakesItsFolderOnFirstUse) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    TapeRig t;
    g_Config.useSavesDirectory = true;
    g_UserSavesFolder = t.dir / "UserSaves";
    t.m.p->PokeByte(02000, 7);
    ASSERT_TRUE(t.Emt36(2, 02000, 1, "SAVED"));
    g_Config.useSavesDirectory = false;
    EXPECT_EQ(ReadFile(g_UserSavesFolder / "SAVED.bin"), (std::vector<uint8_t>{0, 04, 1, 0, 7}));
}

TEST(TapeHooks, SaveOfNothingWritesNoFile) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    TapeRig t;
    ASSERT_TRUE(t.Emt36(2, 02000, 0, "EMPTY"));
    EXPECT_FALSE(std::filesystem::exists(t.dir / "EMPTY.bin"));
    EXPECT_EQ(t.m.p->PeekWord(0312), 0);
}

// The three forms by file size and header length, and the raw fallback.
TEST(TapeHooks, FileFormsBySize) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    struct Case {
        const char* what;
        uint16_t length;    // header length of a 10-byte file
        uint16_t at;        // where the data arrive
        size_t dataOffset;  // their offset in the file
        size_t count;
    } cases[] = {
        {"short form", 6, 03000, 4, 6},
        {"with a checksum", 4, 03000, 4, 4},
        {"raw file", 2, 01000, 0, 10},
    };
    for (const auto& c : cases) {
        TapeRig t;
        std::vector<uint8_t> file = {0, 06, uint8_t(c.length), 0, 1, 2, 3, 4, 5, 6};
        WriteFile(t.dir / "FORM", file);  // found without its ".bin"
        ASSERT_TRUE(t.Emt36(3, 0, 0, "FORM")) << c.what;
        EXPECT_EQ(t.Memory(c.at, c.count), std::vector<uint8_t>(file.begin() + c.dataOffset, file.begin() + c.dataOffset + c.count)) << c.what;
        EXPECT_EQ(t.m.p->PeekByte(0301), c.length == 4 ? 2 : 0) << c.what << ": a wrong checksum is error 2";
    }
}

// A name that is not there asks whether to stop; "Cancel" stops with
// error 4; "No" offers the dialog, whose choice is loaded.
TEST(TapeHooks, MissingFileQuestions) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    {
        TapeRig t;
        t.host().answers.push_back(IDCANCEL);
        ASSERT_TRUE(t.Emt36(3, 0, 0, "NOSUCH"));
        EXPECT_EQ(t.m.p->PeekByte(0301), 4);
        ASSERT_EQ(t.host().boxes.size(), 1u);
        EXPECT_NE(t.host().boxes[0].text.find(L"NOSUCH.bin"), std::wstring::npos);
    }
    {
        TapeRig t;
        WriteFile(t.dir / "OTHER.bin", {0, 010, 2, 0, 0xAA, 0xBB});
        t.host().answers.push_back(IDNO);
        t.host().answers.push_back(IDNO);  // the wrong-file question: stop
        t.host().fileAnswers.push_back(t.dir / "OTHER.bin");
        ASSERT_TRUE(t.Emt36(3, 0, 0, "NOSUCH"));
        EXPECT_EQ(t.host().questions.size(), 1u);
        EXPECT_EQ(t.m.p->PeekByte(0301), 4) << "a file of another name is refused when the user says so";
    }
    {
        // The file chosen in the dialog carries the name asked for: loaded.
        TapeRig t;
        std::filesystem::create_directories(t.dir / "elsewhere");
        WriteFile(t.dir / "elsewhere" / "nosuch.bin", {0, 010, 2, 0, 0xAA, 0xBB});
        t.host().answers.push_back(IDNO);
        t.host().fileAnswers.push_back(t.dir / "elsewhere" / "nosuch.bin");
        ASSERT_TRUE(t.Emt36(3, 0, 0, "NOSUCH"));
        EXPECT_EQ(t.m.p->PeekByte(0301), 0);
        EXPECT_EQ(t.Memory(04000, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
        EXPECT_EQ(g_ProgramsFolder, t.dir / "elsewhere") << "the program folder follows the dialog";
    }
}

// Files that cannot be loaded whole are refused before a byte reaches the
// machine, and their file is closed.
TEST(TapeHooks, LoadsThatDoNotFitAreRefused) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    TapeRig t;
    const int open = OpenFiles();
    // Past the end of memory: 0177000 + 02000 bytes.
    std::vector<uint8_t> big = {0, 0376, 0, 04};
    big.resize(4 + 02000, 0x11);
    WriteFile(t.dir / "BIG.bin", big);
    const auto screen = t.Memory(040000, 64);
    ASSERT_TRUE(t.Emt36(3, 0, 0, "BIG"));
    EXPECT_EQ(t.m.p->PeekByte(0301), 4);
    // Into the monitor ROM: the load stops at the first byte the ROM refuses.
    std::vector<uint8_t> rom = {0, 0xA0, 0, 01};  // 0120000, BASIC's ROM
    rom.resize(4 + 0400, 0x22);
    WriteFile(t.dir / "ROM.bin", rom);
    ASSERT_TRUE(t.Emt36(3, 0, 0, "ROM"));
    EXPECT_EQ(t.m.p->PeekByte(0301), 4);
    EXPECT_EQ(t.m.Cpu().GetPC(), kCaller + 6) << "the machine goes on";
    EXPECT_EQ(OpenFiles(), open) << "no file left open";
}

// The BK-0011 form of the read: the answer at block + 030, the header-only
// and skip modes, the checksum cell, the two return addresses.
TEST(TapeHooks, Bk11ReadForms) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    struct Case {
        const char* what;
        bool headerOnly, skip, missing;
    } cases[] = {
        {"load", false, false, false},
        {"header only", true, false, false},
        {"skip mode", false, true, false},
        {"missing, cancelled", false, false, true},
    };
    for (const auto& c : cases) {
        TapeRig t;
        WriteFile(t.dir / "GAME.bin", {0, 03, 3, 0, 0x11, 0x22, 0x33});
        CPlatform& p = *t.m.p;
        const uint16_t block = 030000;
        for (uint16_t a = block; a < block + 060; a += 2) p.PokeWord(a, 0);
        const char* name = c.missing ? "NONE" : "GAME";
        for (int i = 0; i < 16; ++i) p.PokeByte(uint16_t(block + 6 + i), uint8_t(i < 4 ? name[i] : ' '));
        for (uint16_t a = 01400; a < 01410; ++a) p.PokeByte(a, 0);
        p.PokeByte(0164, 0);
        t.host().answers.push_back(IDCANCEL);
        TapeLoadParams tp;
        tp.block = block;
        tp.errorCell = 031000;
        tp.checksumCell = 031002;
        tp.skipAddress = 0164;
        tp.successReturn = 0155646;
        tp.errorReturn = 0154762;
        tp.headerOnly = c.headerOnly;
        tp.skipMode = c.skip;
        p.PokeByte(031000, 0377);
        p.PokeWord(031002, 0);
        t.routines.EmulateTapeLoadBK11(tp);
        if (c.missing) {
            EXPECT_EQ(t.m.Cpu().GetPC(), 0154762) << c.what;
            EXPECT_EQ(p.PeekByte(031000), 4) << c.what;
            continue;
        }
        EXPECT_EQ(t.m.Cpu().GetPC(), 0155646) << c.what;
        EXPECT_EQ(p.PeekWord(block + 030), 01400) << c.what;
        EXPECT_EQ(p.PeekWord(block + 032), 3) << c.what;
        EXPECT_EQ(p.PeekByte(block + 034), 'G') << c.what;
        const std::vector<uint8_t> loaded = t.Memory(01400, 3);
        if (c.headerOnly) {
            EXPECT_EQ(loaded, (std::vector<uint8_t>{0, 0, 0})) << c.what;
        } else if (c.skip) {
            EXPECT_EQ(loaded, (std::vector<uint8_t>{0, 0, 0})) << c.what;
            EXPECT_EQ(p.PeekByte(0164), 0x33) << c.what << ": every byte to the one address";
        } else {
            EXPECT_EQ(loaded, (std::vector<uint8_t>{0x11, 0x22, 0x33})) << c.what;
            EXPECT_EQ(p.PeekWord(031002), 0x66) << c.what;
        }
    }
}
}  // namespace
