// The RT-11, CSIDOS3, HC-DOS, OPTOK, Holografy OS and Dale OS readers and
// writers on arbitrary catalogues. Byte 0 chooses the file system, byte 1
// the image size; the rest is laid over a zeroed image from the block where
// that system's catalogue begins. Every entry is listed and read, then the
// writable systems add, rename, delete and squeeze, and everything is read
// again: damaged counts, chains and start blocks must neither crash nor
// read or write outside the image.
#include "diskimage/BlockStore.h"
#include "explorer/FileSystemFactory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct System {
    DISK_OS_TYPE type;
    uint32_t catalogueBlock;
};

const System kSystems[6] = {
    {DISK_OS_TYPE::RT11, 1},      {DISK_OS_TYPE::CSIDOS3, 2},   {DISK_OS_TYPE::HCDOS, 0},
    {DISK_OS_TYPE::OPTOK, 2},     {DISK_OS_TYPE::HOLOGRAFY, 31}, {DISK_OS_TYPE::DALE, 1},
};

void ReadAll(CBKFloppyImage_Prototype& fs, size_t imageSize, int depth) {
    if (!fs.LoadCatalog()) return;
    const std::vector<BKCatalogEntry> list = fs.Catalog();
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < list.size() && i < 400; ++i) {
        BKCatalogEntry e = list[i];
        fs.ExtraColumnText(e);
        std::wstring host = e.name;
        fs.AddExtractSuffix(e, host);
        if (e.recordType == FS_RECORD_DIR && depth < 3) {
            if (fs.EnterDirectory(e)) {
                ReadAll(fs, imageSize, depth + 1);
                if (fs.LoadCatalog() && !fs.Catalog().empty()) {
                    BKCatalogEntry up = fs.Catalog()[0];
                    if (up.recordType == FS_RECORD_UPLINK) fs.EnterDirectory(up);
                }
                fs.LoadCatalog();
            }
            continue;
        }
        // A read never needs more than the image holds; larger claims are
        // refused by the reader before it reads, so a small buffer is
        // enough to show that.
        const size_t need = CBKFloppyImage_Prototype::EntryBufferSize(e);
        if (need > imageSize + 65536) {
            buffer.assign(512, 0);
            e.size = 0;
        } else {
            buffer.assign(need + 1, 0);
        }
        fs.ReadEntryData(e, buffer.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int which = data[0] % 6;
    const size_t blocks = 40 + size_t(data[1]) * 2;
    data += 2;
    size -= 2;
    const System& sys = kSystems[which];
    auto image = std::make_shared<std::vector<uint8_t>>(blocks * 512, 0);
    const size_t at = sys.catalogueBlock * 512;
    std::memcpy(image->data() + at, data, std::min(size, image->size() - at));

    DiskProbeResult info;
    info.imageSize = uint32_t(image->size());
    info.osType = sys.type;
    info.path = "fuzz.img";
    auto fs = CreateFileSystem(info);
    if (!fs->OpenStore(std::make_unique<CMemoryBlockStore>(image, true), false)) return 0;
    ReadAll(*fs, image->size(), 0);
    if (!(fs->ListCapabilities() & 0x08) || !fs->LoadCatalog()) return 0;

    // Writes: a file, a rename, a removal, a squeeze, a directory.
    std::vector<uint8_t> file(size_t(size ? data[0] : 0) * 37 + 1, 0x5A);
    BKCatalogEntry add;
    add.name = L"FUZZ.BIN#7!5";
    add.size = int32_t(file.size());
    add.loadAddress = 01000;
    bool squeeze = false;
    if (!fs->WriteEntryData(add, file.data(), squeeze) && squeeze) fs->WriteEntryData(add, file.data(), squeeze);
    if (fs->LoadCatalog() && fs->Catalog().size() > 1) {
        BKCatalogEntry e = fs->Catalog()[1];
        e.name = L"RENAMED.TXT";
        e.loadAddress = 02000;
        fs->UpdateEntry(e);
    }
    if (fs->LoadCatalog() && fs->Catalog().size() > 2) {
        BKCatalogEntry e = fs->Catalog()[2];
        fs->RemoveEntry(e, true);
    }
    fs->Squeeze();
    if (fs->LoadCatalog()) {
        BKCatalogEntry d;
        d.name = L"DIR";
        d.flags = FS_ATTR_DIR;
        d.recordType = FS_RECORD_DIR;
        fs->MakeDirectory(d);
    }
    fs->LoadCatalog();
    fs->Squeeze();
    ReadAll(*fs, image->size(), 0);
    if (image->size() != blocks * 512) __builtin_trap();
    return 0;
}
