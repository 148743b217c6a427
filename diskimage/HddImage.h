#pragma once
// The two BK hard-disk layouts, AltPro and Samara.
//
// Both controllers see the disk through an inverting bus, so every disk
// sector of an image (tables, partition headers, the boot block, partition
// data) is stored with each bit NOT-ed; the HDI header in front is not.
// Filler sectors are written as 0xFF bytes, which read back as zero words.
//
// AltPro: the partition table lies in disk sector 7, counted in words from
// the end of the sector: 255 cylinders, 254 heads, 253 sectors per track,
// 252 partition count (low byte), then per partition a start word
// (cylinder << 4 | head, NOT-ed when the partition is write-protected) and
// a length in sectors, and after the last one a checksum. Partitions begin
// on a track; sector 0 holds a small boot block and the rest of the first
// track is filler.
//
// Samara: the table lies in disk sector 1 (sectors per cylinder, sectors
// per track, heads - 1, up to 64 starts as 32-bit LBAs); each partition
// starts with a header sector (drive number, length, flags) followed by its
// data, the partitions packed one after another from LBA 3.
#include "base/HDIHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CHddFile;

constexpr size_t kSectorSize = 512;

enum : uint8_t { HDD_FORMAT_ALTPRO = 0, HDD_FORMAT_SAMARA = 1 };

// The names of the layouts in every message.
inline constexpr const char* kAltProName = "АльтПро";
inline constexpr const char* kSamaraName = "Самара";
inline const char* FormatName(uint8_t format) { return format == HDD_FORMAT_SAMARA ? kSamaraName : kAltProName; }

// The image-information record carried through every operation.
struct HddImageInfo {
    uint8_t isHdi = 0;   // the image starts with an HDI header
    uint8_t format = 0;  // HDD_FORMAT_*
    int32_t partitionCount = 0;
    uint16_t cylinders = 0;
    uint16_t heads = 0;
    uint16_t sectors = 0;  // per track
    uint16_t curCylinder = 0;  // running write position
    uint16_t curHead = 0;
    uint16_t curSector = 0;  // from 0
    int32_t error = 0;       // -1 after a read or write failure
};

// File offset of disk sector `lba`.
inline int64_t SectorOffset(const HddImageInfo& info, uint64_t lba) {
    return static_cast<int64_t>((lba + info.isHdi) * kSectorSize);
}

// NOT of every 16-bit word (and so of every byte), in place.
void InvertSector(uint8_t* sector);
void InvertSectors(uint8_t* data, size_t sectorCount);

// The HDI header for the record's geometry.
void FillHdiHeader(const HddImageInfo& info, uint8_t* header, std::wstring_view serial);

// ---- AltPro table -------------------------------------------------------

constexpr unsigned kAltProTableSector = 7;
constexpr int kAltProMaxPartitions = 125;  // the checksum of 125 lies in word 1
constexpr uint16_t kAltProChecksumBase = 5569;
constexpr unsigned kAltProMaxStartCylinder = 2048;  // 11 bits in the start word
// The high byte of word 252 (word 0 of a Samara table), written as 2.
constexpr uint8_t kTableMarker = 2;

// The boot block of sector 0 (octal words; the rest of the sector is 0).
extern const uint16_t g_AltProBootBlock[8];

inline uint16_t SectorWord(const uint8_t* s, unsigned word) {
    return static_cast<uint16_t>(s[word * 2] | (s[word * 2 + 1] << 8));
}
inline void SetSectorWord(uint8_t* s, unsigned word, uint16_t v) {
    s[word * 2] = static_cast<uint8_t>(v);
    s[word * 2 + 1] = static_cast<uint8_t>(v >> 8);
}

struct AltProEntry {
    bool writeProtected = false;
    uint16_t start = 0;  // (cylinder << 4) | head
    uint16_t cylinder = 0;
    uint16_t head = 0;
    uint16_t length = 0;  // sectors
};

// Entry i (0 .. kAltProMaxPartitions - 1) of an inverted table sector.
AltProEntry GetAltProEntry(const uint8_t* table, int i);
void SetAltProEntry(uint8_t* table, int i, uint16_t start, bool writeProtected, uint16_t length);
// 5569 plus the 2N + 4 words from 255 down.
uint16_t AltProChecksum(const uint8_t* table, int count);
// Words 255 to 252 and the checksum; count is at most kAltProMaxPartitions.
void FinishAltProTable(uint8_t* table, const HddImageInfo& info, int count, uint8_t marker);

// Reads and checks the table of the image; see the layout above. Sets
// geometry and partition count whatever the outcome; `error` = -1 on a read
// failure. A count above kAltProMaxPartitions is never recognised.
bool ReadAltProTable(CHddFile& image, HddImageInfo& info);

// ---- Samara table -------------------------------------------------------

constexpr unsigned kSamaraTableSector = 1;
constexpr int kSamaraMaxPartitions = 64;
constexpr uint32_t kSamaraFirstHeader = 3;

enum : uint8_t {
    SAMARA_FLAG_BAD = 0x01,
    SAMARA_FLAG_WP = 0x02,
    SAMARA_FLAG_RP = 0x04,
    SAMARA_FLAG_FWP = 0x08,
    SAMARA_FLAG_FRP = 0x10,
};

struct SamaraHeader {
    uint16_t drive = 0;   // partition index + 2
    uint16_t length = 0;  // data sectors, the header not counted
    uint8_t flags = 0;
    uint16_t ldr = 0x0400;
    uint16_t bpar = 0x0200;
    uint16_t pg = 0x1900;
};

SamaraHeader DecodeSamaraHeader(const uint8_t* sector);
void EncodeSamaraHeader(uint8_t* sector, const SamaraHeader& h);  // clears the sector first

uint32_t GetSamaraStart(const uint8_t* table, int i);
void SetSamaraStart(uint8_t* table, int i, uint32_t lba);
void FinishSamaraTable(uint8_t* table, const HddImageInfo& info, uint16_t word0);

// Reads the table and walks the partition headers (drive number i + 2 in
// header i). Sets heads and sectors whatever the outcome; the result is the
// record's format, 1 when recognised.
bool ReadSamaraTable(CHddFile& image, HddImageInfo& info);

// ---- Recognition -------------------------------------------------------

// The table readers' records of one image, also when neither layout was
// recognised (a tool told which layout to assume goes on with one of them).
struct HddCandidates {
    HddImageInfo altPro;
    HddImageInfo samara;
};

// Whether the file is a BK hard-disk image. The first 512 bytes tell
// whether an HDI header stands in front; then the AltPro table is tried,
// then the Samara table with the header of every partition. On success
// `info` is the record of the layout found; `info.isHdi` is set in any
// case, `info.error` is -1 after a read failure (the result then false).
bool DetectHddImage(CHddFile& image, HddImageInfo& info, HddCandidates* candidates = nullptr);

// ---- Write position -----------------------------------------------------

inline uint64_t CurrentLba(const HddImageInfo& info) {
    return (static_cast<uint64_t>(info.curCylinder) * info.heads + info.curHead) * info.sectors + info.curSector;
}

// Advances the write position by n sectors, as n single steps would: when
// the position enters a cylinder beyond `cylinders`, the count is raised to
// it and the result is true ("the declared geometry was passed"). The
// caller checks with CanAdvance first that the 16-bit cylinder counter
// holds the new position.
bool AdvancePosition(HddImageInfo& info, uint64_t n);
bool CanAdvance(const HddImageInfo& info, uint64_t n);

// ---- Geometry limits ----------------------------------------------------

// Images are addressed with signed 32-bit offsets: 2 GiB at most.
constexpr uint64_t kMaxImageSectors = (uint64_t{1} << 31) / kSectorSize - 1;

// Empty when a disk of this geometry can be written in the layout (its
// table can hold it, the padded image with header fits the limit); else
// the reason, in Russian.
std::string GeometryProblem(uint8_t format, int64_t cylinders, int64_t heads, int64_t sectors, bool hdi);
