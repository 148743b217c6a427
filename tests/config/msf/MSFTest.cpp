// The state-file container: every block type written and read back, the
// byte layout of the Windows program, older block forms, and a clean refusal
// of broken files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "config/Ini.h"
#include "config/LZW.h"
#include "config/MSF.h"
#include "base/StringTable.h"

namespace fs = std::filesystem;

namespace {

// Builds a file byte by byte, little-endian.
struct Bytes {
    // The bytes written so far. The builder calls return the object itself, so a whole file can be
    // written as one chain that ends in .v.
    std::vector<uint8_t> v;
    // Shifting out the low byte first fixes the order whatever the machine: 0x00010000 becomes 00
    // 00 01 00.
    Bytes& u32(uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& d) {
        v.insert(v.end(), d.begin(), d.end());
        return *this;
    }
    // Each LZW code takes two bytes, so {97, 98, 257, 97} adds 8 bytes. Block sizes in the tests
    // count these bytes, not the codes.
    Bytes& codes(const std::vector<uint16_t>& c) {
        for (auto x : c) u16(x);
        return *this;
    }
    // The file header is 12 bytes: the marker 0x00010000, the version and a zero word. The first
    // block therefore starts at offset 12.
    Bytes& header(uint32_t version = 23) { return u32(0x00010000).u32(version).u32(0); }
};

// Gives each test a folder of its own, a recording host and a list of the errors its managers
// report. Tests build a file from Bytes, put it on disk with Write, open it with a watched manager
// and then compare the whole list from Errors(), so an extra message fails a test just as a
// missing one does.
class MSFTest : public ::testing::Test {
protected:
    // The process id and test name keep test programs that run side by side out of each other's
    // folders. Process ids are reused, so a folder left by an earlier run is cleared first; its
    // files would upset the counts from FilesIn().
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("msf_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Runs after the test body has returned, also when an ASSERT ended it early, so managers local
    // to the body have already closed their files.
    void TearDown() override { fs::remove_all(dir); }

    // A second call with the same name replaces the file, which lets the table tests reuse x.msf
    // for case after case.
    fs::path Write(const std::vector<uint8_t>& data, const std::string& name = "x.msf") {
        fs::path p = dir / name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before the path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return p;
    }
    std::vector<uint8_t> Read(const fs::path& p) { return testdata::ReadAll(p); }

    // The container hands its errors to its owner; here the test keeps them.
    void Watch(CMSFManager& m) {
        // The handler holds a pointer to the fixture, so a watched manager must not outlive the
        // test. Call this before OpenFile, or errors from opening are not recorded.
        m.SetErrorHandler([this](const std::wstring& text) { errors.push_back(text); });
    }
    // The texts of the errors handed over since the last call.
    std::vector<std::wstring> Errors() {
        std::vector<std::wstring> t;
        // The swap leaves the member empty, so one check does not see the errors of the one
        // before. It also means that a call made for one purpose discards the texts for the next.
        t.swap(errors);
        return t;
    }
    // Builds the expected text from the same string table, with the first %s replaced by the block
    // name. A text without %s comes back unchanged, so the name may be left out for it.
    static std::wstring Text(unsigned id, const std::wstring& name = L"") {
        std::wstring s = LoadStringW(id);
        if (auto at = s.find(L"%s"); at != std::wstring::npos) s.replace(at, 2, name);
        return s;
    }
    // Counts whatever lies directly in the folder, subfolders included. After a save, a count of 1
    // shows that no working file stayed behind.
    size_t FilesIn() {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
        return n;
    }

    CRecordingHost host;
    // Declared after host on purpose: members are destroyed in reverse order, so this one goes
    // while the host it refers to still exists.
    ScopedHost scoped{host};
    std::vector<std::wstring> errors;
    fs::path dir;
};

// The header fields must be set before ImageSize() is asked, since the size depends on them. A
// negative height is allowed, as 5 by -3 at 24 bits shows.
DibPicture TestPicture(int w, int h, uint16_t bpp) {
    DibPicture p;
    p.header.biWidth = w;
    p.header.biHeight = h;
    p.header.biBitCount = bpp;
    p.pixels.resize(p.ImageSize());
    // The pattern changes slowly, and differently further down, so shifted or swapped rows show
    // up. Byte 5000 is 714 ^ 9 = 707, stored as 195.
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t((i / 7) ^ (i >> 9));
    return p;
}

// Takes the low 16 bits of each character, low byte first. That is enough for the plain Latin
// texts used here; a character above 0xFFFF would need a surrogate pair, which this does not make.
std::vector<uint8_t> Utf16(const std::wstring& s) {
    std::vector<uint8_t> v;
    for (wchar_t c : s) {
        v.push_back(uint8_t(c));
        v.push_back(uint8_t(c >> 8));
    }
    return v;
}

TEST_F(MSFTest, EveryBlockTypeReadsBackIdentical) {
    // One header value and three pairs, so that both the count and the order of the pairs are put
    // to the test.
    MSFPlatformData platform{14, {{0x104, 0x100}, {0x401, 0x101}, {0x801, 0x102}}};
    const DibPicture preview = TestPicture(256, 256, 32);
    const auto config = Utf16(L"[Main]\nConfiguration=BK-0011M_FDD\n[Options]\nSpeaker=Yes\n");
    MSFMemMapEntry map[8];
    // The two halves differ in their flags and last field, so mixed-up entries are noticed: entry
    // 3 is {1, 1, 3, 24576, 0} and entry 5 is {0, 0, 5, 40960, 4}.
    for (uint32_t i = 0; i < 8; ++i) map[i] = {i < 4, i < 4, i, i * 8192, i < 4 ? 0u : 4u};
    std::vector<uint8_t> memory(65536);
    // Multiplication binds tighter than the shift: byte 100 is 3700 >> 3 = 462, stored as 206.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 37 >> 3);
    const std::vector<uint8_t> regs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const std::vector<uint8_t> tape = {0x55, 0xAA, 0, 0xFF, 0x12};
    const std::vector<uint8_t> state(4258, 0x3C);

    const fs::path p = dir / "all.msf";
    {
        CMSFManager m;
        Watch(m);
        ASSERT_TRUE(m.OpenFile(p, false));
        EXPECT_EQ(m.Mode(), 0);
        // Blocks land in the file in the order of these calls. The second save further down
        // repeats the order and the packing flags, as it must to give equal bytes.
        EXPECT_TRUE(m.SetBlockPlatformData(platform));
        EXPECT_TRUE(m.SetBlockPreview(preview));
        EXPECT_TRUE(m.SetBlockConfig(config));
        EXPECT_TRUE(m.SetBlockData(MSF_FRAME_DATA, kMSFNoId, std::vector<uint8_t>(64, 7), false));
        EXPECT_TRUE(m.SetBlockData(MSF_CPU_REGISTERS, kMSFNoId, regs, false));
        EXPECT_TRUE(m.SetBlockMemMap(0x100, map, 0x30));
        EXPECT_TRUE(m.SetBlockData(MSF_BASE_MEMORY | kMSFLongHeader, 0x100, memory, true));
        EXPECT_TRUE(m.SetBlockData(MSF_SYSTEM_REGISTERS | kMSFLongHeader, 0x100, regs, false));
        EXPECT_TRUE(m.SetBlockData(MSF_CUSTOM_DATA | kMSFLongHeader, 0x101, state, true));
        EXPECT_TRUE(m.SetBlockTape(tape, 40));
        EXPECT_FALSE(fs::exists(p));  // nothing replaces the target before the end
        // Closing is what puts the finished file in place. It is called by hand here to check its
        // result; several other tests leave it to the destructor.
        EXPECT_TRUE(m.CloseFile());
    }
    EXPECT_EQ(FilesIn(), 1u);  // no file left beside it

    CMSFManager m;

    Watch(m);
    ASSERT_TRUE(m.OpenFile(p, true));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(m.Mode(), 1);
    EXPECT_EQ(m.Version(), 23u);
    // One index entry for each of the ten blocks set above.
    EXPECT_EQ(m.Index().size(), 10u);

    MSFPlatformData platform2;
    EXPECT_TRUE(m.GetBlockPlatformData(platform2));
    EXPECT_EQ(platform2, platform);
    DibPicture preview2;
    EXPECT_TRUE(m.GetBlockPreview(preview2));
    EXPECT_EQ(preview2.pixels, preview.pixels);
    EXPECT_EQ(preview2.header.biWidth, 256);
    // TestPicture leaves this field alone, so the expected 262,144 comes from the container and
    // not from the test.
    EXPECT_EQ(preview2.header.biSizeImage, 256u * 256 * 4);
    std::vector<uint8_t> config2;
    EXPECT_TRUE(m.GetBlockConfig(config2));
    EXPECT_EQ(config2, config);
    MSFMemMapEntry map2[8];
    uint32_t value = 0;
    EXPECT_TRUE(m.GetBlockMemMap(0x100, map2, value));
    EXPECT_EQ(value, 0x30u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(map2[i], map[i]);
    std::vector<uint8_t> memory2(memory.size());
    EXPECT_TRUE(m.GetBlockData(MSF_BASE_MEMORY | kMSFLongHeader, 0x100, memory2));
    EXPECT_EQ(memory2, memory);
    std::vector<uint8_t> regs2(18), sys2(18), state2(state.size()), frame(64);
    EXPECT_TRUE(m.GetBlockData(MSF_CPU_REGISTERS, kMSFNoId, regs2));
    EXPECT_EQ(regs2, regs);
    EXPECT_TRUE(m.GetBlockData(MSF_SYSTEM_REGISTERS | kMSFLongHeader, 0x100, sys2));
    EXPECT_EQ(sys2, regs);
    EXPECT_TRUE(m.GetBlockData(MSF_CUSTOM_DATA | kMSFLongHeader, 0x101, state2));
    EXPECT_EQ(state2, state);
    EXPECT_TRUE(m.GetBlockData(MSF_FRAME_DATA, kMSFNoId, frame));
    EXPECT_EQ(frame, std::vector<uint8_t>(64, 7));
    uint32_t tapeValue = 0;
    size_t tapeLength = 0;
    // With no buffer the call still succeeds and reports the length, so a caller can ask first,
    // allocate, and then read with a second call.
    EXPECT_TRUE(m.GetBlockTape(nullptr, 0, tapeValue, tapeLength));
    EXPECT_EQ(tapeLength, tape.size());
    std::vector<uint8_t> tape2(tapeLength);
    EXPECT_TRUE(m.GetBlockTape(tape2.data(), tape2.size(), tapeValue, tapeLength));
    EXPECT_EQ(tape2, tape);
    EXPECT_EQ(tapeValue, 40u);
    EXPECT_TRUE(Errors().empty());

    // Saving what was read gives the same bytes again.
    const fs::path q = dir / "again.msf";
    {
        CMSFManager w;
        Watch(w);
        ASSERT_TRUE(w.OpenFile(q, false));
        w.SetBlockPlatformData(platform2);
        w.SetBlockPreview(preview2);
        w.SetBlockConfig(config2);
        w.SetBlockData(MSF_FRAME_DATA, kMSFNoId, frame, false);
        w.SetBlockData(MSF_CPU_REGISTERS, kMSFNoId, regs2, false);
        w.SetBlockMemMap(0x100, map2, value);
        w.SetBlockData(MSF_BASE_MEMORY | kMSFLongHeader, 0x100, memory2, true);
        w.SetBlockData(MSF_SYSTEM_REGISTERS | kMSFLongHeader, 0x100, sys2, false);
        w.SetBlockData(MSF_CUSTOM_DATA | kMSFLongHeader, 0x101, state2, true);
        // No CloseFile here: the manager's destructor at the end of this scope finishes the file,
        // and the comparison below depends on that.
        w.SetBlockTape(tape2, tapeValue);
    }
    EXPECT_EQ(Read(q), Read(p));
}

TEST_F(MSFTest, ByteLayoutOfTheWindowsProgram) {
    const fs::path p = dir / "layout.msf";
    MSFMemMapEntry map[8] = {};
    // One entry with five different fields among seven zero ones pins down both the order of the
    // fields and the place of the entry.
    map[1] = {1, 0, 5, 0x2000, 4};
    {
        CMSFManager m;
        Watch(m);
        ASSERT_TRUE(m.OpenFile(p, false));
        m.SetBlockPlatformData({3, {{0x104, 0x100}}});
        m.SetBlockMemMap(0x100, map, 0xF0);
        m.SetBlockData(MSF_BASE_MEMORY | kMSFLongHeader, 0x100, std::vector<uint8_t>{'a', 'b', 'a', 'b', 'a'}, true);
        m.SetBlockData(MSF_SYSTEM_REGISTERS | kMSFLongHeader, 0x100, std::vector<uint8_t>{9, 8}, false);
        m.SetBlockData(MSF_CPU_REGISTERS, kMSFNoId, std::vector<uint8_t>{1, 2}, false);
        m.SetBlockTape(std::vector<uint8_t>{0xEE}, 7);
        // Depth and image size are not set here, yet 32 and 4 are expected in the bytes below.
        DibPicture pic;
        pic.header.biWidth = 1;
        pic.header.biHeight = 1;
        pic.pixels = {1, 2, 3, 4};
        m.SetBlockPreview(pic);
        m.SetBlockConfig(std::vector<uint8_t>{'a', 'b'});
    }
    Bytes want;
    want.header();
    // Short form: type and size, where the size counts these 8 bytes too. Here 8 + 4 for the value
    // + 4 for the count + 8 for one pair = 24.
    want.u32(5).u32(24).u32(3).u32(1).u32(0x104).u32(0x100);
    // Long form: 20 bytes of type, size, id, packed flag and unpacked length. The map has 8
    // entries of 20 bytes and a closing value, so 20 + 160 + 4 = 184, and its unpacked length is
    // written as 0.
    want.u32(0x10007).u32(184).u32(0x100).u32(0).u32(0);
    for (int i = 0; i < 8; ++i) {
        if (i == 1) want.u32(1).u32(0).u32(5).u32(0x2000).u32(4);
        else want.u32(0).u32(0).u32(0).u32(0).u32(0);
    }
    want.u32(0xF0);
    // Five bytes pack into four codes, so the size is 20 + 8 = 28 while the length field keeps the
    // unpacked 5. Code 257 is the dictionary's first entry, "ab".
    want.u32(0x10000).u32(28).u32(0x100).u32(1).u32(5).codes({97, 98, 257, 97});
    // Stored unpacked: flag 0, and the length equals the data. The word 0x0809 is the bytes 9, 8
    // in file order.
    want.u32(0x10006).u32(22).u32(0x100).u32(0).u32(2).u16(0x0809);
    want.u32(1).u32(10).u16(0x0201);
    want.u32(200).u32(13).u32(7).raw({0xEE});
    // The bitmap header stays unpacked between the block header and the codes, so the size is 20 +
    // 40 + 8 = 68. The length field counts the pixels alone, 4 bytes, without the 40 of the
    // header.
    want.u32(0x10002).u32(60 + 8).u32(kMSFNoId).u32(1).u32(4);
    want.u32(40).u32(1).u32(1).u16(1).u16(32).u32(0).u32(4).u32(0).u32(0).u32(0).u32(0).codes({1, 2, 3, 4});
    want.u32(0x1000A).u32(20 + 4).u32(kMSFNoId).u32(1).u32(2).codes({97, 98});
    EXPECT_EQ(Read(p), want.v);
}

TEST_F(MSFTest, OlderPreviewAndConfigFormsAreRead) {
    // Type 2: short header, the bitmap header, the pixels unpacked.
    // Type 10: short header, the settings text unpacked.
    const DibPicture pic = TestPicture(5, -3, 24);  // rows of 16 bytes
    // Eleven characters, so 22 bytes.
    const auto text = Utf16(L"[Main]\nX=1\n");
    Bytes f;
    f.header(20);
    // The pixels take 3 rows of 16 bytes, so the block is 8 + 40 + 48 = 96 bytes. The image-size
    // field of the bitmap header is 0, so the reader has to get the pixel count in another way.
    f.u32(2).u32(8 + 40 + uint32_t(pic.pixels.size()));
    f.u32(40).u32(5).u32(uint32_t(-3)).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    f.raw(pic.pixels);
    f.u32(10).u32(8 + uint32_t(text.size())).raw(text);
    // Newer forms of both after them, which the older ones take precedence over.
    f.u32(0x1000A).u32(20 + 2).u32(kMSFNoId).u32(1).u32(1).codes({'Z'});

    CMSFManager m;

    Watch(m);
    ASSERT_TRUE(m.OpenFile(Write(f.v), true));
    EXPECT_EQ(m.Version(), 20u);
    DibPicture got;
    ASSERT_TRUE(m.GetBlockPreview(got));
    EXPECT_EQ(got.header.biHeight, -3);
    EXPECT_EQ(got.pixels, pic.pixels);
    std::vector<uint8_t> cfg;
    ASSERT_TRUE(m.GetBlockConfig(cfg));
    // The long block at the end of the file would unpack to the single byte Z, so equal text shows
    // that the short block was the one read.
    EXPECT_EQ(cfg, text);
    EXPECT_TRUE(Errors().empty());
}

// A block's size is also the step to the next block, so it must cover at least its own header: 8
// bytes in the short form, 20 in the long. Size 0 would keep a scan on the same spot, and 7 or 19
// would land it inside the header just read. The same manager is tried again after a refusal, so a
// failed open must leave it usable.
TEST_F(MSFTest, OpeningRefusesWhatIsNoStateFile) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        unsigned message;
    } cases[] = {
        {"short header", Bytes().u32(0x00010000).u32(23).v, IDS_MSF_READ_HEADER},
        {"empty file", {}, IDS_MSF_READ_HEADER},
        {"wrong marker", Bytes().u32(0x00020000).u32(23).u32(0).v, IDS_MSF_NOT_MSF},
        {"newer version", Bytes().header(24).v, IDS_MSF_BAD_VERSION},
        {"version far above", Bytes().header(0xFFFFFFFF).v, IDS_MSF_BAD_VERSION},
        {"block size 0", Bytes().header().u32(1).u32(0).v, IDS_MSF_BROKEN},
        {"size below the short header", Bytes().header().u32(1).u32(7).v, IDS_MSF_BROKEN},
        {"size below the long header", Bytes().header().u32(0x10000).u32(19).u32(0).u32(0).u32(0).v, IDS_MSF_BROKEN},
        {"long header cut short", Bytes().header().u32(0x10000).u32(40).u32(0).v, IDS_MSF_BROKEN},
        {"second block size 0", Bytes().header().u32(1).u32(8).u32(1).u32(0).v, IDS_MSF_BROKEN},
    };
    for (const auto& c : cases) {
        const fs::path p = Write(c.data);
        CMSFManager m;
        Watch(m);
        EXPECT_FALSE(m.OpenFile(p, true)) << c.what;
        EXPECT_FALSE(m.IsOpen()) << c.what;
        // This also empties the list, so the check at the end of the loop covers just the quiet
        // open and the scan.
        EXPECT_EQ(Errors(), std::vector<std::wstring>{Text(c.message)}) << c.what;
        // Quiet: the same refusal without a box; the scan says the same.
        EXPECT_FALSE(m.OpenFile(p, true, true)) << c.what;
        EXPECT_FALSE(m.ScanFile(p)) << c.what;
        EXPECT_TRUE(Errors().empty()) << c.what;
    }
    CMSFManager m;
    Watch(m);
    EXPECT_FALSE(m.OpenFile(dir / "missing.msf", true));
    EXPECT_EQ(Errors(), std::vector<std::wstring>{Text(IDS_MSF_OPEN_ERROR)});
    // On Linux a folder can be opened for reading, so a successful open call alone does not prove
    // that there is a file to read.
    EXPECT_FALSE(m.OpenFile(dir, true));  // a folder is no file
    EXPECT_EQ(Errors(), std::vector<std::wstring>{Text(IDS_MSF_OPEN_ERROR)});
}

TEST_F(MSFTest, HeaderOnlyAndOldVersionsOpen) {
    CMSFManager m;
    Watch(m);
    // Version 0 passes the container; the shell's loader refuses it.
    ASSERT_TRUE(m.OpenFile(Write(Bytes().header(0).v), true));
    EXPECT_EQ(m.Version(), 0u);
    EXPECT_TRUE(m.Index().empty());
    MSFPlatformData pd;
    EXPECT_FALSE(m.GetBlockPlatformData(pd));
    std::vector<uint8_t> buf(4);
    EXPECT_FALSE(m.GetBlockData(MSF_CPU_REGISTERS, kMSFNoId, buf));
    // A block that is absent is reported by name, in the order of the reads. The header-only file
    // itself opens without an error.
    EXPECT_EQ(Errors(), (std::vector<std::wstring>{Text(IDS_MSF_BLOCK_NOT_FOUND, L"Platform Data"),
                                                  Text(IDS_MSF_BLOCK_NOT_FOUND, L"CPU registers")}));
    // Fewer than 8 bytes after the last block are no block: ignored as the
    // end of the file.
    EXPECT_TRUE(m.ScanFile(Write(Bytes().header().u32(1).u32(10).u16(0).u32(5).v)));
}

// The third argument silences the messages of opening alone. A block missing later is still
// reported, so a caller that wants silence must not ask for blocks that may be absent.
TEST_F(MSFTest, QuietOpenStillShowsBlockMessages) {
    CMSFManager m;
    Watch(m);
    ASSERT_TRUE(m.OpenFile(Write(Bytes().header().v), true, true));
    DibPicture pic;
    EXPECT_FALSE(m.GetBlockPreview(pic));
    EXPECT_EQ(Errors(), std::vector<std::wstring>{Text(IDS_MSF_BLOCK_NOT_FOUND, L"Preview")});
}

// The damage here lies inside a block, while the chain of block headers is intact. Opening
// therefore succeeds, even when the last block's data ends early, and the fault appears when that
// block is read: false, with exactly one message.
TEST_F(MSFTest, BrokenBlocksFailCleanly) {
    struct Case {
        const char* what;
        Bytes file;
        std::function<bool(CMSFManager&)> read;
        std::wstring message;
    };
    auto data = [](uint32_t type, uint32_t id, size_t n) {
        // Captures by value, because the returned reader runs long after the parameters of the
        // outer lambda are gone. The buffer's size is the length asked for, and the block must
        // match it exactly.
        return [=](CMSFManager& m) {
            std::vector<uint8_t> buf(n);
            return m.GetBlockData(type, id, buf);
        };
    };
    auto platform = [](CMSFManager& m) {
        MSFPlatformData d;
        return m.GetBlockPlatformData(d);
    };
    auto memmap = [](CMSFManager& m) {
        MSFMemMapEntry e[8];
        uint32_t v;
        return m.GetBlockMemMap(0x100, e, v);
    };
    auto config = [](CMSFManager& m) {
        std::vector<uint8_t> t;
        return m.GetBlockConfig(t);
    };
    auto preview = [](CMSFManager& m) {
        DibPicture p;
        return m.GetBlockPreview(p);
    };
    auto tape = [](CMSFManager& m) {
        uint32_t v;
        size_t n;
        // Four bytes, one fewer than the tape case below holds, so the read has to be refused
        // rather than cut short.
        uint8_t buf[4];
        return m.GetBlockTape(buf, sizeof buf, v, n);
    };
    // Appends a 40-byte bitmap header to a copy of the file so far. The chain ends in a reference
    // to the parameter, but the plain return type makes a copy, so nothing refers to b after the
    // return.
    auto dib = [](Bytes b, int32_t w, int32_t h, uint16_t bpp) {
        return b.u32(40).u32(uint32_t(w)).u32(uint32_t(h)).u16(1).u16(bpp).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    };
    // Several numbers aim at overflow. A platform count of 0x20000000 pairs of 8 bytes is 2^32,
    // which wraps to 0 in 32 bits and would seem to fit. Height 0x80000000 has no positive
    // counterpart in 32 bits. A config length of 0x7FFFFFFF with two codes must be refused, since
    // two codes give 3 bytes at most. Sizes are written as header plus data: 20 + 4 is a long
    // header and two codes, and 24 + 140 is a memory map one entry short.
    std::vector<Case> cases = {
        {"runs past the end", Bytes().header().u32(1).u32(8 + 18).u32(0), data(1, kMSFNoId, 18),
         Text(40317, L"CPU registers")},
        {"short block smaller than asked", Bytes().header().u32(1).u32(8 + 2).u16(0), data(1, kMSFNoId, 18),
         Text(40317, L"CPU registers")},
        {"short block larger than asked", Bytes().header().u32(1).u32(8 + 4).u32(0), data(1, kMSFNoId, 2),
         Text(40317, L"CPU registers")},
        {"long unpacked size misfit", Bytes().header().u32(0x10006).u32(20 + 3).u32(0x100).u32(0).u32(3).u16(0).raw({0}),
         data(0x10006, 0x100, 2), Text(40317, L"System registers")},
        {"packed codes too few", Bytes().header().u32(0x10000).u32(20 + 4).u32(0x100).u32(1).u32(8).codes({1, 2}),
         data(0x10000, 0x100, 8), Text(40317, L"Base memory")},
        {"packed codes too many", Bytes().header().u32(0x10000).u32(20 + 6).u32(0x100).u32(1).u32(2).codes({1, 2, 3}),
         data(0x10000, 0x100, 2), Text(40317, L"Base memory")},
        {"packed code invalid", Bytes().header().u32(0x10000).u32(20 + 4).u32(0x100).u32(1).u32(2).codes({1, 300}),
         data(0x10000, 0x100, 2), Text(40317, L"Base memory")},
        {"packed codes past the end", Bytes().header().u32(0x10000).u32(20 + 400).u32(0x100).u32(1).u32(2).codes({1, 2}),
         data(0x10000, 0x100, 2), Text(40317, L"Base memory")},
        {"other id", Bytes().header().u32(0x10000).u32(20 + 2).u32(0x101).u32(0).u32(2).u16(0),
         data(0x10000, 0x100, 2), Text(40314, L"Base memory")},
        {"platform count too large", Bytes().header().u32(5).u32(24).u32(0).u32(0x20000000).u32(1).u32(2), platform,
         Text(40317, L"Platform Data")},
        {"platform count too small", Bytes().header().u32(5).u32(24).u32(0).u32(0).u32(1).u32(2), platform,
         Text(40317, L"Platform Data")},
        {"platform block too short", Bytes().header().u32(5).u32(12).u32(0), platform, Text(40317, L"Platform Data")},
        {"memory map of 7 entries", Bytes().header().u32(0x10007).u32(24 + 140).u32(0x100).u32(0).u32(0).raw(std::vector<uint8_t>(144)),
         memmap, Text(40317, L"Memory map manager")},
        {"config longer than its codes can give",
         Bytes().header().u32(0x1000A).u32(20 + 4).u32(kMSFNoId).u32(1).u32(0x7FFFFFFF).codes({1, 2}), config,
         Text(40317, L"Config")},
        {"config codes short of its length",
         Bytes().header().u32(0x1000A).u32(20 + 4).u32(kMSFNoId).u32(1).u32(3).codes({1, 2}), config,
         Text(40317, L"Config")},
        {"tape block below its value", Bytes().header().u32(200).u32(8).u32(5), tape, Text(40317, L"Tape")},
        {"tape data larger than the buffer", Bytes().header().u32(200).u32(12 + 5).u32(5).raw({1, 2, 3, 4, 5}), tape,
         Text(40317, L"Tape")},
        {"preview of absurd width", dib(Bytes().header().u32(0x10002).u32(60).u32(kMSFNoId).u32(1).u32(0), 0x7FFFFFFF, 1, 32),
         preview, Text(40319)},
        {"preview of absurd height", dib(Bytes().header().u32(2).u32(48), 1, int32_t(0x80000000), 32), preview,
         Text(40319)},
        {"preview of zero width", dib(Bytes().header().u32(2).u32(48), 0, 10, 32), preview, Text(40319)},
        {"preview of odd depth", dib(Bytes().header().u32(2).u32(48), 4, 4, 7), preview, Text(40319)},
        {"preview pixels missing", dib(Bytes().header().u32(2).u32(48 + 10), 4, 4, 32).raw(std::vector<uint8_t>(10)),
         preview, Text(40317, L"Preview")},
        {"preview codes too few",
         dib(Bytes().header().u32(0x10002).u32(60 + 4).u32(kMSFNoId).u32(1).u32(64), 4, 4, 32).codes({1, 2}), preview,
         Text(40317, L"Preview")},
        {"preview header cut", Bytes().header().u32(0x10002).u32(20 + 10).u32(kMSFNoId).u32(1).u32(0).raw(std::vector<uint8_t>(10)),
         preview, Text(40317, L"Preview")},
    };
    for (auto& c : cases) {
        CMSFManager m;
        Watch(m);
        ASSERT_TRUE(m.OpenFile(Write(c.file.v), true)) << c.what;
        // Empties the list and shows that opening reported nothing, so the message checked below
        // comes from the read.
        EXPECT_TRUE(Errors().empty()) << c.what;
        EXPECT_FALSE(c.read(m)) << c.what;
        EXPECT_EQ(Errors(), std::vector<std::wstring>{c.message}) << c.what;
        // The manager keeps the text as well as handing it over, so a caller without a handler can
        // still ask for it.
        EXPECT_EQ(m.LastError(), c.message) << c.what;
    }
    // The container hands its errors over and never shows one itself.
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(MSFTest, FindBlockMatchesTypeAndId) {
    Bytes f;
    f.header();
    // Two blocks of the same type with different ids, the wanted one second, so a search by type
    // alone would stop at the wrong block.
    f.u32(0x10000).u32(22).u32(0x101).u32(0).u32(2).u16(0x1111);
    f.u32(0x10000).u32(22).u32(0x100).u32(0).u32(2).u16(0x2222);
    f.u32(1).u32(10).u16(0x3333);
    CMSFManager m;
    Watch(m);
    ASSERT_TRUE(m.OpenFile(Write(f.v), true));
    MSFBlockInfo info;
    ASSERT_TRUE(m.FindBlock(0x10000, 0x100, info));
    // The offset is that of the block's header, counted from the start of the file: 12 for the
    // file header plus 22 for the first block.
    EXPECT_EQ(info.offset, 12u + 22);
    ASSERT_TRUE(m.FindBlock(0x10000, kMSFNoId, info));  // any id: the first
    EXPECT_EQ(info.id, 0x101u);
    EXPECT_FALSE(m.FindBlock(1, 0x100, info));  // an id needs the long form
    ASSERT_TRUE(m.FindBlock(1, kMSFNoId, info));
    // A short block stores no id, so it is listed with the value that means none. The same value
    // in a search matches whatever id is there.
    EXPECT_EQ(info.id, kMSFNoId);
    EXPECT_TRUE(m.ReadBlockHeader(info));
    // The header is read again from the file and compared with the record given: the block on disk
    // has size 10, so a record that says 12 is refused.
    MSFBlockInfo wrong = info;
    wrong.size = 12;
    EXPECT_FALSE(m.ReadBlockHeader(wrong));
    std::vector<uint8_t> two(2);
    EXPECT_TRUE(m.GetBlockData(0x10000, 0x100, two));
    EXPECT_EQ(two, (std::vector<uint8_t>{0x22, 0x22}));
}

TEST_F(MSFTest, PreviewThatIsNoBitmapIsNotWritten) {
    const fs::path p = dir / "s.msf";
    CMSFManager m;
    Watch(m);
    ASSERT_TRUE(m.OpenFile(p, false));
    DibPicture bad = TestPicture(16, 16, 32);
    // 16 by 16 at 32 bits needs 1024 bytes; one fewer is enough for a refusal.
    bad.pixels.pop_back();
    EXPECT_FALSE(m.SetBlockPreview(bad));
    DibPicture noWidth;
    EXPECT_FALSE(m.SetBlockPreview(noWidth));
    // The second refusal is reported like the first, though the save has already failed by then.
    EXPECT_EQ(Errors(), (std::vector<std::wstring>{Text(40320), Text(40320)}));
}

TEST_F(MSFTest, FailedSaveKeepsThePreviousFile) {
    const fs::path p = dir / "keep.msf";
    const std::vector<uint8_t> old = Bytes().header().u32(1).u32(10).u16(0x4242).v;
    // The earlier save that must survive: 22 bytes with one register block whose content differs
    // from what the new save writes.
    Write(old, "keep.msf");
    {
        CMSFManager m;
        Watch(m);
        ASSERT_TRUE(m.OpenFile(p, false));
        EXPECT_TRUE(m.SetBlockData(MSF_CPU_REGISTERS, kMSFNoId, std::vector<uint8_t>(18), false));
        DibPicture bad;
        EXPECT_FALSE(m.SetBlockPreview(bad));  // the save is abandoned
        // One failed block spoils the whole save, even though the block before it was accepted.
        // Closing reports this, and the target is left as it was.
        EXPECT_FALSE(m.CloseFile());
    }
    EXPECT_EQ(Read(p), old);
    // The abandoned save has also cleared away its working file.
    EXPECT_EQ(FilesIn(), 1u);

    // A save that went through replaces it and keeps its permissions.
    ::chmod(p.c_str(), 0640);
    {
        CMSFManager m;
        Watch(m);
        ASSERT_TRUE(m.OpenFile(p, false));
        EXPECT_TRUE(m.SetBlockData(MSF_CPU_REGISTERS, kMSFNoId, std::vector<uint8_t>(2, 1), false));
    }
    EXPECT_EQ(Read(p), Bytes().header().u32(1).u32(10).u16(0x0101).v);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mode 0640 is neither 0600 nor 0644, which new files commonly get, so a match shows that
    // the mode was taken from the replaced file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesIn(), 1u);

    // No folder to write into: the open fails with its message.
    CMSFManager m;
    Watch(m);
    EXPECT_FALSE(m.OpenFile(dir / "no" / "such.msf", false));
    // The list still holds the message of the bad preview from the first save, so just the last
    // entry is compared.
    EXPECT_EQ(Errors().back(), Text(IDS_MSF_OPEN_ERROR));
    // With no file open the block is refused and reported; this is the Tape message expected first
    // in the list below.
    EXPECT_FALSE(m.SetBlockTape(std::vector<uint8_t>{1}, 1));
    // Nor is a folder or a device ever replaced by a state file.
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(m.OpenFile(dir / "sub", false));
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    // A save ends by putting a new file in the target's place. For a process with the rights to do
    // so, that would turn the device into a plain file, so the open must refuse it.
    EXPECT_FALSE(m.OpenFile("/dev/null", false));
    EXPECT_EQ(Errors(), (std::vector<std::wstring>{Text(IDS_MSF_BLOCK_HEADER_WRITE, L"Tape"), Text(IDS_MSF_OPEN_ERROR),
                                                  Text(IDS_MSF_OPEN_ERROR)}));
}

TEST_F(MSFTest, ReopeningClosesTheFirstFile) {
    const fs::path a = Write(Bytes().header().u32(1).u32(10).u16(1).v, "a.msf");
    const fs::path b = Write(Bytes().header(21).v, "b.msf");
    CMSFManager m;
    Watch(m);
    ASSERT_TRUE(m.OpenFile(a, true));
    EXPECT_EQ(m.Index().size(), 1u);
    // Opening drops the state of the first file: its block must not remain in the index of a file
    // that has none.
    ASSERT_TRUE(m.OpenFile(b, true));
    EXPECT_TRUE(m.Index().empty());
    EXPECT_EQ(m.Version(), 21u);
    // A save on the same manager, then a load of it.
    const fs::path c = dir / "c.msf";
    ASSERT_TRUE(m.OpenFile(c, false));
    EXPECT_TRUE(m.SetBlockTape(std::vector<uint8_t>{9, 9}, 3));
    // The save is still open at this point, so this call has to finish it before it can read the
    // same path.
    ASSERT_TRUE(m.OpenFile(c, true));
    // Version 21 comes from b.msf, loaded before the save. A manager that has loaded nothing
    // writes 23, as the layout test shows.
    EXPECT_EQ(m.Version(), 21u);  // the header this manager wrote
    uint32_t v = 0;
    size_t n = 0;
    EXPECT_TRUE(m.GetBlockTape(nullptr, 0, v, n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(v, 3u);
    auto heap = NewMSFManager();
    Watch(*heap);
    EXPECT_EQ(heap->Version(), 23u);
    // A new manager counts as loading before it has opened a file.
    EXPECT_TRUE(heap->IsLoad());
}

TEST_F(MSFTest, SettingsStoreTravelsThroughTheConfigBlock) {
    CIni store;
    store.SetValueString(L"Main", L"Configuration", L"BK-0011M_FDD");
    // The key has a space and a colon and the value has Cyrillic letters, so both the parsing and
    // the text encoding must survive the trip.
    store.SetValueString(L"Drives", L"Drive A:", L"/home/bk/диск.img");
    const fs::path p = dir / "cfg.msf";
    {
        CMSFManager m;
        Watch(m);
        ASSERT_TRUE(m.OpenFile(p, false));
        EXPECT_TRUE(m.SetBlockConfig(store));
    }
    CMSFManager m;
    Watch(m);
    ASSERT_TRUE(m.OpenFile(p, true));
    CIni loaded;
    ASSERT_TRUE(m.GetBlockConfig(loaded));
    EXPECT_EQ(loaded.GetValueString(L"Drives", L"Drive A:", L""), L"/home/bk/диск.img");
    EXPECT_EQ(loaded.GetValueString(L"Main", L"Configuration", L""), L"BK-0011M_FDD");
}

TEST_F(MSFTest, EmulatorSettingsTravelThroughTheConfigBlock) {
    // g_Config is bound to no settings file here, so its saves stay in memory.
    ASSERT_TRUE(g_Config.iniPath.empty());
    g_Config.modelName = L"BK-0011M_FDD";
    g_Config.cpuFrequency = 5000000;
    const fs::path p = dir / "emu.msf";
    {
        CMSFManager m;
        Watch(m);
        ASSERT_TRUE(m.OpenFile(p, false));
        // Without an argument the block is made from the emulator's global settings, g_Config.
        EXPECT_TRUE(m.SetBlockConfig());
    }
    // Both values are changed after the save, so finding the old ones at the end proves that they
    // came from the file.
    g_Config.modelName = L"BK-0010-01";
    g_Config.cpuFrequency = 3000000;
    CMSFManager m;
    Watch(m);
    ASSERT_TRUE(m.OpenFile(p, true));
    std::vector<uint8_t> text;
    // This form hands over the raw text of the block; the call without an argument below is the
    // one that loads it into g_Config.
    ASSERT_TRUE(m.GetBlockConfig(text));
    EXPECT_GT(text.size(), 100u);
    EXPECT_TRUE(m.GetBlockConfig());
    EXPECT_EQ(g_Config.modelName, L"BK-0011M_FDD");
    EXPECT_EQ(g_Config.cpuFrequency.load(), 5000000);
}

TEST_F(MSFTest, BlockNames) {
    // The bit 0x10000 marks the long form and is no part of the kind of block: 0x10000 is type 0
    // with a long header, and 0x1000C is type 12.
    EXPECT_EQ(CMSFManager::BlockName(0x10000), L"Base memory");
    EXPECT_EQ(CMSFManager::BlockName(5), L"Platform Data");
    EXPECT_EQ(CMSFManager::BlockName(0x1000C), L"Custom Data");
    EXPECT_EQ(CMSFManager::BlockName(200), L"Tape");
    // A type without a name gives an empty text, in the short form and the long one alike.
    EXPECT_EQ(CMSFManager::BlockName(13), L"");
    EXPECT_EQ(CMSFManager::BlockName(0x100FF), L"");
}

}  // namespace
