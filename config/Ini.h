#pragma once
// The emulator's own INI store. It keeps sections of keys in memory, reads
// them from a text file (Windows-1251, CR LF or bare LF) or from a memory
// block (UTF-16LE, LF), and writes them back in the same forms, so that a
// movra.ini carried over from the Windows program reads and writes byte for
// byte the same.
//
// Names are matched without regard to case: every name is hashed after
// lower-casing (Latin and Cyrillic rules of our own, no process locale), and
// the hash is the fast filter of every lookup. Two names with the same hash
// are still told apart by their lower-cased text, so a hash collision never
// merges two keys.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct IniKeyEntry {
    uint32_t hash = 0;
    std::wstring name;       // as spelled when the key was created
    std::wstring lowerName;  // the name as it is compared
    std::wstring value;
    std::wstring comment;    // without its ";" or "//" marker
};

struct IniSectionEntry {
    uint32_t hash = 0;
    std::wstring name;
    std::wstring lowerName;
    std::vector<IniKeyEntry> keys;  // in order of creation
};

// Lower-cases a name the way the Windows program's Russian locale does for
// the letters that can occur in a settings file: Latin (ASCII, Latin-1,
// Latin Extended-A) and Cyrillic (basic, Ѐ-Џ, and the paired extensions).
wchar_t IniLowerChar(wchar_t c);
std::wstring IniLowerCase(std::wstring_view s);

class CIni {
public:
    enum LoadState : int { NotRead = 0, Modified = 1, Written = 2 };
    enum Error : int { ErrNone = 0, ErrOpenRead = 1, ErrOpenWrite = 2, ErrBadSection = 3 };

    CIni() = default;
    explicit CIni(std::filesystem::path path) : m_path(std::move(path)) {}
    // Closes the store: a store read or changed since its last write, whose
    // last file operation did not fail, writes itself back.
    virtual ~CIni();
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    // The file the store is bound to; empty for a store used in memory only.
    void SetIniFileName(const std::filesystem::path& path) { m_path = path; }
    const std::filesystem::path& GetIniFileName() const { return m_path; }
    int GetLoadState() const { return m_loadState; }
    int GetLastError() const { return m_lastError; }
    const std::vector<IniSectionEntry>& Sections() const { return m_sections; }

    // FNV-1a and one-at-a-time over the UTF-16 units of the lower-cased name.
    static uint32_t HashName(std::wstring_view name);

    // --- file and memory forms ---
    // Parses the file into the store (adds to what is there).
    bool ReadIniFile();
    // Writes the store to its file when it needs writing. The new text goes
    // into a file beside the old one and replaces it by a rename, so a failed
    // write never destroys the old file. A file that this store could not
    // read, or not read whole (a broken section line, keys outside any
    // section), is first kept beside as "<name>.bak".
    bool FlushIni();
    // Flush (unless the last error is 1 or 2), then drop all sections.
    void CloseIni();
    // The memory form (UTF-16LE, LF, no BOM) of the whole store into `out`
    // (replaced); returns its length in bytes, 0 when the store is unread or
    // empty. Marks the store written.
    size_t StoreToMemory(std::vector<uint8_t>& out);
    // Parses a memory form into the store; false at a malformed section line.
    bool LoadFromMemory(const uint8_t* data, size_t length);

    // --- by name ---
    bool FindValue(std::wstring_view section, std::wstring_view key, std::wstring& value);
    std::wstring GetValueString(std::wstring_view section, std::wstring_view key, std::wstring_view def);
    bool SetValueString(std::wstring_view section, std::wstring_view key, std::wstring_view value);
    // The common setter. Does not touch the load state.
    bool SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value,
                  std::wstring_view comment, bool takeComment);
    bool DeleteKey(std::wstring_view section, std::wstring_view key);

    // --- by string-table id ---
    std::wstring GetValueStringByID(unsigned section, unsigned key, std::wstring_view def);
    int GetValueIntByID(unsigned section, unsigned key, int def);
    double GetValueFloatByID(unsigned section, unsigned key, double def);
    bool GetValueBoolByID(unsigned section, unsigned key, bool def);
    bool SetValueStringByID(unsigned section, unsigned key, std::wstring_view value);
    bool SetValueIntByID(unsigned section, unsigned key, int value);
    bool SetValueFloatByID(unsigned section, unsigned key, double value);
    bool SetValueBoolByID(unsigned section, unsigned key, bool value);

    // --- per configuration: section S.N first, then S ---
    std::wstring GetValueStringEx(std::wstring_view config, unsigned section, unsigned key, std::wstring_view def);
    int GetValueIntEx(std::wstring_view config, unsigned section, unsigned key, int def);
    bool GetValueBoolEx(std::wstring_view config, unsigned key, bool def);  // section "Options"
    bool SetValueStringEx(std::wstring_view config, unsigned section, unsigned key, std::wstring_view value,
                          bool forceOverride);
    bool SetValueIntEx(std::wstring_view config, unsigned section, unsigned key, int value, bool forceOverride);
    bool SetValueFloatEx(std::wstring_view config, unsigned key, double value);  // section "Parameters"
    bool SetValueBoolEx(std::wstring_view config, unsigned key, bool value);     // section "Options"

    bool CopySection(CIni& other, std::wstring_view section);

    // Everything the store holds, and putting it back: a state file that
    // fails to load leaves the settings exactly as they were.
    struct Contents {
        std::vector<IniSectionEntry> sections;
        int loadState = NotRead;
        int lastError = ErrNone;
    };
    Contents SaveContents() const { return Contents{m_sections, m_loadState, m_lastError}; }
    void RestoreContents(Contents c) {
        m_sections = std::move(c.sections);
        m_loadState = c.loadState;
        m_lastError = c.lastError;
        m_enumSection = m_enumKey = -1;
    }

    // Enumeration of one section's keys in stored order.
    bool GetFirstValue(std::wstring_view section, std::wstring& key, std::wstring& value);
    bool GetNextValue(std::wstring& key, std::wstring& value);

    // Value texts as the store writes and parses them.
    static int ParseInt(std::wstring_view s);       // wide atoi: ws, sign, digits
    static double ParseFloat(std::wstring_view s);  // wide atof
    static bool ParseBool(std::wstring_view s);     // "yes" (any case) or "1"
    static std::wstring FormatInt(int v);           // "%d"
    static std::wstring FormatFloat(double v);      // "%.16f"
    static std::wstring FormatBool(bool v) { return v ? L"Yes" : L"No"; }

private:
    IniSectionEntry* FindSection(uint32_t hash, const std::wstring& lower);
    void ParseLine(std::wstring_view line, std::wstring& section, bool& sectionValid, bool& badSection,
                   bool& dropped);
    bool ParseText(std::wstring_view text, bool& dropped);

    static constexpr uintmax_t kMaxFileSize = 16u << 20;
    void MarkChanged() { m_loadState = Modified; }

    std::filesystem::path m_path;
    int m_loadState = NotRead;
    int m_lastError = ErrNone;
    std::vector<IniSectionEntry> m_sections;
    int m_enumSection = -1;
    int m_enumKey = -1;
    // The file exists but could not be opened or parsed: the next write keeps
    // it beside as "<name>.bak" instead of replacing it.
    bool m_keepOldFile = false;
};
