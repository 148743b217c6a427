/*
 * Turns a selected source, a window or segment choice and a top address into rows of cells, and
 * typed cells back into memory. Addresses are first folded into the range given by Lower and Size.
 * ReadByte and WriteByte then ask Memory for a region pointer and its byte count, or go through
 * the platform's peek and poke calls when Memory returns null. The source index, page, segment and
 * top persist between calls, while region data is looked up afresh, so the range can change under
 * a stored top.
 */
#include "debugger/MemDump.h"

#include "base/BKText.h"
#include "base/NumberText.h"
#include "core/BKMPIDevice.h"
#include "core/Platform.h"

#include <algorithm>

namespace {
constexpr uint32_t kWindowed = 0xFFFFFFFFu;  // a region's address: seen through a page window
constexpr uint32_t kPageSize = 0x4000;
}  // namespace

CMemDump::CMemDump(CPlatform& platform) : m_platform(platform) {}

std::vector<std::wstring> CMemDump::SourceNames() const {
    std::vector<std::wstring> names{L"АП БК 64Кб"};
    for (const CPlatform::MemoryBlock& b : m_platform.MemoryBlocks()) names.push_back(b.name);
    return names;
}

// Checks the stored index against the present list at each call. With 3 regions, 3 is kept and 4
// gives 0, but m_source itself stays, so the choice takes effect again if the region returns.
int CMemDump::Source() const {
    return m_source > 0 && size_t(m_source) <= m_platform.MemoryBlocks().size() ? m_source : 0;
}

bool CMemDump::PageWindowed() const {
    const int s = Source();
    return s > 0 && m_platform.MemoryBlocks()[size_t(s - 1)].address == kWindowed;
}

bool CMemDump::Segmented() const {
    const int s = Source();
    return s > 0 && m_platform.MemoryBlocks()[size_t(s - 1)].name == L"AZBK";
}

bool CMemDump::SetSegment(int segment) {
    if (segment < 0 || segment >= kSegments) return false;
    m_segment = segment;
    m_top = Lower();
    return true;
}

// The index is stored unchecked because Source validates it later. Both fields must be set before
// Lower is called, since it depends on them. The segment number carries over.
void CMemDump::SelectSource(int source, int page) {
    m_source = source;
    m_page = page >= 0 && page < kPageWindows ? page : 0;
    m_top = Lower();
}

uint32_t CMemDump::Lower() const {
    const int s = Source();
    if (s == 0) return 0;
    const uint32_t a = m_platform.MemoryBlocks()[size_t(s - 1)].address;
    return a == kWindowed ? uint32_t(m_page) * kPageSize : a;
}

uint32_t CMemDump::Size() const {
    const int s = Source();
    if (s == 0) return 0x10000;
    const uint32_t size = m_platform.MemoryBlocks()[size_t(s - 1)].size;
    // Rows need whole groups of 8, so a size of 4099 counts as 4096. The minimum of 8 keeps Wrap
    // from dividing by zero.
    return size >= 8 ? size & ~7u : 8;
}

uint32_t CMemDump::Clamp(int64_t address) const {
    if (address < int64_t(Lower())) return Lower();
    if (address >= int64_t(Upper())) return Upper() - 8;
    return uint32_t(address);
}

void CMemDump::MoveTo(uint32_t address) { m_top = Clamp(int64_t(address & ~7u)); }

uint32_t CMemDump::Wrap(int64_t address) const {
    const int64_t lower = Lower(), size = Size();
    int64_t a = (address - lower) % size;
    // The remainder takes the sign of the dividend: with lower 0 and size 0x10000, address -8
    // gives -8, which becomes 0xFFF8.
    if (a < 0) a += size;
    return uint32_t(lower + a);
}

void CMemDump::ScrollBy(Scroll kind, int rows) {
    if (rows <= 0) return;
    const int64_t top = m_top;
    switch (kind) {
    case Scroll::LineUp: m_top = Wrap(top - 8); break;
    case Scroll::LineDown: m_top = Wrap(top + 8); break;
    case Scroll::PageUp: m_top = Wrap(top - 8 * int64_t(rows)); break;
    // Next has already wrapped: from 0xFFF8 with 16 rows the new top is 0x0078.
    case Scroll::PageDown: m_top = Clamp(Next(rows)); break;
    case Scroll::Home: m_top = Lower(); break;
    // Clamping matters when the rows cover more than the source; the top then stops at Lower.
    case Scroll::End: m_top = Clamp(int64_t(Upper()) - 8 * int64_t(rows)); break;
    }
}

void CMemDump::Wheel(int delta, bool ctrl, int rows) {
    if (delta == 0 || rows <= 0) return;
    const int64_t step = ctrl ? 8 * int64_t(rows) : 8;
    // Just the sign of delta counts; a positive one moves towards lower addresses.
    m_top = Wrap(int64_t(m_top) + (delta < 0 ? step : -step));
}

uint8_t* CMemDump::Memory(uint32_t& size) const {
    const int s = Source();
    if (s == 0) return nullptr;
    const CPlatform::MemoryBlock& b = m_platform.MemoryBlocks()[size_t(s - 1)];
    size = b.size;
    if (!Segmented() || m_segment == 0) return b.memory;
    // Segment n of the card's memory: what of its 4 KB the card has. The
    // region names only the first segment; the card knows how far its
    // memory goes (none of it when the card is not there).
    size = 0;
    CBKMPIDevice* card = m_platform.GetAZBK();
    // The bound taken from the card holds only for the card's own memory. Returning the pointer
    // with size 0 makes reads give 0 and drops writes, where null would send them to the address
    // space.
    if (!card || card->GetMemory() != b.memory) return b.memory;
    const uint64_t offset = uint64_t(m_segment) * kSegmentSize;
    if (offset >= card->GetMemorySize()) return b.memory;
    // Segment 3 starts at 12288; if the card had 14000 bytes, 1712 would remain for it.
    size = uint32_t(std::min<uint64_t>(std::min<uint32_t>(b.size, kSegmentSize), card->GetMemorySize() - offset));
    return b.memory + offset;
}

uint8_t CMemDump::ReadByte(uint32_t address) const {
    uint32_t size = 0;
    if (const uint8_t* m = Memory(size)) {
        // Unsigned subtraction turns an address below Lower into a huge offset, so one comparison
        // covers both ends.
        const uint32_t off = address - Lower();
        return off < size ? m[off] : 0;
    }
    return m_platform.GetBoard() ? m_platform.PeekByte(uint16_t(address)) : 0;
}

uint16_t CMemDump::ReadWord(uint32_t address) const {
    if (Source() == 0) return m_platform.GetBoard() ? m_platform.PeekWord(uint16_t(address & ~1u)) : 0;
    const uint32_t a = address & ~1u;
    return uint16_t(ReadByte(a) | (ReadByte(a + 1) << 8));
}

void CMemDump::WriteByte(uint32_t address, uint8_t value) {
    uint32_t size = 0;
    if (uint8_t* m = Memory(size)) {
        const uint32_t off = address - Lower();
        if (off < size) m[off] = value;
    } else if (m_platform.GetBoard()) {
        m_platform.PokeByte(uint16_t(address), value);
    }
}

void CMemDump::WriteWord(uint32_t address, uint16_t value) {
    if (Source() == 0) {
        if (m_platform.GetBoard()) m_platform.PokeWord(uint16_t(address & ~1u), value);
        return;
    }
    const uint32_t a = address & ~1u;
    WriteByte(a, uint8_t(value));
    WriteByte(a + 1, uint8_t(value >> 8));
}

std::vector<CMemDump::Row> CMemDump::Rows(int count, Mode mode) const {
    std::vector<Row> rows(size_t(count > 0 ? count : 0));
    for (int r = 0; r < count; ++r) {
        Row& row = rows[size_t(r)];
        // Wrapping every row, and every byte below, lets a view near the end continue at the start
        // and brings a stale top back into range.
        row.address = Wrap(int64_t(m_top) + 8 * int64_t(r));
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = ReadByte(Wrap(int64_t(row.address) + i));
            row.chars += BKCharToUnicodePrintable(b);
            if (mode == Mode::Bytes) row.values[i] = b;
        }
        if (mode == Mode::Words) {
            for (int i = 0; i < 4; ++i) row.values[i] = ReadWord(Wrap(int64_t(row.address) + 2 * i));
        }
    }
    return rows;
}

bool CMemDump::Edit(int row, int column, std::wstring_view text, Mode mode) {
    const int columns = mode == Mode::Words ? 4 : 8;
    // Column 0 is rejected because values start at column 1. The row has no upper limit; Wrap
    // folds its address.
    if (row < 0 || column < 1 || column > columns) return false;
    const uint16_t value = LeadingOctalWord(text);
    const int64_t rowAddress = int64_t(m_top) + 8 * int64_t(row);
    if (mode == Mode::Words) {
        WriteWord(Wrap(rowAddress + 2 * (column - 1)), value);
    } else {
        // A byte cell keeps the low 8 bits, so 0x0141 is stored as 0x41.
        WriteByte(Wrap(rowAddress + column - 1), uint8_t(value));
    }
    return true;
}
