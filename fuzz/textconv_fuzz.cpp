// Tilvo's readers, detection and conversion loops on arbitrary file
// contents. The first two bytes pick the input and output modes; the rest is
// the file (for BASIC ASC input, the first piece behind a valid header).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/Text.h"
#include "fuzz/ScratchFile.h"
#include "tools/textconv/BKTextFile.h"
#include "tools/textconv/Convert.h"
#include "tools/textconv/WinFile.h"

namespace fs = std::filesystem;

namespace {

// The static initialiser runs once, on the first call, so standard output is redirected and the
// scratch folder obtained before a converter runs; later calls only return the stored path.
fs::path WorkDir() {
    static const fs::path dir = [] {
        // The converter reports on standard output; keep the fuzzer quiet.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return fs::path(fuzz::ScratchFolder("tilvo-fuzz"));
    }();
    return dir;
}

void WriteFile(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Modes E and V share one reader class and differ only on the output side. Mode A has no case of
// its own and reaches the default, which leaves the encoding to detection.
std::unique_ptr<CBaseFile> MakeReader(char mode, const std::wstring& path) {
    switch (mode) {
    case 'B': return std::make_unique<CBKASCFile>(path);
    case 'E':
    case 'V': return std::make_unique<CBKFile>(path);
    case 'K': return std::make_unique<CWinFile>(path, kKindKoi8);
    case 'O': return std::make_unique<CWinFile>(path, kKindCp866);
    case 'W': return std::make_unique<CWinFile>(path, kKindCp1251);
    case 'U': return std::make_unique<CWinFile>(path, kKindUtf16);
    default: return std::make_unique<CWinFile>(path, kKindDetect);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const char kIn[] = "ABUWOKEV";
    static const char kOut[] = "8BUWOKEV";
    const char in = kIn[data[0] % 8];
    const char out = kOut[data[1] % 8];
    // The low three bits of the first byte have already picked the reader, so the upper five set
    // the tab width, which stays within 2 to 16. For 0xFF the mode is V and the width is 2 + 31 %
    // 15 = 3.
    const int tab = 2 + (data[0] >> 3) % 15;
    data += 2;
    size -= 2;
    const fs::path dir = WorkDir();
    // The folder is shared by all inputs of the process, so files left by the previous one are
    // removed before they can mix with this one.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());

    fs::path input;
    if (in == 'B') {
        static const uint8_t header[6] = {0xEE, 0x3D, 2, 0, 0, 0};
        input = dir / "f     .ASC.bin";
        WriteFile(input, header, sizeof header);
        // The fuzzed bytes go into this second file, while the reader is given only the path of
        // the fixed header. With a two-byte input the piece is empty.
        WriteFile(dir / "f     .ASC #000.bin", data, size);
    } else {
        input = dir / "f.in";
        WriteFile(input, data, size);
    }
    const std::wstring inPath = PathToWide(input);
    auto reader = MakeReader(in, inPath);
    reader->SetTabWidth(tab);

    // Each writer lives in its case's own scope, so it is destroyed before the reader it was
    // converted from.
    switch (out) {
    case 'B': {
        CBKASCFile writer(PathToWide(dir / "o.asc"));
        ConvertTextToBasicAsc(reader.get(), &writer);
        break;
    }
    case 'E': {
        CBKFile writer(PathToWide(dir / "o.edp"));
        ConvertTextToEdasp(reader.get(), &writer);
        break;
    }
    case 'V': {
        CBKFile writer(PathToWide(dir / "o.vxt"));
        ConvertTextToVortex(reader.get(), &writer);
        break;
    }
    default: {
        // Only 8, U, W, O and K get here, so the last alternative stands for U.
        const int kind = out == '8' ? kKindUtf8
                         : out == 'K' ? kKindKoi8
                         : out == 'O' ? kKindCp866
                         : out == 'W' ? kKindCp1251
                                      : kKindUtf16;
        CWinFile writer(PathToWide(dir / "o.txt"), kind);
        ConvertBkToText(reader.get(), &writer);
        break;
    }
    }
    return 0;
}
