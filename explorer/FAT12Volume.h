#pragma once
// What the FAT12 disks of the BK world share (ANDOS and DX-DOS, and the
// MS-DOS disks the explorer browses): the boot-sector parameter block, the
// 12-bit allocation table and files as cluster chains.
//
//   boot sector: word 11 bytes per sector, byte 13 sectors per cluster,
//   word 14 reserved sectors (the first FAT starts there), byte 16 number
//   of FAT copies, word 17 root records, word 19 total sectors, word 22
//   sectors per FAT. Then the FAT copies, the root directory (32-byte
//   records) and the data area, whose first cluster is number 2.
//
//   FAT12 entry n is the 16-bit word at byte n * 3 / 2, shifted right by 4
//   when n is odd, masked to 12 bits: 0 free, 0xFF0-0xFFF end of chain.
//
// Every value of the boot sector is outside input: a block that would make
// a cluster larger than the transfer buffer, a sector that is not whole
// 512-byte blocks, or a FAT over the boot sector is refused as a damaged
// file system (error 11), and every transfer stays inside the image.
#include "explorer/BKFloppyImage_Prototype.h"

#include <cstdint>
#include <string>
#include <vector>

// The layout of a FAT12 disk, all offsets in bytes from the start of the disk.
struct Fat12Layout {
    uint32_t sectorSize = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t clusterSize = 0;
    uint32_t reservedSectors = 0;  // first sector of the first FAT
    uint32_t fatCount = 0;
    uint32_t rootRecords = 0;
    uint32_t totalSectors = 0;
    uint32_t sectorsPerFat = 0;
    uint32_t fatBytes = 0;
    uint32_t rootOffset = 0;
    uint32_t rootBytes = 0;
    uint32_t dataOffset = 0;  // cluster 2
    uint32_t clusters = 0;    // data clusters the boot sector and the FAT allow
};

// Reads the parameter block; false when it cannot describe a usable disk.
// A FAT count of 0 is taken as the usual 2.
bool ParseFat12Boot(const uint8_t* boot, Fat12Layout& layout);

// The 12-bit entry of `cluster`; 0xFFF (end of chain) outside the table.
uint16_t Fat12Get(const std::vector<uint8_t>& fat, uint32_t cluster);
// Stores a 12-bit value, keeping the neighbour's 4 bits; returns the old
// value (0xFFF and nothing stored outside the table).
uint16_t Fat12Set(std::vector<uint8_t>& fat, uint32_t cluster, uint16_t value);

// Attribute byte of a directory record <-> BKCatalogEntry flags.
uint32_t FatAttrToFlags(uint8_t attr);
uint8_t FlagsToFatAttr(uint32_t flags);

// FAT date (day bits 0-4, month bits 5-8, year - 1980 bits 9-15) and time
// (hours bits 11-15, minutes 5-10, seconds / 2 bits 0-4) against a C time
// in the host's local time.
uint16_t FatDateOf(int64_t time);
uint16_t FatTimeOf(int64_t time);
int64_t TimeOfFatDate(uint16_t date, uint16_t time = 0);

class CBKFloppyImage_FAT12 : public CBKFloppyImage_Prototype {
public:
    static constexpr uint32_t kRecordSize = 32;
    static constexpr uint32_t kFirstCluster = 2;
    static constexpr uint32_t kLastCluster = 4079;  // 0xFF0 and up end a chain
    static constexpr uint16_t kEndOfChain = 0xFFF;

    // String 731: free records, clusters and bytes.
    std::wstring InfoText() const override;
    uint32_t FreeBytes() const override;
    // Follows the file's cluster chain.
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override;

    uint16_t ReadFat12(uint32_t cluster) const { return Fat12Get(m_Fat, cluster); }
    const Fat12Layout& Layout() const { return m_Layout; }
    const std::vector<uint8_t>& Fat() const { return m_Fat; }

protected:
    explicit CBKFloppyImage_FAT12(const DiskProbeResult& info);

    // First byte of a deleted directory record.
    static constexpr uint8_t kDeletedMark = 0xE5;
    // The file size of a directory record (bytes 28-31).
    static uint32_t RecFileSize(const uint8_t* rec) {
        return uint32_t(rec[28]) | (uint32_t(rec[29]) << 8) | (uint32_t(rec[30]) << 16) | (uint32_t(rec[31]) << 24);
    }
    static void SetRecFileSize(uint8_t* rec, uint32_t size) {
        for (int i = 0; i < 4; ++i) rec[28 + i] = uint8_t(size >> (8 * i));
    }
    // A name as the 8.3 record holds it: the stem, and the extension after
    // the last dot (a leading dot belongs to the stem).
    static void SplitName(const std::wstring& name, std::wstring& stem, std::wstring& ext);

    // Reads the boot sector and the first FAT copy: error 11 for a boot
    // sector that describes no usable disk, 7 for a failed read.
    bool ReadBootAndFat();
    // Whether `cluster` is a data cluster of this disk that the image holds.
    bool IsDiskCluster(uint32_t cluster) const { return cluster >= kFirstCluster && cluster < m_nClusterLimit; }
    // Byte transfers at an offset of the disk that is a whole number of
    // 512-byte blocks; errors 7 or 8 when they would leave the image.
    bool ReadAt(uint64_t offset, void* buffer, uint32_t bytes);
    bool WriteAt(uint64_t offset, const void* data, uint32_t bytes);
    uint64_t ClusterOffset(uint32_t cluster) const {
        return m_Layout.dataOffset + uint64_t(cluster - kFirstCluster) * m_Layout.clusterSize;
    }
    // Positions the base's block counter at a data cluster; false outside.
    bool SeekCluster(uint32_t cluster);
    // Reads one cluster into m_TransferBuffer.
    bool ReadCluster(uint32_t cluster);
    uint32_t ClustersFor(uint64_t bytes) const {
        return uint32_t((bytes + m_Layout.clusterSize - 1) / m_Layout.clusterSize);
    }

    Fat12Layout m_Layout;
    std::vector<uint8_t> m_Fat;    // the first FAT copy as last read
    uint32_t m_nClusterLimit = 0;  // one past the last usable cluster
};
