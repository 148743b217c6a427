/*
 * Reads the catalogue of a Dale OS disk and the contents of its files. LoadCatalog has
 * LoadDirectory check the signatures and collect the raw records, then turns each record into an
 * entry; ReadEntryData later fetches a file as one contiguous run from its start block. The
 * superblock and the catalogue blocks pass through the same m_BlockBuffer, so the superblock's
 * words are taken out before the first catalogue block overwrites them.
 */
#include "explorer/BKFloppyImage_DaleOS.h"

#include "explorer/NameHelpers.h"

#include <algorithm>
#include <cstring>

СBKFloppyImage_DaleOS::СBKFloppyImage_DaleOS(const DiskProbeResult& info) : CBKFloppyImage_Prototype(info) {}

void СBKFloppyImage_DaleOS::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    WideToBKName(TruncateKeepLast(entry.name, 16), rec, 16);
    uint16_t flags = (entry.flags & FS_ATTR_DELETED) ? 0 : 1;
    if (entry.flags & FS_ATTR_READONLY) flags |= 2;
    if (entry.flags & FS_ATTR_SYSTEM) flags |= 0x14;
    SetRecWord(rec, 22, flags);
    SetRecWord(rec, 16, uint16_t(entry.loadAddress));
    SetRecWord(rec, 18, uint16_t(entry.size));
    SetRecWord(rec, 20, uint16_t(entry.startBlock));
    std::memset(rec + 24, 0377, 4);
}

// Bit 0 means live, so a record with it clear is still decoded and gets FS_ATTR_DELETED instead of
// being dropped. The size is one unsigned word, at most 65535 bytes, and the block count is
// derived from it rather than stored.
void СBKFloppyImage_DaleOS::DecodeEntry(BKCatalogEntry& entry) {
    const uint8_t* rec = entry.raw.data();
    const uint16_t flags = RecWord(rec, 22);
    entry.recordType = FS_RECORD_FILE;
    entry.flags = 0;
    if (!(flags & 1)) entry.flags |= FS_ATTR_DELETED;
    if (flags & 2) entry.flags |= FS_ATTR_READONLY;
    if (flags & 0x14) entry.flags |= FS_ATTR_SYSTEM;
    entry.name = TrimSpaces(BKNameToWide(rec, 16, m_pBKCharTable));
    entry.dirNumber = entry.ownDirNumber = 0;
    entry.loadAddress = RecWord(rec, 16);
    entry.size = RecWord(rec, 18);
    entry.blocks = int32_t(BlocksForBytes(uint32_t(entry.size)));
    entry.startBlock = RecWord(rec, 20);
}

bool СBKFloppyImage_DaleOS::LoadDirectory() {
    m_Records.clear();
    if (!ReadWithinImage(1, m_BlockBuffer.data(), 512)) return false;
    if (RecWord(m_BlockBuffer.data(), 0) != kSuperSignature) {
        m_nLastError = IMAGE_ERROR_FS_FORMAT;
        return false;
    }
    m_nDataStart = RecWord(m_BlockBuffer.data(), 6);
    m_nDataEnd = RecWord(m_BlockBuffer.data(), 8);
    int live = 0;
    int64_t used = 0;
    bool ended = false;
    for (uint32_t block = kFirstCatalogBlock; block <= kLastCatalogBlock && !ended; ++block) {
        if (!ReadWithinImage(block, m_BlockBuffer.data(), 512)) return false;
        if (RecWord(m_BlockBuffer.data(), 510) != kBlockSignature) {
            m_nLastError = IMAGE_ERROR_FS_FORMAT;
            return false;
        }
        for (int i = 0; i < kRecordsPerBlock; ++i) {
            Record r;
            std::memcpy(r.data(), m_BlockBuffer.data() + i * kRecordSize, kRecordSize);
            const uint16_t flags = RecWord(r.data(), 22);
            // The record that ends the catalogue is not kept, and the blocks after it are neither
            // read nor checked for a signature. Without such a record the scan ends after block 9
            // with 8 x 18 = 144 records.
            if (flags & 4) {
                ended = true;
                break;
            }
            m_Records.push_back(r);
            // Deleted records stay in m_Records, but neither they nor their blocks count as taken.
            if (flags & 1) {
                ++live;
                used += BlocksForBytes(RecWord(r.data(), 18));
            }
        }
    }
    m_nCatalogRecords = kRecordsPerBlock * int32_t(kLastCatalogBlock - kFirstCatalogBlock + 1);
    m_nFreeRecords = m_nCatalogRecords - live;
    // The end block is exclusive: a start of 10 and an end of 800 give 790 data blocks.
    m_nDataBlocks = int32_t(m_nDataEnd) - int32_t(m_nDataStart);
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    m_nFirstDataBlock = m_nDataStart;
    return true;
}

bool СBKFloppyImage_DaleOS::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!LoadDirectory()) return false;
    for (const Record& r : m_Records) {
        BKCatalogEntry e;
        std::memcpy(e.raw.data(), r.data(), kRecordSize);
        e.rawLength = kRecordSize;
        DecodeEntry(e);
        m_Catalog.push_back(std::move(e));
    }
    return true;
}

bool СBKFloppyImage_DaleOS::ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) {
    m_nLastError = IMAGE_ERROR_OK;
    EncodeEntry(entry, false);
    // An empty file succeeds with the buffer untouched.
    if (entry.size <= 0) return true;
    return ReadWithinImage(uint32_t(entry.startBlock), buffer, uint32_t(EntryBufferSize(entry)));
}
