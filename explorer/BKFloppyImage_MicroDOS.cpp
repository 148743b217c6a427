/*
 * Maps the records of a single flat catalogue to entries and back. LoadCatalog scans slots until
 * it has seen as many live records as the files word states, and the slot count it leaves bounds
 * FindByName. Holes are listed as deleted entries, while only live records add to the used blocks.
 */
#include "explorer/BKFloppyImage_MicroDOS.h"

#include "explorer/NameHelpers.h"

#include <cstring>

CBKFloppyImage_MicroDos::CBKFloppyImage_MicroDos(const DiskProbeResult& info)
    : CBKFloppyImage_RecordTable(info, kCatalogBlocks, kCapacity) {}

void CBKFloppyImage_MicroDos::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    EncodeFileName(entry.name, rec + 2);
    SetRecWord(rec, 20, uint16_t(entry.loadAddress));
    if (renameOnly) return;
    // Byte 1 also carries the deleted mark in bit 7, so the number stored here must stay below
    // 0200. Byte 0 and the start block are not set by this method.
    rec[1] = uint8_t(entry.dirNumber);
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    SetRecWord(rec, 18, uint16_t(BlocksForBytes(size)));
    SetRecWord(rec, 22, uint16_t(size));
}

void CBKFloppyImage_MicroDos::DecodeEntry(BKCatalogEntry& entry) {
    uint8_t* rec = entry.raw.data();
    entry.flags = 0;
    entry.recordType = FS_RECORD_FILE;
    entry.ownDirNumber = 0;
    // Deletion is tested first: a deleted record is not reported as a bad area, whatever its byte
    // 0 holds.
    if (rec[1] & 0200) {
        entry.flags |= FS_ATTR_DELETED;
        entry.dirNumber = 0;
    } else {
        entry.dirNumber = rec[1];
        if (rec[0] & 0200) {
            entry.flags |= FS_ATTR_BAD;
            if (rec[2] == 0) WideToBKName(L"BAD", rec + 2, 14);
        }
    }
    entry.name = NameText(rec + 2, 14);
    entry.blocks = RecWord(rec, 18);
    entry.loadAddress = RecWord(rec, 20);
    entry.size = RecordSize(rec);
    entry.startBlock = RecWord(rec, 16);
}

bool CBKFloppyImage_MicroDos::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!ReadCatalogArea()) return false;
    const int files = CatWord(kFilesWord);
    m_nFirstDataBlock = kCatalogBlocks;
    m_nCatalogRecords = kCapacity;
    int seen = 0, slot = 0;
    int64_t used = 0;
    // The files word says how many live records to look for; a damaged one
    // cannot take the scan past the table.
    for (; slot < kCapacity && seen < files; ++slot) {
        BKCatalogEntry e;
        SlotToEntry(slot, e);
        // Bad areas count as live and use up blocks. With a files word of 2 and the slots live,
        // hole, live, the scan stops at slot 3 with three entries listed.
        if (!(Slot(slot)[1] & 0200)) {
            ++seen;
            used += RecWord(Slot(slot), 18);
        }
        m_Catalog.push_back(std::move(e));
    }
    m_nSlotsInUse = slot;
    m_nFreeRecords = kCapacity - files;
    m_nDataBlocks = int32_t(DiskBlocks()) - int32_t(kCatalogBlocks);
    SetFreeBlocks(used);
    return true;
}

// The strict flag makes no difference, because without directories the 14 name bytes are all there
// is to compare. Returns -1 when no live record matches.
int CBKFloppyImage_MicroDos::FindByName(const uint8_t* raw, bool) const {
    for (int i = 0; i < m_nSlotsInUse && i < kCapacity; ++i)
        if (!(Slot(i)[1] & 0200) && std::memcmp(Slot(i) + 2, raw + 2, 14) == 0) return i;
    return -1;
}
