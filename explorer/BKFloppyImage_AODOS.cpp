/*
 * Translates the 24-byte records of an AO-DOS catalogue to catalogue entries and back. LoadCatalog
 * reads the catalogue area, settles the disk size and the first data block, then lists slots until
 * it has met as many live records as block 0 promises. Helpers inherited from the record-table
 * class do the shared work on records and directories, and the overrides here tell them how this
 * format marks names, directories and deletions. SaveCatalog depends on the first data block that
 * LoadCatalog has set.
 */
#include "explorer/BKFloppyImage_AODOS.h"

#include "explorer/NameHelpers.h"

#include <algorithm>
#include <cstring>

CBKFloppyImage_AODos::CBKFloppyImage_AODos(const DiskProbeResult& info)
    : CBKFloppyImage_RecordTable(info, kCatalogBlocks, kCapacity) {
    m_nDirBits = 0177;
}

void CBKFloppyImage_AODos::OnImageOpened() { LimitDirNumbersTo126(); }

void CBKFloppyImage_AODos::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    if (entry.flags & FS_ATTR_DIR) {
        WideToBKName(TruncateKeepLast(entry.name, 14), rec + 2, 14);
        if (!renameOnly) {
            // Word 18 must be 0 here: DecodeEntry and IsDirRecord tell a directory from a file by
            // that word alone.
            SetRecWord(rec, 18, 0);
            rec[0] = uint8_t(entry.ownDirNumber & 0177);
            rec[1] = uint8_t(m_nCurrentDir & 0177);
        }
        return;
    }
    EncodeFileName(entry.name, rec + 2);
    SetRecWord(rec, 20, uint16_t(entry.loadAddress));
    if (renameOnly) return;
    rec[0] = uint8_t(((entry.flags & FS_ATTR_HIDDEN) ? 2 : 0) | ((entry.flags & FS_ATTR_PROTECTED) ? 1 : 0));
    rec[1] = uint8_t(entry.dirNumber & 0177);
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    // A length of 0 blocks marks a directory: an empty file takes one block,
    // or it would come back as a directory.
    SetRecWord(rec, 18, uint16_t(std::max<uint32_t>(BlocksForBytes(size), 1)));
    // Just the low 16 bits fit: a file of 70000 bytes stores 4464 here.
    SetRecWord(rec, 22, uint16_t(size));
}

void CBKFloppyImage_AODos::DecodeEntry(BKCatalogEntry& entry) {
    uint8_t* rec = entry.raw.data();
    entry.flags = 0;
    entry.ownDirNumber = 0;
    // Deleted is tested before bad: a record with 0377 in bytes 0 and 1 has both top bits set and
    // must come out as deleted.
    if (rec[1] & 0200) {
        entry.flags |= FS_ATTR_DELETED;
    } else if (rec[0] & 0200) {
        entry.flags |= FS_ATTR_BAD;
        if (rec[2] == 0) WideToBKName(L"BAD", rec + 2, 14);
    }
    entry.name = NameText(rec + 2, 14);
    entry.dirNumber = rec[1] & 0177;
    if (RecWord(rec, 18) == 0) {
        entry.flags |= FS_ATTR_DIR;
        entry.recordType = FS_RECORD_DIR;
        entry.ownDirNumber = rec[0] & 0177;
        entry.blocks = 0;
        MarkIfLink(entry, RecWord(rec, 20));
    } else {
        entry.recordType = FS_RECORD_FILE;
        entry.blocks = RecWord(rec, 18);
        // Byte 0 holds attributes in file records alone. In a directory these bits belong to its
        // own number, so directory 3 would otherwise show as hidden and protected.
        if (rec[0] & 2) entry.flags |= FS_ATTR_HIDDEN;
        if (rec[0] & 1) entry.flags |= FS_ATTR_PROTECTED;
    }
    entry.loadAddress = RecWord(rec, 20);
    entry.startBlock = RecWord(rec, 16);
    entry.size = RecordSize(rec);
}

bool CBKFloppyImage_AODos::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!ReadCatalogArea()) return false;
    NoteDiskWords();
    uint32_t size = CatWord(kDiskSizeWord);
    if (size == 0 || size >= 32768) size = std::max<uint32_t>(ImageDeviceBlocks(), 1600);
    m_nDiskSize = std::min<uint32_t>(size, 0xFFFF);
    uint32_t first = CatWord(kFirstDataWord);
    if (first == 0 || first > 40) first = 20;
    m_nFirstDataBlock = int32_t(first);
    // The settled size goes back into the catalogue area, so a 0 or oversized word is replaced
    // there by the size in use.
    SetCatWord(kDiskSizeWord, uint16_t(m_nDiskSize));

    const int files = CatWord(kFilesWord);
    int seen = 0, slot = 0;
    int64_t used = 0;
    // Deleted slots are listed but not counted. With 3 live records promised and slots live,
    // deleted, live, live, the loop ends at slot 4, and later searches stop there too.
    for (; slot < kCapacity && seen < files; ++slot) {
        const uint8_t* rec = Slot(slot);
        if (IsEndRecord(rec)) break;
        if (!IsDeletedSlot(rec)) ++seen;
        ListSlot(slot, used);
    }
    m_nSlotsInUse = slot;
    m_nCatalogRecords = kCapacity;
    m_nFreeRecords = kCapacity - seen;
    m_nDataBlocks = int32_t(m_nDiskSize) - int32_t(first);
    SetFreeBlocks(used);
    return true;
}

bool CBKFloppyImage_AODos::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    // The copy lies in blocks 10-19; where the data area begins earlier
    // those blocks belong to files, and the copy is left out.
    return WriteCatalogCopies(true, m_nFirstDataBlock >= int32_t(2 * kCatalogBlocks));
}

bool CBKFloppyImage_AODos::EnterDirectory(BKCatalogEntry& entry) { return EnterDirectoryOrLogicalDisk(entry); }

int CBKFloppyImage_AODos::FindByName(const uint8_t* raw, bool strict) const {
    for (int i = 0; i < m_nSlotsInUse && i < kCapacity; ++i) {
        const uint8_t* rec = Slot(i);
        // Deleted and bad records never match, so their names can be used again.
        if ((rec[1] & 0200) || (rec[0] & 0200) || (rec[1] & 0177) != uint8_t(m_nCurrentDir)) continue;
        if (std::memcmp(rec + 2, raw + 2, 14) != 0) continue;
        // The strict test takes the kind from `raw`: a file must also name the same directory, a
        // directory must also carry the same own number.
        if (strict) {
            const bool file = RecWord(raw, 18) != 0;
            if (file ? (rec[1] & 0177) != (raw[1] & 0177) : (rec[0] & 0177) != (raw[0] & 0177)) continue;
        }
        return i;
    }
    return -1;
}

bool CBKFloppyImage_AODos::MayRemove(const uint8_t* rec, bool force) {
    if ((rec[0] & 2) && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    return true;
}

bool CBKFloppyImage_AODos::CheckDirectory(BKCatalogEntry& entry) { return CheckDirectoryRecord(entry); }
bool CBKFloppyImage_AODos::MakeDirectory(BKCatalogEntry& entry) { return MakeDirectoryRecord(entry); }
bool CBKFloppyImage_AODos::DropDirectory(BKCatalogEntry& entry) { return DropDirectoryRecord(entry); }
