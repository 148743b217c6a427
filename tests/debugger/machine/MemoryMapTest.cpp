// The memory map's pages on the machines of the configurations: which tabs
// each device set gives, pages looked up again after the machine is
// rebuilt, and a page turned into a picture and read back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/Board.h"
#include "core/DeviceFactory.h"
#include "core/machine/MachineRig.h"
#include "debugger/MemoryMap.h"
#include "devices/BusDevices.h"

namespace {

// The configurations by their index in the machine table.
enum : int {
    kBK0010_01 = 1,
    kEXT32RAM = 3,
    kFDD = 4,
    kA16M = 5,
    kSMK512 = 6,
    kSamara10 = 7,
    kBK0011M = 15,
    kBK0011M_Samara = 19,
};

std::vector<std::wstring> TabNames(const CMemoryMap& map) {
    std::vector<std::wstring> names;
    for (const CMemoryMap::Tab& t : map.Tabs()) names.push_back(t.name);
    return names;
}

struct Devices : ::testing::Test {
    void SetUp() override { RegisterBusDevices(); }
};

constexpr uint32_t kBKColors[4] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};

}  // namespace

TEST_F(Devices, TabsFollowTheDevicesOfTheConfiguration) {
    struct Case {
        int config;
        std::vector<std::wstring> tabs;
        bool lastHasLower;
    };
    const Case cases[] = {
        {kBK0010_01, {L"BK10_pg01"}, true},
        {kEXT32RAM, {L"BK10_pg01", L"EXT_pg23"}, true},
        {kFDD, {L"BK10_pg01", L"EXT_pg0"}, false},
        {kA16M, {L"BK10_pg01", L"A16M_pg0"}, false},
        {kSamara10, {L"BK10_pg01", L"EXT_pg0"}, false},
        {kBK0011M, {L"BK11M_pg01", L"BK11M_pg23", L"BK11M_pg56", L"BK11M_pg47"}, true},
        {kBK0011M_Samara, {L"BK11M_pg01", L"BK11M_pg23", L"BK11M_pg56", L"BK11M_pg47"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        machine::Machine m(c.config, false);
        CMemoryMap map(*m.p);
        map.Build();
        EXPECT_EQ(TabNames(map), c.tabs);
        const int last = int(map.Tabs().size()) - 1;
        EXPECT_TRUE(map.Valid(last, 0));
        EXPECT_EQ(map.Valid(last, 1), c.lastHasLower);
        for (int t = 0; t <= last; ++t)
            for (int n = 0; n < 2; ++n) EXPECT_EQ(map.Memory(t, n) != nullptr, map.Valid(t, n)) << t << " " << n;
    }

    // The BK-0011M's tabs pair its RAM pages 0/1, 2/3, 5/6 and 4/7.
    machine::Machine m(kBK0011M, false);
    CMemoryMap map(*m.p);
    map.Build();
    const uint8_t* ram = m.Board().GetMemory();
    EXPECT_EQ(map.Memory(2, 0), ram + 5 * 0x4000);
    EXPECT_EQ(map.Memory(3, 1), ram + 7 * 0x4000);
}

TEST_F(Devices, ExtraRamAndControllerMemoryTogetherAndTheSmk512Pages) {
    // An MSTD block with 32 KB and a controller with 16 KB on one
    // BK-0010-01: the block's tab is numbered after the board's.
    machine::Machine m(kEXT32RAM, false);
    ASSERT_TRUE(m.p->AddDevice(MPI_FDD_STD326MEM));
    CMemoryMap map(*m.p);
    map.Build();
    EXPECT_EQ(TabNames(map), (std::vector<std::wstring>{L"BK10_pg01", L"EXT_pg23", L"EXT_pg0"}));
    CBKMPIDevice* fdd = m.p->GetFDD();
    ASSERT_NE(fdd, nullptr);
    EXPECT_EQ(map.Memory(2, 0), fdd->GetMemory() + 020000);  // after the controller's 8 KB of ROM
    EXPECT_FALSE(map.Valid(2, 1));

    machine::Machine smk(kSMK512, false);
    CMemoryMap pages(*smk.p);
    pages.Build();
    const std::vector<std::wstring> names = TabNames(pages);
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[1], L"SMK_0000");
    EXPECT_EQ(names[2], L"SMK_2000");
    EXPECT_EQ(names[16], L"SMK_2015");
    // The tabs follow each other through the 512 KB, 32 KB a tab.
    const uint8_t* mem = smk.p->GetFDD()->GetMemory();
    EXPECT_EQ(pages.Memory(16, 0), mem + 15 * 0x8000);
    EXPECT_EQ(pages.Memory(16, 1), mem + 15 * 0x8000 + 0x4000);
}

// A page is looked up at every use: after the machine is rebuilt it is
// the new board's memory, and with the devices gone there is none.
TEST(MemoryMap, PagesAreLookedUpAgainAfterARebuild) {
    machine::Machine m(kBK0010_01, false);
    CMemoryMap map(*m.p);
    map.Build();
    m.p->PokeWord(040000, 0123456);
    std::vector<uint8_t> copy = map.Copy(0, 1);
    ASSERT_EQ(copy.size(), 0x4000u);
    EXPECT_EQ(copy[0] | copy[1] << 8, 0123456);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(map.Write(0, 1, data, 4));
    EXPECT_EQ(m.p->PeekWord(040002), 0x0403);

    m.p->RemoveAllDevices();
    EXPECT_EQ(map.Memory(0, 0), nullptr);
    EXPECT_TRUE(map.Copy(0, 0).empty());
    EXPECT_FALSE(map.Write(0, 0, data, 4));
    ASSERT_TRUE(m.p->CreateMachine(kBK0010_01));
    EXPECT_EQ(map.Memory(0, 1), m.Board().GetMemory() + 0x4000);
}

TEST(PagePicture, ColourAndBlackAndWhiteKeepTheBytes) {
    std::vector<uint8_t> page(0x4000);
    std::mt19937 rng(7);
    for (uint8_t& b : page) b = uint8_t(rng());

    const PagePicture colour = PageToPicture(page.data(), true, kBKColors, 0xFF000000, 0xFFFFFFFF);
    ASSERT_EQ(colour.width, 256);
    ASSERT_EQ(colour.height, 256);
    // Byte 0's lowest bit pair is the leftmost pixel of line 0; byte 64
    // starts line 1.
    EXPECT_EQ(colour.pixels[0], kBKColors[page[0] & 3] & 0xFFFFFF);
    EXPECT_EQ(colour.pixels[3], kBKColors[page[0] >> 6] & 0xFFFFFF);
    EXPECT_EQ(colour.pixels[256], kBKColors[page[64] & 3] & 0xFFFFFF);
    const PagePicture mono = PageToPicture(page.data(), false, kBKColors, 0xFF102030, 0xFFF0E0D0);
    ASSERT_EQ(mono.width, 512);
    ASSERT_EQ(mono.height, 256);
    EXPECT_EQ(mono.pixels[7], (page[0] & 0x80) ? 0xF0E0D0u : 0x102030u);

    for (const PagePicture* pic : {&colour, &mono}) {
        std::vector<uint8_t> back(0x4000, 0);
        PictureToPage(pic->pixels.data(), pic->width, pic->height, pic == &colour, back.data());
        EXPECT_EQ(back, page) << (pic == &colour ? "colour" : "black and white");
    }
}

TEST(PagePicture, PixelsReadAsTheBrightestAndTheStrictlyGreatestComponent) {
    struct Case {
        uint32_t pixel;
        int colourCode, monoBit;
    };
    const Case cases[] = {
        {0xFFFFFF, 0, 1},  // white: no component is strictly greatest
        {0x3F3F00, 0, 0},  // too dark for a colour
        {0x400000, 3, 0},  // just bright enough: red
        {0x10C020, 2, 1},
        {0x2010F0, 1, 1},
        {0x80807F, 0, 1},  // red and green tie
        {0x7F7F7F, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        // One line of the pixel: every byte of the page's first line.
        std::vector<uint32_t> line(512, c.pixel);
        std::vector<uint8_t> page(0x4000, 0x5A);
        PictureToPage(line.data(), 256, 1, true, page.data());
        const int code = c.colourCode;
        EXPECT_EQ(page[0], uint8_t(code | code << 2 | code << 4 | code << 6));
        EXPECT_EQ(page[64], 0x5A) << "the lines below the picture stay";
        PictureToPage(line.data(), 512, 1, false, page.data());
        EXPECT_EQ(page[63], c.monoBit ? 0xFF : 0);
    }
    // A picture narrower than the page changes only the pixels it has.
    std::vector<uint8_t> page(0x4000, 0);
    const uint32_t two[2] = {0xFFFFFF, 0xFFFFFF};
    PictureToPage(two, 2, 1, false, page.data());
    EXPECT_EQ(page[0], 3);
}
