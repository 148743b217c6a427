/*
 * Finds ROM files that are not there and words the message about them. Devices ask the resolver
 * for images while a machine is built; it notes a missing file under a lock, and the shell later
 * drains the notes and passes them to MissingRomText. The settings check feeds the same text
 * function from its own list.
 */
#include "shell/RomCheck.h"

#include "base/FileNames.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"

std::wstring MissingRomModulesText(const CConfig& config) {
    std::vector<MissingRom> missing;
    config.ForEachMissingRom([&](unsigned key, const std::filesystem::path& file) { missing.push_back({key, file}); });
    return MissingRomText(missing);
}

RomImage CCheckingRomResolver::Image(unsigned key, unsigned bank) const {
    RomImage image = CRomResolver::Image(key, bank);
    if (IsEmptyMarker(PathToWide(image.file))) return image;
    std::error_code ec;
    // An error while looking, such as a folder that cannot be entered, also gives false here, so
    // the file counts as missing.
    if (std::filesystem::exists(image.file, ec)) return image;
    {
        const std::lock_guard<std::mutex> l(m_lock);
        bool known = false;
        for (const MissingRom& m : m_missing) known = known || m.key == key;
        // Notes are told apart by key alone: a second bank of the same key adds nothing, and the
        // file noted first is kept.
        if (!known) m_missing.push_back({key, image.file});
    }
    image.file = WideToPath(std::wstring(g_EmptyMarker));
    return image;
}

std::vector<MissingRom> CCheckingRomResolver::TakeMissing() {
    const std::lock_guard<std::mutex> l(m_lock);
    std::vector<MissingRom> out;
    out.swap(m_missing);
    return out;
}

void CCheckingRomResolver::Forget() {
    const std::lock_guard<std::mutex> l(m_lock);
    m_missing.clear();
}

CCheckingRomResolver& CCheckingRomResolver::Shell() {
    static CCheckingRomResolver resolver;
    return resolver;
}

std::wstring MissingRomText(const std::vector<MissingRom>& missing) {
    std::vector<const MissingRom*> files, unset;
    // The lists hold pointers into `missing`, which stays alive for the whole call. Files come out
    // ahead of unset keys whatever the input order.
    for (const MissingRom& m : missing) (m.file.empty() ? unset : files).push_back(&m);
    std::wstring text;
    auto line = [&text](const std::wstring& l) {
        if (!text.empty()) text += L'\n';
        text += l;
    };
    if (files.size() == 1) {
        line(LoadStringW(IDS_ROM_MISSING) + L" '" + LoadStringW(files[0]->key) + L"' (" + PathToWide(files[0]->file) + L")");
    } else if (!files.empty()) {
        // One heading, then the modules with their files, relative to the
        // ROM folder where they are looked for there.
        line(L"Внимание, отсутствуют ROM модули (папка " + PathToWide(g_RomFolder) + L"):");
        for (const MissingRom* m : files) {
            const std::filesystem::path shown =
                m->file.parent_path() == g_RomFolder ? m->file.filename() : m->file;
            line(L"    '" + LoadStringW(m->key) + L"': " + PathToWide(shown));
        }
    }
    // An unset key has no file to name.
    for (const MissingRom* m : unset) line(LoadStringW(IDS_ROM_NOT_SET) + L" '" + LoadStringW(m->key) + L"'");
    return text;
}
