#pragma once
// The 21 machine configurations the emulator can build, and the shared
// texts of the settings: the no-image marker, the console pseudo-port and the
// names of the SMK512 controller's memory pages.
#include <cstddef>
#include <cstdint>
#include <string_view>

// One machine configuration: a board and at most one add-on device. The
// device ids are the bus-device identities (0x101 BK-0010 ... 0x1001 AZBK);
// an add-on of 0 means none. The serial line (0x801) is in no row: the
// platform adds it to any configuration when "Enable IRPS Device" is on.
struct BKModelEntry {
    std::wstring_view name;  // "BK-0011M_FDD": the settings' "BK model" and section suffix
    unsigned titleId;        // string-table id of the title shown to the user
    uint16_t boardId;
    uint16_t addonId;
};

inline constexpr int kBKModelCount = 21;
// Indexed by the configuration index (`CConfig::modelIndex`, state files);
// row 1, BK-0010-01, is the default configuration.
extern const BKModelEntry g_BKModels[kBKModelCount];

// The value that means no ROM and no image; compared without regard to case.
inline constexpr std::wstring_view g_EmptyMarker = L"<empty>";
// The "Map to COM Port" value that means no host port: the console pane.
inline constexpr std::wstring_view g_ConsolePortName = L"Консоль";
// Text i is the octal value of the SMK512 page-select bits that choose page
// i: bit 0 of i gives 02000, bit 1 gives 04, bit 2 gives 010, bit 3 gives 01.
inline constexpr std::wstring_view g_SMK512ModeNames[16] = {
    L"0000", L"2000", L"0004", L"2004", L"0010", L"2010", L"0014", L"2014",
    L"0001", L"2001", L"0005", L"2005", L"0011", L"2011", L"0015", L"2015",
};
