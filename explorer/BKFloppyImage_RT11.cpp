/*
 * Keeps an RT-11 directory in memory as m_Entries, one flat list in disk order, and turns it into
 * catalogue records and back. LoadDirectory fills the list from the chained segments. Adding,
 * removing, renaming and squeezing change the list and then have SaveCatalog write it out through
 * SaveDirectory. A record holds a length but no start block, so file positions follow from the
 * order and lengths of the records before it. Free space is therefore itself a record, an empty
 * area, and dropping or reordering one record without adjusting its neighbours would shift every
 * file behind it.
 */
#include "explorer/BKFloppyImage_RT11.h"

#include "explorer/FormatWide.h"
#include "explorer/NameHelpers.h"
#include "explorer/Radix50.h"
#include "explorer/Rt11Date.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A segment takes two 512-byte blocks: five header words (10 bytes), then the entry records.
constexpr uint32_t kSegmentBytes = 1024;

// The index counts 16-bit words, not bytes; the low byte comes first whatever the host's byte
// order.
uint16_t Word(const uint8_t* p, size_t i) { return uint16_t(p[2 * i] | (p[2 * i + 1] << 8)); }
void SetWord(uint8_t* p, size_t i, uint16_t v) {
    p[2 * i] = uint8_t(v);
    p[2 * i + 1] = uint8_t(v >> 8);
}

// Sixteen slots, so that month values 13 to 15 from a damaged date word still index the table and
// show as "?13" to "?15".
const wchar_t* const kMonths[16] = {L"",    L"Янв", L"Фев", L"Мар", L"Апр", L"Май", L"Июн", L"Июл",
                                    L"Авг", L"Сен", L"Окт", L"Ноя", L"Дек", L"?13", L"?14", L"?15"};

// Splits a name at its last "." (a leading dot belongs to the stem).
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

bool IsEmptyArea(const CBKFloppyImage_RT11::Entry& e) { return (e.words[0] & CBKFloppyImage_RT11::kEmptyArea) != 0; }

}  // namespace

CBKFloppyImage_RT11::CBKFloppyImage_RT11(const DiskProbeResult& info) : CBKFloppyImage_Prototype(info) {
    m_pBKCharTable = BKCharTableGraph;
    // Changing the load address stays off: the record has no field for one, and DecodeEntry
    // reports 0.
    m_bCanAdd = true;
    m_bCanDelete = true;
    m_bCanRename = true;
}

// --- records ---

void CBKFloppyImage_RT11::EncodeEntry(BKCatalogEntry& entry, bool renameOnly) {
    // An entry that already carries its record is left alone unless it is being renamed. A rename
    // rewrites only words 1 to 3 and so keeps the status, length and date.
    if (!BeginEncode(entry, renameOnly, 14)) return;
    uint8_t* raw = entry.raw.data();
    std::wstring stem, ext;
    SplitName(entry.name, stem, ext);
    uint16_t w[3];
    Rad50Encode(TruncateKeepLast(UpperRu(stem), 6), w, 2);
    Rad50Encode(TruncateKeepLast(UpperRu(ext), 3), w + 2, 1);
    for (int i = 0; i < 3; ++i) SetWord(raw, size_t(1 + i), w[i]);
    if (renameOnly) return;
    // The length word counts whole blocks, rounded up: 1000 bytes are stored as 2.
    SetWord(raw, 4, uint16_t(BlocksForBytes(uint32_t(std::max(entry.size, 0)))));
    SetWord(raw, 6, TimeToRt11Date(entry.extra));
}

void CBKFloppyImage_RT11::DecodeEntry(BKCatalogEntry& entry) {
    const uint8_t* raw = entry.raw.data();
    const uint16_t status = Word(raw, 0);
    uint16_t nameWords[3] = {Word(raw, 1), Word(raw, 2), Word(raw, 3)};
    const std::wstring type = TrimSpaces(Rad50Decode(nameWords + 2, 1));
    std::wstring name = TrimSpaces(Rad50Decode(nameWords, 2));
    if (!type.empty()) name += L"." + type;
    // The name must not be empty here, because a deleted record has its first character
    // overwritten below; a nameless empty area shows as "xmpty.fil".
    if (name.empty()) name = L"empty.fil";
    entry.flags = 0;
    if (status & kTentative) entry.flags |= FS_ATTR_TEMPORARY;
    if (status & kEmptyArea) {
        entry.flags |= FS_ATTR_DELETED;
        name[0] = L'x';
    }
    if (status & kReadOnly) entry.flags |= FS_ATTR_READONLY;
    if (status & kProtected) entry.flags |= FS_ATTR_PROTECTED;
    entry.name = name;
    // Only the type tells a logical disk from an ordinary file.
    if (type == L"DSK") {
        entry.recordType = FS_RECORD_LOGDISK;
        entry.flags |= FS_ATTR_LOGDISK;
    } else {
        entry.recordType = FS_RECORD_FILE;
    }
    entry.dirNumber = entry.ownDirNumber = entry.loadAddress = 0;
    entry.blocks = Word(raw, 4);
    // The record keeps no byte count, so a 1000-byte file reads back as 1024 bytes.
    entry.size = entry.blocks * 512;
    entry.extra = Rt11DateToTime(Word(raw, 6));
}

std::wstring CBKFloppyImage_RT11::ExtraColumnText(const BKCatalogEntry& entry) const {
    // The date is word 6, bytes 12 and 13, so a shorter record has none.
    if (entry.rawLength < 14) return {};
    const uint16_t word = Word(entry.raw.data(), 6);
    const Rt11Date d = SplitRt11Date(word);
    if (d.day == 0 || d.month == 0) return {};
    return FormatWide(L"%02d-%s-%4d", d.day, kMonths[d.month], d.year);
}

void CBKFloppyImage_RT11::EntryToCatalog(const Entry& stored, BKCatalogEntry& entry) {
    entry.Clear();
    entry.rawLength = EntryWords() * 2;
    for (int i = 0; i < EntryWords(); ++i) SetWord(entry.raw.data(), size_t(i), stored.words[size_t(i)]);
    DecodeEntry(entry);
    // Set after DecodeEntry, which cannot supply it: the start block is not part of the record but
    // the running sum made by LoadDirectory.
    entry.startBlock = int32_t(stored.start);
}

// --- directory ---

bool CBKFloppyImage_RT11::LoadDirectory() {
    m_Entries.clear();
    if (!ReadWithinImage(kHomeBlock, m_BlockBuffer.data(), 512)) return false;
    // The constant is a byte offset, while Word counts words. A directory start of 0 or of 256 and
    // above is taken as garbage and replaced by the default.
    m_nFirstDirBlock = Word(m_BlockBuffer.data(), kFirstDirWord / 2);
    if (m_nFirstDirBlock == 0 || m_nFirstDirBlock >= 256) m_nFirstDirBlock = kDefaultFirstDirBlock;

    std::array<uint8_t, kSegmentBytes> seg{};
    if (!ReadWithinImage(m_nFirstDirBlock, seg.data(), kSegmentBytes)) return false;
    m_nTotalSegments = Word(seg.data(), 0);
    m_nExtraBytes = Word(seg.data(), 3);
    // An entry record holds 32 words; a directory with wider entries (or a
    // garbage header) is not one this reader can keep and write back.
    if (m_nTotalSegments > kMaxSegments || m_nExtraBytes > kMaxExtraBytes) {
        m_nLastError = IMAGE_ERROR_FS_FORMAT;
        return false;
    }
    // Only the first segment's start block is used; from there each length is added, across
    // segment borders too. With data from block 14 and lengths 10 and 5, the entries start at 14
    // and 24, and the next one at 29.
    uint32_t start = Word(seg.data(), 4);
    m_nFirstDataBlock = int32_t(start);
    const int words = EntryWords();
    const int perSegment = EntriesPerSegment();

    // The chain is followed at most once through each segment: a damaged
    // link back to a segment already read ends the walk, and a link beyond
    // the directory's own segments is refused.
    uint32_t seen = 0;
    unsigned number = 1;
    for (;;) {
        // One bit per segment number. A chain 1, 3, 1 stops at the second 1, with the entries of
        // both segments kept.
        seen |= 1u << number;
        for (int i = 0; i < perSegment; ++i) {
            const uint8_t* p = seg.data() + 10 + size_t(i) * size_t(words) * 2;
            if (Word(p, 0) & kEndOfSegment) break;
            Entry e;
            for (int k = 0; k < words; ++k) e.words[size_t(k)] = Word(p, size_t(k));
            e.start = start;
            start += e.words[4];
            m_Entries.push_back(e);
        }
        const unsigned next = Word(seg.data(), 1);
        // The cap at 31 keeps the shift within 32 bits; a larger link is refused by the next test.
        if (next == 0 || (seen & (1u << std::min(next, 31u)))) break;
        if (next > std::max<unsigned>(m_nTotalSegments, 1) || next > unsigned(kMaxSegments)) {
            m_nLastError = IMAGE_ERROR_FS_FORMAT;
            return false;
        }
        number = next;
        // Segment numbers start at 1 and each takes two blocks, so segment 3 lies 4 blocks after
        // the first.
        if (!ReadWithinImage(m_nFirstDirBlock + 2 * (number - 1), seg.data(), kSegmentBytes)) return false;
    }
    return true;
}

// One record place in each segment is reserved for the end marker SaveDirectory writes. With 72
// places per segment and 4 segments, 284 entries fit.
size_t CBKFloppyImage_RT11::DirectoryCapacity() const {
    const int perSegment = EntriesPerSegment();
    return perSegment > 1 ? size_t(perSegment - 1) * m_nTotalSegments : 0;
}

bool CBKFloppyImage_RT11::SaveDirectory() {
    // The segments after the directory's own belong to file data: a
    // directory that would need more of them is refused, not written.
    if (m_Entries.size() > DirectoryCapacity()) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    const int words = EntryWords();
    const size_t perSegment = size_t(EntriesPerSegment() - 1);
    // Rounded up, and at least 1 so that an empty directory still gets a segment with its end
    // marker. At 71 entries per segment, 100 entries take 2.
    const size_t segments = std::max<size_t>(1, (m_Entries.size() + perSegment - 1) / perSegment);
    // Start blocks go by the first data block the directory was read with.
    uint32_t start = uint32_t(m_nFirstDataBlock);
    size_t index = 0;
    for (size_t j = 1; j <= segments; ++j) {
        std::array<uint8_t, kSegmentBytes> seg{};
        SetWord(seg.data(), 0, m_nTotalSegments);
        // Segments are relinked in plain ascending order, whatever order the chain had when read;
        // 0 ends it.
        SetWord(seg.data(), 1, uint16_t(j < segments ? j + 1 : 0));
        SetWord(seg.data(), 2, uint16_t(segments));
        SetWord(seg.data(), 3, m_nExtraBytes);
        SetWord(seg.data(), 4, uint16_t(start));
        uint8_t* p = seg.data() + 10;
        for (size_t k = 0; k < perSegment && index < m_Entries.size(); ++k, ++index) {
            const Entry& e = m_Entries[index];
            for (int w = 0; w < words; ++w) SetWord(p, size_t(w), e.words[size_t(w)]);
            start += e.words[4];
            p += size_t(words) * 2;
        }
        SetWord(p, 0, kEndOfSegment);
        if (!WriteWithinImage(uint32_t(m_nFirstDirBlock + 2 * (j - 1)), seg.data(), kSegmentBytes, 0))
            return false;
    }
    return true;
}

// Returns the index of the first live entry with the same three name words, or -1; tentative files
// and empty areas never match. A strict search also compares length and date, so that removal and
// renaming hit the very record the caller holds. The loose one serves to detect a duplicate name.
int CBKFloppyImage_RT11::FindEntry(const uint16_t* words, bool strict) const {
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const auto& w = m_Entries[i].words;
        if (w[0] & (kTentative | kEmptyArea)) continue;
        if (w[1] != words[1] || w[2] != words[2] || w[3] != words[3]) continue;
        if (strict && (w[4] != words[4] || w[6] != words[6])) continue;
        return int(i);
    }
    return -1;
}

// --- catalogue ---

bool CBKFloppyImage_RT11::LoadCatalog() {
    if (!CBKFloppyImage_Prototype::LoadCatalog()) return false;
    if (!LoadDirectory()) return false;
    int64_t used = 0;
    for (const Entry& stored : m_Entries) {
        BKCatalogEntry e;
        EntryToCatalog(stored, e);
        m_Catalog.push_back(std::move(e));
        // Empty areas are listed as deleted records but do not count as used space.
        if (!IsEmptyArea(stored)) used += stored.words[4];
    }
    const int32_t count = int32_t(m_Entries.size());
    // Deliberately below DirectoryCapacity(): with 72 places and 4 segments this gives 276, not
    // 284. A directory already fuller than that reports its own count as the total and no free
    // records.
    m_nCatalogRecords = (EntriesPerSegment() - 3) * int32_t(m_nTotalSegments);
    m_nFreeRecords = m_nCatalogRecords - count;
    if (m_nFreeRecords < 0) {
        m_nFreeRecords = 0;
        m_nCatalogRecords = count;
    }
    const uint64_t bytes = m_ImageInfo.imageSize > m_ImageInfo.baseOffset
                               ? uint64_t(m_ImageInfo.imageSize - m_ImageInfo.baseOffset)
                               : 0;
    // What precedes the directory and the directory itself are taken off: 800 blocks with 4
    // segments from block 6 leave 786.
    m_nDataBlocks = int32_t((bytes + 511) / 512) - 2 * int32_t(m_nTotalSegments) - int32_t(m_nFirstDirBlock);
    m_nFreeBlocks = int32_t(m_nDataBlocks - used);
    return true;
}

bool CBKFloppyImage_RT11::SaveCatalog() {
    if (!CBKFloppyImage_Prototype::SaveCatalog()) return false;
    return SaveDirectory();
}

bool CBKFloppyImage_RT11::ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) {
    m_nLastError = IMAGE_ERROR_OK;
    if (entry.flags & FS_ATTR_DIR) return true;
    EncodeEntry(entry, false);
    if (entry.size <= 0) return true;
    // A file is one unbroken run, so a single read gets it; the buffer must hold the size rounded
    // up to whole blocks.
    return ReadWithinImage(uint32_t(entry.startBlock), buffer, uint32_t(EntryBufferSize(entry)));
}

bool CBKFloppyImage_RT11::AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) {
    // A length word counts at most 65535 blocks.
    if (BlocksForBytes(uint32_t(std::max(entry.size, 0))) > 0xFFFF) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    EncodeEntry(entry, false);
    uint8_t* raw = entry.raw.data();
    SetWord(raw, 0, uint16_t((Word(raw, 0) & ~(kTentative | kEmptyArea)) | kPermanent));
    const uint16_t needed = Word(raw, 4);
    // This tests the sum of free space, so squeezing could not help and is not suggested. Two
    // areas of 30 blocks pass for a file of 50, which then fails the search for a single area
    // below and sets `squeeze`.
    if (m_nFreeBlocks < needed) {
        m_nLastError = IMAGE_ERROR_DISK_FULL;
        return false;
    }
    if (m_nFreeRecords <= 0) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    uint16_t words[7];
    for (int i = 0; i < 7; ++i) words[i] = Word(raw, size_t(i));
    if (const int found = FindEntry(words, false); found >= 0) {
        m_nLastError = IMAGE_ERROR_FILE_EXISTS;
        // The caller gets the existing file's record in place of its own, so that it can show or
        // remove the file in the way.
        for (int i = 0; i < 7; ++i) SetWord(raw, size_t(i), m_Entries[size_t(found)].words[size_t(i)]);
        DecodeEntry(entry);
        entry.startBlock = int32_t(m_Entries[size_t(found)].start);
        return false;
    }

    Entry fresh;
    for (int i = 0; i < 7; ++i) fresh.words[size_t(i)] = words[i];
    uint32_t start = 0;
    // The area at the end of the disk is preferred. The file takes its front and the remainder
    // stays behind it as the last record, even at length 0, so this path always needs one more
    // record.
    if (!m_Entries.empty() && IsEmptyArea(m_Entries.back()) && m_Entries.back().words[4] >= needed) {
        if (m_Entries.size() + 1 > DirectoryCapacity()) {
            m_nLastError = IMAGE_ERROR_CATALOG_FULL;
            squeeze = true;
            return false;
        }
        Entry rest = m_Entries.back();
        start = rest.start;
        fresh.start = start;
        rest.start = start + needed;
        rest.words[4] = uint16_t(rest.words[4] - needed);
        m_Entries.back() = fresh;
        m_Entries.push_back(rest);
    } else {
        size_t at = m_Entries.size();
        // Otherwise the first area large enough is used. An exact fit reuses its record; a larger
        // area is split in two and needs room for one more.
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (IsEmptyArea(m_Entries[i]) && m_Entries[i].words[4] >= needed) {
                at = i;
                break;
            }
        if (at == m_Entries.size()) {
            m_nLastError = IMAGE_ERROR_DISK_FULL;
            squeeze = true;
            return false;
        }
        Entry old = m_Entries[at];
        start = old.start;
        fresh.start = start;
        if (old.words[4] > needed) {
            const size_t room = size_t(std::max(EntriesPerSegment() - 2, 0)) * m_nTotalSegments;
            if (room < m_Entries.size() || m_Entries.size() + 1 > DirectoryCapacity()) {
                m_nLastError = IMAGE_ERROR_CATALOG_FULL;
                squeeze = true;
                return false;
            }
            Entry rest = old;
            rest.start = start + needed;
            rest.words[4] = uint16_t(old.words[4] - needed);
            m_Entries[at] = fresh;
            m_Entries.insert(m_Entries.begin() + std::ptrdiff_t(at + 1), rest);
        } else {
            m_Entries[at] = fresh;
        }
    }
    entry.startBlock = int32_t(start);
    // File data goes out before the directory, so a failed data write leaves the old directory on
    // the disk.
    if (!WriteFileData(start, data, uint32_t(std::max(entry.size, 0)), 0)) return false;
    const bool ok = SaveCatalog();
    m_nFreeBlocks -= needed;
    m_nFreeRecords -= 1;
    return ok;
}

bool CBKFloppyImage_RT11::RemoveEntry(BKCatalogEntry& entry, bool force) {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    if (entry.flags & FS_ATTR_DIR) return false;
    EncodeEntry(entry, false);
    uint16_t words[7];
    for (int i = 0; i < 7; ++i) words[i] = Word(entry.raw.data(), size_t(i));
    const int found = FindEntry(words, true);
    if (found < 0) {
        m_nLastError = IMAGE_ERROR_FILE_NOT_FOUND;
        return false;
    }
    uint16_t& status = m_Entries[size_t(found)].words[0];
    if ((status & kProtected) && !force) {
        m_nLastError = IMAGE_ERROR_FILE_PROTECTED;
        return false;
    }
    // Only the status changes. The record keeps its length, so the files behind it keep their
    // start blocks, and adjoining areas are not merged until Squeeze.
    status = uint16_t((status & ~kPermanent) | kEmptyArea);
    return SaveCatalog();
}

bool CBKFloppyImage_RT11::UpdateEntry(BKCatalogEntry& entry) {
    uint16_t words[7];
    for (int i = 0; i < 7; ++i) words[i] = Word(entry.raw.data(), size_t(i));
    // The search must come before the encoding, while the raw record still carries the old name.
    const int found = FindEntry(words, true);
    if (found < 0) return false;
    EncodeEntry(entry, true);
    for (int i = 0; i < 7; ++i) m_Entries[size_t(found)].words[size_t(i)] = Word(entry.raw.data(), size_t(i));
    return SaveCatalog();
}

// Carries the first empty area towards the end, swapping it with each file it meets and absorbing
// each area it meets. The directory is read afresh first, since the start blocks in m_Entries
// decide what is copied where.
bool CBKFloppyImage_RT11::Squeeze() {
    if (!LoadDirectory()) return false;
    m_nLastError = IMAGE_ERROR_OK;
    bool ok = true;
    size_t i = 0;
    while (i < m_Entries.size()) {
        if (!IsEmptyArea(m_Entries[i])) {
            ++i;
            continue;
        }
        Entry& a = m_Entries[i];
        if (i + 1 == m_Entries.size()) {
            // An area that has reached the end of the list gets the standard name EMPTY.FIL, and
            // the work is done.
            Rad50Encode(L"EMPTY ", &a.words[1], 2);
            Rad50Encode(L"FIL", &a.words[3], 1);
            break;
        }
        Entry& next = m_Entries[i + 1];
        if (IsEmptyArea(next)) {
            // Two areas whose sum a length word cannot hold stay apart.
            if (uint32_t(a.words[4]) + next.words[4] > 0xFFFF) {
                ++i;
                continue;
            }
            // The index stays put, so the enlarged area is compared with the entry that now
            // follows it.
            a.words[4] = uint16_t(a.words[4] + next.words[4]);
            m_Entries.erase(m_Entries.begin() + std::ptrdiff_t(i + 1));
            continue;
        }
        const uint32_t length = next.words[4];
        if (length != 0) {
            std::vector<uint8_t> buffer;
            try {
                // The whole file is held in memory because source and target overlap when the file
                // is longer than the hole.
                buffer.resize(size_t(length) * 512);
            } catch (const std::bad_alloc&) {
                m_nLastError = IMAGE_ERROR_NOT_ENOUGH_MEMORY;
                ok = false;
                break;
            }
            if (!ReadWithinImage(next.start, buffer.data(), uint32_t(buffer.size())) ||
                !WriteWithinImage(a.start, buffer.data(), uint32_t(buffer.size()), 0)) {
                m_nLastError = IMAGE_ERROR_READ;
                ok = false;
                break;
            }
        }
        // Saved before the swap, which exchanges the start blocks as well. An area of 10 blocks at
        // 20 before a file of 5 at 30 becomes the file at 20 and the area at 25.
        const uint32_t hole = a.start;
        std::swap(a, next);
        a.start = hole;             // the file, now where the area began
        next.start = hole + length; // the area, behind it
        ++i;
    }
    // Saved even after a failure: files moved so far already lie in their new places, and the
    // directory on the disk must follow them.
    const bool saved = SaveCatalog();
    return ok && saved;
}
