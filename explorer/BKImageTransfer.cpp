// The image manager's transfers: extracting files and directory trees to
// the host (with the BK binary-file header and the extraction log), adding
// host files and folders, deleting and renaming.
#include "explorer/BKImageManager.h"

#include "base/Text.h"
#include "explorer/FormatWide.h"
#include "explorer/NameHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Copies files between disk and host, and deletes or changes records on the disk. ExtractItem
// sends a file to ExtractEntry and a folder to ExtractDirectory, which calls ExtractItem again for
// its members. The file system has one current directory, so recursive extraction and deletion
// enter through EnterForRecursion and, once that succeeds, must finish with ReturnFrom and
// LeaveRecursion. AddPath handles one host path and leaves a new directory entered until
// LeaveAddedDirectory is called. Extraction reports its failures to the notifier itself, while
// AddPath and DeleteOne hand them back in an AddOpResult for the caller to judge.
constexpr const char* kLogName = "extractlog.txt";
// Deeper than any directory tree a floppy can hold.
constexpr size_t kMaxDepth = 64;

// Appends `ext` unless the name already ends in it, in any case.
void AddExtension(std::wstring& name, const wchar_t* ext) {
    // Only the name is lowered for the comparison, so `ext` must be given in lower case. With
    // ".bin", "GAME.BIN" stays as it is and "GAME.V2" becomes "GAME.V2.bin".
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || LowerRu(name.substr(dot)) != ext) name += ext;
}

// The n-th numbered form of a taken name: "GAME.BIN" -> "GAME_1.BIN".
std::wstring Numbered(const std::wstring& name, int n) {
    const size_t dot = name.rfind(L'.');
    const std::wstring suffix = L"_" + std::to_wstring(n);
    // A dot in first place starts a hidden name, not an extension: ".profile" becomes
    // ".profile_1", not "_1.profile".
    if (dot == std::wstring::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Nothing to write counts as success without a call, so `data` may be null for an empty file.
bool WriteAll(std::FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

}  // namespace

// --- extraction ---

void CBKImageManager::ExtractSelected(const std::filesystem::path& folder) {
    m_strTargetFolder = folder;
    if (!m_pFS || !m_pList) return;
    // The records are copied before the first extraction, because walking a sub-directory replaces
    // the catalogue that the list rows index.
    std::vector<BKCatalogEntry> chosen;
    for (int i : m_pList->Selection()) {
        const BKCatalogEntry e = EntryAt(i);
        if (e.recordType != FS_RECORD_UPLINK) chosen.push_back(e);
    }
    // The result is not looked at: a failed item was already reported and the next selected one is
    // still tried.
    for (const BKCatalogEntry& e : chosen) ExtractItem(e);
}

// True means that the walk may go on, also for records that are skipped such as links. False stops
// the loop of the enclosing ExtractDirectory.
bool CBKImageManager::ExtractItem(const BKCatalogEntry& entry) {
    if (entry.flags & FS_ATTR_LINK) return true;
    if ((entry.flags & FS_ATTR_DIR) && entry.recordType == FS_RECORD_DIR) return ExtractDirectory(entry);
    if (entry.flags & FS_ATTR_DIR) return true;  // an up-link met on the way
    return ExtractEntry(entry);
}

std::vector<BKCatalogEntry> CBKImageManager::WalkCurrentDirectory() {
    // The records are taken first and handled after: handling one may load
    // another directory's catalogue. A deleted record is a hole of the
    // catalogue, not a member: a removed sub-folder cannot be entered, and
    // a removed file's blocks may belong to another file by now.
    std::vector<BKCatalogEntry> records;
    BKCatalogEntry e;
    for (bool more = m_pFS->BeginWalk(e); more; more = m_pFS->NextInWalk(e))
        if (e.recordType != FS_RECORD_UPLINK && !(e.flags & FS_ATTR_DELETED)) records.push_back(e);
    return records;
}

bool CBKImageManager::EnterForRecursion(const BKCatalogEntry& entry) {
    // The directory where the walk began was never pushed on m_RecursionPath, so the current
    // directory is compared as well. Otherwise a directory that contains itself would be entered
    // once more before the loop was seen.
    const bool loop = std::find(m_RecursionPath.begin(), m_RecursionPath.end(), entry.ownDirNumber) !=
                          m_RecursionPath.end() ||
                      entry.ownDirNumber == m_pFS->CurrentDir();
    if (loop || m_RecursionPath.size() >= kMaxDepth) {
        m_pNotifier->ShowResult(0, IMAGE_ERROR_CATALOG_BROKEN);
        return false;
    }
    BKCatalogEntry e = entry;
    if (!m_pFS->EnterDirectory(e)) {
        m_pNotifier->ShowResult(0, FsError(IMAGE_ERROR_NOT_A_DIR));
        return false;
    }
    // Pushed only after the directory was entered: a caller that gets false must call neither
    // ReturnFrom nor LeaveRecursion.
    m_RecursionPath.push_back(entry.ownDirNumber);
    return true;
}

bool CBKImageManager::ReturnFrom(const BKCatalogEntry& dir) {
    // The up-link is built by hand from the record that led in, so the way back does not depend on
    // the catalogue inside. A directory 8 that lies in directory 3 gives an up-link whose own
    // number is 3.
    BKCatalogEntry up = dir;
    up.name = L"..";
    up.recordType = FS_RECORD_UPLINK;
    up.flags = FS_ATTR_DIR;
    up.ownDirNumber = dir.dirNumber;
    return m_pFS->EnterDirectory(up);
}

bool CBKImageManager::ExtractDirectory(const BKCatalogEntry& entry) {
    if (!EnterForRecursion(entry)) return true;  // reported; the extraction goes on
    // m_strTargetFolder is shared by the nested calls. Each level points it at its own host folder
    // and puts the parent back before it returns.
    const std::filesystem::path parent = m_strTargetFolder;
    std::wstring name = MakeHostSafeName(entry.name);
    std::filesystem::path made;
    bool ok = true;
    if (CreateHostFolder(name, made)) {
        m_strTargetFolder = made;
        for (const BKCatalogEntry& e : WalkCurrentDirectory())
            if (!(ok = ExtractItem(e))) break;
    } else {
        m_pNotifier->ShowResult(0, IMAGE_ERROR_CANNOT_MAKE_DIR);
    }
    // Reached after a failed member or a host folder that could not be made too, so the siblings
    // are again handled from the right directory.
    ReturnFrom(entry);
    LeaveRecursion();
    m_strTargetFolder = parent;
    return ok;
}

bool CBKImageManager::CreateHostFolder(std::wstring& name, std::filesystem::path& made) {
    // The plain name is tried first, then the numbers 1 to 999.
    for (int n = 0; n < 1000; ++n) {
        const std::wstring tryName = n ? Numbered(name, n) : name;
        const std::filesystem::path p = m_strTargetFolder / WideToPath(tryName);
        if (mkdir(p.c_str(), 0755) == 0) {
            name = tryName;
            made = p;
            return true;
        }
        // Only a taken name is worth another number. An error such as a missing permission would
        // come back for each of them.
        if (errno != EEXIST) return false;
        // A folder of that name is written into; anything else of that name
        // (a file, a link that could lead out of the target) is left alone.
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            name = tryName;
            made = p;
            return true;
        }
    }
    return false;
}

int CBKImageManager::CreateHostFile(std::wstring& name) {
    for (int n = 0; n < 1000; ++n) {
        const std::wstring tryName = n ? Numbered(name, n) : name;
        // The extraction log of this folder is no file's to take.
        if (m_bUseAnalyseExtract && WideToUtf8(tryName) == kLogName) continue;
        const std::filesystem::path p = m_strTargetFolder / WideToPath(tryName);
        // O_EXCL makes the test for an existing name and the creation one step, and a symbolic
        // link of that name counts as taken even when it leads nowhere. The file is opened for
        // reading too, because the log line reads words back from it.
        const int fd = open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            name = tryName;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool CBKImageManager::ExtractEntry(const BKCatalogEntry& entry) {
    if (entry.flags & FS_ATTR_DIR) return true;
    if (!m_pFS) {
        m_pNotifier->ShowResult(0, IMAGE_ERROR_IMAGE_NOT_OPEN);
        return false;
    }
    ExtractTarget t;
    t.hostName = MakeHostSafeName(entry.name);
    WideToBKName(entry.name, t.bkName, sizeof t.bkName);
    t.loadAddress = entry.loadAddress;
    t.size = entry.size;
    const bool logicalDisk = (entry.flags & FS_ATTR_LOGDISK) != 0;
    if (logicalDisk) AddExtension(t.hostName, L".dsk");
    m_pFS->AddExtractSuffix(entry, t.hostName);
    // The suffix comes from the disk's own record: it may not lead out of
    // the target folder either.
    std::replace(t.hostName.begin(), t.hostName.end(), L'/', L'_');
    // A zero character would cut the name short where it is passed on as a C string.
    std::replace(t.hostName.begin(), t.hostName.end(), L'\0', L'_');
    // The header has two bytes for the length, so a file above 65535 bytes is written without one.
    // A logical disk gets none at any size.
    const bool header = m_bUseBin && entry.size <= 0xFFFF && !logicalDisk;
    if (header) AddExtension(t.hostName, L".bin");

    std::vector<uint8_t> data;
    // The disk is read before the host file is created, so an unreadable file leaves no empty one
    // behind.
    IMAGE_ERROR_NUMBER error = ReadFile(entry, data);
    int fd = -1;
    if (error == IMAGE_ERROR_OK) {
        fd = CreateHostFile(t.hostName);
        if (fd < 0) error = IMAGE_ERROR_CANNOT_CREATE_FILE;
    }
    if (fd >= 0) {
        t.file = fdopen(fd, "w+b");
        if (!t.file) {
            // A successful fdopen takes over the descriptor and fclose closes it. After a failure
            // it is still ours to close.
            close(fd);
            error = IMAGE_ERROR_CANNOT_CREATE_FILE;
        }
    }
    if (t.file) {
        // The buffer is rounded up to whole blocks, so the real length decides how much is
        // written. A negative size counts as 0.
        const uint32_t size = uint32_t(std::max(entry.size, 0));
        bool ok = true;
        if (header) {
            // Load address, then length, low byte first: address 01000 (512) and 300 bytes give 00
            // 02 2C 01.
            const uint8_t words[4] = {uint8_t(entry.loadAddress), uint8_t(entry.loadAddress >> 8), uint8_t(size),
                                      uint8_t(size >> 8)};
            ok = WriteAll(t.file, words, 4);
            t.headerLength = 4;
            if (m_bUseLongBin) {
                ok = ok && WriteAll(t.file, t.bkName, 16);
                // The 4 bytes of the words plus the 16 of the name. WriteExtractLogLine uses this
                // length to find the file's data behind the header.
                t.headerLength = 20;
            }
        }
        ok = ok && WriteAll(t.file, data.data(), size);
        if (header && m_bUseLongBin) {
            // The sum covers the data alone, without header and name, and follows the data low
            // byte first.
            const uint16_t sum = BinSum16(data.data(), size);
            const uint8_t bytes[2] = {uint8_t(sum), uint8_t(sum >> 8)};
            ok = ok && WriteAll(t.file, bytes, 2);
        }
        // Buffered bytes are pushed out here, so that a full host disk is noticed while `ok` still
        // decides whether the file is removed.
        ok = ok && std::fflush(t.file) == 0;
        if (!ok) {
            error = IMAGE_ERROR_CANNOT_CREATE_FILE;
        } else if (m_bUseAnalyseExtract && !WriteExtractLogLine(t)) {
            // `ok` stays true: the file itself is whole and is kept, only its log line failed.
            error = IMAGE_ERROR_READ;
        }
        if (std::fclose(t.file) != 0 && error == IMAGE_ERROR_OK) error = IMAGE_ERROR_CANNOT_CREATE_FILE;
        // A file that could not be written whole is not left behind half.
        if (!ok) {
            std::error_code ec;
            std::filesystem::remove(m_strTargetFolder / WideToPath(t.hostName), ec);
        }
    }
    if (error != IMAGE_ERROR_OK) {
        m_pNotifier->ShowResult(0, error);
        return false;
    }
    return true;
}

bool CBKImageManager::WriteExtractLogLine(const ExtractTarget& t) {
    bool ok = true;
    int32_t start = t.loadAddress;
    // A program loaded over the vectors may start through the words at
    // 0770-0774 that its load overwrote: when all three agree, that is
    // where it starts.
    if (t.loadAddress >= 0300 && t.loadAddress <= 0770 && t.loadAddress + t.size > 0775) {
        // The six bytes from 0770 to 0775 are read, and the test above makes sure that the file
        // reaches over the last of them. With load address 0400 (256) and a 4-byte header the
        // offset is 4 + 504 - 256 = 252.
        const long offset = long(t.headerLength) + 0770 - t.loadAddress + (t.loadAddress & 1);
        uint8_t w[6];
        if (std::fseek(t.file, offset, SEEK_SET) != 0 || std::fread(w, 1, 6, t.file) != 6) {
            ok = false;
        } else {
            const int a = w[0] | (w[1] << 8), b = w[2] | (w[3] << 8), c = w[4] | (w[5] << 8);
            if (a == b && b == c) start = a;
        }
    }
    // This cannot undo a start found above, because that search begins at load address 0300.
    if (t.loadAddress < 0100) start = 0;
    const std::filesystem::path log = m_strTargetFolder / kLogName;
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    // A log that cannot be opened, or that is a symbolic link, costs only the line and does not
    // fail the extraction.
    if (fd < 0) return ok;
    const std::wstring bkName = BKNameToWide(t.bkName, sizeof t.bkName, m_pFS->CharTable());
    std::wstring line = FormatWide(L"%-20s:\t%s\tload:%06o\tlen:%06o\tstart:%06o", t.hostName.c_str(), bkName.c_str(),
                                   unsigned(t.loadAddress) & 0xFFFF, unsigned(t.size), unsigned(start) & 0xFFFF);
    // Written as the Windows program's text-mode file was: ANSI code page,
    // CR LF.
    const std::string bytes = EncodeCodePage(CodePage::CP1251, line) + "\r\n";
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) ok = false;
    close(fd);
    return ok;
}

// --- adding ---

AddOpResult CBKImageManager::AddPath(const std::filesystem::path& hostPath) {
    AddOpResult r;
    if (!m_pFS) {
        r.bFatal = true;
        r.nAddOp = ADDOP_IMAGE_NOT_OPEN;
        return r;
    }
    BKCatalogEntry e;
    e.name = PathToWide(hostPath.filename());
    // stat follows links, so a link to a regular file is added as that file, under the link's own
    // name.
    struct stat st;
    // A path that has vanished or cannot be read is added as nothing.
    if (stat(hostPath.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        r.nAddOp = ADDOP_FS_ERROR;
        r.nError = IMAGE_ERROR_FILE_NOT_FOUND;
        return r;
    }
    // The host's read-only and hidden marks; a Linux file has no system
    // mark. Its time goes into the record's time field.
    if (!(st.st_mode & S_IWUSR)) e.flags |= FS_ATTR_READONLY;
    if (!e.name.empty() && e.name[0] == L'.') e.flags |= FS_ATTR_HIDDEN;
    e.extra = int64_t(st.st_mtime);

    if (S_ISDIR(st.st_mode)) {
        e.flags |= FS_ATTR_DIR;
        e.recordType = FS_RECORD_DIR;
        if (!m_pFS->MakeDirectory(e)) {
            r.nAddOp = ADDOP_FS_ERROR;
            r.nError = FsError(IMAGE_ERROR_CANNOT_MAKE_DIR);
            // These two errors are left to AddHostFolder, which merges into the existing directory
            // or adds the files without one. Any other stops the whole add.
            r.bFatal = r.nError != IMAGE_ERROR_DIR_EXISTS && r.nError != IMAGE_ERROR_NO_DIRS;
            r.entry = e;
            return r;
        }
        // On success the disk now stands inside the new directory, and the caller has to leave it
        // with LeaveAddedDirectory.
        if (!m_pFS->EnterDirectory(e)) {
            r.nAddOp = ADDOP_FS_ERROR;
            r.nError = FsError(IMAGE_ERROR_NOT_A_DIR);
            r.bFatal = r.nError != IMAGE_ERROR_NO_DIRS;
        }
        r.entry = e;
        return r;
    }

    e.recordType = FS_RECORD_FILE;
    const uint64_t hostSize = uint64_t(st.st_size);
    // Checked before the file is opened or memory is taken for it, so an oversized host file costs
    // nothing.
    if (uint64_t(m_pFS->FreeBytes()) < hostSize) {
        r.bFatal = true;
        r.nAddOp = ADDOP_DISK_FULL;
        return r;
    }
    std::FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) {
        r.nAddOp = ADDOP_FS_ERROR;
        r.nError = IMAGE_ERROR_FILE_NOT_FOUND;
        return r;
    }
    AddFileInfo info;
    info.pFile = f;
    info.stem = PathToWide(hostPath.stem());
    info.ext = PathToWide(hostPath.extension());
    // The default address, kept when ProbeBinHeader does not set another. Name, address and length
    // are taken from `info` only after the probe.
    info.loadAddress = 01000;
    info.length = int32_t(hostSize);
    if (ProbeBinHeader(info)) {
        e.name = info.longName[0] ? TrimSpaces(BKNameToWide(info.longName, 16, m_pFS->CharTable()))
                                  : info.stem + info.ext;
    }
    e.loadAddress = info.loadAddress;
    e.size = info.length;
    std::vector<uint8_t> data;
    try {
        // Rounded up to whole blocks with zeros behind the data: 700 bytes take a buffer of 1024,
        // an empty file takes none.
        data.assign(((size_t(e.size) + 511) / 512) * 512, 0);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        r.bFatal = true;
        r.nAddOp = ADDOP_FS_ERROR;
        r.nError = IMAGE_ERROR_NOT_ENOUGH_MEMORY;
        return r;
    }
    // There is no seek in between, so reading starts where ProbeBinHeader left the file. A short
    // read adds nothing but is not fatal, and the files after it are still tried.
    const bool read = std::fread(data.data(), 1, size_t(e.size), f) == size_t(e.size);
    std::fclose(f);
    if (!read) {
        r.nAddOp = ADDOP_FS_ERROR;
        r.nError = IMAGE_ERROR_FILE_NOT_FOUND;
        return r;
    }

    // The file system may ask for a squeeze (the free space is there only in
    // pieces); the user is asked up to three times.
    constexpr int kTries = 3;
    int triesLeft = kTries;
    bool squeeze = false;
    for (;;) {
        // The call sets `squeeze` when it wants one, and after a Yes the flag goes back in still
        // set. A failure with the flag clear ends the loop.
        if (m_pFS->WriteEntryData(e, data.data(), squeeze)) {
            // Clears the error that an earlier round of the loop may have left.
            r = AddOpResult();
            break;
        }
        r.bFatal = true;
        r.nAddOp = ADDOP_FS_ERROR;
        r.nError = FsError(IMAGE_ERROR_WRITE);
        if (!squeeze) {
            // Not fatal, because AddHostFile asks about replacing the file and then calls AddPath
            // again.
            if (r.nError == IMAGE_ERROR_FILE_EXISTS) r.bFatal = false;
            break;
        }
        // The user sees 3, 2 and 1 tries left, so there are at most four writes, the first one
        // before any question. A squeeze still wanted after the last is reported as a full disk.
        if (triesLeft == 0) {
            if (r.nError == IMAGE_ERROR_NEED_SQUEEZE) r.nError = IMAGE_ERROR_DISK_FULL;
            break;
        }
        const bool optok = m_pFS->ImageInfo().osType == DISK_OS_TYPE::OPTOK;
        const std::wstring text =
            FormatWide(L"Попытка %d из %d.\n", triesLeft, kTries) +
            (optok ? L"Попробовать выполнить уплотнение?\nПоможет только если есть удалённые файлы."
                   : L"Диск сильно фрагментирован. Выполнить сквизирование?");
        // After a No, `r` still holds the fatal error of the last write, and the add stops with
        // it.
        if (!m_pNotifier->AskQuestion(BK_MB_YESNO | BK_MB_ICONINFORMATION, text)) break;
        --triesLeft;
    }
    r.entry = e;
    return r;
}

bool CBKImageManager::LeaveAddedDirectory(const BKCatalogEntry& entry) {
    if (!m_pFS) return false;
    BKCatalogEntry up = entry;
    up.name = L"..";
    up.recordType = FS_RECORD_UPLINK;
    // The parent is taken from the record's dirNumber, so `entry` must be the record of the
    // directory that was entered.
    up.ownDirNumber = entry.dirNumber;
    return m_pFS->EnterDirectory(up);
}

// --- deleting and renaming ---

AddOpResult CBKImageManager::DeleteOne(const BKCatalogEntry& entry, bool force) {
    AddOpResult r;
    if (!m_pFS) {
        r.bFatal = true;
        r.nAddOp = ADDOP_IMAGE_NOT_OPEN;
        return r;
    }
    BKCatalogEntry e = entry;
    IMAGE_ERROR_NUMBER expected;
    bool ok;
    if (e.flags & FS_ATTR_DIR) {
        // With `force` the directory goes with all its contents; without it a directory that still
        // has members is refused.
        ok = force ? DeleteEntry(e) : m_pFS->DropDirectory(e);
        expected = IMAGE_ERROR_DIR_NOT_EMPTY;
    } else {
        ok = m_pFS->RemoveEntry(e, force);
        expected = IMAGE_ERROR_FILE_PROTECTED;
    }
    if (ok) return r;
    r.nAddOp = ADDOP_FS_ERROR;
    r.nError = FsError(IMAGE_ERROR_WRITE);
    // The expected refusal is the one the caller can put to the user and then repeat with `force`.
    // Any other error is fatal.
    r.bFatal = r.nError != expected;
    r.entry = e;
    return r;
}

bool CBKImageManager::DeleteEntry(const BKCatalogEntry& entry) {
    if (!m_pFS) return false;
    BKCatalogEntry e = entry;
    // Forced, so protected files inside a directory go without a further question. The caller has
    // to ask before it starts.
    if (!(e.flags & FS_ATTR_DIR)) return m_pFS->RemoveEntry(e, true);
    if (!EnterForRecursion(e)) return false;
    bool ok = true;
    for (const BKCatalogEntry& child : WalkCurrentDirectory())
        if (!(ok = DeleteEntry(child))) break;
    // The way back is taken after a failed child as well. The members deleted before it stay
    // deleted, and the directory itself is then kept.
    ReturnFrom(e);
    LeaveRecursion();
    if (!ok) return false;
    // The catalogue in memory is the one of the directory just left.
    m_pFS->LoadCatalog();
    // Children go first, so the directory is empty by now and can be dropped from its parent.
    return m_pFS->DropDirectory(e);
}

void CBKImageManager::DeleteSelected() {
    if (!m_pFS || !m_pList) return;
    int top = 0, focus = 0;
    // Read before the list is emptied, since the refill at the end needs the old position.
    GetListPosition(top, focus);
    std::vector<BKCatalogEntry> chosen;
    for (int i : m_pList->Selection()) {
        const BKCatalogEntry e = EntryAt(i);
        if (e.recordType != FS_RECORD_UPLINK) chosen.push_back(e);
    }
    if (chosen.empty()) return;
    // These are copies of the records: each deletion may change the catalogue, and the selected
    // row numbers would then point elsewhere.
    for (const BKCatalogEntry& e : chosen) {
        AddOpResult r = DeleteOne(e, false);
        if (r.bFatal) {
            m_pNotifier->ShowResult(BK_MB_ICONERROR, r.Code());
            break;
        }
        if (r.nAddOp != ADDOP_FS_ERROR) continue;
        if (r.nError == IMAGE_ERROR_DIR_NOT_EMPTY) {
            if (m_pNotifier->AskQuestion(BK_MB_YESNO | BK_MB_ICONINFORMATION,
                                         L"Директория не пуста. Удалить рекурсивно всё её содержимое?"))
                DeleteEntry(e);
        } else if (r.nError == IMAGE_ERROR_FILE_PROTECTED) {
            if (m_pNotifier->AskQuestion(BK_MB_YESNO | BK_MB_ICONINFORMATION, L"Файл защищён. Всё равно удалить?")) {
                r = DeleteOne(e, true);
                if (r.nAddOp != ADDOP_OK) {
                    m_pNotifier->ShowResult(BK_MB_ICONERROR, IMAGE_ERROR_FILE_PROTECTED);
                    break;
                }
            }
        }
    }
    m_pList->DeleteAllItems();
    FillList(top, focus);
    m_pList->TakeFocus();
}

void CBKImageManager::UpdateSelected(const BKCatalogEntry& entry) {
    if (!m_pFS) return;
    int top = 0, focus = 0;
    GetListPosition(top, focus);
    BKCatalogEntry e = entry;
    // A change the disk refuses is said, not passed over.
    if (!m_pFS->UpdateEntry(e)) m_pNotifier->ShowResult(0, FsError(IMAGE_ERROR_WRITE));
    if (m_pList) m_pList->DeleteAllItems();
    // The list is filled again after a refusal too, so it shows what the disk holds and not what
    // was asked for.
    FillList(top, focus);
}
