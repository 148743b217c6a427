// The standard controller's registers driven directly, without a CPU: the
// control and state bits, the word clock, and a sector read and write done
// the way the ROM driver does them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "common/RecordingHost.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "devices/floppy/Crc16.h"
#include "devices/floppy/FDDStd.h"
#include "tests/devices/floppy/FloppyTestUtil.h"

using namespace floppytest;

namespace {

enum : uint16_t {
    STATE = 0177130,
    DATA = 0177132,
    TR0 = 1,
    RDY = 2,
    WRP = 4,
    TR = 0x80,
    CRC = 0x4000,
    IND = 0x8000,
    MOTOR = 0x10,
    HEAD = 0x20,
    DIR = 0x40,
    STEP = 0x80,
    START = 0x100,
    MARKER = 0x200,
};

constexpr unsigned kRomSection = 40128, kKeyKngmd = 40099;

struct Rig {
    CRecordingHost host;
    ScopedHost scoped{host};
    ScratchDir dir;
    std::unique_ptr<CPlatform> platform = std::make_unique<CPlatform>();
    std::unique_ptr<CFDDStd326> fdd;

    explicit Rig(std::unique_ptr<CFDDStd326> (*make)(CPlatform&) = nullptr) {
        g_Config.exclusiveOpenImageFiles = false;
        fdd = make ? make(*platform) : std::make_unique<CFDDStd326>(platform->DeviceContext());
        EXPECT_TRUE(fdd->Configure());
    }
    std::filesystem::path Image(const std::string& name, const std::vector<uint8_t>& data) {
        const auto p = dir / name;
        floppytest::Write(p, data);
        return p;
    }
    uint16_t Read(uint16_t addr) {
        uint16_t v = 0;
        EXPECT_TRUE(fdd->ReadWord(addr, v));
        return v;
    }
    void Write(uint16_t addr, uint16_t v) { EXPECT_TRUE(fdd->WriteWord(addr, v)); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            fdd->Periodic();
        }
    }
    // Word times until the state register shows a bit, at most `limit`.
    bool WaitFor(uint16_t bit, int limit = 4000) {
        for (int i = 0; i < limit; ++i) {
            if (Read(STATE) & bit) {
                return true;
            }
            fdd->Periodic();
        }
        return false;
    }
    // Steps the head to a cylinder with the motor on, drive A.
    void Seek(int cylinder, int head) {
        const uint16_t base = uint16_t(1 | MOTOR | (head ? HEAD : 0));
        for (int i = 0; i < 90; ++i) {
            Write(STATE, uint16_t(base | STEP));  // towards cylinder 0
        }
        for (int i = 0; i < cylinder; ++i) {
            Write(STATE, uint16_t(base | STEP | DIR));
        }
        Write(STATE, base);
    }
    void Start(uint16_t base) {
        Write(STATE, uint16_t(base | START));
        Write(STATE, base);
    }
};

// The driver's way to find a sector: search a marker, read the ID field,
// compare R; returns the word count read (0 when not found).
bool FindId(Rig& r, int sector, uint16_t base, uint16_t (&id)[5]) {
    for (int tries = 0; tries < 40; ++tries) {
        r.Start(base);
        if (!r.WaitFor(TR)) {
            return false;
        }
        id[0] = r.Read(DATA);
        if (id[0] != 0xA1A1) {
            continue;
        }
        for (int i = 1; i < 5; ++i) {
            if (!r.WaitFor(TR)) {
                return false;
            }
            id[i] = r.Read(DATA);
        }
        if (id[1] == 0xA1FE && (id[3] >> 8) == sector) {
            return true;
        }
    }
    return false;
}

TEST(FDDStd, ControlAndStateBits) {
    Rig r;
    const auto a = r.Image("a.img", Random(819200, 1));
    const auto b = r.Image("b.img", Random(819200, 2));
    ASSERT_TRUE(r.fdd->Attach(0, W(a)));
    ASSERT_TRUE(r.fdd->Attach(1, W(b)));

    struct Case {
        const char* what;
        std::function<void(Rig&)> act;
        int drive;        // selected drive afterwards
        int cylinder;     // head position afterwards
        uint16_t mask;    // state bits compared
        uint16_t expect;  // their value
    } cases[] = {
        {"nothing selected reads 0", [](Rig& r) { r.Write(STATE, 0); }, -1, 0, 0xFFFF, 0},
        {"bits 1 and 2: drive B wins", [](Rig& r) { r.Write(STATE, 6 | MOTOR); }, 1, 0, RDY, RDY},
        {"bit 3 alone: drive D, no image: IND and the stored TR0", [](Rig& r) { r.Write(STATE, 8); }, 3, 0, 0xFFFF, IND | TR0},
        {"step out at cylinder 0 stays there, TR0",
         [](Rig& r) { r.Write(STATE, 1 | STEP); }, 0, 0, TR0, TR0},
        {"step in leaves cylinder 0",
         [](Rig& r) {
             r.Write(STATE, 1);
             r.Write(STATE, 1 | STEP | DIR);
         },
         0, 1, TR0, 0},
        {"step in stops at 82",
         [](Rig& r) {
             for (int i = 0; i < 100; ++i) r.Write(STATE, 1 | STEP | DIR);
         },
         0, 82, TR0, 0},
        {"step without a drive moves nothing",
         [](Rig& r) {
             r.Write(STATE, 1 | STEP);  // to 81
             r.Write(STATE, STEP | DIR);
         },
         -1, 81, 0xFFFF, 0},
        {"motor off: no RDY", [](Rig& r) { r.Write(STATE, 1); }, 0, 81, RDY, 0},
        {"motor on: RDY", [](Rig& r) { r.Write(STATE, 1 | MOTOR); }, 0, 81, RDY, RDY},
        {"head bit", [](Rig& r) { r.Write(STATE, 1 | MOTOR | HEAD); }, 0, 81, 0, 0},
    };
    for (const auto& c : cases) {
        c.act(r);
        EXPECT_EQ(r.fdd->GetSelectedDrive(), c.drive) << c.what;
        EXPECT_EQ(r.fdd->GetCylinder(), c.cylinder) << c.what;
        EXPECT_EQ(r.Read(STATE) & c.mask, c.expect) << c.what;
    }
    // The selected drive follows the head.
    EXPECT_EQ(r.fdd->GetDrive(0)->GetCylinder(), 81);
    EXPECT_EQ(r.fdd->GetDrive(0)->GetHead(), 1);
    // The control register keeps its upper five bits, takes the rest.
    EXPECT_EQ(r.fdd->GetControlRegister(), 0x0031);
}

TEST(FDDStd, MotorIndexAndRotation) {
    Rig r;
    ASSERT_TRUE(r.fdd->Attach(0, W(r.Image("a.img", Random(819200, 3)))));
    r.Write(STATE, 1);  // drive A, motor off
    r.Ticks(100);
    EXPECT_EQ(r.fdd->GetDrive(0)->GetPosition(), 0u) << "the drives stand still without the motor";
    EXPECT_EQ(r.Read(STATE) & (IND | RDY), 0);
    r.Write(STATE, 1 | MOTOR);
    int indexWords = 0;
    for (int i = 0; i < 3125; ++i) {
        r.fdd->Periodic();
        indexWords += (r.Read(STATE) & IND) != 0;
    }
    EXPECT_EQ(indexWords, 16) << "16 of the 3125 words of a revolution pass the index hole";
    EXPECT_EQ(r.fdd->GetDrive(0)->GetPosition(), 0u) << "one revolution";
    EXPECT_EQ(r.fdd->GetDrive(1)->GetPosition(), 0u);
    r.Ticks(5);
    EXPECT_EQ(r.fdd->GetDrive(3)->GetPosition(), 10u) << "every drive turns, image or not";
    // Turning the motor off clears RDY, TR and CRC from the register.
    r.Start(1 | MOTOR);
    ASSERT_TRUE(r.WaitFor(TR));
    r.Write(STATE, 1);
    EXPECT_EQ(r.Read(STATE) & (TR | RDY | CRC), 0);
}

TEST(FDDStd, StartArmsOnOneAndSearchesOnZero) {
    Rig r;
    ASSERT_TRUE(r.fdd->Attach(0, W(r.Image("a.img", Random(819200, 4)))));
    r.Write(STATE, 1 | MOTOR);
    r.Write(DATA, 0x1234);  // write mode, search off
    EXPECT_FALSE(r.fdd->IsMarkerSearch());
    r.Write(STATE, 1 | MOTOR | START);
    EXPECT_FALSE(r.fdd->IsMarkerSearch()) << "bit 8 written as 1 only arms";
    r.Write(STATE, 1 | MOTOR);
    EXPECT_TRUE(r.fdd->IsMarkerSearch());
    EXPECT_FALSE(r.fdd->IsWriteMode());
    // The search stops exactly at the first mark: sector 1's ID at byte 54.
    ASSERT_TRUE(r.WaitFor(TR));
    EXPECT_EQ(r.fdd->GetDrive(0)->GetPosition(), 54u);
    EXPECT_EQ(r.Read(DATA), 0xA1A1);
}

TEST(FDDStd, WriteProtectFollowsTheSelectedDrive) {
    Rig r;
    const auto ro = r.Image("ro.img", Random(819200, 5));
    if (!SetImmutable(ro, true)) {
        GTEST_SKIP() << "cannot make a read-only file here (immutable attribute refused)";
    }
    ASSERT_TRUE(r.fdd->Attach(0, W(ro)));
    EXPECT_EQ(r.fdd->GetStateRegister(), TR0 | WRP);
    ASSERT_TRUE(r.fdd->Attach(1, W(r.Image("rw.img", Random(819200, 6)))));
    EXPECT_TRUE(r.fdd->IsReadOnly(0));
    EXPECT_FALSE(r.fdd->IsReadOnly(1));
    r.Write(STATE, 1 | MOTOR);
    EXPECT_EQ(r.Read(STATE) & WRP, WRP);
    r.Write(STATE, 2 | MOTOR);
    EXPECT_EQ(r.Read(STATE) & WRP, 0);
    r.fdd->DetachAll();
    SetImmutable(ro, false);
}

TEST(FDDStd, AttachFailureAndEmptyDrive) {
    Rig r;
    ASSERT_TRUE(r.fdd->Attach(0, W(r.Image("a.img", Random(819200, 7)))));
    r.Write(STATE, 1 | MOTOR | STEP | DIR);
    const uint16_t control = r.fdd->GetControlRegister();
    EXPECT_FALSE(r.fdd->Attach(1, W(r.dir / "missing.img")));
    EXPECT_FALSE(r.fdd->IsAttached(1));
    EXPECT_EQ(r.fdd->GetControlRegister(), control) << "a failed attach leaves the registers";
    EXPECT_EQ(r.fdd->GetCylinder(), 1);
    // A selected drive without an image: IND plus the stored TR0; data 0.
    r.Write(STATE, 2 | MOTOR);
    EXPECT_EQ(r.Read(STATE), IND);
    r.Ticks(200);
    EXPECT_EQ(r.Read(DATA), 0);
    EXPECT_TRUE(r.fdd->HasDrive(3));
    EXPECT_FALSE(r.fdd->IsAttached(7 & 3));
}

// The ROM window: an 8 KB ROM answers up to 0177577, a 4 KB one only
// 0160000-0167777; the registers answer either way.
TEST(FDDStd, RomWindow) {
    for (const char* rom : {"disk_326.rom", "tests.rom"}) {
        Rig r;
        const auto file = testdata::Path(std::string("roms/") + rom);
        if (!std::filesystem::exists(file)) {
            GTEST_SKIP() << "test data not found: " << file;
        }
        g_Config.ini.SetValueStringByID(kRomSection, kKeyKngmd, PathToWide(file));
        ASSERT_TRUE(r.fdd->Reset(0));
        const auto bytes = Read(file);
        const bool small = bytes.size() <= 4096;
        uint16_t v = 0;
        int wait = 0;
        ASSERT_TRUE(r.fdd->ReadWord(0160000, v, wait)) << rom;
        EXPECT_EQ(v, bytes[0] | bytes[1] << 8);
        EXPECT_EQ(wait, 4);
        EXPECT_EQ(r.fdd->ReadWord(0170000, v, wait), !small) << rom;
        EXPECT_EQ(r.fdd->ReadWord(0157776, v, wait), false);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(wait, 0);
        EXPECT_FALSE(r.fdd->WriteWord(0160000, 1, wait)) << "writes into the ROM are not answered";
        EXPECT_TRUE(r.fdd->ReadWord(STATE, v, wait));
        EXPECT_EQ(wait, 4);
        // The debugger patches the ROM.
        EXPECT_TRUE(r.fdd->DebugWriteWord(0160002, 0123456));
        EXPECT_TRUE(r.fdd->ReadWord(0160002, v));
        EXPECT_EQ(v, 0123456);
        // Byte reads take the high half at odd addresses.
        uint8_t b = 0;
        EXPECT_TRUE(r.fdd->ReadByte(0160003, b));
        EXPECT_EQ(b, 0247);
        EXPECT_TRUE(r.fdd->WriteByte(STATE + 1, 0xFF)) << "odd register byte: answered";
        EXPECT_EQ(r.fdd->GetControlRegister(), 0x260) << "and ignored";
    }
}

TEST(FDDStd, NoRomLeavesTheWindowSilent) {
    Rig r;
    g_Config.ini.SetValueStringByID(kRomSection, kKeyKngmd, L"<empty>");
    r.fdd->Reset(0);
    uint16_t v = 0;
    EXPECT_FALSE(r.fdd->ReadWord(0160000, v));
    EXPECT_EQ(r.fdd->GetDiskRoutine(), 0177777);
}

TEST(FDDStd, ExtraRamOf326Mem) {
    Rig r([](CPlatform& p) -> std::unique_ptr<CFDDStd326> { return std::make_unique<CFDDStd326Mem>(p.DeviceContext()); });
    int wait = 0;
    EXPECT_TRUE(r.fdd->WriteWord(0120000, 0x1234, wait));
    EXPECT_EQ(wait, 2);
    EXPECT_TRUE(r.fdd->WriteByte(0157777, 0x56, wait));
    uint16_t v = 0;
    EXPECT_TRUE(r.fdd->ReadWord(0120001, v, wait));
    EXPECT_EQ(v, 0x1234);
    EXPECT_TRUE(r.fdd->ReadWord(0157776, v, wait));
    EXPECT_EQ(v >> 8, 0x56);
    EXPECT_EQ(r.fdd->GetMemory()[020000], 0x34);
    const auto& blocks = r.platform->MemoryBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().name, L"EXTMEM");
    EXPECT_EQ(blocks.back().address, 0120000u);
    EXPECT_EQ(blocks.back().size, 0x4000u);
    EXPECT_EQ(r.fdd->GetDeviceID(), MPI_FDD_STD326MEM);
}

// A sector read the way the driver does it: find the ID, check its CRC
// through the CRC bit, then read the data field.
TEST(FDDStd, ScriptedSectorRead) {
    Rig r;
    const auto image = Random(819200, 8);
    ASSERT_TRUE(r.fdd->Attach(0, W(r.Image("a.img", image))));
    r.Seek(3, 1);
    const uint16_t base = 1 | MOTOR | HEAD;
    uint16_t id[5];
    ASSERT_TRUE(FindId(r, 7, base, id));
    EXPECT_EQ(id[2], 0x0301);  // C = 3, H = 1
    EXPECT_EQ(id[3], 0x0702);  // R = 7, N = 2
    EXPECT_EQ(id[4], Crc16Ccitt(std::vector<uint8_t>{0xA1, 0xA1, 0xA1, 0xFE, 3, 1, 7, 2}.data(), 8));
    // Stop reading: the CRC bit tells the field was sound.
    r.Ticks(3);
    EXPECT_EQ(r.Read(STATE) & CRC, CRC);

    // The data field follows: the next mark.
    r.Start(base);
    ASSERT_TRUE(r.WaitFor(TR));
    EXPECT_EQ(r.Read(DATA), 0xA1A1);
    ASSERT_TRUE(r.WaitFor(TR));
    EXPECT_EQ(r.Read(DATA), 0xA1FB);
    std::vector<uint8_t> got;
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(r.WaitFor(TR));
        const uint16_t w = r.Read(DATA);
        got.push_back(uint8_t(w >> 8));  // the earlier byte is the high half
        got.push_back(uint8_t(w));
    }
    ASSERT_TRUE(r.WaitFor(TR));
    r.Read(DATA);  // the CRC word
    r.Ticks(3);
    EXPECT_EQ(r.Read(STATE) & CRC, CRC);
    const size_t at = ((3 * 2 + 1) * 10 + 6) * 512;
    EXPECT_EQ(0, std::memcmp(got.data(), image.data() + at, 512));
}

TEST(FDDStd, DamagedIdCrcLeavesTheCrcBitClear) {
    Rig r;
    ASSERT_TRUE(r.fdd->Attach(0, W(r.Image("a.img", Random(819200, 9)))));
    r.Seek(0, 0);
    r.fdd->GetDrive(0)->RawTrack()[54 + 9] ^= 0x55;  // sector 1's ID CRC
    uint16_t id[5];
    ASSERT_TRUE(FindId(r, 1, 1 | MOTOR, id));
    r.Ticks(3);
    EXPECT_EQ(r.Read(STATE) & CRC, 0);
}

// A sector write the way the driver does it: find the ID, write the gap,
// the marker and the data; the controller appends the CRC. The image has
// the new sector once the head leaves the track, and nothing else changed.
TEST(FDDStd, ScriptedSectorWrite) {
    Rig r;
    const auto image = Random(819200, 10);
    const auto path = r.Image("a.img", image);
    ASSERT_TRUE(r.fdd->Attach(0, W(path)));
    r.Seek(5, 0);
    const uint16_t base = 1 | MOTOR;
    uint16_t id[5];
    ASSERT_TRUE(FindId(r, 4, base, id));
    const auto sector = Random(512, 11);
    auto put = [&](uint16_t w) {
        ASSERT_TRUE(r.fdd->IsWriteMode() ? r.WaitFor(TR) : true);
        r.Write(DATA, w);
    };
    // 22 gap bytes and 12 zeros: 17 words, then the marker.
    for (int i = 0; i < 11; ++i) put(0x4E4E);
    for (int i = 0; i < 6; ++i) put(0x0000);
    ASSERT_TRUE(r.WaitFor(TR));
    // The marker bit clears TR; the driver hands over the sync word at once.
    r.Write(STATE, uint16_t(base | MARKER));
    r.Write(DATA, 0xA1A1);
    put(0xFBA1);  // a written word lands low byte first
    for (int i = 0; i < 512; i += 2) put(uint16_t(sector[size_t(i)] | sector[size_t(i) + 1] << 8));
    ASSERT_TRUE(r.WaitFor(CRC)) << "the controller appends the CRC";
    r.Ticks(2);
    r.Read(DATA);  // back to reading
    const uint8_t* raw = r.fdd->GetDrive(0)->RawTrack();
    const uint32_t data = 98 + 3 * 610;
    EXPECT_EQ(0, std::memcmp(raw + data, "\xA1\xA1\xA1\xFB", 4));
    EXPECT_EQ(0, std::memcmp(raw + data + 4, sector.data(), 512));
    // Leave the track: it is written back.
    r.Write(STATE, uint16_t(base | STEP | DIR));
    auto expect = image;
    std::memcpy(expect.data() + (5 * 2 * 10 + 3) * 512, sector.data(), 512);
    EXPECT_EQ(Read(path), expect);
}

TEST(FDDStd, ResetAndDetachFlushTheTrack) {
    Rig r;
    const auto image = Random(819200, 12);
    const auto path = r.Image("a.img", image);
    ASSERT_TRUE(r.fdd->Attach(0, W(path)));
    r.Write(STATE, 1 | MOTOR);
    auto track = Random(5120, 13);
    CFloppyDrive* d = r.fdd->GetDrive(0);
    d->EncodeTrack(track.data());
    d->SetModified();
    r.fdd->ResetState();
    auto expect = image;
    std::memcpy(expect.data(), track.data(), 5120);
    EXPECT_EQ(Read(path), expect);
    EXPECT_EQ(r.fdd->GetSelectedDrive(), -1);
    EXPECT_EQ(r.fdd->GetControlRegister(), 0x260);
}

}  // namespace

// The word clock run as many word times at once (the loop's catch-up after
// the CPU left the registers alone for a while) against one word time at a
// time: a driver-like script of searches, reads, writes with markers, head
// steps and motor switches, with waits of every length between its
// accesses; the registers, every drive's turn and the track must agree
// after each step. The long waits inside a marker search, after a word the
// CPU left, or in write mode are the ones passed in one step.
TEST(FDDStd, RunsOfWordsMatchWordByWord) {
    const auto imageA = Random(819200, 20);
    const auto imageB = Random(819200, 21);
    Rig one, run;
    for (Rig* r : {&one, &run}) {
        ASSERT_TRUE(r->fdd->Attach(0, W(r->Image("a.img", imageA))));
        ASSERT_TRUE(r->fdd->Attach(1, W(r->Image("b.img", imageB))));
    }
    std::mt19937 g(7);
    auto pick = [&g](int n) { return int(g() % unsigned(n)); };
    const int64_t waits[] = {1, 2, 3, 5, 17, 60, 300, 1000, 1562, 3124, 3125, 3126, 7000};
    uint16_t base = 1 | MOTOR;
    for (int step = 0; step < 4000; ++step) {
        const int what = pick(20);
        std::string did;
        if (what < 8) {
            const int64_t n = waits[pick(int(std::size(waits)))];
            one.Ticks(int(n));
            run.fdd->RunWords(n);
            did = "words " + std::to_string(n);
        } else if (what < 11) {
            EXPECT_EQ(one.Read(DATA), run.Read(DATA)) << step;
            did = "data read";
        } else if (what < 13) {
            did = "search";
            one.Start(base);
            run.Start(base);
        } else if (what < 15) {
            const uint16_t v = uint16_t(g());
            one.Write(DATA, v);
            run.Write(DATA, v);
            did = "data write";
        } else if (what == 15) {
            one.Write(STATE, uint16_t(base | MARKER));
            run.Write(STATE, uint16_t(base | MARKER));
            did = "marker";
        } else if (what == 17) {
            // A field read as the driver reads it, a word as soon as it
            // is there, up to about an ID field's or a sector's end.
            const int lengths[] = {2, 3, 4, 5, 6, 255, 256, 257, 258, 259};
            const int words = lengths[pick(int(std::size(lengths)))];
            one.Start(base);
            run.Start(base);
            for (int i = 0, got = 0; i < 8000 && got < words; ++i) {
                one.Ticks(1);
                run.fdd->RunWords(1);
                const uint16_t s = one.Read(STATE);
                ASSERT_EQ(s, run.Read(STATE)) << "field read at step " << step;
                if (s & TR) {
                    ASSERT_EQ(one.Read(DATA), run.Read(DATA)) << "field read at step " << step;
                    ++got;
                }
            }
            did = "field read";
        } else if (what == 16) {
            base = uint16_t((pick(4) == 0 ? 2 : 1) | (pick(6) == 0 ? 0 : MOTOR) | (pick(2) ? HEAD : 0));
            const uint16_t stepBits = pick(3) == 0 ? uint16_t(STEP | (pick(2) ? DIR : 0)) : uint16_t(0);
            one.Write(STATE, uint16_t(base | stepBits));
            run.Write(STATE, uint16_t(base | stepBits));
            did = "control";
        } else {
            did = "state read";
        }
        ASSERT_EQ(one.Read(STATE), run.Read(STATE)) << "after " << did << " at step " << step;
        ASSERT_EQ(one.fdd->GetReadRegister(), run.fdd->GetReadRegister()) << did << " at step " << step;
        ASSERT_EQ(one.fdd->GetWriteRegister(), run.fdd->GetWriteRegister()) << did << " at step " << step;
        ASSERT_EQ(one.fdd->GetSecondBuffer(), run.fdd->GetSecondBuffer()) << did << " at step " << step;
        ASSERT_EQ(one.fdd->IsWriteMode(), run.fdd->IsWriteMode()) << did << " at step " << step;
        ASSERT_EQ(one.fdd->IsMarkerSearch(), run.fdd->IsMarkerSearch()) << did << " at step " << step;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(one.fdd->GetDrive(i)->GetPosition(), run.fdd->GetDrive(i)->GetPosition())
                << "drive " << i << " after " << did << " at step " << step;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const CFloppyDrive* a = one.fdd->GetDrive(i);
        const CFloppyDrive* b = run.fdd->GetDrive(i);
        EXPECT_EQ(0, std::memcmp(a->RawTrack(), b->RawTrack(), a->GetRawLength())) << "drive " << i;
    }
}
