// BK binary files of any contents: the size rule must pick a form whose
// data lies inside the file, with and without the BIN form required, and a
// file that loads must give back what a BK tape would carry.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/BinFile.h"
#include "fuzz/ScratchFile.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Files of 64 KB and more are all raw; a little past that is enough.
    if (size > 70000) return 0;
    const char* file = fuzz::WriteScratchFile("binfile-fuzz", data, size);
    for (const bool required : {false, true}) {
        BinFileContents c;
        const BinLoadError e = ReadBinFile(file, required, c);
        if (size < 4) {
            Check(e == BinLoadError::NoHeader);
            continue;
        }
        if (e != BinLoadError::None) {
            Check(required && (e == BinLoadError::LengthPastEnd || e == BinLoadError::SizeMismatch));
            continue;
        }
        Check(c.data != nullptr);
        size_t offset = 0;
        switch (c.form) {
        case BinForm::Short: offset = 4; Check(size == size_t{c.length} + 4); break;
        case BinForm::ShortChecksum: offset = 4; Check(size == size_t{c.length} + 6); break;
        case BinForm::Long:
            offset = 20;
            Check(size == size_t{c.length} + 22);
            Check(std::memcmp(c.name.data(), data + 4, c.name.size()) == 0);
            break;
        case BinForm::Raw:
            Check(!required);
            Check(c.address == 0 && c.length == (size < kRawBinMaxLength ? size : kRawBinMaxLength));
            break;
        }
        if (c.form != BinForm::Raw) {
            Check(c.address == static_cast<uint16_t>(data[0] | data[1] << 8));
            Check(c.length == static_cast<uint16_t>(data[2] | data[3] << 8));
        }
        Check(c.length == 0 || std::memcmp(c.data.get(), data + offset, c.length) == 0);
    }
    return 0;
}
