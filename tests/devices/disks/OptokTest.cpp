// The OPTOK controller's command engine driven through its inverted
// registers without a CPU: the engine clock is called by hand, one byte
// time a call. Images are 80 cylinders, 2 sides, 9 sectors of 512 bytes.
#include <gtest/gtest.h>

#include "devices/floppy/Crc16.h"
#include "devices/floppy/FDDOptok.h"
#include "explorer/BKFloppyImage_Optok.h"
#include "tests/devices/disks/DiskRig.h"

using namespace disktest;

namespace {

constexpr int kSectorsPerTrack = 9;
constexpr uint8_t BUSY = 0x01, DRQ = 0x02, LOST = 0x04, CRC = 0x08, RNF = 0x10, RECTYPE = 0x20, WP = 0x40,
                  NOTREADY = 0x80;

uint8_t ImageByte(int c, int h, int s, int i) { return uint8_t(c * 37 + h * 101 + s * 13 + i * 7); }

std::filesystem::path MakeImage(const ScratchDir& dir, const char* name) {
    std::vector<uint8_t> img(size_t(80 * 2 * kSectorsPerTrack * 512));
    for (int c = 0; c < 80; ++c)
        for (int h = 0; h < 2; ++h)
            for (int s = 1; s <= kSectorsPerTrack; ++s)
                for (int i = 0; i < 512; ++i)
                    img[size_t(((c * 2 + h) * kSectorsPerTrack + s - 1) * 512 + i)] = ImageByte(c, h, s, i);
    WriteBytes(dir / name, img);
    return dir / name;
}

// The registers as the BK sees them: every value but the control word
// goes inverted.
struct Optok {
    CPlatform& p;
    CFDDOptok& c;
    void Put(uint16_t addr, uint8_t v) {
        int wait = 0;
        p.BusWriteWord(addr, uint16_t(~v & 0xFF), wait);
    }
    uint8_t Get(uint16_t addr) {
        int wait = 0;
        return uint8_t(~p.BusReadWord(addr, wait));
    }
    void Control(uint16_t v) {
        int wait = 0;
        p.BusWriteWord(0177630, v, wait);
    }
    uint8_t Status() { return Get(0177626); }
    void Command(uint8_t cmd) { Put(0177626, cmd); }
    void Clock(int n) {
        for (int i = 0; i < n; ++i) c.Periodic();
    }
    // Clocks until the command ends; the bytes it hands out are read as
    // they come (or left there when `late`). Counts index pulses seen.
    std::vector<uint8_t> Run(bool late = false, int limit = 20 * 6250) {
        std::vector<uint8_t> got;
        for (int i = 0; i < limit; ++i) {
            c.Periodic();
            if (c.IsDataRequest() && !late) got.push_back(Get(0177620));
            if (c.IsIdle() && !c.IsEngineOn()) break;
            if (c.IsIdle() && i > 0 && !c.IsDataRequest() && late) break;
        }
        return got;
    }
    // Selects drive 0, side `head`, the ROM in; a force interrupt makes the
    // engine take commands.
    void Start(int head) {
        Control(head ? 0 : 0x0800);
        Command(0xD0);
        Clock(4);
    }
    void Seek(int cylinder) {
        Put(0177620, uint8_t(cylinder));
        Command(0x18);
        Run();
    }
};

struct OptokMachine {
    ScratchDir dir;
    std::unique_ptr<DiskMachine> dm;
    std::filesystem::path image;
    explicit OptokMachine(bool readOnly = false) {
        image = MakeImage(dir, "optok.img");
        dm = std::make_unique<DiskMachine>(kBK001001_OPTOK, DiskOptions{.controllerRom = true});
        if (readOnly) floppytest::SetImmutable(image, true);
        EXPECT_TRUE(Ctl().Attach(0, PathToWide(image)));
    }
    ~OptokMachine() {
        dm.reset();
        floppytest::SetImmutable(image, false);
    }
    CFDDOptok& Ctl() { return dm->Controller<CFDDOptok>(); }
    Optok Regs() { return Optok{*dm->m->p, Ctl()}; }
};

std::vector<uint8_t> Sector(int c, int h, int s) {
    std::vector<uint8_t> v(512);
    for (int i = 0; i < 512; ++i) v[size_t(i)] = ImageByte(c, h, s, i);
    return v;
}

// The image file a test expects: the made-up contents of every sector, with
// the sectors a test wrote in their places, built here from the geometry
// rather than read back.
struct WrittenSector {
    int c, h, s;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> ExpectedImage(const std::vector<WrittenSector>& written) {
    std::vector<uint8_t> img;
    img.reserve(size_t(80 * 2 * kSectorsPerTrack * 512));
    for (int c = 0; c < 80; ++c)
        for (int h = 0; h < 2; ++h)
            for (int s = 1; s <= kSectorsPerTrack; ++s) {
                std::vector<uint8_t> sector = Sector(c, h, s);
                for (const WrittenSector& w : written) {
                    if (w.c == c && w.h == h && w.s == s) sector = w.data;
                }
                img.insert(img.end(), sector.begin(), sector.end());
            }
    return img;
}

// Where `data` sits on the raw track behind its sync bytes, the index of the
// data mark byte in front of it; -1 when it is not there.
int MarkBefore(const CFloppyDrive& d, const std::vector<uint8_t>& data) {
    const uint8_t* raw = d.RawTrack();
    const int n = int(d.GetRawLength());
    for (int at = 0; at < n; ++at) {
        bool match = true;
        for (size_t i = 0; i < data.size() && match; ++i) match = raw[(at + int(i)) % n] == data[i];
        if (!match) continue;
        const int mark = (at + n - 1) % n;
        for (int k = 2; k <= 4; ++k) {
            if (raw[(at + n - k) % n] != 0xA1) return -1;
        }
        return mark;
    }
    return -1;
}

// Clocks a write command to its end, handing it `data` as it asks.
size_t FeedWrite(Optok& r, CFDDOptok& c, const std::vector<uint8_t>& data, int limit = 200000) {
    size_t next = 0;
    for (int i = 0; i < limit && !(c.IsIdle() && !c.IsEngineOn()); ++i) {
        if (c.IsDataRequest() && next < data.size()) r.Put(0177620, data[next++]);
        r.Clock(1);
    }
    return next;
}

}  // namespace

// After reset the engine is busy and takes only a force interrupt; once
// that has run with a drive selected, commands run.
TEST(Optok, ResetWantsForceInterrupt) {
    OptokMachine om;
    Optok r = om.Regs();
    EXPECT_EQ(r.Status() & BUSY, BUSY);
    r.Put(0177622, 1);
    r.Command(0x80);
    r.Control(0x0800);
    r.Clock(30000);
    EXPECT_FALSE(om.Ctl().IsDataRequest()) << "the read was ignored";
    r.Command(0xD0);
    r.Clock(4);
    EXPECT_TRUE(om.Ctl().IsIdle());
    r.Put(0177624, 0);
    r.Command(0x80);
    EXPECT_EQ(r.Run(), Sector(0, 0, 1));
}

// The engine's commands, one case each: what comes out of the data
// register, the status at the end, the registers.
TEST(Optok, Commands) {
    struct Case {
        const char* what;
        int cylinder, head;
        uint8_t sector, command;
        std::vector<std::vector<uint8_t>> sectors;  // what the data register hands out
        uint8_t status;                             // at the end, without BUSY and NOT READY
    } cases[] = {
        {"read sector", 5, 0, 4, 0x80, {Sector(5, 0, 4)}, 0},
        {"read sector, side 1", 7, 1, 9, 0x80, {Sector(7, 1, 9)}, 0},
        {"read sector 10 of 9: not found after 5 index pulses", 2, 0, 10, 0x80, {}, RNF},
        {"multi-sector from 8: 8, 9, then not found", 3, 1, 8, 0x90, {Sector(3, 1, 8), Sector(3, 1, 9)}, RNF},
        {"side compared: H must be 1", 4, 0, 2, 0x8A, {}, RNF},
        {"0x81 runs only the end sequence", 1, 0, 1, 0x81, {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OptokMachine om;
        Optok r = om.Regs();
        r.Start(k.head);
        r.Seek(k.cylinder);
        r.Put(0177622, k.sector);
        r.Command(k.command);
        const auto got = r.Run();
        std::vector<uint8_t> want;
        for (const auto& s : k.sectors) want.insert(want.end(), s.begin(), s.end());
        EXPECT_EQ(got, want);
        EXPECT_TRUE(om.Ctl().IsIdle());
        EXPECT_EQ(r.Status() & 0x7E, k.status);
        EXPECT_EQ(r.Get(0177624), k.cylinder);
    }
}

// Read address on cylinder 3: C, H, the first sector found, N = 2 and the
// ID's CRC; C also lands in the sector register.
TEST(Optok, ReadAddress) {
    OptokMachine om;
    Optok r = om.Regs();
    r.Start(0);
    r.Seek(3);
    r.Command(0xC0);
    const auto got = r.Run();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[1], 0);
    EXPECT_GE(got[2], 1);
    EXPECT_LE(got[2], 9);
    EXPECT_EQ(got[3], 2);
    const uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, 3, 0, got[2], 2};
    const uint16_t crc = Crc16Ccitt(id, 8);
    EXPECT_EQ(got[4], crc >> 8);
    EXPECT_EQ(got[5], crc & 0xFF);
    EXPECT_EQ(r.Get(0177622), 3);
    EXPECT_EQ(r.Status() & CRC, 0);
}

// A CPU too slow for the data: LOST DATA, and the transfer waits for it.
TEST(Optok, LostData) {
    OptokMachine om;
    Optok r = om.Regs();
    r.Start(0);
    r.Put(0177622, 1);
    r.Command(0x80);
    for (int i = 0; i < 20000 && !om.Ctl().IsDataRequest(); ++i) r.Clock(1);
    ASSERT_TRUE(om.Ctl().IsDataRequest());
    r.Clock(10);
    EXPECT_EQ(r.Status() & LOST, LOST);
    EXPECT_EQ(r.Get(0177620), ImageByte(0, 0, 1, 0)) << "the byte waited";
    r.Clock(1);
    EXPECT_EQ(r.Get(0177620), ImageByte(0, 0, 1, 1));
}

// A force interrupt in the middle of a transfer ends it and the queue
// starts over: the next command runs from its first step.
TEST(Optok, ForceInterruptMidCommand) {
    OptokMachine om;
    Optok r = om.Regs();
    r.Start(0);
    r.Put(0177622, 2);
    r.Command(0x90);
    for (int i = 0; i < 20000 && !om.Ctl().IsDataRequest(); ++i) r.Clock(1);
    r.Get(0177620);
    r.Clock(3);
    r.Command(0xD0);
    r.Run(false, 200000);
    EXPECT_TRUE(om.Ctl().IsIdle());
    r.Put(0177622, 6);
    r.Command(0x80);
    EXPECT_EQ(r.Run(), Sector(0, 0, 6));
}

// No drive selected: a command ends with NOT READY instead of staying
// busy.
TEST(Optok, NoDriveSelectedDoesNotHang) {
    OptokMachine om;
    Optok r = om.Regs();
    r.Start(0);
    r.Control(0x2C00);  // bits 10 and 13: no drive
    r.Command(0x08);    // restore
    r.Clock(100);
    EXPECT_EQ(r.Status() & (BUSY | NOTREADY), NOTREADY);
    r.Put(0177622, 1);
    r.Command(0x80);
    r.Clock(10);
    EXPECT_EQ(r.Status() & BUSY, 0);
    EXPECT_FALSE(om.Ctl().IsDataRequest());
}

// The ROM windows: 0120000-0137777 while control bit 15 is 0, the
// last 16 bytes at 0177600 always; bit 15 gives 0120000 back to the board.
TEST(Optok, RomWindows) {
    OptokMachine om;
    Optok r = om.Regs();
    auto& c = om.Ctl();
    c.GetMemory()[3 * 8192 + 0100] = 0x11;
    c.GetMemory()[3 * 8192 + 010100] = 0x22;
    c.GetMemory()[3 * 8192 + 017604] = 0x33;
    uint16_t v = 0;
    int wait = 0;
    EXPECT_FALSE(c.ReadWord(0120100, v, wait)) << "hidden after reset (control 0xFFFF)";
    EXPECT_TRUE(c.ReadWord(0177604, v, wait));
    EXPECT_EQ(v & 0xFF, 0x33);
    r.Control(0);
    EXPECT_TRUE(c.ReadWord(0130100, v, wait));
    EXPECT_EQ(v & 0xFF, 0x22);
    EXPECT_EQ(wait, 4);
    EXPECT_FALSE(om.dm->m->p->GetBoard()->GetMemMapEntry(5).readable) << "the board's ROM is off";
    r.Control(0x8000);
    EXPECT_FALSE(c.ReadWord(0130100, v, wait));
    EXPECT_TRUE(om.dm->m->p->GetBoard()->GetMemMapEntry(5).readable);
}

// Write sector on a read-only image: WRITE PROTECT and the track as it was.
TEST(Optok, WriteProtect) {
    ScratchDir probe;
    floppytest::Write(probe / "x", {1});
    if (!floppytest::SetImmutable(probe / "x", true)) GTEST_SKIP() << "no immutable files here";
    floppytest::SetImmutable(probe / "x", false);
    OptokMachine om(true);
    Optok r = om.Regs();
    r.Start(0);
    CFloppyDrive* d = om.Ctl().GetDrive(0);
    d->SeekTrack(0, 0);
    const std::vector<uint8_t> before(d->RawTrack(), d->RawTrack() + d->GetRawLength());
    r.Put(0177622, 1);
    r.Command(0xA0);
    r.Run(true);
    EXPECT_EQ(r.Status() & WP, WP);
    EXPECT_EQ(std::vector<uint8_t>(d->RawTrack(), d->RawTrack() + d->GetRawLength()), before);
}

// Write sector then read it back; the image holds it once the track is
// flushed.
TEST(Optok, WriteSectorReadsBack) {
    OptokMachine om;
    Optok r = om.Regs();
    r.Start(0);
    r.Seek(4);
    r.Put(0177622, 5);
    r.Command(0xA0);
    std::vector<uint8_t> data(512);
    for (int i = 0; i < 512; ++i) data[size_t(i)] = uint8_t(i * 3 + 1);
    EXPECT_EQ(FeedWrite(r, om.Ctl(), data), data.size());
    EXPECT_EQ(r.Status() & (LOST | CRC | RNF), 0);
    r.Put(0177622, 5);
    r.Command(0x80);
    EXPECT_EQ(r.Run(), data);
    om.Ctl().DetachAll();
    EXPECT_TRUE(Bytes(om.image) == ExpectedImage({{4, 0, 5, data}})) << "sector 5 of cylinder 4 and nothing else";
}

// Write sector with bit 0 (a0) lays down the deleted-data mark F8 instead of
// FB; a read of that sector reports it in RECORD TYPE, with the data and
// its CRC (which starts from the mark) intact. Writing the sector again
// without a0 brings the ordinary mark back.
TEST(Optok, DeletedDataMark) {
    struct Case {
        uint8_t writeCommand;
        uint8_t mark;
        uint8_t recordType;
    } cases[] = {{0xA1, 0xF8, RECTYPE}, {0xA0, 0xFB, 0}};
    OptokMachine om;
    Optok r = om.Regs();
    r.Start(0);
    r.Seek(2);
    CFloppyDrive* d = om.Ctl().GetDrive(0);
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.writeCommand));
        std::vector<uint8_t> data(512);
        for (int i = 0; i < 512; ++i) data[size_t(i)] = uint8_t(i * 5 + k.mark);
        r.Put(0177622, 3);
        r.Command(k.writeCommand);
        ASSERT_EQ(FeedWrite(r, om.Ctl(), data), data.size());
        EXPECT_EQ(r.Status() & (LOST | CRC | RNF | WP), 0);
        const int mark = MarkBefore(*d, data);
        ASSERT_GE(mark, 0) << "the written data behind A1 A1 A1 and a mark";
        EXPECT_EQ(d->RawTrack()[mark], k.mark);
        r.Put(0177622, 3);
        r.Command(0x80);
        EXPECT_EQ(r.Run(), data);
        EXPECT_EQ(r.Status() & (RECTYPE | CRC | RNF), k.recordType);
        // The sector beside it keeps its ordinary mark.
        r.Put(0177622, 4);
        r.Command(0x80);
        EXPECT_EQ(r.Run(), Sector(2, 0, 4));
        EXPECT_EQ(r.Status() & (RECTYPE | CRC | RNF), 0);
    }
}

// A WD format stream written with Write Track: F5 becomes A1, F6 C2, F7
// the field's CRC; on flush the track decodes to nine sectors, and they
// read back through the engine.
TEST(Optok, WriteTrackFormatsNineSectors) {
    OptokMachine om;
    Optok r = om.Regs();
    r.Start(0);
    r.Seek(1);
    std::vector<uint8_t> s;
    auto fill = [&](uint8_t b, int n) { s.insert(s.end(), size_t(n), b); };
    fill(0x4E, 80);
    fill(0x00, 12);
    fill(0xF6, 3);
    s.push_back(0xFC);
    fill(0x4E, 50);
    std::vector<std::vector<uint8_t>> sectors;
    for (int r9 = 1; r9 <= 9; ++r9) {
        fill(0x00, 12);
        fill(0xF5, 3);
        s.insert(s.end(), {0xFE, 1, 0, uint8_t(r9), 2, 0xF7});
        fill(0x4E, 22);
        fill(0x00, 12);
        fill(0xF5, 3);
        s.push_back(0xFB);
        std::vector<uint8_t> d(512);
        for (int i = 0; i < 512; ++i) d[size_t(i)] = uint8_t(r9 * 11 + i);
        sectors.push_back(d);
        s.insert(s.end(), d.begin(), d.end());
        s.push_back(0xF7);
        fill(0x4E, 54);
    }
    ASSERT_LE(s.size(), 6250u);
    fill(0x4E, int(6250 - s.size()));
    r.Command(0xF0);
    EXPECT_EQ(FeedWrite(r, om.Ctl(), s, 40000), s.size());
    EXPECT_EQ(r.Status() & (LOST | WP), 0);
    for (int k : {1, 5, 9}) {
        r.Put(0177622, uint8_t(k));
        r.Command(0x80);
        EXPECT_EQ(r.Run(), sectors[size_t(k - 1)]) << "sector " << k;
        EXPECT_EQ(r.Status() & (CRC | RNF), 0);
    }
    om.Ctl().DetachAll();
    std::vector<WrittenSector> written;
    for (int k = 1; k <= 9; ++k) written.push_back({1, 0, k, sectors[size_t(k - 1)]});
    const auto img = Bytes(om.image);
    const auto want = ExpectedImage(written);
    ASSERT_EQ(img.size(), want.size());
    for (size_t at = 0; at < img.size(); at += 512) {
        ASSERT_TRUE(std::equal(img.begin() + long(at), img.begin() + long(at + 512), want.begin() + long(at)))
            << "block " << at / 512 << " (cylinder " << at / 512 / 18 << ", side " << at / 512 / 9 % 2 << ", sector "
            << at / 512 % 9 + 1 << ")";
    }
}

// A catalogue and a file written sector by sector through the controller
// onto a blank disk: the explorer's OPTOK file system lists the file and
// reads its bytes.
TEST(Optok, ExplorerReadsWhatTheControllerWrote) {
    ScratchDir dir;
    WriteBytes(dir / "blank.img", std::vector<uint8_t>(720 * 512, 0));
    auto dm = std::make_unique<DiskMachine>(kBK001001_OPTOK, DiskOptions{.controllerRom = true});
    auto& c = dm->Controller<CFDDOptok>();
    ASSERT_TRUE(c.Attach(0, PathToWide(dir / "blank.img")));
    Optok r{*dm->m->p, c};
    r.Start(0);

    // Blocks 2-8: the header slot and one record; the file from block 9.
    std::vector<uint8_t> file(1300);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7 + 3);
    int sum = 0;
    for (uint8_t b : file) sum += int8_t(b);
    std::vector<uint8_t> blocks(12 * 512, 0);  // blocks 0-11
    auto put = [&](size_t at, uint16_t v) {
        blocks[at] = uint8_t(v);
        blocks[at + 1] = uint8_t(v >> 8);
    };
    const size_t area = 2 * 512;
    put(area + 14, 9);
    put(area + 30, uint16_t(720 - 9 - 3));
    const char name[16] = {'D', 'E', 'M', 'O', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::memcpy(&blocks[area + 32], name, 16);
    put(area + 32 + 16, 0177777);
    put(area + 32 + 24, 01000);
    put(area + 32 + 26, uint16_t(file.size()));
    put(area + 32 + 28, 9);
    put(area + 32 + 30, uint16_t(sum));
    std::copy(file.begin(), file.end(), blocks.begin() + 9 * 512);

    for (int b = 2; b < 12; ++b) {
        const int cyl = b / 18, head = (b / 9) & 1, sector = b % 9 + 1;
        r.Control(head ? 0 : 0x0800);
        r.Seek(cyl);
        r.Put(0177622, uint8_t(sector));
        r.Command(0xA0);
        const std::vector<uint8_t> block(blocks.begin() + b * 512, blocks.begin() + (b + 1) * 512);
        ASSERT_EQ(FeedWrite(r, c, block), 512u) << "block " << b;
        ASSERT_EQ(r.Status() & (LOST | RNF | CRC | WP), 0) << "block " << b;
    }
    dm.reset();

    DiskProbeResult info;
    info.path = dir / "blank.img";
    info.imageSize = 720 * 512;
    info.blocks = 720;
    info.osType = DISK_OS_TYPE::OPTOK;
    CBKFloppyImage_Optok fs(info);
    ASSERT_TRUE(fs.Open());
    ASSERT_TRUE(fs.LoadCatalog());
    const BKCatalogEntry* found = nullptr;
    for (const auto& e : fs.Catalog()) {
        if (e.name == L"DEMO") found = &e;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, 1300);
    EXPECT_EQ(found->loadAddress, 01000);
    BKCatalogEntry e = *found;
    std::vector<uint8_t> got(size_t(e.size) + 512);
    ASSERT_TRUE(fs.ReadEntryData(e, got.data()));
    got.resize(file.size());
    EXPECT_EQ(got, file);
}

// The host performing the OPTOK ROM driver's transfer: the parameter area at
// R4, the data complemented on the way, the status pair and the error bit.
TEST(Optok, EmulatedDriverCall) {
    OptokMachine om;
    CPlatform& p = *om.dm->m->p;
    CFDDOptok& ctl = om.Ctl();
    constexpr uint16_t kArea = 01000, kBuf = 010000;
    const std::vector<uint8_t> original = floppytest::Read(om.image);
    struct Call {
        int drive = 1;  // drive number + 1
        bool side0 = true;
        uint16_t track = 0;
        uint8_t sector = 1;
        bool write = false;
        uint16_t count = 512;
        uint8_t format = 010;  // two sides, nine sectors
    };
    const auto run = [&](const Call& c) {
        for (uint16_t off = 0; off < 0200; off += 2) p.PokeWord(uint16_t(kArea + off), 0);
        p.PokeWord(kArea + 0102, c.side0 ? 04000 : 0);
        p.PokeWord(kArea + 0114, c.track);
        p.PokeWord(kArea + 0122, c.sector);
        p.PokeWord(kArea + 0126, c.write ? 1 : 0);
        p.PokeWord(kArea + 0130, c.count);
        p.PokeWord(kArea + 0144, kBuf);
        p.PokeWord(kArea + 0164, 0100);
        p.PokeWord(kArea + 0170, uint16_t(c.drive | (c.format << 8)));
        p.GetCPU().SetRegister(4, kArea);
        p.GetCPU().SetPC(0126260);
        p.GetCPU().SetPSW(017);
        EXPECT_TRUE(ctl.EmulateFDDIO());
        EXPECT_EQ(p.GetCPU().GetPC(), 0126346);
        EXPECT_EQ(p.GetCPU().GetPSW(), 017) << "the PSW is left alone";
        const uint16_t status = p.PeekWord(kArea + 0104);
        EXPECT_EQ(p.PeekWord(kArea + 0106), uint16_t(~status));
        EXPECT_EQ(p.PeekWord(kArea + 0164), status ? 0104 : 0100) << "bit 2 marks an error";
        return status;
    };
    const auto memory = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = p.PeekByte(uint16_t(kBuf + i));
        return v;
    };
    const auto complement = [](std::vector<uint8_t> v) {
        for (uint8_t& b : v) b = uint8_t(~b);
        return v;
    };

    // Not at the driver's entry: the CPU runs the ROM.
    p.GetCPU().SetPC(0126262);
    EXPECT_FALSE(ctl.EmulateFDDIO());

    // Sectors 8 and 9 of track 3 on side 1 (control bit 11 clear).
    EXPECT_EQ(run({.side0 = false, .track = 3, .sector = 8, .count = 1024}), 0);
    const size_t at = ((3 * 2 + 1) * 9 + 7) * 512;
    EXPECT_EQ(memory(1024), complement({original.begin() + at, original.begin() + at + 1024}));
    // One side, five sectors a track: track 2, sector 3 is block 12.
    EXPECT_EQ(run({.track = 2, .sector = 3, .count = 100, .format = 04}), 0);
    EXPECT_EQ(memory(100), complement({original.begin() + 12 * 512, original.begin() + 12 * 512 + 100}));

    // A write stores the complement of memory and touches nothing else.
    for (int i = 0; i < 512; ++i) p.PokeWord(uint16_t(kBuf + 2 * i), uint16_t(i * 0x0301));
    std::vector<uint8_t> written = memory(512);
    EXPECT_EQ(run({.track = 5, .sector = 1, .write = true, .count = 512}), 0);
    // The drive's raw track follows the image: the controller reads it back.
    EXPECT_EQ(run({.track = 5, .sector = 1, .count = 512}), 0);
    EXPECT_EQ(memory(512), written);
    om.dm.reset();
    std::vector<uint8_t> expect = original;
    const std::vector<uint8_t> stored = complement(written);
    std::copy(stored.begin(), stored.end(), expect.begin() + (5 * 2) * 9 * 512);
    EXPECT_EQ(floppytest::Read(om.image), expect);
}

TEST(Optok, EmulatedDriverCallFailures) {
    OptokMachine om;
    CPlatform& p = *om.dm->m->p;
    CFDDOptok& ctl = om.Ctl();
    constexpr uint16_t kArea = 01000, kBuf = 010000;
    const auto call = [&](uint8_t driveByte, bool side0, uint16_t track, uint8_t sector, uint16_t count) {
        p.PokeWord(kArea + 0104, 0123);
        p.PokeWord(kArea + 0102, side0 ? 04000 : 0);
        p.PokeWord(kArea + 0114, track);
        p.PokeWord(kArea + 0122, sector);
        p.PokeWord(kArea + 0126, 0);
        p.PokeWord(kArea + 0130, count);
        p.PokeWord(kArea + 0144, kBuf);
        p.PokeWord(kArea + 0164, 0);
        p.PokeWord(kArea + 0170, uint16_t(driveByte | (010 << 8)));
        p.GetCPU().SetRegister(4, kArea);
        p.GetCPU().SetPC(0126260);
        EXPECT_TRUE(ctl.EmulateFDDIO());
        EXPECT_EQ(p.GetCPU().GetPC(), 0126346);
        return p.PeekWord(kArea + 0104);
    };
    // No drive: only the return, the area as it was.
    EXPECT_EQ(call(0, true, 0, 1, 512), 0123);
    EXPECT_EQ(p.PeekWord(kArea + 0164), 0);
    // The second drive has no image.
    EXPECT_EQ(call(2, true, 0, 1, 512), 0210);
    EXPECT_EQ(p.PeekWord(kArea + 0164), 04);
    // A count of 0 transfers nothing and is no error.
    EXPECT_EQ(call(1, true, 0, 1, 0), 0);
    // Sector 0 of track 0 lies before the image: nothing moves, no error.
    for (int i = 0; i < 1024; i += 2) p.PokeWord(uint16_t(kBuf + i), 0125125);
    EXPECT_EQ(call(1, true, 0, 0, 512), 0);
    EXPECT_EQ(p.PeekWord(kBuf), 0125125);
    // From the image's last sector on: what it had is in memory, status 030.
    EXPECT_EQ(call(1, false, 79, 9, 1024), 030);
    EXPECT_EQ(p.PeekWord(kArea + 0164), 04);
    const uint8_t last = ImageByte(79, 1, 9, 511);
    EXPECT_EQ(p.PeekByte(kBuf + 511), uint8_t(~last));
    EXPECT_EQ(p.PeekWord(kBuf + 512), 0125125) << "nothing past the image's end";
}
