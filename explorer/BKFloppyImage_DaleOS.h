#pragma once
// Dale OS: block 1 is a superblock signed 0x6144 ("Da") in word 0, with the
// first data block in word 3 and the end of the data area in word 4.
// Blocks 2 to 9 are catalogue blocks, each signed 0x4255 ("UB") at byte
// 510 and holding 18 records of 28 bytes:
//
//   0-15 name   16 load address   18 size in bytes   20 start block
//   22 flags (bit 0 live, bit 1 read-only, bit 4 system, bit 2 ends the
//   catalogue)   24-27 kept as read
//
// Files are contiguous. The explorer lists and reads these disks only.
// The class name begins with the Cyrillic letter С, as the system's own
// name for it does; CBKFloppyImage_DaleOS names the same class.
#include "explorer/BKFloppyImage_Prototype.h"

#include <array>
#include <cstdint>
#include <deque>

class СBKFloppyImage_DaleOS : public CBKFloppyImage_Prototype {
public:
    static constexpr uint16_t kSuperSignature = 0x6144;
    static constexpr uint16_t kBlockSignature = 0x4255;
    static constexpr uint32_t kFirstCatalogBlock = 2;
    static constexpr uint32_t kLastCatalogBlock = 9;
    static constexpr int kRecordSize = 28;
    static constexpr int kRecordsPerBlock = 18;
    using Record = std::array<uint8_t, kRecordSize>;

    explicit СBKFloppyImage_DaleOS(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    bool LoadCatalog() override;
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override;

    bool LoadDirectory();
    const std::deque<Record>& Records() const { return m_Records; }
    uint16_t DataStart() const { return m_nDataStart; }
    uint16_t DataEnd() const { return m_nDataEnd; }

private:
    uint16_t m_nDataStart = 0;
    uint16_t m_nDataEnd = 0;
    std::deque<Record> m_Records;
};

using CBKFloppyImage_DaleOS = СBKFloppyImage_DaleOS;
