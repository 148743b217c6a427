/*
 * Keeps the whole CSIDOS catalogue in memory as a list of 20-byte records and works on that list.
 * LoadDirectory fills it from the catalogue blocks, and LoadCatalog shows the part that belongs to
 * the current directory. Adding, removing, renaming and the directory calls find a record, change
 * it in the list and write the whole catalogue back. Free areas are records too: a new file takes
 * one that is large enough or asks for a squeeze, which moves files down and gathers the free
 * space behind them.
 */
#include "explorer/BKFloppyImage_CSIDOS3.h"

#include "explorer/FormatWide.h"
#include "explorer/NameHelpers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A live status is the number of the directory holding the record plus 1, so 1 is the root and 200
// is directory 199.
bool IsLive(uint8_t status) { return status >= 1 && status <= 200; }
bool IsFreeOrDeleted(uint8_t status) {
    return status == CBKFloppyImage_Csidos3::kStatusHole || status == CBKFloppyImage_Csidos3::kStatusDeleted;
}

// The last dot divides the name: "a.b.c" gives "a.b" and "c". A name whose only dot comes first,
// such as ".cfg", is all stem.
void SplitName(const std::wstring& name, std::wstring& stem, std::wstring& ext) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) {
        stem = name;
        ext.clear();
    } else {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

}  // namespace

CBKFloppyImage_Csidos3::CBKFloppyImage_Csidos3(const DiskProbeResult& info) : CBKFloppyImage_Prototype(info) {
    m_bCanAdd = m_bCanDelete = m_bCanRename = m_bCanChangeAddr = true;
}

// --- record helpers ---

bool CBKFloppyImage_Csidos3::IsDirectoryRecord(const uint8_t* rec) { return RecWord(rec, 10) == 0 && RecWord(rec, 14) == 0; }

// Bit 7 of byte 13 says that word 18 counts blocks instead of bytes. A directory numbered 127 or
// more has that bit set as part of its number, which does no harm while its word 18 is 0.
uint32_t CBKFloppyImage_Csidos3::RecordBytes(const uint8_t* rec) const {
    return (rec[13] & 0200) ? uint32_t(RecWord(rec, 18)) * 512 : RecWord(rec, 18);
}

// Lengths up to 65535 are exact. Longer ones round up to blocks, so 70000 bytes become 137 blocks
// and read back as 70144. The other bits of byte 13 stay as they are, which lets a caller put the
// page codes there first.
void CBKFloppyImage_Csidos3::SetRecordLength(uint8_t* rec, uint32_t bytes) {
    if (bytes <= 0xFFFF) {
        SetRecWord(rec, 18, uint16_t(bytes));
        rec[13] &= 0177;
    } else {
        SetRecWord(rec, 18, uint16_t(std::min<uint32_t>((bytes + 511) / 512, 0xFFFF)));
        rec[13] |= 0200;
    }
}

// Compares in the unit the record uses, so a file still equals its own rounded record: 70000 bytes
// are wanted as 137 blocks. The result is 1 when the record is the longer one, -1 when it is the
// shorter.
int CBKFloppyImage_Csidos3::CompareLength(const uint8_t* rec, uint32_t bytes) const {
    const uint32_t have = RecWord(rec, 18);
    const uint32_t want = (rec[13] & 0200) ? (bytes + 511) / 512 : bytes;
    return have > want ? 1 : have == want ? 0 : -1;
}

// Cuts a suffix such as "#5!1" off the name and packs it into byte 13: the second page code in
// bits 0-2, the BK11 flag in bit 3, the first page code in bits 4-6. Without a suffix the result
// is 1 + 8 + 80 = 89. AddExtractSuffix writes the same form, so a file that was extracted and
// added again keeps its pages.
uint8_t CBKFloppyImage_Csidos3::TakePageSuffix(std::wstring& name) {
    int code0 = 5, code1 = 1;
    bool bk11 = true;
    // The suffix sits in the extension; a name without one (which the
    // extraction gives a suffix all the same) carries it at its end.
    const size_t dot = name.rfind(L'.');
    const size_t hash = name.rfind(L'#');
    const bool inExtension = dot == std::wstring::npos ? hash != std::wstring::npos && hash > 0
                                                       : hash != std::wstring::npos && hash > dot;
    // Three characters must follow the '#'; a shorter tail stays part of the name. A character
    // that is no digit from 0 to 7 leaves the default code for its page.
    if (inExtension && name.size() - hash - 1 > 2) {
        const std::wstring suffix = name.substr(hash + 1);
        name.erase(hash);
        if (suffix[0] >= L'0' && suffix[0] <= L'7') code0 = kPageToCode[suffix[0] - L'0'];
        bk11 = suffix[1] != L'-';
        if (suffix[2] >= L'0' && suffix[2] <= L'7') code1 = kPageToCode[suffix[2] - L'0'];
    }
    return uint8_t(code1 + (bk11 ? 8 : 0) + 16 * code0);
}

// --- records and the catalogue record ---

void CBKFloppyImage_Csidos3::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, 20)) return;
    uint8_t* rec = entry.raw.data();
    const bool dir = (entry.flags & FS_ATTR_DIR) != 0;
    std::wstring stem, ext;
    SplitName(entry.name, stem, ext);
    WideToBKName(TruncateKeepLast(LowerRu(stem), 8), rec + 2, 8);
    // Zero bytes here and a zero word 14 together make IsDirectoryRecord true, so a directory gets
    // plain zeros in place of an encoded extension.
    if (dir)
        std::memset(rec + 10, 0, 3);
    else
        WideToBKName(TruncateKeepLast(LowerRu(ext), 3), rec + 10, 3);
    SetRecWord(rec, 16, dir ? 0 : uint16_t(entry.loadAddress));
    // A rename ends here: the status, byte 13, the start and the length still describe the area on
    // the disk and must not change.
    if (renameOnly) return;
    rec[1] = (entry.flags & FS_ATTR_PROTECTED) ? 0200 : 0;
    // The 1 added keeps the root's records from having status 0, which would end the catalogue at
    // that place.
    rec[0] = uint8_t(entry.dirNumber + 1);
    if (dir) {
        SetRecWord(rec, 14, 0);
        SetRecWord(rec, 18, 0);
        rec[13] = uint8_t(entry.ownDirNumber + 1);
    } else {
        // Byte 13 goes in before the length, because SetRecordLength then sets or clears its bit 7
        // to suit the size.
        rec[13] = uint8_t(entry.extra);
        SetRecWord(rec, 14, uint16_t(entry.startBlock));
        SetRecordLength(rec, uint32_t(std::max(entry.size, 0)));
    }
}

void CBKFloppyImage_Csidos3::DecodeEntry(BKCatalogEntry& entry) {
    uint8_t* rec = entry.raw.data();
    const uint8_t status = rec[0];
    entry.flags = 0;
    entry.dirNumber = 0;
    // Such records have no name of their own. The label goes into the entry's raw bytes, so the
    // record in m_Records is not touched.
    if (status == kStatusHole || status == kStatusNoDir) {
        std::memset(rec + 2, 0, 11);
        WideToBKName(status == kStatusHole ? L"HOLE" : L"NONE", rec + 2, 4);
    } else if (status == kStatusDeleted) {
        entry.flags |= FS_ATTR_DELETED;
    } else if (status == kStatusBad) {
        entry.flags |= FS_ATTR_BAD;
        if (rec[2] == 0) WideToBKName(L"BAD", rec + 2, 3);
    } else if (IsLive(status)) {
        entry.dirNumber = status - 1;
    }
    const std::wstring name = TrimSpaces(BKNameToWide(rec + 2, 8, m_pBKCharTable));
    if (IsDirectoryRecord(rec)) {
        entry.flags |= FS_ATTR_DIR;
        entry.recordType = FS_RECORD_DIR;
        entry.name = name;
        entry.ownDirNumber = rec[13] - 1;
        entry.extra = 0;
        MarkIfLink(entry, RecWord(rec, 16));
    } else {
        entry.recordType = FS_RECORD_FILE;
        const std::wstring ext = TrimSpaces(BKNameToWide(rec + 10, 3, m_pBKCharTable));
        entry.name = ext.empty() ? name : name + L"." + ext;
        entry.ownDirNumber = 0;
        // The whole byte is kept, page codes and length unit together, so that EncodeEntry can put
        // it back.
        entry.extra = rec[13];
    }
    if (rec[1] & 0200) entry.flags |= FS_ATTR_PROTECTED;
    entry.loadAddress = RecWord(rec, 16);
    // A length in blocks gives a size rounded up to a multiple of 512: 128 blocks read as 65536
    // bytes.
    if (rec[13] & 0200) {
        entry.size = int32_t(RecWord(rec, 18)) * 512;
        entry.blocks = RecWord(rec, 18);
    } else {
        entry.size = RecWord(rec, 18);
        entry.blocks = int32_t(BlocksForBytes(uint32_t(entry.size)));
    }
    entry.startBlock = RecWord(rec, 14);
}

std::wstring CBKFloppyImage_Csidos3::ExtraColumnText(const BKCatalogEntry& entry) const {
    if (entry.rawLength < 20 || (entry.flags & FS_ATTR_DIR)) return {};
    const uint8_t* rec = entry.raw.data();
    const uint8_t info = rec[13];
    // No text appears where byte 13 is 0, or where start, address and length are all 0.
    if (info == 0 || (RecWord(rec, 14) == 0 && RecWord(rec, 16) == 0 && RecWord(rec, 18) == 0)) return {};
    return FormatWide(L"%s; %d:%d", (info & 010) ? L"БК11" : L"БК10", kCodeToPage[(info >> 4) & 7],
                      kCodeToPage[info & 7]);
}

void CBKFloppyImage_Csidos3::AddExtractSuffix(const BKCatalogEntry& entry, std::wstring& hostName) const {
    if (entry.recordType != FS_RECORD_FILE) return;
    // The codes are turned back into page numbers, the reverse of the table TakePageSuffix uses;
    // '!' stands for a set bit 3 and '-' for a clear one.
    const uint8_t info = uint8_t(entry.extra);
    hostName += FormatWide(L"#%d%c%d", kCodeToPage[(info >> 4) & 7], (info & 010) ? L'!' : L'-',
                           kCodeToPage[info & 7]);
}

// --- catalogue ---

bool CBKFloppyImage_Csidos3::LoadDirectory() {
    m_Records.clear();
    int counted = 0;
    int64_t used = 0;
    bool ended = false;
    for (uint32_t block = kFirstCatalogBlock; block <= kLastCatalogBlock && !ended; ++block) {
        if (!ReadWithinImage(block, m_BlockBuffer.data(), 512)) return false;
        // The 12 header bytes of the first block are kept as read, because SaveDirectory writes
        // them back unchanged.
        if (block == kFirstCatalogBlock) std::memcpy(m_Header.data(), m_BlockBuffer.data(), 12);
        for (int i = 0; i < kRecordsPerBlock; ++i) {
            Record r;
            std::memcpy(r.data(), m_BlockBuffer.data() + 12 + i * 20, 20);
            // Status 0 ends the whole catalogue, not just this block, so nothing behind it is
            // read.
            if (r[0] == 0) {
                ended = true;
                break;
            }
            m_Records.push_back(r);
            // Records up to kStatusBad count as taken. Those with start block 0, such as
            // directories, add no used blocks.
            if (r[0] >= 1 && r[0] <= kStatusBad) {
                ++counted;
                if (RecWord(r.data(), 14) != 0) used += RecordBlocks(r.data());
            }
        }
    }
    m_nCatalogRecords = kMaxRecords;
    m_nFreeRecords = kMaxRecords - counted;
    // Blocks 0-9 lie before the data area: a disk of 1600 blocks has 1590 for files.
    m_nDataBlocks = int32_t(DiskBlocks()) - 10;
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    m_nFirstDataBlock = 10;
    return true;
}

bool CBKFloppyImage_Csidos3::SaveDirectory() {
    // Eight blocks hold 200 records; the block after them is file data.
    if (m_Records.size() > size_t(kMaxRecords)) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    size_t index = 0;
    for (uint32_t block = kFirstCatalogBlock; block <= kLastCatalogBlock; ++block) {
        // The buffer starts as zeros, so the first place left over already reads as the end of the
        // catalogue. With exactly 25 records the first block is full, and a second one without
        // records is written to end the list.
        std::array<uint8_t, 512> buf{};
        if (block == kFirstCatalogBlock)
            std::memcpy(buf.data(), m_Header.data(), 12);
        else
            SetRecWord(buf.data(), 0, uint16_t(block));
        int placed = 0;
        for (; placed < kRecordsPerBlock && index < m_Records.size(); ++placed, ++index)
            std::memcpy(buf.data() + 12 + placed * 20, m_Records[index].data(), 20);
        if (!WriteWithinImage(block, buf.data(), 512, 0)) return false;
        // A block left with room holds the ending zero status; a full one
        // needs the next block to end the catalogue.
        if (index >= m_Records.size() && placed < kRecordsPerBlock) break;
    }
    return true;
}

bool CBKFloppyImage_Csidos3::ListedHere(uint8_t status) const {
    if (!IsLive(status)) return false;
    const int dir = status - 1;
    // The system's own folders (192 and up) have no record to enter by:
    // their files show in the root, and are handled there.
    return dir == m_nCurrentDir || (m_nCurrentDir == 0 && dir >= kFirstHiddenDir);
}

// All 20 bytes must match, so callers search with the entry as it was loaded, before EncodeEntry
// changes its raw bytes.
int CBKFloppyImage_Csidos3::FindRecord(const uint8_t* raw) const {
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (ListedHere(m_Records[i][0]) && std::memcmp(m_Records[i].data(), raw, 20) == 0) return int(i);
    return -1;
}

// The dot is put in even without an extension, which keeps "ab" with extension "c" ("ab.c") apart
// from a plain "abc" ("abc.").
std::wstring CBKFloppyImage_Csidos3::NameKey(const uint8_t* rec) const {
    return LowerRu(TrimSpaces(BKNameToWide(rec + 2, 8, m_pBKCharTable))) + L'.' +
           LowerRu(TrimSpaces(BKNameToWide(rec + 10, 3, m_pBKCharTable)));
}

int CBKFloppyImage_Csidos3::FindByName(const uint8_t* raw, bool strict) const {
    // Names are compared as the list shows them, without regard to case:
    // the explorer writes names in lower case, other tools in capitals or
    // with leading blanks, and INSULT.05 and insult.05 are one file.
    const std::wstring key = NameKey(raw);
    for (size_t i = 0; i < m_Records.size(); ++i) {
        const uint8_t* r = m_Records[i].data();
        if (!IsLive(r[0]) || r[0] - 1 != m_nCurrentDir || NameKey(r) != key) continue;
        // Strict adds the own number for a directory. For a file it adds the status, which turns
        // away a `raw` from another directory, since records outside the current one were passed
        // over above.
        if (strict) {
            if (IsDirectoryRecord(raw) ? r[13] != raw[13] : r[0] != raw[0]) continue;
        }
        return int(i);
    }
    return -1;
}

bool CBKFloppyImage_Csidos3::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!LoadDirectory()) return false;
    for (const Record& r : m_Records) {
        // Free areas and dropped directories stay in m_Records for later use but are not shown.
        if (r[0] == kStatusHole || r[0] == kStatusNoDir) continue;
        BKCatalogEntry e;
        std::memcpy(e.raw.data(), r.data(), 20);
        e.rawLength = 20;
        DecodeEntry(e);
        // A repeated directory number sets the error but does not stop the load, so the rest of
        // the disk can still be listed.
        if ((e.flags & FS_ATTR_DIR) && !(e.flags & FS_ATTR_DELETED) && !MarkDirNumber(e.ownDirNumber))
            m_nLastError = IMAGE_ERROR_DUP_DIR_NUMBER;
        if (e.dirNumber == m_nCurrentDir) {
            // Files of the system folders are shown in the root with the hidden flag, so the user
            // can tell them from the root's own files.
            m_Catalog.push_back(std::move(e));
        } else if (ListedHere(r[0])) {
            e.flags |= FS_ATTR_HIDDEN;
            m_Catalog.push_back(std::move(e));
        }
    }
    return true;
}

bool CBKFloppyImage_Csidos3::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    return SaveDirectory();
}

// --- files ---

bool CBKFloppyImage_Csidos3::AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) {
    // The suffix comes off before encoding; otherwise it would land in the stored extension and
    // byte 13 would lack the page codes.
    entry.extra = TakePageSuffix(entry.name);
    EncodeEntry(entry, false);
    uint8_t* rec = entry.raw.data();
    entry.dirNumber = m_nCurrentDir;
    rec[0] = uint8_t(m_nCurrentDir + 1);
    const uint32_t size = uint32_t(std::max(entry.size, 0));
    const uint32_t needed = BlocksForBytes(size);
    // The length word holds at most 65535 blocks.
    if (m_nFreeBlocks < int64_t(needed) || needed > 0xFFFF) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    if (m_nFreeRecords < 1) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    // On a clash the entry is filled from the record already there, so the caller learns which
    // file is in the way.
    if (const int found = FindByName(rec, true); found >= 0) {
        m_nLastError = IMAGE_ERROR_FILE_EXISTS;
        std::memcpy(rec, m_Records[size_t(found)].data(), 20);
        DecodeEntry(entry);
        return false;
    }
    int at = -1;
    // Free areas are tried before deleted files, so the space of a deleted file is taken only when
    // no free area is large enough. Within each kind the first fit in catalogue order wins.
    for (uint8_t wanted : {kStatusHole, kStatusDeleted}) {
        for (size_t i = 0; i < m_Records.size() && at < 0; ++i)
            if (m_Records[i][0] == wanted && RecordBytes(m_Records[i].data()) >= size) at = int(i);
        if (at >= 0) break;
    }
    // Enough blocks are free in total, but no single area holds the file. The flag tells the
    // caller that a squeeze may help.
    if (at < 0) {
        m_nLastError = IMAGE_ERROR_NEED_SQUEEZE;
        squeeze = true;
        return false;
    }
    Record chosen = m_Records[size_t(at)];
    const uint16_t start = RecWord(chosen.data(), 14);
    SetRecWord(rec, 14, start);
    entry.startBlock = start;
    const uint32_t room = RecordBlocks(chosen.data());
    Record fresh;
    std::memcpy(fresh.data(), rec, 20);
    // The area is split: 10 blocks from block 100 with 3 needed give the file 100-102 and leave a
    // free area of 7 blocks from 103. The new record goes right behind the file, which keeps the
    // two in block order.
    if (room > needed) {
        // A split adds one record. At most 198 may be stored before it, so the list stays below
        // its limit of 200.
        if (m_Records.size() > size_t(kMaxRecords - 2)) {
            m_nLastError = IMAGE_ERROR_CATALOG_FULL;
            squeeze = true;
            return false;
        }
        Record rest{};
        rest[0] = kStatusHole;
        SetRecWord(rest.data(), 14, uint16_t(start + needed));
        SetRecordLength(rest.data(), (room - needed) * 512);
        m_Records[size_t(at)] = fresh;
        m_Records.insert(m_Records.begin() + at + 1, rest);
    } else {
        m_Records[size_t(at)] = fresh;
    }
    // An empty file writes nothing: the area it takes may have no blocks
    // of its own (its start is then the next file's first block).
    if (!WriteFileData(start, data, size, DiskBlocks())) return false;
    // The catalogue is written after the data, so a failed data write leaves the one on the disk
    // as it was.
    const bool ok = SaveCatalog();
    m_nFreeRecords -= 1;
    m_nFreeBlocks -= int32_t(needed);
    return ok;
}

bool CBKFloppyImage_Csidos3::RemoveEntry(BKCatalogEntry& entry, bool force) {
    const DropStart start = BeginRemoveEntry(entry, FS_ATTR_DIR | FS_ATTR_LINK);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    const int found = FindRecord(entry.raw.data());
    if (found < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    Record& r = m_Records[size_t(found)];
    if ((r[1] & 0200) && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    // Only the status changes. Start and length stay, so AddNewEntry or Squeeze can use the area
    // again, but the number of the directory that held the file is lost.
    r[0] = kStatusDeleted;
    const bool ok = SaveCatalog();
    m_nFreeRecords += 1;
    m_nFreeBlocks += int32_t(BlocksForBytes(uint32_t(std::max(entry.size, 0))));
    return ok;
}

bool CBKFloppyImage_Csidos3::UpdateEntry(BKCatalogEntry& entry) {
    // The record must be found before the encoding below, which changes the bytes FindRecord
    // compares. Afterwards the entry and the stored record are equal again.
    const int found = FindRecord(entry.raw.data());
    if (found < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    EncodeEntry(entry, true);
    std::memcpy(m_Records[size_t(found)].data(), entry.raw.data(), 20);
    return SaveCatalog();
}

// --- directories ---

bool CBKFloppyImage_Csidos3::CheckDirectory(BKCatalogEntry& entry) {
    if (!(entry.flags & FS_ATTR_DIR)) return false;
    EncodeEntry(entry, false);
    return FindByName(entry.raw.data(), false) >= 0;
}

bool CBKFloppyImage_Csidos3::MakeDirectory(BKCatalogEntry& entry) {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    if (m_nFreeRecords < 1) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    if (!(entry.flags & FS_ATTR_DIR)) {
        m_nLastError = IMAGE_ERROR_NOT_A_DIR;
        return false;
    }
    entry.extra = 0;
    EncodeEntry(entry, false);
    uint8_t* rec = entry.raw.data();
    entry.dirNumber = m_nCurrentDir;
    rec[0] = uint8_t(m_nCurrentDir + 1);
    if (const int found = FindByName(rec, false); found >= 0) {
        m_nLastError = IMAGE_ERROR_DIR_EXISTS;
        entry.ownDirNumber = m_Records[size_t(found)][13] - 1;
        return false;
    }
    // A dropped directory's record is taken first, since that needs no new place in the list.
    int reuse = -1;
    for (size_t i = 0; i < m_Records.size() && reuse < 0; ++i)
        if (m_Records[i][0] == kStatusNoDir) reuse = int(i);
    // The free-record count may disagree with the records stored (free
    // areas and deleted files take places too): never a 201st record.
    if (reuse < 0 && m_Records.size() >= size_t(kMaxRecords)) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    // 0 is the root's number and so can mean that no number is left.
    const int number = FindFreeDirNumber();
    if (number == 0) {
        m_nLastError = IMAGE_ERROR_NO_DIR_NUMBERS;
        return false;
    }
    rec[13] = uint8_t(number + 1);
    entry.ownDirNumber = number;
    Record fresh;
    std::memcpy(fresh.data(), rec, 20);
    // Without a record to reuse, the new one goes in before the last, so a free area that ends the
    // catalogue stays at its end.
    if (reuse >= 0)
        m_Records[size_t(reuse)] = fresh;
    else if (m_Records.empty())
        m_Records.push_back(fresh);
    else
        m_Records.insert(m_Records.end() - 1, fresh);
    const bool ok = SaveCatalog();
    m_nFreeRecords -= 1;
    return ok;
}

bool CBKFloppyImage_Csidos3::DropDirectory(BKCatalogEntry& entry) {
    const DropStart start = BeginDropDirectory(entry);
    if (start != DropStart::Go) return start == DropStart::AlreadyGone;
    // Byte 13 is the directory's number plus 1, the same form as the status of the records inside,
    // so the two compare directly: directory 5 has 6 in byte 13 and its files have status 6.
    // Deleted files no longer carry that status and do not keep the directory from being dropped.
    const uint8_t own = entry.raw[13];
    for (const Record& r : m_Records)
        if (IsLive(r[0]) && r[0] == own) {
            m_nLastError = IMAGE_ERROR_DIR_NOT_EMPTY;
            return false;
        }
    const int found = FindRecord(entry.raw.data());
    if (found < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    // The record remains as a place for MakeDirectory to reuse, until a squeeze erases it.
    m_Records[size_t(found)][0] = kStatusNoDir;
    const bool ok = SaveCatalog();
    m_nFreeRecords += 1;
    return ok;
}

// m_nWalkPos is the index in m_Records where the next call goes on, so records must not be
// inserted or erased during a walk. Only live records of the current directory match; deleted
// files and free areas are passed over.
bool CBKFloppyImage_Csidos3::NextInWalk(BKCatalogEntry& entry) {
    entry.Clear();
    for (size_t i = size_t(std::max(m_nWalkPos, 0)); i < m_Records.size(); ++i) {
        if (m_Records[i][0] == m_nCurrentDir + 1) {
            std::memcpy(entry.raw.data(), m_Records[i].data(), 20);
            entry.rawLength = 20;
            DecodeEntry(entry);
            m_nWalkPos = int32_t(i + 1);
            return true;
        }
    }
    return EndWalk();
}

// --- squeeze ---

void CBKFloppyImage_Csidos3::SortAreasByBlock() {
    // CSIDOS itself leaves files and free areas out of catalogue order (a
    // file written into an area freed earlier keeps its place in the
    // catalogue). The squeeze moves each file down over the free area
    // before it, so the records of files and areas go into block order
    // first; directory records keep their places. An empty file sorts
    // before a file that starts on the same block.
    std::vector<size_t> places;
    std::vector<Record> areas;
    for (size_t i = 0; i < m_Records.size(); ++i) {
        if (IsDirectoryRecord(m_Records[i].data())) continue;
        places.push_back(i);
        areas.push_back(m_Records[i]);
    }
    std::stable_sort(areas.begin(), areas.end(), [this](const Record& a, const Record& b) {
        const uint32_t sa = RecWord(a.data(), 14), sb = RecWord(b.data(), 14);
        return sa != sb ? sa < sb : RecordBlocks(a.data()) < RecordBlocks(b.data());
    });
    // The sorted records go back into the places they came from. A file at block 40, a directory
    // and a free area at 20 become the area, the directory and the file.
    for (size_t k = 0; k < places.size(); ++k) m_Records[places[k]] = areas[k];
}

bool CBKFloppyImage_Csidos3::Squeeze() {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    // Behind the catalogue, no two areas may share a block, or moving one
    // down could overwrite another: such a disk is damaged and is left as
    // it is.
    const std::deque<Record> asLoaded = m_Records;
    SortAreasByBlock();
    uint32_t end = 10;
    for (const Record& r : m_Records) {
        if (IsDirectoryRecord(r.data())) continue;
        const uint32_t start = RecWord(r.data(), 14);
        // `end` is the first block behind the areas checked so far. A file at block 10 with 5
        // blocks makes it 15, so a next start of 14 is refused, while an empty file at 15 passes
        // and leaves it at 15.
        if (start < 10 || start < end) {
            m_Records = asLoaded;
            m_nLastError = IMAGE_ERROR_FS_FORMAT;
            return false;
        }
        end = start + RecordBlocks(r.data());
    }
    bool ok = true;
    size_t i = 0;
    // Record i is the free area being carried towards the end. It grows by the free areas it meets
    // and changes places with other records, so the records before i are already settled.
    while (i < m_Records.size()) {
        const uint8_t status = m_Records[i][0];
        if (status == kStatusNoDir) {
            m_Records.erase(m_Records.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (!IsFreeOrDeleted(status)) {
            ++i;
            continue;
        }
        Record& a = m_Records[i];
        // Nothing follows, so the area becomes the final free record. Its start and length stay,
        // as does the bit giving the unit of the length; the name, the protection and the address
        // are cleared.
        if (i + 1 == m_Records.size()) {
            a[0] = kStatusHole;
            std::memset(a.data() + 1, 0, 12);
            a[13] &= 0200;
            SetRecWord(a.data(), 16, 0);
            break;
        }
        Record& next = m_Records[i + 1];
        if (IsFreeOrDeleted(next[0]) || next[0] == kStatusNoDir) {
            // Both lengths are read before the erase, which makes `a` and `next` invalid; the
            // record is then reached by its index. Areas of 3 and 4 blocks become one of 3584
            // bytes, and a dropped directory adds nothing.
            const uint32_t add = IsFreeOrDeleted(next[0]) ? RecordBlocks(next.data()) : 0;
            const uint32_t total = RecordBlocks(a.data()) * 512 + add * 512;
            m_Records.erase(m_Records.begin() + std::ptrdiff_t(i + 1));
            SetRecordLength(m_Records[i].data(), total);
            continue;
        }
        // A directory has no data to move, so the two records just change places.
        if (IsDirectoryRecord(next.data())) {
            std::swap(a, next);
            ++i;
            continue;
        }
        const uint32_t blocks = RecordBlocks(next.data());
        const uint16_t hole = RecWord(a.data(), 14);
        if (blocks != 0) {
            // The whole file is read before any of it is written, because old and new place may
            // overlap, as when 10 blocks move down by 3.
            std::vector<uint8_t> buffer;
            try {
                buffer.resize(size_t(blocks) * 512);
            } catch (const std::bad_alloc&) {
                m_nLastError = IMAGE_ERROR_NOT_ENOUGH_MEMORY;
                ok = false;
                break;
            }
            if (!ReadWithinImage(RecWord(next.data(), 14), buffer.data(), uint32_t(buffer.size())) ||
                !WriteWithinImage(hole, buffer.data(), uint32_t(buffer.size()), DiskBlocks())) {
                m_nLastError = IMAGE_ERROR_READ;
                ok = false;
                break;
            }
        }
        // An empty file takes the area's start as a moved one does, so the
        // files stay in order for the next squeeze.
        std::swap(a, next);
        // After the swap `a` is the file and `next` the free area. An area of 3 blocks at 20
        // before a file of 5 blocks at 23 leaves the file at 20 and the area at 25, its length
        // unchanged.
        SetRecWord(a.data(), 14, hole);
        SetRecWord(next.data(), 14, uint16_t(hole + blocks));
        ++i;
    }
    // The catalogue is saved even when the loop broke off: files moved before that already lie in
    // their new places, and the old records would point to the wrong blocks.
    const bool saved = SaveCatalog();
    return ok && saved;
}
