/*
 * Translates MKDOS records to and from catalogue entries and keeps the table in the shape the
 * system expects. LoadCatalog reads the area and lists slots until the files word is satisfied,
 * leaving in m_nSlotsInUse the bound that name searches and tidying rely on. Changes to records go
 * through the shared record table code, which calls back here to find, check and mark slots.
 * TidyCatalog runs before a save and turns a trailing hole into the end record.
 */
#include "explorer/BKFloppyImage_MKDOS.h"

#include "explorer/NameHelpers.h"

#include <cstring>

CBKFloppyImage_MKDos::CBKFloppyImage_MKDos(const DiskProbeResult& info)
    : CBKFloppyImage_RecordTable(info, kCatalogBlocks, kCapacity) {}

// A directory's number shares byte 0 with the statuses 0200 and 0377, so it has to stay below
// both.
void CBKFloppyImage_MKDos::OnImageOpened() { LimitDirNumbersTo126(); }

void CBKFloppyImage_MKDos::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    // The 0177 mark takes the first of the 14 name bytes, which leaves 13 for a directory's name.
    // A rename keeps the mark, number and parent already in the record.
    if (entry.flags & FS_ATTR_DIR) {
        WideToBKName(TruncateKeepLast(entry.name, 13), rec + 3, 13);
        if (!renameOnly) {
            rec[2] = 0177;
            rec[0] = uint8_t(entry.ownDirNumber);
            rec[1] = uint8_t(m_nCurrentDir);
        }
        return;
    }
    EncodeFileName(entry.name, rec + 2);
    SetRecWord(rec, 20, uint16_t(entry.loadAddress));
    if (renameOnly) return;
    rec[0] = (entry.flags & FS_ATTR_PROTECTED) ? 1 : 0;
    rec[1] = uint8_t(entry.dirNumber);
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    SetRecWord(rec, 18, uint16_t(BlocksForBytes(size)));
    // Only the low 16 bits fit: a file of 70000 bytes stores 4464 here, and the block count at 18
    // is what still tells it from a short file. The start block at 16 is not set by this method.
    SetRecWord(rec, 22, uint16_t(size));
}

void CBKFloppyImage_MKDos::DecodeEntry(BKCatalogEntry& entry) {
    uint8_t* rec = entry.raw.data();
    const uint8_t status = rec[0];
    entry.flags = 0;
    entry.ownDirNumber = 0;
    if (status == 0377) entry.flags |= FS_ATTR_DELETED;
    if (status == 0200) {
        entry.flags |= FS_ATTR_BAD;
        // A nameless bad area gets a name in the entry's raw bytes, which NameText reads below.
        if (rec[2] == 0) WideToBKName(L"BAD", rec + 2, 14);
    }
    // The directory mark is tested before statuses 1 and 2, because in a directory record byte 0
    // is its number: directory 1 is not a protected file, nor directory 2 a logical disk.
    if (rec[2] == 0177) {
        entry.flags |= FS_ATTR_DIR;
        entry.recordType = FS_RECORD_DIR;
        entry.name = NameText(rec + 3, 13);
        entry.dirNumber = rec[1];
        entry.ownDirNumber = status;
        entry.blocks = 0;
        MarkIfLink(entry, RecWord(rec, 20));
    } else {
        entry.name = NameText(rec + 2, 14);
        entry.dirNumber = (entry.flags & FS_ATTR_DELETED) ? 0 : rec[1];
        entry.blocks = RecWord(rec, 18);
        entry.recordType = FS_RECORD_FILE;
        if (status == 2) {
            entry.flags |= FS_ATTR_LOGDISK;
            entry.recordType = FS_RECORD_LOGDISK;
        } else if (status == 1) {
            entry.flags |= FS_ATTR_PROTECTED;
        }
    }
    entry.loadAddress = RecWord(rec, 20);
    // A logical disk takes its size from the block count, so 800 blocks give 409600 bytes whatever
    // the size word holds.
    entry.size = (entry.flags & FS_ATTR_LOGDISK) ? entry.blocks * 512
                                                 : RecordSize(rec);
    entry.startBlock = RecWord(rec, 16);
}

bool CBKFloppyImage_MKDos::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!ReadCatalogArea()) return false;
    const int files = CatWord(kFilesWord);
    m_nFirstDataBlock = CatWord(kFirstDataWord);
    m_nCatalogRecords = kCapacity;
    int counted = 0, slot = 0;
    int64_t used = 0;
    // Deleted slots are listed but not counted. With a files word of 3 and the slots file, hole,
    // file, file, the scan ends with slot at 4. The capacity test stops a files word that is too
    // large.
    for (; slot < kCapacity && counted < files; ++slot) {
        if (IsCounted(Slot(slot))) ++counted;
        ListSlot(slot, used);
    }
    m_nSlotsInUse = slot;
    m_nFreeRecords = kCapacity - files;
    m_nDataBlocks = int32_t(DiskBlocks()) - m_nFirstDataBlock;
    SetFreeBlocks(used);
    return true;
}

bool CBKFloppyImage_MKDos::EnterDirectory(BKCatalogEntry& entry) { return EnterDirectoryOrLogicalDisk(entry); }

// Returns the slot index, or -1. The 14 compared bytes include the 0177 mark, so a file never
// matches a directory of the same text. A strict search for a directory also needs the same number
// in byte 0.
int CBKFloppyImage_MKDos::FindByName(const uint8_t* raw, bool strict) const {
    for (int i = 0; i < m_nSlotsInUse && i < kCapacity; ++i) {
        const uint8_t* rec = Slot(i);
        if (!IsLive(rec) || rec[1] != uint8_t(m_nCurrentDir) || std::memcmp(rec + 2, raw + 2, 14) != 0) continue;
        if (strict && raw[2] == 0177 && rec[0] != raw[0]) continue;
        return i;
    }
    return -1;
}

bool CBKFloppyImage_MKDos::MayRemove(const uint8_t* rec, bool force) {
    if (rec[0] == 2 && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    return true;
}

void CBKFloppyImage_MKDos::MakeEndRecord(int j) {
    // The end record starts after the slot before it. For slot 0 the two
    // words just before the table (first data block and the word after it)
    // stand in for that slot's start and length. Its length is the rest of
    // the disk from there, as MKDOS itself writes it: the sum of the file
    // lengths would leave out the system area and claim blocks past the end.
    const uint32_t prev = kFirstSlot + uint32_t(j) * kRecordSize - kRecordSize;
    // For slot 0 the address works out as 0500 - 24 + 16 = 0470, the first data block word.
    // Otherwise, a previous slot at block 100 with 20 blocks gives start 120, and on a 1600-block
    // disk the length is 1480.
    const uint16_t start = uint16_t(CatWord(prev + 16) + CatWord(prev + 18));
    uint8_t* rec = Slot(j);
    std::memset(rec, 0, kRecordSize);
    SetRecWord(rec, 16, start);
    SetRecWord(rec, 18, uint16_t(DiskBlocks() > start ? DiskBlocks() - start : 0));
}

void CBKFloppyImage_MKDos::TidyCatalog() {
    int j = 0;
    // The slot just past the used ones is visited too, since that is where a hole has to become
    // the end record.
    while (j <= m_nSlotsInUse && j < kCapacity) {
        if (IsDeletedSlot(Slot(j))) {
            if (j == m_nSlotsInUse) {
                MakeEndRecord(j);
                break;
            }
            if (j + 1 < kCapacity && j + 1 <= m_nSlotsInUse && IsDeletedSlot(Slot(j + 1))) {
                JoinHoles(j);
                // j stays put, so the joined hole is tested again and a longer run of holes folds
                // into its first slot.
                continue;
            }
        }
        ++j;
    }
}

bool CBKFloppyImage_MKDos::CheckDirectory(BKCatalogEntry& entry) { return CheckDirectoryRecord(entry); }
bool CBKFloppyImage_MKDos::MakeDirectory(BKCatalogEntry& entry) { return MakeDirectoryRecord(entry); }
bool CBKFloppyImage_MKDos::DropDirectory(BKCatalogEntry& entry) { return DropDirectoryRecord(entry); }
