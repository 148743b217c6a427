#pragma once
// A real floppy in a PC drive, driven sector by sector with raw controller
// commands (the Linux floppy driver's FDRAWCMD on /dev/fdN).
//
// The sector walk over cylinders, heads and sectors is plain code here and
// is tested with a fake drive; the few ioctls that talk to the controller
// live in diskimage/host (library movra_diskimage_host), which installs
// itself with SetFloppyDriveOpener. Without it a drive name cannot be
// opened, as when the raw driver is missing.
#include "diskimage/BlockStore.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

// Geometry of a BK floppy: 83 cylinders, 2 heads, 10 sectors of 512 bytes
// per track (9 on OPTOK disks).
struct BKDiskGeometry {
    uint8_t cylinders = 83;
    uint8_t heads = 2;
    uint8_t sectors = 10;
};

// Cylinder, head and sector of a block; sectors are numbered from 1 as the
// address marks on the disk number them.
struct BKChs {
    uint32_t cylinder;
    uint32_t head;
    uint32_t sector;
    bool operator==(const BKChs&) const = default;
};

BKChs LbaToChs(const BKDiskGeometry& geometry, uint32_t block);

// The nine parameter bytes of a uPD765 READ DATA / WRITE DATA command as the
// block walk fills them, in the controller's order after the command byte.
struct FdRwParams {
    uint8_t flags = 0x40;   // 0x40: MFM
    uint8_t phead = 0;      // physical head (drive select byte)
    uint8_t cyl = 0;        // C of the sector ID
    uint8_t head = 0;       // H of the sector ID
    uint8_t sector = 1;     // R of the sector ID
    uint8_t size = 2;       // N: 128 << 2 = 512 bytes
    uint8_t eot = 0;        // end-of-track sector
    uint8_t gap = 0x0A;     // gap length
    uint8_t datalen = 0xFF; // DTL, unused with N != 0
    bool operator==(const FdRwParams&) const = default;
};

// One drive of the host's floppy controller.
class CRawFloppyDrive {
public:
    virtual ~CRawFloppyDrive() = default;
    // Seeks the heads to a cylinder.
    virtual bool Seek(uint8_t cylinder) = 0;
    // Reads or writes the one sector the parameters address; the buffer
    // holds 128 << size bytes.
    virtual bool ReadSector(const FdRwParams& params, void* buffer, size_t length) = 0;
    virtual bool WriteSector(const FdRwParams& params, const void* buffer, size_t length) = 0;
};

// Makes the drive object for a drive name, set up for the geometry, or
// nothing when the drive or its raw driver is not there.
using FloppyDriveOpener = std::unique_ptr<CRawFloppyDrive> (*)(unsigned driveNumber,
                                                                const std::filesystem::path& name,
                                                                const BKDiskGeometry& geometry);

// Installs the opener used for drive names; returns the previous one.
FloppyDriveOpener SetFloppyDriveOpener(FloppyDriveOpener opener);
FloppyDriveOpener GetFloppyDriveOpener();

// True for the names of the host's floppy drives, "/dev/fd" followed by the
// drive number only ("/dev/fd0", "/dev/fd1"; not "/dev/fd/0", which is a
// process's file descriptor).
bool ParseFloppyDriveName(const std::filesystem::path& name, unsigned& driveNumber);

// Blocks of a real floppy: each block is one sector, reached by seeking to
// its cylinder and reading or writing sector by sector.
class CDriveBlockStore final : public CBlockStore {
public:
    CDriveBlockStore(std::unique_ptr<CRawFloppyDrive> drive, BKDiskGeometry geometry)
        : m_pDrive(std::move(drive)), m_Geometry(geometry) {}

    bool ReadBlocks(void* buffer, uint32_t first, uint32_t count) override;
    bool WriteBlocks(const void* buffer, uint32_t first, uint32_t count) override;
    // The capacity of the geometry: cylinders x heads x sectors x 512.
    int64_t GetSizeBytes() override;
    bool Rewind() override { return m_pDrive->Seek(0); }

private:
    template <bool Write, typename Buffer>
    bool Transfer(Buffer* buffer, uint32_t first, uint32_t count);

    std::unique_ptr<CRawFloppyDrive> m_pDrive;
    BKDiskGeometry m_Geometry;
};
