#include "explorer/ExplorerTexts.h"

#include <algorithm>
#include <iterator>

namespace {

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
    const wchar_t* text;
};

// Sorted by id.
const ExplorerStringEntry g_Strings[] = {
    {IDS_COLUMN_CREATED, L"Дата создания"},
    {IDS_COLUMN_BKTYPE_PAGES, L"Тип БК;стр0:стр1"},
    {IDS_COLUMN_CREATED_RT11, L"Дата создания"},
    {IDS_INFO_FREE, L"Свободно в каталоге: %d запис%s из %d. Свободно: %d блок%s / %d байт%s из %d / %d"},
    {IDS_INFO_FREE_CLUSTERS, L"Свободно в каталоге: %d запис%s из %d. Свободно: %d кластер%s / %d байт%s из %d / %d"},
    {IDS_COLUMN_START_ADDRESS, L"Адрес запуска"},
};

}  // namespace

const wchar_t* const g_RecordEndings[3] = {L"ь", L"и", L"ей"};
const wchar_t* const g_UnitEndings[3] = {L"", L"а", L"ов"};
const wchar_t* const g_ImageExtensions[4] = {L".bin", L".dsk", L".img", L".bkd"};

const wchar_t* ImageErrorText(int code) {
    return code >= 0 && code < kImageErrorCount ? g_ImageErrors[code] : L"";
}

const wchar_t* AddOpErrorText(int code) {
    return code >= 0 && code < kAddOpErrorCount ? g_AddOpErrors[code] : L"";
}

const wchar_t* ExplorerString(unsigned id) {
    auto it = std::lower_bound(std::begin(g_Strings), std::end(g_Strings), id,
                               [](const ExplorerStringEntry& e, unsigned v) { return e.id < v; });
    return it != std::end(g_Strings) && it->id == id ? it->text : nullptr;
}
