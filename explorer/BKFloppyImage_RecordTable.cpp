#include "explorer/BKFloppyImage_RecordTable.h"

#include "explorer/NameHelpers.h"

#include <algorithm>
#include <cstring>
#include <new>

CBKFloppyImage_RecordTable::CBKFloppyImage_RecordTable(const DiskProbeResult& info, uint32_t catalogBlocks,
                                                       int capacity)
    : CBKFloppyImage_Prototype(info), m_Cat(size_t(catalogBlocks) * 512), m_nSlotCapacity(capacity) {
    m_bCanAdd = m_bCanDelete = m_bCanRename = m_bCanChangeAddr = true;
}

bool CBKFloppyImage_RecordTable::ReadCatalogArea() {
    std::fill(m_Cat.begin(), m_Cat.end(), 0);
    m_nSlotsInUse = 0;
    return ReadWithinImage(0, m_Cat.data(), uint32_t(m_Cat.size()));
}

void CBKFloppyImage_RecordTable::NoteDiskWords() {
    m_nDiskSizeWord = CatWord(kDiskSizeWord);
    m_nDiskUsedWord = CatWord(kUsedBlocksWord);
}

bool CBKFloppyImage_RecordTable::WriteCatalogCopies(bool first, bool copy) {
    const uint16_t sizeInMemory = CatWord(kDiskSizeWord);
    SetCatWord(kDiskSizeWord, m_nDiskSizeWord);
    SetCatWord(kUsedBlocksWord, m_nDiskUsedWord);
    const uint32_t bytes = uint32_t(m_Cat.size());
    bool ok = true;
    if (first) ok = WriteWithinImage(0, m_Cat.data(), bytes, 0);
    if (ok && copy) ok = WriteWithinImage(bytes / 512, m_Cat.data(), bytes, 0);
    SetCatWord(kDiskSizeWord, sizeInMemory);
    return ok;
}

void CBKFloppyImage_RecordTable::SlotToEntry(int slot, BKCatalogEntry& entry) {
    entry.Clear();
    std::memcpy(entry.raw.data(), Slot(slot), kRecordSize);
    entry.rawLength = kRecordSize;
    DecodeEntry(entry);
}

void CBKFloppyImage_RecordTable::ListSlot(int slot, int64_t& used) {
    const uint8_t* rec = Slot(slot);
    BKCatalogEntry e;
    SlotToEntry(slot, e);
    if (!IsDeletedSlot(rec)) {
        if (!IsDirRecord(rec))
            used += RecWord(rec, 18);
        else if (!MarkDirNumber(OwnDir(rec)))
            m_nLastError = IMAGE_ERROR_DUP_DIR_NUMBER;
    }
    if (e.dirNumber == m_nCurrentDir) m_Catalog.push_back(std::move(e));
}

std::wstring CBKFloppyImage_RecordTable::NameText(const uint8_t* bytes, size_t length) const {
    std::wstring name = TrimSpaces(BKNameToWide(bytes, length, m_pBKCharTable));
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        size_t from = dot;
        while (from > 0 && name[from - 1] == L' ') --from;
        name.erase(from, dot - from);
    }
    return name;
}

void CBKFloppyImage_RecordTable::EncodeFileName(const std::wstring& name, uint8_t* field) {
    // The name is one file name: a "/" in it is a character, not a folder.
    std::wstring stem = name, ext;
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot != 0 && name != L"..") {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    // A name that fits the field is kept whole, even with a longer
    // extension (MKDOS writes such names, KURS.TEK2); only a name too long
    // for it is cut, the extension to 4 characters and the stem to the rest.
    if (stem.size() + ext.size() > 14) {
        if (ext.size() > 4) ext = TruncateKeepLast(ext, 4);
        const unsigned room = 14 - unsigned(ext.size());
        if (stem.size() > room) stem = TruncateKeepLast(stem, room);
    }
    WideToBKName(stem + ext, field, 14);
}

void CBKFloppyImage_RecordTable::FoldHoleIntoEndRecord() {
    if (m_nSlotsInUse < m_nSlotCapacity && IsDeletedSlot(Slot(m_nSlotsInUse))) MakeEndRecord(m_nSlotsInUse);
}

void CBKFloppyImage_RecordTable::RemoveSlotAfter(int j) {
    const int last = std::min(m_nSlotsInUse, m_nSlotCapacity - 1);  // the end record moves too
    if (j + 1 > last) return;
    std::memmove(Slot(j + 1), Slot(j + 2), size_t(last - (j + 1)) * kRecordSize);
    std::memset(Slot(last), 0, kRecordSize);
    --m_nSlotsInUse;
}

void CBKFloppyImage_RecordTable::JoinHoles(int j) {
    uint8_t* rec = Slot(j);
    const uint8_t* next = Slot(j + 1);
    // A hole of length 0 (a removed directory, an empty file) says nothing
    // about where the joined hole starts; the next one does.
    if (RecWord(rec, 18) == 0) SetRecWord(rec, 16, RecWord(next, 16));
    SetRecWord(rec, 18, uint16_t(RecWord(rec, 18) + RecWord(next, 18)));
    RemoveSlotAfter(j);
}

uint32_t CBKFloppyImage_RecordTable::UsableDiskEnd() const {
    return std::min<uint32_t>(DiskBlocks(), ImageDeviceBlocks());
}

void CBKFloppyImage_RecordTable::SetFreeBlocks(int64_t used) {
    const int64_t missing = int64_t(DiskBlocks()) - UsableDiskEnd();
    m_nFreeBlocks = int32_t(std::clamp<int64_t>(int64_t(m_nDataBlocks) - used - missing, 0, INT32_MAX));
}

uint32_t CBKFloppyImage_RecordTable::DataStart() const {
    // A damaged first-data word must not let a file into the catalogue.
    return std::max<uint32_t>(uint32_t(std::max(m_nFirstDataBlock, 0)), uint32_t(m_Cat.size() / 512));
}

int32_t CBKFloppyImage_RecordTable::RecordSize(const uint8_t* rec) {
    // Word 22 holds the size modulo 64 KB and word 18 the blocks; the
    // blocks beyond those of the low part are whole 64 KB units. Dividing
    // the blocks alone by 128 would count a file of 65025 to 65535 bytes
    // (128 blocks) as 64 KB longer than it is. A file never owns more than
    // its blocks: a length word larger than they hold (0177777 on 16
    // blocks) would read on into the files behind it.
    const uint32_t low = RecWord(rec, 22), blocks = RecWord(rec, 18);
    const uint32_t lowBlocks = (low + 511) / 512;
    const uint32_t units = blocks > lowBlocks ? (blocks - lowBlocks) / 128 : 0;
    return int32_t(std::min(low + 65536 * units, blocks * 512));
}

bool CBKFloppyImage_RecordTable::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    BeforeSave();
    return SeekWrite(0, m_Cat.data(), uint32_t(m_Cat.size()));
}

bool CBKFloppyImage_RecordTable::ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) {
    return ReadContiguousEntry(entry, buffer);
}

bool CBKFloppyImage_RecordTable::MayRemove(const uint8_t*, bool) { return true; }

int CBKFloppyImage_RecordTable::FindRecord(const uint8_t* raw) const {
    for (int i = 0; i < m_nSlotsInUse && i < m_nSlotCapacity; ++i)
        if (InCurrentDir(Slot(i)) && std::memcmp(Slot(i), raw, kRecordSize) == 0) return i;
    return -1;
}

void CBKFloppyImage_RecordTable::MakeEndRecord(int j) {
    uint8_t* rec = Slot(j);
    std::memset(rec, 0, 16);
    std::memset(rec + 20, 0, 4);
}

bool CBKFloppyImage_RecordTable::AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) {
    if (BlocksForBytes(uint32_t(entry.size)) > 0xFFFF) {  // more than a length word can say
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    EncodeEntry(entry, false);
    // A record brought along from another disk must still cover its bytes,
    // or the data would run into the next file.
    if (RecWord(entry.raw.data(), 18) < BlocksForBytes(uint32_t(entry.size))) {
        SetRecWord(entry.raw.data(), 18, uint16_t(BlocksForBytes(uint32_t(entry.size))));
        SetRecWord(entry.raw.data(), 22, uint16_t(entry.size));
    }
    entry.raw[1] = uint8_t(m_nCurrentDir);
    entry.dirNumber = m_nCurrentDir;
    return AddAtSlot(entry, data, squeeze);
}

bool CBKFloppyImage_RecordTable::AddAtSlot(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) {
    const uint32_t needed = RecWord(entry.raw.data(), 18);
    if (m_nFreeBlocks < int32_t(needed)) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    if (m_nFreeRecords <= 0) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    const int existing = FindByName(entry.raw.data(), true);
    if (existing >= 0) {
        SlotToEntry(existing, entry);
        m_nLastError = IMAGE_ERROR_FILE_EXISTS;
        return false;
    }

    const uint32_t diskEnd = UsableDiskEnd();
    const uint32_t firstData = DataStart();
    const auto fits = [&](uint32_t start, uint32_t len) {
        return start >= firstData && uint64_t(start) + len <= diskEnd;
    };

    // First fit among the holes; a damaged hole that points into the
    // system area or past the disk is passed over.
    int chosen = -1;
    uint32_t holeSum = 0;
    for (int i = 0; i < m_nSlotsInUse && i < m_nSlotCapacity; ++i) {
        const uint8_t* rec = Slot(i);
        if (!IsDeletedSlot(rec) || !fits(RecWord(rec, 16), RecWord(rec, 18))) continue;
        holeSum += RecWord(rec, 18);
        if (chosen < 0 && RecWord(rec, 18) >= needed) chosen = i;
    }

    const std::vector<uint8_t> before = m_Cat;
    const int slotsBefore = m_nSlotsInUse;
    uint32_t start = 0;
    if (chosen >= 0) {
        start = RecWord(Slot(chosen), 16);
        const uint32_t room = RecWord(Slot(chosen), 18);
        if (room > needed) {
            // Split the hole: everything from here to the end record moves
            // one slot up, and the rest of the hole follows the new record.
            if (m_nSlotsInUse + 1 >= m_nSlotCapacity) {
                m_nLastError = IMAGE_ERROR_CATALOG_FULL;
                squeeze = true;
                return false;
            }
            std::memmove(Slot(chosen + 1), Slot(chosen), size_t(m_nSlotsInUse - chosen + 1) * kRecordSize);
            uint8_t* hole = Slot(chosen + 1);
            std::memset(hole, 0, kRecordSize);
            hole[0] = hole[1] = 0377;
            WideToBKName(L"<HOLE>", hole + 2, 14);
            SetRecWord(hole, 16, uint16_t(start + needed));
            SetRecWord(hole, 18, uint16_t(room - needed));
            SetRecWord(hole, 22, uint16_t((room - needed) * 512));
            ++m_nSlotsInUse;
        }
    } else {
        // After the last file. The last slot of the area stays for the end
        // record that must follow the new one.
        bool anyHole = false;
        for (int i = 0; i < m_nSlotsInUse && i < m_nSlotCapacity; ++i) anyHole |= IsDeletedSlot(Slot(i));
        if (m_nSlotsInUse + 1 >= m_nSlotCapacity) {
            m_nLastError = anyHole ? IMAGE_ERROR_NEED_SQUEEZE : IMAGE_ERROR_CATALOG_FULL;
            squeeze = anyHole;
            return false;
        }
        // The end record says where free space begins; it never lies before
        // the data area or inside a file the catalogue lists.
        start = std::max<uint32_t>(RecWord(Slot(m_nSlotsInUse), 16), firstData);
        for (int i = 0; i < m_nSlotsInUse; ++i) {
            const uint8_t* rec = Slot(i);
            const uint32_t end = uint32_t(RecWord(rec, 16)) + RecWord(rec, 18);
            if (fits(RecWord(rec, 16), RecWord(rec, 18))) start = std::max(start, end);
        }
        const uint32_t room = diskEnd > start ? diskEnd - start : 0;
        if (needed > room) {
            // The free count also counts holes; only a squeeze can join them.
            if (uint64_t(holeSum) + room >= needed) {
                m_nLastError = IMAGE_ERROR_NEED_SQUEEZE;
                squeeze = true;
            } else {
                m_nLastError = IMAGE_ERROR_DISK_FULL;
            }
            return false;
        }
        chosen = m_nSlotsInUse;
        // The new end record holds the rest of the disk as the catalogue
        // sizes it.
        uint8_t* end = Slot(chosen + 1);
        std::memset(end, 0, kRecordSize);
        SetRecWord(end, 16, uint16_t(start + needed));
        SetRecWord(end, 18, uint16_t(DiskBlocks() > start + needed ? DiskBlocks() - (start + needed) : 0));
        ++m_nSlotsInUse;
    }

    SetRecWord(entry.raw.data(), 16, uint16_t(start));
    std::memcpy(Slot(chosen), entry.raw.data(), kRecordSize);
    // An empty file owns no block, so nothing is written for it: a hole of
    // length 0 starts at the next file's first block.
    if (entry.size > 0 && !WriteFileData(start, data, uint32_t(entry.size), diskEnd)) {
        // The catalogue in memory goes back to what is on the disk.
        m_Cat = before;
        m_nSlotsInUse = slotsBefore;
        m_nLastError = IMAGE_ERROR_WRITE;
        return false;
    }
    SetCatWord(kFilesWord, uint16_t(CatWord(kFilesWord) + 1));
    SetCatWord(kUsedBlocksWord, uint16_t(CatWord(kUsedBlocksWord) + needed));
    SlotToEntry(chosen, entry);
    const bool saved = SaveCatalog();
    --m_nFreeRecords;
    m_nFreeBlocks -= int32_t(needed);
    return saved;
}

bool CBKFloppyImage_RecordTable::RemoveEntry(BKCatalogEntry& entry, bool force) {
    const DropStart start = BeginRemoveEntry(entry, FS_ATTR_DIR | FS_ATTR_LINK);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    const int slot = FindRecord(entry.raw.data());
    if (slot < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    uint8_t* rec = Slot(slot);
    if (!MayRemove(rec, force)) return false;
    rec[0] = rec[1] = 0377;
    const uint16_t len = RecWord(rec, 18);
    const uint16_t files = CatWord(kFilesWord), used = CatWord(kUsedBlocksWord);
    SetCatWord(kFilesWord, files ? uint16_t(files - 1) : 0);
    SetCatWord(kUsedBlocksWord, used > len ? uint16_t(used - len) : 0);
    const bool saved = SaveCatalog();
    ++m_nFreeRecords;
    m_nFreeBlocks += len;
    return saved;
}

bool CBKFloppyImage_RecordTable::UpdateEntry(BKCatalogEntry& entry) {
    const int slot = FindRecord(entry.raw.data());
    if (slot < 0) return false;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    EncodeEntry(entry, true);
    std::memcpy(Slot(slot), entry.raw.data(), kRecordSize);
    return SaveCatalog();
}

bool CBKFloppyImage_RecordTable::NextInWalk(BKCatalogEntry& entry) {
    entry.Clear();
    for (int i = std::max(m_nWalkPos, 0); i < m_nSlotsInUse && i < m_nSlotCapacity; ++i) {
        if (!InCurrentDir(Slot(i))) continue;
        SlotToEntry(i, entry);
        m_nWalkPos = i + 1;
        return true;
    }
    return EndWalk();
}

bool CBKFloppyImage_RecordTable::Squeeze() {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    const uint32_t diskEnd = UsableDiskEnd();
    bool ok = true;
    int j = 0;
    while (j <= m_nSlotsInUse && j < m_nSlotCapacity) {
        uint8_t* rec = Slot(j);
        if (!IsDeletedSlot(rec)) {
            ++j;
            continue;
        }
        if (j >= m_nSlotsInUse - 1) {
            // The holes have reached the end: this slot becomes the end record.
            const bool wasLast = j == m_nSlotsInUse - 1;
            MakeEndRecord(j);
            if (wasLast) --m_nSlotsInUse;
            break;
        }
        uint8_t* next = Slot(j + 1);
        if (IsDeletedSlot(next)) {
            JoinHoles(j);
            continue;
        }
        const uint16_t holeStart = RecWord(rec, 16);
        const uint16_t fileStart = RecWord(next, 16);
        const uint16_t fileLen = RecWord(next, 18);
        uint8_t tmp[kRecordSize];
        if (fileLen != 0) {
            if (holeStart < DataStart()) {
                // A hole that points into the system area is damage; moving a
                // file there would overwrite the catalogue.
                m_nLastError = IMAGE_ERROR_CATALOG_BROKEN;
                ok = false;
                break;
            }
            if (uint64_t(fileStart) + fileLen > ImageDeviceBlocks()) {
                // The record points past the image: nothing there to move.
                m_nLastError = IMAGE_ERROR_READ;
                ok = false;
                break;
            }
            std::vector<uint8_t> buffer;
            try {
                buffer.resize(size_t(fileLen) * 512);
            } catch (const std::bad_alloc&) {
                m_nLastError = IMAGE_ERROR_NOT_ENOUGH_MEMORY;
                ok = false;
                break;
            }
            if (!ReadWithinImage(fileStart, buffer.data(), uint32_t(buffer.size())) ||
                !WriteWithinImage(holeStart, buffer.data(), uint32_t(buffer.size()), diskEnd)) {
                ok = false;  // error 7 or 8 from the transfer
                break;
            }
        }
        std::memcpy(tmp, rec, kRecordSize);
        std::memcpy(rec, next, kRecordSize);
        std::memcpy(next, tmp, kRecordSize);
        // The file now starts where the hole started and the hole follows
        // it. An empty file or a directory owns no block; it too takes the
        // hole's start, so the records stay in block order and the end
        // record built from the last of them is right.
        SetRecWord(rec, 16, holeStart);
        SetRecWord(next, 16, uint16_t(holeStart + fileLen));
        ++j;
    }
    // The catalogue goes out as far as the squeeze got: every finished step
    // left it consistent, since a record moves only after its data.
    const IMAGE_ERROR_NUMBER error = m_nLastError;
    const bool saved = SaveCatalog();
    if (!ok) m_nLastError = error;
    return ok && saved;
}

// --- directories (MKDOS, AO-DOS, NORD) ---

bool CBKFloppyImage_RecordTable::CheckDirectoryRecord(BKCatalogEntry& entry) {
    if (!(entry.flags & FS_ATTR_DIR)) return false;
    EncodeEntry(entry, false);
    return FindByName(entry.raw.data(), false) >= 0;
}

bool CBKFloppyImage_RecordTable::MakeDirectoryRecord(BKCatalogEntry& entry) {
    if (!BeginMakeDirectory(entry)) return false;
    entry.raw[1] = uint8_t(m_nCurrentDir & m_nDirBits);
    entry.dirNumber = m_nCurrentDir;
    const int existing = FindByName(entry.raw.data(), false);
    if (existing >= 0) {
        entry.ownDirNumber = OwnDir(Slot(existing));
        m_nLastError = IMAGE_ERROR_DIR_EXISTS;
        return false;
    }
    int slot = -1;
    for (int i = 0; i < m_nSlotsInUse && i < m_nSlotCapacity; ++i)
        if (IsDeletedSlot(Slot(i)) && IsDirRecord(Slot(i))) {
            slot = i;
            break;
        }
    // At the end the record needs the slot after it for the end record.
    const bool atEnd = slot < 0;
    if (atEnd && m_nSlotsInUse + 1 >= m_nSlotCapacity) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    if (!TakeDirNumber(entry, 0)) return false;
    if (atEnd) {
        FoldHoleIntoEndRecord();
        slot = m_nSlotsInUse;
        uint8_t* end = Slot(slot + 1);
        const uint16_t start = RecWord(Slot(slot), 16), len = RecWord(Slot(slot), 18);
        std::memset(end, 0, kRecordSize);
        SetRecWord(end, 16, start);
        SetRecWord(end, 18, len);
        // As MKDOS itself does, the directory record takes the position of
        // free space as its start, so the records stay in block order and a
        // hole joined to it later keeps a true start.
        SetRecWord(entry.raw.data(), 16, start);
        ++m_nSlotsInUse;
    }
    std::memcpy(Slot(slot), entry.raw.data(), kRecordSize);
    SetCatWord(kFilesWord, uint16_t(CatWord(kFilesWord) + 1));
    const bool saved = SaveCatalog();
    --m_nFreeRecords;
    return saved;
}

bool CBKFloppyImage_RecordTable::DropDirectoryRecord(BKCatalogEntry& entry) {
    const DropStart start = BeginDropDirectory(entry);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    const uint8_t own = OwnDir(entry.raw.data());
    for (int i = 0; i < m_nSlotsInUse && i < m_nSlotCapacity; ++i)
        if (!IsDeletedSlot(Slot(i)) && HoldingDir(Slot(i)) == own) {
            m_nLastError = IMAGE_ERROR_DIR_NOT_EMPTY;
            return false;
        }
    const int slot = FindRecord(entry.raw.data());
    if (slot < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    MarkDirDeleted(Slot(slot));
    const uint16_t files = CatWord(kFilesWord);
    SetCatWord(kFilesWord, files ? uint16_t(files - 1) : 0);
    const bool saved = SaveCatalog();
    ++m_nFreeRecords;
    return saved;
}
