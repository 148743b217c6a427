// The HDI header, the table readers and the write position, tested on the
// library directly.
#include "GorvathTestSupport.h"

#include "base/HDIHeader.h"
#include "tools/hddtool/Gorvath.h"
#include "diskimage/HddFile.h"
#include "diskimage/HddImage.h"

#include <gtest/gtest.h>

#include <climits>

using namespace gorvath_test;

namespace {

// Fills one header for a 615 x 4 x 17 disk and checks it both as raw words and through the reading
// functions. Word w lies at bytes 2w and 2w + 1, low byte first, so the string at h + 20 starts at
// word 10.
TEST(HdiHeader, FieldsStringsAndChecksum) {
    uint8_t h[kHdiHeaderSize];
    FillHdiHeader(HdiGeometry{615, 4, 17}, h, L"BK-ABCD01234567");
    const struct {
        unsigned word;
        uint16_t value;
    } words[] = {{0, 0x045A}, {1, 615}, {2, 0xC837}, {3, 4}, {4, 17 * 512}, {5, 512}, {6, 17}, {20, 1}, {21, 1},
                 {22, 4},     {47, 0x8001}, {49, 0x0200}, {50, 0x4000},
                 // 615 x 4 x 17 = 41820 = 0xA35C: plus one in 57-58, as it is in 60-61
                 {57, 0xA35D}, {58, 0}, {60, 0xA35C}, {61, 0}, {48, 0}, {100, 0}};
    for (const auto& w : words) EXPECT_EQ(GetWord(h, w.word), w.value) << "word " << w.word;
    EXPECT_EQ(UnpackAtaString(h + 20, 20), "BK-ABCD01234567");
    EXPECT_EQ(UnpackAtaString(h + 46, 8), "v1.0.0.0");
    EXPECT_EQ(UnpackAtaString(h + 54, 40), "MOVRA HARD DRIVE IMAGE");
    // ATA strings: the two bytes of every word swapped.
    EXPECT_EQ(h[54], 'O');
    EXPECT_EQ(h[55], 'M');
    EXPECT_EQ(h[510], 0xA5);
    // The checksum byte is part of this sum: it makes the bytes of the whole header add up to a
    // multiple of 256.
    unsigned sum = 0;
    for (uint8_t b : h) sum += b;
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_TRUE(IsHdiHeader(h));
    const HdiGeometry g = ReadHdiGeometry(h);
    EXPECT_EQ(g.cylinders, 615);
    EXPECT_EQ(g.heads, 4);
    EXPECT_EQ(g.sectors, 17);

    // Word 4 keeps 16 bits of sectors x 512.
    FillHdiHeader(HdiGeometry{10, 2, 200}, h, L"BK-AAAA00000000");
    // 200 x 512 = 102400 = 0x19000, so the word holds 0x9000 and the top bit is lost.
    EXPECT_EQ(GetWord(h, 4), static_cast<uint16_t>(200 * 512));
}

TEST(HdiHeader, SignatureAndSumBothRequired) {
    uint8_t h[kHdiHeaderSize];
    FillHdiHeader(HdiGeometry{10, 2, 10}, h, L"BK-AAAA00000000");
    // Flipping the lowest bit moves the sum by one, up or down, so it can no longer be a multiple
    // of 256.
    h[100] ^= 1;  // the sum breaks, byte 510 is still 0xA5
    EXPECT_FALSE(IsHdiHeader(h));
    uint8_t z[kHdiHeaderSize] = {};
    EXPECT_FALSE(IsHdiHeader(z));  // sums to 0 without the signature
    // 0xA5 + 0x5B = 0x100, so the signature and the sum both hold now. The geometry is still all
    // zeros, which does not stop the header from being recognised.
    z[510] = 0xA5;
    z[511] = 0x5B;
    EXPECT_TRUE(IsHdiHeader(z));
}

// The letters run from A to Y and the digits from 0 to 8, so Z and 9 must not appear. The fixed
// seed makes the 2000 draws repeatable, and the two flags show that the top value of each range is
// really reached.
TEST(HdiHeader, SerialNumberRanges) {
    std::minstd_rand rng(12345);
    bool sawY = false, saw8 = false;
    for (int n = 0; n < 2000; ++n) {
        const std::wstring s = GenerateSerialNumber(rng);
        // Fatal on purpose: the loops below index up to s[14].
        ASSERT_EQ(s.size(), 15u);
        EXPECT_EQ(s.substr(0, 3), L"BK-");
        for (size_t i = 3; i < 7; ++i) {
            EXPECT_TRUE(s[i] >= L'A' && s[i] <= L'Y') << n;
            sawY |= s[i] == L'Y';
        }
        for (size_t i = 7; i < 15; ++i) {
            EXPECT_TRUE(s[i] >= L'0' && s[i] <= L'8') << n;
            saw8 |= s[i] == L'8';
        }
    }
    EXPECT_TRUE(sawY);
    EXPECT_TRUE(saw8);
}

TEST(HdiHeader, PackAtaStringPadsCutsAndSwaps) {
    uint8_t d[8];
    // Padded to "abc   ", then swapped pair by pair: "ab", "c ", "  " become "ba", " c", "  ".
    PackAtaString(d, L"abc", 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 6), std::string("ba c  ", 6));
    // Cut to "abcd" before the swap; no terminating zero is counted on, hence the explicit length
    // in the comparison.
    PackAtaString(d, L"abcdefghij", 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 4), "badc");
}

// An image file with the given disk sectors (stored inverted), plus an
// optional HDI header.
fs::path WriteDisk(const TempDir& dir, const std::string& name, Bytes disk, bool hdi = false, uint16_t c = 1, uint16_t h = 1,
                   uint16_t s = 1) {
    // The disk is taken by value, so inverting it leaves the caller's bytes alone. The header must
    // be added after this step, because it is stored uninverted.
    Invert(disk.data(), disk.size());
    if (hdi) {
        Bytes header = MinimalHdiHeader(c, h, s);
        disk.insert(disk.begin(), header.begin(), header.end());
    }
    WriteFile(dir / name, disk);
    return dir / name;
}

// Builds a disk of 16 sectors whose only content is the AltPro table in sector 7. The table grows
// downwards from word 255: four fixed words, two words for each partition, then the checksum.
Bytes AltProDisk(int count, uint16_t sectors, bool goodSum) {
    Bytes disk(16 * kSector, 0);
    uint8_t* t = disk.data() + 7 * kSector;
    PutWord(t, 255, 100);
    PutWord(t, 254, 0x0204);  // high byte ignored
    PutWord(t, 253, sectors);
    PutWord(t, 252, static_cast<uint16_t>(0x200 | count));
    // 125 partitions are the most that fit: the last one takes words 3 and 2, and the checksum
    // word 1. For larger counts the entries and the sum are left out, since their word numbers
    // would go below zero.
    for (int i = 0; i < count && count <= 125; ++i) {
        PutWord(t, 251 - 2 * i, static_cast<uint16_t>((i + 1) << 4));
        PutWord(t, 250 - 2 * i, 100);
    }
    if (count <= 125) {
        uint16_t sum = 5569;
        for (int w = 255; w >= 252 - 2 * count; --w) sum = static_cast<uint16_t>(sum + GetWord(t, w));
        // The sum starts at 5569 and covers every word from 255 down to the last entry. A bad one
        // is off by just one.
        PutWord(t, 251 - 2 * count, static_cast<uint16_t>(goodSum ? sum : sum + 1));
    }
    return disk;
}

TEST(AltProTable, ChecksumDecidesAndGeometryIsAlwaysTaken) {
    TempDir dir;
    struct Case {
        int count;
        bool goodSum;
        bool recognised;
    };
    for (const Case c : {Case{3, true, true}, Case{3, false, false}, Case{0, true, true}, Case{125, true, true},
                         Case{200, false, false}, Case{255, false, false}}) {
        CHddFile f;
        ASSERT_TRUE(f.Open(WriteDisk(dir, "a.img", AltProDisk(c.count, 17, c.goodSum)), CHddFile::Mode::Read));
        HddImageInfo info;
        EXPECT_EQ(ReadAltProTable(f, info), c.recognised) << c.count;
        EXPECT_EQ(info.error, 0);
        EXPECT_EQ(info.cylinders, 100);
        EXPECT_EQ(info.heads, 4);
        EXPECT_EQ(info.sectors, 17);
        EXPECT_EQ(info.partitionCount, c.count);
    }
    // Too short to hold sector 7: a read failure.
    CHddFile f;
    // Seven sectors are numbers 0 to 6, so the file ends exactly where the table would begin.
    ASSERT_TRUE(f.Open(WriteDisk(dir, "short.img", Bytes(7 * kSector, 0)), CHddFile::Mode::Read));
    HddImageInfo info;
    EXPECT_FALSE(ReadAltProTable(f, info));
    EXPECT_EQ(info.error, -1);
}

TEST(AltProTable, WriteProtectedStartIsStoredNotted) {
    uint8_t t[kSectorSize] = {};
    // Cylinder 5 and head 3 pack into 0x0053, and its complement 0xFFAC is what the table holds.
    // Reading the entry back gives the plain start again together with the flag.
    SetAltProEntry(t, 0, (5 << 4) | 3, true, 1600);
    EXPECT_EQ(GetWord(t, 251), 0xFFAC);
    const AltProEntry e = GetAltProEntry(t, 0);
    EXPECT_TRUE(e.writeProtected);
    EXPECT_EQ(e.start, 0x0053);
    EXPECT_EQ(e.cylinder, 5);
    EXPECT_EQ(e.head, 3);
    EXPECT_EQ(e.length, 1600);
}

// Each partition takes 13 sectors, a header and 12 of data, packed from LBA 3. Two bytes of the
// LBA are enough here: with 64 partitions the last one starts at 3 + 63 x 13 = 822.
Bytes SamaraDisk(int count, int badAt = -1) {
    Bytes disk((4 + count * 13) * kSector, 0);
    uint8_t* t = disk.data() + kSector;
    PutWord(t, 0, 2);
    PutWord(t, 1, 64);
    t[4] = 16;
    t[5] = 3;
    uint32_t lba = 3;
    for (int i = 0; i < count; ++i) {
        t[6 + 4 * i] = static_cast<uint8_t>(lba);
        t[7 + 4 * i] = static_cast<uint8_t>(lba >> 8);
        // Partition i carries the number i + 2 in its header. The wrong number is 2, so badAt must
        // not be 0, where 2 is the right one.
        PutWord(disk.data() + lba * kSector, 0, static_cast<uint16_t>(i == badAt ? 2 : i + 2));
        PutWord(disk.data() + lba * kSector, 1, 12);
        lba += 13;
    }
    return disk;
}

TEST(SamaraTable, HeaderWalk) {
    TempDir dir;
    struct Case {
        int count;
        int badAt;
        bool recognised;
        int partitions;
    };
    // With badAt 1 the second header says 2 instead of 3: the walk stops there, having counted one
    // partition, and the table is not recognised.
    for (const Case c : {Case{0, -1, true, 0}, Case{3, -1, true, 3}, Case{3, 1, false, 1}, Case{64, -1, true, 64}}) {
        CHddFile f;
        ASSERT_TRUE(f.Open(WriteDisk(dir, "s.img", SamaraDisk(c.count, c.badAt)), CHddFile::Mode::Read));
        HddImageInfo info;
        EXPECT_EQ(ReadSamaraTable(f, info), c.recognised) << c.count;
        EXPECT_EQ(info.partitionCount, c.partitions) << c.count;
        EXPECT_EQ(info.heads, 4);
        EXPECT_EQ(info.sectors, 16);
    }
    // Sectors per cylinder must match heads x sectors.
    Bytes wrong = SamaraDisk(1);
    // The table still says 4 heads of 16 sectors, which make 64. The change has to come before
    // WriteDisk, which inverts the bytes.
    PutWord(wrong.data() + kSector, 1, 63);
    CHddFile f;
    ASSERT_TRUE(f.Open(WriteDisk(dir, "w.img", wrong), CHddFile::Mode::Read));
    HddImageInfo info;
    EXPECT_FALSE(ReadSamaraTable(f, info));
    EXPECT_EQ(info.format, HDD_FORMAT_ALTPRO);
}

TEST(SamaraTable, CylindersFollowTheFileSize) {
    // 1001 sectors with an HDI header, 4 heads x 16 sectors: 1000 disk
    // sectors make 16 cylinders (15.6 rounded up).
    TempDir dir;
    Bytes disk = SamaraDisk(0);
    disk.resize(1000 * kSector, 0);
    CHddFile f;
    ASSERT_TRUE(f.Open(WriteDisk(dir, "s.hdi", disk, true, 16, 4, 16), CHddFile::Mode::Read));
    HddImageInfo info;
    // The reader is called directly, so the test itself has to tell it that the file begins with a
    // header.
    info.isHdi = 1;
    EXPECT_TRUE(ReadSamaraTable(f, info));
    EXPECT_EQ(info.cylinders, 16);
}

// Compares AdvancePosition with a plain sector-by-sector model. Both positions carry over through
// the 40 steps, so a difference in one step also shows in the following ones.
TEST(WritePosition, BulkAdvanceEqualsSingleSteps) {
    for (const Geometry g : {Geometry{10, 2, 10}, Geometry{3, 16, 63}, Geometry{5, 1, 8}, Geometry{1, 4, 17}}) {
        std::minstd_rand rng(g.sectors);
        HddImageInfo bulk;
        bulk.cylinders = g.cylinders;
        bulk.heads = g.heads;
        bulk.sectors = g.sectors;
        HddImageInfo single = bulk;
        for (int step = 0; step < 40; ++step) {
            // From no sectors at all up to one short of three whole cylinders, so a step may cross
            // several heads and cylinders or move nothing.
            const uint64_t n = rng() % (3u * g.heads * g.sectors);
            // One sector at a time, as the controller counts: sector, head,
            // cylinder; the count is raised when the position passes it.
            bool passed = false;
            for (uint64_t k = 0; k < n; ++k) {
                if (++single.curSector == single.sectors) {
                    single.curSector = 0;
                    if (++single.curHead == single.heads) {
                        single.curHead = 0;
                        // Standing at the cylinder equal to the count does not raise it: with 10
                        // cylinders, reaching 10 changes nothing, and reaching 11 makes the count
                        // 11.
                        if (++single.curCylinder > single.cylinders) {
                            single.cylinders = single.curCylinder;
                            passed = true;
                        }
                    }
                }
            }
            ASSERT_TRUE(CanAdvance(bulk, n));
            EXPECT_EQ(AdvancePosition(bulk, n), passed);
            EXPECT_EQ(bulk.curCylinder, single.curCylinder);
            EXPECT_EQ(bulk.curHead, single.curHead);
            EXPECT_EQ(bulk.curSector, single.curSector);
            EXPECT_EQ(bulk.cylinders, single.cylinders);
        }
    }
    HddImageInfo top;
    top.heads = 1;
    top.sectors = 8;
    top.curCylinder = 0xFFFF;
    // Seven sectors end at sector 7, still inside cylinder 65535.
    EXPECT_TRUE(CanAdvance(top, 7));
    EXPECT_FALSE(CanAdvance(top, 8));  // cylinder 65536 does not fit the counter
}

// Reading stops at the first character that is not a digit, and text without digits gives 0. A
// leading zero does not mean octal, so "070" is 70, and a number too large stops at INT64_MAX.
TEST(GorvathOptions, DecimalNumbersAsTheCLibraryReadsThem) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {{"1024x", 1024}, {"abc", 0},  {"", 0}, {"  17", 17}, {"+5", 5},
                 {"-5", -5},      {"070", 70}, {"99999999999999999999999", INT64_MAX}};
    for (const auto& c : cases) EXPECT_EQ(ParseDecimalOption(c.text), c.value) << c.text;
}

}  // namespace
