/*
 * Lists, reads, adds, renames and deletes files on an HC-DOS disk, working on one copy in memory,
 * m_Area, of the catalogue area. LoadCatalog fills it and must run before the other operations;
 * they change the map and records there, and SaveCatalog writes the area back whole. An entry
 * carries its file number in startBlock, and the file's blocks are found by walking the map for
 * that number. m_nEndFile is the first number past the listed files, and adding and removing keep
 * the numbers below it without gaps.
 */
#include "explorer/BKFloppyImage_HCDOS.h"

#include "explorer/NameHelpers.h"
#include "explorer/Rt11Date.h"

#include <algorithm>
#include <cstring>

CBKFloppyImage_HCDos::CBKFloppyImage_HCDos(const DiskProbeResult& info)
    : CBKFloppyImage_Prototype(info), m_Area(kAreaBytes, 0) {
    m_nBlockSize = 1024;
    m_pBKCharTable = BKCharTableGraph;
    m_bCanAdd = m_bCanDelete = m_bCanRename = m_bCanChangeAddr = true;
}

// --- block map ---

int CBKFloppyImage_HCDos::FirstBlock(int file) const {
    for (int p = 0; p < kMapSize; ++p)
        if ((MapByte(p) & 0177) == file) return p;
    return -1;
}

int CBKFloppyImage_HCDos::NextBlock(int position) const {
    if (position < 0) return -1;
    const int file = MapByte(std::min(position, kMapSize - 1)) & 0177;
    for (int p = position + 1; p < kMapSize; ++p)
        if ((MapByte(p) & 0177) == file) return p;
    return -1;
}

// Free means that the whole byte is 0; a byte of 0200 has no owner number but is not offered.
int CBKFloppyImage_HCDos::FindFreeBlock(int from) const {
    for (int p = std::max(from, 0); p < kMapSize; ++p)
        if (MapByte(p) == 0) return p;
    return -1;
}

void CBKFloppyImage_HCDos::SetMapByte(int position, uint8_t value) {
    if (position >= 0 && position < kMapSize) m_Area[size_t(kMapOffset + position)] = value;
}

// Only whole blocks count, and an image no longer than its base offset gives 0 instead of a
// wrapped unsigned difference. With no offset, a 400 KB image gives 400.
int CBKFloppyImage_HCDos::MapLimit() const {
    const uint32_t bytes = m_ImageInfo.imageSize > m_ImageInfo.baseOffset
                               ? m_ImageInfo.imageSize - m_ImageInfo.baseOffset
                               : 0;
    return int(std::min<uint32_t>(kMapSize, bytes / 1024));
}

// --- records ---

int CBKFloppyImage_HCDos::FindRecord(const uint8_t* raw, bool strict) const {
    for (int n = kFirstFile; n <= kLastFile; ++n) {
        const uint8_t* r = Record(n);
        if (std::memcmp(r, raw, 16) != 0) continue;
        if (strict && (RecWord(r, 16) != RecWord(raw, 16) || RecWord(r, 18) != RecWord(raw, 18))) continue;
        return n;
    }
    return -1;
}

// Deleting a file lowers the numbers of those behind it, so an entry decoded earlier may point one
// slot too far; the search by content then finds its record. All 22 bytes must match.
int CBKFloppyImage_HCDos::FindExact(const BKCatalogEntry& entry) const {
    const int n = entry.startBlock;
    if (n >= kFirstFile && n < m_nEndFile && std::memcmp(Record(n), entry.raw.data(), kRecordSize) == 0) return n;
    for (int k = kFirstFile; k < m_nEndFile; ++k)
        if (std::memcmp(Record(k), entry.raw.data(), kRecordSize) == 0) return k;
    return -1;
}

void CBKFloppyImage_HCDos::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    const size_t dot = entry.name.rfind(L'.');
    std::wstring stem = entry.name, ext;
    // A dot at the very start does not split the name. Otherwise the dot stays with the extension,
    // so game.bas puts .BAS into bytes 12-15 and byte 12 becomes the dot that DecodeEntry tests
    // for.
    if (dot != std::wstring::npos && dot != 0) {
        stem = entry.name.substr(0, dot);
        ext = entry.name.substr(dot);
    }
    stem = UpperRu(TrimSpaces(stem));
    ext = UpperRu(TrimSpaces(ext));
    if (!ext.empty()) {
        WideToBKName(TruncateKeepLast(stem, 12), rec, 12);
        WideToBKName(TruncateKeepLast(ext, 4), rec + 12, 4);
    } else {
        WideToBKName(TruncateKeepLast(stem, 16), rec, 16);
    }
    // Bit 0 of the address word is the protection flag, so an odd address loses its low bit: 01001
    // is stored as 01000 when unprotected and as 01001 when protected.
    SetRecWord(rec, 16, uint16_t((entry.loadAddress & ~1) | ((entry.flags & FS_ATTR_PROTECTED) ? 1 : 0)));
    // UpdateEntry relies on this exit: it changes name, address and protection without writing
    // size or date.
    if (renameOnly) return;
    SetRecWord(rec, 18, uint16_t(entry.size));
    SetRecWord(rec, 20, TimeToRt11Date(entry.extra));
}

void CBKFloppyImage_HCDos::DecodeEntry(BKCatalogEntry& entry) {
    const uint8_t* rec = entry.raw.data();
    if (rec[12] == '.')
        entry.name = TrimSpaces(BKNameToWide(rec, 12, m_pBKCharTable)) +
                     TrimSpaces(BKNameToWide(rec + 12, 4, m_pBKCharTable));
    else
        entry.name = TrimSpaces(BKNameToWide(rec, 16, m_pBKCharTable));
    entry.flags = (RecWord(rec, 16) & 1) ? uint32_t(FS_ATTR_PROTECTED) : 0u;
    entry.recordType = FS_RECORD_FILE;
    entry.dirNumber = entry.ownDirNumber = 0;
    entry.loadAddress = RecWord(rec, 16) & ~1;
    entry.size = RecWord(rec, 18);
    entry.blocks = int32_t(BlocksForBytes(uint32_t(entry.size)));
    entry.extra = Rt11DateToTime(RecWord(rec, 20));
}

// --- catalogue ---

bool CBKFloppyImage_HCDos::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    std::fill(m_Area.begin(), m_Area.end(), 0);
    if (!ReadWithinImage(0, m_Area.data(), kAreaBytes)) return false;
    int64_t used = 0;
    int n = kFirstFile;
    for (; n <= kLastFile && Record(n)[0] != 0; ++n) {
        BKCatalogEntry e;
        std::memcpy(e.raw.data(), Record(n), kRecordSize);
        e.rawLength = kRecordSize;
        DecodeEntry(e);
        // DecodeEntry sets neither the number nor the hidden flag: the number is the slot and the
        // flag sits in the map, so both are added after it.
        e.startBlock = n;
        const int first = FirstBlock(n);
        if (first >= 0 && (MapByte(first) & 0200)) e.flags |= FS_ATTR_HIDDEN;
        used += e.blocks;
        m_Catalog.push_back(std::move(e));
    }
    m_nEndFile = n;
    m_nFirstDataBlock = kAreaBlocks;
    m_nCatalogRecords = kLastFile;
    m_nFreeRecords = kLastFile - m_nEndFile;
    const uint32_t blocks = m_ImageInfo.imageSize / 1024;
    // An image shorter than 800 blocks is counted as a full disk, 800 - 4 = 796 data blocks. This
    // count alone does not prove that a block exists, so AddNewEntry also checks MapLimit.
    m_nDataBlocks = blocks < uint32_t(kMapSize) ? kMapSize - kAreaBlocks : int32_t(blocks) - kAreaBlocks;
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    return true;
}

bool CBKFloppyImage_HCDos::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    return WriteWithinImage(0, m_Area.data(), kAreaBytes, 0);
}

bool CBKFloppyImage_HCDos::ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) {
    m_nLastError = IMAGE_ERROR_OK;
    if (entry.flags & FS_ATTR_DIR) {
        m_nLastError = IMAGE_ERROR_NOT_A_FILE;
        return false;
    }
    EncodeEntry(entry, false);
    int position = FirstBlock(entry.startBlock);
    // Numbers below 2 are refused because a free map byte is 0, so file 0 would match the free
    // blocks.
    if (position < 0 || entry.startBlock < kFirstFile) {
        m_nLastError = IMAGE_ERROR_FS_FORMAT;
        return false;
    }
    uint32_t done = 0;
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    while (done < size) {
        // The map ran out before the recorded size was reached. A file of 2500 bytes needs three
        // positions, read as 1024, 1024 and 452 bytes.
        if (position < 0) {
            m_nLastError = IMAGE_ERROR_FS_FORMAT;
            return false;
        }
        const uint32_t piece = std::min<uint32_t>(size - done, 1024);
        if (!ReadWithinImage(uint32_t(position), buffer + done, piece)) return false;
        done += piece;
        position = NextBlock(position);
    }
    return true;
}

// The checks and the choice of blocks come before the first write, and the data is written before
// the map and the record change, so a failed data write leaves the catalogue as it was.
bool CBKFloppyImage_HCDos::AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool&) {
    EncodeEntry(entry, false);
    entry.dirNumber = m_nCurrentDir;
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    const uint32_t blocks = BlocksForBytes(size);
    // The size word holds at most 65535 bytes; a longer file would be
    // recorded shorter than what it takes.
    if (m_nFreeBlocks < int64_t(blocks) || size > 0xFFFF) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    if (m_nFreeRecords <= 0 || m_nEndFile > kLastFile) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    // One name, one file: a second file of the same name would leave the
    // user no way to tell which one a later delete removes.
    if (const int found = FindRecord(entry.raw.data(), false); found >= 0) {
        m_nLastError = IMAGE_ERROR_FILE_EXISTS;
        std::memcpy(entry.raw.data(), Record(found), kRecordSize);
        DecodeEntry(entry);
        entry.startBlock = found;
        return false;
    }
    // The free positions the file will take, from the first block after
    // the catalogue area (whose own map bytes may read as free) and never
    // beyond the image. An empty file still takes one block.
    const uint32_t pieces = std::max<uint32_t>(blocks, 1);
    std::vector<int> positions;
    for (int p = FindFreeBlock(kAreaBlocks); p >= 0 && p < MapLimit() && positions.size() < pieces;
         p = FindFreeBlock(p + 1))
        positions.push_back(p);
    // The free count comes from the file sizes, not from the map, so the map can still hold too
    // few free positions.
    if (positions.size() < pieces) {
        m_nLastError = IMAGE_ERROR_FS_FORMAT;
        return false;
    }
    const int file = m_nEndFile;
    // Pieces go to ascending positions, the order in which ReadEntryData walks them. The buffer is
    // cleared each time so that the tail of the last block is zero: 1500 bytes put 476 bytes and
    // 548 zeros into the second block.
    for (uint32_t k = 0; k < pieces; ++k) {
        std::fill(m_TransferBuffer.begin(), m_TransferBuffer.begin() + 1024, 0);
        const uint32_t from = k * 1024;
        if (from < size) std::memcpy(m_TransferBuffer.data(), data + from, std::min<uint32_t>(1024, size - from));
        if (!WriteWithinImage(uint32_t(positions[k]), m_TransferBuffer.data(), 1024, 0)) return false;
    }
    for (int p : positions) SetMapByte(p, uint8_t(file));
    std::memcpy(Record(file), entry.raw.data(), kRecordSize);
    // The slot after the new record must start with 0, or the next LoadCatalog would read on into
    // old bytes. File 126 needs no such mark, as the scan ends there anyway.
    if (file < kLastFile) std::memset(Record(file + 1), 0, kRecordSize);
    entry.startBlock = file;
    const bool ok = SaveCatalog();
    m_nEndFile = file + 1;
    m_nFreeBlocks -= int32_t(blocks);
    m_nFreeRecords -= 1;
    return ok;
}

bool CBKFloppyImage_HCDos::RemoveEntry(BKCatalogEntry& entry, bool force) {
    const DropStart start = BeginRemoveEntry(entry, FS_ATTR_DIR | FS_ATTR_LINK);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    const int file = FindExact(entry);
    if (file < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    if ((RecWord(Record(file), 16) & 1) && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    // Taken before the records move, since the slot then holds the next file or zeros.
    const int32_t blocks = int32_t(BlocksForBytes(RecWord(Record(file), 18)));
    // The records behind move down one slot and so change their numbers;
    // their blocks in the map follow them (the hidden bit stays).
    for (int p = 0; p < kMapSize; ++p) {
        const uint8_t b = MapByte(p);
        const int owner = b & 0177;
        // With file 5 deleted, 5 becomes 0, 6 becomes 5 and 0206 becomes 0205.
        if (owner == file)
            SetMapByte(p, 0);
        else if (owner > file && owner <= kLastFile)
            SetMapByte(p, uint8_t((b & 0200) | (owner - 1)));
    }
    // Going upwards copies each record before it is overwritten. Clearing the last slot keeps the
    // list ended even when it was full.
    for (int n = file; n < kLastFile; ++n) std::memcpy(Record(n), Record(n + 1), kRecordSize);
    std::memset(Record(kLastFile), 0, kRecordSize);
    const bool ok = SaveCatalog();
    if (m_nEndFile > kFirstFile) --m_nEndFile;
    m_nFreeRecords += 1;
    m_nFreeBlocks += blocks;
    return ok;
}

bool CBKFloppyImage_HCDos::UpdateEntry(BKCatalogEntry& entry) {
    const int file = FindExact(entry);
    if (file < 0) return false;
    // The record is looked up before this call, because encoding changes the bytes that FindExact
    // compares.
    EncodeEntry(entry, true);
    std::memcpy(Record(file), entry.raw.data(), kRecordSize);
    return SaveCatalog();
}
