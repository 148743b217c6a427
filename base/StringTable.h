#pragma once
// The emulator's string table: every text shown to the user, INI section
// and key name and file extension, addressed by its number. Texts are kept
// as UTF-8 in base/strings/*.inc, one file per subsystem.
#include <string>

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

enum : unsigned {
    IDS_BIN_EXTENSION = 40036,    // ".bin"
    IDS_BAD_MESSAGE_ID = 40249,   // "Неверный ID сообщения: %d."
    IDS_MESSAGE_CAPTION = 40248,  // "Movra сообщает"
    IDS_OUT_OF_MEMORY = 40284,    // "Недостаточно памяти."
};
