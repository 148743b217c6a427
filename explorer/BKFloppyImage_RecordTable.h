#pragma once
// What MicroDOS and MKDOS have in common: a catalogue area at the start of
// the disk, read and written whole, holding from byte 0500 a flat table of
// 24-byte records:
//
//   0     status          1  directory byte     2-15  name (14 BK chars)
//   16    start block     18 length in blocks   20    load address
//   22    length in bytes modulo 65536
//
// Words are little-endian. A file's size is word 22 plus 64 KB for every
// 128 blocks beyond those that word 22 needs. A deleted record keeps its slot as a hole describing the freed
// area; the slot after the last used one (the end record) holds the first
// block after the last file. Files lie one after another from the first
// data block, so adding is first fit into a hole or after the last file,
// and a squeeze bubbles the holes to the end.
//
// MKDOS, AO-DOS and NORD add directories: byte 1 of a record is the number
// of the directory holding it, byte 0 of a directory record its own number
// (1-126), and the records of every directory share the one table.
//
// The systems differ in how a record is marked deleted or live, in how a
// directory record is told apart, in the name searches and in how the end
// record is rebuilt; the derived classes supply those through the hooks.
#include "explorer/BKFloppyImage_Prototype.h"

#include <cstdint>
#include <vector>

class CBKFloppyImage_RecordTable : public CBKFloppyImage_Prototype {
public:
    static constexpr uint32_t kRecordSize = 24;
    static constexpr uint32_t kFirstSlot = 0500;
    // Catalogue words of block 0.
    static constexpr uint32_t kFilesWord = 030;
    static constexpr uint32_t kUsedBlocksWord = 032;
    static constexpr uint32_t kDiskSizeWord = 0466;
    static constexpr uint32_t kFirstDataWord = 0470;

    bool SaveCatalog() override;
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool NextInWalk(BKCatalogEntry& entry) override;
    bool UpdateEntry(BKCatalogEntry& entry) override;

    // Moves every file down over the holes before it; the holes end up as
    // the end record. True unless a file could not be moved.
    bool Squeeze() override;

    // The catalogue area as it stands in memory, and the slots it uses.
    const std::vector<uint8_t>& CatalogArea() const { return m_Cat; }
    int SlotsInUse() const { return m_nSlotsInUse; }
    int SlotCapacity() const { return m_nSlotCapacity; }

    // The first slot in use of the current directory whose 24 bytes equal
    // `raw`; -1 when there is none.
    virtual int FindRecord(const uint8_t* raw) const;

protected:
    bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;
    CBKFloppyImage_RecordTable(const DiskProbeResult& info, uint32_t catalogBlocks, int capacity);

    // --- what the two systems do their own way ---
    virtual bool IsDeletedSlot(const uint8_t* rec) const = 0;
    // The first live slot with the name of `raw` (see the derived classes).
    virtual int FindByName(const uint8_t* raw, bool strict) const = 0;
    // Whether a record describes a directory (or a link to one).
    virtual bool IsDirRecord(const uint8_t* rec) const = 0;
    // Turns the deleted slot j into the end record: by default all but the
    // start and length words (16, 18) are cleared, so the record still
    // describes the free space behind the last file.
    virtual void MakeEndRecord(int j);
    // Whether a record given to RemoveEntry may go (MKDOS: logical disks
    // only with force); sets the error when not.
    virtual bool MayRemove(const uint8_t* rec, bool force);
    // Run before each save (MKDOS folds trailing holes).
    virtual void BeforeSave() {}
    // Whether a slot belongs to the current directory; a walk and
    // FindRecord see only those.
    virtual bool InCurrentDir(const uint8_t* rec) const { return HoldingDir(rec) == uint8_t(m_nCurrentDir); }
    // Marks a removed directory's record deleted; by default as the shared
    // remove marks a file, 0377 in bytes 0 and 1.
    virtual void MarkDirDeleted(uint8_t* rec) { rec[0] = rec[1] = 0377; }

    // The directory holding a record (byte 1) and a directory record's own
    // number (byte 0), without the flag bits m_nDirBits leaves out.
    uint8_t HoldingDir(const uint8_t* rec) const { return uint8_t(rec[1] & m_nDirBits); }
    uint8_t OwnDir(const uint8_t* rec) const { return uint8_t(rec[0] & m_nDirBits); }
    // The directory operations of the systems with directories, which their
    // overrides call: a directory record is found by name in the current
    // directory; a new one takes a deleted directory record or goes at the
    // end; only an empty one may be removed.
    bool CheckDirectoryRecord(BKCatalogEntry& entry);
    bool MakeDirectoryRecord(BKCatalogEntry& entry);
    bool DropDirectoryRecord(BKCatalogEntry& entry);

    // Reads the catalogue area; error 7 when it cannot be read.
    bool ReadCatalogArea();
    // AO-DOS and NORD: word 0466 holds in memory the disk size their rules
    // give (the shared add and squeeze are bounded by it), and word 032 is
    // kept by neither system. NoteDiskWords keeps both as the disk holds
    // them; WriteCatalogCopies writes the area with them in place, at
    // block 0 and/or as the copy right behind it.
    void NoteDiskWords();
    bool WriteCatalogCopies(bool first, bool copy);
    // Appends a slot's record, decoded, to `entry`.
    void SlotToEntry(int slot, BKCatalogEntry& entry);
    // One step of listing a system with directories: the slot's record is
    // listed when it lies in the current directory; a live one adds its
    // blocks to `used`, or as a directory claims its number (error 24 when
    // two claim the same one; both are listed).
    void ListSlot(int slot, int64_t& used);

    uint8_t* Slot(int i) { return m_Cat.data() + kFirstSlot + size_t(i) * kRecordSize; }
    const uint8_t* Slot(int i) const { return m_Cat.data() + kFirstSlot + size_t(i) * kRecordSize; }
    uint16_t CatWord(uint32_t offset) const { return uint16_t(m_Cat[offset] | (m_Cat[offset + 1] << 8)); }
    void SetCatWord(uint32_t offset, uint16_t v) {
        m_Cat[offset] = uint8_t(v);
        m_Cat[offset + 1] = uint8_t(v >> 8);
    }
    // The slot after the last one in use is where the end record lies. A
    // load stops at the last live record, so after the last file was
    // deleted its hole lies there; it becomes the end record (as a save
    // would make it) before a new record takes that place.
    void FoldHoleIntoEndRecord();
    // Removes slot j + 1: the slots behind move one down and the freed last
    // slot in use is zeroed.
    void RemoveSlotAfter(int j);
    // Deleted slot j takes in the deleted slot after it.
    void JoinHoles(int j);
    // The first block a file may use: the first data block, and never one
    // of the catalogue area.
    uint32_t DataStart() const;
    // A file's size in bytes from its record.
    static int32_t RecordSize(const uint8_t* rec);
    // Size of the disk in blocks as the catalogue records it.
    uint32_t DiskBlocks() const { return CatWord(kDiskSizeWord); }
    // Where the disk ends for a write: the size the catalogue records, and
    // no further than the image goes (a short image, a logical disk).
    uint32_t UsableDiskEnd() const;
    // The free-block count after a load, from m_nDataBlocks and the `used`
    // blocks of the live files. Blocks the disk-size word claims past the
    // end of the image are not free: nothing can be written there.
    void SetFreeBlocks(int64_t used);
    // File name text of a record: blanks trimmed, and also those directly
    // before the last "." (PROG    .BIN reads PROG.BIN).
    std::wstring NameText(const uint8_t* bytes, size_t length) const;
    // Writes the 14-character name field from a wide name: extension cut to
    // 4 characters, stem to what is left of 14, the last character of each
    // kept.
    static void EncodeFileName(const std::wstring& name, uint8_t* field);

    std::vector<uint8_t> m_Cat;  // the catalogue area
    uint8_t m_nDirBits = 0377;   // bits of bytes 0 and 1 that hold directory numbers
    uint16_t m_nDiskSizeWord = 0;  // words 0466 and 032 as NoteDiskWords found them
    uint16_t m_nDiskUsedWord = 0;
    int m_nSlotCapacity;
    int m_nSlotsInUse = 0;

private:
    bool AddAtSlot(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze);
};
