#pragma once
// MKDOS: the catalogue in blocks 0-19, 173 records of 24 bytes from byte
// 0500. Byte 0 is the status (0 file, 1 protected, 2 logical disk, 0200 bad
// area, 0377 deleted) and byte 1 the directory holding the record. A
// directory record has 0177 in byte 2, its name in bytes 3-15 and its own
// number (1-126) in byte 0; with a load address of 1-127 it is a link. The
// first data block is word 0470, the disk size word 0466. Word 030 counts
// every record that is not deleted, bad areas included: MKDOS 2.10's own
// system disk holds a bad-area record and counts it there.
#include "explorer/BKFloppyImage_RecordTable.h"

class CBKFloppyImage_MKDos : public CBKFloppyImage_RecordTable {
public:
    static constexpr uint32_t kCatalogBlocks = 20;
    static constexpr int kCapacity = 173;

    explicit CBKFloppyImage_MKDos(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    void OnImageOpened() override;
    bool LoadCatalog() override;
    bool EnterDirectory(BKCatalogEntry& entry) override;
    bool CheckDirectory(BKCatalogEntry& entry) override;
    bool MakeDirectory(BKCatalogEntry& entry) override;
    bool DropDirectory(BKCatalogEntry& entry) override;

protected:
    bool IsDeletedSlot(const uint8_t* rec) const override { return rec[0] == 0377; }
    int FindByName(const uint8_t* raw, bool strict) const override;
    void MakeEndRecord(int j) override;
    bool MayRemove(const uint8_t* rec, bool force) override;
    bool IsDirRecord(const uint8_t* rec) const override { return rec[2] == 0177; }
    void BeforeSave() override { TidyCatalog(); }

private:
    // A file, directory or logical disk: what a name search may find.
    static bool IsLive(const uint8_t* rec) { return rec[0] != 0377 && rec[0] != 0200; }
    // What word 030 counts: every record but a deleted one.
    static bool IsCounted(const uint8_t* rec) { return rec[0] != 0377; }
    // Before every save: a hole just past the last used slot becomes the end
    // record, and neighbouring holes are joined.
    void TidyCatalog();
};
