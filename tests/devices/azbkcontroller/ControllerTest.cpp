// The AZBK card's service controller on a scratch card folder: start-up
// from az.ini, the disk commands, the disk list, the EEPROM, the clock, host
// files, and everything a hostile guest could try with names and files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "ControllerRig.h"
#include "base/StringTable.h"
#include "base/Text.h"

using namespace azbktest;

namespace {
constexpr uint16_t kErr = CAZBKController::kStatusError;
}

TEST_F(ControllerRig, MissingFolderOrIniLoadsNothing) {
    fs::remove_all(folder);
    EXPECT_FALSE(Load());
    fs::create_directories(folder);
    WriteFile(folder / "rom0.bin", Pattern(4096, 1));
    EXPECT_FALSE(Load());
    ASSERT_EQ(link.errors.size(), 2u);
    EXPECT_EQ(link.errors[0], L"Не найден образ microSD карты.");
    EXPECT_EQ(link.errors[1], L"Не найден файл az.ini.");
    EXPECT_EQ(mem, std::vector<uint8_t>(kMemSize, 0xEE));
}

TEST_F(ControllerRig, RomsAndPictureLoadIntoCardMemory) {
    const auto rom0 = Pattern(4096, 1), rom5 = Pattern(9000, 2), logo = Pattern(3000, 3);
    WriteFile(folder / "rom0.bin", rom0);
    WriteFile(folder / "rom5.bin", rom5);
    WriteFile(folder / "logo.bin", logo);
    WriteFile(root / "outside.rom", Pattern(4096, 4));
    fs::create_symlink(root / "outside.rom", folder / "link.rom");
    WriteText(folder / "az.ini",
              "[LOGO]\r\nL1 = logo.bin\r\n[ROM]\r\nR0 = rom0.bin\r\nR70 = rom0.bin\r\nR5 = \\rom5.bin\r\n"
              "R1 = missing.rom\r\nR2 = ..\\outside.rom\r\nR3 = link.rom\r\nX4 = rom0.bin\r\n");
    ASSERT_TRUE(Load());

    // R0: a 4096-byte image, the rest of its 8 KB zero.
    EXPECT_TRUE(std::equal(rom0.begin(), rom0.end(), mem.begin() + 0x40000));
    EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 0x41000, mem.begin() + 0x42000), std::vector<uint8_t>(4096, 0));
    // R5: read whole, even past its 8 KB.
    EXPECT_TRUE(std::equal(rom5.begin(), rom5.end(), mem.begin() + 0x45000));
    // R70 and X4 are no ROM keys; R1-R3 do not open: their pages stay.
    for (size_t page : {2, 3, 4}) EXPECT_EQ(mem[0x40000 + page * 4096], 0xEE) << page;
    EXPECT_EQ(mem[0x40000 + 70 * 4096], 0xEE);
    ASSERT_EQ(link.errors.size(), 3u);
    EXPECT_EQ(link.errors[0],
              LoadStringW(IDS_CANT_OPEN_FILE) + L"'" + PathToWide(fs::canonical(folder) / "missing.rom") + L"'");

    // The picture at 0x20000, shown in the logo mode.
    EXPECT_TRUE(std::equal(logo.begin(), logo.end(), mem.begin() + 0x20000));
    const std::vector<std::pair<uint16_t, uint16_t>> regs = {{0177232, 040}, {0177230, 063223}};
    EXPECT_EQ(link.regWrites, regs);
}

TEST_F(ControllerRig, NormalizePathStaysInsideTheFolder) {
    fs::create_directories(folder / "sub");
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(root / "elsewhere", folder / "out");
    fs::create_symlink(folder / "sub", folder / "in");
    Make();
    const fs::path base = fs::canonical(folder);
    struct Case {
        std::wstring name;
        fs::path expected;  // empty: refused
    } cases[] = {
        {L"A.DSK", base / "A.DSK"},
        {L"C:\\GAMES\\A.DSK", base / "GAMES" / "A.DSK"},
        {L"\\\\A.DSK", base / "A.DSK"},
        {L"/etc/passwd", base / "etc" / "passwd"},
        {L"sub/./x", base / "sub" / "x"},
        {L"in\\x", base / "sub" / "x"},
        {L"..", {}},
        {L"..\\outside.rom", {}},
        {L"sub\\..\\..\\x", {}},
        {L"sub/../x", {}},
        {L"C:..\\x", {}},
        {std::wstring(L"a\0b", 3), {}},
        {L"out\\x", {}},
        {L"out", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ctl->NormalizePath(c.name), c.expected) << WideToUtf8(c.name);
    EXPECT_EQ(ctl->NormalizePath(L""), folder);
}

class DiskRig : public ControllerRig {
protected:
    void SetUp() override {
        ControllerRig::SetUp();
        image = Pattern(40 * 512, 7);
        WriteFile(folder / "disk0.img", image);
        WriteFile(folder / "ro.img", Pattern(8 * 512, 8));
        fs::permissions(folder / "ro.img", fs::perms::owner_read | fs::perms::group_read);
        {
            std::ofstream big(folder / "big.img", std::ios::binary);
        }
        fs::resize_file(folder / "big.img", 70000ull * 512);
        WriteText(folder / "az.ini",
                  "[DISKS]\r\nD0 = disk0.img\r\nD3 = big.img\r\nD1 = nothere.img\r\nD4 = ro.img\r\n"
                  "D300 = disk0.img\r\nD99999999999 = disk0.img\r\nB7 = x\r\n[BOOT]\r\nD3 = 1\r\n");
        ASSERT_TRUE(Load());
        Ready();
    }
    std::vector<uint8_t> image;
};

TEST_F(DiskRig, DiskTableFollowsTheIniWithinTheSelectableRange) {
    // D300 and the giant number are out of the select command's reach.
    ASSERT_EQ(ctl->Disks().size(), 5u);
    EXPECT_EQ(ctl->BootDisk(), 3);
    EXPECT_EQ(Cmd(23) & kErr, 0);
    EXPECT_EQ(Read(2), (std::vector<uint16_t>{07000, 4}));
    EXPECT_EQ(ctl->Disks()[0].sectors, 40u);
    EXPECT_EQ(ctl->Disks()[0].readOnly, 0);
    EXPECT_EQ(ctl->Disks()[4].readOnly, 1);
    EXPECT_EQ(ctl->Disks()[1].size, 0u);
    // Disks without a file or without a key cannot be selected.
    for (int d : {1, 2, 5, 255}) EXPECT_TRUE(Failed(1, d)) << d;
    EXPECT_FALSE(Failed(1, 0x300));  // the low byte: disk 0
}

TEST_F(DiskRig, SectorsReadAndWriteThroughTheDataRegister) {
    ASSERT_FALSE(Failed(1, 0));
    // Sector 0 after the select, then sector 5.
    ASSERT_FALSE(Failed(5));
    Cmd(13);
    EXPECT_EQ(Read(256), Words(image, 0, 256));
    ASSERT_FALSE(Failed(2, 5));
    ASSERT_FALSE(Failed(5));
    Cmd(13);
    EXPECT_EQ(Read(256), Words(image, 5 * 512, 256));
    // A transfer that is over gives its last word again.
    EXPECT_EQ(ctl->ReadData(), Words(image, 5 * 512, 256).back());

    // LBA at or past the end, also through the high word.
    EXPECT_TRUE(Failed(2, 40));
    EXPECT_TRUE(Failed(10, 1));
    ASSERT_FALSE(Failed(2, 39));
    ASSERT_FALSE(Failed(10, 0));

    // Write sector 7.
    const auto data = Pattern(512, 9);
    Cmd(14);
    Write(Words(data, 0, 256));
    ASSERT_FALSE(Failed(2, 7));
    ASSERT_FALSE(Failed(6));
    const auto after = ReadFile(folder / "disk0.img");
    ASSERT_EQ(after.size(), image.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), after.begin() + 7 * 512));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 7 * 512, after.begin()));

    // Sizes: 16-bit and 32-bit.
    Cmd(7);
    EXPECT_EQ(Read(1)[0], 40);
    ASSERT_FALSE(Failed(1, 3));
    const uint16_t st = Cmd(7);
    EXPECT_EQ(st & (kErr | CAZBKController::kStatusTooLarge), CAZBKController::kStatusTooLarge);
    EXPECT_EQ(Read(1)[0], 0177777);
    Cmd(15);
    EXPECT_EQ(Long(Read(2), 0), 70000u);
    // A sector far into the sparse image.
    ASSERT_FALSE(Failed(2, 0xFFFF));
    ASSERT_FALSE(Failed(10, 0));
    EXPECT_FALSE(Failed(5));
}

TEST_F(DiskRig, ReadOnlyImageRefusesWritesAndKeepsItsBytes) {
    const auto before = ReadFile(folder / "ro.img");
    ASSERT_FALSE(Failed(1, 4));
    Cmd(14);
    Write(std::vector<uint16_t>(256, 0xAAAA));
    EXPECT_TRUE(Failed(6));
    EXPECT_EQ(ReadFile(folder / "ro.img"), before);
    EXPECT_FALSE(Failed(5));  // reading still works
}

TEST_F(DiskRig, InterruptsAndTheBusyState) {
    ASSERT_FALSE(Failed(1, 0));
    Cmd(5, -1, CAZBKController::kStatusIrqEnable);
    Cmd(6, -1, CAZBKController::kStatusIrqEnable);
    Cmd(7, -1, CAZBKController::kStatusIrqEnable);
    EXPECT_EQ(link.irqs, (std::vector<uint16_t>{0174, 0174}));
    // Interrupts off with bit 6 set: busy until command 0; the data
    // register is then not the processor's.
    Cmd(8, -1, CAZBKController::kStatusIrqEnable);
    EXPECT_FALSE(ctl->IsReady());
    Cmd(23);
    EXPECT_FALSE(ctl->IsReady());
    Cmd(0);
    EXPECT_EQ(ctl->ReadStatus(), 0200);
    // Unknown commands fail and leave the controller ready.
    for (int c : {3, 4, 11, 12, 16, 21, 22, 36, 48, 63}) {
        EXPECT_EQ(Cmd(c), 0200 | kErr) << c;
    }
    Cmd(31);
    EXPECT_EQ(link.restarts, 1);
    // The bus reset leaves it not ready.
    ctl->BusReset();
    EXPECT_FALSE(ctl->IsReady());
}

TEST_F(ControllerRig, DiskListHasEightRecordsAndBoundedNames) {
    std::string ini = "[DISKS]\r\n";
    const std::string longName(200, 'N');
    for (int i = 0; i < 10; ++i) {
        const std::string name = i == 2 ? longName : "d" + std::to_string(i) + ".img";
        if (i != 5) WriteFile(folder / name, Pattern(512 * size_t(i + 1), uint32_t(i)));
        ini += "D" + std::to_string(i) + " = " + name + "\r\n";
    }
    WriteText(folder / "az.ini", ini);
    ASSERT_TRUE(Load());
    Ready();
    EXPECT_FALSE(Failed(9));
    Cmd(13);
    const auto words = Read(600);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 560; ++i) bytes.push_back(uint8_t(words[i])), bytes.push_back(uint8_t(words[i] >> 8));
    // 560 words, then the last one again.
    EXPECT_EQ(words[599], words[559]);
    // Records for disks 0-4 and 6-8 (5 has no file).
    const int disks[8] = {0, 1, 2, 3, 4, 6, 7, 8};
    for (int r = 0; r < 8; ++r) {
        const uint8_t* rec = bytes.data() + r * 140;
        EXPECT_EQ(rec[0] | rec[1] << 8, disks[r] + 1) << r;
        EXPECT_EQ(rec[8], 5);
        EXPECT_EQ(rec[9], 0x20);
        EXPECT_EQ(rec[139], 0);
        const std::string name(reinterpret_cast<const char*>(rec + 10));
        EXPECT_EQ(name, disks[r] == 2 ? longName.substr(0, 129) : "d" + std::to_string(disks[r]) + ".img");
    }
}

TEST_F(ControllerRig, EepromRoundTrip) {
    WriteText(folder / "az.ini", "[ROM]\r\n");
    ASSERT_TRUE(Load());
    Ready();
    // No eeprom.dat yet: error, word 0 is 1.
    EXPECT_TRUE(Failed(17));
    Cmd(18);
    auto w = Read(256);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(std::count(w.begin(), w.end(), 0), 255);

    const auto data = Pattern(512, 11);
    Cmd(19);
    Write(Words(data, 0, 256));
    EXPECT_FALSE(Failed(20));
    const auto file = ReadFile(folder / "eeprom.dat");
    EXPECT_EQ(file, std::vector<uint8_t>(data.begin(), data.begin() + 510));

    EXPECT_FALSE(Failed(17));
    Cmd(18);
    w = Read(256);
    EXPECT_EQ(w[0], 0);
    const auto expected = Words(data, 0, 255);
    EXPECT_EQ(std::vector<uint16_t>(w.begin() + 1, w.end()), expected);

    // A short file is no EEPROM.
    WriteFile(folder / "eeprom.dat", Pattern(100, 1));
    EXPECT_TRUE(Failed(17));
}

TEST_F(ControllerRig, ClockSetAndRead) {
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    WriteText(folder / "az.ini", "[ROM]\r\n");
    ASSERT_TRUE(Load());
    Ready();
    struct Case {
        uint16_t yearWord;
        uint32_t year;
    } cases[] = {{24, 2024}, {2024, 2024}, {1999, 1999}, {1900, 3900}};
    for (const Case& c : cases) {
        Cmd(27);
        Write({c.yearWord, 3, 15, 5, 10, 20, 30});
        EXPECT_FALSE(Failed(28));
        Cmd(25);
        Cmd(26);
        const auto w = Read(14);
        EXPECT_EQ(w[7], c.year) << c.yearWord;
        EXPECT_EQ(w[8], 3);
        EXPECT_EQ(w[9], 15);
        EXPECT_EQ(w[11], 10);
        EXPECT_EQ(w[12], 20);
        EXPECT_GE(w[13], 30);
        EXPECT_LE(w[13], 32);
        const uint32_t secs = 10 * 3600 + 20 * 60 + w[13];
        const uint32_t y = c.year + 28;
        EXPECT_EQ(w[0], uint16_t((y / 32 % 4) * 040000 + 3 * 02000 + 15 * 040 + y % 32));
        EXPECT_EQ(Long({w[2], w[1]}, 0), secs * 50);
        EXPECT_EQ(Long({w[4], w[3]}, 0), secs * 60);
        EXPECT_EQ(w[5], uint16_t(((c.year - 1980) % 128) << 9 | 3 << 5 | 15));
        EXPECT_EQ(w[6], uint16_t(10 << 11 | 20 << 5 | w[13] / 2));
        if (c.year == 2024) {
            EXPECT_EQ(w[10], 5);  // a Friday
        }
    }
    if (oldTz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

class HostFileRig : public DiskRig {
protected:
    // Opens `name` for writing; the result word pair.
    uint32_t OpenForWrite(const std::wstring& name) {
        PutName(name);
        Cmd(43);
        Cmd(41);
        return Long(Read(2), 0);
    }
    uint32_t OpenForRead(const std::wstring& name) {
        PutName(name);
        Cmd(40);
        Cmd(41);
        return Long(Read(2), 0);
    }
    void WriteBytes(const std::vector<uint8_t>& data) {
        Cmd(44);
        Write({uint16_t(data.size()), uint16_t(data.size() >> 16)});
        for (size_t at = 0; at < data.size(); at += 512) {
            std::vector<uint8_t> block(512, 0);
            std::copy(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 512)), block.begin());
            Cmd(19);
            Write(Words(block, 0, 256));
            EXPECT_FALSE(Failed(45));
        }
    }
};

TEST_F(HostFileRig, WriteThenReadBack) {
    const auto data = Pattern(700, 12);
    ASSERT_EQ(OpenForWrite(L"HELLO.TXT"), 0u);
    WriteBytes(data);
    EXPECT_EQ(ReadFile(folder / "HELLO.TXT"), data);

    ASSERT_EQ(OpenForRead(L"\\HELLO.TXT"), 700u);
    std::vector<uint8_t> back;
    while (back.size() < data.size()) {
        ASSERT_FALSE(Failed(42));
        Cmd(18);
        for (uint16_t w : Read(256)) back.push_back(uint8_t(w)), back.push_back(uint8_t(w >> 8));
    }
    back.resize(data.size());
    EXPECT_EQ(back, data);
    EXPECT_FALSE(Failed(42));  // nothing left: nothing happens

    EXPECT_EQ(OpenForRead(L"NOSUCH.TXT"), CAZBKController::kFileNotFound);
    // No mode yet on a fresh controller is an error.
    Make();
    ASSERT_TRUE(Load());
    Ready();
    EXPECT_TRUE(Failed(41));
}

TEST_F(HostFileRig, NamesNeverReachOutsideTheFolder) {
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(root / "elsewhere", folder / "out");
    WriteFile(root / "secret.txt", Pattern(100, 1));
    for (const wchar_t* name : {L"..\\escape.txt", L"sub\\..\\..\\escape.txt", L"out\\escape.txt", L"out"}) {
        EXPECT_EQ(OpenForWrite(name), CAZBKController::kFileCannotOpen) << WideToUtf8(name);
        // The blocks have no file to go to.
        Cmd(44);
        Write({10, 0});
        Cmd(19);
        Write(std::vector<uint16_t>(256, 0x4141));
        EXPECT_TRUE(Failed(45));
        EXPECT_EQ(OpenForRead(name), CAZBKController::kFileCannotOpen) << WideToUtf8(name);
    }
    EXPECT_EQ(OpenForRead(L"..\\secret.txt"), CAZBKController::kFileCannotOpen);
    EXPECT_FALSE(fs::exists(root / "escape.txt"));
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    // Writing has to open a file first: the data goes nowhere.
    EXPECT_EQ(ReadFile(root / "secret.txt"), Pattern(100, 1));
}

TEST_F(HostFileRig, OpenFilesOfTheCardAreNotCutShort) {
    // The selected disk image is held: a host-file write of it is refused.
    ASSERT_FALSE(Failed(1, 0));
    EXPECT_EQ(OpenForWrite(L"disk0.img"), CAZBKController::kFileCannotOpen);
    EXPECT_EQ(ReadFile(folder / "disk0.img"), image);
    ASSERT_FALSE(Failed(5));
    // While a transfer writes eeprom.dat, the EEPROM command cannot
    // truncate it under that transfer.
    ASSERT_EQ(OpenForWrite(L"eeprom.dat"), 0u);
    Cmd(19);
    EXPECT_TRUE(Failed(20));
    WriteBytes(Pattern(510, 3));
    EXPECT_EQ(ReadFile(folder / "eeprom.dat"), Pattern(510, 3));
    EXPECT_FALSE(Failed(17));
    // A disk being written through a host file cannot be selected.
    ASSERT_FALSE(Failed(1, 4));
    ASSERT_EQ(OpenForWrite(L"disk0.img"), 0u);
    EXPECT_TRUE(Failed(1, 0));
}

TEST_F(ControllerRig, DriveSpace) {
    WriteText(folder / "az.ini", "[ROM]\r\n");
    ASSERT_TRUE(Load());
    Ready();
    Cmd(46);
    Cmd(47);
    const auto w = Read(2);
    EXPECT_GT(w[0], 0);
    EXPECT_LE(w[1], w[0]);
}
