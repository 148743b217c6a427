#pragma once
// CRC-16 of the floppy address marks: polynomial 0x1021, initial value
// 0xFFFF, most significant bit first, no reflection, no final XOR (the
// CRC-CCITT of the IBM MFM format, also known as CRC-16/IBM-3740). The CRC of
// an address-mark field covers the three sync bytes A1, the mark byte and
// the field, and is stored high byte first right after the field.
#include <cstddef>
#include <cstdint>

// One byte into a running CRC (the form the controllers' field parsers use).
constexpr uint16_t Crc16CcittByte(uint16_t crc, uint8_t b) {
    uint32_t c = crc ^ (uint32_t(b) << 8);
    for (int i = 0; i < 8; ++i) {
        c <<= 1;
        if (c & 0x10000) {
            c ^= 0x1021;
        }
    }
    return uint16_t(c);
}

uint16_t Crc16Ccitt(const uint8_t* data, size_t length, uint16_t initial = 0xFFFF);
