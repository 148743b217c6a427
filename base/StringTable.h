#pragma once
// The emulator's string table: every text shown to the user, INI section
// and key name and file extension, addressed by its number. Texts are kept
// as UTF-8 in base/strings/*.inc, one file per subsystem; their names are
// in base/StringIds.h.
#include <string>

#include "base/StringIds.h"

struct StringEntry {
    unsigned id;
    const char* text;  // UTF-8
};

// True when the table has the id.
bool HasString(unsigned id);
// The text of the id; for a missing id the text of 40249
// ("Неверный ID сообщения: %d.") with the id filled in.
std::wstring LoadStringW(unsigned id);
// Same, UTF-8.
std::string LoadStringUtf8(unsigned id);

// Every entry, sorted by id (for tests: no id twice).
const StringEntry* StringTableBegin();
const StringEntry* StringTableEnd();
