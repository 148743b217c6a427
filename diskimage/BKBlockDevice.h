#pragma once
// Block access to a BK floppy: the 512-byte blocks of an image file or of a
// real floppy in a PC drive, by block number.
//
// A floppy image is the disk's sectors one after another with no header, in
// the order cylinder, head, sector: block n lies at byte n x 512. The
// geometry (83 cylinders, 2 heads, 10 sectors; 9 on OPTOK disks) matters
// only for a real drive, where block numbers become cylinder, head and
// sector, and for the size of a drive.
//
// Every operation reports failure by its result only; nothing is shown.
#include "diskimage/BlockStore.h"
#include "diskimage/RawFloppyDrive.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class CBKBlockDevice {
public:
    CBKBlockDevice() = default;
    ~CBKBlockDevice() { Close(); }
    CBKBlockDevice(const CBKBlockDevice&) = delete;
    CBKBlockDevice& operator=(const CBKBlockDevice&) = delete;

    // Switches the geometry to 9 sectors per track (OPTOK); called before
    // the disk is opened.
    void SetNineSectorsPerTrack() { m_Geometry.sectors = 9; }

    // Opens a host floppy drive ("/dev/fd0", through the raw driver that
    // diskimage/host installs; always for reading and writing) or an image
    // file ("r+b" with write set, else "rb"). True when opened; the name is
    // kept only then. Does not close what the object already holds: callers
    // use a fresh or closed object.
    bool Open(const std::filesystem::path& name, bool write);
    // Opens the device on a store of the caller's making (an in-memory
    // image, a tracing wrapper); the name is what Name() reports.
    bool Attach(std::unique_ptr<CBlockStore> store, const std::filesystem::path& name);
    void Close() { m_pStore.reset(); }
    bool IsOpen() const { return m_pStore != nullptr; }

    bool ReadBlocks(void* buffer, uint32_t first, uint32_t count);
    bool WriteBlocks(const void* buffer, uint32_t first, uint32_t count);

    // Size in bytes: an image file's length, a drive's capacity; -1 when
    // nothing is open or the size cannot be told. 64 bits wide, so images
    // above 2 GB are not misreported.
    int64_t GetSizeBytes();
    // Image: back to the start; drive: seek cylinder 0.
    bool Rewind();

    BKChs LbaToChs(uint32_t block) const { return ::LbaToChs(m_Geometry, block); }
    const BKDiskGeometry& Geometry() const { return m_Geometry; }
    const std::filesystem::path& Name() const { return m_Name; }

private:
    BKDiskGeometry m_Geometry;
    std::unique_ptr<CBlockStore> m_pStore;
    std::filesystem::path m_Name;
};
