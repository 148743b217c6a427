// The system bus and the bus-device base: the walk over every device, the
// precomputed page map, peeks and pokes, the power-on fill, ROM loading.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "CpuRig.h"
#include "common/RecordingHost.h"
#include "common/ScratchDir.h"
#include "config/MSF.h"
#include "common/TestData.h"

namespace {
// Answers [first, last] with a fixed value and wait; remembers writes and
// which read form was used.
class CFixedDevice : public CBKMPIDevice {
public:
    CFixedDevice(uint16_t first, uint16_t last, uint16_t value, int wait)
        : m_first(first), m_last(last), m_value(value), m_wait(wait) {}
    bool Read(uint16_t a, uint16_t& v, int& w, unsigned flags) override {
        ++((flags & IOF_DEBUG) ? debugReads : normalReads);
        const bool ok = Serve(a, v, w);
        if (flags & IOF_BYTE) v = uint8_t(v);
        return ok;
    }
    bool Write(uint16_t a, uint16_t v, int& w, unsigned) override {
        w = 0;
        if (a < m_first || a > m_last) return false;
        written = v;
        w = m_wait;
        return true;
    }
    int normalReads = 0, debugReads = 0;
    int written = -1;

private:
    bool Serve(uint16_t a, uint16_t& v, int& w) {
        if (a < m_first || a > m_last) {
            v = 0;
            w = 0;
            return false;
        }
        v = m_value;
        w = m_wait;
        return true;
    }
    uint16_t m_first, m_last, m_value;
    int m_wait;
};

TEST(CpuBus, AllDevicesAskedValuesOredLargestWait) {
    CSystemBus bus;
    auto* a = static_cast<CFixedDevice*>(bus.AddDevice(std::make_unique<CFixedDevice>(0177000, 0177100, 0x0F0F, 2)));
    auto* b = static_cast<CFixedDevice*>(bus.AddDevice(std::make_unique<CFixedDevice>(0177050, 0177200, 0x3030, 4)));
    int wait = 0;
    EXPECT_EQ(bus.ReadWord(0177060, wait), 0x3F3F);
    EXPECT_EQ(wait, 4);
    wait = 0;
    EXPECT_EQ(bus.ReadWord(0177010, wait), 0x0F0F);
    EXPECT_EQ(wait, 2);
    EXPECT_EQ(b->normalReads, 2);  // asked even where it does not answer
    wait = 0;
    bus.WriteWord(0177060, 0123, wait);
    EXPECT_EQ(a->written, 0123);
    EXPECT_EQ(b->written, 0123);
    EXPECT_EQ(wait, 4);

    try {
        wait = 0;
        bus.ReadWord(0100000, wait);
        ADD_FAILURE() << "no exception";
    } catch (const CExceptionHalt& e) {
        EXPECT_EQ(e.m_addr, 0100000);
        EXPECT_EQ(e.m_strMessage, L"Can't read this address.");
    }
    try {
        bus.WriteByte(0100001, 1, wait);
        ADD_FAILURE() << "no exception";
    } catch (const CExceptionHalt& e) {
        EXPECT_EQ(e.m_addr, 0100001);
        EXPECT_EQ(e.m_strMessage, L"Can't write this address.");
    }
    // Peeks use the debugger forms and never throw; pokes neither.
    EXPECT_EQ(bus.PeekWord(0100000), 0);
    EXPECT_EQ(bus.PeekWord(0177060), 0x3F3F);
    EXPECT_GT(a->debugReads, 0);
    EXPECT_NO_THROW(bus.PokeWord(0100000, 1));
}

TEST(CpuBus, PeekAndPokeSeeTheCPURegisters) {
    CpuRig rig;
    rig.cpu.WriteSysReg(0177706, 0x1234);
    EXPECT_EQ(rig.bus.PeekByte(0177707), 0x12);
    EXPECT_EQ(rig.bus.PeekByte(0177706), 0x34);
    rig.bus.PokeByte(0177707, 5);
    EXPECT_EQ(rig.cpu.GetSysReg(0177706), 02400);
    rig.bus.PokeWord(0177700, 0177777);
    EXPECT_EQ(rig.cpu.GetSysReg(0177700), 0177747);
    // A debugger write of 0177712 restarts the timer like a program write.
    rig.bus.PokeWord(0177712, 020);
    EXPECT_EQ(rig.cpu.GetSysReg(0177710), 02400);
}

// The precomputed map must give exactly what the walk gives: the same RAM
// board once as a mapped device and once as one the bus must always ask.
class CWalkedRam : public CRamBoard {
public:
    PageRole GetPageRole(unsigned) const override { return PageRole::Custom; }
};

TEST(CpuBus, PageMapAgreesWithTheWalk) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        CSystemBus fast, walk;
        CRamBoard* f = static_cast<CRamBoard*>(fast.AddDevice(std::make_unique<CRamBoard>()));
        CRamBoard* w = static_cast<CRamBoard*>(walk.AddDevice(std::make_unique<CWalkedRam>()));
        f->Configure();
        w->Configure();
        f->answerIO = w->answerIO = rng() & 1;
        CRamBoard* f2 = nullptr;
        CRamBoard* w2 = nullptr;
        if (rng() & 1) {  // a second RAM device overlapping some pages
            f2 = static_cast<CRamBoard*>(fast.AddDevice(std::make_unique<CRamBoard>()));
            w2 = static_cast<CRamBoard*>(walk.AddDevice(std::make_unique<CWalkedRam>()));
            f2->Configure();
            w2->Configure();
        }
        // Mostly small waits; now and then one too large for the page map's
        // entry, which the walk must serve with its whole value.
        const int waits[] = {0, 1, 2, 3, 4, 0, 2, 4, 32767, 32768, 70000};
        for (unsigned p = 0; p < 8; ++p) {
            const MemMapEntry e{bool(rng() & 1), bool(rng() & 1), unsigned(rng() % 8), unsigned(rng() % 8) * 8192,
                                waits[rng() % std::size(waits)]};
            f->SetMemMapEntry(p, e);
            w->SetMemMapEntry(p, e);
            if (f2) {
                const MemMapEntry e2{(rng() % 4) == 0, (rng() % 4) == 0, p, p * 8192, int(rng() % 5)};
                f2->SetMemMapEntry(p, e2);
                w2->SetMemMapEntry(p, e2);
            }
        }
        fast.RebuildMap();
        for (int i = 0; i < 2000; ++i) {
            const uint16_t a = uint16_t(rng());
            const uint16_t v = uint16_t(rng());
            const int op = int(rng() % 4);
            int wf = 0, ww = 0;
            bool tf = false, tw = false;
            uint32_t rf = 0, rw = 0;
            try {
                switch (op) {
                    case 0: rf = fast.ReadWord(a, wf); break;
                    case 1: rf = fast.ReadByte(a, wf); break;
                    case 2: fast.WriteWord(a, v, wf); break;
                    default: fast.WriteByte(a, uint8_t(v), wf); break;
                }
            } catch (const CExceptionHalt&) {
                tf = true;
            }
            try {
                switch (op) {
                    case 0: rw = walk.ReadWord(a, ww); break;
                    case 1: rw = walk.ReadByte(a, ww); break;
                    case 2: walk.WriteWord(a, v, ww); break;
                    default: walk.WriteByte(a, uint8_t(v), ww); break;
                }
            } catch (const CExceptionHalt&) {
                tw = true;
            }
            ASSERT_EQ(tf, tw) << "round " << round << " op " << op << " at " << Octal(a);
            ASSERT_EQ(rf, rw) << "round " << round << " op " << op << " at " << Octal(a);
            ASSERT_EQ(wf, ww) << "round " << round << " op " << op << " at " << Octal(a);
        }
        ASSERT_EQ(0, std::memcmp(f->GetMemory(), w->GetMemory(), 65536)) << round;
    }
}

// Memory that reaches up to 0177776 (no I/O page of its own) puts page 7
// in the page map almost whole; the CPU's internal registers must still
// answer 0177700-0177713 in every form of access an instruction makes.
class CRamToTheTop : public CRamBoard {
public:
    void ReachTheTop() {
        m_nIOBoundary = 0177777;
        MapChanged();
    }
};

TEST(CpuBus, InternalRegistersAnswerAboveMemoryThatReachesThem) {
    CSystemBus bus;
    CCPU cpu(bus);
    auto* ram = static_cast<CRamToTheTop*>(bus.AddDevice(std::make_unique<CRamToTheTop>()));
    ram->Configure();
    ram->ReachTheTop();
    cpu.SelectTimingTables(ram);
    cpu.SetPSW(0);
    for (uint16_t a = 0177700; a < 0177720; a += 2) {
        ram->SetWord(a, 0125252);
    }
    const uint16_t program[] = {
        0012737, 0001234, 0177706,  // MOV #1234,@#177706   the timer's reload register
        0013700, 0177706,           // MOV @#177706,R0
        0113701, 0177707,           // MOVB @#177707,R1
        0105037, 0177706,           // CLRB @#177706        the high byte written with zero too
        0013702, 0177716,           // MOV @#177716,R2      memory above the registers
        0012703, 0177704,           // MOV #177704,R3
        0011304,                    // MOV (R3),R4         0177704's value
        0005213,                    // INC (R3)            its writable low byte
        0011305,                    // MOV (R3),R5
    };
    uint16_t pc = 01000;
    for (uint16_t w : program) {
        ram->SetWord(pc, w);
        pc += 2;
    }
    cpu.SetPC(01000);
    while (cpu.GetPC() < pc) {
        cpu.Step();
    }
    EXPECT_EQ(cpu.GetRegister(0), 01234);
    EXPECT_EQ(cpu.GetRegister(1), 02);
    EXPECT_EQ(cpu.GetSysReg(0177706), 0);
    EXPECT_EQ(cpu.GetRegister(2), 0125252);
    EXPECT_EQ(cpu.GetRegister(4), 0177440);
    EXPECT_EQ(cpu.GetRegister(5), 0177441);
    for (uint16_t a = 0177700; a < 0177720; a += 2) {
        EXPECT_EQ(ram->Word(a), 0125252) << Octal(a);  // the memory below saw no write
    }
}

// JSR R,X(Rn) and RTS take their index and stack words straight from the
// page map and hand everything else to the general path. A CPU whose memory
// report is armed (watching no address) takes the general path for every
// access: both must run each call and return alike, with the stack and the
// code in plain RAM, in a page with waits, in a page that cannot be written,
// at the internal registers and at an odd address.
TEST(CpuBus, CallsAndReturnsRunAlikeThroughThePageMapAndTheGeneralPath) {
    struct Case {
        uint16_t code, sp;
        int r, dr;
    };
    const Case cases[] = {
        {01000, 01000, 7, 1},     // JSR PC,X(R1) in RAM
        {01000, 030000, 5, 1},    // the stack in the page with waits
        {030100, 01000, 7, 7},    // JSR PC,X(PC): the index word in that page
        {01000, 050000, 7, 1},    // the push into the page that cannot be written
        {01000, 0177702, 7, 1},   // the push onto 0177700, an internal register
        {01000, 01001, 5, 6},     // JSR R5,X(SP) with an odd stack
        {01000, 02000, 6, 1},     // JSR SP,X(R1)
        {01000, 017776, 5, 2},    // the push at the end of page 0
    };
    uint64_t nothing[1024] = {};
    for (const Case& k : cases) {
        CpuRig rigs[2];
        CCPUDebugHooks hooks;
        for (CpuRig& rig : rigs) {
            MemMapEntry waits = rig.board->GetMemMapEntry(1);
            waits.timing = 3;
            rig.board->SetMemMapEntry(1, waits);
            MemMapEntry readOnly = rig.board->GetMemMapEntry(2);
            readOnly.writable = false;
            rig.board->SetMemMapEntry(2, readOnly);
            rig.board->SetWord(4, 06000);  // the bus-error vector: a handler at 06000
            rig.board->SetWord(6, 0340);
            rig.board->SetWord(06000, 0);  // HALT there
            const uint16_t target = 04000;
            const uint16_t base = k.dr == 7 ? uint16_t(k.code + 4) : k.dr == 6 ? k.sp : 010000;
            rig.cpu.SetRegister(1, 010000);
            rig.cpu.SetRegister(2, 010000);
            rig.cpu.SetRegister(5, 0123456);
            rig.cpu.SetRegister(6, k.sp);
            rig.Load(k.code, {uint16_t(0004060 | (k.r << 6) | k.dr), uint16_t(target - base)});
            rig.Load(target, {uint16_t(0000200 | k.r)});
            rig.cpu.SetPC(k.code);
        }
        rigs[1].cpu.SetDebugHooks(&hooks);
        rigs[1].cpu.SetDebugWatchMaps(nothing, nullptr);
        rigs[1].cpu.ArmDebugHooks(true, false);
        for (int step = 0; step < 3; ++step) {
            const int32_t fast = rigs[0].Step();
            const int32_t full = rigs[1].Step();
            const std::string where = "code " + Octal(k.code) + " sp " + Octal(k.sp) + " step " + std::to_string(step);
            ASSERT_EQ(fast, full) << where;
            for (int r = 0; r < 8; ++r) {
                ASSERT_EQ(rigs[0].cpu.GetRegister(r), rigs[1].cpu.GetRegister(r)) << where << " R" << r;
            }
            ASSERT_EQ(rigs[0].cpu.GetPSW(), rigs[1].cpu.GetPSW()) << where;
            ASSERT_EQ(rigs[0].busErrors, rigs[1].busErrors) << where;
        }
        EXPECT_EQ(0, std::memcmp(rigs[0].board->GetMemory(), rigs[1].board->GetMemory(), 65536)) << Octal(k.sp);
        EXPECT_EQ(rigs[0].cpu.GetSysReg(0177700), rigs[1].cpu.GetSysReg(0177700)) << Octal(k.sp);
    }
}

TEST(CpuBus, PowerOnPattern) {
    CBKMPIDevice d;
    ASSERT_TRUE(d.Configure());
    ASSERT_EQ(d.GetMemorySize(), 65536u);
    auto word = [&](unsigned i) { return uint16_t(d.GetMemory()[2 * i] | (d.GetMemory()[2 * i + 1] << 8)); };
    const std::pair<unsigned, uint16_t> expected[] = {{0, 0},      {1, 0177777}, {2, 0},       {3, 0177777},
                                                      {63, 0177777}, {64, 0},   {65, 0},       {66, 0177777},
                                                      {129, 0177777}, {128, 0177777}, {130, 0}};
    for (auto [i, v] : expected) {
        EXPECT_EQ(word(i), v) << "word " << i;
    }
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(d.GetMemMapEntry(i), (MemMapEntry{false, false, i, i * 8192, 0}));
    }
    EXPECT_EQ(d.GetIOBoundary(), 0177600);
}

class CRomDevice : public CBKMPIDevice {
public:
    void OnRomLoaded(uint32_t bytes, unsigned bank) override { loaded.push_back({bytes, bank}); }
    std::vector<std::pair<uint32_t, unsigned>> loaded;
};

std::filesystem::path WriteTemp(const std::filesystem::path& dir, const char* name, size_t size, uint8_t fill) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << std::string(size, char(fill));
    return p;
}

TEST(CpuBus, RomBanksAreCutAndPadded) {
    CRecordingHost host;
    ScopedHost scoped(host);
    CRomDevice d;
    d.Configure();
    const testtmp::ScratchDir dir;
    const auto small = WriteTemp(dir, "rom4k.rom", 4096, 0x11);
    const auto big = WriteTemp(dir, "rom10k.rom", 10000, 0x22);
    const auto missing = dir / "no_such.rom";
    const RomImage table[] = {{small, 4}, {big, 5}, {"<EMPTY>", 6}, {missing, 7}, {"/roms/<empty>", 3}};
    d.SetROMBankMask(0xFF);
    std::vector<std::wstring> errors;
    d.SetErrorHandler([&](const std::wstring& text) { errors.push_back(text); });
    EXPECT_TRUE(d.LoadRomModules(table, 5));
    const uint8_t* m = d.GetMemory();
    EXPECT_EQ(m[4 * 8192], 0x11);
    EXPECT_EQ(m[4 * 8192 + 4095], 0x11);
    EXPECT_EQ(m[4 * 8192 + 4096], 0);
    EXPECT_EQ(m[5 * 8192 + 8191], 0x22);
    EXPECT_EQ(m[6 * 8192], uint8_t(CBKMPIDevice::PowerOnWord(6 * 4096)));  // no image: the fill stays
    EXPECT_EQ(d.GetROMBankMask(), 0x37u);  // banks 0-2, 4, 5
    ASSERT_EQ(d.loaded.size(), 2u);
    EXPECT_EQ(d.loaded[0], (std::pair<uint32_t, unsigned>{4096, 4}));
    EXPECT_EQ(d.loaded[1], (std::pair<uint32_t, unsigned>{8192, 5}));
    // Only the missing file is reported, handed to the owner, not shown.
    const std::wstring cantOpen = L"Невозможно открыть файл.'" + missing.wstring() + L"'";
    EXPECT_EQ(errors, std::vector<std::wstring>{cantOpen});
    EXPECT_EQ(d.LastError(), cantOpen);
    EXPECT_TRUE(host.boxes.empty());
    // The single-image form at any offset.
    EXPECT_TRUE(d.LoadRomModule(small, 0x1000, 9));
    EXPECT_EQ(m[0x1000], 0x11);
    EXPECT_EQ(m[0x2000 + 100], 0);
    EXPECT_FALSE(d.LoadRomModule("<empty>", 0, 0));
    EXPECT_FALSE(d.LoadRomModule(small, 65536 - 100, 0));  // would run past the memory
}

TEST(CpuBus, RealRomFillsItsBank) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const auto bytes = testdata::ReadAll(testdata::Path("roms/monit10.rom"));
    CRomDevice d;
    d.Configure();
    const RomImage table[] = {{testdata::Path("roms/monit10.rom"), 4}};
    d.LoadRomModules(table, 1);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(0, std::memcmp(d.GetMemory() + 4 * 8192, bytes.data(), 8192));
    EXPECT_EQ(d.GetROMBankMask(), 1u << 4);
}
}  // namespace

namespace {
TEST(CpuBus, MemoryAndMapSurviveAStateFile) {
    CRecordingHost host;
    ScopedHost scoped(host);
    const testtmp::ScratchDir dir;
    const auto path = dir / "state.msf";
    CRamBoard saved;
    saved.Configure();
    saved.SetWord(01000, 0123456);
    saved.SetMemMapEntry(5, MemMapEntry{false, true, 2, 2 * 8192, 4});
    saved.SetROMBankMask(0x90);
    {
        CMSFManager msf;
        ASSERT_TRUE(msf.OpenFile(path, false));
        ASSERT_TRUE(saved.SaveRestoreMemoryMap(0x100, msf));
        ASSERT_TRUE(saved.SaveRestoreMemory(0x100, msf));
        ASSERT_TRUE(msf.CloseFile());
    }
    CSystemBus bus;
    auto* loaded = static_cast<CRamBoard*>(bus.AddDevice(std::make_unique<CRamBoard>()));
    loaded->Configure();
    {
        CMSFManager msf;
        ASSERT_TRUE(msf.OpenFile(path, true));
        ASSERT_TRUE(loaded->SaveRestoreMemoryMap(0x100, msf));
        ASSERT_TRUE(loaded->SaveRestoreMemory(0x100, msf));
    }
    EXPECT_EQ(loaded->Word(01000), 0123456);
    EXPECT_EQ(loaded->GetROMBankMask(), 0x90u);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(loaded->GetMemMapEntry(i), saved.GetMemMapEntry(i)) << i;
    }
    // The bus follows the loaded map: page 5 is no longer readable.
    int wait = 0;
    EXPECT_THROW(bus.ReadWord(0120000, wait), CExceptionHalt);
}
}  // namespace
