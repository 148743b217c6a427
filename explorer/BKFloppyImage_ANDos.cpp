/*
 * Works on an ANDOS disk through two copies in memory, the FAT12 table and one flat root area that
 * holds the records of the whole disk. Directories are records too: byte 20 is a directory's own
 * number (0 for a file) and byte 21 the number of the directory a record lies in. LoadCatalog
 * fills both copies and lists the current directory; the editing methods search and change the
 * copies, then SaveCatalog writes them back. DecodeEntry and EncodeEntry translate between a
 * record and a catalog entry. A first byte of 0 ends the record list, while kDeletedMark leaves a
 * slot that can be reused.
 */
#include "explorer/BKFloppyImage_ANDos.h"

#include "explorer/NameHelpers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kAttrProtectMask = 0x07;  // read-only, hidden, system
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;

}  // namespace

CBKFloppyImage_ANDos::CBKFloppyImage_ANDos(const DiskProbeResult& info) : CBKFloppyImage_FAT12(info) {
    m_bCanAdd = m_bCanDelete = m_bCanRename = m_bCanChangeAddr = true;
}

// Directory numbers are stored in one byte of the record, and 0 there means a file.
void CBKFloppyImage_ANDos::OnImageOpened() { m_nMaxDirNumber = 255; }

unsigned CBKFloppyImage_ANDos::ExtraColumnTitleId() const { return IDS_COLUMN_CREATED; }

// The date word holds the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
// above them: 0x58CF gives 15.06.2024. An entry without a full record gets an empty text.
std::wstring CBKFloppyImage_ANDos::ExtraColumnText(const BKCatalogEntry& entry) const {
    if (entry.rawLength < int32_t(kRecordSize)) return {};
    const uint16_t date = RecWord(entry.raw.data(), 24);
    wchar_t text[16];
    std::swprintf(text, 16, L"%02d.%02d.%04d", date & 31, (date >> 5) & 15, 1980 + (date >> 9));
    return text;
}

// Writes the entry's fields into its raw record. With renameOnly just the name and the load
// address change, so the start cluster, size, date and directory numbers in the record survive.
void CBKFloppyImage_ANDos::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    if (entry.flags & FS_ATTR_DIR) {
        // A directory name uses all 11 bytes as one field, without the split into 8 and 3 that
        // files have.
        WideToBKName(TruncateKeepLast(entry.name, 11), rec, 11);
    } else {
        std::wstring stem, ext;
        SplitName(entry.name, stem, ext);
        WideToBKName(TruncateKeepLast(stem, 8), rec, 8);
        WideToBKName(TruncateKeepLast(ext, 3), rec + 8, 3);
    }
    SetRecWord(rec, 22, uint16_t(entry.loadAddress));
    if (renameOnly) return;
    uint8_t attr = FlagsToFatAttr(entry.flags);
    // ANDOS marks its directories as volume labels, which keeps DOS tools
    // from taking them for directories of their own kind (start cluster 0).
    if (entry.flags & FS_ATTR_DIR) attr = uint8_t((attr & ~kAttrDirectory) | kAttrVolume);
    rec[11] = attr;
    rec[20] = uint8_t(entry.ownDirNumber);
    rec[21] = uint8_t(entry.dirNumber);
    SetRecWord(rec, 24, FatDateOf(entry.extra));
    SetRecWord(rec, 26, uint16_t(entry.startBlock));
    SetRecFileSize(rec, uint32_t(std::max(entry.size, 0)));
}

void CBKFloppyImage_ANDos::DecodeEntry(BKCatalogEntry& entry) {
    if (!entry.rawLength) return;
    const uint8_t* rec = entry.raw.data();
    entry.flags = 0;
    // The record's size is unsigned and entry.size is signed; without the limit a damaged record
    // could turn into a negative size.
    const uint32_t size = std::min<uint32_t>(RecFileSize(rec), INT32_MAX);
    // Byte 20 decides what is a directory, not the attribute byte, where ANDOS directories carry
    // the volume bit.
    if (rec[20] != 0) {
        entry.name = TrimSpaces(BKNameToWide(rec, 11, m_pBKCharTable));
        entry.flags = FS_ATTR_DIR;
        entry.recordType = FS_RECORD_DIR;
        entry.ownDirNumber = rec[20];
        entry.blocks = 0;
        MarkIfLink(entry, RecWord(rec, 22));
    } else {
        entry.name = TrimSpaces(BKNameToWide(rec, 8, m_pBKCharTable));
        const std::wstring ext = TrimSpaces(BKNameToWide(rec + 8, 3, m_pBKCharTable));
        if (!ext.empty()) entry.name += L"." + ext;
        entry.recordType = FS_RECORD_FILE;
        entry.ownDirNumber = 0;
        entry.blocks = m_Layout.clusterSize ? int32_t(ClustersFor(size)) : 0;
    }
    entry.dirNumber = rec[21];
    if (rec[0] == kDeletedMark) {
        entry.flags |= FS_ATTR_DELETED;
        // The deletion mark has overwritten the first character of the name, so a placeholder is
        // shown for it.
        if (!entry.name.empty()) entry.name[0] = L'x';
    }
    // Added with OR, since the directory and deleted flags are already set.
    entry.flags |= FatAttrToFlags(rec[11]);
    entry.loadAddress = RecWord(rec, 22);
    entry.size = int32_t(size);
    entry.startBlock = RecWord(rec, 26);
    entry.extra = TimeOfFatDate(RecWord(rec, 24));
}

bool CBKFloppyImage_ANDos::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    // Emptied first, so that after a failed load AddNewEntry finds no root and refuses to work.
    m_Root.clear();
    if (!ReadBootAndFat()) return false;
    // The root fills whole sectors; the transfers move whole blocks.
    const uint32_t rootArea = (m_Layout.rootBytes + m_Layout.sectorSize - 1) / m_Layout.sectorSize * m_Layout.sectorSize;
    m_Root.assign(rootArea, 0);
    if (!ReadAt(m_Layout.rootOffset, m_Root.data(), rootArea)) {
        m_Root.clear();
        return false;
    }
    int32_t live = 0;
    int64_t used = 0;
    for (uint32_t i = 0; i < RootRecords(); ++i) {
        const uint8_t* rec = Record(i);
        if (rec[0] == 0) break;
        BKCatalogEntry e;
        std::memcpy(e.raw.data(), rec, kRecordSize);
        e.rawLength = kRecordSize;
        DecodeEntry(e);
        // The totals cover live records of every directory, as all share one root and one FAT.
        // Deleted records are not counted but still reach the catalog list below.
        if (rec[0] != kDeletedMark) {
            ++live;
            // A directory has no clusters to count, only a number to register. A failure there
            // sets the error code, yet loading goes on and returns true.
            if (rec[20] == 0)
                used += ClustersFor(RecFileSize(rec));
            else if (!MarkDirNumber(rec[20]))
                m_nLastError = IMAGE_ERROR_DUP_DIR_NUMBER;
        }
        if (e.dirNumber == m_nCurrentDir) m_Catalog.push_back(std::move(e));
    }
    m_nCatalogRecords = int32_t(RootRecords());
    // Deleted slots and the unused ones behind the end of the list both count as free.
    m_nFreeRecords = m_nCatalogRecords - live;
    m_nDataBlocks = int32_t(m_nClusterLimit - kFirstCluster);
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    return true;
}

bool CBKFloppyImage_ANDos::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    // Checked before any write, so an image whose tables were not loaded is not overwritten with
    // empty ones.
    if (m_Fat.empty() || m_Layout.sectorSize == 0) {
        m_nLastError = IMAGE_ERROR_FS_FORMAT;  // nothing loaded that could be written
        return false;
    }
    // Every copy the boot sector counts: the root directory lies behind the
    // last of them, so a one-FAT disk keeps its root.
    for (uint32_t k = 0; k < m_Layout.fatCount; ++k) {
        // Example: with 1 reserved sector, 2 sectors per FAT and 512-byte sectors, the copies
        // start at 512 and 1536.
        const uint64_t at = (uint64_t(m_Layout.reservedSectors) + uint64_t(k) * m_Layout.sectorsPerFat) *
                            m_Layout.sectorSize;
        if (!WriteAt(at, m_Fat.data(), uint32_t(m_Fat.size()))) return false;
    }
    return WriteAt(m_Layout.rootOffset, m_Root.data(), uint32_t(m_Root.size()));
}

// Returns the lowest free cluster from first upwards, or -1. It does not wrap around to lower
// numbers.
int CBKFloppyImage_ANDos::FindFreeCluster(uint32_t first) const {
    for (uint32_t c = std::max(first, kFirstCluster); c < m_nClusterLimit; ++c)
        if (ReadFat12(c) == 0) return int(c);
    return -1;
}

int CBKFloppyImage_ANDos::FindFreeRecord() const {
    for (uint32_t i = 0; i < RootRecords(); ++i)
        if (Record(i)[0] == kDeletedMark || Record(i)[0] == 0) return int(i);
    return -1;
}

// Compares the whole record, so raw must still hold what was read from the disk. Callers search
// before they encode any change into it.
int CBKFloppyImage_ANDos::FindRecord(const uint8_t* raw) const {
    for (uint32_t i = 0; i < RootRecords(); ++i) {
        const uint8_t* rec = Record(i);
        if (rec[0] == 0) break;
        if (rec[21] == uint8_t(m_nCurrentDir) && std::memcmp(rec, raw, kRecordSize) == 0) return int(i);
    }
    return -1;
}

// Looks for a live record with the same 11 name bytes in the current directory. In strict mode a
// directory record matches only when its own number equals byte 20 of raw, so a file being added
// does not match a directory of that name. Without strict, files and directories both match by
// name alone.
int CBKFloppyImage_ANDos::FindByName(const uint8_t* raw, bool strict) const {
    for (uint32_t i = 0; i < RootRecords(); ++i) {
        const uint8_t* rec = Record(i);
        if (rec[0] == 0) break;
        if (rec[0] == kDeletedMark || rec[21] != uint8_t(m_nCurrentDir) || std::memcmp(rec, raw, 11) != 0) continue;
        if (strict && ((rec[20] != 0 && rec[20] != raw[20]) || rec[21] != raw[21])) continue;
        return int(i);
    }
    return -1;
}

bool CBKFloppyImage_ANDos::AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool&) {
    if (m_Root.empty() || m_Layout.clusterSize == 0) {
        m_nLastError = IMAGE_ERROR_FS_FORMAT;
        return false;
    }
    EncodeEntry(entry, false);
    // EncodeEntry has stored the entry's old parent number; a new file belongs to the current
    // directory. This must come before FindByName, whose strict mode compares byte 21.
    entry.raw[21] = uint8_t(m_nCurrentDir);
    entry.dirNumber = m_nCurrentDir;
    if (m_nFreeRecords <= 0) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    const uint32_t size = uint32_t(entry.size);
    if (int64_t(ClustersFor(size)) > m_nFreeBlocks) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    const int existing = FindByName(entry.raw.data(), true);
    if (existing >= 0) {
        // The caller gets the existing file's record back in entry, along with the error.
        std::memcpy(entry.raw.data(), Record(uint32_t(existing)), kRecordSize);
        entry.rawLength = kRecordSize;
        DecodeEntry(entry);
        m_nLastError = IMAGE_ERROR_FILE_EXISTS;
        return false;
    }
    const int slot = FindFreeRecord();
    if (slot < 0) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }

    // Allocate cluster by cluster and write as we go. An empty file still
    // gets one cluster. On failure the FAT in memory goes back to what the
    // disk holds.
    const std::vector<uint8_t> fatBefore = m_Fat;
    const auto fail = [&](IMAGE_ERROR_NUMBER error) {
        m_Fat = fatBefore;
        m_nLastError = error;
        return false;
    };
    uint32_t remaining = std::max<uint32_t>(size, 1);
    uint32_t done = 0;
    // No data cluster has the number 1, so this value means that no cluster has been taken yet.
    uint32_t previous = 1;
    while (remaining > 0) {
        // The search starts behind the previous cluster, because that one still reads 0 in the FAT
        // until it is linked and would be found again.
        const int found = FindFreeCluster(previous + 1);
        if (found < 0) return fail(IMAGE_ERROR_CATALOG_BROKEN);
        const uint32_t cluster = uint32_t(found);
        // The first cluster goes into the record; each later one is linked from its predecessor.
        // With 1024-byte clusters, 2500 bytes take three rounds of 1024, 1024 and 452 bytes.
        if (previous == 1) {
            SetRecWord(entry.raw.data(), 26, uint16_t(cluster));
            entry.startBlock = int32_t(cluster);
        } else {
            WriteFat12(previous, uint16_t(cluster));
        }
        const uint32_t piece = std::min(remaining, m_Layout.clusterSize);
        // Clusters are written whole, so the buffer is cleared to leave zeros behind the last
        // piece. An empty file writes one cluster of zeros.
        std::fill(m_TransferBuffer.begin(), m_TransferBuffer.begin() + m_Layout.clusterSize, 0);
        if (done < size) std::memcpy(m_TransferBuffer.data(), data + done, std::min(piece, size - done));
        if (!WriteAt(ClusterOffset(cluster), m_TransferBuffer.data(), m_Layout.clusterSize))
            return fail(IMAGE_ERROR_WRITE);
        done += piece;
        remaining -= piece;
        previous = cluster;
    }
    // The last cluster gets its end mark only now, and the record enters the root after that, so a
    // failed data write leaves no trace in the root.
    WriteFat12(previous, kEndOfChain);
    std::memcpy(Record(uint32_t(slot)), entry.raw.data(), kRecordSize);
    DecodeEntry(entry);
    const bool saved = SaveCatalog();
    // The tables in memory already hold the file, so the counters change whether or not the save
    // succeeded.
    --m_nFreeRecords;
    m_nFreeBlocks -= int32_t(ClustersFor(size));
    return saved;
}

bool CBKFloppyImage_ANDos::RemoveEntry(BKCatalogEntry& entry, bool force) {
    const DropStart start = BeginRemoveEntry(entry, FS_ATTR_DIR);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    const int i = FindByName(entry.raw.data(), true);
    if (i < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    uint8_t* rec = Record(uint32_t(i));
    // A read-only, hidden or system file is removed only with force.
    if ((rec[11] & kAttrProtectMask) && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    // Each freed entry reads 0 afterwards, so a chain that loops back ends.
    uint32_t cluster = RecWord(rec, 26);
    while (IsDiskCluster(cluster)) cluster = WriteFat12(cluster, 0);
    // Counted from the recorded size, as LoadCatalog does, and not from the length of the chain
    // just freed.
    const uint32_t clusters = ClustersFor(RecFileSize(rec));
    // Only the first byte changes. The rest of the record stays, so the deleted file can still be
    // listed.
    rec[0] = kDeletedMark;
    const bool saved = SaveCatalog();
    ++m_nFreeRecords;
    m_nFreeBlocks += int32_t(clusters);
    return saved;
}

bool CBKFloppyImage_ANDos::UpdateEntry(BKCatalogEntry& entry) {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    // The search needs the unchanged record, so it comes before EncodeEntry puts the new name and
    // address into raw.
    const int i = FindRecord(entry.raw.data());
    if (i < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    EncodeEntry(entry, true);
    std::memcpy(Record(uint32_t(i)), entry.raw.data(), kRecordSize);
    return SaveCatalog();
}

bool CBKFloppyImage_ANDos::CheckDirectory(BKCatalogEntry& entry) {
    if (!(entry.flags & FS_ATTR_DIR)) return false;
    EncodeEntry(entry, false);
    return FindByName(entry.raw.data(), false) >= 0;
}

bool CBKFloppyImage_ANDos::MakeDirectory(BKCatalogEntry& entry) {
    if (!BeginMakeDirectory(entry)) return false;
    entry.raw[21] = uint8_t(m_nCurrentDir);
    entry.dirNumber = m_nCurrentDir;
    const int existing = FindByName(entry.raw.data(), false);
    if (existing >= 0) {
        // Hands the number of the existing directory to the caller; it is 0 when a file holds the
        // name.
        entry.ownDirNumber = Record(uint32_t(existing))[20];
        m_nLastError = IMAGE_ERROR_DIR_EXISTS;
        return false;
    }
    const int slot = FindFreeRecord();
    if (slot < 0) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    // The number is requested last, so a taken name or a full root does not use one up.
    if (!TakeDirNumber(entry, 20)) return false;
    std::memcpy(Record(uint32_t(slot)), entry.raw.data(), kRecordSize);
    const bool saved = SaveCatalog();
    // A directory here takes one record and no clusters, so the free block count stays.
    --m_nFreeRecords;
    return saved;
}

bool CBKFloppyImage_ANDos::DropDirectory(BKCatalogEntry& entry) {
    const DropStart start = BeginDropDirectory(entry);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    // A directory's contents are the live records anywhere in the root that name it in byte 21.
    // Deleted ones do not keep it from being removed.
    for (uint32_t i = 0; i < RootRecords(); ++i) {
        const uint8_t* rec = Record(i);
        if (rec[0] == 0) break;
        if (rec[0] != kDeletedMark && rec[21] == uint8_t(entry.ownDirNumber)) {
            m_nLastError = IMAGE_ERROR_DIR_NOT_EMPTY;
            return false;
        }
    }
    const int i = FindRecord(entry.raw.data());
    if (i < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    Record(uint32_t(i))[0] = kDeletedMark;
    const bool saved = SaveCatalog();
    ++m_nFreeRecords;
    return saved;
}

// Returns the next record of the current directory on each call, deleted ones included, and leaves
// entry cleared when none remain.
bool CBKFloppyImage_ANDos::NextInWalk(BKCatalogEntry& entry) {
    entry.Clear();
    for (uint32_t i = uint32_t(std::max(m_nWalkPos, 0)); i < RootRecords(); ++i) {
        const uint8_t* rec = Record(i);
        if (rec[0] == 0) break;
        if (rec[21] != uint8_t(m_nCurrentDir)) continue;
        std::memcpy(entry.raw.data(), rec, kRecordSize);
        entry.rawLength = kRecordSize;
        DecodeEntry(entry);
        // The position counts root records, not matches, so the next call resumes right behind
        // this one.
        m_nWalkPos = int32_t(i + 1);
        return true;
    }
    return EndWalk();
}
