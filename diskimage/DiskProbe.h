#pragma once
// Which BK disk operating system formatted a disk.
//
// The recognition reads the boot block and, by what it finds there, the
// catalogue or the other blocks each system marks; it never writes.
#include "diskimage/BKBlockDevice.h"

#include <cstdint>
#include <filesystem>
#include <string>

enum class DISK_OS_TYPE : int {
    READ_ERROR = -1,
    UNKNOWN = 0,
    ANDOS = 1,
    MKDOS = 2,
    AODOS = 3,
    NORD = 4,
    MICRODOS = 5,
    CSIDOS3 = 6,
    RT11 = 7,
    HCDOS = 8,
    DXDOS = 9,
    OPTOK = 10,
    HOLOGRAFY = 11,
    DALE = 12,
    MSDOS = 13,
};

struct DiskProbeResult {
    uint32_t imageSize = 0;   // bytes of the image file or drive (4 GB and more: 0xFFFFFFFF)
    uint32_t baseOffset = 0;  // bytes from the start of the image to the disk probed
    uint32_t blocks = 0;      // size of the file system in blocks; 0 when none was found
    DISK_OS_TYPE osType = DISK_OS_TYPE::READ_ERROR;
    bool bootable = false;    // the boot block starts with NOP (0240) and is not a plain catalogue
    std::filesystem::path path;
};

// Opens the image or drive read-only, recognises the disk that starts
// baseOffset bytes into it and closes it again. Never fails: an image that
// cannot be opened or read gives READ_ERROR, an unrecognised disk UNKNOWN.
DiskProbeResult ProbeDiskImage(const std::filesystem::path& path, uint32_t baseOffset = 0);

// The same on a device the caller has opened (an image in memory, say);
// the device stays open.
DiskProbeResult ProbeDiskImage(CBKBlockDevice& device, uint32_t baseOffset = 0);

// "ANDOS" ... "MS-DOS" for 1 to 13, "Ошибка чтения" for -1, "Неизвестно"
// for 0 and anything else.
std::wstring DiskOsName(DISK_OS_TYPE type);
