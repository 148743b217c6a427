/*
 * Handles NORD catalogues, whose layout depends on a version byte and on a word that says where
 * the catalogue copies lie. LoadCatalog settles the disk size, picks the copy in force, scans the
 * slots and only then works out where the data begin, because that check looks at the scanned
 * files. WriteEntryData and RemoveEntry wrap the shared table code: they note the existing
 * deletion marks first, so that SaveCatalog can give newly made ones a different form.
 */
#include "explorer/BKFloppyImage_NORD.h"

#include "explorer/NameHelpers.h"

#include <algorithm>
#include <cstring>

namespace {
// These are byte offsets into the catalogue area. The first is decimal and the others octal, so
// 042 is byte 34 and 044 is byte 36.
constexpr uint32_t kVersionByte = 10;
constexpr uint32_t kSizeFromImageWord = 026;
constexpr uint32_t kDensityWord = 042;
constexpr uint32_t kPlaceWord = 044;
}  // namespace

CBKFloppyImage_Nord::CBKFloppyImage_Nord(const DiskProbeResult& info)
    : CBKFloppyImage_RecordTable(info, kCatalogBlocks, kCapacity) {}

// Bit 7 of byte 0 marks a removed record, and a directory keeps its number in that byte, so
// numbers must stay clear of the bit.
void CBKFloppyImage_Nord::OnImageOpened() { LimitDirNumbersTo126(); }

// Three forms end the table: zero status with an empty name, 0377 0377 followed by "-?", and 0377
// with the last three words all ones. Other records with 0377 are deletions, and the scan goes on
// past them.
bool CBKFloppyImage_Nord::IsEndRecord(const uint8_t* rec) {
    if (rec[0] == 0 && rec[2] == 0) return true;
    if (rec[0] != 0377) return false;
    if (rec[1] == 0377 && rec[2] == '-' && rec[3] == '?') return true;
    return RecWord(rec, 18) == 0177777 && RecWord(rec, 20) == 0177777 && RecWord(rec, 22) == 0177777;
}

void CBKFloppyImage_Nord::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    if (entry.flags & FS_ATTR_DIR) {
        WideToBKName(TruncateKeepLast(entry.name, 13), rec + 3, 13);
        rec[2] = 0177;
        if (!renameOnly) {
            rec[0] = uint8_t(entry.ownDirNumber);
            rec[1] = uint8_t(m_nCurrentDir);
        }
        return;
    }
    EncodeFileName(entry.name, rec + 2);
    SetRecWord(rec, 20, uint16_t(entry.loadAddress));
    if (renameOnly) return;
    // The two flags are separate bits, so a file that is both protected and read-only gets 5.
    rec[0] = uint8_t(((entry.flags & FS_ATTR_PROTECTED) ? 1 : 0) | ((entry.flags & FS_ATTR_READONLY) ? 4 : 0));
    rec[1] = uint8_t(entry.dirNumber);
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    SetRecWord(rec, 18, uint16_t(BlocksForBytes(size)));
    SetRecWord(rec, 22, uint16_t(size));
}

void CBKFloppyImage_Nord::DecodeEntry(BKCatalogEntry& entry) {
    uint8_t* rec = entry.raw.data();
    entry.flags = 0;
    entry.ownDirNumber = 0;
    entry.loadAddress = RecWord(rec, 20);
    entry.startBlock = RecWord(rec, 16);
    // Directories are handled before the status bits are read, because their byte 0 is a number:
    // directory 2 would otherwise pass for a bad area and directory 4 for a read-only file.
    if (rec[2] == 0177) {
        entry.flags = FS_ATTR_DIR;
        entry.recordType = FS_RECORD_DIR;
        entry.name = NameText(rec + 3, 13);
        entry.dirNumber = rec[1];
        entry.ownDirNumber = rec[0];
        entry.blocks = 0;
        MarkIfLink(entry, RecWord(rec, 20));
        // A removed directory is neither marked nor walked as a live one.
        if (rec[0] & 0200) entry.flags |= FS_ATTR_DELETED;
        entry.size = RecordSize(rec);
        return;
    }
    if (rec[0] & 0200) {
        entry.flags |= FS_ATTR_DELETED;
    } else if (rec[0] & 2) {
        entry.flags |= FS_ATTR_BAD;
        if (rec[2] == 0) WideToBKName(L"BAD", rec + 2, 14);
    }
    // Bit 0, 3 or 6 is enough to count as protected; EncodeEntry writes only bit 0.
    if (rec[0] & 0111) entry.flags |= FS_ATTR_PROTECTED;
    if (rec[0] & 4) entry.flags |= FS_ATTR_READONLY;
    entry.recordType = FS_RECORD_FILE;
    // A removed file is listed under directory 1, the number RewriteNewMarks stores with its mark.
    entry.dirNumber = (rec[0] & 0200) ? 1 : rec[1];
    entry.blocks = RecWord(rec, 18);
    entry.name = NameText(rec + 2, 14);
    entry.size = RecordSize(rec);
    // A logical disk has no status of its own and is known by a name that starts with a capital
    // Latin letter and a colon. Its size comes from the block count, so 100 blocks give 51200
    // bytes.
    if (entry.name.size() >= 2 && entry.name[0] >= L'A' && entry.name[0] <= L'Z' && entry.name[1] == L':') {
        entry.flags |= FS_ATTR_LOGDISK;
        entry.recordType = FS_RECORD_LOGDISK;
        entry.size = entry.blocks * 512;
    }
}

// Block 0 is left out only when bit 1 is set and bit 0 is clear: a word of 2 skips it, while 0, 1
// and 3 write it.
bool CBKFloppyImage_Nord::WritesBlock0() const { return (m_nPlaceWord & 1) || !(m_nPlaceWord & 2); }

bool CBKFloppyImage_Nord::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!ReadCatalogArea()) return false;
    m_nVersion = m_Cat[kVersionByte] == '3' ? 30 : 20;
    m_nPlaceWord = CatWord(kPlaceWord);
    const uint32_t image = ImageDeviceBlocks();
    uint32_t size = CatWord(kDiskSizeWord);
    // A size word of 0 or from 32767 up is not believed, and the density word supplies the size
    // instead. An unknown density leaves the value to the next step.
    if (size == 0 || size >= 32767) {
        switch (CatWord(kDensityWord)) {
        case 0: size = 1600; break;
        case 1:
        case 2: size = 800; break;
        case 3: size = 400; break;
        default: break;
        }
    }
    // A nonzero word here makes the image length decide alone. Otherwise the larger value wins:
    // density 1 gives 800 blocks, but an image of 1600 makes it 1600.
    size = CatWord(kSizeFromImageWord) != 0 ? image : std::max(size, image);
    uint32_t system = 0;
    // Counts the blocks the catalogue takes: 10 for a single copy before version 3, 20 in the
    // other known cases.
    switch (m_nPlaceWord) {
    case 0:
    case 1: system = m_nVersion == 30 ? 20 : 10; break;
    case 2:
    case 3: system = 20; break;
    default: break;
    }
    if (m_nPlaceWord == 2) {
        // The catalogue in force is the copy in blocks 10-19.
        std::fill(m_Cat.begin(), m_Cat.end(), 0);
        if (!ReadWithinImage(kCatalogBlocks, m_Cat.data(), uint32_t(m_Cat.size()))) return false;
    }
    // This runs before the size word is replaced below, so it still sees the value read from the
    // disk. The first data block is likewise taken from the copy in force.
    NoteDiskWords();
    const uint32_t firstWord = CatWord(kFirstDataWord);
    SetCatWord(kDiskSizeWord, uint16_t(std::min<uint32_t>(size, 0xFFFF)));

    const int files = CatWord(kFilesWord);
    int live = 0, slot = 0;
    int64_t used = 0;
    for (; slot < kCapacity; ++slot) {
        const uint8_t* rec = Slot(slot);
        if (IsEndRecord(rec)) break;
        // Version 3 also stops at the files word; earlier ones rely on the end record alone.
        if (m_nVersion == 30 && live >= files) break;
        // Byte 0 of a directory record is its number: only bit 7 removes it.
        if (m_nVersion != 30 || !(rec[0] & (IsDirRecord(rec) ? 0200 : 0202))) ++live;
        ListSlot(slot, used);
    }
    // NoFileBelow scans up to this count, so it has to be set before the first data block is
    // chosen.
    m_nSlotsInUse = slot;
    m_nCatalogRecords = kCapacity;
    m_nFreeRecords = kCapacity - live;
    // Word 0470 is the first data block. The NORD system itself may lie in
    // the blocks before it (NORDBK10: the data from block 100), which no
    // record claims and which are not free. A value beyond the catalogue's
    // 40 blocks counts when it lies inside the disk and no file starts
    // before it; otherwise the word holds something else and the data
    // start right after the catalogue.
    uint32_t first = firstWord;
    // A word of 24 is kept and 0 becomes 20. A word of 100 on a 1600-block disk is kept if no file
    // starts below block 100, which leaves 1500 data blocks; with a file at block 50 it becomes
    // 20.
    if (first == 0 || first > 40) first = first > 40 && first < size && NoFileBelow(first) ? first : 20;
    m_nFirstDataBlock = int32_t(first);
    if (first > 40) system = std::max(system, first);
    m_nDataBlocks = int32_t(size > system ? size - system : 0);
    SetFreeBlocks(used);
    return true;
}

// Removed records, directories and empty files are passed over, since their start blocks say
// nothing about where data lie.
bool CBKFloppyImage_Nord::NoFileBelow(uint32_t block) const {
    for (int i = 0; i < m_nSlotsInUse; ++i) {
        const uint8_t* rec = Slot(i);
        if (!IsDeletedSlot(rec) && !IsDirRecord(rec) && RecWord(rec, 18) != 0 && RecWord(rec, 16) < block)
            return false;
    }
    return true;
}

bool CBKFloppyImage_Nord::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    // The marks are changed in m_Cat before any copy is written, so each copy gets the same
    // records.
    if (m_bRewriteMarks) RewriteNewMarks();
    // Word 044 names block 0, block 10 or both. A value that names neither
    // would leave every change unsaved; the catalogue then goes back where
    // it was read from.
    return WriteCatalogCopies(WritesBlock0(), WritesBlock10());
}

// Keeps the full bytes of each record marked 0377 0377 before a change, including the slot just
// past the used ones, and arms the rewrite for the save that follows.
void CBKFloppyImage_Nord::NoteDeletedMarks() {
    m_OldMarks.clear();
    for (int i = 0; i <= m_nSlotsInUse && i < kCapacity; ++i) {
        const uint8_t* rec = Slot(i);
        if (rec[0] == 0377 && rec[1] == 0377) {
            std::array<uint8_t, 24> r;
            std::memcpy(r.data(), rec, kRecordSize);
            m_OldMarks.push_back(r);
        }
    }
    m_bRewriteMarks = true;
}

void CBKFloppyImage_Nord::RewriteNewMarks() {
    for (int i = 0; i <= m_nSlotsInUse && i < kCapacity; ++i) {
        uint8_t* rec = Slot(i);
        // End records stay as they are: IsEndRecord needs their 0377 and would no longer recognise
        // them.
        if (rec[0] != 0377 || rec[1] != 0377 || IsEndRecord(rec)) continue;
        // Whole records are compared, not slot positions, so an old hole is still known after the
        // table has shifted. One whose start or length changed counts as new.
        const bool old = std::any_of(m_OldMarks.begin(), m_OldMarks.end(), [&](const std::array<uint8_t, 24>& r) {
            return std::memcmp(r.data(), rec, kRecordSize) == 0;
        });
        if (!old) {
            // 0375 still has bit 7 set, so the record remains deleted for DecodeEntry and
            // FindByName.
            rec[0] = 0375;
            rec[1] = 1;
        }
    }
}

bool CBKFloppyImage_Nord::WriteEntryData(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) {
    NoteDeletedMarks();
    const bool ok = CBKFloppyImage_RecordTable::WriteEntryData(entry, data, squeeze);
    // The rewrite is limited to saves made inside the base call and is switched off whether or not
    // it succeeded.
    m_bRewriteMarks = false;
    return ok;
}

bool CBKFloppyImage_Nord::RemoveEntry(BKCatalogEntry& entry, bool force) {
    NoteDeletedMarks();
    const bool ok = CBKFloppyImage_RecordTable::RemoveEntry(entry, force);
    m_bRewriteMarks = false;
    return ok;
}

bool CBKFloppyImage_Nord::EnterDirectory(BKCatalogEntry& entry) {
    if (CBKFloppyImage_Prototype::EnterDirectory(entry)) return true;
    if ((entry.flags & FS_ATTR_LOGDISK) && entry.recordType == FS_RECORD_LOGDISK) {
        // The base class has just refused the entry, so any error it left is cleared before a
        // logical disk is accepted.
        m_nLastError = IMAGE_ERROR_OK;
        return true;
    }
    return false;
}

int CBKFloppyImage_Nord::FindByName(const uint8_t* raw, bool strict) const {
    for (int i = 0; i < m_nSlotsInUse && i < kCapacity; ++i) {
        const uint8_t* rec = Slot(i);
        if ((rec[0] & 0200) || rec[1] != uint8_t(m_nCurrentDir)) continue;
        if (std::memcmp(rec + 2, raw + 2, 14) != 0) continue;
        // The directory in byte 1 has already been matched with the current one. A strict search
        // also compares the number in byte 0 for a directory, or the parent stored in `raw` for a
        // file.
        if (strict && (raw[2] == 0177 ? rec[0] != raw[0] : rec[1] != raw[1])) continue;
        return i;
    }
    return -1;
}

// Only a byte 0 of exactly 2 is held back, and force overrides that. The error is set here so that
// the refusal has a reason.
bool CBKFloppyImage_Nord::MayRemove(const uint8_t* rec, bool force) {
    if (rec[0] == 2 && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    return true;
}

bool CBKFloppyImage_Nord::CheckDirectory(BKCatalogEntry& entry) { return CheckDirectoryRecord(entry); }
bool CBKFloppyImage_Nord::MakeDirectory(BKCatalogEntry& entry) { return MakeDirectoryRecord(entry); }
bool CBKFloppyImage_Nord::DropDirectory(BKCatalogEntry& entry) { return DropDirectoryRecord(entry); }
