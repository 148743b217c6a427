#pragma once
// The engine of the disk explorer: it opens the file system of a recognised
// disk (and of logical disks inside it), fills the list, moves through
// directories, shows files as text or sprites, extracts files and directory
// trees to the host, adds host files, deletes and renames.
//
// It knows no window. The list it fills and the window it reports to are
// the two small interfaces below: Brelvik's dialog implements them with its
// list control and message boxes, tests with recorders.
//
// Host safety: everything extracted lands inside the chosen folder, under
// names MakeHostSafeName made; nothing already on the host is overwritten
// or followed through a symbolic link: a name that is taken gets a number
// ("NAME_1.EXT"). Temporary files for viewing live in a private folder made
// with mkdtemp, each view in a fresh sub-folder of its own; a text viewer
// that runs on its own may open its file late, so the files stay until the
// viewer says it is done with one or the manager ends.
#include "explorer/BKFloppyImage_Prototype.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Message-box flags and answers as the dialog's boxes take and give them.
enum : unsigned {
    BK_MB_YESNOCANCEL = 0x03,
    BK_MB_YESNO = 0x04,
    BK_MB_ICONERROR = 0x10,
    BK_MB_ICONEXCLAMATION = 0x30,
    BK_MB_ICONINFORMATION = 0x40,
};
enum : int {
    BK_IDOK = 1,
    BK_IDCANCEL = 2,
    BK_IDYES = 6,
    BK_IDNO = 7,
};

// One list item: the seven column texts and the catalogue record it shows
// (an index into the file system's Catalog()).
struct BKListRow {
    std::array<std::wstring, 7> columns;
    size_t record = 0;
};

// The catalogue list of the dialog.
class CBKListSink {
public:
    virtual ~CBKListSink() = default;
    // A seventh column titled with string `titleId`; 0 removes it.
    virtual void SetExtraColumn(unsigned titleId) = 0;
    virtual void DeleteAllItems() = 0;
    // The items in list order; the item `focusIndex` is selected, focused
    // and hot, and the list is scrolled down by `topIndex` items.
    virtual void ShowItems(const std::vector<BKListRow>& rows, int topIndex, int focusIndex) = 0;
    // First visible item; focused item (-1 when none has the focus).
    virtual int TopIndex() const = 0;
    virtual int FocusIndex() const = 0;
    // Indexes of the selected items, in the list's order.
    virtual std::vector<int> Selection() const = 0;
    virtual void TakeFocus() {}
};

// What the manager tells the dialog, one call per private message.
class CBKImageNotifier {
public:
    virtual ~CBKImageNotifier() = default;
    // A result code (an IMAGE_ERROR_NUMBER, or an ADDOP_ERRORS code + 0x10000)
    // in a box with `flags` (0: the exclamation icon).
    virtual void ShowResult(unsigned flags, uint32_t code) = 0;
    // A question with the buttons of `flags` (BK_MB_YESNO or
    // BK_MB_YESNOCANCEL); the button pressed (BK_IDYES ...).
    virtual int Ask(unsigned flags, const std::wstring& text) = 0;
    // A Yes/No question; true for Yes.
    bool AskQuestion(unsigned flags, const std::wstring& text) { return Ask(flags, text) == BK_IDYES; }
    // The user went up from the root of the disk shown. True when the
    // dialog has taken over (it shows the enclosing disk or the image folder).
    virtual bool LeaveLogicalDisk() = 0;
    // A logical disk was entered: `offset` bytes into the image, `size` bytes.
    virtual void EnterLogicalDisk(uint64_t offset, uint32_t size) = 0;
    virtual void SetPathText(const std::wstring& text) = 0;
    virtual void SetInfoText(const std::wstring& text) = 0;
    // Shows the UTF-16 text file `file` in a text viewer. True when the
    // viewer is done with the file, which is then deleted; false leaves it
    // for a viewer that opens it in its own time, until the manager ends.
    virtual bool ViewTextFile(const std::filesystem::path& file) = 0;
    // Shows `length` bytes of `data` as sprites in a window titled `title`.
    virtual void ViewSprite(const std::wstring& title, std::vector<uint8_t> data, uint32_t length) = 0;
};

// Where the user is in the disk.
struct ListLocation {
    int32_t dirNumber = -1;
    int32_t ownDirNumber = 0;
    int32_t topIndex = 0;
    int32_t focusIndex = 0;
    std::wstring path = L"/";
};

// The result of one add or delete step.
struct AddOpResult {
    bool bFatal = false;
    ADDOP_ERRORS nAddOp = ADDOP_OK;
    IMAGE_ERROR_NUMBER nError = IMAGE_ERROR_OK;
    BKCatalogEntry entry;
    // The code a report of this result carries.
    uint32_t Code() const { return nAddOp == ADDOP_FS_ERROR ? uint32_t(nError) : uint32_t(nAddOp) + 0x10000; }
};

// Text of a file as the explorer's text view shows it, without the byte-order
// mark. BK text (`vortex`: the .VXT and .LST editor formats) with the
// character table `table`; RT-11 text with its shift codes.
std::wstring BKTextToWide(const uint8_t* data, size_t size, bool vortex, const wchar_t* table);
std::wstring Rt11TextToWide(const uint8_t* data, size_t size);

class CBKImageManager {
public:
    CBKImageManager(CBKListSink* list, CBKImageNotifier* notifier);
    ~CBKImageManager();
    CBKImageManager(const CBKImageManager&) = delete;
    // The list the manager fills (the dialog makes it after the manager).
    void SetList(CBKListSink* list) { m_pList = list; }
    CBKImageManager& operator=(const CBKImageManager&) = delete;

    // --- opening, logical disks, listing (BKImageManager.cpp) ---
    // Makes and opens the file system of the probe result; with
    // `keepCurrent` the disk shown so far is kept as the enclosing disk.
    // Returns the capability bits, 0 when no file system could be made.
    unsigned Open(const DiskProbeResult& info, bool keepCurrent);
    void Close();
    void Reset();
    std::wstring GetOsName(DISK_OS_TYPE type = DISK_OS_TYPE::UNKNOWN) const;
    void EnterLogicalDisk();
    bool LeaveLogicalDisk();
    void GetListPosition(int& topIndex, int& focusIndex) const;
    bool FillList(int topIndex, int focusIndex);
    void Activate(int index, const BKCatalogEntry& entry);
    void OpenDirectory(const BKCatalogEntry& entry);
    bool GoUp(const BKCatalogEntry& upLink);
    void SendPathText();
    unsigned GetCapabilities();

    // --- viewing (BKImageView.cpp) ---
    void ViewSelected(bool asText);
    bool ViewAsText(const BKCatalogEntry& entry);
    bool ViewAsTextRt11(const BKCatalogEntry& entry);
    bool ViewAsSprite(const BKCatalogEntry& entry);

    // --- extract, add, delete, rename (BKImageTransfer.cpp) ---
    void ExtractSelected(const std::filesystem::path& folder);
    bool ExtractItem(const BKCatalogEntry& entry);
    bool ExtractEntry(const BKCatalogEntry& entry);
    AddOpResult AddPath(const std::filesystem::path& hostPath);
    bool LeaveAddedDirectory(const BKCatalogEntry& entry);

    // --- the add command (BKHostAdd.cpp) ---
    // Adds one host file or folder, a folder with everything in it, to the
    // current directory. A file whose name the disk already has is replaced
    // only after the user says so (Cancel stops the whole add). Failures
    // are reported where they arise; a fatal result stops the caller's loop.
    AddOpResult AddHostItem(const std::filesystem::path& hostPath);
    // Adds every path that exists, in order, until a fatal result; then
    // refills the list where it stood. Without a disk: ADDOP_ERRORS 1.
    void AddHostPaths(const std::vector<std::filesystem::path>& paths);
    AddOpResult DeleteOne(const BKCatalogEntry& entry, bool force);
    bool DeleteEntry(const BKCatalogEntry& entry);
    void DeleteSelected();
    void UpdateSelected(const BKCatalogEntry& entry);

    // --- state ---
    CBKFloppyImage_Prototype* FileSystem() const { return m_pFS.get(); }
    size_t DiskDepth() const { return m_DiskStack.size(); }
    const ListLocation& Location() const { return m_Location; }
    const std::vector<ListLocation>& History() const { return m_History; }
    const std::vector<BKListRow>& Rows() const { return m_Rows; }
    // The catalogue record of list item `index` (an empty record when none).
    BKCatalogEntry EntryAt(int index) const;
    // The private folder of the temporary files (empty until one is needed).
    const std::filesystem::path& TempFolder() const { return m_TempFolder; }

    bool m_bUseBin = false;
    bool m_bUseLongBin = false;
    bool m_bUseAnalyseExtract = false;

private:
    // One file being extracted.
    struct ExtractTarget {
        std::FILE* file = nullptr;
        std::wstring hostName;
        int32_t loadAddress = 0;
        int32_t size = 0;
        uint8_t bkName[16] = {};
        uint32_t headerLength = 0;
    };

    // The file system's last error, or `fallback` when it failed without one.
    IMAGE_ERROR_NUMBER FsError(IMAGE_ERROR_NUMBER fallback) const;
    // Reads the whole file into a zeroed buffer of its size rounded up to
    // 512 bytes; 0 or the error to report.
    IMAGE_ERROR_NUMBER ReadFile(const BKCatalogEntry& entry, std::vector<uint8_t>& buffer);
    bool ViewText(const BKCatalogEntry& entry, bool rt11);
    bool WriteExtractLogLine(const ExtractTarget& target);
    // The records of the current directory but its up-link and the deleted ones.
    std::vector<BKCatalogEntry> WalkCurrentDirectory();
    bool ReturnFrom(const BKCatalogEntry& dir);
    bool ExtractDirectory(const BKCatalogEntry& entry);
    bool EnterForRecursion(const BKCatalogEntry& entry);
    void LeaveRecursion() { m_RecursionPath.pop_back(); }
    // Creates a fresh host file (or folder) in m_strTargetFolder under
    // `name` or, when that is taken, the first free numbered form of it.
    int CreateHostFile(std::wstring& name);
    bool CreateHostFolder(std::wstring& name, std::filesystem::path& made);
    const std::filesystem::path& EnsureTempFolder();
    AddOpResult AddHostFile(const std::filesystem::path& hostPath);
    AddOpResult AddHostFolder(const std::filesystem::path& hostPath);
    // The record of the current directory named `name` (a directory or not),
    // read from the disk afresh; false when there is none.
    bool FindInCurrentDirectory(const std::wstring& name, bool directory, BKCatalogEntry& found);

    std::filesystem::path m_strTargetFolder;
    CBKListSink* m_pList;
    CBKImageNotifier* m_pNotifier;
    ListLocation m_Location;
    std::vector<ListLocation> m_History;
    std::unique_ptr<CBKFloppyImage_Prototype> m_pFS;
    std::vector<std::unique_ptr<CBKFloppyImage_Prototype>> m_DiskStack;
    std::vector<BKListRow> m_Rows;
    std::filesystem::path m_TempFolder;
    // Directories being walked by a recursive extraction or deletion, the
    // outermost first: a catalogue that leads back into one of them, or
    // deeper than any real disk, is broken.
    std::vector<int32_t> m_RecursionPath;
    // Host folders being added, the outermost first.
    size_t m_nAddDepth = 0;
    // Views made so far: each gets a sub-folder of the temporary folder.
    unsigned m_nViews = 0;
};
