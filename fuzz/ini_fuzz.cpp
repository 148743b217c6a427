// The settings store and the settings object on arbitrary text: the input is
// read as a state file's settings block (UTF-16LE) and as movra.ini
// (Windows-1251), every setting is loaded from it with its checks and
// written back, and the result is read again. Nothing may crash, whatever
// the bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CConfig c;
        c.ini.LoadFromMemory(data, size);
        c.LoadConfig(true, false);
        c.FindBKModel();
        std::vector<uint8_t> block;
        c.SaveConfigToMemory(block);
        CConfig again;
        again.ini.LoadFromMemory(block.data(), block.size());
        again.LoadConfig(true, true);
    }
    {
        CIni ini(fuzz::WriteScratchFile("movra-ini-fuzz", data, size));
        ini.ReadIniFile();
        std::wstring k, v;
        for (bool more = ini.GetFirstValue(L"Main", k, v); more; more = ini.GetNextValue(k, v)) {
        }
        std::vector<uint8_t> mem;
        ini.StoreToMemory(mem);
        ini.SetIniFileName({});  // never write the fuzzed text back
    }
    return 0;
}
