#pragma once
// What the register panes show and take, without their windows: the CPU's
// registers and PSW with their second form, the system registers, the
// paging registers of an A16M or SMK512 floppy controller, the floppy, IDE
// and OPTOK registers of the floppy controller, and the AZBK card's I/O
// registers with the access state of its sixteen 4 KB windows.
//
// Every value comes from the register tables of the CPU and the devices
// (core/RegisterTable.h), whose getters change nothing in the machine; a
// device's table is looked up at every call, never kept, since a
// configuration rebuild replaces the devices. Every edit goes through the
// table's setter with the CPU held still (CDebugger::WriteRegister), so a
// value typed while the machine runs never lands inside an instruction.
// Everything here runs on the UI thread.
#include <cstdint>
#include <string>
#include <string_view>

class CDebugger;
class CPlatform;
class CRegisterTable;
struct RegisterRow;

// The second column of R0-PC: the value in decimal ("%05d") or in
// hexadecimal ("0x%04x").
enum class SecondForm { Decimal, Hex };
std::wstring SecondFormText(uint16_t value, SecondForm form);
// A typed second form: leading decimal digits, or a hexadecimal number
// with or without its "0x"; 16 bits kept.
uint16_t ParseSecondForm(std::wstring_view text, SecondForm form);
// The PSW's flag letters "HMPTNZVC", "-" for each bit that is clear.
std::wstring PswLetters(uint16_t psw);
// The flag bits of typed letters (either case; anything else ignored).
uint16_t PswLetterBits(std::wstring_view text);

// The CPU register pane: R0-R5, SP, PC and the PSW; the system registers in
// two halves; the A16M/SMK512 paging registers.
class CCpuRegisterDump {
public:
    static constexpr int kCpuRows = 9;  // R0-R5, SP, PC, PSW
    static constexpr int kPswRow = 8;
    static constexpr int kPcRow = 7;
    static constexpr int kSystemRows = 9;
    static constexpr int kSystemRightRows = 6;
    static constexpr int kPagedRows = 2;  // mode, page code

    CCpuRegisterDump(CDebugger& debugger, CPlatform& platform) : m_debugger(debugger), m_platform(platform) {}

    uint16_t CpuValue(int row) const;
    // Column 2 of a row: the second form of R0-PC, the PSW's letters.
    std::wstring CpuSecondText(int row, SecondForm form) const;
    // Column 1 (left half, rows 0-8) or 3 (right half, rows 0-5) of the
    // system-register table; 0 elsewhere.
    uint16_t SystemValue(int row, int column) const;
    // The paging table is wanted (the machine has paged extra memory).
    bool PagedShown() const;
    // The A16M's or SMK512's mode (row 0) and page code (row 1); 0 for
    // another controller.
    uint16_t PagedValue(int row) const;

    // Edits: false when the cell holds nothing to write. Column 1 of the
    // CPU table is octal; column 2 the second form, or the PSW's letters.
    bool EditCpu(int row, int column, std::wstring_view text, SecondForm form);
    bool EditSystem(int row, int column, std::wstring_view text);
    // The controller rebuilds its memory map; the dumps should be refilled.
    bool EditPaged(int row, std::wstring_view text);

private:
    const RegisterRow* CpuRow(int row) const;
    const RegisterRow* PagedRow(int row) const;
    static int SystemIndex(int row, int column);

    CDebugger& m_debugger;
    CPlatform& m_platform;
};

// The floppy and hard-disk register pane: each table shown only while its
// hardware is there.
class CFddRegisterDump {
public:
    static constexpr int kOptokRows = 6;

    CFddRegisterDump(CDebugger& debugger, CPlatform& platform) : m_debugger(debugger), m_platform(platform) {}

    bool FloppyShown() const;
    bool IdeShown() const;
    bool OptokShown() const;
    // 0177130 (row 0) or 0177132 (row 1) as last read or as last written.
    uint16_t FloppyValue(int row, bool written) const;
    // IDE register row 0-9 (1F0-1F7, 3F6, 3F7) of drive 0 or 1.
    uint16_t IdeValue(int drive, int reg, bool written) const;
    // The OPTOK controller's data, sector, track, command, status and
    // control registers; 0 for another controller.
    uint16_t OptokValue(int row) const;

private:
    const CRegisterTable* Table() const;

    CDebugger& m_debugger;
    CPlatform& m_platform;
};

// The AZBK register pane: ten tables of the card's registers.
class CAzbkRegisterDump {
public:
    enum Table { MapperLeft, MapperRight, Dma, Controller, Screen, Covox, Ay, Palettes, Blitter, Uart, kTables };
    static constexpr int kWindows = 16;

    // A window's access as the mapper table shows it: "RO", "RW" or "--",
    // and whether it is drawn in the highlight colour.
    struct Access {
        std::wstring text;
        bool highlighted = false;
        bool operator==(const Access&) const = default;
    };

    CAzbkRegisterDump(CDebugger& debugger, CPlatform& platform) : m_debugger(debugger), m_platform(platform) {}

    static int Rows(Table t);
    static uint16_t Address(Table t, int row);
    // The table's edits reach the card.
    static bool Written(Table t);
    // Window `i` seeing page `page` under the enable, read-only and
    // highlight masks: a page of the ROM range (0100-0177) or a read-only
    // bit gives "RO"; a disabled window is highlighted when its bit is set
    // and its page is not ROM.
    static Access AccessOf(int window, uint16_t page, uint16_t enable, uint16_t readOnly, uint16_t highlight);

    bool CardPresent() const;
    // A row's register through the card's debugger read; 0 without a card
    // or for a row outside the table.
    uint16_t Value(Table t, int row) const;
    // The access of window `i` from the card's mapper now.
    Access WindowAccess(int window) const;
    // The typed octal value written to the row's register; false for a
    // table the card does not take edits from, a row outside it, or no card.
    // A mapper row's access is then judged on the value typed (`access`).
    bool Edit(Table t, int row, std::wstring_view text, Access* access = nullptr);

private:
    const RegisterRow* Row(Table t, int row) const;

    CDebugger& m_debugger;
    CPlatform& m_platform;
};
