// Tape files of any contents: a WAVE file or a state-file tape that loads
// gives a signal inside its buffer, and the decoder walks any signal
// without reading past its end.
#include <cstddef>
#include <cstdint>

#include "devices/tape/Tape.h"
#include "fuzz/ScratchFile.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A state-file tape's byte count grows with the square of its codes:
    // a few kilobytes are enough to reach every path.
    if (size > 8192) return 0;
    const char* file = fuzz::WriteScratchFile("tape-fuzz", data, size);
    static CTape tape;
    tape.SetErrorHandler([](const std::wstring&) {});
    for (int kind = 0; kind < 2; ++kind) {
        const bool loaded = kind == 0 ? tape.LoadWaveFile(file) : tape.LoadMSF(file, true);
        Check(tape.GetLength() <= tape.GetCapacity());
        if (!loaded) continue;
        TapeFileInfo info;
        if (tape.DecodeTapeFile(info, false)) {
            Check(tape.GetData().size() == info.length);
            Check(info.checksumEnd > info.dataStart && info.checksumEnd <= int32_t(tape.GetLength()));
        }
    }
    return 0;
}
