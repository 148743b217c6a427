#include "devices/floppy/Crc16.h"

#include <array>

namespace {
// kTables[0][b]: the CRC of byte b shifted into a zero register;
// kTables[k][b]: the same followed by k zero bytes. Eight bytes then take
// eight independent look-ups instead of a chain of eight dependent steps,
// which is what the track encoder's 512-byte data fields need.
using Tables = std::array<std::array<uint16_t, 256>, 8>;
constexpr Tables MakeTables() {
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        t[0][i] = Crc16CcittByte(0, uint8_t(i));
    }
    for (unsigned k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t c = t[k - 1][i];
            t[k][i] = uint16_t((c << 8) ^ t[0][c >> 8]);
        }
    }
    return t;
}
constexpr Tables kTables = MakeTables();
}  // namespace

uint16_t Crc16Ccitt(const uint8_t* data, size_t length, uint16_t initial) {
    uint32_t crc = initial;
    const auto& t = kTables;
    for (; length >= 8; length -= 8, data += 8) {
        // The register's two bytes meet the first two data bytes; the
        // other six only pass through the zero-byte tables.
        const uint32_t a = crc ^ (uint32_t(data[0]) << 8 | data[1]);
        crc = uint32_t(t[7][a >> 8]) ^ t[6][a & 0xFF] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
              t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; length > 0; --length, ++data) {
        crc = uint16_t((crc << 8) ^ t[0][((crc >> 8) ^ *data) & 0xFF]);
    }
    return uint16_t(crc);
}
