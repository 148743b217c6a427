/*
 * Browses a FAT12 disk read-only. A cursor (FirstDirRecord, then NextDirRecord) hides the
 * difference between the fixed root region and a subdirectory's cluster chain, and both
 * LoadCatalog and FindInDirectory run on it. The cursor depends on the layout and FAT that
 * LoadCatalog loads through ReadBootAndFat, and its state and buffer are shared, so one walk must
 * finish before another starts. m_nCurrentDir is 0 for the root and otherwise the directory's
 * start cluster.
 */
#include "explorer/BKFloppyImage_MSDOS.h"

#include "base/Text.h"
#include "explorer/NameHelpers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

std::wstring OemField(const uint8_t* bytes, size_t length) {
    return TrimSpaces(DecodeCodePage(CodePage::CP866, std::string_view(reinterpret_cast<const char*>(bytes), length)));
}

// The field is filled with spaces first, so a short name ends up padded ("README" becomes "README"
// and two spaces) and a long one is cut at the field's length without a terminator.
void PutOemField(const std::wstring& text, uint8_t* field, size_t length) {
    std::memset(field, ' ', length);
    const std::string bytes = EncodeCodePage(CodePage::CP866, text, '_');
    std::memcpy(field, bytes.data(), std::min(bytes.size(), length));
}

// A piece of a long file name: these attributes together mark it, and its
// size and cluster fields hold name characters.
constexpr uint8_t kAttrLongName = 0x0F;

}  // namespace

CBKFloppyImage_MSDOS::CBKFloppyImage_MSDOS(const DiskProbeResult& info) : CBKFloppyImage_FAT12(info) {}

void CBKFloppyImage_MSDOS::OnImageOpened() { m_bOwnUpEntries = true; }

void CBKFloppyImage_MSDOS::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    if (!BeginEncode(entry, renameOnly, kRecordSize)) return;
    uint8_t* rec = entry.raw.data();
    std::wstring stem, ext;
    SplitName(entry.name, stem, ext);
    PutOemField(stem, rec, 8);
    PutOemField(ext, rec + 8, 3);
    rec[11] = FlagsToFatAttr(entry.flags);
    SetRecWord(rec, 22, FatTimeOf(entry.extra));
    SetRecWord(rec, 24, FatDateOf(entry.extra));
    const uint32_t cluster = uint32_t(std::max(entry.startBlock, 0));
    // The cluster number is split over two words: 0x12345 puts 0x2345 at 26 and 1 at 20.
    // DecodeEntry joins them again.
    SetRecWord(rec, 26, uint16_t(cluster));
    SetRecWord(rec, 20, uint16_t(cluster >> 16));
    SetRecFileSize(rec, uint32_t(std::max(entry.size, 0)));
}

void CBKFloppyImage_MSDOS::DecodeEntry(BKCatalogEntry& entry) {
    // An entry that carries no raw record keeps the fields it has.
    if (!entry.rawLength) return;
    const uint8_t* rec = entry.raw.data();
    const std::wstring stem = OemField(rec, 8), ext = OemField(rec + 8, 3);
    const uint32_t cluster = (uint32_t(RecWord(rec, 20)) << 16) | RecWord(rec, 26);
    // Size and cluster are unsigned 32-bit on disk but signed in the entry; clamping keeps a
    // damaged value from turning negative.
    const uint32_t size = std::min<uint32_t>(RecFileSize(rec), INT32_MAX);
    entry.flags = 0;
    entry.dirNumber = 0;
    if (rec[11] & 0x10) {
        entry.flags = FS_ATTR_DIR;
        entry.recordType = FS_RECORD_DIR;
        entry.name = stem + ext;
        // The start cluster serves as the directory's number. A ".." record that leads to the root
        // holds cluster 0, which is also the root's number here.
        entry.ownDirNumber = int32_t(std::min<uint32_t>(cluster, INT32_MAX));
        entry.blocks = 0;
    } else {
        entry.recordType = FS_RECORD_FILE;
        entry.name = ext.empty() ? stem : stem + L"." + ext;
        entry.ownDirNumber = 0;
        entry.blocks = m_Layout.clusterSize ? int32_t(ClustersFor(size)) : 0;
    }
    if (rec[0] == kDeletedMark) {
        entry.flags |= FS_ATTR_DELETED;
        // Deletion overwrites the first byte of the name, so that letter is lost and an x stands
        // in for it.
        if (!entry.name.empty()) entry.name[0] = L'x';
    }
    entry.flags |= FatAttrToFlags(rec[11]);
    entry.loadAddress = 0;
    entry.size = int32_t(size);
    entry.startBlock = int32_t(std::min<uint32_t>(cluster, INT32_MAX));
    entry.extra = TimeOfFatDate(RecWord(rec, 24), RecWord(rec, 22));
}

// Reads the unit m_nCursorUnit names into m_DirBuffer, which FirstDirRecord must have sized. With
// 512-byte sectors, root unit 3 lies 1536 bytes past rootOffset and holds 16 records.
bool CBKFloppyImage_MSDOS::LoadCursorUnit() {
    const bool root = m_nCurrentDir == 0;
    const uint32_t bytes = root ? m_Layout.sectorSize : m_Layout.clusterSize;
    const uint64_t offset = root ? uint64_t(m_Layout.rootOffset) + uint64_t(m_nCursorUnit) * m_Layout.sectorSize
                                 : (IsDiskCluster(m_nCursorUnit) ? ClusterOffset(m_nCursorUnit) : 0);
    // The cluster is tested before the read, so the placeholder offset 0 of a bad cluster is not
    // used. A more specific error already set by the read is kept.
    if ((!root && !IsDiskCluster(m_nCursorUnit)) || !ReadAt(offset, m_DirBuffer.data(), bytes)) {
        if (m_nLastError == IMAGE_ERROR_OK) m_nLastError = IMAGE_ERROR_READ;
        m_bCursorFailed = true;
        // A failure also ends the cursor, so a further NextDirRecord returns false instead of
        // handing out stale records.
        m_bCursorEnd = true;
        return false;
    }
    m_nCursorIndex = 0;
    m_nCursorRecords = bytes / kRecordSize;
    return true;
}

// Restarts the cursor and returns the first record. The pointer leads into m_DirBuffer and holds
// only until the next unit is loaded or the walk restarts.
bool CBKFloppyImage_MSDOS::FirstDirRecord(const uint8_t*& record) {
    m_bCursorEnd = false;
    m_bCursorFailed = false;
    m_nCursorTotal = 0;
    m_nCursorSteps = 0;
    m_nCursorUnit = m_nCurrentDir == 0 ? 0 : uint32_t(m_nCurrentDir);
    // The buffer takes the larger of the two unit sizes, so it serves both root sectors and
    // clusters.
    m_DirBuffer.assign(std::max(m_Layout.clusterSize, m_Layout.sectorSize), 0);
    if (m_Layout.sectorSize == 0 || (m_nCurrentDir == 0 && m_Layout.rootRecords == 0)) {
        m_bCursorEnd = true;
        return false;
    }
    if (!LoadCursorUnit()) return false;
    return NextDirRecord(record);
}

bool CBKFloppyImage_MSDOS::NextDirRecord(const uint8_t*& record) {
    const bool root = m_nCurrentDir == 0;
    while (!m_bCursorEnd) {
        // The root ends after rootRecords records, even in the middle of a sector. A record that
        // starts with 0 is not an end here; the callers test for it.
        if (root && m_nCursorTotal >= m_Layout.rootRecords) break;
        if (m_nCursorIndex < m_nCursorRecords) {
            record = m_DirBuffer.data() + size_t(m_nCursorIndex) * kRecordSize;
            ++m_nCursorIndex;
            ++m_nCursorTotal;
            return true;
        }
        if (root) {
            ++m_nCursorUnit;
        } else {
            // A damaged FAT may lead the chain in a circle; no directory is
            // longer than the disk.
            const uint32_t next = ReadFat12(m_nCursorUnit);
            // The end-of-chain mark is not a disk cluster either, so a normal chain leaves the
            // loop here without an error.
            if (!IsDiskCluster(next) || ++m_nCursorSteps > m_Layout.clusters) break;
            m_nCursorUnit = next;
        }
        if (!LoadCursorUnit()) return false;
    }
    m_bCursorEnd = true;
    return false;
}

// False can also mean that a read failed; DirReadFailed tells the two apart. Deleted records and
// long-name pieces are passed over, because their first 11 bytes are no live name.
bool CBKFloppyImage_MSDOS::FindInDirectory(const uint8_t* raw) {
    const uint8_t* rec = nullptr;
    for (bool more = FirstDirRecord(rec); more; more = NextDirRecord(rec)) {
        // In FAT a first byte of 0 means that neither this record nor those after it were used.
        if (rec[0] == 0) break;
        if (rec[0] != kDeletedMark && rec[11] != kAttrLongName && std::memcmp(rec, raw, 11) == 0) return true;
    }
    return false;
}

bool CBKFloppyImage_MSDOS::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!ReadBootAndFat()) return false;
    uint32_t walked = 0, deleted = 0;
    int64_t used = 0;
    const uint8_t* rec = nullptr;
    for (bool more = FirstDirRecord(rec); more; more = NextDirRecord(rec)) {
        if (rec[0] == 0) break;
        // Long-name pieces are counted before they are skipped, since they occupy directory
        // records too.
        ++walked;
        if (rec[0] == kDeletedMark) ++deleted;
        if (rec[11] == kAttrLongName) continue;  // part of a long name, not a file
        BKCatalogEntry e;
        std::memcpy(e.raw.data(), rec, kRecordSize);
        e.rawLength = kRecordSize;
        DecodeEntry(e);
        // DecodeEntry cannot know which directory the record came from and sets 0, so the number
        // is filled in after it.
        e.dirNumber = m_nCurrentDir;
        if (!(e.flags & (FS_ATTR_DELETED | FS_ATTR_DIR))) used += ClustersFor(uint32_t(e.size));
        if (e.name == L".") continue;
        if (e.name == L".." && (e.flags & FS_ATTR_DIR)) e.recordType = FS_RECORD_UPLINK;
        m_Catalog.push_back(std::move(e));
    }
    if (m_nCurrentDir == 0) {
        m_nCatalogRecords = int32_t(m_Layout.rootRecords);
        // A root of 224 records with 20 walked, 5 of them deleted, has 224 - 15 = 209 free.
        m_nFreeRecords = m_nCatalogRecords - int32_t(walked - deleted);
    } else {
        // A subdirectory has no fixed size, so its capacity is the records walked and its free
        // ones are the deleted ones.
        m_nCatalogRecords = int32_t(walked);
        m_nFreeRecords = int32_t(deleted);
    }
    m_nDataBlocks = int32_t(m_nClusterLimit - kFirstCluster);
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    // After a failed read the entries found so far stay in m_Catalog, but the call reports
    // failure.
    return !m_bCursorFailed;
}

// Looks for the directory's 11 name bytes among the live records of the current directory. The
// attributes are not compared, so a file with the same name bytes matches too.
bool CBKFloppyImage_MSDOS::CheckDirectory(BKCatalogEntry& entry) {
    if (!(entry.flags & FS_ATTR_DIR)) return false;
    EncodeEntry(entry, false);
    return FindInDirectory(entry.raw.data());
}

bool CBKFloppyImage_MSDOS::BeginWalk(BKCatalogEntry& entry) {
    // The base walk starts with the layout, FAT and catalogue freshly read.
    LoadCatalog();
    return CBKFloppyImage_Prototype::BeginWalk(entry);
}

// The explorer never changes an MS-DOS disk. The failure names a reason,
// so the user is not shown "Успешно." in an error box.
bool CBKFloppyImage_MSDOS::RefuseChange() {
    m_nLastError = IsOpen() ? IMAGE_ERROR_WRITE_PROTECTED : IMAGE_ERROR_IMAGE_NOT_OPEN;
    return false;
}

bool CBKFloppyImage_MSDOS::SaveCatalog() { return RefuseChange(); }

bool CBKFloppyImage_MSDOS::AddNewEntry(BKCatalogEntry&, const uint8_t*, bool&) { return RefuseChange(); }

bool CBKFloppyImage_MSDOS::RemoveEntry(BKCatalogEntry&, bool) { return RefuseChange(); }
bool CBKFloppyImage_MSDOS::MakeDirectory(BKCatalogEntry&) { return RefuseChange(); }
bool CBKFloppyImage_MSDOS::DropDirectory(BKCatalogEntry&) { return RefuseChange(); }
bool CBKFloppyImage_MSDOS::UpdateEntry(BKCatalogEntry&) { return RefuseChange(); }
