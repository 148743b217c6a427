// Opens arbitrary bytes as a disk image with a file system of the explorer
// (the last byte chooses which), lists it (into directories too), reads
// every file, and runs the write operations on it. Whatever the catalogue, boot sector or FAT
// holds, nothing may read or write outside the image, and the image never
// changes size.
//
// The file systems are made by the explorer's own factory from the
// disk-system types of kTypes.
#include "diskimage/BlockStore.h"
#include "explorer/FileSystemFactory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace {

const DISK_OS_TYPE kTypes[] = {
    DISK_OS_TYPE::MICRODOS, DISK_OS_TYPE::MKDOS, DISK_OS_TYPE::AODOS,
    DISK_OS_TYPE::NORD,     DISK_OS_TYPE::ANDOS, DISK_OS_TYPE::MSDOS,
};

// Files larger than this are not read: the buffer alone would only slow
// the fuzzer down; the bounds checks are the same for every size.
constexpr size_t kMaxRead = 1 << 16;
// Room for the largest catalogue area (20 blocks) and some data blocks.
constexpr size_t kMinImage = 40 * 512;
// What is looked at of an input: the first 256 blocks.
constexpr size_t kMaxImage = 256 * 512;

void ReadAll(CBKFloppyImage_Prototype& fs) {
    static std::vector<uint8_t> buffer;
    const std::vector<BKCatalogEntry> list = fs.Catalog();
    for (const BKCatalogEntry& e : list) {
        const size_t need = CBKFloppyImage_Prototype::EntryBufferSize(e);
        if (need > kMaxRead) continue;
        buffer.assign(need, 0);
        BKCatalogEntry copy = e;
        fs.ReadEntryData(copy, buffer.data());
    }
    (void)fs.InfoText();
}

void ListAndRead(CBKFloppyImage_Prototype& fs) {
    if (!fs.LoadCatalog()) return;
    ReadAll(fs);
    const std::vector<BKCatalogEntry> root = fs.Catalog();
    int entered = 0;
    for (const BKCatalogEntry& e : root) {
        if (e.recordType != FS_RECORD_DIR || ++entered > 2) continue;
        BKCatalogEntry d = e;
        if (!fs.EnterDirectory(d) || !fs.LoadCatalog()) continue;
        ReadAll(fs);
        BKCatalogEntry walk;
        for (bool more = fs.BeginWalk(walk); more; more = fs.NextInWalk(walk)) {
        }
        if (!fs.Catalog().empty()) {
            BKCatalogEntry up = fs.Catalog().front();
            fs.EnterDirectory(up);
        }
        fs.LoadCatalog();
    }
}

void Write(CBKFloppyImage_Prototype& fs, uint8_t seed) {
    if (!fs.LoadCatalog()) return;
    std::vector<uint8_t> data(size_t(seed) * 97 + 1, seed);
    BKCatalogEntry add;
    add.name = L"FUZZ.BIN";
    add.size = int32_t(data.size());
    bool squeeze = (seed & 1) != 0;
    fs.WriteEntryData(add, data.data(), squeeze);
    fs.LoadCatalog();
    if (fs.Catalog().size() > 1) {
        BKCatalogEntry victim = fs.Catalog()[1 + seed % (fs.Catalog().size() - 1)];
        if (victim.flags & FS_ATTR_DIR) {
            fs.DropDirectory(victim);
        } else {
            fs.RemoveEntry(victim, true);
        }
        fs.LoadCatalog();
    }
    if (fs.Catalog().size() > 1) {
        BKCatalogEntry renamed = fs.Catalog().back();
        renamed.name = L"RENAMED";
        fs.UpdateEntry(renamed);
    }
    BKCatalogEntry dir;
    dir.name = L"FUZZDIR";
    dir.flags = FS_ATTR_DIR;
    dir.recordType = FS_RECORD_DIR;
    fs.LoadCatalog();
    fs.MakeDirectory(dir);
    fs.Squeeze();
    fs.LoadCatalog();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The last byte picks the file system; the bytes before it are the
    // disk. One system per input: the fuzzer keeps what reaches new code
    // in any of them, at six times the pace of running all six.
    const DISK_OS_TYPE type = kTypes[data[size - 1] % std::size(kTypes)];
    --size;
    // The start of a disk holds every catalogue, FAT and boot sector these
    // systems have; a longer input only costs time (the real disk images
    // that seed the run are cut to this).
    size = std::min(size, kMaxImage);
    // Short inputs are the start of a disk: zeros make up the rest, so that
    // even the first few hundred bytes reach the catalogue code.
    const size_t imageSize = std::max(size, kMinImage);
    // One image buffer and one trace for the whole run, refilled for every
    // input: fresh buffers would spend much of the time in the allocator
    // and in page faults.
    static const auto bytes = [] {
        auto b = std::make_shared<std::vector<uint8_t>>();
        b->reserve(std::max(kMaxImage, kMinImage));
        return b;
    }();
    static const auto trace = std::make_shared<BlockTrace>();
    bytes->assign(data, data + size);
    bytes->resize(imageSize, 0);
    DiskProbeResult info;
    info.imageSize = uint32_t(imageSize);
    info.osType = type;
    info.path = "fuzz.img";

    // The reader cannot write, so the writer then starts from the same
    // bytes.
    auto reader = CreateFileSystem(info);
    if (reader->OpenStore(std::make_unique<CMemoryBlockStore>(bytes, false), true)) ListAndRead(*reader);
    reader.reset();

    auto writer = CreateFileSystem(info);
    trace->transfers.clear();
    if (writer->OpenStore(std::make_unique<CTracingBlockStore>(std::make_unique<CMemoryBlockStore>(bytes), trace)))
        Write(*writer, bytes->back());
    writer.reset();
    // No transfer was ever asked for beyond the image.
    for (const BlockTransfer& t : trace->transfers)
        if (!t.ok) std::abort();
    if (bytes->size() != imageSize) std::abort();
    return 0;
}
