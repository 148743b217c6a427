#pragma once
// Memory dump files: a range of a dump pane's source written as a BK
// binary file, and a BK binary file read back into the source, without
// their dialogs. Everything here runs on the UI thread.
//
// A range never leaves its source: it is cut at the source's end, and a
// start or a load address outside the source moves nothing. Reads and
// writes go through the dump's own door (CMemDump), which looks the
// region's memory up again at every access and knows the limits of an
// AZBK segment.
#include <cstdint>
#include <filesystem>

class CMemDump;
class CPlatform;

// The three fields of the save dialog, octal, each kept to 16 bits: a
// start, an end and the length between them, each change making the
// others agree. 0177777 is not a usable end or length (it is the
// debugger's "unknown address"): it becomes 0177776.
class CDumpRangeFields {
public:
    int Start() const { return m_start; }
    int End() const { return m_end; }
    int Length() const { return m_length; }
    // The new start; an end below it moves up to it.
    void SetStart(uint16_t start);
    // The new end; one below the start swaps with it.
    void SetEnd(uint16_t end);
    // The new length; the end follows, cut at 0177776.
    void SetLength(uint16_t length);

private:
    int m_start = 0, m_end = 040000, m_length = 040000;
};

// A range cut to the source: `length` made to end at the source's end at
// the latest. False, when the start lies outside the source or nothing is
// left, and then nothing is to be read or written.
bool ClampDumpRange(const CMemDump& dump, int64_t start, int64_t& length);

// The CPU held between two ticks while the pane reads or writes a range or
// maps pages (what the platform asks of every change to the machine from
// the UI), let go as it was: a machine stopped in the debugger stays
// stopped.
class CHeldMachine {
public:
    explicit CHeldMachine(CPlatform& p);
    ~CHeldMachine();
    CHeldMachine(const CHeldMachine&) = delete;
    CHeldMachine& operator=(const CHeldMachine&) = delete;

private:
    CPlatform& m_p;
    bool m_held;
};

enum class DumpFileResult {
    Done,
    OutsideSource,  // nothing of the range lies in the source
    NoMemory,       // the bytes could not be had (message 40284 shown)
    Unreadable,     // the file is not a BK binary file that can be read
    NotWritten,     // the file could not be written (reported by the writer)
};

// Saves `length` bytes from `start` of the dump's source (cut at its end)
// with load address `start`, the machine held meanwhile; the form follows
// "Use long Bin format".
DumpFileResult SaveDumpFile(CMemDump& dump, int start, int length, const std::filesystem::path& path);

// Loads a BK binary file into the dump's source at `address`, or at the
// file's own load address when it is 0; the data is cut at the source's
// end. `written` is the number of bytes written.
DumpFileResult LoadDumpFile(CMemDump& dump, const std::filesystem::path& path, uint16_t address,
                            uint32_t* written = nullptr);

// The same with the machine held and, on the BK-0011 boards, RAM pages
// `page0` and `page1` in the two memory windows while the file is written
// (the BK-0010 boards ignore it); the board's own map comes back after.
DumpFileResult LoadDumpFileInPages(CMemDump& dump, const std::filesystem::path& path, uint16_t address, int page0,
                                   int page1, uint32_t* written = nullptr);
