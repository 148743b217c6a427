// Adding host files through the image manager and extracting them again,
// on every file system that writes; the BK binary header both ways; the
// extraction log; and hostile catalogues that must not reach outside the
// target folder or overwrite what is there.
#include "../fs/RecordLayout.h"
#include "../fs2/AoNordLayout.h"
#include "../fs3/HcDosLayout.h"
#include "../fs3/OptokLayout.h"
#include "../fs3/Csidos3Layout.h"
#include "../fs3/Rt11Layout.h"
#include "ManagerRig.h"
#include "common/FsInvariants.h"
#include "common/HostTools.h"
#include "common/TestData.h"
#include "explorer/NameHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 31 + i / 509);
    return v;
}

std::vector<uint8_t> Real(const char* rel) {
    if (!fs::exists(testdata::Path(rel))) return {};
    return testdata::ReadAll(testdata::Path(rel));
}

// An outside check of the image after the writes; lines of complaints.
using Checker = std::function<std::vector<std::string>(const std::vector<uint8_t>&)>;

struct System {
    const char* name;
    DISK_OS_TYPE type;
    std::function<std::vector<uint8_t>()> image;
    Checker check;
    bool blockLengths = false;  // lengths are kept in whole blocks
};

const System kSystems[] = {
    {"MicroDOS", DISK_OS_TYPE::MICRODOS, [] { return layout::Blank(layout::Kind::MicroDos); },
     [](const std::vector<uint8_t>& img) {
         return layout::Check(layout::Parse(img, layout::Kind::MicroDos), layout::Kind::MicroDos,
                              uint32_t(img.size() / 512));
     }},
    {"MKDOS", DISK_OS_TYPE::MKDOS, [] { return layout::Blank(layout::Kind::MKDos); },
     [](const std::vector<uint8_t>& img) {
         return layout::Check(layout::Parse(img, layout::Kind::MKDos), layout::Kind::MKDos,
                              uint32_t(img.size() / 512));
     }},
    {"AODOS", DISK_OS_TYPE::AODOS, [] { return Real("disks/AODOS210.bkd"); },
     [](const std::vector<uint8_t>& img) { return aonord::Check(aonord::Sys::AoDos, img); }},
    {"NORD", DISK_OS_TYPE::NORD, [] { return Real("disks/NORDBK10.bkd"); },
     [](const std::vector<uint8_t>& img) { return aonord::Check(aonord::Sys::Nord, img); }},
    {"ANDOS", DISK_OS_TYPE::ANDOS, [] { return Real("disks/empty.bkd"); }, nullptr},
    {"CSIDOS3", DISK_OS_TYPE::CSIDOS3, [] { return csi::Blank(); },
     [](const std::vector<uint8_t>& img) { return csi::Check(csi::Parse(img)); }},
    {"RT11", DISK_OS_TYPE::RT11, [] { return rt11::Blank(); },
     [](const std::vector<uint8_t>& img) { return rt11::Check(rt11::Parse(img), uint32_t(img.size() / 512)); },
     true},
    {"HCDOS", DISK_OS_TYPE::HCDOS, hcdos::Blank, hcdos::Check},
    {"OPTOK", DISK_OS_TYPE::OPTOK, optok::Blank, optok::Check},
};

class RoundTrip : public ::testing::TestWithParam<System> {};

TEST_P(RoundTrip, AddedFilesExtractByteForByteAndTheDiskStaysSound) {
    const System& sys = GetParam();
    const std::vector<uint8_t> blank = sys.image();
    if (blank.empty()) GTEST_SKIP() << sys.name << ": test image missing";
    rig::TempDir tmp;
    const fs::path image = tmp.path / "disk.img";
    rig::WriteHostFile(image, blank);

    // Host files: a plain one, and a BK binary with its short header whose
    // ".bin" the disk name drops.
    const fs::path in = tmp.path / "in";
    fs::create_directory(in);
    const std::vector<uint8_t> plain = Pattern(1500, 7);
    rig::WriteHostFile(in / "PLAIN.DAT", plain);
    std::vector<uint8_t> bin = {0x00, 0x02, 0x06, 0x00, 1, 2, 3, 4, 5, 6};  // 01000, 6 bytes
    rig::WriteHostFile(in / "GAME.BIN", bin);

    const std::string fsckBefore = sys.type == DISK_OS_TYPE::ANDOS ? rig::FsckFat(image) : "";
    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(image, sys.type), 0u);
    const fsinv::Snapshot before = fsinv::TakeSnapshot(*ex.manager.FileSystem());
    for (const char* name : {"PLAIN.DAT", "GAME.BIN"}) {
        const AddOpResult r = ex.manager.AddPath(in / name);
        ASSERT_EQ(r.nAddOp, ADDOP_OK) << sys.name << " " << name << " error " << r.nError;
        EXPECT_FALSE(r.bFatal);
    }
    ex.Refill();
    const int game = ex.list.Find(ex.manager, L"GAME");
    ASSERT_GE(game, 0) << sys.name << ": the header's file is named without .bin";
    if (sys.type != DISK_OS_TYPE::RT11) {  // RT-11 keeps no load address
        EXPECT_EQ(ex.manager.EntryAt(game).loadAddress, 01000);
    }
    // A disk that keeps lengths in blocks gives the data back padded.
    const auto padded = [&](std::vector<uint8_t> v) {
        if (sys.blockLengths) v.resize((v.size() + 511) / 512 * 512, 0);
        return v;
    };
    EXPECT_EQ(ex.manager.EntryAt(game).size, sys.blockLengths ? 512 : 6);

    // Out again, without header: the same bytes.
    const fs::path out = tmp.path / "out";
    fs::create_directory(out);
    ex.list.selection = {ex.list.Find(ex.manager, L"PLAIN.DAT"), game};
    ASSERT_GE(ex.list.selection[0], 0);
    ex.manager.ExtractSelected(out);
    EXPECT_TRUE(ex.window.results.empty()) << ex.window.results[0].code;
    EXPECT_EQ(rig::ReadHostFileNoCase(out, L"PLAIN.DAT"), padded(plain));
    EXPECT_EQ(rig::ReadHostFileNoCase(out, L"GAME"), padded(std::vector<uint8_t>(bin.begin() + 4, bin.end())));

    // The image read afresh: the old files unchanged, the new ones there.
    ex.manager.Close();
    const std::vector<uint8_t> after = rig::ReadHostFile(image);
    const fsinv::Snapshot now = rig::ReadAfresh(image, sys.type).snap;
    EXPECT_TRUE(now.errors.empty()) << fsinv::JoinLines(now.errors);
    std::set<std::wstring> added;
    for (const auto& [path, rec] : now.files)
        if (UpperRu(path) == L"PLAIN.DAT" || UpperRu(path) == L"GAME") added.insert(path);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_TRUE(fsinv::DiffSnapshots(before, now, added).empty())
        << fsinv::JoinLines(fsinv::DiffSnapshots(before, now, added));
    if (sys.check) {
        EXPECT_TRUE(sys.check(after).empty()) << fsinv::JoinLines(sys.check(after));
    }
    if (sys.type == DISK_OS_TYPE::ANDOS) {
        EXPECT_EQ(rig::FsckFat(image), fsckBefore) << "fsck.fat finds nothing new";
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, RoundTrip, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<System>& i) { return std::string(i.param.name); });

// The header and log rules of the extraction, on an MKDOS disk.
TEST(Extraction, HeadersNamesAndLogLines) {
    rig::TempDir tmp;
    const fs::path image = tmp.path / "disk.img";
    rig::WriteHostFile(image, layout::Blank(layout::Kind::MKDos));
    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(image, DISK_OS_TYPE::MKDOS), 0u);
    auto& fsys = *ex.manager.FileSystem();
    struct Add {
        const wchar_t* name;
        int32_t load;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> vectors = Pattern(0400, 3);
    for (int k = 0; k < 3; ++k) {  // words at 0770, 0772, 0774 of a file loaded at 0500
        vectors[0270 + 2 * k] = 0;
        vectors[0271 + 2 * k] = 02;
    }
    const Add adds[] = {
        {L"HUNDRED", 01000, Pattern(100, 1)},
        {L"GAME.BIN", 01000, Pattern(10, 2)},
        {L"LOW", 040, Pattern(20, 4)},
        {L"VECTORS", 0500, vectors},
        {L"HUGE", 01000, Pattern(70000, 5)},
    };
    for (const Add& a : adds) {
        BKCatalogEntry e;
        e.name = a.name;
        e.loadAddress = a.load;
        e.size = int32_t(a.data.size());
        bool squeeze = false;
        ASSERT_TRUE(fsys.WriteEntryData(e, a.data.data(), squeeze)) << fsys.LastError();
    }
    ex.Refill();
    const fs::path out = tmp.path / "out";
    fs::create_directory(out);
    ex.manager.m_bUseBin = ex.manager.m_bUseLongBin = ex.manager.m_bUseAnalyseExtract = true;
    ex.list.SelectAll(ex.manager);
    ex.manager.ExtractSelected(out);
    EXPECT_TRUE(ex.window.results.empty());

    const std::vector<uint8_t> hundred = rig::ReadHostFile(out / "HUNDRED.bin");
    ASSERT_EQ(hundred.size(), 4u + 16 + 100 + 2);
    EXPECT_EQ(hundred[0] | hundred[1] << 8, 01000);
    EXPECT_EQ(hundred[2] | hundred[3] << 8, 100);
    EXPECT_EQ(std::string(hundred.begin() + 4, hundred.begin() + 20), "HUNDRED         ");
    EXPECT_EQ(hundred[120] | hundred[121] << 8, BinSum16(hundred.data() + 20, 100));
    EXPECT_TRUE(fs::exists(out / "GAME.BIN"));
    EXPECT_FALSE(fs::exists(out / "GAME.BIN.bin"));
    EXPECT_EQ(rig::ReadHostFile(out / "HUGE"), adds[4].data) << "no header beyond 0xFFFF bytes";

    std::ifstream log(out / "extractlog.txt", std::ios::binary);
    std::map<std::string, std::string> lines;
    for (std::string line; std::getline(log, line);) lines[line.substr(0, line.find(':'))] = line;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines["HUNDRED.bin         "], "HUNDRED.bin         :\tHUNDRED         \tload:001000\tlen:000144\tstart:001000\r");
    EXPECT_NE(lines["VECTORS.bin         "].find("start:001000"), std::string::npos);
    EXPECT_NE(lines["LOW.bin             "].find("start:000000"), std::string::npos);
    EXPECT_NE(lines["HUGE                "].find("len:210560"), std::string::npos);
}

// A disk whose names try to leave the target, collide with each other and
// with what is already there.
TEST(Extraction, HostileNamesStayInsideTheTargetAndOverwriteNothing) {
    rig::TempDir tmp;
    const fs::path image = tmp.path / "disk.img";
    rig::WriteHostFile(image, layout::Blank(layout::Kind::MKDos));
    rig::Explorer ex;
    ASSERT_NE(ex.OpenImage(image, DISK_OS_TYPE::MKDOS), 0u);
    auto& fsys = *ex.manager.FileSystem();
    const std::wstring names[] = {L"../ESCAPE", L"A/B/C", L"..", L".", L"X\x01Y", L"DUPA", L"DUPB", L"LINKED", L"KEEP"};
    int n = 0;
    for (const std::wstring& name : names) {
        BKCatalogEntry e;
        e.name = name;
        e.loadAddress = 01000;
        const std::vector<uint8_t> data = Pattern(50 + n, uint8_t(n));
        e.size = int32_t(data.size());
        bool squeeze = false;
        ASSERT_TRUE(fsys.WriteEntryData(e, data.data(), squeeze)) << fsinv::Narrow(name) << " " << fsys.LastError();
        ++n;
    }
    ex.manager.Close();
    // Two records of one name: DUPB becomes DUPA on the disk itself.
    {
        std::vector<uint8_t> img = rig::ReadHostFile(image);
        const std::string from = "DUPB";
        auto at = std::search(img.begin(), img.begin() + 20 * 512, from.begin(), from.end());
        ASSERT_NE(at, img.begin() + 20 * 512);
        at[3] = 'A';
        rig::WriteHostFile(image, img);
    }
    ASSERT_NE(ex.OpenImage(image, DISK_OS_TYPE::MKDOS), 0u);

    const fs::path out = tmp.path / "deep" / "out";
    fs::create_directories(out);
    const fs::path outside = tmp.path / "outside.txt";
    rig::WriteHostFile(outside, {'o', 'k'});
    // What the host already holds under two of the names: a file, and a link
    // that leads out of the target.
    rig::WriteHostFile(out / WideToPath(MakeHostSafeName(L"KEEP")), {'k', 'e', 'e', 'p'});
    fs::create_symlink(outside, out / WideToPath(MakeHostSafeName(L"LINKED")));

    ex.manager.m_bUseAnalyseExtract = true;
    ex.list.SelectAll(ex.manager);
    ex.manager.ExtractSelected(out);
    EXPECT_TRUE(ex.window.results.empty()) << ex.window.results[0].code;

    EXPECT_EQ(rig::ReadHostFile(outside), (std::vector<uint8_t>{'o', 'k'}));
    EXPECT_EQ(rig::ReadHostFile(out / "KEEP"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // Only the target, the planted file and the link are where they were.
    std::set<fs::path> top;
    for (const auto& e : fs::directory_iterator(tmp.path)) top.insert(e.path().filename());
    EXPECT_EQ(top, (std::set<fs::path>{"disk.img", "deep", "outside.txt"}));
    std::set<fs::path> deep;
    for (const auto& e : fs::directory_iterator(tmp.path / "deep")) deep.insert(e.path().filename());
    EXPECT_EQ(deep, (std::set<fs::path>{"out"}));
    // Every record of the disk is a file of its own in the target: nine
    // files, the planted file, the link and the log.
    size_t regular = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        struct stat st;
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
        regular += S_ISREG(st.st_mode);
    }
    EXPECT_EQ(regular, 9u + 1 + 1);
}

}  // namespace
