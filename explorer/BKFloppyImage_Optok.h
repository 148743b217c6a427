#pragma once
// OPTOK: the 9-sector disks of the OPTOK controller. Blocks 2 to 8 hold the
// catalogue area: slot 0 is a header (word 14 the first data block, word 30
// a free-block count), slots 1 to 111 are 32-byte records, ending at the
// first all-zero slot:
//
//   0-15 name   16 0177777 live, 0 deleted   18 flags (bit 0 protected,
//   bit 1 bad area, bit 2 word 20 holds the high word of the extra value)
//   20 extra, high word   24 load address   26 size in bytes
//   28 start block   30 extra, low word (the signed byte sum of the data)
//
// Files lie one after another from the first data block in catalogue
// order; a deleted record keeps its space until a squeeze.
#include "explorer/BKFloppyImage_Prototype.h"

#include <cstdint>
#include <vector>

class CBKFloppyImage_Optok : public CBKFloppyImage_Prototype {
public:
    static constexpr uint32_t kFirstCatalogBlock = 2;
    static constexpr uint32_t kAreaBytes = 3584;  // blocks 2-8
    static constexpr int kSlotSize = 32;
    static constexpr int kLastSlot = 111;

    explicit CBKFloppyImage_Optok(const DiskProbeResult& info);

    void EncodeEntry(BKCatalogEntry& entry, bool renameOnly) override;
    void DecodeEntry(BKCatalogEntry& entry) override;
    bool LoadCatalog() override;
    bool SaveCatalog() override;
    bool ReadEntryData(BKCatalogEntry& entry, uint8_t* buffer) override;
    bool RemoveEntry(BKCatalogEntry& entry, bool force) override;
    bool UpdateEntry(BKCatalogEntry& entry) override;

    // The first live slot whose 32 bytes equal `raw`; -1 when none.
    int FindRecord(const uint8_t* raw) const;
    // The first live slot with the name, load address, size and sum of `raw`.
    int FindByName(const uint8_t* raw) const;
    // Moves the files over the space of deleted records, in catalogue order.
    bool Squeeze() override;

    const std::vector<uint8_t>& CatalogArea() const { return m_Area; }
    // Records read plus the slot that ends them.
    int SlotsScanned() const { return m_nSlotsScanned; }
    uint32_t NextFreeBlock() const { return m_nNextFreeBlock; }

    // The sum OPTOK keeps of a file: every byte as a value from -128 to 127.
    static uint16_t SignedByteSum(const uint8_t* data, uint32_t size);

protected:
    bool AddNewEntry(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) override;

private:
    uint8_t* Slot(int k) { return m_Area.data() + kSlotSize * k; }
    const uint8_t* Slot(int k) const { return m_Area.data() + kSlotSize * k; }
    static bool IsLiveSlot(const uint8_t* s) { return (s[16] | s[17]) != 0; }

    std::vector<uint8_t> m_Area;
    int m_nSlotsScanned = 1;
    uint32_t m_nNextFreeBlock = 0;
};
