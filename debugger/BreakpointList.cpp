/*
 * Turns the debugger's breakpoint list into display texts and carries out commands given as row
 * numbers. A row number is simply an index into that list, so it holds only until the list
 * changes. No state is kept here: each call reads the list afresh from the debugger.
 */
#include "debugger/BreakpointList.h"

#include <algorithm>

#include "base/NumberText.h"
#include "debugger/Debugger.h"
#include "debugger/Disassembler.h"

namespace {
// Set in a hit's instruction field during a trap or interrupt entry: the
// low bits are then the vector.
constexpr int32_t kTrapEntry = 0x10000000;
}  // namespace

std::wstring BreakpointAccessText(int mask) {
    std::wstring out;
    if (mask & BPT_BYTE) out += L"B ";
    if (mask & BPT_READ) out += L"R";
    if (mask & BPT_WRITE) out += L"W";
    return out;
}

std::vector<BreakpointRowText> BreakpointRows(CDebugger& debugger) {
    std::vector<BreakpointRowText> rows;
    // One context serves all rows of this call.
    DecodeContext ctx = debugger.MakeContext();
    for (const BreakPointInfo& b : debugger.GetBreakpoints()) {
        BreakpointRowText r;
        // The hit is shown from the stop to the next resume: the loop has
        // turned the hit's mark into this indicator by the time the pane
        // looks.
        r.mark = !b.enabled ? L"-" : b.hit ? L"*" : L"";
        r.address = WordToOctalString(b.address);
        r.type = b.type == BPT_ADDRESS ? L"Обычный" : b.type == BPT_MEMORY ? L"Доступ к памяти" : L"Ошибка";
        if (b.type == BPT_MEMORY) r.conditions = BreakpointAccessText(b.accessMask);
        if (b.hit) {
            r.state = L"<--";
            if (b.type == BPT_MEMORY) r.state += L"  " + BreakpointAccessText(b.hitAccess);
            // The field has two meanings: with the flag set its low 16 bits are a vector,
            // otherwise the address of the instruction to disassemble. The flag must be tested
            // before the cast drops it.
            if (b.hitInstruction & kTrapEntry) {
                r.state += L"  [ прерывание по вектору " + WordToOctalString(uint16_t(b.hitInstruction)) + L" ]";
            } else {
                const uint16_t at = uint16_t(b.hitInstruction);
                std::wstring text;
                uint16_t words[5];
                DisassembleInstruction(ctx, at, text, words);
                r.state += L"  [" + WordToOctalString(at) + L": " + StripColorTags(text) + L" ]";
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

bool AddMemoryBreakpointOnce(CDebugger& debugger, uint16_t address, int accessMask) {
    for (const BreakPointInfo& b : debugger.GetBreakpoints()) {
        // Compares memory breakpoints only, so an ordinary one on the same address does not
        // prevent the addition.
        if (b.type == BPT_MEMORY && b.address == address) return false;
    }
    return debugger.AddMemoryBreakpoint(address, accessMask);
}

int DeleteBreakpointRows(CDebugger& debugger, std::vector<int> selected) {
    std::sort(selected.begin(), selected.end());
    // A repeated row would delete twice: for 1, 1 the second removal would hit the former row 2.
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    if (selected.empty()) return -1;
    // Going downwards keeps the remaining, smaller indices valid after each removal.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        if (*it >= 0) debugger.RemoveBreakpointAt(size_t(*it));
    }
    const int left = int(debugger.GetBreakpoints().size());
    if (left == 0) return -1;
    // With rows 2 and 3 of four deleted, two are left and row 1 is selected.
    return std::min(std::max(selected.front(), 0), left - 1);
}

bool ToggleBreakpointRows(CDebugger& debugger, const std::vector<int>& selected) {
    // The new state comes from this copy, so a row listed twice gets the same value twice instead
    // of being switched back.
    const std::vector<BreakPointInfo> list = debugger.GetBreakpoints();
    bool any = false;
    for (int i : selected) {
        if (i < 0 || i >= int(list.size())) continue;
        debugger.SetBreakpointEnabled(size_t(i), !list[size_t(i)].enabled);
        any = true;
    }
    return any;
}
