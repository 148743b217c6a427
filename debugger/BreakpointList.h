#pragma once
// What the breakpoint pane shows and does, without its window: one row of
// texts per breakpoint of the debugger, in list order, and the pane's
// commands (add a memory breakpoint, delete or switch the selected ones).
// Everything here runs on the UI thread; the debugger holds the CPU still
// around each change of its list.
#include <cstdint>
#include <string>
#include <vector>

class CDebugger;

struct BreakpointRowText {
    std::wstring mark;        // "-" switched off, "*" the one that stopped the machine
    std::wstring address;     // six octal digits
    std::wstring type;        // "Обычный", "Доступ к памяти", "Ошибка"
    std::wstring conditions;  // memory breakpoints: "B " byte, then R, W
    std::wstring state;       // what happened at the stop, for the one that stopped it
};

// An access mask as the pane writes it: "B " for the byte bit, then "R"
// for a read, "W" for a write.
std::wstring BreakpointAccessText(int mask);

// The rows of the debugger's breakpoints now.
std::vector<BreakpointRowText> BreakpointRows(CDebugger& debugger);

// A memory breakpoint added unless one on that address is there already
// (whatever its conditions); false when nothing was added.
bool AddMemoryBreakpointOnce(CDebugger& debugger, uint16_t address, int accessMask);

// The breakpoints at the selected rows deleted, the highest row first; the
// row to select afterwards (the first one deleted, or the new last row),
// -1 when nothing was selected or no row is left.
int DeleteBreakpointRows(CDebugger& debugger, std::vector<int> selected);

// Each selected breakpoint switched on or off; false when none was selected.
bool ToggleBreakpointRows(CDebugger& debugger, const std::vector<int>& selected);
