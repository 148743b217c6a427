/*
 * Turns a settings key into a ROM image by reading the current model's settings on each call, with
 * nothing cached here.
 */
#include "core/RomResolver.h"

#include <string>

#include "base/FileNames.h"
#include "base/StringIds.h"
#include "base/Text.h"
#include "config/BKModels.h"
#include "config/Config.h"

RomImage CRomResolver::Image(unsigned key, unsigned bank) const {
    const std::wstring value =
        g_Config.ini.GetValueStringEx(g_Config.modelName, IDS_SECTION_ROM_MODULES, key, g_EmptyMarker);
    // An absolute value replaces the ROM folder in this join, so it needs no separate case.
    return RomImage{IsEmptyMarker(value) ? WideToPath(value) : g_RomFolder / WideToPath(value), bank};
}

const CRomResolver& CRomResolver::Settings() {
    static const CRomResolver settings;
    return settings;
}
