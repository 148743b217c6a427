/*
 * Describes a saved state file for display, giving up with just a status text when the path is
 * missing, is a directory or cannot be opened as an MSF file.
 */
#include "shell/StatePreview.h"

#include "base/StringTable.h"
#include "config/BKModels.h"

StatePreview DescribeStateFile(const std::filesystem::path& path) {
    StatePreview out;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        out.status = LoadStringW(IDS_NO_ACCESS);
        return out;
    }
    if (std::filesystem::is_directory(path, ec)) {
        out.status = L"Директоря";
        return out;
    }
    CMSFManager msf;
    // The empty handler swallows the manager's error texts, so a file that fails to open is
    // reported through the status alone.
    msf.SetErrorHandler([](const std::wstring&) {});
    if (!msf.OpenFile(path, true, true)) {
        out.status = L"Ошибка открытия MSF файл.";
        return out;
    }
    out.status = msf.Version() <= 22 ? L"Устаревшая версия MSF файла." : L"Актуальная версия MSF файла.";
    MSFPlatformData data;
    // An index past the table is as unknown as a missing block.
    if (msf.GetBlockPlatformData(data) && data.configIndex < uint32_t(kBKModelCount)) {
        // A known model with title id 0 leaves the configuration empty, not "unknown".
        if (g_BKModels[data.configIndex].titleId != 0) {
            out.configuration = LoadStringW(g_BKModels[data.configIndex].titleId);
        }
    } else {
        out.configuration = L"Конфигурация неизвестна.";
    }
    out.hasPicture = msf.GetBlockPreview(out.picture) && out.picture.ImageSize() != 0;
    return out;
}
