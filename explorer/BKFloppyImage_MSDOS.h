#pragma once
// MS-DOS floppies as the explorer browses them: a FAT12 disk with a real
// directory tree (a subdirectory is a cluster chain of 32-byte records that
// begins with its own "." and ".." records), names in the PC's OEM code
// page. Nothing is ever written: every changing operation fails.
//
//   0-7 name   8-10 extension   11 attributes   20-21 start cluster, high
//   22 time   24 date   26 start cluster, low   28 size
#include "explorer/FAT12Volume.h"

#include <vector>

class CBKFloppyImage_MSDOS : public CBKFloppyImage_FAT12 {
public:
    explicit CBKFloppyImage_MSDOS(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    void OnImageOpened() override;
    // Lists the current directory: the root, or (m_nCurrentDir = its start
    // cluster) a subdirectory, whose own ".." record is the up-link.
    bool LoadCatalog() override;
    bool SaveCatalog() override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool CheckDirectory(BKCatalogEntry& entry) override;
    bool MakeDirectory(BKCatalogEntry& entry) override;
    bool DropDirectory(BKCatalogEntry& entry) override;
    bool BeginWalk(BKCatalogEntry& entry) override;
    bool UpdateEntry(BKCatalogEntry& entry) override;

    // A cursor over the records of the current directory: the root region
    // one sector at a time, or a subdirectory's chain one cluster at a
    // time. False at the end, or on a failed read (then DirReadFailed()).
    bool FirstDirRecord(const uint8_t*& record);
    bool NextDirRecord(const uint8_t*& record);
    bool DirReadFailed() const { return m_bCursorFailed; }
    // Whether a live record with the 11 name bytes of `raw` is in the
    // current directory.
    bool FindInDirectory(const uint8_t* raw);

protected:
    bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;

private:
    bool LoadCursorUnit();
    bool RefuseChange();

    std::vector<uint8_t> m_DirBuffer;  // one sector of the root or one cluster
    uint32_t m_nCursorUnit = 0;        // root sector index, or cluster
    uint32_t m_nCursorIndex = 0;       // next record in the buffer
    uint32_t m_nCursorRecords = 0;     // records the buffer holds
    uint32_t m_nCursorTotal = 0;       // records returned so far
    uint32_t m_nCursorSteps = 0;       // clusters followed
    bool m_bCursorEnd = true;
    bool m_bCursorFailed = false;
};
