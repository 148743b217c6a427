// The add command: host files and whole host folders into the current
// directory of the disk, with the questions before a file of the same name
// is replaced.
#include "explorer/BKImageManager.h"

#include "base/Text.h"
#include "explorer/FormatWide.h"
#include "explorer/NameHelpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace {

// Deeper than any directory tree a floppy can hold.
constexpr size_t kMaxAddDepth = 64;

AddOpResult Cancelled() {
    AddOpResult r;
    r.bFatal = true;
    r.nAddOp = ADDOP_CANCELLED;
    return r;
}

}  // namespace

bool CBKImageManager::FindInCurrentDirectory(const std::wstring& name, bool directory, BKCatalogEntry& found) {
    if (!m_pFS || !m_pFS->LoadCatalog()) return false;
    // The disk's own spelling first; a system that keeps names in one case
    // matches them in any case.
    const BKCatalogEntry* loose = nullptr;
    for (const BKCatalogEntry& e : m_pFS->Catalog()) {
        if (e.dirNumber != m_pFS->CurrentDir() || e.recordType == FS_RECORD_UPLINK) continue;
        if (e.flags & FS_ATTR_DELETED) continue;
        const bool isDir = e.recordType == FS_RECORD_DIR;
        if (isDir != directory) continue;
        if (e.name == name) {
            found = e;
            return true;
        }
        if (!loose && UpperRu(e.name) == UpperRu(name)) loose = &e;
    }
    if (!loose) return false;
    found = *loose;
    return true;
}

AddOpResult CBKImageManager::AddHostItem(const std::filesystem::path& hostPath) {
    struct stat st;
    if (m_pFS && stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return AddHostFolder(hostPath);
    return AddHostFile(hostPath);
}

AddOpResult CBKImageManager::AddHostFile(const std::filesystem::path& hostPath) {
    for (;;) {
        AddOpResult r = AddPath(hostPath);
        if (r.bFatal) {
            m_pNotifier->ShowResult(BK_MB_ICONERROR, r.Code());
            return r;
        }
        if (r.nAddOp == ADDOP_OK) return r;
        if (r.nAddOp != ADDOP_FS_ERROR || r.nError != IMAGE_ERROR_FILE_EXISTS) {
            m_pNotifier->ShowResult(BK_MB_ICONERROR, r.Code());
            return r;
        }
        // A file of that name is there: replace it only when the user says so.
        const int answer = m_pNotifier->Ask(BK_MB_YESNOCANCEL | BK_MB_ICONINFORMATION,
                                            FormatWide(ExplorerString(IDS_ASK_OVERWRITE), r.entry.name.c_str()));
        if (answer == BK_IDCANCEL) return Cancelled();
        if (answer != BK_IDYES) return AddOpResult();
        BKCatalogEntry existing;
        if (!FindInCurrentDirectory(r.entry.name, false, existing)) {
            m_pNotifier->ShowResult(BK_MB_ICONERROR, IMAGE_ERROR_FILE_EXISTS);
            return AddOpResult();
        }
        AddOpResult d = DeleteOne(existing, false);
        if (d.nAddOp == ADDOP_OK) continue;
        if (d.nAddOp == ADDOP_FS_ERROR && d.nError == IMAGE_ERROR_FILE_PROTECTED) {
            if (!m_pNotifier->AskQuestion(
                    BK_MB_YESNO | BK_MB_ICONINFORMATION,
                    FormatWide(ExplorerString(IDS_ASK_OVERWRITE_PROTECTED), r.entry.name.c_str())))
                return Cancelled();
            d = DeleteOne(existing, true);
            if (d.nAddOp == ADDOP_OK) continue;
        }
        m_pNotifier->ShowResult(BK_MB_ICONERROR, IMAGE_ERROR_FILE_EXISTS);
        return AddOpResult();
    }
}

AddOpResult CBKImageManager::AddHostFolder(const std::filesystem::path& hostPath) {
    AddOpResult r = AddPath(hostPath);
    if (r.bFatal) {
        m_pNotifier->ShowResult(BK_MB_ICONERROR, r.Code());
        return r;
    }
    BKCatalogEntry dir = r.entry;
    bool entered = r.nAddOp == ADDOP_OK;
    if (r.nAddOp == ADDOP_FS_ERROR && r.nError == IMAGE_ERROR_DIR_EXISTS) {
        // The folder merges into the directory of that name that is there.
        entered = FindInCurrentDirectory(dir.name, true, dir) && m_pFS->EnterDirectory(dir);
        if (!entered) {
            m_pNotifier->ShowResult(BK_MB_ICONERROR, FsError(IMAGE_ERROR_DIR_NOT_EXISTS));
            return AddOpResult();
        }
    } else if (r.nAddOp == ADDOP_FS_ERROR && r.nError == IMAGE_ERROR_NO_DIRS) {
        // A disk without directories takes the folder's files where it stands.
        entered = false;
    } else if (!entered) {
        m_pNotifier->ShowResult(BK_MB_ICONERROR, r.Code());
        return AddOpResult();
    }

    AddOpResult result;
    if (m_nAddDepth < kMaxAddDepth) {
        ++m_nAddDepth;
        // A folder that cannot be listed adds nothing. Its entries go in by
        // name, so the same folder always gives the same disk. A link to a
        // folder inside it is not followed: it may lead back up and never end.
        std::vector<std::filesystem::path> entries;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(hostPath, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->is_symlink(kind) && it->is_directory(kind)) continue;
            entries.push_back(it->path());
        }
        std::sort(entries.begin(), entries.end());
        for (const std::filesystem::path& p : entries) {
            AddOpResult item = AddHostItem(p);
            if (item.bFatal) {
                result = item;
                break;
            }
        }
        --m_nAddDepth;
    }
    if (entered) LeaveAddedDirectory(dir);
    return result;
}

void CBKImageManager::AddHostPaths(const std::vector<std::filesystem::path>& paths) {
    if (!m_pFS) {
        m_pNotifier->ShowResult(0, uint32_t(ADDOP_IMAGE_NOT_OPEN) + 0x10000);
        return;
    }
    int top = 0, focus = 0;
    GetListPosition(top, focus);
    for (const std::filesystem::path& p : paths) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) continue;
        if (AddHostItem(p).bFatal) break;
    }
    if (m_pList) m_pList->DeleteAllItems();
    FillList(top, focus);
    if (m_pList) m_pList->TakeFocus();
}
