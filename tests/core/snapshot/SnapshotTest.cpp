// The machine snapshot: state files of BK-0010-01 and BK-0011M machines
// saved, loaded and saved again, machines that run on from a snapshot as
// the original does, the block layout to the byte, and loads that fail and
// leave the running machine exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "../bk11/Bk11Rig.h"
#include "config/MSF.h"

using namespace bk11;
using machine::Machine;

namespace {

const std::wstring kUnsupported = L"Не поддерживаемый или повреждённый формат MSF файла.";
const std::wstring kNoMemory = L"Недостаточно памяти.";

// The settings object writes the ROM file names it holds into the store at
// every save: give it the keys the test put into the store.
void SyncRomNames() {
    for (const IniPathEntry* r = g_RomModules; r->key; ++r) {
        *r->value = g_Config.ini.GetValueStringByID(machine::KEY_ROM_SECTION, r->key, r->def);
    }
}

// A machine of the configuration with the real ROMs, run for a while.
std::unique_ptr<Machine> Booted(int config, double seconds) {
    if (config == kBK0011M) {
        // The halves of the BASIC image stay for every machine of the test
        // (a restore loads the ROMs its settings name again).
        static const ScratchDir roms("bk11m-roms");
        UseRealBK11MRoms(roms);
    }
    machine::UseRealRoms();
    SyncRomNames();
    // The settings as the program holds them after its start: loaded once.
    g_Config.SaveConfig();
    g_Config.LoadConfig(true, true);
    auto m = std::make_unique<Machine>(config);
    m->RunSeconds(seconds);
    return m;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    const auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}

std::vector<MSFBlockInfo> Blocks(const std::filesystem::path& p) {
    CMSFManager m;
    EXPECT_TRUE(m.OpenFile(p, true, true));
    return m.Index();
}

const MSFBlockInfo& Find(const std::vector<MSFBlockInfo>& blocks, uint32_t type, uint32_t id = kMSFNoId) {
    for (const auto& b : blocks) {
        if (b.type == type && (id == kMSFNoId || b.id == id)) return b;
    }
    static MSFBlockInfo none;
    ADD_FAILURE() << "no block of type " << type;
    return none;
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool Restore(Machine& m, const std::filesystem::path& p) {
    CMSFManager msf;
    if (!msf.OpenFile(p, true)) return false;
    return m.p->RestoreMachine(msf);
}

bool Shown(const CRecordingHost& host, const std::wstring& text) {
    for (const auto& b : host.boxes) {
        if (b.text == text) return true;
    }
    return false;
}

// Everything a machine holds that a program or the loop can see, compared.
void ExpectSameMachine(CPlatform& a, CPlatform& b) {
    CCPU& ca = a.GetCPU();
    CCPU& cb = b.GetCPU();
    for (int r = 0; r < 8; ++r) EXPECT_EQ(ca.GetRegister(r), cb.GetRegister(r)) << "R" << r;
    EXPECT_EQ(ca.GetPSW(), cb.GetPSW());
    for (uint16_t r = 0177700; r < 0177714; r += 2) EXPECT_EQ(ca.GetSysReg(r), cb.GetSysReg(r)) << std::oct << r;
    EXPECT_EQ(ca.GetTimerPrescaleCount(), cb.GetTimerPrescaleCount());
    EXPECT_EQ(&ca.GetTimingSet(), &cb.GetTimingSet());
    ASSERT_EQ(a.GetBus().GetDeviceCount(), b.GetBus().GetDeviceCount());
    for (size_t i = 0; i < a.GetBus().GetDeviceCount(); ++i) {
        CBKMPIDevice* da = a.GetBus().GetDevice(i);
        CBKMPIDevice* db = b.GetBus().GetDevice(i);
        EXPECT_EQ(da->GetDeviceID(), db->GetDeviceID());
        ASSERT_EQ(da->GetMemorySize(), db->GetMemorySize());
        EXPECT_EQ(std::memcmp(da->GetMemory(), db->GetMemory(), da->GetMemorySize()), 0) << "memory of device " << i;
        for (unsigned e = 0; e < 8; ++e) EXPECT_EQ(da->GetMemMapEntry(e), db->GetMemMapEntry(e)) << "map entry " << e;
        EXPECT_EQ(da->GetROMBankMask(), db->GetROMBankMask());
    }
    CBK001001& ba = *a.GetBoard();
    CBK001001& bb = *b.GetBoard();
    EXPECT_EQ(ba.GetKeyStatus(), bb.GetKeyStatus());
    EXPECT_EQ(ba.GetPaletteLatch(), bb.GetPaletteLatch());
    EXPECT_EQ(ba.GetScroll(), bb.GetScroll());
    EXPECT_EQ(ba.GetSysRegInput(), bb.GetSysRegInput());
    EXPECT_EQ(ba.GetSysRegOutput(), bb.GetSysRegOutput());
    EXPECT_EQ(ba.GetPageRegister(), bb.GetPageRegister());
    const auto& la = a.GetLoopState();
    const auto& lb = b.GetLoopState();
    EXPECT_EQ(la.countdown, lb.countdown);
    EXPECT_EQ(la.videoAddress, lb.videoAddress);
    EXPECT_EQ(la.line, lb.line);
    EXPECT_EQ(la.vRetraceCount, lb.vRetraceCount);
    EXPECT_EQ(la.hRetrace, lb.hRetrace);
    EXPECT_DOUBLE_EQ(la.videoCount, lb.videoCount);
    EXPECT_DOUBLE_EQ(la.soundCount, lb.soundCount);
    EXPECT_EQ(a.GetCurrentFrequency(), b.GetCurrentFrequency());
    EXPECT_DOUBLE_EQ(a.GetTicksPerSample(), b.GetTicksPerSample());
}

// Runs until no interrupt request is pending: the file has no room for
// one, so a snapshot taken then is the whole machine.
void RunToQuietPoint(Machine& m) {
    for (int i = 0; i < 1000 && (m.Cpu().GetFlag(CPU_IRQ100_REQUEST) || m.Cpu().GetQueuedInterrupts() != 0); ++i) {
        m.p->RunTicks(1);
    }
}

}  // namespace

// Every block of the machines with real ROMs: the boards, the MSTD blocks
// (the EXT32 one with a bank selected), the BK-0011M's extra-ROM flag.
TEST(Snapshot, SaveLoadSaveGivesTheSameFile) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = ScratchDir();
    for (int config : {kBK001001, kBK001001_MSTD, kBK001001_EXT32, kBK0011M}) {
        SCOPED_TRACE(config);
        auto a = Booted(config, 2.0);
        if (config == kBK001001_EXT32) {
            int wait = 0;
            a->p->BusWriteByte(0100000, 2, wait);
            a->p->BusWriteWord(0140000, 0123456, wait);
            a->RunSeconds(0.1);
            ASSERT_EQ(dynamic_cast<CBKMSTD10_EXT32&>(*a->p->GetBus().GetDevice(1)).GetSelectedBank(), 2u);
        }
        const auto first = dir / "first.msf";
        const auto second = dir / "second.msf";
        ASSERT_TRUE(a->p->SaveStateFile(first));
        Machine b(kBK0010, false);
        ASSERT_TRUE(Restore(b, first));
        EXPECT_FALSE(Shown(b.host, kUnsupported));
        ASSERT_TRUE(b.p->SaveStateFile(second));
        EXPECT_EQ(Bytes(first), Bytes(second));
        ExpectSameMachine(*a->p, *b.p);
    }
}

TEST(Snapshot, RestoredMachineRunsOnAsTheOriginal) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = ScratchDir();
    for (int config : {kBK001001, kBK0011M}) {
        SCOPED_TRACE(config);
        auto a = Booted(config, 2.5);
        RunToQuietPoint(*a);
        // Frame interrupts on, so the raster and the timer both matter.
        int wait = 0;
        if (config == kBK0011M) a->p->BusWriteWord(0177662, 007400, wait);
        a->p->PressKey('1');
        a->RunSeconds(0.1);
        RunToQuietPoint(*a);
        ASSERT_TRUE(a->p->SaveStateFile(dir / "run.msf"));
        Machine b(kBK001001, false);
        ASSERT_TRUE(Restore(b, dir / "run.msf"));
        ExpectSameMachine(*a->p, *b.p);
        // The same keys and the same number of frames on both.
        for (CPlatform* p : {a->p.get(), b.p.get()}) {
            p->ReleaseKeys();
            p->RunTicks(int64_t(0.3 * p->GetCurrentFrequency()));
            p->PressKey('2');
            p->RunTicks(int64_t(0.7 * p->GetCurrentFrequency()));
        }
        ExpectSameMachine(*a->p, *b.p);
    }
}

// The blocks of a BK-0011M file and their sizes, as the Windows program
// writes them: platform data, settings, frame data, CPU registers, then the
// board's four blocks and the MSTD block's two.
TEST(Snapshot, BlocksOfABK0011MFile) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = ScratchDir();
    auto a = Booted(kBK0011M, 1.0);
    ASSERT_TRUE(a->p->SaveStateFile(dir / "m.msf"));
    const auto bytes = Bytes(dir / "m.msf");
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 0x00010000);
    EXPECT_EQ(bytes[4], 23);
    struct Want {
        uint32_t type, id, size;  // size 0: any (packed)
    };
    const Want want[] = {
        {5, kMSFNoId, 8 * (2 + 2)},
        {0x1000A, kMSFNoId, 0},
        {11, kMSFNoId, 8 + 64},
        {1, kMSFNoId, 8 + 18},
        {0x10007, 0x100, 184},
        {0x10000, 0x100, 0},
        {0x10006, 0x100, 20 + 30},
        {0x1000C, 0x100, 20 + 1},
        {0x10007, 0x101, 184},
        {0x10000, 0x101, 0},
    };
    const auto blocks = Blocks(dir / "m.msf");
    ASSERT_EQ(blocks.size(), std::size(want));
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].type, want[i].type);
        EXPECT_EQ(blocks[i].id, want[i].id);
        if (want[i].size) {
            EXPECT_EQ(blocks[i].size, want[i].size);
        }
    }
    // Platform data: configuration 15 and {0x104, 0x100}, {0x204, 0x101}.
    const size_t pd = size_t(blocks[0].offset) + 8;
    const uint32_t words[] = {15, 2, 0x104, 0x100, 0x204, 0x101};
    for (size_t i = 0; i < 6; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + pd + 4 * i, 4);
        EXPECT_EQ(v, words[i]) << "word " << i;
    }
    // The base memory of the board is packed with its full length.
    EXPECT_EQ(blocks[5].flags, 1u);
    EXPECT_EQ(blocks[5].unpackedLength, 212992u);
    EXPECT_EQ(blocks[6].flags, 0u);
    EXPECT_EQ(blocks[6].unpackedLength, 30u);
}

// A file put together here block by block from the layout loads into the
// machine: what the Windows program writes reaches the right places.
TEST(Snapshot, AFileBuiltFromTheLayoutLoads) {
    const auto dir = ScratchDir();
    struct Out {
        std::vector<uint8_t> b;
        void u32(uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        }
        void u16(uint16_t v) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
        void f64(double d) {
            uint64_t v;
            std::memcpy(&v, &d, 8);
            for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
        }
    } f;
    f.u32(0x00010000), f.u32(23), f.u32(0);
    f.u32(5), f.u32(24), f.u32(1), f.u32(1), f.u32(0x102), f.u32(0x100);  // BK-0010-01, one board
    // Settings in the older unpacked form.
    std::u16string text = u"[Main]\nBK model = BK-0010-01\n[Parameters]\nRegisters dump interval = 7\n";
    f.u32(10), f.u32(uint32_t(8 + 2 * text.size()));
    for (char16_t c : text) f.u16(c);
    f.u32(11), f.u32(72);
    f.u32(2), f.u32(16), f.u32(0100), f.u32(1), f.u32(0), f.u32(0), f.u32(5), f.u32(3);
    f.f64(0.5), f.f64(1.25), f.f64(0.0), f.f64(0.0);
    f.u32(1), f.u32(26);
    for (uint16_t r = 1; r <= 6; ++r) f.u16(r);
    f.u16(0776), f.u16(01000), f.u16(01344);  // PSW with bit 9 set: the reset's bit stays
    f.u32(0x10007), f.u32(184), f.u32(0x100), f.u32(0), f.u32(0);
    for (uint32_t e = 0; e < 8; ++e) {
        f.u32(e < 4 ? 1 : 1), f.u32(e < 4 ? 1 : 0), f.u32(e), f.u32(e * 8192), f.u32(e < 4 ? 0 : 4);
    }
    f.u32(0xF0);
    std::vector<uint8_t> mem(65536);
    for (size_t i = 0; i < mem.size(); ++i) mem[i] = uint8_t(i * 7 + (i >> 9));
    std::vector<uint16_t> codes;
    CMSFManager::LzwPack(mem, codes);
    f.u32(0x10000), f.u32(uint32_t(20 + 2 * codes.size())), f.u32(0x100), f.u32(1), f.u32(65536);
    for (uint16_t c : codes) f.u16(c);
    f.u32(0x10006), f.u32(50), f.u32(0x100), f.u32(0), f.u32(30);
    const uint16_t sys[15] = {0100, 0101, 047400, 01330, 0, 0, 011000, 0177777, 0, 0, 0, 0, 0100300, 0200, 0};
    for (uint16_t w : sys) f.u16(w);
    WriteFile(dir / "hand.msf", f.b);

    Machine m(kBK0010, false);
    ASSERT_TRUE(Restore(m, dir / "hand.msf"));
    EXPECT_EQ(m.p->GetBoard()->GetDeviceID(), MPI_BK001001);
    EXPECT_EQ(g_Config.modelName, L"BK-0010-01");
    EXPECT_EQ(g_Config.registersDumpInterval, 7);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(m.Cpu().GetRegister(r), r + 1);
    EXPECT_EQ(m.Cpu().GetRegister(6), 0776);
    EXPECT_EQ(m.Cpu().GetPC(), 01000);
    EXPECT_EQ(m.Cpu().GetPSW(), 0344);
    EXPECT_EQ(std::memcmp(m.Board().GetMemory(), mem.data(), mem.size()), 0);
    EXPECT_EQ(m.Board().GetScroll(), 01330);
    EXPECT_EQ(m.Board().GetKeyData(), 0101);
    EXPECT_EQ(m.Cpu().GetSysReg(0177704), 011000);
    EXPECT_EQ(m.Board().GetROMBankMask(), 0xF0u);
    const auto& loop = m.p->GetLoopState();
    EXPECT_EQ(loop.videoAddress, 0100);
    EXPECT_TRUE(loop.hRetrace);
    EXPECT_EQ(loop.line, 5);
    EXPECT_EQ(loop.countdown, 3);
    EXPECT_DOUBLE_EQ(loop.soundCount, 0.5);
    EXPECT_DOUBLE_EQ(loop.videoCount, 1.25);
    EXPECT_EQ(m.Cpu().GetTimerPrescaleDivisor(), 16);
    EXPECT_EQ(m.Cpu().GetTimerPrescaleCount(), 2);
    g_Config.registersDumpInterval = 0;
}

TEST(Snapshot, OlderFileWithoutFrameDataStartsTheRaster) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const auto dir = ScratchDir();
    auto a = Booted(kBK001001, 1.3);
    ASSERT_TRUE(a->p->SaveStateFile(dir / "v.msf"));
    auto bytes = Bytes(dir / "v.msf");
    Put32(bytes, 4, 22);
    WriteFile(dir / "v22.msf", bytes);
    Machine b(kBK0010, false);
    ASSERT_TRUE(Restore(b, dir / "v22.msf"));
    const auto& loop = b.p->GetLoopState();
    EXPECT_EQ(loop.line, 0);
    EXPECT_TRUE(loop.vRetrace);
    EXPECT_EQ(loop.vRetraceCount, 64);
    EXPECT_EQ(loop.videoAddress, 0);
    EXPECT_EQ(loop.countdown, 0);
    EXPECT_EQ(b.Cpu().GetPC(), a->Cpu().GetPC());
}

// Frame data the loop never leaves (a file from outside): the prescaler,
// the raster and the countdowns start from values the loop can run with,
// and the machine runs on.
TEST(Snapshot, FrameDataOutsideTheLoopsRangeLoadsAsTheRastersStart) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    const auto dir = ScratchDir();
    auto a = Booted(kBK001001, 1.0);
    ASSERT_TRUE(a->p->SaveStateFile(dir / "f.msf"));
    auto bytes = Bytes(dir / "f.msf");
    const size_t fd = size_t(Find(Blocks(dir / "f.msf"), 11).offset) + 8;
    Put32(bytes, fd + 0, 5);           // prescaler count
    Put32(bytes, fd + 4, 7);           // a divisor the timer has not
    Put32(bytes, fd + 8, 0x12345);     // video address: its low 16 bits
    Put32(bytes, fd + 20, 1000);       // retrace lines
    Put32(bytes, fd + 24, 0x1FF);      // line: its low 8 bits
    Put32(bytes, fd + 28, 1000000);    // instruction countdown
    Put32(bytes, fd + 32, 0), Put32(bytes, fd + 36, 0x7FF80000);  // sound: NaN
    Put32(bytes, fd + 40, 0), Put32(bytes, fd + 44, 0x41CDCD65);  // video: 1e9
    WriteFile(dir / "f_odd.msf", bytes);

    Machine b(kBK0010, false);
    ASSERT_TRUE(Restore(b, dir / "f_odd.msf"));
    EXPECT_EQ(b.Cpu().GetTimerPrescaleDivisor(), 1);
    EXPECT_EQ(b.Cpu().GetTimerPrescaleCount(), 0);
    const auto& loop = b.p->GetLoopState();
    EXPECT_EQ(loop.videoAddress, 0x2345);
    EXPECT_EQ(loop.vRetraceCount, 64);
    EXPECT_EQ(loop.line, 0377);
    EXPECT_EQ(loop.countdown, 0);
    EXPECT_EQ(loop.soundCount, 0.0);
    EXPECT_EQ(loop.videoCount, 0.0);
    EXPECT_EQ(b.p->RunTicks(300000), 300000);
}

// Damaged files, files of another version and configurations that cannot
// be built: the load fails with its message and the running machine, its
// settings and its timing stay exactly as they were, as a twin that never
// saw the file shows, before and after both run on.
TEST(Snapshot, FailedLoadsLeaveTheMachineAsItWas) {
    REQUIRE_TESTDATA("roms/b11m_bos.rom");
    const auto dir = ScratchDir();
    auto src = Booted(kBK0011M, 1.5);
    ASSERT_TRUE(src->p->SaveStateFile(dir / "good.msf"));
    const auto good = Bytes(dir / "good.msf");
    const auto blocks = Blocks(dir / "good.msf");

    struct Damage {
        const char* what;
        bool noMemory;  // "Недостаточно памяти." comes first
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"cut inside the last memory block", false, [&](auto& f) { f.resize(f.size() - 100); }},
        {"version 19", false, [](auto& f) { Put32(f, 4, 19); }},
        {"configuration 99", true,
         [&](auto& f) { Put32(f, size_t(Find(blocks, 5).offset) + 8, 99); }},
        {"configuration whose floppy controller is not built here", true,
         [&](auto& f) { Put32(f, size_t(Find(blocks, 5).offset) + 8, 16); }},
        {"a map page outside the board memory", false,
         [&](auto& f) { Put32(f, size_t(Find(blocks, 0x10007, 0x100).offset) + 20 + 3 * 4, 0x7FFFF000); }},
        {"no CPU registers", false, [&](auto& f) { Put32(f, size_t(Find(blocks, 1).offset), 0x3F); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        auto bad = good;
        d.apply(bad);
        WriteFile(dir / "bad.msf", bad);

        Machine twin(kBK001001);
        twin.RunSeconds(1.0);
        auto victim = Booted(kBK001001, 1.0);
        const int32_t dump = g_Config.registersDumpInterval = 5;
        g_Config.SaveConfig();
        const auto sections = g_Config.ini.Sections();
        victim->host.boxes.clear();

        EXPECT_FALSE(Restore(*victim, dir / "bad.msf"));
        EXPECT_TRUE(Shown(victim->host, kUnsupported));
        EXPECT_EQ(Shown(victim->host, kNoMemory), d.noMemory);
        EXPECT_EQ(g_Config.modelName, L"BK-0010-01");
        EXPECT_EQ(g_Config.modelIndex, kBK001001);
        EXPECT_EQ(g_Config.registersDumpInterval, dump);
        EXPECT_EQ(g_Config.ini.Sections().size(), sections.size());
        for (size_t s = 0; s < std::min(sections.size(), g_Config.ini.Sections().size()); ++s) {
            const auto& x = sections[s];
            const auto& y = g_Config.ini.Sections()[s];
            EXPECT_EQ(x.name, y.name);
            ASSERT_EQ(x.keys.size(), y.keys.size());
            for (size_t k = 0; k < x.keys.size(); ++k) EXPECT_EQ(x.keys[k].value, y.keys[k].value);
        }
        EXPECT_EQ(victim->p->GetDeviceFlags(), 0u);
        EXPECT_TRUE(victim->p->MemoryBlocks().empty());
        ExpectSameMachine(*victim->p, *twin.p);
        victim->RunSeconds(0.5);
        twin.RunSeconds(0.5);
        ExpectSameMachine(*victim->p, *twin.p);
        g_Config.registersDumpInterval = 0;
    }
}

TEST(Snapshot, SaveIntoAFolderThatIsNotThereFailsAndRunsOn) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    auto a = Booted(kBK001001, 0.5);
    a->host.ClearNotes();
    EXPECT_FALSE(a->p->SaveStateFile(ScratchDir() / "no" / "such" / "x.msf"));
    EXPECT_TRUE(a->p->IsRunning());
    EXPECT_EQ(a->host.Count<CRecordingHost::StopTimers>(), 1u);
    EXPECT_EQ(a->host.Count<CRecordingHost::StartTimers>(), 1u);
}

TEST(Snapshot, SavingWhileStoppedInTheDebuggerStaysStopped) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    auto a = Booted(kBK001001, 0.5);
    a->p->BreakIntoDebugger();
    ASSERT_TRUE(a->p->SaveStateFile(ScratchDir() / "d.msf"));
    EXPECT_TRUE(a->p->IsRunning());
    EXPECT_TRUE(a->p->IsStoppedInDebugger());
}

TEST(Snapshot, PreviewIs256By256WhateverTheScreen) {
    REQUIRE_TESTDATA("roms/monit10.rom");
    struct ShotScreen : FakeScreen {
        bool GetScreenshot(DibPicture& p) override {
            p.header.biWidth = 512;
            p.header.biHeight = -256;
            p.header.biBitCount = 24;
            p.pixels.assign(p.ImageSize(), 0);
            for (size_t i = 0; i < p.pixels.size(); i += 3) p.pixels[i] = 0x55;
            return true;
        }
    } screen;
    const auto dir = ScratchDir();
    auto a = Booted(kBK001001, 0.5);
    a->p->SetScreen(&screen);
    ASSERT_TRUE(a->p->SaveStateFile(dir / "p.msf"));
    a->p->SetScreen(nullptr);
    CMSFManager m;
    ASSERT_TRUE(m.OpenFile(dir / "p.msf", true));
    DibPicture preview;
    ASSERT_TRUE(m.GetBlockPreview(preview));
    EXPECT_EQ(preview.header.biWidth, 256);
    EXPECT_EQ(preview.header.biHeight, -256);
    EXPECT_EQ(preview.pixels[0], 0x55);
    EXPECT_EQ(m.Index()[1].type, 0x10002u);
}

// The device-state blocks: the EXT32 bank select and the BK-0011 extra-ROM
// flag come back with the machine; a bank number that cannot be is refused.
TEST(Snapshot, DeviceStatesOfTheExt32BlockAndTheBK0011Board) {
    const auto dir = ScratchDir();
    UseTaggedBK11Roms(dir);
    SyncRomNames();
    {
        Machine a(kBK001001_EXT32, false);
        int wait = 0;
        a.p->BusWriteByte(0100000, 2, wait);
        a.p->BusWriteWord(0140000, 0123456, wait);
        ASSERT_TRUE(a.p->SaveStateFile(dir / "ext.msf"));
        Machine b(kBK0011, false);
        ASSERT_TRUE(Restore(b, dir / "ext.msf"));
        EXPECT_EQ(dynamic_cast<CBKMSTD10_EXT32&>(*b.p->GetBus().GetDevice(1)).GetSelectedBank(), 2u);
        EXPECT_EQ(b.p->PeekWord(0140000), 0123456);

        auto bad = Bytes(dir / "ext.msf");
        Put32(bad, size_t(Find(Blocks(dir / "ext.msf"), 0x1000C, 0x101).offset) + 20, 7);
        WriteFile(dir / "ext_bad.msf", bad);
        Machine c(kBK0011, false);
        c.host.boxes.clear();
        EXPECT_FALSE(Restore(c, dir / "ext_bad.msf"));
        EXPECT_TRUE(Shown(c.host, kUnsupported));
        EXPECT_EQ(c.p->GetBoard()->GetDeviceID(), MPI_BK0011);
    }
    {
        Machine a(kBK0011, false);
        auto& board = dynamic_cast<CBK0011M&>(a.Board());
        board.SelectExtRom(true);
        int wait = 0;
        a.p->BusWriteWord(0177716, 014000, wait);  // window 1: page 5
        ASSERT_TRUE(a.p->SaveStateFile(dir / "ext11.msf"));
        Machine b(kBK001001, false);
        ASSERT_TRUE(Restore(b, dir / "ext11.msf"));
        auto& restored = dynamic_cast<CBK0011M&>(b.Board());
        EXPECT_TRUE(restored.IsExtRomSelected());
        EXPECT_EQ(b.p->PeekWord(0100000), 0100000 + 22);  // unit 11 by the flag
        EXPECT_EQ(restored.GetMemMapEntry(2).bank, 10u);  // page 5
        ExpectSameMachine(*a.p, *b.p);
    }
}
