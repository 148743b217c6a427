#pragma once
// AO-DOS: the MicroDOS catalogue of 200 records of 24 bytes from byte 0500
// of blocks 0-9, kept twice (the copy in blocks 10-19), with directories.
//
//   byte 0: bit 7 bad area, bit 1 hidden, bit 0 protected; in a directory
//           record bits 0-6 are its own number (1-126)
//   byte 1: bit 7 deleted, bits 0-6 the directory holding the record
//   word 18 (length in blocks) 0 marks a directory; its load address
//   (word 20) of 1-127 makes it a link.
//
// Block 0: word 030 live records, word 0466 disk size (0 or 32768 and up:
// the image's size, at least 1600), word 0470 first data block (0 or above
// 40: 20). The catalogue ends at the first record whose bytes 0-3 are 0.
#include "explorer/BKFloppyImage_RecordTable.h"

class CBKFloppyImage_AODos : public CBKFloppyImage_RecordTable {
public:
    static constexpr uint32_t kCatalogBlocks = 10;
    static constexpr int kCapacity = 200;

    explicit CBKFloppyImage_AODos(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    void OnImageOpened() override;
    bool LoadCatalog() override;
    // Writes the catalogue and its copy behind it.
    bool SaveCatalog() override;
    bool EnterDirectory(BKCatalogEntry& entry) override;
    bool CheckDirectory(BKCatalogEntry& entry) override;
    bool MakeDirectory(BKCatalogEntry& entry) override;
    bool DropDirectory(BKCatalogEntry& entry) override;

    static bool IsEndRecord(const uint8_t* rec) { return (rec[0] | rec[1] | rec[2] | rec[3]) == 0; }
    // The disk size in blocks after the block-0 rules.
    uint32_t DiskSize() const { return m_nDiskSize; }

protected:
    // Every record the system marks deleted is a hole, also those the
    // explorer itself marks with 0377 in bytes 0 and 1, so a squeeze can
    // reclaim every deletion.
    bool IsDeletedSlot(const uint8_t* rec) const override { return (rec[1] & 0200) != 0; }
    int FindByName(const uint8_t* raw, bool strict) const override;
    // A length of 0 blocks marks a directory.
    bool IsDirRecord(const uint8_t* rec) const override { return RecWord(rec, 18) == 0; }
    bool MayRemove(const uint8_t* rec, bool force) override;
    void MarkDirDeleted(uint8_t* rec) override { rec[1] |= 0200; }

private:
    uint32_t m_nDiskSize = 0;
};
