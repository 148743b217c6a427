#pragma once
// CSIDOS3: a catalogue of 200 records of 20 bytes in blocks 2 to 9 (each
// block a 12-byte header and 25 records), with numbered directories,
// explicit free-area records and, for every file, the memory pages of the
// BK-0010 or BK-0011 it is loaded into.
//
// Record: 0 status (1-200 live in directory status - 1, 0311 bad area,
// 0312 removed directory, 0376 free area, 0377 deleted file, 0 end);
// 1 bit 7 protected; 2-9 name; 10-12 extension; 13 bit 7 the length counts
// blocks, bits 0-6 the page information of a file (page 0 code in bits
// 4-6, BK-0011 in bit 3, page 1 code in bits 0-2) or a directory's own
// number + 1; word 14 start block; word 16 load address (1-127 in a
// directory: a link); word 18 length. A record with a zero extension word
// and a zero start block is a directory.
//
// The block-2 header keeps the disk size in blocks at byte 2; data blocks
// are that size - 10.
#include "explorer/BKFloppyImage_Prototype.h"

#include <array>
#include <cstdint>
#include <deque>

class CBKFloppyImage_Csidos3 : public CBKFloppyImage_Prototype {
public:
    using Record = std::array<uint8_t, 20>;
    static constexpr int kMaxRecords = 200;
    static constexpr int kRecordsPerBlock = 25;
    static constexpr uint32_t kFirstCatalogBlock = 2;
    static constexpr uint32_t kLastCatalogBlock = 9;
    static constexpr uint8_t kStatusBad = 0311;
    static constexpr uint8_t kStatusNoDir = 0312;
    static constexpr uint8_t kStatusHole = 0376;
    static constexpr uint8_t kStatusDeleted = 0377;
    // Directories from this number up hold the system's own files; they are
    // listed in the root, marked hidden.
    static constexpr int kFirstHiddenDir = 192;

    // Page codes 0-7 stand for these pages; PageToCode is the inverse.
    static constexpr int kCodeToPage[8] = {1, 5, 2, 3, 4, 7, 0, 6};
    static constexpr int kPageToCode[8] = {6, 0, 2, 3, 4, 1, 7, 5};

    explicit CBKFloppyImage_Csidos3(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    void OnImageOpened() override { m_nMaxDirNumber = 201; }
    unsigned ExtraColumnTitleId() const override { return 723; }
    std::wstring ExtraColumnText(const BKCatalogEntry& entry) const override;
    bool LoadCatalog() override;
    bool SaveCatalog() override;
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override { return ReadContiguousEntry(entry, buffer); }
    void AddExtractSuffix(const BKCatalogEntry& entry, std::wstring& hostName) const override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool CheckDirectory(BKCatalogEntry& entry) override;
    bool MakeDirectory(BKCatalogEntry& entry) override;
    bool DropDirectory(BKCatalogEntry& entry) override;
    bool NextInWalk(BKCatalogEntry& entry) override;
    bool UpdateEntry(BKCatalogEntry& entry) override;

    bool LoadDirectory();
    bool SaveDirectory();
    // The record with these 20 bytes among those listed in the current
    // directory (in the root also the system's hidden ones); -1 when none.
    int FindRecord(const uint8_t* raw) const;
    // The first live record of the current directory with the name of `raw`
    // in any case; strict: a file of the same directory, a directory with
    // the same own number.
    int FindByName(const uint8_t* raw, bool strict) const;
    bool Squeeze() override;

    uint32_t RecordBytes(const uint8_t* rec) const;
    static void SetRecordLength(uint8_t* rec, uint32_t bytes);
    int CompareLength(const uint8_t* rec, uint32_t bytes) const;

    const std::deque<Record>& Records() const { return m_Records; }
    uint16_t DiskBlocks() const { return uint16_t(m_Header[2] | (m_Header[3] << 8)); }

    // The page information (byte 13 bits 0-6) of a host name ending in
    // "#<page0><- or !><page1>", which is cut off the name; the default
    // (BK-0011, pages 7 and 5) when the name has none.
    static uint8_t TakePageSuffix(std::wstring& name);

protected:
    bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;

private:
    static bool IsDirectoryRecord(const uint8_t* rec);
    // Puts the records of files and areas into block order, in the places
    // they take in the catalogue; directory records stay where they are.
    void SortAreasByBlock();
    // Whether a record with this status is listed in the current directory.
    bool ListedHere(uint8_t status) const;
    // A record's name and extension as shown, trimmed and in lower case.
    std::wstring NameKey(const uint8_t* rec) const;
    uint32_t RecordBlocks(const uint8_t* rec) const { return BlocksForBytes(RecordBytes(rec)); }

    std::array<uint8_t, 12> m_Header{};
    std::deque<Record> m_Records;
};
