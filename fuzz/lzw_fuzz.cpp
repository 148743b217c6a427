// The LZW codec on arbitrary input: the unpacker takes the bytes as codes
// for a buffer of a length the input chooses and must never write outside
// it; packing the bytes and unpacking the codes must give them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/LZW.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2) {
        const size_t outLen = size_t(data[0]) | size_t(data[1]) << 8;
        std::vector<uint16_t> codes((size - 2) / 2);
        if (!codes.empty()) std::memcpy(codes.data(), data + 2, codes.size() * 2);
        std::vector<uint8_t> out(outLen);
        const LzwStatus s = LzwUnpack(out, codes);
        if (s == LzwStatus::Ok) {
            // Whatever the codes, the bytes they gave pack and unpack again.
            std::vector<uint16_t> again;
            LzwPack(out, again);
            std::vector<uint8_t> check(out.size());
            if (LzwUnpack(check, again) != LzwStatus::Ok || check != out) std::abort();
        }
    }
    std::vector<uint16_t> codes;
    LzwPack(std::span(data, size), codes);
    std::vector<uint8_t> back(size);
    if (LzwUnpack(back, codes) != LzwStatus::Ok || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
    if (size > 1 && codes.back() != data[size - 1]) std::abort();
    return 0;
}
