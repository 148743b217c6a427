/*
 * Turns numeric codes and ids into the text shown to the user. Error codes index two fixed arrays
 * directly, while string ids go through a sorted wide-character table that is built on first use
 * and searched by halving. The lookups return pointers into static storage, so callers neither
 * free nor change the text.
 */
#include "explorer/ExplorerTexts.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/Text.h"

namespace {

// Indexed by IMAGE_ERROR_NUMBER, so the order must follow the enum. A text too many fails to
// compile, but one too few leaves a null pointer at the end.
const wchar_t* const g_ImageErrors[kImageErrorCount] = {
    L"Успешно.",
    L"Недостаточно памяти.",
    L"Невозможно открыть файл образа.",
    L"Невозможно создать файл.",
    L"Файл образа не открыт.",
    L"Файл образа защищён от записи.",
    L"Ошибка позиционирования в файле образа.",
    L"Ошибка чтения файла образа.",
    L"Ошибка записи в файл образа.",
    L"Невозможно создать директорию.",
    L"Файл не найден.",
    L"Ошибки в формате файловой системы.",
    L"Файл с таким именем уже существует.",
    L"Директория с таким именем уже существует.",
    L"Директории с таким именем не существует.",
    L"Каталог заполнен.",
    L"Диск заполнен.",
    L"Диск сильно фрагментирован, нужно провести сквизирование.",
    L"Директория не пуста.",
    L"Нарушена структура каталога.",
    L"Это не директория.",
    L"Это не файл.",
    L"Файловая система не поддерживает директории.",
    L"Файл защищён от удаления.",
    L"Обнаружено дублирование номеров директорий.",
    L"Закончились номера для директорий.",
};

const wchar_t* const g_AddOpErrors[kAddOpErrorCount] = {
    L"Успешно.",
    L"Файл образа не открыт.",
    L"Недостаточно места на диске.",
    L"Операция отменена пользователем.",
    L"",
};

struct ExplorerStringEntry {
    unsigned id;
    const char* text;  // UTF-8
};

// The same list yields the ExplorerStringId enum in the header, so names and texts stay paired.
const ExplorerStringEntry g_Strings[] = {
#define EXPLORER_STRING(name, id, text) {id, text},
#include "explorer/strings/brelvik.inc"
#undef EXPLORER_STRING
};

// The table sorted by id, its texts wide, made once.
struct WideEntry {
    unsigned id;
    std::wstring text;
};
// Nothing changes the vector after its first build, so pointers into its strings stay valid.
const std::vector<WideEntry>& WideTable() {
    static const std::vector<WideEntry> table = [] {
        std::vector<WideEntry> t;
        for (const ExplorerStringEntry& e : g_Strings) t.push_back({e.id, Utf8ToWide(e.text)});
        std::sort(t.begin(), t.end(), [](const WideEntry& a, const WideEntry& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

}  // namespace

// Singular, few, many: 1 запись, 2 записи, 5 записей.
const wchar_t* const g_RecordEndings[3] = {L"ь", L"и", L"ей"};
const wchar_t* const g_UnitEndings[3] = {L"", L"а", L"ов"};
const wchar_t* const g_ImageExtensions[4] = {L".bin", L".dsk", L".img", L".bkd"};

const wchar_t* ImageErrorText(int code) {
    return code >= 0 && code < kImageErrorCount ? g_ImageErrors[code] : L"";
}

const wchar_t* AddOpErrorText(int code) {
    return code >= 0 && code < kAddOpErrorCount ? g_AddOpErrors[code] : L"";
}

// lower_bound stops at the first id not below the wanted one, so equality must still be checked.
const wchar_t* ExplorerString(unsigned id) {
    const std::vector<WideEntry>& t = WideTable();
    auto it = std::lower_bound(t.begin(), t.end(), id, [](const WideEntry& e, unsigned v) { return e.id < v; });
    return it != t.end() && it->id == id ? it->text.c_str() : nullptr;
}

std::wstring ExplorerStringOrNotice(unsigned id) {
    if (const wchar_t* text = ExplorerString(id)) return text;
    // A copy, because the number is written into it and the shared table must stay unchanged.
    std::wstring notice = ExplorerString(IDS_BAD_STRING_ID);
    const size_t at = notice.find(L"%d");
    if (at != std::wstring::npos) notice.replace(at, 2, std::to_wstring(id));
    return notice;
}
