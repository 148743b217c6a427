#pragma once
// What a memory-dump pane shows, without its window: a source (the BK's
// 64 KB address space, or one of the memory regions of the machine's
// devices, some seen through a 16 KB page window), the rows of 8 bytes from
// the top address as words or bytes with their characters, the scrolling
// with its wrap and clamp, and the in-place edits.
//
// The region's memory is looked up in the platform's list at every read
// and write, never kept: a configuration rebuild or a state load replaces
// the regions, and a source that is no longer there falls back to the
// address space. Everything here runs on the UI thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CPlatform;

class CMemDump {
public:
    enum class Mode { Words, Bytes };
    enum class Scroll { LineUp, LineDown, PageUp, PageDown, Home, End };
    static constexpr int kPageWindows = 4;  // 000000, 040000, 100000, 140000

    struct Row {
        uint32_t address = 0;
        uint16_t values[8] = {};  // 4 words or 8 bytes
        std::wstring chars;       // 8 characters, low byte first
    };

    explicit CMemDump(CPlatform& platform);
    CPlatform& Platform() const { return m_platform; }

    // "АП БК 64Кб", then the names of the machine's regions.
    std::vector<std::wstring> SourceNames() const;
    // Source 0 the address space, i > 0 region i - 1; `page` the window of
    // a region without a fixed address. The top goes to the source's start.
    void SelectSource(int source, int page);
    int Source() const;
    int Page() const { return m_page; }
    // The source's region is seen through a page window.
    bool PageWindowed() const;
    // The source is the AZBK card's memory: 8192 segments of 4 KB, one of
    // which the region's window shows. A segment's limits are its own 4 KB
    // (and never past the end of the card's memory): a read, an edit or a
    // file load in segment n stays in segment n.
    bool Segmented() const;
    static constexpr int kSegments = 8192;
    static constexpr uint32_t kSegmentSize = 4096;
    int Segment() const { return m_segment; }
    // False, and nothing changes, for a number outside 0-8191. The top goes
    // to the source's start.
    bool SetSegment(int segment);

    uint32_t Lower() const;
    uint32_t Size() const;
    uint32_t Upper() const { return Lower() + Size(); }
    uint32_t Top() const { return m_top; }
    // The top at `address` rounded down to 8 bytes, clamped into the source.
    void MoveTo(uint32_t address);
    // An address brought back into the source by whole sizes.
    uint32_t Wrap(int64_t address) const;
    // The keys and the scroll bar with `rows` rows shown; the wheel is a
    // line (Ctrl: a page) up or down.
    void ScrollBy(Scroll kind, int rows);
    void Wheel(int delta, bool ctrl, int rows);
    // The address after the last of `rows` rows.
    uint32_t Next(int rows) const { return Wrap(int64_t(m_top) + 8 * rows); }

    std::vector<Row> Rows(int count, Mode mode) const;
    // The value typed into a cell (column 1-4 words, 1-8 bytes), octal,
    // written into the source; false for a cell that holds no value.
    bool Edit(int row, int column, std::wstring_view text, Mode mode);

    uint16_t ReadWord(uint32_t address) const;
    uint8_t ReadByte(uint32_t address) const;
    void WriteWord(uint32_t address, uint16_t value);
    void WriteByte(uint32_t address, uint8_t value);

private:
    // The region's memory and its size now; null for the address space.
    uint8_t* Memory(uint32_t& size) const;
    uint32_t Clamp(int64_t address) const;

    CPlatform& m_platform;
    int m_source = 0;
    int m_page = 0;
    int m_segment = 0;
    uint32_t m_top = 0;
};
