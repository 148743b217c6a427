/*
 * Reads, builds and recognises the partition tables of the two hard-disk layouts, and keeps the
 * geometry and write position that go with them. The table functions work on a sector already
 * inverted to plain form; the two readers fetch and invert it themselves. Recognition tries AltPro
 * first and Samara only when that fails without a read error, each on its own copy of the record.
 * A table is filled entry by entry and then finished, since the AltPro checksum covers the
 * entries.
 */
#include "diskimage/HddImage.h"

#include "diskimage/HddFile.h"

#include <cstring>

const uint16_t g_AltProBootBlock[8] = {
    0000240,  // NOP
    0012737, 0177607, 0177752,  // MOV #177607, @#177752
    0012737, 0000034, 0177740,  // MOV #34, @#177740
    0000207,                    // RTS PC
};

void InvertSector(uint8_t* sector) { InvertSectors(sector, 1); }

// Applying it twice restores the data, so the same call serves reading and writing. A sector makes
// 512 / 8 = 64 steps, and memcpy lets the buffer have any alignment.
void InvertSectors(uint8_t* data, size_t sectorCount) {
    // Word-wise NOT is byte-wise NOT; done 64 bits at a time.
    const size_t n = sectorCount * kSectorSize / sizeof(uint64_t);
    for (size_t i = 0; i < n; ++i) {
        uint64_t v;
        std::memcpy(&v, data + i * sizeof v, sizeof v);
        v = ~v;
        std::memcpy(data + i * sizeof v, &v, sizeof v);
    }
}

void FillHdiHeader(const HddImageInfo& info, uint8_t* header, std::wstring_view serial) {
    FillHdiHeader(HdiGeometry{info.cylinders, info.heads, info.sectors}, header, serial);
}

// ---- AltPro -------------------------------------------------------------

AltProEntry GetAltProEntry(const uint8_t* table, int i) {
    AltProEntry e;
    // Entries grow downwards: entry 0 takes words 251 and 250, entry 124 words 3 and 2.
    uint16_t start = SectorWord(table, static_cast<unsigned>(251 - 2 * i));
    // Bit 15 can serve as the protection mark because a plain start never reaches it: cylinder
    // 2047, head 15 gives 0x7FFF. Cylinder 1, head 2 is 0x0012, or 0xFFED when protected, and the
    // NOT brings it back.
    if (start & 0x8000) {
        e.writeProtected = true;
        start = static_cast<uint16_t>(~start);
    }
    e.start = start;
    e.cylinder = static_cast<uint16_t>(start >> 4);
    e.head = static_cast<uint16_t>(start & 15);
    e.length = SectorWord(table, static_cast<unsigned>(250 - 2 * i));
    return e;
}

// `start` is passed in plain form with bit 15 clear; otherwise GetAltProEntry would read the
// protection the wrong way round.
void SetAltProEntry(uint8_t* table, int i, uint16_t start, bool writeProtected, uint16_t length) {
    SetSectorWord(table, static_cast<unsigned>(251 - 2 * i), writeProtected ? static_cast<uint16_t>(~start) : start);
    SetSectorWord(table, static_cast<unsigned>(250 - 2 * i), length);
}

uint16_t AltProChecksum(const uint8_t* table, int count) {
    uint16_t sum = kAltProChecksumBase;
    // Four geometry words plus two per partition. With one partition the sum covers words 255 to
    // 250 and is stored in the next one down, 251 - 2 * 1 = 249. It wraps at 16 bits.
    const int words = (count + 2) * 2;
    for (int k = 0; k < words; ++k) sum = static_cast<uint16_t>(sum + SectorWord(table, static_cast<unsigned>(255 - k)));
    return sum;
}

// Call it after the last SetAltProEntry and before the sector is inverted: the checksum is taken
// over the plain words, including the four set here.
void FinishAltProTable(uint8_t* table, const HddImageInfo& info, int count, uint8_t marker) {
    SetSectorWord(table, 255, info.cylinders);
    SetSectorWord(table, 254, static_cast<uint16_t>(info.heads & 0xFF));
    SetSectorWord(table, 253, info.sectors);
    SetSectorWord(table, 252, static_cast<uint16_t>((count & 0xFF) | (marker << 8)));
    SetSectorWord(table, static_cast<unsigned>(251 - 2 * count), AltProChecksum(table, count));
}

// A false result with `error` 0 means that the sector was read but holds no valid AltPro table.
bool ReadAltProTable(CHddFile& image, HddImageInfo& info) {
    info.error = 0;
    uint8_t table[kSectorSize];
    if (!image.Seek(SectorOffset(info, kAltProTableSector)) || image.Read(table, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
        info.error = -1;
        return false;
    }
    InvertSector(table);
    info.cylinders = SectorWord(table, 255);
    info.heads = SectorWord(table, 254) & 0xFF;
    info.sectors = SectorWord(table, 253);
    info.partitionCount = SectorWord(table, 252) & 0xFF;
    // A larger count would put entries and checksum outside the sector.
    if (info.partitionCount > kAltProMaxPartitions) return false;
    return AltProChecksum(table, info.partitionCount) == SectorWord(table, static_cast<unsigned>(251 - 2 * info.partitionCount));
}

// ---- Samara -------------------------------------------------------------

SamaraHeader DecodeSamaraHeader(const uint8_t* s) {
    SamaraHeader h;
    h.drive = SectorWord(s, 0);
    h.length = SectorWord(s, 1);
    // The flags are the low byte of word 2; the high byte is not read, and EncodeSamaraHeader
    // writes it as 0.
    h.flags = s[4];
    h.ldr = SectorWord(s, 3);
    h.bpar = SectorWord(s, 4);
    h.pg = SectorWord(s, 5);
    return h;
}

void EncodeSamaraHeader(uint8_t* s, const SamaraHeader& h) {
    std::memset(s, 0, kSectorSize);
    SetSectorWord(s, 0, h.drive);
    SetSectorWord(s, 1, h.length);
    s[4] = h.flags;
    s[5] = 0;
    SetSectorWord(s, 3, h.ldr);
    SetSectorWord(s, 4, h.bpar);
    SetSectorWord(s, 5, h.pg);
}

uint32_t GetSamaraStart(const uint8_t* table, int i) {
    // The starts follow the first three words, so entry 0 is at byte 6 and entry 63 ends at byte
    // 261. They are assembled bytewise, low byte first, whatever the host's byte order.
    const uint8_t* p = table + 6 + 4 * i;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void SetSamaraStart(uint8_t* table, int i, uint32_t lba) {
    uint8_t* p = table + 6 + 4 * i;
    p[0] = static_cast<uint8_t>(lba);
    p[1] = static_cast<uint8_t>(lba >> 8);
    p[2] = static_cast<uint8_t>(lba >> 16);
    p[3] = static_cast<uint8_t>(lba >> 24);
}

void FinishSamaraTable(uint8_t* table, const HddImageInfo& info, uint16_t word0) {
    SetSectorWord(table, 0, word0);
    SetSectorWord(table, 1, static_cast<uint16_t>(info.heads * info.sectors));
    table[4] = static_cast<uint8_t>(info.sectors);
    // Stored less one so that 256 heads fit in a byte; ReadSamaraTable adds the one back.
    table[5] = static_cast<uint8_t>(info.heads - 1);
}

bool ReadSamaraTable(CHddFile& image, HddImageInfo& info) {
    info.error = 0;
    uint8_t table[kSectorSize];
    if (!image.Seek(SectorOffset(info, kSamaraTableSector)) || image.Read(table, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
        info.error = -1;
        return false;
    }
    InvertSector(table);
    info.heads = static_cast<uint16_t>(table[5] + 1);
    info.sectors = table[4];
    const uint16_t perCylinder = SectorWord(table, 1);
    // The product stored in word 1 acts as the table's signature. On a mismatch `format` is left
    // as the caller passed it, so a record with the default 0 gives false.
    if (perCylinder == 0 || perCylinder != info.sectors * info.heads) return info.format != 0;

    // The cylinder count is not stored: it follows from the file size.
    const int64_t size = image.Size();
    const int64_t diskSectors = (size < 0 ? 0 : size / static_cast<int64_t>(kSectorSize)) - info.isHdi;
    // Rounded up, so a partly filled last cylinder counts: 6401 sectors at 64 per cylinder give
    // 101. The HDI header sector has already been taken off.
    int64_t cylinders = diskSectors <= 0 ? 0 : (diskSectors + perCylinder - 1) / perCylinder;
    info.cylinders = static_cast<uint16_t>(cylinders > 0xFFFF ? 0xFFFF : cylinders);
    info.format = HDD_FORMAT_SAMARA;

    int good = 0;
    uint8_t header[kSectorSize];
    for (int i = 0; i < kSamaraMaxPartitions; ++i) {
        const uint32_t start = GetSamaraStart(table, i);
        // The first zero start ends the list. A table with no partitions at all is still
        // recognised, with a count of 0.
        if (start == 0) break;
        if (!image.Seek(SectorOffset(info, start)) || image.Read(header, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
            // HDD_FORMAT_ALTPRO is 0 and here means "not Samara", which makes the final result
            // false. An unreadable header, such as a start beyond the end of the file, is handled
            // this way and does not set `error`.
            info.format = HDD_FORMAT_ALTPRO;
            break;
        }
        InvertSector(header);
        if (SectorWord(header, 0) != i + 2) {
            info.format = HDD_FORMAT_ALTPRO;
            break;
        }
        ++good;
    }
    info.partitionCount = good;
    return info.format != 0;
}

// ---- Recognition -------------------------------------------------------

bool DetectHddImage(CHddFile& image, HddImageInfo& info, HddCandidates* candidates) {
    uint8_t first[kSectorSize];
    if (!image.Seek(0) || image.Read(first, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
        info.error = -1;
        return false;
    }
    info.isHdi = IsHdiHeader(first) ? 1 : 0;
    // Both copies are taken after `isHdi` is set, because SectorOffset needs it to find either
    // table.
    HddImageInfo altPro = info;
    HddImageInfo samara = info;
    const bool isAltPro = ReadAltProTable(image, altPro);
    const bool isSamara = !isAltPro && altPro.error != -1 && ReadSamaraTable(image, samara);
    if (candidates) {
        candidates->altPro = altPro;
        candidates->samara = samara;
    }
    if (altPro.error == -1 || samara.error == -1) {
        info.error = -1;
        return false;
    }
    info.error = 0;
    if (isAltPro) {
        info = altPro;
        // ReadAltProTable does not touch `format`, so it is set here; ReadSamaraTable sets its
        // own.
        info.format = HDD_FORMAT_ALTPRO;
    } else if (isSamara) {
        info = samara;
    }
    return isAltPro || isSamara;
}

// ---- Position -----------------------------------------------------------

bool CanAdvance(const HddImageInfo& info, uint64_t n) {
    const uint64_t perCylinder = static_cast<uint64_t>(info.heads) * info.sectors;
    if (perCylinder == 0) return false;
    // The quotient is the cylinder the position would land in, which must fit the 16-bit
    // `curCylinder`.
    return (CurrentLba(info) + n) / perCylinder <= 0xFFFF;
}

bool AdvancePosition(HddImageInfo& info, uint64_t n) {
    const uint64_t perCylinder = static_cast<uint64_t>(info.heads) * info.sectors;
    if (perCylinder == 0 || n == 0) return false;
    // The position is turned into a sector number and split again. With 4 heads of 16 sectors, one
    // step from cylinder 0, head 3, sector 15 goes from 63 to 64, which is cylinder 1, head 0,
    // sector 0.
    const uint64_t lba = CurrentLba(info) + n;
    uint64_t cylinder = lba / perCylinder;
    if (cylinder > 0xFFFF) cylinder = 0xFFFF;  // CanAdvance keeps callers below this
    const uint64_t rest = lba % perCylinder;
    info.curCylinder = static_cast<uint16_t>(cylinder);
    info.curHead = static_cast<uint16_t>(rest / info.sectors);
    info.curSector = static_cast<uint16_t>(rest % info.sectors);
    // Landing in cylinder number `cylinders` itself does not raise the count, since the image
    // holds that one extra cylinder.
    if (info.curCylinder > info.cylinders) {
        info.cylinders = info.curCylinder;
        return true;
    }
    return false;
}

// ---- Geometry -----------------------------------------------------------

std::string GeometryProblem(uint8_t format, int64_t c, int64_t h, int64_t s, bool hdi) {
    if (c <= 0 || h <= 0 || s <= 0) return "Количество цилиндров, головок и секторов должно быть больше нуля.";
    // The image holds cylinders 0 to c: one more than the count.
    if (c > 0xFFFE) return "Количество цилиндров не может превышать 65534.";
    if (format == HDD_FORMAT_ALTPRO) {
        // The head has only the low four bits of the start word, 0 to 15.
        if (h > 16) return "В формате 'АльтПро' головок не может быть больше 16.";
        if (s > 0xFFFF) return "Количество секторов не может превышать 65535.";
        // The table is sector 7 of the first track, which holds no partition.
        if (s < 8) return "В формате 'АльтПро' секторов на дорожке не может быть меньше 8.";
    } else {
        // These limits come from the table's fields: a byte for sectors per track, a byte for
        // heads less one and a 16-bit word for sectors per cylinder.
        if (s > 255) return "В формате 'Самара' секторов на дорожке не может быть больше 255.";
        if (h > 256) return "В формате 'Самара' головок не может быть больше 256.";
        if (h * s > 0xFFFF) return "В формате 'Самара' секторов на цилиндре не может быть больше 65535.";
    }
    // The limits above keep this product well within 64 bits. With 16 heads, 63 sectors and an HDI
    // header, 4160 cylinders need 4161 * 1008 + 1 = 4194289 sectors and pass the limit of 4194303;
    // 4161 cylinders do not.
    const uint64_t total = static_cast<uint64_t>(c + 1) * static_cast<uint64_t>(h) * static_cast<uint64_t>(s) + (hdi ? 1 : 0);
    if (total > kMaxImageSectors) return "Образ такой геометрии больше 2 ГБ.";
    return {};
}
