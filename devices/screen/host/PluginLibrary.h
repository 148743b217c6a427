#pragma once
// A renderer plug-in library of the program folder's "Dll" folder, loaded
// for one window and unloaded with it: the screen's GetVelmar and the
// oscilloscope's GetTosquin libraries alike.
#include <filesystem>
#include <string>

class CPluginLibrary {
public:
    CPluginLibrary() = default;
    ~CPluginLibrary() { Unload(); }
    CPluginLibrary(const CPluginLibrary&) = delete;
    CPluginLibrary& operator=(const CPluginLibrary&) = delete;

    // Loads the program folder's `relative` library and looks up its
    // factory `name`. Null, with the message shown, when the library cannot
    // be loaded (40336 with its path) or lacks the factory (40334 with the
    // name; the library then stays loaded until Unload).
    void* Load(const std::filesystem::path& relative, const char* name);
    // Frees the library; whatever came from it must be gone first.
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    void* m_handle = nullptr;
    std::filesystem::path m_path;
};

// A message of the string table with its one %s filled in, in a box.
void ShowMessageWithArgument(unsigned id, const std::wstring& argument);
