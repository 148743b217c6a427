#pragma once
// HC-DOS: 1024-byte blocks, a block map and numbered files.
//
// The first 4096 bytes of the disk (blocks 0-3) are the catalogue area:
// from byte 512 an 800-byte block map, one byte per block of the disk (0
// free; else bits 0-6 the number of the owning file, bit 7 a hidden file,
// looked at on the file's first block); from byte 1312 the 22-byte records
// of files 2 to 126 (file n at 1312 + 22 x (n - 1)), ending at the first
// record whose first byte is 0:
//
//   0-15 name (12 + ".EXT" when byte 12 is ".")   16 load address, bit 0
//   protected   18 size in bytes   20 date (RT-11 layout)
//
// A file's blocks are the map positions holding its number, in ascending
// order, so files need not be contiguous.
#include "explorer/BKFloppyImage_Prototype.h"

#include <cstdint>
#include <vector>

class CBKFloppyImage_HCDos : public CBKFloppyImage_Prototype {
public:
    static constexpr uint32_t kAreaBytes = 4096;
    static constexpr int kMapOffset = 512;
    static constexpr int kMapSize = 800;
    static constexpr int kRecordsOffset = 1312;
    static constexpr int kRecordSize = 22;
    static constexpr int kFirstFile = 2;
    static constexpr int kLastFile = 126;
    static constexpr int kAreaBlocks = 4;  // the map positions of the catalogue itself

    explicit CBKFloppyImage_HCDos(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    bool LoadCatalog() override;
    bool SaveCatalog() override;
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool UpdateEntry(BKCatalogEntry& entry) override;

    // Block map walks; -1 when there is no such position.
    int FirstBlock(int file) const;
    int NextBlock(int position) const;
    int FindFreeBlock(int from) const;
    void SetMapByte(int position, uint8_t value);
    // The first record from file 2 on with the 16 name bytes of `raw`;
    // with `strict` also its load address and size.
    int FindRecord(const uint8_t* raw, bool strict) const;

    const std::vector<uint8_t>& CatalogArea() const { return m_Area; }
    int EndFile() const { return m_nEndFile; }

protected:
    bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;

private:
    uint8_t* Record(int file) { return m_Area.data() + kRecordsOffset + kRecordSize * (file - 1); }
    const uint8_t* Record(int file) const { return m_Area.data() + kRecordsOffset + kRecordSize * (file - 1); }
    uint8_t MapByte(int position) const { return m_Area[size_t(kMapOffset + position)]; }
    // The record the entry came from: the one at its file number when it
    // still holds the entry's bytes, else the first that does; -1 if none.
    int FindExact(const BKCatalogEntry& entry) const;
    // Map positions that lie on the image (the map may describe a larger
    // disk than the image holds).
    int MapLimit() const;

    std::vector<uint8_t> m_Area;
    int m_nEndFile = kFirstFile;
};
