#pragma once
// The common base of every BK disk file system the explorer reads and
// writes, and the one catalogue record they all translate to.
//
// How a file system is built on it
// --------------------------------
// A derived class (CBKFloppyImage_MicroDos, CBKFloppyImage_MKDos, ...)
//  - in its constructor sets the capability flags (m_bCanAdd, ...), and
//    m_nBlockSize / m_pBKCharTable where they differ;
//  - overrides DecodeEntry/EncodeEntry to move between its on-disk record
//    (kept byte for byte in BKCatalogEntry::raw) and the uniform fields;
//  - overrides LoadCatalog: call the base first (it clears the list, sets
//    the counters to -1, fails with error 4 on a closed image and pushes the
//    up-link), then append the current directory's records to m_Catalog and
//    set m_nCatalogRecords, m_nDataBlocks, m_nFreeRecords, m_nFreeBlocks;
//  - overrides SaveCatalog (call the base first), ReadEntryData and, where
//    it writes, WriteEntryData, RemoveEntry, UpdateEntry and the directory
//    operations.
// Data moves through SeekRead/SeekWrite, which count in the file system's
// blocks from the start of this disk (a logical disk has a base offset in
// the image) and turn device failures into errors 7 and 8. ReadWithinImage
// and WriteWithinImage also refuse a transfer that would leave the image
// (or, for writes, the disk's own size): catalogue words come from the
// image, which is outside input.
//
// Every operation that can fail returns false and leaves its
// IMAGE_ERROR_NUMBER in m_nLastError (LastError()).
//
// Tests and tools can run a file system on an image in memory, or behind a
// tracing store, with OpenStore().
#include "diskimage/BKBlockDevice.h"
#include "diskimage/DiskProbe.h"
#include "explorer/ExplorerTexts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Attribute bits of BKCatalogEntry::flags, with the letter the list shows.
enum : uint32_t {
    FS_ATTR_READONLY = 0x001,   // R
    FS_ATTR_HIDDEN = 0x002,     // H
    FS_ATTR_PROTECTED = 0x004,  // P: protected against deletion
    FS_ATTR_SYSTEM = 0x008,     // S
    FS_ATTR_ARCHIVE = 0x010,    // A
    FS_ATTR_DIR = 0x020,        // D: directory, also the up-link and links
    FS_ATTR_VOLUMEID = 0x040,   // volume label, not shown
    FS_ATTR_TEMPORARY = 0x080,  // T: a file whose writing was not completed
    FS_ATTR_LOGDISK = 0x100,    // d: the file's blocks hold a disk of their own
    FS_ATTR_LINK = 0x200,       // L
    FS_ATTR_BAD = 0x400,        // B: bad-block area
    FS_ATTR_DELETED = 0x800,    // x
};

// Kinds of record (BKCatalogEntry::recordType).
enum : int32_t {
    FS_RECORD_UPLINK = 0,   // ".." "<Вверх>"
    FS_RECORD_DIR = 1,      // "<Папка>"
    FS_RECORD_LINK = 2,     // "<Ссылка>"
    FS_RECORD_LOGDISK = 3,  // "LOG", always with FS_ATTR_LOGDISK
    FS_RECORD_FILE = 4,     // no type text
};

// One catalogue record, the same for every file system.
struct BKCatalogEntry {
    std::wstring name;        // as shown; name and extension joined
    uint32_t flags = 0;       // FS_ATTR_*
    int32_t recordType = 0;   // FS_RECORD_*
    int32_t dirNumber = 0;    // directory holding the record, 0 = root
    int32_t ownDirNumber = 0; // directory: its number; up-link: where it leads (-1 outside the disk)
    int32_t loadAddress = 0;  // BK load address
    int32_t size = 0;         // bytes
    int32_t blocks = 0;       // blocks of the file system
    int32_t startBlock = 0;   // first block; logical disk: first 512-byte block counted from the enclosing disk
    uint8_t marked = 0;       // the list's own mark
    int64_t extra = 0;        // creation time or a value of the file system's own
    int32_t rawLength = 0;    // valid bytes in raw
    std::array<uint8_t, 64> raw{};  // the record as it lies on the disk

    void Clear() { *this = BKCatalogEntry(); }
};

class CBKFloppyImage_Prototype {
public:
    explicit CBKFloppyImage_Prototype(const DiskProbeResult& info);
    virtual ~CBKFloppyImage_Prototype();
    CBKFloppyImage_Prototype(const CBKFloppyImage_Prototype&) = delete;
    CBKFloppyImage_Prototype& operator=(const CBKFloppyImage_Prototype&) = delete;

    // --- the 21 operations, in slot order ---
    // Writes the uniform fields into raw (only the name part with renameOnly).
    virtual void EncodeEntry(BKCatalogEntry& entry, bool renameOnly);
    // Fills the uniform fields from raw.
    virtual void DecodeEntry(BKCatalogEntry& entry);
    // Sets the system's limits; called by Open before the image is opened.
    virtual void OnImageOpened();
    // (slot 3 is the destructor)
    virtual unsigned ExtraColumnTitleId() const;
    virtual std::wstring ExtraColumnText(const BKCatalogEntry& entry) const;
    virtual std::wstring InfoText() const;
    virtual uint32_t FreeBytes() const;
    virtual bool LoadCatalog();
    virtual bool SaveCatalog();
    // Reads the file into `buffer`, which holds EntryBufferSize(entry) bytes.
    virtual bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer);
    virtual void AddExtractSuffix(const BKCatalogEntry& entry, std::wstring& hostName) const;
    // Stores a new file of entry.size bytes from `data`. `squeeze` in: squeeze
    // first; out: the space exists only in pieces (error 17). The checks
    // every system shares are made here (error 4 on a closed image, 5 on a
    // read-only one, 21 for a directory, a link or a negative size), then the
    // asked-for Squeeze, then the system's own AddNewEntry.
    virtual bool WriteEntryData(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze);
    virtual bool RemoveEntry(BKCatalogEntry& entry, bool force);
    virtual bool EnterDirectory(BKCatalogEntry& entry);
    virtual bool CheckDirectory(BKCatalogEntry& entry);
    virtual bool MakeDirectory(BKCatalogEntry& entry);
    virtual bool DropDirectory(BKCatalogEntry& entry);
    virtual bool BeginWalk(BKCatalogEntry& entry);
    virtual bool NextInWalk(BKCatalogEntry& entry);
    // Writes back a changed name or load address.
    virtual bool UpdateEntry(BKCatalogEntry& entry);

    // Moves the files together so that the free space is one piece, on the
    // systems whose files each take one run of blocks; the others have
    // nothing to do (true).
    virtual bool Squeeze();

    // --- opening ---
    // Opens the image of the probe result, for writing when it can, else
    // read-only (error 2 when neither works).
    bool Open();
    // The same on a store of the caller's making (an image in memory, a
    // tracing wrapper); `readOnly` says how the store was opened.
    bool OpenStore(std::unique_ptr<CBlockStore> store, bool readOnly = false);
    void Close();
    bool IsOpen() const { return m_Device.IsOpen(); }

    // Capability bits of the operations the main dialog may offer: 0x01
    // extract, 0x02 view as text, 0x04 view as sprite, 0x08 add, 0x10
    // delete, 0x20 rename, 0x100 change the load address.
    unsigned ListCapabilities() const;

    // --- state for the image manager ---
    const std::vector<BKCatalogEntry>& Catalog() const { return m_Catalog; }
    IMAGE_ERROR_NUMBER LastError() const { return m_nLastError; }
    void SetLastError(IMAGE_ERROR_NUMBER e) { m_nLastError = e; }
    bool IsReadOnly() const { return m_bReadOnly; }
    const DiskProbeResult& ImageInfo() const { return m_ImageInfo; }
    uint32_t BlockSize() const { return m_nBlockSize; }
    int32_t CurrentDir() const { return m_nCurrentDir; }
    const std::vector<int32_t>& DirStack() const { return m_DirStack; }
    int32_t CatalogRecords() const { return m_nCatalogRecords; }
    int32_t DataBlocks() const { return m_nDataBlocks; }
    int32_t FreeRecords() const { return m_nFreeRecords; }
    int32_t FreeBlocks() const { return m_nFreeBlocks; }
    int32_t FirstDataBlock() const { return m_nFirstDataBlock; }
    const wchar_t* CharTable() const { return m_pBKCharTable; }

    // Bytes a buffer for ReadEntryData must hold: the size rounded up to
    // whole 512-byte blocks (0 for an empty file).
    static size_t EntryBufferSize(const BKCatalogEntry& entry);

    // --- helpers for the derived classes and the image manager ---
    bool SeekBlock(uint32_t block);
    bool ReadData(void* buffer, uint32_t bytes);
    bool WriteData(const void* data, uint32_t bytes);
    bool SeekRead(uint32_t block, void* buffer, uint32_t bytes);
    bool SeekWrite(uint32_t block, const void* data, uint32_t bytes);
    uint32_t BlocksForBytes(uint32_t bytes) const;
    void PushUpEntry();
    bool MarkDirNumber(int number);
    int FindFreeDirNumber();

protected:
    // Little-endian words of an on-disk record.
    static uint16_t RecWord(const uint8_t* rec, int offset) { return uint16_t(rec[offset] | (rec[offset + 1] << 8)); }
    static void SetRecWord(uint8_t* rec, int offset, uint16_t v) {
        rec[offset] = uint8_t(v);
        rec[offset + 1] = uint8_t(v >> 8);
    }
    // The status line of string `formatId`: free and total records, free
    // units, their bytes and the data area, counting units of `unitBytes`.
    std::wstring FreeSpaceText(unsigned formatId, uint32_t unitBytes) const;
    // Size of this disk in 512-byte device blocks as the image can hold it:
    // the image size less the base offset.
    uint32_t ImageDeviceBlocks() const;
    // SeekRead/SeekWrite that first check that `count` file-system blocks
    // from `block` lie inside the image (and, for writes, below
    // `diskBlocks`, the size the disk itself records, when it is non-zero);
    // error 7 or 8 when they would not.
    bool ReadWithinImage(uint32_t block, void* buffer, uint32_t bytes);
    bool WriteWithinImage(uint32_t block, const void* data, uint32_t bytes, uint32_t diskBlocks);
    // Writes `size` bytes in pieces of at most 64 KB through the zeroed
    // transfer buffer, each rounded up to whole 512-byte blocks.
    bool WriteFileData(uint32_t block, const uint8_t* data, uint32_t size, uint32_t diskBlocks);

    // Overrides that several file systems share.
    // ReadEntryData of a file whose blocks follow one another from its
    // start block: error 21 for a directory or link; nothing read for size 0.
    bool ReadContiguousEntry(BKCatalogEntry& entry, uint8_t* buffer);
    // OnImageOpened of systems with directories numbered 1 to 126.
    void LimitDirNumbersTo126();
    // EnterDirectory that also accepts a logical disk (the image manager
    // opens it); any other failure is error 20.
    bool EnterDirectoryOrLogicalDisk(BKCatalogEntry& entry);
    // The rule every EncodeEntry starts with: an entry that holds its record
    // keeps it (false: nothing to write) unless only the name part is to be
    // rewritten; an entry without one gets `recordSize` zero bytes.
    bool BeginEncode(BKCatalogEntry& entry, bool renameOnly, uint32_t recordSize);
    // The system's own part of WriteEntryData, called after the shared
    // checks and the squeeze with the last error cleared and `squeeze` false.
    // The base stores nothing.
    virtual bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze);
    // A directory record whose load-address word holds 1-127 is a link to
    // that directory.
    static void MarkIfLink(BKCatalogEntry& entry, uint16_t loadAddress);
    // The end of a walk: back to where the walk around it stood; false.
    bool EndWalk();
    // Gives a new directory the lowest free number (error 25 when none is
    // left), kept also in byte `ownByte` of its record.
    bool TakeDirNumber(BKCatalogEntry& entry, size_t ownByte);
    // The checks that open MakeDirectory on a system that writes its
    // directories: error 5 on a read-only image, 15 with no free record, 20
    // for an entry that is no directory. The entry's record is then encoded.
    bool BeginMakeDirectory(BKCatalogEntry& entry);
    // The same for DropDirectory: error 5 on a read-only image, nothing to
    // do for a record already deleted, error 20 for an entry that is no
    // directory; then the record is encoded.
    enum class DropStart { Refused, AlreadyGone, Go };
    DropStart BeginDropDirectory(BKCatalogEntry& entry);
    // The same for RemoveEntry: error 5 on a read-only image, 21 for an
    // entry with any of the `notFile` flags, nothing to do for a record
    // already deleted; then the record is encoded.
    DropStart BeginRemoveEntry(BKCatalogEntry& entry, uint32_t notFile);

    const wchar_t* m_pBKCharTable;
    bool m_bCanAdd = false;
    bool m_bCanDelete = false;
    bool m_bCanRename = false;
    bool m_bCanChangeAddr = false;
    bool m_bReadOnly = false;
    uint32_t m_nBlockSize = 512;
    IMAGE_ERROR_NUMBER m_nLastError = IMAGE_ERROR_OK;
    CBKBlockDevice m_Device;
    DiskProbeResult m_ImageInfo;
    std::vector<BKCatalogEntry> m_Catalog;
    std::vector<int32_t> m_DirStack;
    int32_t m_nCurrentDir = 0;
    bool m_bOwnUpEntries = false;
    uint8_t m_nMaxDirNumber = 255;
    std::array<uint8_t, 256> m_DirNumberUsed{};
    int32_t m_nCatalogRecords = 0;
    int32_t m_nDataBlocks = 0;
    int32_t m_nFreeRecords = 0;
    int32_t m_nFreeBlocks = 0;
    int32_t m_nFirstDataBlock = 0;
    std::array<uint8_t, 512> m_BlockBuffer{};
    std::array<uint8_t, 65536> m_TransferBuffer{};
    uint32_t m_nCurrentBlock = 0;
    std::vector<int32_t> m_WalkStack;
    int32_t m_nWalkPos = 0;

private:
    void ResetForOpen();
    void TakeDeviceSize();
};

