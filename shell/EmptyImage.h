#pragma once
// A new, empty BK floppy image: 1600 blocks of 512 zero bytes (80
// cylinders, 2 heads, 10 sectors), the size every BK disk system formats.
//
// The image is written under a temporary name and takes its own only when
// every byte has reached the disk, so a full disk or a failed write leaves
// no short image behind and an image of the same name as it was.
#include <cstdint>
#include <filesystem>

inline constexpr uint64_t kEmptyFloppyImageSize = 1600 * 512;

// False when the image could not be written whole (errno tells why).
bool CreateEmptyFloppyImage(const std::filesystem::path& path);
