#pragma once
// What the disassembly pane shows, without its window: the rows from the
// start address down (each row's address follows from the one before, so
// all of them are computed here, in order, before any is drawn), the marks
// of the icon column, the keys and the wheel that move the start address,
// the breakpoint toggle of the icon column and the in-place assembly of an
// edited instruction.
//
// The start address is the settings' "Start disasm address": the pane keeps
// no copy of it. Everything here runs on the UI thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CDebugger;
class CPlatform;

class CDisasmListing {
public:
    // The icon column's mark: the first breakpoint of the list on the row's
    // address.
    enum class Mark { None, Address, AddressOff, Memory, MemoryOff };

    struct Row {
        uint16_t address = 0;
        int length = 0;           // in words, 1 to 5
        std::wstring text;        // with the disassembler's colour tags
        uint16_t words[5] = {};
        Mark mark = Mark::None;
        bool pc = false;          // the stopped CPU's PC is here
    };

    // The listing's colours by tag digit (0xRRGGBB), and the colours of the
    // address and instruction columns.
    static constexpr uint32_t kTagColors[8] = {0x000000, 0x660000, 0x0000CC, 0x0066CC,
                                               0xFF6600, 0x333333, 0x000099, 0x006699};
    static constexpr uint32_t kAddressColor = 0x660000;
    static constexpr uint32_t kInstructionColor = 0x0000CC;

    CDisasmListing(CDebugger& debugger, CPlatform& platform);

    uint16_t Start() const;
    void SetStart(uint16_t address);
    // The address typed into the pane's field: its octal digits up to the
    // first other character (none: 0).
    void SetStartText(std::wstring_view text);

    // Computes `count` rows from the start address (none without a board).
    void Build(int count);
    const std::vector<Row>& Rows() const { return m_rows; }

    // The keys, with the selection on row `selected`: Up and Page Up on
    // row 0 move back by words (instruction starts cannot be found
    // backwards), Down and Page Down on the last row forward by whole
    // instructions. True when the start address moved (the rows are then
    // built again).
    enum class Key { Up, Down, PageUp, PageDown };
    bool OnKey(Key key, int selected);
    // The wheel: away from the user one word back, towards one instruction
    // on. Nothing without rows.
    bool OnWheel(int delta);

    // The icon column's double click: an address breakpoint on the row's
    // address added, or removed when there is one.
    bool ToggleBreakpoint(int row);
    // The edited instruction assembled at the row's address and written
    // into memory; false (memory unchanged) when it gives no words.
    bool Assemble(int row, std::wstring_view text);

    // The tagged text cut at its colour tags: (colour digit, piece), the
    // first piece in the instruction colour (digit -1).
    static std::vector<std::pair<int, std::wstring>> Pieces(std::wstring_view tagged);
    // The row's machine code: its words in octal, one blank between.
    static std::wstring CodeText(const Row& row);

private:
    CDebugger& m_debugger;
    CPlatform& m_platform;
    std::vector<Row> m_rows;
};
