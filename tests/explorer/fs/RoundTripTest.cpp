// Extract everything, add it all into an emptied copy of the disk, extract
// again: the files and the listing come back identical.
#include "RecordLayout.h"
#include "common/FsInvariants.h"
#include "common/TestData.h"
#include "explorer/BKFloppyImage_MKDOS.h"
#include "explorer/BKFloppyImage_MicroDOS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using layout::Kind;

// From the root down the '/'-separated path of directory names.
bool Navigate(CBKFloppyImage_Prototype& fs, const std::wstring& path) {
    // Climbs to the root first, because the path is counted from there. Inside a subdirectory the
    // front entry of the listing must be the uplink; anything else ends the walk with false.
    while (fs.CurrentDir() > 0) {
        if (!fs.LoadCatalog()) return false;
        BKCatalogEntry up = fs.Catalog().front();
        if (up.recordType != FS_RECORD_UPLINK || !fs.EnterDirectory(up)) return false;
    }
    size_t from = 0;
    while (from < path.size()) {
        // The last name has no slash after it, so npos is cut down to the path's length. For "A/B"
        // the first turn takes "A" and sets from to 2; the second takes "B" and sets it to 4, past
        // the size of 3, which ends the loop.
        const size_t slash = std::min(path.find(L'/', from), path.size());
        const std::wstring name = path.substr(from, slash - from);
        from = slash + 1;
        if (!fs.LoadCatalog()) return false;
        bool entered = false;
        for (const BKCatalogEntry& e : fs.Catalog()) {
            if (e.recordType == FS_RECORD_DIR && e.name == name) {
                BKCatalogEntry d = e;
                entered = fs.EnterDirectory(d);
                break;
            }
        }
        if (!entered) return false;
    }
    // Loads the listing of the directory just reached, since the loop loads a catalogue only
    // before a step down. With an empty path this is the root's listing.
    return fs.LoadCatalog();
}

// "GAMES/IN.BIN" gives {"GAMES", "IN.BIN"}; a name without a slash gives an empty parent, which
// Navigate takes as the root.
std::pair<std::wstring, std::wstring> SplitPath(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return {L"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Adds every directory and file of `snap` (bad areas left out).
void AddAll(CBKFloppyImage_Prototype& fs, const fsinv::Snapshot& snap) {
    std::vector<std::wstring> dirs(snap.dirs.begin(), snap.dirs.end());
    // Fewer slashes come first, so a parent such as "A" exists before "A/B" is made in it;
    // otherwise Navigate would fail on the missing parent.
    std::stable_sort(dirs.begin(), dirs.end(), [](const std::wstring& a, const std::wstring& b) {
        return std::count(a.begin(), a.end(), L'/') < std::count(b.begin(), b.end(), L'/');
    });
    for (const std::wstring& d : dirs) {
        const auto [parent, name] = SplitPath(d);
        ASSERT_TRUE(Navigate(fs, parent)) << fsinv::Narrow(d);
        BKCatalogEntry e;
        e.name = name;
        e.flags = FS_ATTR_DIR;
        e.recordType = FS_RECORD_DIR;
        ASSERT_TRUE(fs.MakeDirectory(e)) << fsinv::Narrow(d) << " error " << fs.LastError();
    }
    for (const auto& [path, rec] : snap.files) {
        const auto [parent, name] = SplitPath(path);
        ASSERT_TRUE(Navigate(fs, parent)) << fsinv::Narrow(path);
        BKCatalogEntry e;
        e.name = name;
        e.size = rec.entry.size;
        e.loadAddress = rec.entry.loadAddress;
        // Of the flags, just the protection bits are carried over, and these are the flag bits
        // ExpectSameFiles compares later.
        e.flags = rec.entry.flags & FS_ATTR_PROTECTED;
        bool squeeze = false;
        ASSERT_TRUE(fs.WriteEntryData(e, rec.data.data(), squeeze)) << fsinv::Narrow(path) << " error "
                                                                     << fs.LastError();
    }
    ASSERT_TRUE(Navigate(fs, L""));
}

// Takes the snapshot by value, so the erasing works on a copy. erase returns the iterator after
// the removed element, which keeps the loop valid.
fsinv::Snapshot WithoutBadAreas(fsinv::Snapshot s) {
    for (auto it = s.files.begin(); it != s.files.end();)
        it = (it->second.entry.flags & FS_ATTR_BAD) ? s.files.erase(it) : std::next(it);
    return s;
}

// Equal counts, plus each path of a being found in b, mean that both hold the same set of paths.
// Start blocks are not compared, because files added anew may land elsewhere on the disk.
void ExpectSameFiles(const fsinv::Snapshot& a, const fsinv::Snapshot& b) {
    EXPECT_EQ(a.dirs, b.dirs);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (const auto& [path, rec] : a.files) {
        auto it = b.files.find(path);
        ASSERT_NE(it, b.files.end()) << fsinv::Narrow(path);
        EXPECT_EQ(rec.data, it->second.data) << fsinv::Narrow(path);
        EXPECT_EQ(rec.entry.size, it->second.entry.size) << fsinv::Narrow(path);
        EXPECT_EQ(rec.entry.loadAddress, it->second.entry.loadAddress) << fsinv::Narrow(path);
        EXPECT_EQ(rec.entry.flags & FS_ATTR_PROTECTED, it->second.entry.flags & FS_ATTR_PROTECTED);
    }
}

// A catalogue with no records: the end record holds the data area.
void EmptyCatalogue(std::vector<uint8_t>& img, Kind k) {
    // The old catalogue must be parsed before the fill below wipes it: the first data block, the
    // disk size and the used offset written back all come from this parse.
    const layout::Cat c = layout::Parse(img, k);
    const uint16_t used = uint16_t(layout::UsedOffset(c));
    std::fill(img.begin() + 0500, img.begin() + 0500 + 24 * layout::Capacity(k), 0);
    auto put = [&](size_t at, uint16_t v) {
        img[at] = uint8_t(v);
        img[at + 1] = uint8_t(v >> 8);
    };
    put(030, 0);
    put(032, used);
    // Slot 0 becomes the end record, with the start of free space in word 16 and its length in
    // word 18. A disk of 1600 blocks whose data starts at 20 would get 20 and 1580.
    put(0500 + 16, c.first);
    put(0500 + 18, uint16_t(c.size - c.first));
}

// FS, kind and type must name the same system: FS and type open the image through the explorer,
// while kind drives the independent parse that checks the result. Source and target are separate
// images, so the extraction being compared against is not affected by the writes.
template <class FS>
void RoundTrip(const std::vector<uint8_t>& original, Kind kind, DISK_OS_TYPE type) {
    fsinv::MemoryImage source(original);
    auto src = fsinv::OpenInMemory<FS>(source, type);
    ASSERT_TRUE(src);
    const fsinv::Snapshot first = WithoutBadAreas(fsinv::TakeSnapshot(*src));
    ASSERT_TRUE(first.errors.empty()) << fsinv::JoinLines(first.errors);
    // Without this, a disk that lists no files would pass the comparison with nothing compared.
    ASSERT_FALSE(first.files.empty());

    std::vector<uint8_t> emptied = original;
    EmptyCatalogue(emptied, kind);
    fsinv::MemoryImage target(emptied);
    auto dst = fsinv::OpenInMemory<FS>(target, type);
    ASSERT_TRUE(dst);
    ASSERT_TRUE(dst->LoadCatalog());
    AddAll(*dst, first);
    // The problems are joined into one string and compared with an empty one, so a failure prints
    // what is wrong with the areas.
    EXPECT_EQ(fsinv::JoinLines(layout::Check(layout::Parse(*target.bytes, kind), kind,
                                             uint32_t(target.bytes->size() / 512))),
              "");

    // Extract again, from a fresh object on the written image.
    auto again = fsinv::OpenInMemory<FS>(target, type);
    // This snapshot is not filtered: AddAll wrote no bad areas, so one turning up here would upset
    // the file count and fail the comparison.
    const fsinv::Snapshot second = fsinv::TakeSnapshot(*again);
    ASSERT_TRUE(second.errors.empty()) << fsinv::JoinLines(second.errors);
    ExpectSameFiles(first, second);
    // A file or directory takes one record, so a higher count means stray or doubled records that
    // the listing alone might not show.
    EXPECT_EQ(layout::Parse(*target.bytes, kind).files,
              first.files.size() + first.dirs.size());
}

class RoundTripMkDos : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripMkDos, ExtractAddExtract) {
    REQUIRE_TESTDATA(GetParam());
    const auto bytes = testdata::ReadAll(testdata::Path(GetParam()));
    RoundTrip<CBKFloppyImage_MKDos>(std::vector<uint8_t>(bytes.begin(), bytes.end()), Kind::MKDos,
                                    DISK_OS_TYPE::MKDOS);
}

INSTANTIATE_TEST_SUITE_P(Disks, RoundTripMkDos,
                         ::testing::Values("disks/MKDOS210.bkd", "disks/BK_MANIA96.BKD",
                                           "disks/bkemu-android-test-disk.img", "disks/mk317.bkd"),
                         [](const auto& info) {
                             // Test names may hold just letters, digits and underscores, so
                             // "bkemu-android-test-disk" becomes "bkemu_android_test_disk". The
                             // cast matters because isalnum is undefined for negative char values.
                             std::string n = std::filesystem::path(info.param).stem().string();
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// No MicroDOS disk is among the test data: one is filled with real BK
// programs (their BK binary headers give name and load address) and then
// taken through the same round trip.
TEST(RoundTripMicroDos, RealProgramsOnAFreshDisk) {
    const auto dir = testdata::Path("programs/games");
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data not found: " << dir.string();
    std::vector<std::filesystem::path> programs;
    for (const auto& f : std::filesystem::directory_iterator(dir)) programs.push_back(f.path());
    // Directory iteration has no fixed order. Sorting makes the same programs reach the disk on
    // each run, even when it fills up before the list ends.
    std::sort(programs.begin(), programs.end());

    fsinv::MemoryImage image(layout::Blank(Kind::MicroDos));
    auto fs = fsinv::OpenInMemory<CBKFloppyImage_MicroDos>(image, DISK_OS_TYPE::MICRODOS);
    ASSERT_TRUE(fs->LoadCatalog());
    int added = 0;
    for (const auto& p : programs) {
        const auto bin = testdata::ReadAll(p);
        if (bin.size() < 4) continue;
        // Both header words are stored low byte first: bytes 0 and 2 give 2 * 256 = 512, which is
        // 01000 octal.
        const uint16_t address = uint16_t(bin[0] | (bin[1] << 8));
        const uint16_t length = uint16_t(bin[2] | (bin[3] << 8));
        // Skips a file shorter than its header claims, since the write below would read past the
        // end of bin. Bytes after the stated length are ignored.
        if (size_t(length) + 4 > bin.size()) continue;
        BKCatalogEntry e;
        e.name = p.filename().wstring();
        e.size = length;
        e.loadAddress = address;
        bool squeeze = false;
        // Running out of room is the one accepted reason to stop early; another error fails the
        // test. If everything fits, the loop simply ends.
        if (!fs->WriteEntryData(e, bin.data() + 4, squeeze)) {
            EXPECT_EQ(fs->LastError(), IMAGE_ERROR_DISK_FULL);
            break;
        }
        ++added;
    }
    EXPECT_GT(added, 20);
    RoundTrip<CBKFloppyImage_MicroDos>(*image.bytes, Kind::MicroDos, DISK_OS_TYPE::MICRODOS);
}

}  // namespace
