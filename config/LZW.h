#pragma once
// The LZW codec of the state-file container.
//
// Codes are 16-bit. Codes 0-255 stand for single bytes, code 256 is never
// assigned, new strings get 257, 258, ... up to 64999; when the next new
// code would be 65000 the dictionary starts again from the 256 roots and
// that new entry is dropped. Two quirks of the Windows program are part of
// the file format and kept exactly:
//  - the last input byte is always emitted as its own root code, even when
//    the string ending with it is in the dictionary (a b a b a -> 97 98 257 97);
//  - the string pending before the last byte is emitted as it stands.
//
// The dictionary is a hash of (code, byte) -> code for the packer and a
// table of parent links for the unpacker; only the codes they produce are
// fixed by the format, and these give the same codes as the Windows
// program's dense 65000 x 258 table at a fraction of its 33 MB.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr unsigned kLzwFirstCode = 257;  // first code given to a new string
inline constexpr unsigned kLzwCodeLimit = 65000;  // codes stay below this

// Packs the bytes; the codes replace the list's contents. Returns the number
// of codes (0 for no input).
size_t LzwPack(std::span<const uint8_t> data, std::vector<uint16_t>& codes);

enum class LzwStatus {
    Ok,        // the codes filled the buffer exactly
    BadCode,   // a code that the packer cannot have written at that place
    Overflow,  // the codes give more bytes than the buffer holds
    Short,     // the codes give fewer bytes than the buffer holds
};

// Unpacks the codes into the buffer. Never writes past its end; bytes that
// the codes do not reach are left zero.
LzwStatus LzwUnpack(std::span<uint8_t> out, std::span<const uint16_t> codes);

// The most bytes that `codeCount` codes can unpack to: the n-th code (from
// 0) names a string of at most n + 1 bytes. Lets a reader refuse a claimed
// length before allocating for it.
uint64_t LzwMaxUnpackedSize(uint64_t codeCount);
