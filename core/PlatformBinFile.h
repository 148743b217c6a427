#pragma once
// The emulator's save of a BK binary file in the form the settings ask for:
// the long form with "Use long Bin format" on, else the short form.
#include <cstdint>
#include <filesystem>

bool SaveBinFile(const uint8_t* data, uint16_t address, uint16_t length, const std::filesystem::path& path);
