/*
 * Saves through the five-argument overload, adding the configured format.
 */
#include "core/PlatformBinFile.h"

#include "config/Config.h"
#include "base/BinFile.h"

bool SaveBinFile(const uint8_t* data, uint16_t address, uint16_t length, const std::filesystem::path& path) {
    // Without the fifth argument this would recurse.
    return SaveBinFile(data, address, length, path, g_Config.useLongBinFormat);
}
