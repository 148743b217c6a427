// Opens arbitrary bytes as a disk image with every file system of the
// explorer, lists it (into directories too), reads every file, and runs the
// write operations on a copy. Whatever the catalogue, boot sector or FAT
// holds, nothing may read or write outside the image, and the image never
// changes size.
//
// The file systems are made by the explorer's own factory from the
// disk-system types of kTypes.
#include "diskimage/BlockStore.h"
#include "explorer/FileSystemFactory.h"

#include <cstdint>
#include <cstdlib>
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

void ReadAll(CBKFloppyImage_Prototype& fs) {
    std::vector<uint8_t> buffer;
    const std::vector<BKCatalogEntry> list = fs.Catalog();
    for (const BKCatalogEntry& e : list) {
        const size_t need = CBKFloppyImage_Prototype::EntryBufferSize(e);
        if (need > kMaxRead) continue;
        buffer.assign(need, 0);
        BKCatalogEntry copy = e;
        fs.ReadEntryData(copy, buffer.data());
        (void)fs.InfoText();
    }
}

void ListAndRead(CBKFloppyImage_Prototype& fs) {
    if (!fs.LoadCatalog()) return;
    ReadAll(fs);
    const std::vector<BKCatalogEntry> root = fs.Catalog();
    int entered = 0;
    for (const BKCatalogEntry& e : root) {
        if (e.recordType != FS_RECORD_DIR || ++entered > 4) continue;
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
    if (size > (2u << 20)) return 0;
    // Short inputs are the start of a disk: zeros make up the rest, so that
    // even the first few hundred bytes reach the catalogue code.
    std::vector<uint8_t> input(data, data + size);
    if (input.size() < kMinImage) input.resize(kMinImage, 0);
    size = input.size();
    for (const DISK_OS_TYPE type : kTypes) {
        auto bytes = std::make_shared<std::vector<uint8_t>>(input);
        DiskProbeResult info;
        info.imageSize = uint32_t(size);
        info.osType = type;
        info.path = "fuzz.img";

        auto reader = CreateFileSystem(info);
        if (reader->OpenStore(std::make_unique<CMemoryBlockStore>(bytes, false), true)) ListAndRead(*reader);

        auto writer = CreateFileSystem(info);
        auto trace = std::make_shared<BlockTrace>();
        if (writer->OpenStore(std::make_unique<CTracingBlockStore>(std::make_unique<CMemoryBlockStore>(bytes), trace)))
            Write(*writer, input.back());
        // No transfer was ever asked for beyond the image.
        for (const BlockTransfer& t : trace->transfers)
            if (!t.ok) std::abort();
        if (bytes->size() != size) std::abort();
    }
    return 0;
}
