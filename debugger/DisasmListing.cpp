/*
 * Computes the rows of a disassembly listing and changes what they show. The start address lives
 * in g_Config, and Build walks from there, each row beginning where the previous instruction ends.
 * A key, wheel turn, breakpoint toggle or assembled line that takes effect changes the underlying
 * state and then calls Build with the same row count. Pieces and CodeText only turn finished rows
 * into text for drawing.
 */
#include "debugger/DisasmListing.h"

#include "base/NumberText.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "debugger/Debugger.h"

CDisasmListing::CDisasmListing(CDebugger& debugger, CPlatform& platform)
    : m_debugger(debugger), m_platform(platform) {}

uint16_t CDisasmListing::Start() const { return g_Config.startDisasmAddress; }

// Changes the setting alone; the rows keep their old addresses until Build is called.
void CDisasmListing::SetStart(uint16_t address) { g_Config.startDisasmAddress = address; }

void CDisasmListing::SetStartText(std::wstring_view text) { SetStart(LeadingOctalWord(text)); }

void CDisasmListing::Build(int count) {
    m_rows.clear();
    if (count <= 0 || !m_platform.GetBoard()) {
        return;
    }
    // Copied once before the loop, so all rows are marked from the same state of the list.
    const std::vector<BreakPointInfo> bps = m_debugger.GetBreakpoints();
    const bool stopped = m_platform.IsStoppedInDebugger();
    const uint16_t pc = m_platform.GetCPU().GetPC();
    m_rows.resize(size_t(count));
    uint16_t address = Start();
    for (Row& r : m_rows) {
        r.address = address;
        r.length = m_debugger.DisassembleInstruction(address, r.text, r.words);
        for (const BreakPointInfo& b : bps) {
            if (b.address != address) {
                continue;
            }
            if (b.type == BPT_ADDRESS) {
                r.mark = b.enabled ? Mark::Address : Mark::AddressOff;
            } else if (b.type == BPT_MEMORY) {
                r.mark = b.enabled ? Mark::Memory : Mark::MemoryOff;
            }
            break;
        }
        // A PC that points into the middle of a listed instruction matches no row and gets no
        // mark.
        r.pc = stopped && address == pc;
        // The length is in words, so 01000 with length 3 is followed by 01006; the cast wraps past
        // the top of memory to 0.
        address = uint16_t(address + 2 * r.length);
    }
}

bool CDisasmListing::OnKey(Key key, int selected) {
    const int count = int(m_rows.size());
    if (count == 0) {
        return false;
    }
    uint16_t start = Start();
    if (selected == 0 && key == Key::Up) {
        start = uint16_t(start - 2);
    } else if (selected == 0 && key == Key::PageUp) {
        // Goes back one word per row: with 20 rows, 40 bytes, so 01000 becomes 0730.
        start = uint16_t(start - 2 * count);
    } else if (selected == count - 1 && key == Key::Down) {
        // With a single row there is no second address to take, so it is worked out from the row's
        // length.
        start = count > 1 ? m_rows[1].address : uint16_t(m_rows[0].address + 2 * m_rows[0].length);
    } else if (selected == count - 1 && key == Key::PageDown) {
        start = uint16_t(m_rows.back().address + 2 * m_rows.back().length);
    } else {
        return false;
    }
    SetStart(start);
    Build(count);
    return true;
}

bool CDisasmListing::OnWheel(int delta) {
    if (m_rows.empty() || delta == 0) {
        return false;
    }
    // Acts as the key pressed on the edge row, where OnKey moves the start. Only the sign of delta
    // counts, so a large turn is still one step.
    return OnKey(delta < 0 ? Key::Down : Key::Up, delta < 0 ? int(m_rows.size()) - 1 : 0);
}

bool CDisasmListing::ToggleBreakpoint(int row) {
    if (row < 0 || row >= int(m_rows.size())) {
        return false;
    }
    const uint16_t a = m_rows[size_t(row)].address;
    if (!m_debugger.AddAddressBreakpoint(a)) {
        m_debugger.RemoveAddressBreakpoint(a);
    }
    Build(int(m_rows.size()));
    return true;
}

bool CDisasmListing::Assemble(int row, std::wstring_view text) {
    if (row < 0 || row >= int(m_rows.size())) {
        return false;
    }
    const uint16_t a = m_rows[size_t(row)].address;
    uint16_t words[8] = {};
    const int n = m_debugger.AssembleLine(a, words, text);
    // Checked before the first PokeWord, so a rejected line leaves memory as it was.
    if (n <= 0) {
        return false;
    }
    for (int i = 0; i < n && i < 8; ++i) {
        m_platform.PokeWord(uint16_t(a + 2 * i), words[i]);
    }
    // The new instruction may differ in length, which shifts the rows below it.
    Build(int(m_rows.size()));
    return true;
}

// For example, "MOV<C>3R0" gives (-1, "MOV") and (3, "R0"). Empty pieces are left out, so of two
// adjacent tags only the second has an effect.
std::vector<std::pair<int, std::wstring>> CDisasmListing::Pieces(std::wstring_view tagged) {
    std::vector<std::pair<int, std::wstring>> out;
    int color = -1;
    std::wstring piece;
    for (size_t i = 0; i < tagged.size();) {
        // Without a digit behind it, "<C>" is kept as ordinary text.
        if (tagged.compare(i, 3, L"<C>") == 0 && i + 3 < tagged.size() && tagged[i + 3] >= L'0' &&
            tagged[i + 3] <= L'9') {
            if (!piece.empty()) {
                out.emplace_back(color, std::move(piece));
                piece.clear();
            }
            // Keeps the colour within the eight entries of kTagColors: digits 8 and 9 become 0 and
            // 1.
            color = int(tagged[i + 3] - L'0') & 7;
            i += 4;
            continue;
        }
        piece += tagged[i++];
    }
    if (!piece.empty()) {
        out.emplace_back(color, std::move(piece));
    }
    return out;
}

std::wstring CDisasmListing::CodeText(const Row& row) {
    std::wstring out;
    // The limit of 5 is the size of Row::words.
    for (int i = 0; i < row.length && i < 5; ++i) {
        if (i) {
            out += L' ';
        }
        out += WordToOctalString(row.words[i]);
    }
    return out;
}
