// The FAT12 disks: ANDOS on real images and on copies we write to, checked
// against mtools (mdir, mcopy) and fsck.fat as independent readers; MS-DOS
// on a tree copied in by mcopy; the 12-bit table, boot sectors that
// describe no usable disk, and damaged chains.
#include "common/FsInvariants.h"
#include "common/HostTools.h"
#include "common/ScratchDir.h"
#include "common/TestData.h"
#include "base/Text.h"
#include "explorer/BKFloppyImage_ANDos.h"
#include "explorer/BKFloppyImage_MSDOS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using hosttools::HaveTool;
using hosttools::Quote;
using hosttools::Shell;
using hosttools::ShellResult;

// Gives a test its own directory and the mtools settings to go with it. Members are set up in the
// order they are declared, so dir_ has to stand before path, which is a reference into it.
class TempDir {
    testtmp::ScratchDir dir_;

public:
    // path is already bound here, since its initialiser runs before the constructor's body. The
    // temporary stream closes at the end of the statement, so the settings are on disk before a
    // tool can be started.
    TempDir() {
        // Names on ANDOS disks are KOI-8 BK characters; mtools shows them
        // through code page 866, which maps every byte to one character.
        std::ofstream(path / "mtoolsrc") << "DEFAULT_CODEPAGE=866\nmtools_skip_check=1\n";
    }
    // Puts the settings in front of the command as environment assignments, so they hold for that
    // one run and leave the user's own mtools setup alone. The UTF-8 locale matters to
    // MdirListing, which decodes the output as UTF-8 and then counts columns.
    std::string Mtools(const std::string& tool) const {
        return "MTOOLS_SKIP_CHECK=1 MTOOLSRC=" + Quote((path / "mtoolsrc").string()) + " LC_ALL=C.UTF-8 " + tool;
    }
    const fs::path& path = dir_.path();
};

// A file that can't be opened gives an empty vector, not an error. Mcopy relies on this and
// reports failure through its own flag.
std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Opening the stream truncates the file, so data must be the whole new content, not a patch.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The name of an ANDOS record as mtools shows it with code page 866.
std::string DosName(const BKCatalogEntry& e) {
    // Only trailing blanks are padding; a blank inside the name stays, because mdir shows it too.
    const auto field = [&](size_t at, size_t len) {
        std::string s(reinterpret_cast<const char*>(e.raw.data() + at), len);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return WideToUtf8(DecodeCodePage(CodePage::CP866, s));
    };
    const std::string stem = field(0, 8), ext = field(8, 3);
    return ext.empty() ? stem : stem + "." + ext;
}

// mdir's listing: name -> sizes (a name may stand in several ANDOS folders).
std::multimap<std::string, uint32_t> MdirListing(const TempDir& t, const fs::path& image) {
    std::multimap<std::string, uint32_t> out;
    const ShellResult r = Shell(t.Mtools("mdir -a -i " + Quote(image.string()) + " ::"));
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Fixed columns, counted in characters: NAME (8) blank EXT (3), then
        // SIZE DATE TIME. A name may hold blanks of its own.
        const std::wstring w = Utf8ToWide(line);
        // In "ONE      BIN" characters 0 to 7 are the stem, 8 is the blank and 9 to 11 the
        // extension, so the size is looked for from 12 on. The length test also keeps the substr
        // calls below from throwing on short lines.
        if (w.size() < 14 || w[8] != L' ') continue;
        std::istringstream rest(WideToUtf8(w.substr(12)));
        std::string size, date, time;
        // Header and summary lines can have a blank in column 8 as well, so a line counts as a
        // file only if a date in the form YYYY-MM-DD follows the size.
        if (!(rest >> size >> date >> time) || date.size() != 10 || date[4] != '-') continue;
        // A directory shows <DIR> in place of its size and is dropped here. What passes is one or
        // more digits, so stoul below has a number to read.
        if (!std::all_of(size.begin(), size.end(), ::isdigit)) continue;
        const auto trim = [](std::wstring s) {
            while (!s.empty() && s.back() == L' ') s.pop_back();
            return s;
        };
        const std::wstring stem = trim(w.substr(0, 8)), ext = trim(w.substr(9, 3));
        out.emplace(WideToUtf8(ext.empty() ? stem : stem + L"." + ext), uint32_t(std::stoul(size)));
    }
    return out;
}

// UINT64_MAX stands for "no answer": the summary line is missing or holds no digits. It can't be
// taken for a real count of free bytes on a floppy.
uint64_t MdirFreeBytes(const TempDir& t, const fs::path& image) {
    const ShellResult r = Shell(t.Mtools("mdir -a -i " + Quote(image.string()) + " ::"));
    const size_t at = r.out.find("bytes free");
    if (at == std::string::npos) return UINT64_MAX;
    size_t b = r.out.rfind('\n', at);
    std::string digits;
    // mdir groups the digits with blanks, so they are gathered one by one from the start of the
    // line: "813 056 bytes free" becomes 813056. Reading a single number would stop at 813.
    for (size_t i = b == std::string::npos ? 0 : b; i < at; ++i)
        if (isdigit(uint8_t(r.out[i]))) digits += r.out[i];
    return digits.empty() ? UINT64_MAX : std::stoull(digits);
}

// Extracts one file by way of a scratch file on the host. An empty result can mean an empty file
// or a failed copy, so callers have to look at ok as well.
std::vector<uint8_t> Mcopy(const TempDir& t, const fs::path& image, const std::string& name, bool* ok) {
    const fs::path out = t.path / "mcopy.out";
    // The output name is the same for each call; without the removal a failed mcopy would hand
    // back the bytes of the file extracted before it.
    fs::remove(out);
    const ShellResult r = Shell(t.Mtools("mcopy -n -i " + Quote(image.string()) + " " + Quote("::" + name) + " " +
                                 Quote(out.string())));
    *ok = r.status == 0;
    return ReadFile(out);
}

// Every file of an ANDOS disk, every folder walked, with the record it came from.
struct AndosFile {
    std::wstring path;
    BKCatalogEntry entry;
    std::vector<uint8_t> data;
};

std::vector<AndosFile> AndosFiles(CBKFloppyImage_ANDos& fsys) {
    // The snapshot walks the folders for us. Its errors are reported as a non-fatal failure, so
    // the caller still gets the files that were read.
    const fsinv::Snapshot snap = fsinv::TakeSnapshot(fsys);
    EXPECT_TRUE(snap.errors.empty()) << fsinv::JoinLines(snap.errors);
    std::vector<AndosFile> out;
    for (const auto& [path, rec] : snap.files)
        if (!(rec.entry.flags & FS_ATTR_VOLUMEID)) out.push_back({path, rec.entry, rec.data});
    return out;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The i / 253 term breaks the 256-byte period of i * 7. With seed 1, byte 0 is 31 and byte 256
    // is 31 + 1792 + 1, which is 32 modulo 256. Sectors or clusters read in the wrong order
    // therefore give different data, and different seeds keep files apart.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed * 31 + i * 7 + i / 253);
    return v;
}

// Reads a little-endian word without a bounds check; at + 1 must lie inside the buffer.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// An independent look at the FAT12 image: the two FAT copies, the chains of
// the root's records, as block extents for the invariant checker.
struct RawFat {
    // Sizes in the units of the boot sector: sector in bytes, spc in sectors per cluster, and
    // reserved, spf and total in sectors.
    uint32_t sector = 0, spc = 0, reserved = 0, fats = 0, rootRecords = 0, spf = 0, total = 0;
    std::vector<uint8_t> fat1, fat2, root;
    uint32_t clusters = 0;
    // Works out the layout from the boot sector alone, with none of the code under test. It needs
    // an image with a usable parameter block: sector and spc are divisors, and the FAT and root
    // ranges must lie inside img.
    explicit RawFat(const std::vector<uint8_t>& img) {
        sector = Word(img, 11);
        spc = img[13];
        reserved = Word(img, 14);
        fats = img[16];
        rootRecords = Word(img, 17);
        total = Word(img, 19);
        spf = Word(img, 22);
        const size_t fatBytes = size_t(spf) * sector;
        fat1.assign(img.begin() + reserved * sector, img.begin() + reserved * sector + fatBytes);
        // With a single FAT, fat2 stays empty, since the sectors after the first copy then belong
        // to the root directory.
        if (fats > 1) fat2.assign(img.begin() + (reserved + spf) * sector, img.begin() + (reserved + 2 * spf) * sector);
        const size_t rootAt = size_t(reserved + fats * spf) * sector;
        root.assign(img.begin() + rootAt, img.begin() + rootAt + rootRecords * 32);
        // The root is rounded up to whole sectors. With 512-byte sectors, 1 reserved, two FATs of
        // 2 and 112 records (3584 bytes, 7 sectors), the data starts at sector 1 + 4 + 7 = 12.
        const uint32_t data = reserved + fats * spf + (rootRecords * 32 + sector - 1) / sector;
        // The smaller of the claimed and the real sector count is used, so a short image yields no
        // clusters past its end. For 1600 sectors, data at 12 and 4 sectors per cluster this is
        // 1588 / 4 = 397.
        clusters = (std::min<uint32_t>(total, uint32_t(img.size() / sector)) - data) / spc;
    }
    // Two entries share three bytes. Entry 2 starts at byte 3 and is the low 12 bits of the word
    // there; entry 3 starts at byte 4 and is the high 12 bits. This is written apart from Fat12Get
    // so that an error there can't hide itself.
    uint16_t Entry(uint32_t n) const {
        const uint16_t w = uint16_t(fat1[n * 3 / 2] | (fat1[n * 3 / 2 + 1] << 8));
        return (n & 1) ? uint16_t(w >> 4) : uint16_t(w & 0xFFF);
    }
    // Each cluster of each live file's chain is one extent; overlapping
    // extents are cross-linked chains.
    std::vector<std::string> CheckChains() const {
        std::vector<fsinv::Extent> ext;
        std::vector<std::string> out;
        for (uint32_t i = 0; i < rootRecords; ++i) {
            const uint8_t* r = root.data() + i * 32;
            // A zero first byte marks the end of the directory, and whatever lies behind it is not
            // a record.
            if (r[0] == 0) break;
            // Deleted records (0xE5) own no clusters any more, and labels and directories
            // (attribute bits 0x08 and 0x10) have no size that their chain could be measured
            // against.
            if (r[0] == 0xE5 || r[20] != 0 || (r[11] & 0x18)) continue;
            const std::string name(reinterpret_cast<const char*>(r), 11);
            const uint32_t size = r[28] | (r[29] << 8) | (r[30] << 16) | (uint32_t(r[31]) << 24);
            // Rounds the size up to clusters, but to no less than one, because an empty file on
            // these disks still holds a cluster. With 2048-byte clusters, 2048 gives 1 and 2049
            // gives 2.
            const uint32_t want = std::max<uint32_t>(1, (size + sector * spc - 1) / (sector * spc));
            uint32_t c = uint16_t(r[26] | (r[27] << 8)), n = 0;
            // Values below 2 and from 0xFF0 up are not data clusters and end the chain. The limit
            // on n ends a chain that loops; its repeated clusters are then in ext more than once
            // and show up as overlaps.
            while (c >= 2 && c < 0xFF0 && n <= clusters) {
                ext.push_back({name + " cluster " + std::to_string(c), c, 1});
                c = Entry(c);
                ++n;
            }
            if (n != want) out.push_back(name + ": chain of " + std::to_string(n) + " clusters, size wants " + std::to_string(want));
        }
        // Data clusters are numbered from 2, so a disk with 397 of them uses 2 to 398, and the
        // upper bound passed here is one past the last.
        const auto bad = fsinv::CheckExtents(ext, 2, 2 + clusters);
        out.insert(out.end(), bad.begin(), bad.end());
        return out;
    }
};

// fsck.fat's complaints, without the summary line that counts files.
std::string FsckComplaints(const fs::path& image, bool ignoreLabels = false) {
    // With -n fsck.fat only reports and changes nothing, which lets it run on the shared original
    // image as well as on the copy.
    const ShellResult r = Shell("fsck.fat -n " + Quote(image.string()));
    std::istringstream lines(r.out);
    std::string line, out;
    bool skipping = false;
    while (std::getline(lines, line)) {
        // ANDOS folders are volume-label records, which fsck.fat reads as
        // surplus labels; a test that makes folders leaves those aside.
        if (ignoreLabels && line.find("abel") != std::string::npos) {
            skipping = true;
            continue;
        }
        // Lines indented by two blanks continue the complaint above them, so they go with a label
        // complaint that was skipped. The first line without the indent ends the skipping.
        if (skipping && line.rfind("  ", 0) == 0) continue;
        skipping = false;
        // Lines naming the image and the version banner are dropped. The results for two images
        // are compared as strings, and their paths alone would make them differ.
        if (line.find(image.string()) == std::string::npos && line.rfind("fsck.fat ", 0) != 0) out += line + "\n";
    }
    return out;
}

// --- real ANDOS images against mtools ---

class AndosRealImage : public ::testing::TestWithParam<const char*> {};

// Runs once for each image named in the suite below. The listing is compared for the whole disk,
// the contents only for names that mcopy can address without doubt.
TEST_P(AndosRealImage, ListsAndExtractsWhatMtoolsSees) {
    const std::string rel = std::string("disks/") + GetParam();
    REQUIRE_TESTDATA(rel);
    if (!HaveTool("mdir") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools not installed";
    TempDir t;
    const fs::path image = testdata::Path(rel);
    DiskProbeResult probe = ProbeDiskImage(image);
    ASSERT_EQ(probe.osType, DISK_OS_TYPE::ANDOS);
    CBKFloppyImage_ANDos fsys(probe);
    ASSERT_TRUE(fsys.Open());
    ASSERT_TRUE(fsys.LoadCatalog()) << fsys.LastError();
    EXPECT_EQ(fsys.LastError(), IMAGE_ERROR_OK);

    const std::vector<AndosFile> ours = AndosFiles(fsys);
    std::multimap<std::string, uint32_t> ourList;
    std::map<std::string, int> count;
    for (const AndosFile& f : ours) {
        ourList.emplace(DosName(f.entry), uint32_t(f.entry.size));
        ++count[DosName(f.entry)];
    }
    // Multimaps compare element by element, and entries under one name keep the order they were
    // added in. Files that share a name but not a size must therefore be met in the same order by
    // both listings.
    EXPECT_EQ(ourList, MdirListing(t, image));

    // mcopy finds a name once, none with a blank inside, and takes FREDY
    // for "FREDY RS"; for those only the names and sizes above can be
    // compared.
    const auto ambiguous = [&](const std::string& name) {
        // An asked-for name needs to be unique over all folders, because mtools sees the folders'
        // files together in one root.
        if (count[name] != 1 || name.find(' ') != std::string::npos) return true;
        for (const auto& [other, n] : count)
            if (other.rfind(name + " ", 0) == 0) return true;
        return false;
    };
    int compared = 0;
    for (const AndosFile& f : ours) {
        if (ambiguous(DosName(f.entry))) continue;
        bool ok = false;
        const std::vector<uint8_t> theirs = Mcopy(t, image, DosName(f.entry), &ok);
        ASSERT_TRUE(ok) << DosName(f.entry);
        EXPECT_EQ(f.data, theirs) << fsinv::Narrow(f.path);
        ++compared;
    }
    // Guards against a run that proves nothing: a disk with files must have had at least one
    // compared byte for byte, and a disk without files none.
    EXPECT_EQ(compared > 0, !ours.empty());
    if (std::string(GetParam()) == "empty.bkd") {
        EXPECT_TRUE(ours.empty());
        // 813056 is 397 clusters of 2048 bytes, all of them free.
        EXPECT_EQ(fsys.FreeBytes(), 813056u);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, AndosRealImage,
                         ::testing::Values("ANDOS330.DSK", "ALEXSOFT.IMG", "GAMES1.IMG", "empty.bkd"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "empty.bkd" becomes "empty_bkd".
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(AndosRealImage, FoldersAreNumberedRecordsOfTheRoot) {
    REQUIRE_TESTDATA("disks/ALEXSOFT.IMG");
    CBKFloppyImage_ANDos fsys(ProbeDiskImage(testdata::Path("disks/ALEXSOFT.IMG")));
    ASSERT_TRUE(fsys.Open());
    ASSERT_TRUE(fsys.LoadCatalog());
    // The volume label "ANDOS V3.30" is folder 1 and holds the system files.
    const auto& cat = fsys.Catalog();
    ASSERT_GE(cat.size(), 2u);
    EXPECT_EQ(cat[0].recordType, FS_RECORD_UPLINK);
    auto it = std::find_if(cat.begin(), cat.end(), [](const BKCatalogEntry& e) { return e.name == L"ANDOS V3.30"; });
    ASSERT_NE(it, cat.end());
    EXPECT_EQ(it->recordType, FS_RECORD_DIR);
    EXPECT_EQ(it->ownDirNumber, 1);
    // The record is copied out because the folder is entered and the catalog loaded again below;
    // the iterator must not be used after that.
    BKCatalogEntry dir = *it;
    ASSERT_TRUE(fsys.EnterDirectory(dir));
    ASSERT_TRUE(fsys.LoadCatalog());
    std::vector<std::wstring> names;
    for (const auto& e : fsys.Catalog()) names.push_back(e.name);
    EXPECT_NE(std::find(names.begin(), names.end(), L"ANDOS.SYS"), names.end());
    EXPECT_EQ(fsys.ExtraColumnTitleId(), 722u);
    for (const auto& e : fsys.Catalog())
        if (e.name == L"HELP.M") {
            EXPECT_EQ(fsys.ExtraColumnText(e), L"18.05.1997");
        }
    EXPECT_NE(fsys.InfoText().find(L"кластер"), std::wstring::npos);
}

// --- ANDOS write paths checked by mtools and fsck.fat ---

class AndosWrite : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TESTDATA("disks/empty.bkd");
        if (!HaveTool("mcopy") || !HaveTool("fsck.fat")) GTEST_SKIP() << "mtools or dosfstools not installed";
        image = t.path / "disk.bkd";
        fs::copy_file(testdata::Path("disks/empty.bkd"), image);
        // copy_file carries over the permissions of its source, so a read-only test image would
        // give a read-only copy and Reopen would fail on its check for a writable disk.
        fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
        pristine = testdata::Path("disks/empty.bkd");
        Reopen();
    }
    // Replaces the disk object with a new one that knows only what is in the file. The current
    // folder is lost, and entries got from Find before must not be used after. The ASSERTs here
    // leave this helper only, not the test that called it.
    void Reopen() {
        DiskProbeResult probe = ProbeDiskImage(image);
        fsys = std::make_unique<CBKFloppyImage_ANDos>(probe);
        ASSERT_TRUE(fsys->Open());
        ASSERT_FALSE(fsys->IsReadOnly());
        ASSERT_TRUE(fsys->LoadCatalog());
    }
    // Writes into whatever folder fsys is in at the moment. The result is that of the write alone.
    bool Add(const std::wstring& name, const std::vector<uint8_t>& data) {
        BKCatalogEntry e;
        e.name = name;
        e.size = int32_t(data.size());
        e.loadAddress = 01000;
        bool squeeze = false;
        const bool ok = fsys->WriteEntryData(e, data.data(), squeeze);
        EXPECT_FALSE(squeeze);
        // Loaded again even if the write failed, so that Find shows what the disk object lists
        // after the attempt. This also makes pointers from earlier Find calls stale.
        EXPECT_TRUE(fsys->LoadCatalog());
        return ok;
    }
    // The pointer leads into the catalog, so tests copy the entry when a reload or a change
    // follows. Null means that no live record in the current folder has the name; deleted ones are
    // passed over.
    const BKCatalogEntry* Find(const std::wstring& name) const {
        for (const auto& e : fsys->Catalog())
            if (e.name == name && !(e.flags & FS_ATTR_DELETED)) return &e;
        return nullptr;
    }
    // What every write must leave: the bytes mcopy reads, fsck.fat with no
    // complaint the untouched disk did not have, equal FAT copies, no
    // cross-linked chain, and mtools counting the free space as we do.
    void CheckDisk(const std::map<std::string, std::vector<uint8_t>>& expected, bool foldersMade = false) {
        SCOPED_TRACE("after a write");
        const std::vector<uint8_t> img = ReadFile(image);
        const RawFat raw(img);
        EXPECT_EQ(raw.fat1, raw.fat2);
        EXPECT_TRUE(raw.CheckChains().empty()) << fsinv::JoinLines(raw.CheckChains());
        // The untouched image is the yardstick: what fsck.fat says about it already is accepted,
        // and a complaint more or less is a failure.
        EXPECT_EQ(FsckComplaints(image, foldersMade), FsckComplaints(pristine, foldersMade));
        std::multimap<std::string, uint32_t> want;
        for (const auto& [name, data] : expected) {
            want.emplace(name, uint32_t(data.size()));
            bool ok = false;
            // Names are looked up as mtools shows them and without a folder, so the names in
            // expected must be unique on the disk.
            EXPECT_EQ(Mcopy(t, image, name, &ok), data) << name;
            EXPECT_TRUE(ok) << name;
        }
        EXPECT_EQ(MdirListing(t, image), want);
        // This has to come before Reopen: it checks the free count of the object that did the
        // writing, not one worked out by a fresh open.
        EXPECT_EQ(MdirFreeBytes(t, image), fsys->FreeBytes());
        // Our own reading of the disk from scratch agrees too.
        Reopen();
        std::map<std::string, std::vector<uint8_t>> ours;
        for (const AndosFile& f : AndosFiles(*fsys)) ours[DosName(f.entry)] = f.data;
        EXPECT_EQ(ours, expected);
    }

    // Members are destroyed in reverse order, so fsys goes before t and the image is let go before
    // its directory object.
    TempDir t;
    fs::path image;
    fs::path pristine;
    std::unique_ptr<CBKFloppyImage_ANDos> fsys;
};

TEST_F(AndosWrite, AddDeleteRenameAsMtoolsAndFsckSeeThem) {
    std::map<std::string, std::vector<uint8_t>> files;
    // The sizes lie around the 2048-byte cluster: one byte, exactly one cluster, one byte over,
    // and 5000 bytes, which end inside a third cluster.
    const std::pair<const wchar_t*, size_t> adds[] = {
        {L"ONE.BIN", 1}, {L"TWO.DAT", 2048}, {L"THREE.TXT", 2049}, {L"FOUR", 5000}};
    uint8_t seed = 1;
    for (const auto& [name, size] : adds) {
        const std::vector<uint8_t> data = Pattern(size, seed++);
        ASSERT_TRUE(Add(name, data)) << fsys->LastError();
        files[WideToUtf8(name)] = data;
        CheckDisk(files);
    }
    // 2048 bytes is one cluster exactly, 2049 two.
    EXPECT_EQ(Find(L"TWO.DAT")->blocks, 1);
    EXPECT_EQ(Find(L"THREE.TXT")->blocks, 2);

    // A copy, because CheckDisk below replaces fsys and with it the catalog that Find points into.
    BKCatalogEntry two = *Find(L"TWO.DAT");
    ASSERT_TRUE(fsys->RemoveEntry(two, false)) << fsys->LastError();
    files.erase("TWO.DAT");
    CheckDisk(files);

    BKCatalogEntry three = *Find(L"THREE.TXT");
    three.name = L"RENAMED.TXT";
    three.loadAddress = 02000;
    ASSERT_TRUE(fsys->UpdateEntry(three)) << fsys->LastError();
    files["RENAMED.TXT"] = files["THREE.TXT"];
    files.erase("THREE.TXT");
    CheckDisk(files);
    ASSERT_TRUE(fsys->LoadCatalog());
    // CheckDisk has opened the disk afresh since the update, so this address comes from the stored
    // record and not from the object that changed it.
    EXPECT_EQ(Find(L"RENAMED.TXT")->loadAddress, 02000);

    // The freed cluster is taken again by the next file.
    const std::vector<uint8_t> again = Pattern(3000, 9);
    ASSERT_TRUE(Add(L"AGAIN.BIN", again));
    files["AGAIN.BIN"] = again;
    CheckDisk(files);
}

TEST_F(AndosWrite, RefusalsLeaveTheDiskAsItWas) {
    ASSERT_TRUE(Add(L"KEEP.BIN", Pattern(100, 1)));
    // Taken once, after the one write that is meant to succeed. The comparison at the end covers
    // all the refused calls together.
    const std::vector<uint8_t> before = ReadFile(image);

    // A name that is there: error 12 and the entry shows the file present.
    BKCatalogEntry dup;
    dup.name = L"KEEP.BIN";
    dup.size = 10;
    bool squeeze = false;
    const std::vector<uint8_t> ten(10, 1);
    EXPECT_FALSE(fsys->WriteEntryData(dup, ten.data(), squeeze));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_FILE_EXISTS);
    // The refused call has put the size of the file on the disk in place of the 10 asked for.
    EXPECT_EQ(dup.size, 100);

    // More than the free clusters: error 16.
    BKCatalogEntry big;
    big.name = L"BIG.BIN";
    // Free space comes in whole clusters, so a single byte more needs one cluster that isn't
    // there. If 396 clusters are free, 396 * 2048 + 1 bytes ask for 397.
    big.size = int32_t(fsys->FreeBytes() + 1);
    const std::vector<uint8_t> bigData(size_t(big.size));
    EXPECT_FALSE(fsys->WriteEntryData(big, bigData.data(), squeeze));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_DISK_FULL);

    // Deleting a file that is not on the disk names the reason.
    BKCatalogEntry ghost;
    ghost.name = L"GHOST.BIN";
    EXPECT_FALSE(fsys->RemoveEntry(ghost, false));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_FILE_NOT_FOUND);
    BKCatalogEntry ghostRename = ghost;
    ghostRename.rawLength = 0;
    ghostRename.name = L"GHOST2.BIN";
    EXPECT_FALSE(fsys->UpdateEntry(ghostRename));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadFile(image), before);
}

TEST_F(AndosWrite, SystemFileNeedsForceAndFoldersNestAndEmptyOnlyGo) {
    // A system file, made by hand in the root.
    ASSERT_TRUE(Add(L"SYS.BIN", Pattern(10, 3)));
    {
        std::vector<uint8_t> img = ReadFile(image);
        RawFat raw(img);
        // The root starts behind the reserved sectors and all FAT copies.
        const size_t rootAt = size_t(raw.reserved + raw.fats * raw.spf) * raw.sector;
        // Byte 11 of a record holds the attributes, and 0x04 is the system bit. The first record
        // is changed, which counts on SYS.BIN being the first in the root of this otherwise empty
        // disk.
        img[rootAt + 11] = 0x04;
        WriteFile(image, img);
        // The file was changed behind the back of the open object, whose catalog doesn't have the
        // new attribute.
        Reopen();
    }
    BKCatalogEntry sys = *Find(L"SYS.BIN");
    EXPECT_FALSE(fsys->RemoveEntry(sys, false));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_FILE_PROTECTED);
    EXPECT_TRUE(fsys->RemoveEntry(sys, true)) << fsys->LastError();

    BKCatalogEntry dir;
    dir.name = L"GAMES";
    dir.flags = FS_ATTR_DIR;
    ASSERT_TRUE(fsys->MakeDirectory(dir)) << fsys->LastError();
    EXPECT_EQ(dir.ownDirNumber, 1);
    ASSERT_TRUE(fsys->LoadCatalog());
    BKCatalogEntry made = *Find(L"GAMES");
    EXPECT_EQ(made.recordType, FS_RECORD_DIR);
    // From here on Add writes into GAMES: the current folder decides the dirNumber that the new
    // record gets.
    ASSERT_TRUE(fsys->EnterDirectory(made));
    ASSERT_TRUE(fsys->LoadCatalog());
    const std::vector<uint8_t> inner = Pattern(4097, 5);
    ASSERT_TRUE(Add(L"INNER.BIN", inner));
    EXPECT_EQ(Find(L"INNER.BIN")->dirNumber, 1);
    // The folder doesn't appear in the expected name: its files are records of the root that carry
    // a folder number, and mtools lists them flat.
    CheckDisk({{"INNER.BIN", inner}}, true);

    ASSERT_TRUE(fsys->LoadCatalog());
    // GAMES can be found without leaving the folder first, because CheckDisk has reopened the disk
    // at its root. The old copy is renewed from the new catalog.
    made = *Find(L"GAMES");
    EXPECT_FALSE(fsys->DropDirectory(made));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_DIR_NOT_EMPTY);
    BKCatalogEntry again;
    again.name = L"GAMES";
    again.flags = FS_ATTR_DIR;
    EXPECT_FALSE(fsys->MakeDirectory(again));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_DIR_EXISTS);
    // The refusal also tells which folder has the name, by its number.
    EXPECT_EQ(again.ownDirNumber, 1);

    ASSERT_TRUE(fsys->EnterDirectory(made));
    ASSERT_TRUE(fsys->LoadCatalog());
    BKCatalogEntry in = *Find(L"INNER.BIN");
    ASSERT_TRUE(fsys->RemoveEntry(in, false));
    ASSERT_TRUE(fsys->LoadCatalog());
    // Record 0 inside a folder is the link to its parent. GAMES is listed in the parent, so the
    // test goes up before it looks for the record to drop.
    BKCatalogEntry up = fsys->Catalog()[0];
    ASSERT_TRUE(fsys->EnterDirectory(up));
    ASSERT_TRUE(fsys->LoadCatalog());
    made = *Find(L"GAMES");
    EXPECT_TRUE(fsys->DropDirectory(made)) << fsys->LastError();
    CheckDisk({}, true);
}

TEST_F(AndosWrite, EmptyFileTakesOneClusterAndNoFreeCount) {
    const int32_t freeBefore = fsys->FreeBlocks();
    ASSERT_TRUE(Add(L"EMPTY.BIN", {}));
    const BKCatalogEntry* e = Find(L"EMPTY.BIN");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->size, 0);
    // The free count is expected to stay the same although the record gets a cluster of its own,
    // whose table entry is the end mark 0xFFF.
    EXPECT_EQ(fsys->FreeBlocks(), freeBefore);
    EXPECT_EQ(fsys->ReadFat12(uint32_t(e->startBlock)), 0xFFF);
    std::vector<uint8_t> data;
    EXPECT_TRUE(fsinv::ReadEntry(*fsys, *e, data));
    EXPECT_TRUE(data.empty());
}

// --- the 12-bit table ---

TEST(Fat12Table, EntriesShareTheMiddleByte) {
    // 12 bytes hold eight entries of 12 bits, 0 to 7, which makes 8 the first number outside the
    // table.
    std::vector<uint8_t> fat(12, 0);
    // A chain 2 -> 3 -> 4 -> end.
    Fat12Set(fat, 2, 3);
    Fat12Set(fat, 3, 4);
    Fat12Set(fat, 4, 0xFFF);
    // Entry 2 is the low 12 bits of the word at 3; entry 3 the high 12 bits
    // of the word at 4.
    EXPECT_EQ(fat[3], 0x03);
    // The shared byte: its low half is the top of entry 2 (0x003, so 0) and its high half the
    // bottom of entry 3 (0x004, so 4).
    EXPECT_EQ(fat[4], 0x40);
    EXPECT_EQ(fat[5], 0x00);
    EXPECT_EQ(fat[6], 0xFF);
    EXPECT_EQ(fat[7], 0x0F);
    EXPECT_EQ(Fat12Get(fat, 2), 3);
    EXPECT_EQ(Fat12Get(fat, 3), 4);
    EXPECT_EQ(Fat12Get(fat, 4), 0xFFF);
    // Fat12Set returns the value it replaces, here the old link to 4. Entries 2 and 4 are read
    // again because they share bytes with entry 3 or lie next to it.
    EXPECT_EQ(Fat12Set(fat, 3, 0xABC), 4);
    EXPECT_EQ(Fat12Get(fat, 2), 3);
    EXPECT_EQ(Fat12Get(fat, 4), 0xFFF);
    // Outside the table: end of chain, nothing stored.
    EXPECT_EQ(Fat12Get(fat, 8), 0xFFF);
    EXPECT_EQ(Fat12Set(fat, 8, 5), 0xFFF);
    EXPECT_EQ(fat.size(), 12u);
}

// --- boot sectors that describe no usable disk, and damaged chains ---

std::vector<uint8_t> SmallFat(uint8_t spc = 4, uint8_t fats = 2, uint16_t sector = 512) {
    // Builds an empty FAT12 disk of 1600 sectors of 512 bytes. By default sector 0 is the boot
    // sector, 1 to 4 are the two FATs, 5 to 11 the root with 112 records, and the data starts at
    // 12. With one FAT the root moves to 3 and the data to 10.
    std::vector<uint8_t> img(819200, 0);
    img[11] = uint8_t(sector);
    img[12] = uint8_t(sector >> 8);
    img[13] = spc;
    img[14] = 1;
    img[16] = fats;
    img[17] = 112;
    // The sector count is scaled so that the disk stays 819200 bytes for other sector sizes. 1600
    // is 0x640, stored as 0x40 and 0x06.
    img[19] = uint8_t(1600 * 512 / sector);
    img[20] = uint8_t((1600 * 512 / sector) >> 8);
    img[21] = 0xF9;
    img[22] = 2;
    // The first three bytes are entries 0 and 1, which are reserved and begin with the media byte.
    // This is why data clusters start at 2.
    img[sector] = 0xF9;
    img[sector + 1] = img[sector + 2] = 0xFF;
    if (fats > 1) {
        // The second copy follows one boot sector and two FAT sectors, so it starts at sector 3.
        img[3 * sector] = 0xF9;
        img[3 * sector + 1] = img[3 * sector + 2] = 0xFF;
    }
    return img;
}

TEST(Fat12Boot, UnusableParameterBlocksAreFormatErrors) {
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Each case overwrites a few boot sector bytes from offset on, low byte first: 0x58, 0x02 is
    // 600. The 4096-byte case spans bytes 11 to 13 and so sets the sector size and the cluster
    // size together.
    const Case cases[] = {
        {"sectors per cluster 0", 13, {0}},
        {"cluster of 128 x 4096 bytes", 11, {0x00, 0x10, 128}},
        {"sector of 256 bytes", 11, {0x00, 0x01}},
        {"sector of 600 bytes", 11, {0x58, 0x02}},
        {"no reserved sector", 14, {0, 0}},
        {"no FAT sectors", 22, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new image for each case, so that one case's damage doesn't reach the next.
        fsinv::MemoryImage image(SmallFat());
        std::copy(c.bytes.begin(), c.bytes.end(), image.bytes->begin() + long(c.offset));
        auto andos = fsinv::OpenInMemory<CBKFloppyImage_ANDos>(image, DISK_OS_TYPE::ANDOS);
        // The refusal is expected from LoadCatalog, and both file systems must give the same error
        // for the same block.
        EXPECT_FALSE(andos->LoadCatalog());
        EXPECT_EQ(andos->LastError(), IMAGE_ERROR_FS_FORMAT);
        auto msdos = fsinv::OpenInMemory<CBKFloppyImage_MSDOS>(image, DISK_OS_TYPE::MSDOS);
        EXPECT_FALSE(msdos->LoadCatalog());
        EXPECT_EQ(msdos->LastError(), IMAGE_ERROR_FS_FORMAT);
    }
}

TEST(Fat12Boot, OneFatDiskKeepsItsRootDirectory) {
    fsinv::MemoryImage image(SmallFat(4, 1));
    auto fsys = fsinv::OpenInMemory<CBKFloppyImage_ANDos>(image, DISK_OS_TYPE::ANDOS);
    ASSERT_TRUE(fsys->LoadCatalog());
    // One boot sector and one FAT of two sectors put the root at sector 3. Code that assumed two
    // FATs would look at sector 5.
    EXPECT_EQ(fsys->Layout().rootOffset, 3u * 512);
    BKCatalogEntry e;
    e.name = L"A.BIN";
    e.size = 3000;
    const std::vector<uint8_t> data = Pattern(3000, 4);
    bool squeeze = false;
    ASSERT_TRUE(fsys->WriteEntryData(e, data.data(), squeeze)) << fsys->LastError();
    // Sector 3 holds the root record, not a second FAT.
    EXPECT_EQ(std::memcmp(image.bytes->data() + 3 * 512, "A       BIN", 11), 0);
    // A second object over the same bytes shows that the file can be found from the image alone,
    // without anything the writer remembers.
    auto again = fsinv::OpenInMemory<CBKFloppyImage_ANDos>(image, DISK_OS_TYPE::ANDOS);
    const fsinv::Snapshot snap = fsinv::TakeSnapshot(*again);
    ASSERT_EQ(snap.files.count(L"A.BIN"), 1u);
    EXPECT_EQ(snap.files.at(L"A.BIN").data, data);
}

TEST(Fat12Boot, RootThatEndsInsideASectorStartsTheDataAtTheNextOne) {
    // 100 records are 3200 bytes: the root takes 7 sectors, as for 112.
    std::vector<uint8_t> img = SmallFat();
    img[17] = 100;
    fsinv::MemoryImage image(img);
    auto fsys = fsinv::OpenInMemory<CBKFloppyImage_ANDos>(image, DISK_OS_TYPE::ANDOS);
    ASSERT_TRUE(fsys->LoadCatalog());
    EXPECT_EQ(fsys->CatalogRecords(), 100);
    // 1 boot sector, 4 FAT sectors and 7 root sectors. Rounding 3200 / 512 down to 6 would start
    // the data at 11, inside the root's last sector.
    EXPECT_EQ(fsys->Layout().dataOffset, 12u * 512);
    BKCatalogEntry e;
    e.name = L"A.BIN";
    e.size = 700;
    const std::vector<uint8_t> data = Pattern(700, 2);
    bool squeeze = false;
    ASSERT_TRUE(fsys->WriteEntryData(e, data.data(), squeeze)) << fsys->LastError();
    // The first file on an empty disk gets cluster 2, the very start of the data area, and 700
    // bytes fit in that one cluster.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.bytes->begin() + 12 * 512));
}

TEST(Fat12Boot, ClaimedSectorsBeyondTheImageAreNeverWritten) {
    // The boot sector claims 1600 sectors; the image holds 100.
    std::vector<uint8_t> img = SmallFat();
    img.resize(100 * 512);
    fsinv::MemoryImage image(img);
    auto fsys = fsinv::OpenInMemory<CBKFloppyImage_ANDos>(image, DISK_OS_TYPE::ANDOS);
    ASSERT_TRUE(fsys->LoadCatalog());
    // 22 clusters of 2048 bytes are 45056 bytes. The 60000 bytes below need 30, which the claimed
    // 1600 sectors would have room for and the real 100 don't.
    EXPECT_EQ(fsys->DataBlocks(), (100 - 12) / 4);
    BKCatalogEntry e;
    e.name = L"BIG.BIN";
    e.size = 60000;
    const std::vector<uint8_t> data(60000, 7);
    bool squeeze = false;
    EXPECT_FALSE(fsys->WriteEntryData(e, data.data(), squeeze));
    EXPECT_EQ(fsys->LastError(), IMAGE_ERROR_DISK_FULL);
    // The refused write must not have made the image grow either.
    EXPECT_EQ(image.bytes->size(), 100u * 512);
}

TEST(Fat12Damage, LoopingChainsAndWildClustersStayInsideTheImage) {
    fsinv::MemoryImage image(SmallFat());
    auto& img = *image.bytes;
    // Sector 5, behind the boot sector and two FATs of two sectors each.
    const size_t root = 5 * 512;
    // A file whose chain loops 2 -> 3 -> 2, a file starting far outside
    // the disk, and a huge size.
    std::memcpy(&img[root], "LOOP    BIN", 11);
    img[root + 26] = 2;
    img[root + 28] = 0x00;
    // This size calls for 8 clusters while the chain has only two different ones, so a reader
    // guided by size alone would go round the loop.
    img[root + 29] = 0x40;  // 16384 bytes
    std::memcpy(&img[root + 32], "WILD    BIN", 11);
    // Start cluster 0xFFE, stored low byte first, is 4094; the disk's last cluster is 398.
    img[root + 32 + 26] = 0xFE;
    img[root + 32 + 27] = 0x0F;
    img[root + 32 + 28] = 0x10;
    // The two FATs are the byte ranges 512 to 1536 and 1536 to 2560. Both get the same loop, so
    // the copies agree.
    std::vector<uint8_t> fat(img.begin() + 512, img.begin() + 1536);
    Fat12Set(fat, 2, 3);
    Fat12Set(fat, 3, 2);
    std::copy(fat.begin(), fat.end(), img.begin() + 512);
    std::copy(fat.begin(), fat.end(), img.begin() + 1536);
    auto fsys = fsinv::OpenInMemory<CBKFloppyImage_ANDos>(image, DISK_OS_TYPE::ANDOS);
    ASSERT_TRUE(fsys->LoadCatalog());
    for (const auto& e : fsys->Catalog()) {
        if (e.recordType == FS_RECORD_UPLINK) continue;
        std::vector<uint8_t> data;
        fsinv::ReadEntry(*fsys, e, data);  // must end, and stay in the buffer
    }
    // Removing the looping file frees each cluster once and ends.
    BKCatalogEntry loop = fsys->Catalog()[1];
    ASSERT_TRUE(fsys->RemoveEntry(loop, false));
    EXPECT_EQ(fsys->ReadFat12(2), 0);
    EXPECT_EQ(fsys->ReadFat12(3), 0);
}

// --- MS-DOS: a tree made by mformat and mcopy ---

TEST(MsdosTree, RecursiveExtractionReproducesTheHostTree) {
    if (!HaveTool("mformat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools not installed";
    TempDir t;
    const fs::path image = t.path / "dos.img";
    const fs::path tree = t.path / "TREE";
    std::map<std::wstring, std::vector<uint8_t>> want;
    // A cluster of this 720 KB disk has 1024 bytes, so the sizes cover an empty file, part of a
    // cluster, exactly one cluster, one byte over and longer chains, spread over three directory
    // levels.
    const std::pair<const char*, size_t> files[] = {
        {"README.TXT", 1},        {"PROG.COM", 1024},          {"SUB/DATA.BIN", 1025},
        {"SUB/EMPTY.DAT", 0},     {"SUB/DEEP/LONG.BIN", 9000}, {"SUB/DEEP/X", 512},
        {"OTHER/Y.Z", 3333},
    };
    uint8_t seed = 1;
    for (const auto& [rel, size] : files) {
        fs::create_directories((tree / rel).parent_path());
        const std::vector<uint8_t> data = Pattern(size, seed++);
        WriteFile(tree / rel, data);
        want[Utf8ToWide(rel)] = data;
    }
    ASSERT_EQ(Shell(t.Mtools("mformat -C -f 720 -i " + Quote(image.string()) + " ::")).status, 0);
    std::string list;
    // Only the top level is named; mcopy -s brings in what lies below SUB and OTHER.
    for (const char* top : {"README.TXT", "PROG.COM", "SUB", "OTHER"}) list += " " + Quote((tree / top).string());
    const ShellResult copy = Shell(t.Mtools("mcopy -s -i " + Quote(image.string()) + list + " ::"));
    ASSERT_EQ(copy.status, 0) << copy.out;

    DiskProbeResult probe = ProbeDiskImage(image);
    EXPECT_EQ(probe.osType, DISK_OS_TYPE::MSDOS);
    // The check above isn't fatal, so the type is set here to let the rest of the test run with
    // the MS-DOS reader even if the probe said something else.
    probe.osType = DISK_OS_TYPE::MSDOS;
    CBKFloppyImage_MSDOS fsys(probe);
    ASSERT_TRUE(fsys.Open());
    const fsinv::Snapshot snap = fsinv::TakeSnapshot(fsys);
    EXPECT_TRUE(snap.errors.empty()) << fsinv::JoinLines(snap.errors);
    std::map<std::wstring, std::vector<uint8_t>> got;
    for (const auto& [path, rec] : snap.files) got[path] = rec.data;
    EXPECT_EQ(got, want);
    EXPECT_EQ(snap.dirs, (std::set<std::wstring>{L"SUB", L"SUB/DEEP", L"OTHER"}));

    // Inside a subdirectory its own ".." leads back and "." is hidden.
    ASSERT_TRUE(fsys.LoadCatalog());
    EXPECT_EQ(fsys.Catalog()[0].recordType, FS_RECORD_UPLINK);
    BKCatalogEntry sub;
    for (const auto& e : fsys.Catalog())
        if (e.name == L"SUB") sub = e;
    ASSERT_TRUE(fsys.EnterDirectory(sub));
    ASSERT_TRUE(fsys.LoadCatalog());
    int ups = 0;
    for (const auto& e : fsys.Catalog()) {
        EXPECT_NE(e.name, L".");
        ups += e.recordType == FS_RECORD_UPLINK;
        // The up-link is included: its dirNumber is that of the directory it is listed in.
        EXPECT_EQ(e.dirNumber, fsys.CurrentDir());
    }
    EXPECT_EQ(ups, 1);
    // The walk of a subdirectory returns its records.
    BKCatalogEntry w;
    int walked = 0;
    for (bool more = fsys.BeginWalk(w); more; more = fsys.NextInWalk(w)) ++walked;
    EXPECT_EQ(walked, 4);  // "..", DATA.BIN, EMPTY.DAT, DEEP

    // Every change is refused with a reason.
    const std::vector<uint8_t> before = ReadFile(image);
    BKCatalogEntry e;
    e.name = L"NEW.BIN";
    e.size = 1;
    // Starts as true so that the check after the call can tell that the method cleared it.
    bool squeeze = true;
    const uint8_t one = 1;
    EXPECT_FALSE(fsys.WriteEntryData(e, &one, squeeze));
    EXPECT_FALSE(squeeze);
    EXPECT_NE(fsys.LastError(), IMAGE_ERROR_OK);
    // Force is on here, so the refusal comes from the file system and not from a protected file.
    EXPECT_FALSE(fsys.RemoveEntry(sub, true));
    EXPECT_NE(fsys.LastError(), IMAGE_ERROR_OK);
    EXPECT_FALSE(fsys.MakeDirectory(e));
    EXPECT_NE(fsys.LastError(), IMAGE_ERROR_OK);
    EXPECT_FALSE(fsys.UpdateEntry(sub));
    EXPECT_NE(fsys.LastError(), IMAGE_ERROR_OK);
    EXPECT_EQ(ReadFile(image), before);
    EXPECT_EQ(fsys.ListCapabilities(), 0x07u);
}

TEST(MsdosTree, LongNamePiecesAreNotListedAsFiles) {
    if (!HaveTool("mformat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools not installed";
    TempDir t;
    const fs::path image = t.path / "dos.img";
    const fs::path file = t.path / "a rather long name.text";
    // The name is too long for 8.3, so mcopy stores it in extra records ahead of the short one.
    // Those carry the label attribute among others and must not show up as entries.
    WriteFile(file, Pattern(100, 1));
    ASSERT_EQ(Shell(t.Mtools("mformat -C -f 720 -i " + Quote(image.string()) + " ::")).status, 0);
    ASSERT_EQ(Shell(t.Mtools("mcopy -i " + Quote(image.string()) + " " + Quote(file.string()) + " ::")).status, 0);
    DiskProbeResult probe = ProbeDiskImage(image);
    probe.osType = DISK_OS_TYPE::MSDOS;
    CBKFloppyImage_MSDOS fsys(probe);
    ASSERT_TRUE(fsys.Open());
    ASSERT_TRUE(fsys.LoadCatalog());
    // The up-link and the file under its short name, nothing else.
    ASSERT_EQ(fsys.Catalog().size(), 2u);
    const BKCatalogEntry& e = fsys.Catalog()[1];
    EXPECT_EQ(e.size, 100);
    // The name must end in ".TEX", the first three letters of the long extension. The stem isn't
    // compared, as it is mtools that picks it.
    EXPECT_EQ(e.name.rfind(L".TEX"), e.name.size() - 4);
    std::vector<uint8_t> data;
    ASSERT_TRUE(fsinv::ReadEntry(fsys, e, data));
    EXPECT_EQ(data, Pattern(100, 1));
}

TEST(MsdosTree, DirectoryChainThatLoopsEnds) {
    if (!HaveTool("mformat") || !HaveTool("mmd")) GTEST_SKIP() << "mtools not installed";
    TempDir t;
    const fs::path image = t.path / "dos.img";
    ASSERT_EQ(Shell(t.Mtools("mformat -C -f 720 -i " + Quote(image.string()) + " ::")).status, 0);
    ASSERT_EQ(Shell(t.Mtools("mmd -i " + Quote(image.string()) + " ::/LOOP")).status, 0);
    // Probed while the disk is still intact; the file is damaged afterwards and opened with this
    // result.
    DiskProbeResult probe = ProbeDiskImage(image);
    probe.osType = DISK_OS_TYPE::MSDOS;
    // Point the directory's single cluster back at itself, in every FAT.
    std::vector<uint8_t> img = ReadFile(image);
    RawFat raw(img);
    uint32_t dirCluster = 0;
    for (uint32_t i = 0; i < raw.rootRecords; ++i)
        if (std::memcmp(&raw.root[i * 32], "LOOP       ", 11) == 0) dirCluster = Word(raw.root, i * 32 + 26);
    // 0 means that LOOP wasn't found in the root, and 1 is no data cluster. Going on with either
    // would overwrite a reserved FAT entry.
    ASSERT_GE(dirCluster, 2u);
    for (uint32_t k = 0; k < raw.fats; ++k) {
        // Copy k of the FAT begins spf * k sectors after the first. Each is cut out, changed and
        // put back, so the loop is there whichever copy is read.
        std::vector<uint8_t> fat(img.begin() + (raw.reserved + k * raw.spf) * raw.sector,
                                 img.begin() + (raw.reserved + (k + 1) * raw.spf) * raw.sector);
        Fat12Set(fat, dirCluster, uint16_t(dirCluster));
        std::copy(fat.begin(), fat.end(), img.begin() + (raw.reserved + k * raw.spf) * raw.sector);
    }
    WriteFile(image, img);
    CBKFloppyImage_MSDOS fsys(probe);
    ASSERT_TRUE(fsys.Open());
    ASSERT_TRUE(fsys.LoadCatalog());
    BKCatalogEntry loop;
    for (const auto& e : fsys.Catalog())
        if (e.name == L"LOOP") loop = e;
    ASSERT_TRUE(fsys.EnterDirectory(loop));
    EXPECT_TRUE(fsys.LoadCatalog());  // ends, with the records read
    // Records have 32 bytes, so a 1024-byte cluster holds 32 of them and 64 per cluster leaves
    // room. A reader that takes each cluster once stays below this; one that keeps circling would
    // not.
    EXPECT_LE(fsys.Catalog().size(), size_t(raw.clusters) * 64);
}

}  // namespace
