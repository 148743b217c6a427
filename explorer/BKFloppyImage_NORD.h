#pragma once
// NORD: the MicroDOS catalogue of 200 records of 24 bytes from byte 0500,
// in blocks 0-9 or in the copy in blocks 10-19, with directories.
//
//   byte 0: bit 7 deleted, bit 1 bad area, bits 0, 3 or 6 protected, bit 2
//           read-only; in a directory record its own number
//   byte 1: the directory holding the record
//   byte 2 = 0177 marks a directory, named by the 13 characters after it;
//   a load address of 1-127 makes it a link. A file named "A:" ... "Z:"
//   and more is a logical disk.
//
// Block 0: byte 10 "3" for version 3; words 026, 042, 044 and 0466 give the
// size; word 044 also says where the catalogue lies and is written (bit 0:
// block 0, bit 1: block 10, 2: read from block 10).
#include "explorer/BKFloppyImage_RecordTable.h"

#include <array>
#include <vector>

class CBKFloppyImage_Nord : public CBKFloppyImage_RecordTable {
public:
    static constexpr uint32_t kCatalogBlocks = 10;
    static constexpr int kCapacity = 200;

    explicit CBKFloppyImage_Nord(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    void OnImageOpened() override;
    bool LoadCatalog() override;
    // Writes the catalogue where word 044 says, and at least once.
    bool SaveCatalog() override;
    bool WriteEntryData(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool EnterDirectory(BKCatalogEntry& entry) override;
    bool CheckDirectory(BKCatalogEntry& entry) override;
    bool MakeDirectory(BKCatalogEntry& entry) override;
    bool DropDirectory(BKCatalogEntry& entry) override;

    static bool IsEndRecord(const uint8_t* rec);
    int Version() const { return m_nVersion; }  // 30 or 20
    // Where the last save wrote the catalogue.
    bool WritesBlock0() const;
    bool WritesBlock10() const { return (m_nPlaceWord & 2) != 0; }

protected:
    bool IsDeletedSlot(const uint8_t* rec) const override { return (rec[0] & 0200) != 0; }
    int FindByName(const uint8_t* raw, bool strict) const override;
    bool IsDirRecord(const uint8_t* rec) const override { return rec[2] == 0177; }
    bool MayRemove(const uint8_t* rec, bool force) override;
    void MarkDirDeleted(uint8_t* rec) override {
        rec[0] = 0375;
        rec[1] = 1;
    }

private:
    // The shared add and remove mark a record 0377, 0377; NORD marks it
    // 0375, 1. Records so marked before the operation stay as they are.
    void NoteDeletedMarks();
    // Whether no live file starts before `block`.
    bool NoFileBelow(uint32_t block) const;
    void RewriteNewMarks();

    int m_nVersion = 20;
    uint16_t m_nPlaceWord = 0;  // word 044
    bool m_bRewriteMarks = false;
    std::vector<std::array<uint8_t, 24>> m_OldMarks;
};
