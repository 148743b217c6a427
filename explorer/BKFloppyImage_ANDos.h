#pragma once
// ANDOS and DX-DOS: a FAT12 disk whose names are BK characters and whose
// directories are numbered records inside the one root directory. A record
// with a non-zero byte 20 is a directory (byte 20 its own number, 1-254;
// ANDOS marks it with the volume-label attribute, so DOS tools pass over
// it); byte 21 of every record is the number of the directory holding it;
// word 22 is the BK load address (a directory with 1-127 there is a link).
//
//   0-7 name   8-10 extension   11 attributes   20 own directory number
//   21 directory   22 load address   24 date   26 start cluster   28 size
#include "explorer/FAT12Volume.h"

#include <algorithm>
#include <vector>

class CBKFloppyImage_ANDos : public CBKFloppyImage_FAT12 {
public:
    explicit CBKFloppyImage_ANDos(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    void OnImageOpened() override;
    unsigned ExtraColumnTitleId() const override;
    std::wstring ExtraColumnText(const BKCatalogEntry& entry) const override;
    bool LoadCatalog() override;
    // Writes every FAT copy and the root directory.
    bool SaveCatalog() override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool CheckDirectory(BKCatalogEntry& entry) override;
    bool MakeDirectory(BKCatalogEntry& entry) override;
    bool DropDirectory(BKCatalogEntry& entry) override;
    bool NextInWalk(BKCatalogEntry& entry) override;
    bool UpdateEntry(BKCatalogEntry& entry) override;

    uint16_t WriteFat12(uint32_t cluster, uint16_t value) { return Fat12Set(m_Fat, cluster, value); }
    // The first free cluster from `first` on that the disk holds; -1 when none.
    int FindFreeCluster(uint32_t first) const;
    // Index of the root record equal to `raw` in the current directory; -1.
    int FindRecord(const uint8_t* raw) const;
    // Index of the live record with the name of `raw` in the current
    // directory; strict: also the same own number (or a file) and directory.
    int FindByName(const uint8_t* raw, bool strict) const;

    const std::vector<uint8_t>& RootArea() const { return m_Root; }

protected:
    bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;

private:
    uint8_t* Record(uint32_t i) { return m_Root.data() + size_t(i) * kRecordSize; }
    const uint8_t* Record(uint32_t i) const { return m_Root.data() + size_t(i) * kRecordSize; }
    uint32_t RootRecords() const { return std::min<uint32_t>(m_Layout.rootRecords, uint32_t(m_Root.size() / kRecordSize)); }
    // The first record whose first byte is 0xE5 or 0; -1 when the root is full.
    int FindFreeRecord() const;

    std::vector<uint8_t> m_Root;  // the root directory as last read
};
