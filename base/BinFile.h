#pragma once
// BK binary files (".bin", ".cod", ".foc"): a little-endian header of load
// address and length, then the data, in three forms that a reader tells
// apart only by the file size S and the length word L:
//
//   short                 address, L, data                          S = L + 4
//   short with checksum   address, L, data, checksum                S = L + 6
//   long                  address, L, 16-byte BK name, data, checksum  S = L + 22
//
// The checksum is the 16-bit sum of the data bytes with end-around carry, as
// the BK monitor's tape routine computes it. A file of 64 KB or more, or one
// whose size fits none of the forms, is a raw memory image loaded at 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

enum class BinForm : uint8_t { Short, ShortChecksum, Long, Raw };

// The most a raw file gives: 0160000 bytes, the BK-0010's RAM and screen.
constexpr uint16_t kRawBinMaxLength = 0160000;

// Sum of the bytes; a carry out of bit 15 is added back in. "abc" -> 0446.
uint16_t BinChecksum(const uint8_t* data, size_t n);

// Why a file was not loaded. None of these shows a message; the caller
// reports the failure.
enum class BinLoadError {
    None,
    NotFound,       // neither the path nor its ".bin"/no-extension twin exists
    CannotOpen,     // exists but cannot be read as a file
    NoHeader,       // shorter than the 4-byte header
    LengthPastEnd,  // BIN form required, and the length word runs past the end of the file
    SizeMismatch,   // BIN form required, and the size fits no form (padded, or 64 KB and more)
    ReadFailed,     // the data could not be read in full
};

struct BinFileContents {
    std::unique_ptr<uint8_t[]> data;  // `length` bytes
    uint16_t address = 0;
    uint16_t length = 0;
    BinForm form = BinForm::Raw;
    std::array<uint8_t, 16> name{};  // long form: the BK name as stored; else zero
    std::filesystem::path path;       // the file actually read
};

// Reads a BK binary file by the size rule. When `path` does not exist, the
// same name with ".bin" appended (no extension) or with its extension removed
// is tried. With `binFormRequired` a file that fits no form is refused, else
// it loads raw: address 0, the first min(S, 0160000) bytes. Never reads past
// the end of the file: a length word that does not fit the size is not
// trusted.
BinLoadError ReadBinFile(const std::filesystem::path& path, bool binFormRequired, BinFileContents& out);

// The same with the BIN form required, but also taking a file padded past
// its length word (tape and disk copies are often padded to a whole block):
// the program is then the L bytes after the 4-byte header, the padding is
// left out, and the form is the short one.
BinLoadError ReadBinFileOrPadded(const std::filesystem::path& path, BinFileContents& out);

// The same with the outputs the emulator's callers take; false on any
// failure, without a message.
bool LoadBinFile(std::unique_ptr<uint8_t[]>& buffer, uint16_t& address, uint16_t& length,
                 const std::filesystem::path& path, bool binFormRequired);

enum class BinWriteError { None, BadArguments, CannotCreate, WriteFailed };

// Writes `length` bytes in the given form, replacing an existing file. The
// long form's name is `name` when given, else made from the file's stem.
// The raw form writes the data only. No message.
BinWriteError WriteBinFile(const std::filesystem::path& path, BinForm form, uint16_t address, const uint8_t* data,
                           uint16_t length, const std::array<uint8_t, 16>* name = nullptr);

// The emulator's save: the long form when `longFormat` (the setting "Use long
// Bin format") is on, else the short form; never the short form with
// checksum. False for no data or an empty path; a file that cannot be
// written shows "Ошибка создания файла." and gives false.
bool SaveBinFile(const uint8_t* data, uint16_t address, uint16_t length, const std::filesystem::path& path,
                 bool longFormat);
