/*
 * Collects serial port names into one list without repeats and converts between what the dialog
 * shows and what the settings store. The first list item is the marker for no port; two small
 * functions swap it with the console's name. The other boxes come from constant tables of labels
 * and values, looked up by value.
 */
#include "shell/SerialPortList.h"

#include <algorithm>
#include <system_error>

#include "base/Text.h"
#include "config/BKModels.h"

const wchar_t* const kNoPortItem = L"<empty>";

CPortList::CPortList() { m_names.emplace_back(kNoPortItem); }

void CPortList::AddPortName(const std::wstring& name) {
    if (std::find(m_names.begin(), m_names.end(), name) == m_names.end()) m_names.push_back(name);
}

namespace {

bool AllDigits(std::wstring_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Names of `folder` that are a prefix followed by a number, in the order
// of the numbers.
std::vector<std::wstring> Numbered(const std::filesystem::path& folder, std::wstring_view prefix) {
    std::vector<std::pair<unsigned long, std::wstring>> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty walk instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::wstring name = PathToWide(e.path().filename());
        // At least one and at most eight digits may follow the prefix, so std::stoul cannot throw
        // or overflow: 99999999 fits 32 bits.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            AllDigits(std::wstring_view(name).substr(prefix.size())) && name.size() - prefix.size() < 9) {
            found.emplace_back(std::stoul(name.substr(prefix.size())), PathToWide(e.path()));
        }
    }
    // Pairs compare by number first, so ttyUSB2 comes before ttyUSB10, which sorting the text
    // would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::wstring> names;
    for (auto& f : found) names.push_back(std::move(f.second));
    return names;
}

}  // namespace

void CPortList::AddDevicePorts(const std::filesystem::path& dev) {
    for (const wchar_t* prefix : {L"ttyUSB", L"ttyACM", L"ttyAMA", L"rfcomm"}) {
        for (const std::wstring& n : Numbered(dev, prefix)) AddPortName(n);
    }
    for (const std::wstring& n : Numbered(dev / "pts", L"")) AddPortName(n);
}

int CPortList::IndexOf(const std::wstring& name) const {
    const auto it = std::find(m_names.begin(), m_names.end(), name);
    return it == m_names.end() ? 0 : int(it - m_names.begin());
}

std::wstring PortSettingOf(const std::wstring& item) {
    return item == kNoPortItem ? std::wstring(g_ConsolePortName) : item;
}

std::wstring PortItemOf(const std::wstring& setting) {
    return setting == g_ConsolePortName ? std::wstring(kNoPortItem) : setting;
}

namespace {

constexpr SerialChoice kSpeeds[] = {{"2400", 2400},   {"4800", 4800},   {"9600", 9600},    {"19200", 19200},
                                    {"38400", 38400}, {"57600", 57600}, {"115200", 115200}};
constexpr SerialChoice kByteSizes[] = {{"7 бит", 7}, {"8 бит", 8}};
// List order and stored values differ here: "Чёт" is the second item but has value 2, and the
// third has value 1, so a box index must be turned into a value through the table.
constexpr SerialChoice kParities[] = {{"Нет", 0}, {"Чёт", 2}, {"Нечет", 1}, {"Маркер (1)", 3}, {"Пробел (0)", 4}};
constexpr SerialChoice kStopBits[] = {{"1", 0}, {"1.5", 1}, {"2", 2}};
constexpr SerialChoice kHandshakes[] = {{"Нет", 0}, {"Да", 1}, {"Xon/Xoff", 2}, {"Аппаратное", 3}};
constexpr SerialChoice kModes[] = {{"177560/60", 0}, {"176560/360", 1}, {"176570/370", 2}, {"177560/360", 3}};

}  // namespace

// The spans point at constants of static storage, so a caller may keep them.
std::span<const SerialChoice> SerialChoices(int control) {
    switch (control) {
    case 2001: return kSpeeds;
    case 2002: return kByteSizes;
    case 2003: return kParities;
    case 2004: return kStopBits;
    case 2005: return kHandshakes;
    case 2006: return kModes;
    default: return {};
    }
}

int SerialChoiceIndex(std::span<const SerialChoice> items, int value) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].value == value) return int(i);
    return 0;
}
