#pragma once
// The explorer's fixed texts: the error texts of the two result codes, the
// type labels of the list, the Russian plural endings of the status line,
// the image extensions, and the explorer's string table by number.
#include <cstdint>
#include <string>

// Result of a file-system operation, kept as the last error of the disk.
enum IMAGE_ERROR_NUMBER : int {
    IMAGE_ERROR_OK = 0,
    IMAGE_ERROR_NOT_ENOUGH_MEMORY = 1,
    IMAGE_ERROR_CANNOT_OPEN_IMAGE = 2,
    IMAGE_ERROR_CANNOT_CREATE_FILE = 3,
    IMAGE_ERROR_IMAGE_NOT_OPEN = 4,
    IMAGE_ERROR_WRITE_PROTECTED = 5,
    IMAGE_ERROR_SEEK = 6,
    IMAGE_ERROR_READ = 7,
    IMAGE_ERROR_WRITE = 8,
    IMAGE_ERROR_CANNOT_MAKE_DIR = 9,
    IMAGE_ERROR_FILE_NOT_FOUND = 10,
    IMAGE_ERROR_FS_FORMAT = 11,
    IMAGE_ERROR_FILE_EXISTS = 12,
    IMAGE_ERROR_DIR_EXISTS = 13,
    IMAGE_ERROR_DIR_NOT_EXISTS = 14,
    IMAGE_ERROR_CATALOG_FULL = 15,
    IMAGE_ERROR_DISK_FULL = 16,
    IMAGE_ERROR_NEED_SQUEEZE = 17,
    IMAGE_ERROR_DIR_NOT_EMPTY = 18,
    IMAGE_ERROR_CATALOG_BROKEN = 19,
    IMAGE_ERROR_NOT_A_DIR = 20,
    IMAGE_ERROR_NOT_A_FILE = 21,
    IMAGE_ERROR_NO_DIRS = 22,
    IMAGE_ERROR_FILE_PROTECTED = 23,
    IMAGE_ERROR_DUP_DIR_NUMBER = 24,
    IMAGE_ERROR_NO_DIR_NUMBERS = 25,
};
inline constexpr int kImageErrorCount = 26;

// Result of one add, extract or delete of the image manager.
enum ADDOP_ERRORS : int {
    ADDOP_OK = 0,
    ADDOP_IMAGE_NOT_OPEN = 1,
    ADDOP_DISK_FULL = 2,
    ADDOP_CANCELLED = 3,
    ADDOP_FS_ERROR = 4,  // the file-system error of the same result tells
};
inline constexpr int kAddOpErrorCount = 5;

// "Успешно." ... ; an unknown code gives an empty text.
const wchar_t* ImageErrorText(int code);
const wchar_t* AddOpErrorText(int code);

// Type texts of the list's "Тип" column.
inline constexpr const wchar_t* kTypeUpLink = L"<Вверх>";
inline constexpr const wchar_t* kTypeDirectory = L"<Папка>";
inline constexpr const wchar_t* kTypeLink = L"<Ссылка>";

// Plural endings, picked with PluralForm: "запис" + ь/и/ей, and "блок",
// "кластер", "байт" + nothing/а/ов.
extern const wchar_t* const g_RecordEndings[3];
extern const wchar_t* const g_UnitEndings[3];

// The image extensions the image-folder mode lists, in this order.
extern const wchar_t* const g_ImageExtensions[4];

// The explorer's string table (explorer/strings/brelvik.inc), by number.
enum ExplorerStringId : unsigned {
#define EXPLORER_STRING(name, id, text) name = id,
#include "explorer/strings/brelvik.inc"
#undef EXPLORER_STRING
};
// The text of the id, or null when the table lacks it.
const wchar_t* ExplorerString(unsigned id);
// The text of the id; for a missing id "Неверный ID сообщения: %d." with
// the id filled in, as the program's boxes show it.
std::wstring ExplorerStringOrNotice(unsigned id);
