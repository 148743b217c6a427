#pragma once
// MicroDOS: the catalogue in blocks 0-9, 200 records of 24 bytes from
// byte 0500, no directories. Byte 1 of a record with bit 7 set marks it
// deleted (its slot stays as a hole); byte 0 with bit 7 set marks a bad
// area. The data area starts at block 10 and the disk size is word 0466.
#include "explorer/BKFloppyImage_RecordTable.h"

class CBKFloppyImage_MicroDos : public CBKFloppyImage_RecordTable {
public:
    static constexpr uint32_t kCatalogBlocks = 10;
    static constexpr int kCapacity = 200;

    explicit CBKFloppyImage_MicroDos(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    bool LoadCatalog() override;

protected:
    bool IsDeletedSlot(const uint8_t* rec) const override { return (rec[1] & 0200) != 0; }
    int FindByName(const uint8_t* raw, bool strict) const override;
    // No directories: every record is a file of the one catalogue.
    bool IsDirRecord(const uint8_t*) const override { return false; }
    bool InCurrentDir(const uint8_t*) const override { return true; }
};
