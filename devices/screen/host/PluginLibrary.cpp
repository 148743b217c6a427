#include "devices/screen/host/PluginLibrary.h"

#include <algorithm>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"

void ShowMessageWithArgument(unsigned id, const std::wstring& argument) {
    std::wstring t = LoadStringW(id);
    const size_t at = t.find(L"%s");
    if (at != std::wstring::npos) t.replace(at, 2, argument);
    ShowMessageBox(t, MB_OK | MB_ICONERROR);
}

namespace {
// The shared objects of the process now.
std::vector<std::string> LoadedObjects() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

void* CPluginLibrary::Load(const std::filesystem::path& relative, const char* name) {
    Unload();
    m_path = Host().ProgramFolder() / relative;
    const std::vector<std::string> before = LoadedObjects();
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The libraries the plug-in brought in (Qt's OpenGL ones) stay when it
    // goes: resources they made for the top-level window (its GL context's
    // shared objects) outlive the plug-in and call back into their code.
    std::string self;
    link_map* map = nullptr;
    if (m_handle && dlinfo(m_handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) self = map->l_name;
    for (const std::string& name : LoadedObjects()) {
        if (!std::binary_search(before.begin(), before.end(), name) && name != self) {
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
    }
    if (!m_handle) {
        ShowMessageWithArgument(IDS_RENDER_INIT_FAILED, PathToWide(m_path));
        return nullptr;
    }
    void* factory = dlsym(m_handle, name);
    if (!factory) {
        ShowMessageWithArgument(IDS_NO_RENDER_FUNCTION, Utf8ToWide(name));
    }
    return factory;
}

void CPluginLibrary::Unload() {
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}
