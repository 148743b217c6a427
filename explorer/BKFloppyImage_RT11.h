#pragma once
// RT-11: a segmented directory of contiguous files with RADIX-50 names.
//
// Block 1 is the home block; its word at byte 0724 names the first block of
// the directory (6 when it is 0 or beyond 255). The directory is a chain of
// two-block segments (segment n at first + 2 x (n - 1)), each a five-word
// header - total segments, next segment (0 ends the chain), highest segment
// in use, extra bytes per entry, first block described by the segment -
// then entries of 7 words plus the extra words:
//
//   0 status   1-2 name (RADIX-50)   3 type   4 length in blocks
//   5 job/channel   6 creation date   (extra words)
//
// Free space is itself an entry (status 01000, an "empty area"); an entry
// with status 04000 ends a segment. Start blocks are not stored: files lie
// in the order of their entries from word 4 of the first segment on.
#include "explorer/BKFloppyImage_Prototype.h"

#include <array>
#include <cstdint>
#include <deque>

class CBKFloppyImage_RT11 : public CBKFloppyImage_Prototype {
public:
    // Status bits of word 0.
    static constexpr uint16_t kTentative = 0400;
    static constexpr uint16_t kEmptyArea = 01000;
    static constexpr uint16_t kPermanent = 02000;
    static constexpr uint16_t kEndOfSegment = 04000;
    static constexpr uint16_t kReadOnly = 040000;
    static constexpr uint16_t kProtected = 0100000;

    static constexpr uint32_t kHomeBlock = 1;
    static constexpr uint32_t kFirstDirWord = 0724;
    static constexpr uint16_t kDefaultFirstDirBlock = 6;
    static constexpr int kMaxSegments = 31;      // 32 or more is a format error
    static constexpr int kEntryWordsMax = 32;    // words an entry record holds
    static constexpr uint16_t kMaxExtraBytes = 50;

    struct Entry {
        std::array<uint16_t, kEntryWordsMax> words{};
        uint32_t start = 0;  // computed start block
    };

    explicit CBKFloppyImage_RT11(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    unsigned ExtraColumnTitleId() const override { return 724; }
    std::wstring ExtraColumnText(const BKCatalogEntry& entry) const override;
    bool LoadCatalog() override;
    bool SaveCatalog() override;
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool EnterDirectory(BKCatalogEntry& entry) override { return EnterDirectoryOrLogicalDisk(entry); }
    bool UpdateEntry(BKCatalogEntry& entry) override;

    bool LoadDirectory();
    bool SaveDirectory();
    // The first stored entry that is neither tentative nor empty whose name
    // and type (words 1-3) equal those of `words`; with `strict` also the
    // length and the date. -1 when there is none.
    int FindEntry(const uint16_t* words, bool strict) const;
    // Moves every file down over the empty areas before it, so that one
    // empty area (EMPTY.FIL) ends the directory.
    bool Squeeze() override;

    const std::deque<Entry>& Entries() const { return m_Entries; }
    uint16_t TotalSegments() const { return m_nTotalSegments; }
    uint16_t ExtraBytes() const { return m_nExtraBytes; }
    uint16_t FirstDirBlock() const { return m_nFirstDirBlock; }
    int EntryWords() const { return 7 + (m_nExtraBytes + 1) / 2; }
    int EntriesPerSegment() const { return 507 / EntryWords(); }

protected:
    bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;

private:
    // The entries the directory can hold when written: every segment keeps
    // one place for its end marker.
    size_t DirectoryCapacity() const;
    void EntryToCatalog(const Entry& stored, BKCatalogEntry& entry);

    uint16_t m_nFirstDirBlock = kDefaultFirstDirBlock;
    uint16_t m_nTotalSegments = 0;
    uint16_t m_nExtraBytes = 0;
    std::deque<Entry> m_Entries;
};
