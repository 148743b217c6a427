/*
 * Moves bytes between a dump pane's memory and BK binary files, and keeps the start, end and
 * length of the save dialog consistent. Saving cuts the range, copies the bytes with the CPU held
 * and writes the file after letting it go. Loading reads the file first, then holds the CPU and
 * writes the bytes through the same range check, with chosen RAM pages mapped in for one variant.
 */
#include "debugger/DumpFile.h"

#include <memory>
#include <new>

#include "base/BinFile.h"
#include "base/MessageBoxes.h"
#include "core/Board.h"
#include "core/Platform.h"
#include "core/PlatformBinFile.h"
#include "debugger/MemDump.h"

namespace {
constexpr int kLastAddress = 0177776;  // 0177777 stands for "unknown"
constexpr unsigned kNoMemory = 40284;  // "Недостаточно памяти."
}  // namespace

// ------------------------------------------------------------- fields ---

void CDumpRangeFields::SetStart(uint16_t start) {
    m_start = start;
    if (m_end < m_start) m_end = m_start;
    m_length = m_end - m_start;
}

void CDumpRangeFields::SetEnd(uint16_t end) {
    m_end = end == 0177777 ? kLastAddress : end;
    // The old start becomes the end: with start 01000, an end of 0400 gives the range 0400 to
    // 01000.
    if (m_end < m_start) std::swap(m_end, m_start);
    m_length = m_end - m_start;
}

void CDumpRangeFields::SetLength(uint16_t length) {
    m_length = length == 0177777 ? kLastAddress : length;
    m_end = m_start + m_length;
    // From start 0177000 a length of 02000 would pass the limit, so the end becomes 0177776 and
    // the length 0776.
    if (m_end > kLastAddress) {
        m_end = kLastAddress;
        m_length = kLastAddress - m_start;
    }
}

// -------------------------------------------------------------- range ---

bool ClampDumpRange(const CMemDump& dump, int64_t start, int64_t& length) {
    const int64_t lower = dump.Lower(), upper = dump.Upper();
    if (start < lower || start >= upper) return false;
    // With the upper limit at 0100000, a start of 077770 and a length of 020 leave 010 bytes. The
    // 64-bit sums cannot wrap for 16-bit or int arguments.
    if (start + length >= upper) length = upper - start;
    // A BK binary file holds at most 0177777 bytes.
    if (length > 0xFFFF) length = 0xFFFF;
    // A zero or negative length also ends here as false.
    return length > 0;
}

CHeldMachine::CHeldMachine(CPlatform& p) : m_p(p), m_held(p.IsRunning()) {
    // Only a running CPU is suspended, and m_held remembers it so that the destructor resumes
    // nothing it did not stop.
    if (m_held) m_p.SuspendCPU(false);
}

CHeldMachine::~CHeldMachine() {
    if (m_held) m_p.ResumeCPU(false);
}

// --------------------------------------------------------------- save ---

DumpFileResult SaveDumpFile(CMemDump& dump, int start, int length, const std::filesystem::path& path) {
    int64_t n = length;
    if (!ClampDumpRange(dump, start, n)) return DumpFileResult::OutsideSource;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(n)]);
    if (!bytes) {
        ShowMessageBoxId(kNoMemory, MB_OK | MB_ICONERROR);
        return DumpFileResult::NoMemory;
    }
    {
        // The block ends before SaveBinFile, so the machine is held for the copying alone and not
        // for the disk.
        CHeldMachine held(dump.Platform());
        for (int64_t i = 0; i < n; ++i) bytes[size_t(i)] = dump.ReadByte(uint32_t(start + i));
    }
    return SaveBinFile(bytes.get(), uint16_t(start), uint16_t(n), path) ? DumpFileResult::Done
                                                                        : DumpFileResult::NotWritten;
}

// --------------------------------------------------------------- load ---

namespace {

struct LoadedFile {
    std::unique_ptr<uint8_t[]> data;
    uint16_t address = 0, length = 0;
};

bool ReadDumpFile(const std::filesystem::path& path, LoadedFile& f) {
    return LoadBinFile(f.data, f.address, f.length, path, false);
}

DumpFileResult WriteLoaded(CMemDump& dump, const LoadedFile& f, uint16_t address, uint32_t* written) {
    // Address 0 selects the file's own, so data goes to 0 only when the file itself names 0.
    const int64_t at = address ? address : f.address;
    int64_t n = f.length;
    if (!ClampDumpRange(dump, at, n)) return DumpFileResult::OutsideSource;
    // The clamp can only shorten n, which keeps the index inside the loaded data.
    for (int64_t i = 0; i < n; ++i) dump.WriteByte(uint32_t(at + i), f.data[size_t(i)]);
    if (written) *written = uint32_t(n);
    return DumpFileResult::Done;
}

}  // namespace

DumpFileResult LoadDumpFile(CMemDump& dump, const std::filesystem::path& path, uint16_t address, uint32_t* written) {
    if (written) *written = 0;
    LoadedFile f;
    // The file is read before the CPU is held, so an unreadable one does not disturb the machine.
    if (!ReadDumpFile(path, f)) return DumpFileResult::Unreadable;
    CHeldMachine held(dump.Platform());
    return WriteLoaded(dump, f, address, written);
}

DumpFileResult LoadDumpFileInPages(CMemDump& dump, const std::filesystem::path& path, uint16_t address, int page0,
                                   int page1, uint32_t* written) {
    if (written) *written = 0;
    LoadedFile f;
    if (!ReadDumpFile(path, f)) return DumpFileResult::Unreadable;
    CPlatform& p = dump.Platform();
    CHeldMachine held(p);
    CBK001001* board = p.GetBoard();
    if (board) board->MapPagesForAccess(page0, page1);
    // The result is kept until the map is restored, which must happen for a rejected range too.
    // The CPU is released last, when `held` goes out of scope, so it does not run with the
    // borrowed pages.
    const DumpFileResult r = WriteLoaded(dump, f, address, written);
    if (board) board->RestoreMemoryMap();
    return r;
}
