/*
 * Turns register contents into what the debugger panes show, and typed text back into register
 * writes, with no window code. A cell given by row and column is resolved to a row of a CPU or
 * device table, or to a number or address the debugger takes; table cells that resolve to nothing
 * read as 0 and refuse edits. Reads then call the getter, while edits parse the text and hand the
 * value to the debugger. The classes hold no register values, just references to the debugger and
 * the platform, so their calls may come in any order.
 */
#include "debugger/RegisterDump.h"

#include <cwchar>
#include <cwctype>

#include "base/NumberText.h"
#include "core/BKMPIDevice.h"
#include "core/CPU.h"
#include "core/Platform.h"
#include "core/RegisterTable.h"
#include "debugger/Debugger.h"

namespace {

// The PSW's lettered bits, left to right as the pane writes them.
struct PswLetter {
    wchar_t letter;
    uint16_t bit;
};
constexpr PswLetter kPswLetters[] = {{L'H', 04000}, {L'M', 02000}, {L'P', 0200}, {L'T', 020},
                                     {L'N', 010},   {L'Z', 04},    {L'V', 02},   {L'C', 01}};

// These strings are the keys CpuRow() looks up in the CPU's table, so they must match its names
// exactly. Their order is the pane's row order: "PSW" has to stay at index 8, which is kPswRow.
constexpr const wchar_t* kCpuNames[CCpuRegisterDump::kCpuRows] = {L"R0", L"R1", L"R2", L"R3", L"R4",
                                                                   L"R5", L"SP", L"PC", L"PSW"};
// The rows of the debugger's system-register list behind the two halves.
constexpr int kSystemLeft[CCpuRegisterDump::kSystemRows] = {0, 1, 2, 3, 10, 11, 12, 13, 14};
constexpr int kSystemRight[CCpuRegisterDump::kSystemRightRows] = {4, 5, 6, 7, 8, 9};
// The A16M's and SMK512's paging registers, outside the bus.
constexpr const wchar_t* kPagedNames[CCpuRegisterDump::kPagedRows] = {L"Режим", L"Код стр."};
// Lookup keys: OptokValue() passes them whole to Find(). 177626 stands twice, as W and as R, so
// the address alone would not tell command from state.
constexpr const wchar_t* kOptokNames[CFddRegisterDump::kOptokRows] = {
    L"177620 RW Данные",  L"177622 RW Сектор",   L"177624 RW Дорожка",
    L"177626 W Команда",  L"177626 R Состояние", L"177630 W Управление"};

// The AZBK card's registers by table; the AY's four are byte registers.
struct AzbkTable {
    // Row n of a table that is one run lies at first + step * n; Screen and Covox leave both at 0
    // and take their addresses from the lists below.
    uint16_t first;
    int rows;
    int step;
    bool written;
};
// Indexed by the Table enum, so the entries must keep its order.
constexpr AzbkTable kAzbk[CAzbkRegisterDump::kTables] = {
    {0177300, 16, 2, true},  // the sixteen windows' pages
    {0177340, 6, 2, true},   // enable, read-only and highlight masks, configuration, last mode and system register
    {0177160, 5, 2, true},   // DMA
    {0177220, 4, 2, true},   // the service controller
    {0, 10, 0, true},        // the screen: not in one run (below)
    {0, 5, 0, true},         // Covox: not in one run (below)
    {0177172, 4, 1, true},   // AY register and data latches of both chips
    {0177234, 2, 2, true},   // the palettes
    {0177270, 2, 2, false},  // the blitter
    {0177560, 4, 2, false},  // the UART
};
constexpr uint16_t kAzbkScreen[10] = {0177230, 0177232, 0177240, 0177242, 0177244,
                                      0177246, 0177250, 0177252, 0177254, 0177256};
constexpr uint16_t kAzbkCovox[5] = {0177200, 0177202, 0177204, 0177206, 0177212};
constexpr uint16_t kAzbkEnableMask = 0177340, kAzbkReadOnlyMask = 0177342, kAzbkHighlightMask = 0177344;
// Pages 0100-0177 are the card's ROM.
constexpr uint16_t kRomFirstPage = 0100, kRomLastPage = 0177;

}  // namespace

// ------------------------------------------------------------ the forms ---

std::wstring SecondFormText(uint16_t value, SecondForm form) {
    wchar_t buf[16];
    // The longest results are five decimal digits (65535) or "0x" with four hex digits, so 16
    // characters hold either with its terminator.
    std::swprintf(buf, 16, form == SecondForm::Hex ? L"0x%04x" : L"%05d", unsigned(value));
    return buf;
}

// Stops at the first character that is no digit of the base and never fails: "12ab" gives 12 in
// decimal, and text without a leading digit gives 0.
uint16_t ParseSecondForm(std::wstring_view text, SecondForm form) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    unsigned base = 10;
    if (form == SecondForm::Hex) {
        base = 16;
        if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) i += 2;
    }
    uint32_t v = 0;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        unsigned d;
        if (c >= L'0' && c <= L'9') d = unsigned(c - L'0');
        else if (base == 16 && c >= L'a' && c <= L'f') d = unsigned(c - L'a' + 10);
        else if (base == 16 && c >= L'A' && c <= L'F') d = unsigned(c - L'A' + 10);
        else break;
        // Masking at each step keeps the next sum within 32 bits: decimal "65537" goes 6, 65, 655,
        // 6553, then 65537 & 0xFFFF = 1.
        v = (v * base + d) & 0xFFFF;
    }
    return uint16_t(v);
}

std::wstring PswLetters(uint16_t psw) {
    std::wstring s;
    // 0205 has P, Z and C set, which gives "--P--Z-C".
    for (const PswLetter& l : kPswLetters) s += (psw & l.bit) ? l.letter : L'-';
    return s;
}

// Position does not count, so "--P--Z-C" and "czp" both give 0205, and a repeated letter changes
// nothing. A letter left out means a clear bit, not an unchanged one.
uint16_t PswLetterBits(std::wstring_view text) {
    uint16_t bits = 0;
    for (wchar_t c : text) {
        const wchar_t up = (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c;
        for (const PswLetter& l : kPswLetters) {
            if (l.letter == up) bits |= l.bit;
        }
    }
    return bits;
}

// ------------------------------------------------------------- the CPU ---

const RegisterRow* CCpuRegisterDump::CpuRow(int row) const {
    if (row < 0 || row >= kCpuRows) return nullptr;
    return m_platform.GetCPU().Registers().Find(kCpuNames[row]);
}

uint16_t CCpuRegisterDump::CpuValue(int row) const {
    const RegisterRow* r = CpuRow(row);
    return r ? r->get() : 0;
}

std::wstring CCpuRegisterDump::CpuSecondText(int row, SecondForm form) const {
    if (row == kPswRow) return PswLetters(CpuValue(row));
    return SecondFormText(CpuValue(row), form);
}

// Maps a cell to the debugger's own register number: row 4 is 10 in column 1 and 8 in column 3. -1
// marks every other cell, such as rows 6 to 8 of the shorter right half.
int CCpuRegisterDump::SystemIndex(int row, int column) {
    if (column == 1 && row >= 0 && row < kSystemRows) return kSystemLeft[row];
    if (column == 3 && row >= 0 && row < kSystemRightRows) return kSystemRight[row];
    return -1;
}

uint16_t CCpuRegisterDump::SystemValue(int row, int column) const {
    const int index = SystemIndex(row, column);
    return index < 0 ? 0 : m_debugger.GetSysRegValue(index);
}

bool CCpuRegisterDump::PagedShown() const { return (m_platform.GetDeviceFlags() & CPlatform::DEV_EXTMEM) != 0; }

// Null when there is no controller or its table lacks the name, which is how another controller
// model drops out.
const RegisterRow* CCpuRegisterDump::PagedRow(int row) const {
    if (row < 0 || row >= kPagedRows) return nullptr;
    CBKMPIDevice* fdd = m_platform.GetFDD();
    return fdd ? fdd->Registers().Find(kPagedNames[row]) : nullptr;
}

uint16_t CCpuRegisterDump::PagedValue(int row) const {
    const RegisterRow* r = PagedShown() ? PagedRow(row) : nullptr;
    return r ? r->get() : 0;
}

bool CCpuRegisterDump::EditCpu(int row, int column, std::wstring_view text, SecondForm form) {
    const RegisterRow* r = CpuRow(row);
    if (!r || (column != 1 && column != 2)) return false;
    uint16_t value;
    if (column == 1) {
        value = LeadingOctalWord(text);
    } else if (row == kPswRow) {
        value = PswLetterBits(text);
    } else {
        value = ParseSecondForm(text, form);
    }
    // The PSW row's setter keeps bits 8 and 9, the HALT-mode state.
    return m_debugger.WriteRegister(*r, value);
}

bool CCpuRegisterDump::EditSystem(int row, int column, std::wstring_view text) {
    const int index = SystemIndex(row, column);
    // The short circuit keeps -1 from reaching the debugger.
    return index >= 0 && m_debugger.DebugWriteSystemRegister(index, LeadingOctalWord(text));
}

bool CCpuRegisterDump::EditPaged(int row, std::wstring_view text) {
    const RegisterRow* r = PagedRow(row);
    // The mode row's setter keeps bits 4-6 and both rebuild the map.
    return r && m_debugger.WriteRegister(*r, LeadingOctalWord(text));
}

// ----------------------------------------------------- floppy and IDE ---

const CRegisterTable* CFddRegisterDump::Table() const {
    CBKMPIDevice* fdd = m_platform.GetFDD();
    return fdd ? &fdd->Registers() : nullptr;
}

bool CFddRegisterDump::FloppyShown() const { return (m_platform.GetDeviceFlags() & CPlatform::DEV_FDD_STD) != 0; }
bool CFddRegisterDump::IdeShown() const { return (m_platform.GetDeviceFlags() & CPlatform::DEV_HDD) != 0; }
bool CFddRegisterDump::OptokShown() const { return (m_platform.GetDeviceFlags() & CPlatform::DEV_OPTOK) != 0; }

uint16_t CFddRegisterDump::FloppyValue(int row, bool written) const {
    const CRegisterTable* t = Table();
    if (!t || row < 0 || row > 1) return 0;
    // Both sides share one address, so the side is part of the key.
    const RegisterRow* r = t->Find(row == 0 ? L"177130" : L"177132", written ? RegisterSide::Write : RegisterSide::Read);
    return r ? r->get() : 0;
}

uint16_t CFddRegisterDump::IdeValue(int drive, int reg, bool written) const {
    return m_debugger.GetHDDRegValue(drive, reg, written);
}

uint16_t CFddRegisterDump::OptokValue(int row) const {
    const CRegisterTable* t = Table();
    if (!t || row < 0 || row >= kOptokRows) return 0;
    const RegisterRow* r = t->Find(kOptokNames[row]);
    return r ? r->get() : 0;
}

// --------------------------------------------------------------- AZBK ---

int CAzbkRegisterDump::Rows(Table t) { return t >= 0 && t < kTables ? kAzbk[t].rows : 0; }

uint16_t CAzbkRegisterDump::Address(Table t, int row) {
    // Rows() is 0 for a table outside the enum, so this one test also guards the array accesses
    // below. The 0 returned means "no such register", which Row() checks for.
    if (row < 0 || row >= Rows(t)) return 0;
    if (t == Screen) return kAzbkScreen[row];
    if (t == Covox) return kAzbkCovox[row];
    // MapperLeft row 5 is 0177300 + 2 * 5 = 0177312; Ay steps by single bytes, so its row 3 is
    // 0177175.
    return uint16_t(kAzbk[t].first + kAzbk[t].step * row);
}

bool CAzbkRegisterDump::Written(Table t) { return t >= 0 && t < kTables && kAzbk[t].written; }

CAzbkRegisterDump::Access CAzbkRegisterDump::AccessOf(int window, uint16_t page, uint16_t enable, uint16_t readOnly,
                                                      uint16_t highlight) {
    // Window 3 has mask bit 010; the & 15 keeps the shift within 16 bits.
    const uint16_t bit = uint16_t(1u << (window & 15));
    const bool rom = page >= kRomFirstPage && page <= kRomLastPage;
    // ROM outranks the read-only mask: an enabled window on page 0120 is "RO" even with its
    // read-only bit clear.
    if (enable & bit) return {(rom || (readOnly & bit)) ? L"RO" : L"RW", false};
    return {L"--", !rom && (highlight & bit)};
}

bool CAzbkRegisterDump::CardPresent() const { return m_platform.GetAZBK() != nullptr; }

const RegisterRow* CAzbkRegisterDump::Row(Table t, int row) const {
    CBKMPIDevice* card = m_platform.GetAZBK();
    const uint16_t address = Address(t, row);
    return card && address ? card->Registers().Find(address) : nullptr;
}

uint16_t CAzbkRegisterDump::Value(Table t, int row) const {
    const RegisterRow* r = Row(t, row);
    return r ? r->get() : 0;
}

CAzbkRegisterDump::Access CAzbkRegisterDump::WindowAccess(int window) const {
    // The masks are read anew for each window, from the addresses of MapperRight's first three
    // rows, so an edited mask counts at the next call.
    return AccessOf(window, Value(MapperLeft, window), m_debugger.DebugReadAzbkWord(kAzbkEnableMask),
                    m_debugger.DebugReadAzbkWord(kAzbkReadOnlyMask), m_debugger.DebugReadAzbkWord(kAzbkHighlightMask));
}

bool CAzbkRegisterDump::Edit(Table t, int row, std::wstring_view text, Access* access) {
    // Blitter and Uart stop here, before their registers are looked up.
    if (!Written(t)) return false;
    const RegisterRow* r = Row(t, row);
    if (!r) return false;
    const uint16_t value = LeadingOctalWord(text);
    // Filled in before the write and whatever its result, so callers should use it only when
    // Edit() returns true. For the other tables it stays untouched.
    if (t == MapperLeft && access) {
        // Judged on the page typed, not on the one the window had.
        *access = AccessOf(row, value, m_debugger.DebugReadAzbkWord(kAzbkEnableMask),
                           m_debugger.DebugReadAzbkWord(kAzbkReadOnlyMask),
                           m_debugger.DebugReadAzbkWord(kAzbkHighlightMask));
    }
    return m_debugger.WriteRegister(*r, value);
}
