// The drive's raw MFM track: layout, marks and CRCs, decoding back into
// sectors, and what reaches the image file when the head leaves a track.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/floppy/Crc16.h"
#include "devices/floppy/FloppyDrive.h"
#include "tests/devices/floppy/FloppyTestUtil.h"

using namespace floppytest;

namespace {

uint16_t Crc(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> v(bytes);
    return Crc16Ccitt(v.data(), v.size());
}

TEST(Crc16, KnownValues) {
    const char* digits = "123456789";
    EXPECT_EQ(Crc16Ccitt(reinterpret_cast<const uint8_t*>(digits), 9), 0x29B1);
    EXPECT_EQ(Crc({0xA1, 0xA1, 0xA1}), 0xCDB4);
    EXPECT_EQ(Crc({0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2}), 0xCA6F);
    // The byte-at-a-time form the controllers' parsers use agrees.
    uint16_t c = 0xFFFF;
    for (int i = 0; i < 9; ++i) {
        c = Crc16CcittByte(c, uint8_t(digits[i]));
    }
    EXPECT_EQ(c, 0x29B1);
}

// The block form takes eight bytes at a time: every length (whole blocks and
// the tail), any start and any initial value agree with the byte form.
TEST(Crc16, BlocksAgreeWithTheByteForm) {
    std::vector<uint8_t> data(600);
    uint32_t seed = 12345;
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (size_t start : {size_t(0), size_t(3)}) {
        for (size_t len = 0; len + start <= 530; ++len) {
            const uint16_t initial = uint16_t(0xFFFF - len * 977);
            uint16_t c = initial;
            for (size_t i = 0; i < len; ++i) {
                c = Crc16CcittByte(c, data[start + i]);
            }
            ASSERT_EQ(Crc16Ccitt(data.data() + start, len, initial), c) << "start " << start << ", length " << len;
        }
    }
}

// The standard layout: 42 gap bytes, 12 zeros, ID mark, 22 gap bytes, 12
// zeros, data mark; 610 bytes per sector; gap to the end.
TEST(FloppyDrive, StandardTrackLayout) {
    CFloppyDrive d;
    d.SeekTrack(5, 1);
    const uint8_t* raw = d.RawTrack();
    const uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, 5, 1, 1, 2};
    EXPECT_EQ(0, std::memcmp(raw + 54, id, 8));
    EXPECT_EQ(raw[53], 0x00);
    EXPECT_EQ(raw[41], 0x4E);
    EXPECT_EQ(raw[42], 0x00);
    const uint16_t idCrc = Crc16Ccitt(raw + 54, 8);
    EXPECT_EQ(raw[62], idCrc >> 8);
    EXPECT_EQ(raw[63], idCrc & 0xFF);
    EXPECT_EQ(0, std::memcmp(raw + 98, "\xA1\xA1\xA1\xFB", 4));
    for (int r = 1; r <= 10; ++r) {
        const int at = 54 + (r - 1) * 610;
        EXPECT_EQ(raw[at + 6], r) << "sector " << r;
        EXPECT_TRUE(d.MarkFlags()[at / 2]) << "ID mark flag of sector " << r;
        EXPECT_TRUE(d.MarkFlags()[(at + 44) / 2]) << "data mark flag of sector " << r;
    }
    int flags = 0;
    for (uint32_t i = 0; i < 3125; ++i) {
        flags += d.MarkFlags()[i];
    }
    EXPECT_EQ(flags, 20);
    // The last data CRC at 6104-6105 over a zero sector, then gap to the end.
    std::vector<uint8_t> dataField = {0xA1, 0xA1, 0xA1, 0xFB};
    dataField.resize(4 + 512, 0);
    const uint16_t dataCrc = Crc16Ccitt(dataField.data(), dataField.size());
    EXPECT_EQ(raw[6104], dataCrc >> 8);
    EXPECT_EQ(raw[6105], dataCrc & 0xFF);
    for (uint32_t i = 6106; i < 6250; ++i) {
        ASSERT_EQ(raw[i], 0x4E) << i;
    }
}

TEST(FloppyDrive, EncodeDecodeRoundTrip) {
    for (int sectors : {9, 10}) {
        CFloppyDrive d(83, 2, sectors, 2);
        d.SeekTrack(17, 0);
        const auto data = Random(size_t(sectors) * 512, uint32_t(sectors));
        d.EncodeTrack(data.data());
        std::vector<uint8_t> out(data.size(), 0xEE);
        ASSERT_TRUE(d.DecodeTrack(out.data())) << sectors << " sectors";
        EXPECT_EQ(out, data) << sectors << " sectors";
    }
}

TEST(FloppyDrive, DecodeRejectsDamage) {
    struct Case {
        const char* what;
        uint32_t offset;  // byte changed in the raw track
    } cases[] = {
        {"data CRC", 98 + 4 + 512},
        {"data byte", 98 + 4 + 100},
        {"ID CRC", 54 + 9},
        {"cylinder in an ID field", 54 + 4},
        {"ID mark byte", 54 + 3},
    };
    for (const auto& c : cases) {
        CFloppyDrive d;
        d.SeekTrack(3, 0);
        d.RawTrack()[c.offset] ^= 0x10;
        std::vector<uint8_t> out(5120);
        EXPECT_FALSE(d.DecodeTrack(out.data())) << c.what;
    }
}

// The whole of a real image goes through the raw track and comes back byte
// for byte.
class RealImageRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RealImageRoundTrip, EveryTrackFlushedGivesTheFileBack) {
    const std::string rel = std::string("disks/") + GetParam();
    REQUIRE_TESTDATA(rel);
    ScratchDir dir;
    const auto img = dir.Copy(rel, "image.img");
    const auto original = Read(img);
    {
        CFloppyDrive d;
        ASSERT_TRUE(d.AttachImage(W(img), false));
        const int tracks = int((original.size() + 5119) / 5120);
        for (int t = 0; t < tracks; ++t) {
            d.SeekTrack(t / 2, t % 2);
            // Decoding alone gives the image's bytes of the track.
            std::vector<uint8_t> out(5120, 0);
            ASSERT_TRUE(d.DecodeTrack(out.data())) << "track " << t;
            const size_t from = size_t(t) * 5120;
            const size_t len = std::min<size_t>(5120, original.size() - from);
            ASSERT_EQ(0, std::memcmp(out.data(), original.data() + from, len)) << "track " << t;
            d.SetModified();
        }
        d.DetachImage();
    }
    EXPECT_EQ(Read(img), original);

    // The raw tracks carried over into a blank image of the same size write
    // the whole image out again.
    const auto blank = dir / "blank.img";
    Write(blank, std::vector<uint8_t>(original.size(), 0));
    {
        CFloppyDrive from, to;
        ASSERT_TRUE(from.AttachImage(W(img), false));
        ASSERT_TRUE(to.AttachImage(W(blank), false));
        const int tracks = int((original.size() + 5119) / 5120);
        for (int t = 0; t < tracks; ++t) {
            from.SeekTrack(t / 2, t % 2);
            to.SeekTrack(t / 2, t % 2);
            std::memcpy(to.RawTrack(), from.RawTrack(), 6250);
            to.SetModified();
        }
    }
    auto expect = original;
    expect.resize((original.size() + 5119) / 5120 * 5120, 0);  // a partial last track is written whole
    EXPECT_EQ(Read(blank), expect);
}

INSTANTIATE_TEST_SUITE_P(Disks, RealImageRoundTrip,
                         ::testing::Values("ALEXSOFT.IMG", "MKDOS210.bkd", "rt11v4_1.img", "CSIDOS_330.DSK",
                                           "NORDBK10.bkd", "miamicbr.bkd", "mk317.bkd"));

// A short image grows with zeros up to the end of a written track.
TEST(FloppyDrive, WritePastTheEndGrowsTheImage) {
    ScratchDir dir;
    const auto img = dir / "short.img";
    const auto original = Random(409600, 7);
    Write(img, original);
    CFloppyDrive d;
    ASSERT_TRUE(d.AttachImage(W(img), false));
    d.SeekTrack(82, 1);
    // Beyond the end the track is formatted with zero sectors.
    std::vector<uint8_t> out(5120, 0xEE);
    ASSERT_TRUE(d.DecodeTrack(out.data()));
    EXPECT_EQ(out, std::vector<uint8_t>(5120, 0));
    // Write sector 3 as the controller would leave it: new data and CRC.
    auto track = std::vector<uint8_t>(5120, 0);
    const auto sector = Random(512, 8);
    std::memcpy(track.data() + 1024, sector.data(), 512);
    d.EncodeTrack(track.data());
    d.SetModified();
    d.DetachImage();
    const auto now = Read(img);
    ASSERT_EQ(now.size(), 849920u);
    EXPECT_EQ(0, std::memcmp(now.data(), original.data(), original.size()));
    const size_t trackAt = (82 * 2 + 1) * 5120;
    for (size_t i = original.size(); i < now.size(); ++i) {
        if (i >= trackAt + 1024 && i < trackAt + 1536) {
            ASSERT_EQ(now[i], sector[i - trackAt - 1024]) << i;
        } else {
            ASSERT_EQ(now[i], 0) << i;
        }
    }
}

// Leaving an unchanged track never grows or touches the file.
TEST(FloppyDrive, UnchangedTrackIsNotWritten) {
    ScratchDir dir;
    const auto img = dir / "short.img";
    Write(img, Random(409600, 9));
    CFloppyDrive d;
    ASSERT_TRUE(d.AttachImage(W(img), false));
    d.SeekTrack(60, 0);
    d.SetModified();
    d.SeekTrack(0, 0);
    EXPECT_EQ(std::filesystem::file_size(img), 409600u);
}

TEST(FloppyDrive, DamagedTrackLeavesTheImageAlone) {
    ScratchDir dir;
    const auto img = dir / "d.img";
    const auto original = Random(819200, 11);
    Write(img, original);
    CFloppyDrive d;
    ASSERT_TRUE(d.AttachImage(W(img), false));
    d.SeekTrack(10, 1);
    // New data in sector 2, but the CRC of sector 7's data is broken.
    d.RawTrack()[98 + 610 + 4 + 5] ^= 0xFF;
    const uint32_t dataStart = 98 + 610;
    const uint16_t c = Crc16Ccitt(d.RawTrack() + dataStart, 516);
    d.RawTrack()[dataStart + 516] = uint8_t(c >> 8);
    d.RawTrack()[dataStart + 517] = uint8_t(c);
    d.RawTrack()[98 + 6 * 610 + 516] ^= 0x01;
    d.SetModified();
    d.DetachImage();
    EXPECT_EQ(Read(img), original);
}

// Builds a raw track in the standard layout with the sectors in any order,
// some left out; the gaps of a left-out sector stay gap bytes.
void BuildTrack(CFloppyDrive& d, const std::vector<uint8_t>& data, const std::vector<int>& order,
                bool indexMark = false) {
    uint8_t* raw = d.RawTrack();
    std::memset(raw, 0x4E, 6250);
    uint32_t p = 16;
    if (indexMark) {
        std::memset(raw + p, 0, 12);
        p += 12;
        raw[p++] = 0xC2;
        raw[p++] = 0xC2;
        raw[p++] = 0xC2;
        raw[p++] = 0xFC;
    }
    for (int r : order) {
        p += 20;
        std::memset(raw + p, 0, 12);
        p += 12;
        uint32_t s = p;
        const uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, uint8_t(d.GetCylinder()), uint8_t(d.GetHead()), uint8_t(r), 2};
        std::memcpy(raw + p, id, 8);
        p += 8;
        uint16_t c = Crc16Ccitt(raw + s, 8);
        raw[p++] = uint8_t(c >> 8);
        raw[p++] = uint8_t(c);
        p += 22;
        std::memset(raw + p, 0, 12);
        p += 12;
        s = p;
        std::memcpy(raw + p, "\xA1\xA1\xA1\xFB", 4);
        p += 4;
        std::memcpy(raw + p, data.data() + (r - 1) * 512, 512);
        p += 512;
        c = Crc16Ccitt(raw + s, 516);
        raw[p++] = uint8_t(c >> 8);
        raw[p++] = uint8_t(c);
    }
    ASSERT_LT(p, 6250u);
}

// Tracks that other formatters write: interleaved sectors, sectors missing,
// an index mark in front. Every sector present reaches the image; a missing
// one keeps what the image held, never zeros.
TEST(FloppyDrive, OtherTrackLayoutsKeepEverySector) {
    struct Case {
        const char* what;
        std::vector<int> order;
        bool indexMark;
    } cases[] = {
        {"interleave 2", {1, 3, 5, 7, 9, 2, 4, 6, 8, 10}, false},
        {"last sector first", {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"sectors 4 and 8 missing", {1, 2, 3, 5, 6, 7, 9, 10}, false},
        {"index mark C2 C2 C2 FC", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto img = dir / "i.img";
        const auto original = Random(819200, 13);
        Write(img, original);
        const auto fresh = Random(5120, 14);
        {
            CFloppyDrive d;
            ASSERT_TRUE(d.AttachImage(W(img), false));
            d.SeekTrack(40, 1);
            BuildTrack(d, fresh, c.order, c.indexMark);
            d.SetModified();
        }
        auto expect = original;
        const size_t at = (40 * 2 + 1) * 5120;
        for (int r : c.order) {
            std::memcpy(expect.data() + at + (r - 1) * 512, fresh.data() + (r - 1) * 512, 512);
        }
        EXPECT_EQ(Read(img), expect) << c.what;
    }
}

TEST(FloppyDrive, AttachSamePathKeepsTheTrack) {
    ScratchDir dir;
    const auto img = dir / "a.img";
    Write(img, Random(819200, 15));
    CFloppyDrive d;
    ASSERT_TRUE(d.AttachImage(W(img), false));
    d.SeekTrack(3, 1);
    d.RawTrack()[500] = 0x12;
    ASSERT_TRUE(d.AttachImage(W(img), false));
    EXPECT_EQ(d.GetCylinder(), 3);
    EXPECT_EQ(d.GetHead(), 1);
    EXPECT_EQ(d.RawTrack()[500], 0x12);
    EXPECT_FALSE(d.AttachImage(W(dir / "missing.img"), false));
    EXPECT_FALSE(d.IsOpen());
    EXPECT_TRUE(d.GetImagePath().empty());
}

TEST(FloppyDrive, ExclusiveOpenKeepsOthersOut) {
    ScratchDir dir;
    const auto img = dir / "x.img";
    Write(img, Random(819200, 16));
    CFloppyDrive a, b;
    ASSERT_TRUE(a.AttachImage(W(img), true));
    EXPECT_FALSE(b.AttachImage(W(img), false));
    a.DetachImage();
    ASSERT_TRUE(a.AttachImage(W(img), false));
    EXPECT_TRUE(b.AttachImage(W(img), false));
}

TEST(FloppyDrive, ReadOnlyImageIsNeverWritten) {
    ScratchDir dir;
    const auto img = dir / "ro.img";
    const auto original = Random(819200, 17);
    Write(img, original);
    if (!SetImmutable(img, true)) {
        GTEST_SKIP() << "cannot make a read-only file here (immutable attribute refused)";
    }
    {
        CFloppyDrive d;
        ASSERT_TRUE(d.AttachImage(W(img), false));
        EXPECT_TRUE(d.IsReadOnly());
        d.SeekTrack(0, 0);
        auto track = Random(5120, 18);
        d.EncodeTrack(track.data());
        d.SetModified();
        d.SeekTrack(1, 0);
        EXPECT_FALSE(d.WriteImage(0, track.data(), 512));
        d.SeekTrack(0, 0);
        d.RawTrack()[200] ^= 1;
        d.SetModified();
    }
    SetImmutable(img, false);
    EXPECT_EQ(Read(img), original);
}

TEST(FloppyDrive, DriveWithoutImageShowsZeroSectors) {
    CFloppyDrive d;
    d.SeekTrack(0, 0);
    std::vector<uint8_t> out(5120, 0xEE);
    ASSERT_TRUE(d.DecodeTrack(out.data()));
    EXPECT_EQ(out, std::vector<uint8_t>(5120, 0));
    d.SetModified();
    d.FlushTrack();  // nothing to write into: no crash, flag cleared
    EXPECT_FALSE(d.IsModified());
}

TEST(FloppyVG93, TrackLayoutAndFieldMap) {
    CFloppyVG93 d;
    d.SeekTrack(2, 1);
    EXPECT_EQ(d.GetSectorPosition(1), 86u);
    EXPECT_EQ(d.GetSectorPosition(9), 5622u);
    EXPECT_EQ(d.GetSectorPosition(10), 0u);
    const uint8_t* raw = d.RawTrack();
    EXPECT_EQ(0, std::memcmp(raw + 12, "\xC1\xC1\xC1\xFC", 4));
    for (int r = 1; r <= 9; ++r) {
        const int at = 38 + (r - 1) * 692;
        EXPECT_EQ(raw[at + 3], 0xFE);
        EXPECT_EQ(raw[at + 6], r);
    }
    const uint8_t* map = d.FieldMap();
    for (int i = 42; i <= 45; ++i) {
        EXPECT_EQ(map[i], 1) << i;
    }
    EXPECT_EQ(map[46], 4);
    EXPECT_EQ(map[47], 4);
    EXPECT_EQ(map[48], 0);
    EXPECT_EQ(map[86], 2);
    for (uint32_t i = 6244; i < 6250; ++i) {
        EXPECT_EQ(raw[i], 0x4E);
    }
    // The same track decodes back (the index field is skipped).
    const auto data = Random(4608, 19);
    d.EncodeTrack(data.data());
    std::vector<uint8_t> out(4608);
    ASSERT_TRUE(d.DecodeTrack(out.data()));
    EXPECT_EQ(out, data);
}

TEST(FloppyVG93, WriteModeTurnsFormatBytesIntoMarksAndCrcs) {
    CFloppyVG93 d;
    d.SeekTrack(0, 0);
    const auto data = Random(4608, 20);
    d.EncodeTrack(data.data());
    std::vector<uint8_t> expect(d.RawTrack(), d.RawTrack() + 6250);
    // What a write-track command leaves: F5 for A1, F6 for C2, CRCs unknown.
    uint8_t* raw = d.RawTrack();
    for (int r = 0; r < 9; ++r) {
        const int b = 16 + r * 692;
        for (int k : {22, 23, 24, 66, 67, 68}) {
            raw[b + k] = 0xF5;
        }
        raw[b + 30] = raw[b + 31] = 0xF7;
        raw[b + 70 + 512] = raw[b + 71 + 512] = 0xF7;
    }
    d.BuildFieldMap(true);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 6250), expect);
}

TEST(FloppyVG93, RotationAndIndex) {
    ScratchDir dir;
    const auto img = dir / "o.img";
    Write(img, Random(83 * 2 * 4608, 21));
    CFloppyVG93 d;
    EXPECT_FALSE(d.NextPosition());  // no image: nothing turns
    EXPECT_EQ(d.GetFieldState(), 0);
    ASSERT_TRUE(d.AttachImage(W(img), false));
    d.SeekTrack(0, 0);
    int wraps = 0;
    for (int i = 0; i < 6250; ++i) {
        wraps += d.NextPosition();
        if (d.GetPosition() == 42) {
            EXPECT_EQ(d.GetFieldState(), 1);
        }
        if (d.GetPosition() == 10) {
            EXPECT_FALSE(d.IsIndex());
        }
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_EQ(d.GetPosition(), 0u);
    EXPECT_TRUE(d.IsIndex());
}

}  // namespace
