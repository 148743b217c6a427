// OPTOK on 9-sector disks built here from the layout (catalogue area in
// blocks 2-8, header slot 0 with the first data block in word 14 and the
// free count in word 30, 32-byte records in slots 1-111): listing, adding
// behind the last record with the signed byte sum, deleting, renaming and
// squeezing, each checked against an independent reading of the slots.
#include "OptokLayout.h"
#include "WriteOps.h"
#include "common/FsInvariants.h"
#include "base/Text.h"
#include "explorer/BKFloppyImage_Optok.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace optok;

// The i / 505 term keeps neighbouring blocks different. i * 17 alone repeats every 256 bytes, so
// each 512-byte block would look like the next and a read from the wrong block would pass. With
// it, byte 512 is seed + 1 where byte 0 is seed.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 17 + i / 505);
    return v;
}

// Adds each byte as a signed value and keeps the low 16 bits: bytes 0377 and 1 give 0, not 256,
// and a negative total wraps.
uint16_t SignedSum(const std::vector<uint8_t>& d) {
    int sum = 0;
    for (uint8_t b : d) sum += int8_t(b);
    return uint16_t(sum);
}

class Optok : public writeops::InMemoryFsTest<CBKFloppyImage_Optok, DISK_OS_TYPE::OPTOK> {
protected:
    int Add(const std::wstring& name, const std::vector<uint8_t>& data, bool* squeezeOut = nullptr,
            bool squeezeIn = false) {
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(data.size());
        e.loadAddress = 01000;
        return writeops::AddEntry(*fs, e, data, squeezeOut, squeezeIn);
    }
    int Remove(const std::wstring& name, bool force = false) {
        return writeops::RemoveFound(*fs, Find(name), name, force);
    }
    // Reads the raw image, not the catalogue held by fs, so a wrong catalogue cannot hide a wrong
    // write. An empty string means no broken rule.
    std::string Invariants() const { return fsinv::JoinLines(Check(*image->bytes)); }
};

TEST_F(Optok, AddToAnEmptyCatalogue) {
    Make(Blank());
    EXPECT_EQ(fs->FreeRecords(), 111);
    EXPECT_EQ(fs->DataBlocks(), 711);
    auto data = Pattern(1000, 1);
    data[0] = 0377;  // counts as -1
    ASSERT_EQ(Add(L"GAME", data), 0);
    const auto slots = Slots(*image->bytes);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].start, kFirstData);
    EXPECT_EQ(slots[0].sum, SignedSum(data));
    // 1000 bytes round up to two blocks, so 711 free blocks become 709.
    EXPECT_EQ(GetW(*image->bytes, kArea + 30), kBlocks - kFirstData - 2);
    const BKCatalogEntry& e = fs->Catalog()[1];
    EXPECT_EQ(e.name, L"GAME");
    EXPECT_EQ(e.extra, SignedSum(data));
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"GAME").data, data);
    EXPECT_EQ(Add(L"GAME", data), IMAGE_ERROR_FILE_EXISTS);
    // 70000 bytes need 137 blocks and 709 are free, so it is the 16-bit size word that rules this
    // file out.
    EXPECT_EQ(Add(L"TOOBIG", std::vector<uint8_t>(70000, 1)), IMAGE_ERROR_DISK_FULL);
    EXPECT_EQ(Invariants(), "");
}

TEST_F(Optok, DeletedSlotsStayUntilASqueeze) {
    Make(Blank());
    // The sizes 700, 1400, 2100, 2800 and 3500 take 2, 3, 5, 6 and 7 blocks, so the files start at
    // blocks 9, 11, 14, 19 and 25. EMPTY takes none, so LAST shares its start, block 32.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Add(L"F" + std::to_wstring(i), Pattern(700 * (i + 1), uint8_t(i))), 0);
    ASSERT_EQ(Add(L"EMPTY", {}), 0);
    ASSERT_EQ(Add(L"LAST", Pattern(300, 9)), 0);
    ASSERT_EQ(Remove(L"F1"), 0);
    ASSERT_EQ(Remove(L"F3"), 0);
    EXPECT_EQ(fs->Catalog()[2].name, L"<DELETED>");
    EXPECT_TRUE(fs->Catalog()[2].flags & FS_ATTR_DELETED);
    // A new file still goes behind the last record.
    ASSERT_EQ(Add(L"NEW", Pattern(600, 4)), 0);
    auto slots = Slots(*image->bytes);
    // NEW starts at 33, right after LAST, although F1 and F3 left nine unused blocks further down.
    EXPECT_EQ(slots.back().start, slots[slots.size() - 2].start + slots[slots.size() - 2].Blocks());
    // Check counts deleted slots as used, so this holds only if a removal leaves the slot's start
    // and size, and the free count, unchanged.
    EXPECT_EQ(Invariants(), "");
    // Taken after the removals, so the comparison below expects no file to go missing, only data
    // that moved with its record.
    const auto before = fsinv::TakeSnapshot(*fs);
    ASSERT_TRUE(fs->Squeeze()) << fs->LastError();
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_EQ(fsinv::JoinLines(fsinv::DiffSnapshots(before, fsinv::TakeSnapshot(*fs), {}, true)), "");
    slots = Slots(*image->bytes);
    // Slots() stops at the first all-zero record, so six also means that slot 7, one of the eight
    // in use before, was cleared.
    EXPECT_EQ(slots.size(), 6u);
    for (const Slot& s : slots) EXPECT_TRUE(s.live);
    EXPECT_EQ(Invariants(), "");
    EXPECT_EQ(fs->FreeRecords(), 111 - 6);
}

TEST_F(Optok, SqueezeFlagRetryAndOrderCheck) {
    Make(Blank());
    ASSERT_EQ(Add(L"BIG", Pattern(60000, 1)), 0);    // 118 blocks
    ASSERT_EQ(Add(L"KEEP", Pattern(1000, 2)), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Add(L"P" + std::to_wstring(i), Pattern(65000, uint8_t(i))), 0);
    ASSERT_EQ(Remove(L"BIG"), 0);
    // 711 - 2 - 4 x 127 = 201 blocks free after the squeeze; 83 before it.
    bool squeeze = false;
    // 65000 bytes need 127 blocks, more than the 83 free behind the last record. The add fails but
    // reports through the flag that a squeeze would make room; the next call allows it.
    EXPECT_EQ(Add(L"MORE", Pattern(65000, 7), &squeeze), IMAGE_ERROR_DISK_FULL);
    EXPECT_TRUE(squeeze);
    ASSERT_EQ(Add(L"MORE", Pattern(65000, 7), &squeeze, true), 0);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"MORE").data, Pattern(65000, 7));
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"KEEP").data, Pattern(1000, 2));
    EXPECT_EQ(Invariants(), "");
    // Records out of order are not moved over each other.
    ASSERT_EQ(Remove(L"KEEP"), 0);
    // KEEP was in slot 1 at blocks 9-10 and P0 in slot 2 at 11. Setting P0's start to 9 makes it
    // overlap the deleted slot before it.
    PutW(*image->bytes, SlotAt(2) + 28, kFirstData);  // P0 claims the first block
    ASSERT_TRUE(fs->LoadCatalog());
    const std::vector<uint8_t> before = *image->bytes;
    EXPECT_FALSE(fs->Squeeze());
    EXPECT_EQ(fs->LastError(), IMAGE_ERROR_FS_FORMAT);
    // An unchanged image means the order is checked before the first block is moved.
    EXPECT_EQ(*image->bytes, before);
}

// Protected files are removed only when the caller insists.
TEST_F(Optok, ProtectedFilesAndRename) {
    Make(Blank());
    ASSERT_EQ(Add(L"SYSTEM", Pattern(100, 1)), 0);
    // Add sets no flags here, so the record's flag word is written straight into the image; the
    // catalogue has to be loaded again to see it.
    PutW(*image->bytes, SlotAt(1) + 18, 1);
    ASSERT_TRUE(fs->LoadCatalog());
    EXPECT_TRUE(fs->Catalog()[1].flags & FS_ATTR_PROTECTED);
    EXPECT_EQ(Remove(L"SYSTEM"), IMAGE_ERROR_FILE_PROTECTED);
    BKCatalogEntry e = *Find(L"SYSTEM");
    e.name = L"RENAMED";
    // 0100000 sets the top bit of the word; an address handled as signed would come back negative.
    e.loadAddress = 0100000;
    ASSERT_TRUE(fs->UpdateEntry(e));
    ASSERT_TRUE(fs->LoadCatalog());
    ASSERT_TRUE(Find(L"RENAMED"));
    EXPECT_EQ(Find(L"RENAMED")->loadAddress, 0100000);
    EXPECT_EQ(fsinv::TakeSnapshot(*fs).files.at(L"RENAMED").data, Pattern(100, 1));
    EXPECT_EQ(Remove(L"RENAMED", true), 0);
    EXPECT_EQ(Invariants(), "");
}

// 111 records fill every slot; a 112th must not land on slot 111.
TEST_F(Optok, AFullCatalogueKeepsItsLastSlot) {
    auto img = Blank();
    for (int k = 1; k <= 111; ++k) {
        const size_t at = SlotAt(k);
        img[at] = uint8_t('A' + k % 26);
        PutW(img, at + 16, 0177777);
        PutW(img, at + 26, 512);
        // One block each: slot 1 starts at block 9 and slot 111 at 119. That leaves 600 blocks
        // free, so the refusal below can only be about records.
        PutW(img, at + 28, uint16_t(kFirstData + k - 1));
    }
    PutW(img, kArea + 30, uint16_t(kBlocks - kFirstData - 111));
    Make(img);
    EXPECT_EQ(fs->Catalog().size(), 112u);
    EXPECT_EQ(fs->FreeRecords(), 0);
    const std::vector<uint8_t> before = *image->bytes;
    EXPECT_EQ(Add(L"ONE MORE", Pattern(10, 1)), IMAGE_ERROR_CATALOG_FULL);
    EXPECT_EQ(*image->bytes, before);
}

TEST_F(Optok, ReadOnlyAndTheNineSectorGeometry) {
    Make(Blank());
    ASSERT_EQ(Add(L"A", Pattern(10, 1)), 0);
    const std::vector<uint8_t> before = *image->bytes;
    Reopen(false);
    // Forced, so that file protection cannot be the reason for the refusal.
    EXPECT_EQ(Remove(L"A", true), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_EQ(Add(L"B", Pattern(10, 1)), IMAGE_ERROR_WRITE_PROTECTED);
    EXPECT_EQ(*image->bytes, before);
}

}  // namespace
