/*
 * Keeps the OPTOK catalogue area in memory as the working copy: LoadCatalog reads it and derives
 * the entry list and the space counters from its slots. Additions, removals, renames and squeezes
 * edit the slots, then SaveCatalog writes the area back in one piece. New files go behind the last
 * record, so the space of a deleted one comes back when Squeeze closes the gaps. These changes do
 * not touch m_Catalog, which stays as loaded until the next LoadCatalog.
 */
#include "explorer/BKFloppyImage_Optok.h"

#include "explorer/NameHelpers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

bool AllZero(const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0; }); }

}  // namespace

CBKFloppyImage_Optok::CBKFloppyImage_Optok(const DiskProbeResult& info)
    : CBKFloppyImage_Prototype(info), m_Area(kAreaBytes, 0) {
    m_Device.SetNineSectorsPerTrack();
    m_bCanAdd = m_bCanDelete = m_bCanRename = m_bCanChangeAddr = true;
}

// The sum wraps modulo 65536. Bytes 1, 0377 and 0200 count as 1, -1 and -128, so together they
// give 0xFF80.
uint16_t CBKFloppyImage_Optok::SignedByteSum(const uint8_t* data, uint32_t size) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) sum = uint16_t(sum + int8_t(data[i]));
    return sum;
}

void CBKFloppyImage_Optok::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kSlotSize)) return;
    uint8_t* rec = entry.raw.data();
    WideToBKName(TruncateKeepLast(entry.name, 16), rec, 16);
    SetRecWord(rec, 24, uint16_t(entry.loadAddress));
    SetRecWord(rec, 26, uint16_t(entry.size));
    SetRecWord(rec, 16, (entry.flags & FS_ATTR_DELETED) ? 0 : 0177777);
    uint16_t flags = uint16_t(((entry.flags & FS_ATTR_PROTECTED) ? 1 : 0) | ((entry.flags & FS_ATTR_BAD) ? 2 : 0));
    SetRecWord(rec, 28, uint16_t(entry.startBlock));
    SetRecWord(rec, 30, uint16_t(entry.extra));
    // An extra value of 0x12345 is split into 0x2345 in word 30 and 1 in word 20, and flag 4 tells
    // DecodeEntry to join them again.
    if (entry.extra > 0xFFFF) {
        SetRecWord(rec, 20, uint16_t(entry.extra >> 16));
        flags |= 4;
    }
    SetRecWord(rec, 18, flags);
}

void CBKFloppyImage_Optok::DecodeEntry(BKCatalogEntry& entry) {
    const uint8_t* rec = entry.raw.data();
    entry.recordType = FS_RECORD_FILE;
    entry.flags = 0;
    if (!IsLiveSlot(rec)) {
        entry.flags |= FS_ATTR_DELETED;
        entry.name = L"<DELETED>";
    } else {
        entry.name = TrimSpaces(BKNameToWide(rec, 16, m_pBKCharTable));
    }
    const uint16_t flags = RecWord(rec, 18);
    if (flags & 1) entry.flags |= FS_ATTR_PROTECTED;
    if (flags & 2) entry.flags |= FS_ATTR_BAD;
    entry.dirNumber = entry.ownDirNumber = 0;
    entry.loadAddress = RecWord(rec, 24);
    entry.size = RecWord(rec, 26);
    entry.blocks = int32_t(BlocksForBytes(uint32_t(entry.size)));
    entry.startBlock = RecWord(rec, 28);
    entry.extra = RecWord(rec, 30) + ((flags & 4) ? int64_t(RecWord(rec, 20)) * 65536 : 0);
}

bool CBKFloppyImage_Optok::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    std::fill(m_Area.begin(), m_Area.end(), 0);
    if (!ReadWithinImage(kFirstCatalogBlock, m_Area.data(), kAreaBytes)) return false;
    m_nFirstDataBlock = RecWord(m_Area.data(), 14);
    m_nNextFreeBlock = uint32_t(m_nFirstDataBlock);
    int64_t used = 0;
    int k = 1;
    // Deleted records are counted like live ones. With first data block 9 and records of 3 and 2
    // blocks, the next file starts at 14 even if one of the two is deleted.
    for (; k <= kLastSlot && !AllZero(Slot(k), kSlotSize); ++k) {
        BKCatalogEntry e;
        std::memcpy(e.raw.data(), Slot(k), kSlotSize);
        e.rawLength = kSlotSize;
        DecodeEntry(e);
        m_nNextFreeBlock += uint32_t(e.blocks);
        used += e.blocks;
        m_Catalog.push_back(std::move(e));
    }
    // The ending slot counts even when the records fill the area and it
    // would lie behind slot 111: then no record is free.
    m_nSlotsScanned = k;
    m_nCatalogRecords = kLastSlot + 1;
    m_nFreeRecords = kLastSlot + 1 - m_nSlotsScanned;
    const uint32_t blocks = m_ImageInfo.imageSize / 512;
    // An image shorter than 720 blocks is counted as a disk of 720, less the nine blocks 0 to 8.
    // An image of 800 blocks gives 791.
    m_nDataBlocks = blocks < 720 ? 711 : int32_t(blocks) - 9;
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    return true;
}

bool CBKFloppyImage_Optok::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    return WriteWithinImage(kFirstCatalogBlock, m_Area.data(), kAreaBytes, 0);
}

bool CBKFloppyImage_Optok::ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) {
    m_nLastError = IMAGE_ERROR_OK;
    EncodeEntry(entry, false);
    if (entry.size <= 0) return true;
    return ReadWithinImage(uint32_t(entry.startBlock), buffer, uint32_t(EntryBufferSize(entry)));
}

int CBKFloppyImage_Optok::FindRecord(const uint8_t* raw) const {
    for (int k = 1; k < m_nSlotsScanned && k <= kLastSlot; ++k)
        if (IsLiveSlot(Slot(k)) && std::memcmp(Slot(k), raw, kSlotSize) == 0) return k;
    return -1;
}

int CBKFloppyImage_Optok::FindByName(const uint8_t* raw) const {
    for (int k = 1; k < m_nSlotsScanned && k <= kLastSlot; ++k) {
        const uint8_t* s = Slot(k);
        // The start block and flags are left out, because AddNewEntry asks before the new file has
        // its place. A file of the same name but another size or sum is not a duplicate.
        if (IsLiveSlot(s) && std::memcmp(s, raw, 16) == 0 && RecWord(s, 24) == RecWord(raw, 24) && RecWord(s, 26) == RecWord(raw, 26) &&
            RecWord(s, 30) == RecWord(raw, 30))
            return k;
    }
    return -1;
}

// The data are written before the record, so a failed data write leaves the catalogue and the
// counters as they were.
bool CBKFloppyImage_Optok::AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) {
    // The size word holds at most 65535 bytes: a longer file is refused
    // rather than cut.
    if (entry.size > 0xFFFF) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    entry.extra = SignedByteSum(data, size);
    EncodeEntry(entry, false);
    entry.dirNumber = m_nCurrentDir;
    const uint32_t blocks = BlocksForBytes(size);
    if (m_nFreeBlocks < int64_t(blocks)) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        // Tells the caller that a squeeze might make room; WriteEntryData can then be called again
        // with this flag set.
        squeeze = true;
        return false;
    }
    if (m_nFreeRecords <= 0 || m_nSlotsScanned > kLastSlot) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    uint8_t* rec = entry.raw.data();
    if (const int found = FindByName(rec); found >= 0) {
        m_nLastError = IMAGE_ERROR_FILE_EXISTS;
        std::memcpy(rec, Slot(found), kSlotSize);
        DecodeEntry(entry);
        return false;
    }
    const uint32_t start = m_nNextFreeBlock;
    // An empty file counts as zero blocks, yet one zeroed block is written at its start, which
    // must therefore lie inside the image. The file after it gets the same start block.
    if (size == 0) {
        std::fill(m_TransferBuffer.begin(), m_TransferBuffer.begin() + 512, 0);
        if (!WriteWithinImage(start, m_TransferBuffer.data(), 512, 0)) return false;
    } else if (!WriteFileData(start, data, size, 0)) {
        return false;
    }
    // Set again here because EncodeEntry leaves a record that already has raw bytes alone, so an
    // older sum may still stand in it.
    SetRecWord(rec, 30, SignedByteSum(data, size));
    SetRecWord(rec, 28, uint16_t(start));
    entry.startBlock = int32_t(start);
    std::memcpy(Slot(m_nSlotsScanned), rec, kSlotSize);
    SetRecWord(m_Area.data(), 30, uint16_t(RecWord(m_Area.data(), 30) - blocks));
    const bool ok = SaveCatalog();
    ++m_nSlotsScanned;
    m_nNextFreeBlock += blocks;
    m_nFreeRecords -= 1;
    m_nFreeBlocks -= int32_t(blocks);
    return ok;
}

bool CBKFloppyImage_Optok::RemoveEntry(BKCatalogEntry& entry, bool force) {
    const DropStart start = BeginRemoveEntry(entry, 0);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    const int k = FindRecord(entry.raw.data());
    if (k < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    // The protection bit means what it says here as everywhere else.
    if ((RecWord(Slot(k), 18) & 1) && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    // Clears the name and the live word, bytes 0 to 17. The size stays, so LoadCatalog still
    // counts the space and works out the right place for the next file.
    std::memset(Slot(k), 0, 18);
    return SaveCatalog();
}

bool CBKFloppyImage_Optok::UpdateEntry(BKCatalogEntry& entry) {
    const int k = FindRecord(entry.raw.data());
    if (k < 0) return false;
    // The slot must be found before this step: afterwards the raw bytes hold the new values and
    // may no longer match it.
    EncodeEntry(entry, true);
    std::memcpy(Slot(k), entry.raw.data(), kSlotSize);
    return SaveCatalog();
}

bool CBKFloppyImage_Optok::Squeeze() {
    m_nLastError = IMAGE_ERROR_OK;
    const int records = m_nSlotsScanned - 1;
    bool anyDeleted = false;
    for (int k = 1; k <= records; ++k) anyDeleted |= !IsLiveSlot(Slot(k));
    if (records < 2 || !anyDeleted) return true;
    // Files are moved down in catalogue order; that is safe only when they
    // lie in that order, which a damaged catalogue need not keep.
    uint32_t end = RecWord(m_Area.data(), 14);
    // Each file must start at or after the end of the one before; gaps are allowed. After a
    // 2-block file at 9 the next may start at 11 but not at 10. All records are tested before
    // anything is moved.
    for (int k = 1; k <= records; ++k) {
        const uint32_t start = RecWord(Slot(k), 28);
        if (start < end) {
            m_nLastError = IMAGE_ERROR_FS_FORMAT;
            return false;
        }
        end = start + BlocksForBytes(RecWord(Slot(k), 26));
    }
    uint32_t next = RecWord(m_Area.data(), 14);
    uint32_t freed = 0;
    int to = 1;
    int failedAt = 0;
    std::vector<std::array<uint8_t, kSlotSize>> skipped;
    for (int k = 1; k <= records; ++k) {
        uint8_t* s = Slot(k);
        const uint32_t blocks = BlocksForBytes(RecWord(s, 26));
        if (!IsLiveSlot(s)) {
            freed += blocks;
            skipped.emplace_back();
            std::memcpy(skipped.back().data(), s, kSlotSize);
            continue;
        }
        const uint32_t start = RecWord(s, 28);
        // The whole file is in memory before it is written, so the old and new places may overlap,
        // as when 5 blocks move from 20 to 18.
        if (start != next && blocks != 0) {
            std::vector<uint8_t> buffer;
            try {
                buffer.resize(size_t(blocks) * 512);
            } catch (const std::bad_alloc&) {
                m_nLastError = IMAGE_ERROR_NOT_ENOUGH_MEMORY;
                failedAt = k;
                break;
            }
            if (!ReadWithinImage(start, buffer.data(), uint32_t(buffer.size())) ||
                !WriteWithinImage(next, buffer.data(), uint32_t(buffer.size()), 0)) {
                failedAt = k;
                break;
            }
        }
        SetRecWord(s, 28, uint16_t(next));
        if (to != k) std::memmove(Slot(to), s, kSlotSize);
        ++to;
        next += blocks;
    }
    if (failedAt) {
        // The files from the failed one on stay where they are: the deleted
        // records passed so far go back in front of them, so that the space
        // between still counts as taken and nothing is written over it.
        for (auto& d : skipped) {
            // The slots already filled and the skipped records together reach just up to failedAt.
            // If slot 1 is live, 2 deleted and 3 fails, the deleted record returns to slot 2 and
            // slot 3 is untouched.
            SetRecWord(d.data(), 28, uint16_t(next));
            next += BlocksForBytes(RecWord(d.data(), 26));
            std::memcpy(Slot(to++), d.data(), kSlotSize);
        }
    } else {
        // Zeroed slots end the catalogue for the next LoadCatalog; without them the old copies of
        // moved records would be read again.
        for (int k = to; k <= records; ++k) std::memset(Slot(k), 0, kSlotSize);
        SetRecWord(m_Area.data(), 30, uint16_t(RecWord(m_Area.data(), 30) + freed));
        // The counters follow at once, so that an addition that asked for
        // the squeeze sees the space it made.
        m_nSlotsScanned = to;
        m_nNextFreeBlock = next;
        m_nFreeRecords = kLastSlot + 1 - m_nSlotsScanned;
        m_nFreeBlocks += int32_t(freed);
    }
    // Saved after a failed move too, since the new places of files already moved are so far
    // recorded just in memory.
    const bool saved = SaveCatalog();
    return failedAt == 0 && saved;
}
