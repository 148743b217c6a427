// The image manager: opening, logical disks, the list and moving through
// directories.
#include "explorer/BKImageManager.h"

#include "explorer/FileSystemFactory.h"
#include "base/Text.h"
#include "explorer/NameHelpers.h"

#include <algorithm>
#include <system_error>

namespace {

// Turns the catalogue of the open file system into sorted list rows and moves the user through
// directories and nested logical disks. Open makes m_pFS, FillList loads its catalogue into
// m_Rows, and each row keeps the catalogue index by which EntryAt finds the record again. Activate
// takes a record and enters a directory, goes up, passes a logical disk to the notifier or views a
// file. m_History holds the list positions of the enclosing directories, m_DiskStack the enclosing
// disks. Row indexes fit only the catalogue they were filled from, so a change of directory needs
// a new FillList before EntryAt is used.
std::wstring Octal(int32_t v) {
    wchar_t buf[16];
    swprintf(buf, 16, L"%o", unsigned(v));
    return buf;
}

// The attribute letters of the list, in the order the list shows them.
const struct {
    uint32_t flag;
    wchar_t letter;
} kAttributeLetters[] = {
    {FS_ATTR_DELETED, L'x'}, {FS_ATTR_BAD, L'B'},    {FS_ATTR_TEMPORARY, L'T'}, {FS_ATTR_DIR, L'D'},
    {FS_ATTR_LOGDISK, L'd'}, {FS_ATTR_LINK, L'L'},   {FS_ATTR_ARCHIVE, L'A'},   {FS_ATTR_SYSTEM, L'S'},
    {FS_ATTR_HIDDEN, L'H'},  {FS_ATTR_PROTECTED, L'P'}, {FS_ATTR_READONLY, L'R'},
};

// The list's order: record type, then the name by its UTF-16 code units.
bool ListOrder(const BKListRow& a, const BKListRow& b, const std::vector<BKCatalogEntry>& catalog) {
    const BKCatalogEntry& x = catalog[a.record];
    const BKCatalogEntry& y = catalog[b.record];
    if (x.recordType != y.recordType) return x.recordType < y.recordType;
    return WideToUtf16(x.name) < WideToUtf16(y.name);
}

}  // namespace

// Neither pointer is owned. The list may be null and set later, but the notifier is called
// unchecked and must outlive the manager.
CBKImageManager::CBKImageManager(CBKListSink* list, CBKImageNotifier* notifier)
    : m_pList(list), m_pNotifier(notifier) {}

CBKImageManager::~CBKImageManager() {
    Reset();
    if (!m_TempFolder.empty()) {
        // With an error code the removal reports failure quietly instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_TempFolder, ec);
    }
}

unsigned CBKImageManager::Open(const DiskProbeResult& info, bool keepCurrent) {
    if (keepCurrent) {
        EnterLogicalDisk();
    } else {
        Close();
    }
    m_pFS = CreateFileSystem(info);
    // A disk that cannot be opened fails at its first LoadCatalog (error 4).
    if (m_pFS) m_pFS->Open();
    return GetCapabilities();
}

void CBKImageManager::Close() {
    if (m_pFS) m_pFS->Close();
    m_pFS.reset();
    // The rows index into the catalogue that has just gone, so they must go with it.
    m_Rows.clear();
}

void CBKImageManager::Reset() {
    Close();
    m_DiskStack.clear();
    m_Location = ListLocation();
}

std::wstring CBKImageManager::GetOsName(DISK_OS_TYPE type) const {
    if (type == DISK_OS_TYPE::UNKNOWN && m_pFS) type = m_pFS->ImageInfo().osType;
    return DiskOsName(type);
}

void CBKImageManager::EnterLogicalDisk() {
    // The disk is parked without being closed, so LeaveLogicalDisk can take it up again as it was.
    // With no disk open nothing is pushed and the depth stays the same.
    if (m_pFS) m_DiskStack.push_back(std::move(m_pFS));
    m_pFS.reset();
    m_Rows.clear();
}

bool CBKImageManager::LeaveLogicalDisk() {
    if (m_DiskStack.empty()) return false;
    m_pFS = std::move(m_DiskStack.back());
    m_DiskStack.pop_back();
    m_Rows.clear();
    return true;
}

void CBKImageManager::GetListPosition(int& topIndex, int& focusIndex) const {
    topIndex = m_pList ? m_pList->TopIndex() : 0;
    focusIndex = m_pList ? m_pList->FocusIndex() : -1;
    // With no focused item the first visible one stands in: top 12 and focus -1 give focus 12.
    if (focusIndex < 0) focusIndex = topIndex;
}

bool CBKImageManager::FillList(int topIndex, int focusIndex) {
    m_Rows.clear();
    if (!m_pFS) {
        m_pNotifier->ShowResult(0, IMAGE_ERROR_IMAGE_NOT_OPEN);
        return false;
    }
    // On failure the rows are already empty but the list control is untouched, which is why
    // callers empty it first.
    if (!m_pFS->LoadCatalog()) {
        m_pNotifier->ShowResult(0, FsError(IMAGE_ERROR_READ));
        return false;
    }
    const std::vector<BKCatalogEntry>& catalog = m_pFS->Catalog();
    const bool extra = m_pFS->ExtraColumnTitleId() != 0;
    // Each record went in at the top of the list before the sort: equal
    // keys end in the reverse of the catalogue's order.
    for (size_t i = catalog.size(); i-- > 0;) {
        const BKCatalogEntry& e = catalog[i];
        BKListRow row;
        row.record = i;
        row.columns[0] = e.name;
        if (e.flags & FS_ATTR_DIR) {
            switch (e.recordType) {
                case FS_RECORD_UPLINK: row.columns[1] = kTypeUpLink; break;
                case FS_RECORD_DIR: row.columns[1] = kTypeDirectory; break;
                case FS_RECORD_LINK: row.columns[1] = kTypeLink; break;
                default: row.columns[1] = L"???"; break;
            }
        } else {
            row.columns[1] = e.recordType == FS_RECORD_LOGDISK ? L"LOG"
                             : e.recordType == FS_RECORD_FILE  ? L""
                                                               : L"???";
            row.columns[2] = std::to_wstring(e.blocks);
            row.columns[3] = Octal(e.loadAddress);
            row.columns[4] = Octal(e.size);
        }
        // Letters follow the table, not the bit values: a hidden, read-only directory shows "DHR".
        for (const auto& a : kAttributeLetters)
            if (e.flags & a.flag) row.columns[5].push_back(a.letter);
        if (extra && e.recordType != FS_RECORD_UPLINK) row.columns[6] = m_pFS->ExtraColumnText(e);
        m_Rows.push_back(std::move(row));
    }
    // The sort must be stable to keep that reversed order: of records 3 and 7 with equal type and
    // name, 7 went in first and stays above 3.
    std::stable_sort(m_Rows.begin(), m_Rows.end(),
                     [&](const BKListRow& a, const BKListRow& b) { return ListOrder(a, b, catalog); });
    if (m_pList) m_pList->ShowItems(m_Rows, topIndex, focusIndex);
    SendPathText();
    m_pNotifier->SetInfoText(m_pFS->InfoText());
    return true;
}

BKCatalogEntry CBKImageManager::EntryAt(int index) const {
    if (!m_pFS || index < 0 || size_t(index) >= m_Rows.size()) return {};
    const size_t record = m_Rows[size_t(index)].record;
    // The second range check covers a catalogue that was reloaded shorter after the rows were
    // made. The result is a copy, so it outlives the next load.
    return record < m_pFS->Catalog().size() ? m_pFS->Catalog()[record] : BKCatalogEntry();
}

void CBKImageManager::Activate(int index, const BKCatalogEntry& entry) {
    if (index < 0 || !m_pFS) return;
    // The position is stored before OpenDirectory pushes m_Location on the history, so GoUp can
    // later bring the list back to this row.
    m_Location.topIndex = m_pList ? m_pList->TopIndex() : 0;
    m_Location.focusIndex = index;
    if (entry.flags & FS_ATTR_DIR) {
        // The dialog is asked to take over only when GoUp left the root. If it does, the list is
        // its business and the refill below is skipped.
        if (entry.recordType != FS_RECORD_UPLINK) {
            OpenDirectory(entry);
        } else if (GoUp(entry) && m_pNotifier->LeaveLogicalDisk()) {
            return;
        }
        if (m_pList) m_pList->DeleteAllItems();
        FillList(m_Location.topIndex, m_Location.focusIndex);
        return;
    }
    if (entry.flags & FS_ATTR_LOGDISK) {
        const uint64_t base = m_pFS->ImageInfo().baseOffset;
        const uint32_t size = uint32_t(std::max(entry.size, 0));
        OpenDirectory(entry);
        // Block 20 of a disk at base 1024 lies at 1024 + 20 * 512 = 11264. The block is widened to
        // 64 bits first, so the product cannot wrap at 32.
        m_pNotifier->EnterLogicalDisk(base + uint64_t(uint32_t(entry.startBlock)) * 512, size);
        return;
    }
    if (m_pFS->ImageInfo().osType == DISK_OS_TYPE::RT11) {
        ViewAsTextRt11(entry);
    } else {
        ViewAsText(entry);
    }
}

void CBKImageManager::OpenDirectory(const BKCatalogEntry& entry) {
    if (!m_pFS) return;
    BKCatalogEntry e = entry;
    // Path and history change only after the directory was entered, so a refusal leaves the
    // location as it was.
    if (!m_pFS->EnterDirectory(e)) {
        m_pNotifier->ShowResult(0, FsError(IMAGE_ERROR_NOT_A_DIR));
        return;
    }
    m_History.push_back(m_Location);
    m_Location.path += SlashToUnderscore(entry.name) + L"/";
    m_Location.dirNumber = entry.dirNumber;
    m_Location.ownDirNumber = entry.ownDirNumber;
    m_Location.topIndex = m_Location.focusIndex = 0;
    SendPathText();
}

bool CBKImageManager::GoUp(const BKCatalogEntry& upLink) {
    if (!m_pFS) return false;
    BKCatalogEntry e = upLink;
    if (!m_pFS->EnterDirectory(e)) {
        m_pNotifier->ShowResult(0, FsError(IMAGE_ERROR_NOT_A_DIR));
        return false;
    }
    const int32_t now = m_pFS->CurrentDir();
    if (m_History.empty()) {
        m_Location = ListLocation();
        m_Location.ownDirNumber = -1;
    } else {
        m_Location = m_History.back();
        m_History.pop_back();
    }
    SendPathText();
    // Directory number -1 after the move means the step led out of the root.
    return now == -1;
}

void CBKImageManager::SendPathText() { m_pNotifier->SetPathText(m_Location.path); }

unsigned CBKImageManager::GetCapabilities() {
    if (!m_pFS) return 0;
    if (m_pList) m_pList->SetExtraColumn(m_pFS->ExtraColumnTitleId());
    return m_pFS->ListCapabilities();
}

IMAGE_ERROR_NUMBER CBKImageManager::FsError(IMAGE_ERROR_NUMBER fallback) const {
    if (!m_pFS) return IMAGE_ERROR_IMAGE_NOT_OPEN;
    const IMAGE_ERROR_NUMBER e = m_pFS->LastError();
    // A call that failed without setting an error must not be reported as OK, hence the fallback.
    return e == IMAGE_ERROR_OK ? fallback : e;
}
