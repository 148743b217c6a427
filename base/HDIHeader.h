#pragma once
// The HDI header: one 512-byte sector in front of a BK hard-disk image,
// laid out as the block an ATA drive returns for IDENTIFY DEVICE. Gorvath
// writes it when it assembles an image; the emulated IDE drive returns it
// as its IDENTIFY data and takes the geometry from words 1, 3 and 6.
//
// Words are little-endian. The header itself is stored as it is (the disk
// sectors after it are what the AltPro and Samara controllers invert), and
// disk sector N lies at file offset (N + 1) x 512.
//
// The last word is the ATA integrity word: byte 510 is the signature 0xA5
// and byte 511 makes the 8-bit sum of all 512 bytes zero.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

constexpr size_t kHdiHeaderSize = 512;
constexpr uint8_t kHdiSignature = 0xA5;

// The texts every header carries (ASCII, packed as ATA strings).
inline constexpr std::string_view kHdiModelText = "MOVRA HARD DRIVE IMAGE";
inline constexpr std::string_view kHdiFirmwareText = "v1.0.0.0";

// Word numbers of the IDENTIFY block that the header fills.
enum : unsigned {
    HDI_WORD_GENERAL_CONFIG = 0,
    HDI_WORD_CYLINDERS = 1,
    HDI_WORD_SPECIFIC_CONFIG = 2,
    HDI_WORD_HEADS = 3,
    HDI_WORD_TRACK_BYTES = 4,
    HDI_WORD_SECTOR_BYTES = 5,
    HDI_WORD_SECTORS = 6,
    HDI_WORD_SERIAL = 10,    // 10 words
    HDI_WORD_FIRMWARE = 23,  // 4 words
    HDI_WORD_MODEL = 27,     // 20 words
    HDI_WORD_MULTIPLE = 47,
    HDI_WORD_CAPABILITIES = 49,
    HDI_WORD_CAPABILITIES2 = 50,
    HDI_WORD_CURRENT_CAPACITY = 57,  // u32, low word first
    HDI_WORD_LBA_SECTORS = 60,       // u32, low word first
    HDI_WORD_INTEGRITY = 255,
};

struct HdiGeometry {
    uint16_t cylinders = 0;
    uint16_t heads = 0;
    uint16_t sectors = 0;  // per track
};

// The serial text "BK-AAAADDDDDDDD": four letters 'A'..'Y' and eight
// digits '0'..'8', each drawn from a fresh value 0..32767 of the generator
// scaled in single precision (so 'Z' and '9' never appear).
std::wstring GenerateSerialNumber(std::minstd_rand& rng);

// Writes `text` (ASCII) into `dest` as an ATA string of `length` bytes:
// padded with blanks and cut to the length, then the two bytes of every
// word swapped. `length` is even.
void PackAtaString(uint8_t* dest, std::wstring_view text, size_t length);
// The reverse, for readers: bytes swapped back, trailing blanks removed.
std::string UnpackAtaString(const uint8_t* src, size_t length);

// Fills all 512 bytes of `header` for the geometry and serial text,
// including the signature and the checksum byte.
void FillHdiHeader(const HdiGeometry& geometry, uint8_t* header, std::wstring_view serial);

// True when byte 510 is the signature and the 512 bytes sum to 0 mod 256.
bool IsHdiHeader(const uint8_t* sector);

// The geometry words 1, 3 and 6 of a header.
HdiGeometry ReadHdiGeometry(const uint8_t* header);

inline uint16_t HdiWord(const uint8_t* header, unsigned word) {
    return static_cast<uint16_t>(header[word * 2] | (header[word * 2 + 1] << 8));
}
