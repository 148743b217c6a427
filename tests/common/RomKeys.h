#pragma once
// The ROM keys of the settings pointed at the real dumps of the test data,
// whose file names differ from the settings' defaults.
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "base/Text.h"
#include "common/TestData.h"
#include "config/Config.h"

namespace testdata {

// Each (key id, file in the test data's roms/ folder) into "Rom modules",
// in the store and in the key's variable, as the settings dialog sets them:
// a settings save before the next load then keeps them.
inline void SetRomKeys(std::initializer_list<std::pair<unsigned, const char*>> keys) {
    const std::filesystem::path roms = Path("roms");
    for (const auto& [key, file] : keys) {
        const std::wstring value = PathToWide(roms / file);
        g_Config.ini.SetValueStringByID(40128, key, value);
        for (const IniPathEntry* r = g_RomModules; r->key; ++r) {
            if (r->key == key) *r->value = value;
        }
    }
}

// The BK-0010-01's monitor and its three BASIC ROMs.
inline void SetBasic10RomKeys() {
    SetRomKeys({{40059, "monit10.rom"}, {40062, "basic10_1.rom"}, {40063, "basic10_2.rom"}, {40064, "basic10_3.rom"}});
}

}  // namespace testdata
