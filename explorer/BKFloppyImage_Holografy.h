#pragma once
// Holografy OS: blocks 31 and 32 hold a table of at most 42 records of 24
// bytes, ending at the first record of length 0:
//
//   0-15 name   16 start block   18 length in blocks   20 load address
//   22 start address
//
// Files are contiguous. The explorer lists and reads these disks only.
#include "explorer/BKFloppyImage_Prototype.h"

#include <cstdint>
#include <vector>

class CBKFloppyImage_Holography : public CBKFloppyImage_Prototype {
public:
    static constexpr uint32_t kFirstCatalogBlock = 31;
    static constexpr uint32_t kAreaBytes = 1024;
    static constexpr int kRecordSize = 24;
    static constexpr int kMaxRecords = 42;

    explicit CBKFloppyImage_Holography(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    unsigned ExtraColumnTitleId() const override { return 739; }
    std::wstring ExtraColumnText(const BKCatalogEntry& entry) const override;
    bool LoadCatalog() override;
    bool SaveCatalog() override;
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override;

private:
    std::vector<uint8_t> m_Area;
};
