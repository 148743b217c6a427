/*
 * Builds, recognises and reads the 512-byte header of a hard-disk image. FillHdiHeader clears the
 * sector, stores numbers as little-endian words and texts as byte-swapped strings, and seals the
 * result with a signature and a sum byte. IsHdiHeader checks that seal, and ReadHdiGeometry takes
 * the geometry back out of the same words. The serial number is made separately and passed in as
 * text.
 */
#include "base/HDIHeader.h"

#include <cstring>
#include <utility>

namespace {

// word counts 16-bit words, so word 6 occupies bytes 12 and 13.
void PutWord(uint8_t* header, unsigned word, uint16_t value) {
    header[word * 2] = static_cast<uint8_t>(value);
    header[word * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

void PutDword(uint8_t* header, unsigned word, uint32_t value) {
    PutWord(header, word, static_cast<uint16_t>(value));
    PutWord(header, word + 1, static_cast<uint16_t>(value >> 16));
}

// One value of the C library's generator range, 0..32767.
unsigned Draw(std::minstd_rand& rng) { return static_cast<unsigned>(rng() % 32768u); }

}  // namespace

std::wstring GenerateSerialNumber(std::minstd_rand& rng) {
    std::wstring serial = L"BK-AAAADDDDDDDD";
    constexpr float kScale = 1.0f / 32768.0f;
    for (size_t i = 3; i < 7; ++i)
        serial[i] = static_cast<wchar_t>(L'A' + static_cast<int>(static_cast<float>(Draw(rng)) * kScale * 25.0f));
    for (size_t i = 7; i < 15; ++i)
        serial[i] = static_cast<wchar_t>(L'0' + static_cast<int>(static_cast<float>(Draw(rng)) * kScale * 9.0f));
    return serial;
}

void PackAtaString(uint8_t* dest, std::wstring_view text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // Every text packed here is ASCII; anything else becomes '?'.
        uint8_t b = ' ';
        if (i < text.size()) b = text[i] < 0x80 ? static_cast<uint8_t>(text[i]) : '?';
        dest[i] = b;
    }
    // Swapping comes after padding, so the blanks take part too: "v1.0" is stored as "1v0.".
    for (size_t i = 0; i + 1 < length; i += 2) std::swap(dest[i], dest[i + 1]);
}

std::string UnpackAtaString(const uint8_t* src, size_t length) {
    std::string s(length, ' ');
    for (size_t i = 0; i + 1 < length; i += 2) {
        s[i] = static_cast<char>(src[i + 1]);
        s[i + 1] = static_cast<char>(src[i]);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void FillHdiHeader(const HdiGeometry& g, uint8_t* header, std::wstring_view serial) {
    // Words not set below must read as zero, and the final sum covers them as well.
    std::memset(header, 0, kHdiHeaderSize);
    PutWord(header, HDI_WORD_GENERAL_CONFIG, 0x045A);
    PutWord(header, HDI_WORD_SPECIFIC_CONFIG, 0xC837);
    PutWord(header, 20, 1);  // buffer type, buffer size, ECC bytes (obsolete words)
    PutWord(header, 21, 1);
    PutWord(header, 22, 4);
    PutWord(header, HDI_WORD_MULTIPLE, 0x8001);      // one sector per READ/WRITE MULTIPLE
    PutWord(header, HDI_WORD_CAPABILITIES, 0x0200);  // LBA supported
    PutWord(header, HDI_WORD_CAPABILITIES2, 0x4000);

    PutWord(header, HDI_WORD_CYLINDERS, g.cylinders);
    PutWord(header, HDI_WORD_HEADS, g.heads);
    PutWord(header, HDI_WORD_TRACK_BYTES, static_cast<uint16_t>(g.sectors * 512u));
    PutWord(header, HDI_WORD_SECTOR_BYTES, 512);
    PutWord(header, HDI_WORD_SECTORS, g.sectors);
    // The cast makes the whole product 32-bit unsigned. For 1024 cylinders, 16 heads and 63
    // sectors it is 1032192, and words 57-58 then hold 1032193.
    const uint32_t total = static_cast<uint32_t>(g.cylinders) * g.heads * g.sectors;
    // Word 57-58 holds the product plus one, as the images in use carry it.
    PutDword(header, HDI_WORD_CURRENT_CAPACITY, total + 1);
    PutDword(header, HDI_WORD_LBA_SECTORS, total);

    PackAtaString(header + HDI_WORD_SERIAL * 2, serial, 20);
    std::wstring firmware(kHdiFirmwareText.begin(), kHdiFirmwareText.end());
    PackAtaString(header + HDI_WORD_FIRMWARE * 2, firmware, 8);
    std::wstring model(kHdiModelText.begin(), kHdiModelText.end());
    PackAtaString(header + HDI_WORD_MODEL * 2, model, 40);

    header[510] = kHdiSignature;
    unsigned sum = 0;
    for (size_t i = 0; i < 511; ++i) sum += header[i];
    // Comes last, because a change to any earlier byte would spoil the sum. If the bytes add up to
    // 0x1234, this byte is 0xCC, and 0x34 + 0xCC gives 0 in the low eight bits.
    header[511] = static_cast<uint8_t>(0u - sum);
}

bool IsHdiHeader(const uint8_t* sector) {
    // The sum alone is not enough: a sector of zeros also adds up to 0.
    if (sector[510] != kHdiSignature) return false;
    unsigned sum = 0;
    for (size_t i = 0; i < kHdiHeaderSize; ++i) sum += sector[i];
    return (sum & 0xFF) == 0;
}

// Takes the words as they stand, without checking the signature or the sum.
HdiGeometry ReadHdiGeometry(const uint8_t* header) {
    HdiGeometry g;
    g.cylinders = HdiWord(header, HDI_WORD_CYLINDERS);
    g.heads = HdiWord(header, HDI_WORD_HEADS);
    g.sectors = HdiWord(header, HDI_WORD_SECTORS);
    return g;
}
