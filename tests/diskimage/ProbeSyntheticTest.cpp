// Recognition on disks built block by block: every system, the decision
// order between them, and the read-error and unknown results.
#include "diskimage/DiskProbe.h"
#include "ImageBuilder.h"

#include <functional>

using namespace diskimage_test;

namespace {

// --- MicroDOS family: marker 0123456 at 0400, blocks at 0466, records of
// 24 bytes from 0500 counted by the word at 030.

Bytes MicroDosDisk() {
    Bytes img = Blocks(20);
    PutWord(img, 0400, 0123456);
    // The image has only 20 blocks, so a reported 1600 shows that the count is taken from this
    // word and not from the image length.
    PutWord(img, 0466, 1600);
    return img;
}

// Appends one record after those already counted and raises the count. With n = 1 the record
// starts at 320 + 24 = 344, its type byte lies at 346 and its block count at 362. The two
// parameters are all that the catalogue tests vary; the other bytes of the record stay zero.
void AddRecord(Bytes& img, uint8_t status2, uint16_t blocks) {
    const uint16_t n = uint16_t(img[030] | img[031] << 8);
    const size_t r = 0500 + 24 * size_t(n);
    img.at(r + 2) = status2;
    PutWord(img, r + 022, blocks);
    PutWord(img, 030, uint16_t(n + 1));
}
// A directory mark and an empty file both have a block count of 0; only the byte at offset 2
// separates them, 0177 for the mark and another value for the file.
void DirMark(Bytes& img) { AddRecord(img, 0177, 0); }
void EmptyFile(Bytes& img) { AddRecord(img, 'A', 0); }
void NormalFile(Bytes& img) { AddRecord(img, 'F', 12); }

struct Case {
    // The image is made by a function and not stored, so each one exists only while its case runs
    // and no case can alter another's bytes.
    const char* name;
    std::function<Bytes()> make;
    DISK_OS_TYPE os;
    uint32_t blocks;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskProbeResult r = ProbeBytes(c.make());
        EXPECT_EQ(r.osType, c.os) << "recognised as " << int(r.osType);
        // A read error carries no block count worth comparing, so the value given in such a case
        // is ignored.
        if (c.os != DISK_OS_TYPE::READ_ERROR) {
            EXPECT_EQ(r.blocks, c.blocks);
        }
    }
}

// Turns an edit into an image maker: each call starts from a fresh base disk, applies the edit and
// returns the result. The edit is captured by value because the returned function outlives this
// call.
template <typename F>
std::function<Bytes()> MicroDos(F edit) {
    return [edit] {
        Bytes img = MicroDosDisk();
        edit(img);
        return img;
    };
}

// --- FAT12: a boot sector and the first FAT block after the reserved
// sectors, starting with the media byte and 0xFF.

Bytes FatDisk(uint8_t media = 0xF9, uint16_t reserved = 1) {
    Bytes img = Blocks(20);
    PutText(img, 3, "MSWIN4.1");
    // These offsets are those of the DOS BIOS parameter block: sector size at 11, sectors per
    // cluster at 13, reserved sectors at 14, number of FATs at 16, root entries at 17, total
    // sectors at 19, media byte at 21 and sectors per FAT at 22. The total of 1440 is what the
    // probe reports as the block count, although the image holds 20 blocks.
    PutWord(img, 11, 512);
    img[13] = 2;
    PutWord(img, 14, reserved);
    img[16] = 2;
    PutWord(img, 17, 224);
    PutWord(img, 19, 1440);
    img[21] = media;
    PutWord(img, 22, 3);
    PutText(img, 066, "FAT12   ");
    // The FAT follows the reserved sectors: block 1 by default, block 2 with two reserved. Its
    // first byte must repeat the media byte of the boot sector, or the disk is not recognised.
    img.at(reserved * 512) = media;
    img.at(reserved * 512 + 1) = 0xFF;
    img.at(reserved * 512 + 2) = 0xFF;
    return img;
}

// Gives a disk the cluster size, root size, media byte and FAT length that mark it as ANDOS. The
// FAT12 label is blanked so that the shape alone has to decide. It expects one reserved sector, as
// it writes the media byte to block 1 directly.
void BkFatShape(Bytes& img) {
    img[13] = 4;
    PutWord(img, 17, 112);
    img[21] = 0xF9;
    img[512] = 0xF9;
    PutWord(img, 22, 2);
    PutText(img, 066, "        ");
}

template <typename F>
std::function<Bytes()> Fat(F edit) {
    return [edit] {
        Bytes img = FatDisk();
        edit(img);
        return img;
    };
}

// --- RT-11: home block 1 names the first directory block (word 0724);
// segments of two blocks with five header words.

struct Seg {
    // The order is that of the words on disk, and the tests fill it by position: number of
    // segments, next segment with 0 ending the chain, highest segment in use, extra bytes per
    // entry, first data block.
    uint16_t total, next, highest, extra, firstData;
};

// firstWord is what the home block claims and firstBlock is where the segments really go. Keeping
// them apart lets a case claim 0 or 300 while the directory lies at block 6.
Bytes Rt11Disk(uint16_t firstWord, uint32_t firstBlock, std::vector<Seg> segs, size_t blocks = 40) {
    Bytes img = Blocks(blocks);
    PutWord(img, 512 + 0724, firstWord);
    for (size_t s = 0; s < segs.size(); ++s) {
        // Segments are numbered from 1 in the chain but indexed from 0 here, so with a first block
        // of 6 segment 3 is segs[2] and starts at block 10.
        const size_t at = (firstBlock + 2 * s) * 512;
        const Seg& g = segs[s];
        PutWord(img, at + 0, g.total);
        PutWord(img, at + 2, g.next);
        PutWord(img, at + 4, g.highest);
        PutWord(img, at + 6, g.extra);
        PutWord(img, at + 8, g.firstData);
    }
    return img;
}

Bytes WithText(size_t offset, std::string_view text) {
    Bytes img = Blocks(20);
    PutText(img, offset, text);
    return img;
}

}  // namespace

// Together the cases fix an order of decisions: a system name or the AO-DOS mark in the boot block
// wins over the word at 0402, and that word wins over the catalogue. The catalogue then gives NORD
// for directory marks only, AODOS for empty files only, and plain MicroDOS for both or neither.
TEST(ProbeSyntheticTest, MicroDosFamily) {
    RunCases({
        {"no records", MicroDos([](Bytes&) {}), DISK_OS_TYPE::MICRODOS, 1600},
        {"plain files", MicroDos([](Bytes& i) { NormalFile(i); NormalFile(i); }), DISK_OS_TYPE::MICRODOS, 1600},
        {"directory marks only", MicroDos([](Bytes& i) { NormalFile(i); DirMark(i); }), DISK_OS_TYPE::NORD, 1600},
        {"empty files only", MicroDos([](Bytes& i) { EmptyFile(i); NormalFile(i); }), DISK_OS_TYPE::AODOS, 1600},
        {"both", MicroDos([](Bytes& i) { DirMark(i); EmptyFile(i); }), DISK_OS_TYPE::MICRODOS, 1600},
        {"records past the count are not looked at",
         MicroDos([](Bytes& i) {
             NormalFile(i);
             DirMark(i);
             // Both records have been added, so the count was 2. Setting it back to 1 leaves the
             // directory mark in place but outside the catalogue.
             PutWord(i, 030, 1);
         }),
         DISK_OS_TYPE::MICRODOS, 1600},
        {"NORD by name beats the catalogue",
         MicroDos([](Bytes& i) {
             PutText(i, 4, "NORD ");
             // On its own this empty file would give AODOS, so the expected NORD can only come
             // from the name.
             EmptyFile(i);
         }),
         DISK_OS_TYPE::NORD, 1600},
        {"BY DRUMAL", MicroDos([](Bytes& i) { PutText(i, 0240, "BY DRUMAL"); }), DISK_OS_TYPE::NORD, 1600},
        {"AO-DOS by name beats the catalogue",
         MicroDos([](Bytes& i) {
             PutText(i, 4, " AO-DOS ");
             DirMark(i);
         }),
         DISK_OS_TYPE::AODOS, 1600},
        {"AO-DOS mark 0x1A 0x100",
         MicroDos([](Bytes& i) {
             i[4] = 0x1A;
             PutWord(i, 6, 0x100);
             // This word alone would mean MKDOS; the mark at byte 4 has to be checked first.
             PutWord(i, 0402, 051414);
         }),
         DISK_OS_TYPE::AODOS, 1600},
        {"AO-DOS mark 0x1A 0x200",
         MicroDos([](Bytes& i) {
             i[4] = 0x1A;
             PutWord(i, 6, 0x200);
         }),
         DISK_OS_TYPE::AODOS, 1600},
        {"0x1A with another word is no mark",
         MicroDos([](Bytes& i) {
             i[4] = 0x1A;
             PutWord(i, 6, 0x300);
         }),
         DISK_OS_TYPE::MICRODOS, 1600},
        {"MKDOS", MicroDos([](Bytes& i) { PutWord(i, 0402, 051414); DirMark(i); }), DISK_OS_TYPE::MKDOS, 1600},
        {"block count from 0466", MicroDos([](Bytes& i) { PutWord(i, 0466, 777); }), DISK_OS_TYPE::MICRODOS, 777},
    });
}

TEST(ProbeSyntheticTest, CatalogueCountBeyondTheCatalogueIsBounded) {
    // 65535 records would run far past the ten catalogue blocks; only the
    // 200 records that fit there are looked at.
    Bytes img = MicroDosDisk();
    // The catalogue is 5120 bytes long and its records start at 320, so (5120 - 320) / 24 = 200
    // records fill it to the last byte.
    for (int i = 0; i < 200; ++i) DirMark(img);
    PutWord(img, 030, 0xFFFF);
    // An empty-file record just past the last one that fits.
    img.at(0500 + 24 * 200 + 2) = 'X';
    // The extra record lies in block 10, which the image does have. Had it been counted, the disk
    // would hold both directory marks and empty files and come out as MICRODOS.
    EXPECT_EQ(ProbeBytes(img).osType, DISK_OS_TYPE::NORD);
}

TEST(ProbeSyntheticTest, ShortMicroDosDiskIsAReadError) {
    // Fewer than the ten catalogue blocks: the catalogue cannot be read.
    Bytes img = MicroDosDisk();
    // The marker at 0400 is in the first block and survives the cut, so recognition still enters
    // the MicroDOS branch and fails only when it reads the catalogue.
    img.resize(9 * 512);
    EXPECT_EQ(ProbeBytes(img).osType, DISK_OS_TYPE::READ_ERROR);
    // With a name at byte 4 no catalogue is read.
    PutText(img, 4, "NORD ");
    EXPECT_EQ(ProbeBytes(img).osType, DISK_OS_TYPE::NORD);
}

// In the OEM names below, \x01 is a separate literal because a hex escape takes in every hex digit
// after it: written together with ANDOS or DX-DOS it would swallow the A or the D.
TEST(ProbeSyntheticTest, Fat12Systems) {
    RunCases({
        {"MS-DOS by the FAT12 label", Fat([](Bytes&) {}), DISK_OS_TYPE::MSDOS, 1440},
        {"DX-DOS", Fat([](Bytes& i) { PutText(i, 3, "\x01" "DX-DOS "); }), DISK_OS_TYPE::DXDOS, 1440},
        {"ANDOS mark", Fat([](Bytes& i) { PutText(i, 3, "\x01" "ANDOS  "); }), DISK_OS_TYPE::ANDOS, 1440},
        {"ANDOS mark without FAT label",
         Fat([](Bytes& i) {
             PutText(i, 3, "\x01" "ANDOS  ");
             PutText(i, 066, "        ");
         }),
         DISK_OS_TYPE::ANDOS, 1440},
        {"BK FAT shape", Fat(BkFatShape), DISK_OS_TYPE::ANDOS, 1440},
        {"BK FAT shape beats DX-DOS",
         Fat([](Bytes& i) {
             BkFatShape(i);
             PutText(i, 3, "\x01" "DX-DOS ");
         }),
         DISK_OS_TYPE::ANDOS, 1440},
        {"FAT after two reserved sectors",
         [] {
             Bytes i = FatDisk(0xF0, 2);
             i[512] = 0;  // block 1 is no FAT
             return i;
         },
         DISK_OS_TYPE::MSDOS, 1440},
        {"bytes per sector scale the FAT position",
         Fat([](Bytes& i) {
             // The FAT moves to 3 * 1024 = 3072, which is block 6. A probe that took sectors for
             // 512 bytes would look at block 3 and find zeros.
             PutWord(i, 11, 1024);
             PutWord(i, 14, 3);
             i[6 * 512] = 0xF9;
             i[6 * 512 + 1] = 0xFF;
         }),
         DISK_OS_TYPE::MSDOS, 1440},
        {"FAT not starting with the media byte",
         Fat([](Bytes& i) {
             // Even a disk with the ANDOS mark is rejected when its FAT starts with 0xF8 and the
             // boot sector says 0xF9, so the FAT check comes before the names.
             PutText(i, 3, "\x01" "ANDOS  ");
             i[512] = 0xF8;
         }),
         DISK_OS_TYPE::UNKNOWN, 0},
        {"FAT without 0xFF", Fat([](Bytes& i) { i[513] = 0xFE; }), DISK_OS_TYPE::UNKNOWN, 0},
        {"FAT block outside the image", Fat([](Bytes& i) { PutWord(i, 14, 400); }), DISK_OS_TYPE::UNKNOWN, 0},
        {"FAT block beyond any disk",
         Fat([](Bytes& i) {
             // The product of the two fields is 4294836225, beyond a signed 32-bit integer. A FAT
             // that cannot be reached makes the disk unknown and not a read error, unlike a
             // MicroDOS catalogue that cannot be read.
             PutWord(i, 14, 0xFFFF);
             PutWord(i, 11, 0xFFFF);
         }),
         DISK_OS_TYPE::UNKNOWN, 0},
        {"MicroDOS marker comes first",
         Fat([](Bytes& i) {
             PutWord(i, 0400, 0123456);
             PutWord(i, 0466, 1600);
         }),
         DISK_OS_TYPE::MICRODOS, 1600},
    });
}

TEST(ProbeSyntheticTest, BootBlockSystems) {
    auto hcdos = [] {
        Bytes i = Blocks(20);
        // The NOP in word 0 serves only the boot flag; the system is recognised by the three words
        // after it, as the last step of DecisionOrder shows with word 0 left at zero.
        PutWord(i, 0, 0240);
        PutWord(i, 2, 012700);
        PutWord(i, 4, 0404);
        PutWord(i, 6, 0104012);
        return i;
    };
    // The marks are words 2 to 4 of block 2, and the third may be either 0123123 or 0123124. The
    // block count comes from word 1 of the boot block, here 4321.
    auto csidos = [](uint16_t third) {
        return [third] {
            Bytes i = Blocks(20);
            PutWord(i, 2, 4321);
            PutWord(i, 1024 + 4, 0123123);
            PutWord(i, 1024 + 6, 0123123);
            PutWord(i, 1024 + 8, third);
            return i;
        };
    };
    auto optok = [] {
        // Thirteen words of 0177777 and one more; the sum wraps at 16 bits.
        Bytes i = Blocks(20);
        for (int w = 0; w < 13; ++w) PutWord(i, 1024 + 2 * w, 0xFFFF);
        // Thirteen times 0xFFFF leaves 0xFFF3 in 16 bits. The last word becomes 0x2A37, and 0xFFF3
        // + 0x2A37 = 0x12A2A, which wraps to the expected 0x2A2A.
        PutWord(i, 1024 + 26, uint16_t(0x2A2A - 0xFFF3));
        return i;
    };
    auto holografy = [](int last) {
        return [last] {
            Bytes i = Blocks(20);
            for (int b = 0; b < 65; ++b) i[b] = 128;  // 8320
            // The first 114 bytes must add up to 8384: 65 * 128 = 8320, plus 64. With 65 here the
            // sum is 8385 and the disk is not recognised.
            i[65] = uint8_t(last);
            i[114] = 200;  // the 115th byte is not summed
            return i;
        };
    };
    // All three conditions must hold, and each failing case breaks just one of them. The NOP is in
    // word 1, not in word 0 where the boot flag looks for it. The value 0x6144 puts the letters D
    // and a at the start of block 1, and the signature is the last word of block 2.
    auto dale = [](bool nop, uint16_t da, uint16_t ub) {
        return [=] {
            Bytes i = Blocks(20);
            if (nop) PutWord(i, 2, 0240);
            PutWord(i, 512, da);
            PutWord(i, 1024 + 0776, ub);
            return i;
        };
    };
    // The images have 20 blocks and do not contain 1600, 720 or 800, so these counts follow from
    // the system recognised; only CSIDOS3 reads its count from the disk.
    RunCases({
        {"HC-DOS", hcdos, DISK_OS_TYPE::HCDOS, 1600},
        {"CSIDOS3 0123123", csidos(0123123), DISK_OS_TYPE::CSIDOS3, 4321},
        {"CSIDOS3 0123124", csidos(0123124), DISK_OS_TYPE::CSIDOS3, 4321},
        {"no CSIDOS3 with 0123125", csidos(0123125), DISK_OS_TYPE::UNKNOWN, 0},
        {"OPTOK", optok, DISK_OS_TYPE::OPTOK, 720},
        {"Holografy OS", holografy(64), DISK_OS_TYPE::HOLOGRAFY, 800},
        {"not Holografy OS", holografy(65), DISK_OS_TYPE::UNKNOWN, 0},
        {"Dale OS", dale(true, 0x6144, 041125), DISK_OS_TYPE::DALE, 1600},
        {"Dale OS needs the NOP", dale(false, 0x6144, 041125), DISK_OS_TYPE::UNKNOWN, 0},
        {"Dale OS needs Da", dale(true, 0x6145, 041125), DISK_OS_TYPE::UNKNOWN, 0},
        {"Dale OS needs the signature", dale(true, 0x6144, 041124), DISK_OS_TYPE::UNKNOWN, 0},
        {"all zeros", [] { return Blocks(1600); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"all 0xFF", [] { return Blocks(1600, 0xFF); }, DISK_OS_TYPE::UNKNOWN, 0},
    });

    // HC-DOS boots; its boot flag comes from the NOP.
    EXPECT_TRUE(ProbeBytes(hcdos()).bootable);
}

TEST(ProbeSyntheticTest, Rt11BootText) {
    // The whole text must lie in the boot block. The seven characters of ?BOOT- placed at 505 end
    // with byte 511, while at 506 they run into block 1. For ?QUBOOT- the last accepted start is
    // 503. Upper and lower case are equal, but a zero does not pass for the letter O.
    struct {
        size_t offset;
        const char* text;
        bool found;
    } cases[] = {
        {0, "?BOOT-", true},      {200, "?boot-", true},     {505, "?BOOT-", true},  {506, "?BOOT-", false},
        {300, "?Boot-", true},    {503, "?QUBOOT-", true},   {504, "?QUBOOT-", false}, {10, "?quBoot-", true},
        {10, "?BOOT_", false},    {10, "?B0OT-", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.offset));
        const DiskProbeResult r = ProbeBytes(WithText(c.offset, c.text));
        EXPECT_EQ(r.osType, c.found ? DISK_OS_TYPE::RT11 : DISK_OS_TYPE::UNKNOWN);
        EXPECT_EQ(r.blocks, c.found ? 20u : 0u);
    }
    // The block count is the image length rounded up to whole blocks.
    Bytes odd = WithText(0, "?BOOT-");
    // 10340 bytes are 20 blocks and 100 bytes, which counts as 21.
    odd.resize(odd.size() + 100);
    EXPECT_EQ(ProbeBytes(odd).blocks, 21u);
}

TEST(ProbeSyntheticTest, Rt11Directory) {
    // A minimal valid directory: four segments allotted, no next one, segment 1 the highest in
    // use, no extra bytes, data from block 14.
    const Seg one{4, 0, 1, 0, 14};
    // The highest segment in use is taken from the first segment and must match the highest one
    // visited, so the chain 1, 3, 2 passes with 3. The looping chain goes 1, 2, 1, 2, 1 and stops
    // at its fifth step, as the total is 4. A first block of 300 is replaced by 6, but 45 is taken
    // as it stands and found beyond the 40 blocks. In the last case segment 3 would start at 36 +
    // 4 = 40, just past the image.
    RunCases({
        {"one segment", [=] { return Rt11Disk(6, 6, {one}); }, DISK_OS_TYPE::RT11, 40},
        {"first block 0 means 6", [=] { return Rt11Disk(0, 6, {one}); }, DISK_OS_TYPE::RT11, 40},
        {"first block 300 means 6", [=] { return Rt11Disk(300, 6, {one}); }, DISK_OS_TYPE::RT11, 40},
        {"first block 10", [=] { return Rt11Disk(10, 10, {one}); }, DISK_OS_TYPE::RT11, 40},
        {"chain 1, 3, 2",
         [] { return Rt11Disk(6, 6, {{4, 3, 3, 2, 14}, {4, 0, 0, 2, 14}, {4, 2, 0, 2, 14}}); },
         DISK_OS_TYPE::RT11, 40},
        {"highest segment not what was visited",
         [] { return Rt11Disk(6, 6, {{4, 0, 2, 0, 14}}); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"a chain that loops ends when it passes the total",
         [] { return Rt11Disk(6, 6, {{4, 2, 4, 0, 14}, {4, 1, 0, 0, 14}}); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"more than 31 segments", [] { return Rt11Disk(6, 6, {{32, 0, 1, 0, 14}}); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"too many extra bytes", [] { return Rt11Disk(6, 6, {{4, 0, 1, 253, 14}}); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"extra bytes 252", [] { return Rt11Disk(6, 6, {{4, 0, 1, 252, 14}}); }, DISK_OS_TYPE::RT11, 40},
        {"later segment disagrees",
         [] { return Rt11Disk(6, 6, {{4, 2, 2, 0, 14}, {5, 0, 0, 0, 14}}); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"next beyond the total", [] { return Rt11Disk(6, 6, {{2, 3, 1, 0, 14}}); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"data block beyond the disk", [] { return Rt11Disk(6, 6, {{4, 0, 1, 0, 41}}); }, DISK_OS_TYPE::UNKNOWN, 0},
        {"data block at the disk's size", [] { return Rt11Disk(6, 6, {{4, 0, 1, 0, 40}}); }, DISK_OS_TYPE::RT11, 40},
        {"first block beyond the disk", [] { return Rt11Disk(45, 6, {}); }, DISK_OS_TYPE::UNKNOWN, 0},
        // The segment lies inside the size but the chain's next segment
        // does not: a read failure ends the recognition.
        {"segment outside the image", [] { return Rt11Disk(36, 36, {{4, 3, 3, 0, 14}}); },
         DISK_OS_TYPE::READ_ERROR, 0},
    });
}

TEST(ProbeSyntheticTest, DecisionOrder) {
    // RT-11 boot text is looked for before CSIDOS3, OPTOK, Holografy and
    // Dale; CSIDOS3 before OPTOK; HC-DOS before all of them.
    Bytes i = Blocks(20);
    PutWord(i, 1024 + 4, 0123123);
    PutWord(i, 1024 + 6, 0123123);
    PutWord(i, 1024 + 8, 0123123);
    // Three times 0123123 is 0xF2F9 in 16 bits, so this word becomes 0x3731 and the sum wraps to
    // 0x2A2A. It is word 5 of block 2, outside the CSIDOS3 marks but within the 14 words summed
    // for OPTOK.
    PutWord(i, 1024 + 10, uint16_t(0x2A2A - 3 * 0123123));  // also an OPTOK sum
    EXPECT_EQ(ProbeBytes(i).osType, DISK_OS_TYPE::CSIDOS3);
    // Marks are only added, never removed, so from here on each result shows the new mark winning
    // over all those still present.
    PutText(i, 100, "?BOOT-");
    EXPECT_EQ(ProbeBytes(i).osType, DISK_OS_TYPE::RT11);
    PutWord(i, 2, 012700);
    PutWord(i, 4, 0404);
    PutWord(i, 6, 0104012);
    EXPECT_EQ(ProbeBytes(i).osType, DISK_OS_TYPE::HCDOS);
}

TEST(ProbeSyntheticTest, BootFlag) {
    struct {
        // Word 0 must be the NOP 0240 and word 1 must be even: 4 passes and 5 does not. The flag
        // is set although these disks carry no mark of a known system.
        uint16_t w0, w1;
        bool boot;
    } cases[] = {{0240, 0, true}, {0240, 4, true}, {0240, 5, false}, {0, 0, false}, {0241, 0, false}};
    for (const auto& c : cases) {
        Bytes i = Blocks(20);
        PutWord(i, 0, c.w0);
        PutWord(i, 2, c.w1);
        EXPECT_EQ(ProbeBytes(i).bootable, c.boot) << c.w0 << " " << c.w1;
    }
}

TEST(ProbeSyntheticTest, ReadErrors) {
    TempDir dir;
    const auto empty = dir.Write("empty.img", {});
    DiskProbeResult r = ProbeDiskImage(empty, 0);
    EXPECT_EQ(r.osType, DISK_OS_TYPE::READ_ERROR);
    EXPECT_EQ(r.imageSize, 0u);
    EXPECT_EQ(r.path, empty);

    r = ProbeDiskImage(dir.Path() / "missing.img", 1024);
    // Path and base offset are filled in even when the file cannot be opened, while blocks and
    // bootable keep their empty values.
    EXPECT_EQ(r.osType, DISK_OS_TYPE::READ_ERROR);
    EXPECT_EQ(r.baseOffset, 1024u);
    EXPECT_EQ(r.path, dir.Path() / "missing.img");
    EXPECT_EQ(r.blocks, 0u);
    EXPECT_FALSE(r.bootable);

    // A disk shorter than its base block.
    const auto small = dir.Write("small.img", MicroDosDisk());
    // The base is exactly the file's length, so the first block would start at its end. The image
    // size is still reported, because the file itself did open.
    r = ProbeDiskImage(small, 20 * 512);
    EXPECT_EQ(r.osType, DISK_OS_TYPE::READ_ERROR);
    EXPECT_EQ(r.imageSize, 20u * 512);
    // Adding one block to 0xFFFFFE00 wraps to 0 in 32 bits, which must not turn into a read at the
    // start of the file.
    EXPECT_EQ(ProbeDiskImage(small, 0xFFFFFE00u).osType, DISK_OS_TYPE::READ_ERROR);

    // Less than one block.
    EXPECT_EQ(ProbeBytes(Bytes(511, 0)).osType, DISK_OS_TYPE::READ_ERROR);
    // One block of nothing known: the RT-11 home block cannot be read.
    EXPECT_EQ(ProbeBytes(Blocks(1)).osType, DISK_OS_TYPE::READ_ERROR);
    // A closed device.
    CBKBlockDevice closed;
    EXPECT_EQ(ProbeDiskImage(closed, 0).osType, DISK_OS_TYPE::READ_ERROR);
}

TEST(ProbeSyntheticTest, SizeOfHugeImages) {
    TempDir dir;
    const auto path = dir.Path() / "huge.img";
    { std::ofstream f(path, std::ios::binary); f << "?BOOT-"; }
    std::filesystem::resize_file(path, uint64_t(5) << 30);  // sparse
    const DiskProbeResult r = ProbeDiskImage(path);
    // The size field is held at its largest value; cutting 5 GiB to 32 bits would give 1 GiB.
    EXPECT_EQ(r.imageSize, 0xFFFFFFFFu);  // does not wrap to a small size
    EXPECT_EQ(r.osType, DISK_OS_TYPE::RT11);
    // The count follows from the capped size: 0xFFFFFFFF bytes rounded up to whole blocks are
    // 0x800000, not the 0xA00000 blocks of the file.
    EXPECT_EQ(r.blocks, 0x800000u);
}

TEST(ProbeSyntheticTest, OsNames) {
    // Numbers outside the enumeration, here -2, 14 and 1000, share the name of 0, while -1 has one
    // of its own. A new system needs an entry here, and 14 then stops being an unknown value.
    const std::pair<int, const wchar_t*> names[] = {
        {-2, L"Неизвестно"}, {-1, L"Ошибка чтения"}, {0, L"Неизвестно"},   {1, L"ANDOS"},
        {2, L"MKDOS"},       {3, L"AODOS"},          {4, L"NORD"},         {5, L"MicroDOS"},
        {6, L"CSIDOS3"},     {7, L"RT-11"},          {8, L"HCDOS"},        {9, L"DXDOS"},
        {10, L"OPTOK"},      {11, L"Holografy OS"},  {12, L"Dale OS"},     {13, L"MS-DOS"},
        {14, L"Неизвестно"}, {1000, L"Неизвестно"},
    };
    for (const auto& [v, name] : names) EXPECT_EQ(DiskOsName(static_cast<DISK_OS_TYPE>(v)), name) << v;
}
