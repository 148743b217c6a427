/*
 * Lists and reads a disk whose whole catalogue is one flat, read-in-one-go table. LoadCatalog
 * reads the table into m_Area, hands a copy of each record to DecodeEntry and derives the block
 * counts. ReadEntryData then fetches a file with one read from its start block, since there is no
 * chain to follow. EncodeEntry fills only the entry's own raw bytes, so SaveCatalog puts back
 * m_Area as it was read.
 */
#include "explorer/BKFloppyImage_Holografy.h"

#include "explorer/FormatWide.h"
#include "explorer/NameHelpers.h"

#include <algorithm>
#include <cstring>

CBKFloppyImage_Holography::CBKFloppyImage_Holography(const DiskProbeResult& info)
    : CBKFloppyImage_Prototype(info), m_Area(kAreaBytes, 0) {}

void CBKFloppyImage_Holography::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    WideToBKName(TruncateKeepLast(entry.name, 16), rec, 16);
    SetRecWord(rec, 16, uint16_t(entry.startBlock));
    SetRecWord(rec, 18, uint16_t(entry.blocks));
    SetRecWord(rec, 20, uint16_t(entry.loadAddress));
    SetRecWord(rec, 22, uint16_t(entry.extra));
}

void CBKFloppyImage_Holography::DecodeEntry(BKCatalogEntry& entry) {
    const uint8_t* rec = entry.raw.data();
    entry.name = TrimSpaces(BKNameToWide(rec, 16, m_pBKCharTable));
    entry.flags = 0;
    entry.recordType = FS_RECORD_FILE;
    entry.dirNumber = entry.ownDirNumber = 0;
    entry.loadAddress = RecWord(rec, 20);
    entry.blocks = RecWord(rec, 18);
    entry.size = entry.blocks * 512;
    entry.startBlock = RecWord(rec, 16);
    entry.extra = RecWord(rec, 22);
}

// The start address is shown as six octal digits: 512 gives "001000".
std::wstring CBKFloppyImage_Holography::ExtraColumnText(const BKCatalogEntry& entry) const {
    return FormatWide(L"%06o", unsigned(entry.extra));
}

bool CBKFloppyImage_Holography::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    std::fill(m_Area.begin(), m_Area.end(), 0);
    if (!ReadWithinImage(kFirstCatalogBlock, m_Area.data(), kAreaBytes)) return false;
    int64_t used = 0;
    int n = 0;
    // 42 records of 24 bytes take 1008 of the 1024 bytes, so the last record stays inside m_Area
    // even when no end record is found.
    for (; n < kMaxRecords; ++n) {
        const uint8_t* rec = m_Area.data() + n * kRecordSize;
        if (RecWord(rec, 18) == 0) break;
        BKCatalogEntry e;
        std::memcpy(e.raw.data(), rec, kRecordSize);
        e.rawLength = kRecordSize;
        DecodeEntry(e);
        used += e.blocks;
        m_Catalog.push_back(std::move(e));
    }
    m_nCatalogRecords = kMaxRecords;
    m_nFreeRecords = kMaxRecords - n;
    const uint32_t blocks = m_ImageInfo.imageSize / 512;
    // 33 blocks precede the data. An image shorter than 1600 blocks still counts as a full disk,
    // 1600 - 33 = 1567.
    m_nDataBlocks = blocks < 1600 ? 1567 : int32_t(blocks) - 33;
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    m_nFirstDataBlock = 33;
    return true;
}

bool CBKFloppyImage_Holography::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    return WriteWithinImage(kFirstCatalogBlock, m_Area.data(), kAreaBytes, 0);
}

bool CBKFloppyImage_Holography::ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) {
    m_nLastError = IMAGE_ERROR_OK;
    EncodeEntry(entry, false);
    // An empty file succeeds with the buffer untouched.
    if (entry.size <= 0) return true;
    return ReadWithinImage(uint32_t(entry.startBlock), buffer, uint32_t(EntryBufferSize(entry)));
}
