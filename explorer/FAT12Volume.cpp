/*
 * Reads a FAT12 volume from a disk image and converts its packed fields to and from the explorer's
 * own values. ReadBootAndFat has to come first: it derives the layout from the boot sector, loads
 * the FAT into memory and sets the cluster limit that later reads depend on. File data then
 * follows the cluster chain, with each cluster passing through the shared transfer buffer. Volume
 * offsets become device blocks in ReadAt and WriteAt, which refuse ranges outside the image and
 * leave the reason in m_nLastError.
 */
#include "explorer/FAT12Volume.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

uint32_t Word(const uint8_t* p, int offset) { return uint32_t(p[offset] | (p[offset + 1] << 8)); }

// Enough FAT for every 12-bit cluster number (4096 entries of 1.5 bytes).
constexpr uint32_t kFat12TableBytes = 4096 * 3 / 2;

}  // namespace

// Works on a local copy and assigns it only at the end, so a refused boot sector leaves the
// caller's layout as it was. The boot buffer must hold at least 24 bytes.
bool ParseFat12Boot(const uint8_t* boot, Fat12Layout& layout) {
    Fat12Layout l;
    l.sectorSize = Word(boot, 11);
    // The block transfers count in 512-byte device blocks, so a sector must
    // be a whole number of them.
    if (l.sectorSize < 512 || l.sectorSize > 4096 || (l.sectorSize & (l.sectorSize - 1))) return false;
    l.sectorsPerCluster = boot[13];
    l.clusterSize = l.sectorSize * l.sectorsPerCluster;
    // A cluster passes through the 64 KB transfer buffer in one piece.
    if (l.sectorsPerCluster == 0 || l.clusterSize > 65536) return false;
    l.reservedSectors = Word(boot, 14);
    if (l.reservedSectors == 0) return false;  // the FAT would lie over the boot sector
    l.fatCount = boot[16] ? boot[16] : 2;
    l.rootRecords = Word(boot, 17);
    l.totalSectors = Word(boot, 19);
    l.sectorsPerFat = Word(boot, 22);
    if (l.sectorsPerFat == 0) return false;
    const uint64_t fatBytes = uint64_t(l.sectorsPerFat) * l.sectorSize;
    // Only the part of a FAT that 12-bit cluster numbers can reach is used.
    const uint64_t tableBytes = (kFat12TableBytes + l.sectorSize - 1) / l.sectorSize * l.sectorSize;
    // With 512-byte sectors the cap is 6144 bytes, or 12 sectors; a FAT of 9 sectors keeps its own
    // 4608 bytes.
    l.fatBytes = uint32_t(std::min(fatBytes, tableBytes));
    const uint64_t rootSector = uint64_t(l.reservedSectors) + uint64_t(l.fatCount) * l.sectorsPerFat;
    l.rootBytes = l.rootRecords * 32;
    // The root occupies whole sectors; the data area begins after the last.
    const uint64_t rootSectors = (uint64_t(l.rootBytes) + l.sectorSize - 1) / l.sectorSize;
    const uint64_t dataSector = rootSector + rootSectors;
    // Keeps the byte offsets computed below within 32 bits.
    if ((dataSector + 1) * l.sectorSize > 0xFFFFFFFFull) return false;
    l.rootOffset = uint32_t(rootSector * l.sectorSize);
    l.dataOffset = uint32_t(dataSector * l.sectorSize);
    // With 1440 sectors, data from sector 14 and 2 sectors per cluster, this gives 1426 / 2 = 713
    // clusters.
    uint64_t clusters = l.totalSectors > dataSector ? (l.totalSectors - dataSector) / l.sectorsPerCluster : 0;
    clusters = std::min<uint64_t>(clusters, CBKFloppyImage_FAT12::kLastCluster - 1);
    // Each entry takes 1.5 bytes and the first two belong to no cluster: 4608 bytes hold 3072
    // entries, enough for 3070 clusters.
    const uint64_t fatEntries = uint64_t(l.fatBytes) * 2 / 3;
    clusters = std::min<uint64_t>(clusters, fatEntries > 2 ? fatEntries - 2 : 0);
    l.clusters = uint32_t(clusters);
    layout = l;
    return true;
}

// Two entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits of the word
// there; cluster 5 starts at byte 7 and takes the high 12. A number beyond the table reads as end
// of chain, which stops a walk.
uint16_t Fat12Get(const std::vector<uint8_t>& fat, uint32_t cluster) {
    const size_t at = size_t(cluster) * 3 / 2;
    if (at + 1 >= fat.size()) return CBKFloppyImage_FAT12::kEndOfChain;
    const uint16_t word = uint16_t(fat[at] | (fat[at + 1] << 8));
    return (cluster & 1) ? uint16_t(word >> 4) : uint16_t(word & 0xFFF);
}

// Changes only the table in memory and returns the previous entry. The four bits that belong to
// the neighbouring cluster are masked out and put back. A number beyond the table changes nothing
// and returns kEndOfChain.
uint16_t Fat12Set(std::vector<uint8_t>& fat, uint32_t cluster, uint16_t value) {
    const size_t at = size_t(cluster) * 3 / 2;
    if (at + 1 >= fat.size()) return CBKFloppyImage_FAT12::kEndOfChain;
    uint16_t word = uint16_t(fat[at] | (fat[at + 1] << 8));
    uint16_t old;
    if (cluster & 1) {
        old = uint16_t(word >> 4);
        word = uint16_t((word & 0x000F) | ((value & 0xFFF) << 4));
    } else {
        old = uint16_t(word & 0xFFF);
        word = uint16_t((word & 0xF000) | (value & 0xFFF));
    }
    fat[at] = uint8_t(word);
    fat[at + 1] = uint8_t(word >> 8);
    return old;
}

// The FAT system bit, 0x04, is what becomes FS_ATTR_PROTECTED here. The two top bits have no flag
// and are dropped.
uint32_t FatAttrToFlags(uint8_t attr) {
    uint32_t flags = 0;
    if (attr & 0x01) flags |= FS_ATTR_READONLY;
    if (attr & 0x02) flags |= FS_ATTR_HIDDEN;
    if (attr & 0x04) flags |= FS_ATTR_PROTECTED;
    if (attr & 0x08) flags |= FS_ATTR_VOLUMEID;
    if (attr & 0x10) flags |= FS_ATTR_DIR;
    if (attr & 0x20) flags |= FS_ATTR_ARCHIVE;
    return flags;
}

// Inverse of FatAttrToFlags; flags without a FAT bit are lost.
uint8_t FlagsToFatAttr(uint32_t flags) {
    uint8_t attr = 0;
    if (flags & FS_ATTR_READONLY) attr |= 0x01;
    if (flags & FS_ATTR_HIDDEN) attr |= 0x02;
    if (flags & FS_ATTR_PROTECTED) attr |= 0x04;
    if (flags & FS_ATTR_VOLUMEID) attr |= 0x08;
    if (flags & FS_ATTR_DIR) attr |= 0x10;
    if (flags & FS_ATTR_ARCHIVE) attr |= 0x20;
    return attr;
}

static bool LocalTime(int64_t time, std::tm& tm) {
    const std::time_t t = std::time_t(time);
    return localtime_r(&t, &tm) != nullptr;
}

// Packs years since 1980 from bit 9, the month from bit 5 and the day from bit 0: 15 March 2024
// gives 44, 3 and 15, or 0x586F. Years outside 1980-2107 are clamped while month and day stay. A
// time that cannot be converted gives 0.
uint16_t FatDateOf(int64_t time) {
    std::tm tm{};
    if (!LocalTime(time, tm)) return 0;
    const int year = tm.tm_year + 1900;
    const int y = year > 1980 ? std::min(year - 1980, 127) : 0;
    return uint16_t((y << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Seconds are stored halved to fit five bits, so 13:45:31 becomes 0x6DAF and reads back as
// 13:45:30.
uint16_t FatTimeOf(int64_t time) {
    std::tm tm{};
    if (!LocalTime(time, tm)) return 0;
    return uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int64_t TimeOfFatDate(uint16_t date, uint16_t time) {
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    // Lets mktime decide whether summer time applied on that date. It also normalizes fields out
    // of range, so a zero date turns into 30 November 1979.
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

CBKFloppyImage_FAT12::CBKFloppyImage_FAT12(const DiskProbeResult& info) : CBKFloppyImage_Prototype(info) {}

// Splits at the last dot: "a.b.c" gives "a.b" and "c". A name whose only dot comes first stays
// whole as the stem.
void CBKFloppyImage_FAT12::SplitName(const std::wstring& name, std::wstring& stem, std::wstring& ext) {
    stem = name;
    ext.clear();
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot != 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

std::wstring CBKFloppyImage_FAT12::InfoText() const {
    return FreeSpaceText(IDS_INFO_FREE_CLUSTERS, m_Layout.clusterSize);
}

// m_nFreeBlocks counts clusters on this volume; zero or a negative count gives 0.
uint32_t CBKFloppyImage_FAT12::FreeBytes() const {
    return m_nFreeBlocks > 0 ? uint32_t(m_nFreeBlocks) * m_Layout.clusterSize : 0;
}

// The offset counts from the start of the volume and must lie on a 512-byte boundary. The end is
// rounded up to whole blocks, so 100 bytes at offset 1024 need 3 blocks in the image. Nothing
// moves when the check fails.
bool CBKFloppyImage_FAT12::ReadAt(uint64_t offset, void* buffer, uint32_t bytes) {
    const uint64_t end = (offset + bytes + 511) / 512;
    if ((offset & 511) || end > ImageDeviceBlocks()) {
        m_nLastError = IMAGE_ERROR_READ;
        return false;
    }
    // baseOffset is added only now, since the check above works relative to the volume.
    m_nCurrentBlock = uint32_t((m_ImageInfo.baseOffset + offset) / 512);
    return ReadData(buffer, bytes);
}

bool CBKFloppyImage_FAT12::WriteAt(uint64_t offset, const void* data, uint32_t bytes) {
    const uint64_t end = (offset + bytes + 511) / 512;
    if ((offset & 511) || end > ImageDeviceBlocks()) {
        m_nLastError = IMAGE_ERROR_WRITE;
        return false;
    }
    m_nCurrentBlock = uint32_t((m_ImageInfo.baseOffset + offset) / 512);
    return WriteData(data, bytes);
}

bool CBKFloppyImage_FAT12::ReadBootAndFat() {
    // The real sector size is unknown until the boot sector is parsed, so the first read uses 512.
    m_nBlockSize = 512;
    m_Fat.clear();
    m_nClusterLimit = 0;
    if (!ReadAt(0, m_BlockBuffer.data(), 512)) return false;
    if (!ParseFat12Boot(m_BlockBuffer.data(), m_Layout)) {
        // Drops the layout of an earlier read; its zero clusterSize is what ReadEntryData tests
        // for.
        m_Layout = Fat12Layout();
        m_nLastError = IMAGE_ERROR_FS_FORMAT;
        return false;
    }
    m_nBlockSize = m_Layout.sectorSize;
    // Clusters the image really holds; a boot sector may claim more.
    const uint64_t diskBytes = uint64_t(ImageDeviceBlocks()) * 512;
    const uint64_t inImage =
        diskBytes > m_Layout.dataOffset ? (diskBytes - m_Layout.dataOffset) / m_Layout.clusterSize : 0;
    // One past the last usable number: 713 clusters starting from 2 give a limit of 715.
    m_nClusterLimit = kFirstCluster + uint32_t(std::min<uint64_t>(m_Layout.clusters, inImage));
    m_Fat.assign(m_Layout.fatBytes, 0);
    // Loads the first FAT, which directly follows the reserved sectors.
    return ReadAt(uint64_t(m_Layout.reservedSectors) * m_Layout.sectorSize, m_Fat.data(), m_Layout.fatBytes);
}

// Only sets the position and transfers nothing; a number outside the range leaves the position
// alone.
bool CBKFloppyImage_FAT12::SeekCluster(uint32_t cluster) {
    if (cluster < kFirstCluster || cluster > kLastCluster) return false;
    m_nCurrentBlock = uint32_t((m_ImageInfo.baseOffset + ClusterOffset(cluster)) / 512);
    return true;
}

// Overwrites m_TransferBuffer with the whole cluster, so its contents must be used before the next
// read.
bool CBKFloppyImage_FAT12::ReadCluster(uint32_t cluster) {
    if (!IsDiskCluster(cluster)) {
        m_nLastError = IMAGE_ERROR_READ;
        return false;
    }
    return ReadAt(ClusterOffset(cluster), m_TransferBuffer.data(), m_Layout.clusterSize);
}

bool CBKFloppyImage_FAT12::ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) {
    m_nLastError = IMAGE_ERROR_OK;
    if (entry.flags & (FS_ATTR_DIR | FS_ATTR_BAD)) {
        m_nLastError = IMAGE_ERROR_NOT_A_FILE;
        return false;
    }
    EncodeEntry(entry, false);
    if (entry.size <= 0) return true;
    // The loop below advances by clusterSize, so a zero would make no progress.
    if (m_Layout.clusterSize == 0) {
        m_nLastError = IMAGE_ERROR_FS_FORMAT;
        return false;
    }
    // Every cluster read uses up a piece of the size, so even a chain that
    // loops ends; a chain that stops early leaves the rest untouched.
    uint32_t remaining = uint32_t(entry.size);
    uint32_t cluster = uint32_t(entry.startBlock);
    size_t done = 0;
    while (remaining > 0 && IsDiskCluster(cluster)) {
        if (!ReadCluster(cluster)) return false;
        // The last cluster is copied only in part: 2500 bytes in 1024-byte clusters go as 1024,
        // 1024 and 452, so nothing is written past entry.size.
        const uint32_t n = std::min(remaining, m_Layout.clusterSize);
        std::memcpy(buffer + done, m_TransferBuffer.data(), n);
        done += n;
        remaining -= n;
        cluster = ReadFat12(cluster);
    }
    return true;
}
