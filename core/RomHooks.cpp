/*
 * Carries out the tape loads and saves of the BK monitors on host files. The program counter picks
 * the monitor: its parameter block is read from machine memory, the data cross the bus, and the
 * registers and PC are then set so that the ROM goes on as if its own routine had run. An address
 * that belongs to none of the routines gives false and changes nothing. The loads of all the
 * monitors meet in Load, with a LoadRequest carrying the question in and the answer out. Failures
 * reach the ROM through an error cell, a return address, or both.
 */
#include "core/RomHooks.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <system_error>
#include <vector>

#include "config/Config.h"
#include "core/ExceptionHalt.h"
#include "core/Platform.h"
#include "base/BKText.h"
#include "base/BinFile.h"
#include "base/FileNames.h"
#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"

namespace {

// Error codes of the monitors' tape routines.
enum : uint8_t { TAPE_OK = 0, TAPE_NOT_FOUND = 1, TAPE_CHECKSUM = 2, TAPE_STOPPED = 4 };

// The BK-0010 monitor's cells.
enum : uint16_t {
    BK10_LOAD_ADDRESS = 0264,
    BK10_LENGTH = 0266,
    BK10_ERROR = 0301,
    BK10_CHECKSUM = 0312,
    // Stands in for the block that R1 points to when the command line's launch file is loaded.
    BK10_LAUNCH_BLOCK = 0320,
};

// The carry out of bit 15 is added back at the bottom: 0xFFF0 + 0x20 = 0x10010 gives 0x0011.
// Saving and loading both use this sum, so they have to stay alike.
uint16_t AddWithCarry(uint16_t sum, uint8_t b) {
    uint32_t s = uint32_t(sum) + b;
    return uint16_t((s & 0xFFFF) + (s >> 16));
}

// A name made up of blanks becomes empty, which the save and the load both take as a request to
// ask the user.
std::wstring TrimRight(std::wstring s) {
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\0')) {
        s.pop_back();
    }
    return s;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) {
            return false;
        }
    }
    return true;
}

// Replaces the first "%s" as plain text, so percent signs in a path are never read as a format. A
// text without "%s" comes back as it is.
std::wstring Format1(unsigned id, const std::wstring& arg) {
    std::wstring t = LoadStringW(id);
    const size_t at = t.find(L"%s");
    if (at != std::wstring::npos) {
        t.replace(at, 2, arg);
    }
    return t;
}

// The error_code form makes a path that cannot be examined count as absent instead of throwing. A
// folder does not count either.
bool Exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}
}  // namespace

// One read request, from the monitor's block to the file's answer.
struct CRomRoutines::LoadRequest {
    uint16_t block = 0;
    // Zero leaves the choice to the file: the data then go to the address in its header.
    uint16_t requestedAddress = 0;
    uint8_t requestedName[16] = {};
    std::wstring name;          // the file name asked for (may be empty)
    bool launch = false;        // the launch file of the command line
    uint16_t errorCell = BK10_ERROR;
    std::filesystem::path path;
    // The stem of the file found, replaced by the name inside the file if it is of the long form.
    uint8_t answerName[16] = {};
    // Tells Load that `path` is worth opening; a cancelled dialog clears it again.
    bool found = false;
    // The file's header and where its data go.
    uint16_t headerAddress = 0;
    uint16_t length = 0;
    uint16_t loadAddress = 0;
    // WrongFile is kept apart from Stopped because the BK-0010 entry resumes the ROM at a
    // different address for it.
    enum class Outcome { Loaded, Stopped, WrongFile } outcome = Outcome::Loaded;
    // Null selects the BK-0010 layout of the answer. Otherwise it points at the caller's own
    // parameters, which have to outlive the call of Load.
    const TapeLoadParams* bk11 = nullptr;  // the BK-0011 monitors' form
};

void CRomRoutines::ResetKeyboard() { Host().OnResetKeyboard(false); }

uint16_t CRomRoutines::BK11PageWord() const {
    // The inverse of the BK-0011 page table: page number -> register code.
    static constexpr uint8_t kInverse[8] = {6, 0, 2, 3, 4, 1, 7, 5};
    // Each page number is turned back into its register code: the byte at 040163 fills bits 8-10
    // and the one at 040162 bits 12-14, with bit 11 always set. Pages 1 and 2 in 040162 and 040163
    // give codes 0 and 2, so 05000, plus bits 2 and 7 kept from the word at 064.
    const uint8_t b1 = m_platform.PeekByte(040162);
    const uint8_t b2 = m_platform.PeekByte(040163);
    return uint16_t((m_platform.PeekWord(064) & 0204) |
                    ((kInverse[b2 & 7] | (kInverse[b1 & 7] << 4) | 010) << 8));
}

// ------------------------------------------------------------- entries ---

bool CRomRoutines::EmulateTapeLoad(uint16_t pc) {
    // Bit 0 is masked off, so an odd PC matches the even entry below it.
    switch (pc & 0177776) {
    case 0116640:
        return EmulateTapeLoadBK10();
    case 0145006: {
        TapeLoadParams t;
        t.block = 040134;
        // `before` and `after` are written to 0177716 on either side of the data transfer: the
        // first maps in the pages of the data, the second sets the mapping the ROM continues with.
        t.before = BK11PageWord();
        t.after = m_platform.PeekWord(043046);
        t.errorCell = 052;
        t.checksumCell = 040222;
        // Skipped bytes are written to the same address as the checksum cell, which Load fills
        // with the checksum once the data are through.
        t.skipAddress = 040222;
        t.successReturn = 0144026;
        t.errorReturn = 0143752;
        t.headerOnly = m_platform.PeekByte(040213) != 0;
        t.skipMode = m_platform.PeekByte(040214) != 0;
        EmulateTapeLoadBK11(t);
        ResetKeyboard();
        return true;
    }
    case 0155604: {
        TapeLoadParams t;
        t.block = 042602;
        t.before = m_platform.PeekWord(042666);
        t.after = 054002;
        t.errorCell = 042657;
        t.checksumCell = 042672;
        t.skipAddress = 0164;
        t.successReturn = 0155646;
        t.errorReturn = 0154762;
        t.headerOnly = m_platform.PeekByte(042661) != 0;
        t.skipMode = m_platform.PeekByte(042662) != 0;
        EmulateTapeLoadBK11(t);
        ResetKeyboard();
        return true;
    }
    default:
        return false;
    }
}

bool CRomRoutines::EmulateTapeSave(uint16_t pc) {
    CCPU& cpu = m_platform.GetCPU();
    switch (pc & 0177776) {
    case 0116256: {
        // R1 holds the address of the block: start address at +2, length at +4, a name of 16 bytes
        // at +6.
        const uint16_t block = cpu.GetRegister(1);
        // Zero asks the save to compute the sum itself; a non-zero value would be kept.
        uint16_t checksum = 0;
        const bool failed = EmulateTapeSave(block, 0220, 0220, m_platform.PeekWord(uint16_t(block + 2)),
                                            m_platform.PeekWord(uint16_t(block + 4)), checksum);
        if (failed) {
            m_platform.PokeByte(BK10_ERROR, TAPE_STOPPED);
        } else {
            m_platform.PokeWord(BK10_CHECKSUM, checksum);
        }
        // The PC is the same after success and failure here; the ROM learns of a failure from the
        // error cell.
        cpu.SetPC(0116402);
        break;
    }
    case 0144264: {
        uint16_t checksum = m_platform.PeekWord(040222);
        const bool failed = EmulateTapeSave(040134, BK11PageWord(), m_platform.PeekWord(043046),
                                            m_platform.PeekWord(040136), m_platform.PeekWord(040140), checksum);
        // In the BK-0011 entries the outcome is told by the return address alone, and no error
        // cell is written.
        cpu.SetPC(failed ? 0143752 : 0144026);
        break;
    }
    case 0155170: {
        uint16_t checksum = m_platform.PeekWord(042672);
        const bool failed = EmulateTapeSave(042602, m_platform.PeekWord(042666), 054002, m_platform.PeekWord(042604),
                                            m_platform.PeekWord(042606), checksum);
        cpu.SetPC(failed ? 0154762 : 0155312);
        break;
    }
    default:
        return false;
    }
    ResetKeyboard();
    return true;
}

// ---------------------------------------------------------------- save ---

bool CRomRoutines::EmulateTapeSave(uint16_t block, uint16_t before, uint16_t after, uint16_t start, uint16_t length,
                                   uint16_t& checksum) {
    // The result is true for a failure. An empty block counts as saved: no question, no file and
    // no bus access.
    if (length == 0) {
        return false;
    }
    uint8_t headerName[16];
    for (int i = 0; i < 16; ++i) {
        headerName[i] = m_platform.PeekByte(uint16_t(block + 6 + i));
    }
    std::wstring name = TrimRight(BKToUnicodeString(headerName, 16));
    std::filesystem::path path;
    if (name.empty()) {
        FileQuestion q;
        q.save = true;
        q.folder = g_ProgramsFolder;
        // Closing the dialog without a choice is a failed save.
        if (!Host().AskFile(q, path)) {
            return true;
        }
        g_ProgramsFolder = path.parent_path();
        // Only the local copy of the name changes, for the header of a long file; the block in
        // machine memory keeps its blanks.
        UnicodeToBKString(PathToWide(path.filename()), headerName, 16);
    } else {
        MakeSafeFileName(name);
        const std::filesystem::path folder = g_Config.useSavesDirectory ? g_UserSavesFolder : g_ProgramsFolder;
        MakeFolder(folder);  // made on its first use
        path = folder / WideToPath(name + LoadStringW(IDS_BIN_EXTENSION));
    }

    // The data first, so that a fault of the bus leaves no half file.
    std::vector<uint8_t> data(length);
    int wait = 0;
    uint16_t sum = 0;
    try {
        m_platform.BusWriteWord(0177716, before, wait);
        uint16_t a = start;
        // The address wraps at 16 bits: four bytes from 0177776 come from 0177776, 0177777, 0 and
        // 1.
        for (uint32_t i = 0; i < length; ++i, a = uint16_t(a + 1)) {
            data[i] = m_platform.BusReadByte(a, wait);
            sum = AddWithCarry(sum, data[i]);
        }
        m_platform.BusWriteWord(0177716, after, wait);
    } catch (const CExceptionHalt&) {
        return true;
    }
    // A checksum handed in by the caller goes to the file unchanged; the computed one fills in
    // only for zero.
    if (checksum == 0) {
        checksum = sum;
    }

    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        return true;
    }
    const bool longForm = g_Config.useLongBinFormat;
    // Both words are stored low byte first: start 01000 and length 020 become the bytes 00 02 10
    // 00 in hex.
    const uint8_t header[4] = {uint8_t(start), uint8_t(start >> 8), uint8_t(length), uint8_t(length >> 8)};
    f.write(reinterpret_cast<const char*>(header), 4);
    // The long form adds 16 bytes of name and 2 of checksum, so the file is length + 22 bytes
    // against length + 4 for the short one. Load tells the forms apart by exactly these sizes.
    if (longForm) {
        f.write(reinterpret_cast<const char*>(headerName), 16);
    }
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (longForm) {
        const uint8_t cs[2] = {uint8_t(checksum), uint8_t(checksum >> 8)};
        f.write(reinterpret_cast<const char*>(cs), 2);
    }
    // Closing flushes the buffer, so an error that shows up only then is still seen by the test
    // below.
    f.close();
    return !f;  // a failed write is reported like a file that could not be made
}

// ---------------------------------------------------------------- load ---

bool CRomRoutines::EmulateTapeLoadBK10() {
    // 004767 is JSR PC with a relative operand: from 0116212, the offset 0426 leads to 0116640,
    // the entry hooked here. Without that call in the ROM the hook stands aside, as it does when
    // the setting is off.
    if (!g_Config.emulateLoadTapeOperations || m_platform.PeekWord(0116206) != 004767 ||
        m_platform.PeekWord(0116210) != 000426) {
        return false;
    }
    CCPU& cpu = m_platform.GetCPU();
    LoadRequest rq;
    rq.errorCell = BK10_ERROR;
    // The launch file goes before any name in the R1 block. The requested address stays 0, so the
    // file loads where its own header says.
    if (m_platform.HasLaunchBinFile()) {
        rq.name = m_platform.TakeLaunchBinFile();
        rq.block = BK10_LAUNCH_BLOCK;
        rq.launch = true;
    } else {
        rq.block = cpu.GetRegister(1);
        rq.requestedAddress = m_platform.PeekWord(uint16_t(rq.block + 2));
        for (int i = 0; i < 16; ++i) {
            rq.requestedName[i] = m_platform.PeekByte(uint16_t(rq.block + 6 + i));
        }
        rq.name = TrimRight(BKToUnicodeString(rq.requestedName, 16));
        // An empty name must stay empty: with the extension added, Load would look for a file
        // instead of opening the dialog.
        if (!rq.name.empty()) {
            rq.name += LoadStringW(IDS_BIN_EXTENSION);
        }
    }
    const bool loaded = Load(rq);
    // The refused file leaves the address and length cells as they were.
    if (rq.outcome == LoadRequest::Outcome::WrongFile) {
        cpu.SetPC(0116214);
        ResetKeyboard();
        return true;
    }
    if (loaded) {
        m_platform.PokeWord(BK10_LOAD_ADDRESS, rq.loadAddress);
        m_platform.PokeWord(BK10_LENGTH, rq.length);
    }
    // A failed load reports an empty block at 01000. A loaded one of 0400 bytes at 01000 gives the
    // end 01400.
    const uint16_t load = loaded ? rq.loadAddress : 01000;
    const uint16_t end = uint16_t(load + (loaded ? rq.length : 0));
    // The two ROM continuations expect the end address in different registers, R1 for a load below
    // 0750 and R5 otherwise. A failed load takes the second, since its address is 01000.
    if (load < 0750) {
        cpu.SetRegister(0, 0);
        cpu.SetRegister(1, end);
        cpu.SetRegister(2, 0);
        cpu.SetRegister(3, 0177716);
        cpu.SetRegister(5, 040);
        cpu.SetPC(0117374);
    } else {
        cpu.SetRegister(0, 0314);
        cpu.SetRegister(3, 0177716);
        cpu.SetRegister(4, 0);
        cpu.SetRegister(5, end);
        cpu.SetPC(0116710);
    }
    ResetKeyboard();
    return true;
}

void CRomRoutines::EmulateTapeLoadBK11(const TapeLoadParams& t) {
    CCPU& cpu = m_platform.GetCPU();
    LoadRequest rq;
    rq.errorCell = t.errorCell;
    rq.block = t.block;
    rq.requestedAddress = m_platform.PeekWord(uint16_t(t.block + 2));
    for (int i = 0; i < 16; ++i) {
        rq.requestedName[i] = m_platform.PeekByte(uint16_t(t.block + 6 + i));
    }
    // Unlike on the BK-0010, the launch file replaces only the name; the block's address still
    // applies if it is not zero.
    if (m_platform.HasLaunchBinFile()) {
        rq.name = m_platform.TakeLaunchBinFile();
        rq.launch = true;
    } else {
        rq.name = TrimRight(BKToUnicodeString(rq.requestedName, 16));
        if (!rq.name.empty()) {
            rq.name += LoadStringW(IDS_BIN_EXTENSION);
        }
    }
    rq.bk11 = &t;
    const bool ok = Load(rq);
    // A refused file and a stopped load end alike here, at the error return; the error cell holds
    // the code.
    if (!ok) {
        cpu.SetPC(t.errorReturn);
        return;
    }
    cpu.SetPC(t.successReturn);
}

bool CRomRoutines::OpenForLoad(LoadRequest& rq, bool retry) {
    // The open dialog, then (on OK) the wrong-file check of a retry.
    for (;;) {
        FileQuestion q;
        q.filter = LoadStringW(IDS_BIN_FILTER);
        q.folder = g_ProgramsFolder;
        std::filesystem::path chosen;
        // The outcome is left alone on a cancel, which is how Load tells it from a refused file
        // and goes back to its own question.
        if (!Host().AskFile(q, chosen)) {
            m_platform.PokeByte(rq.errorCell, TAPE_STOPPED);
            return false;
        }
        g_ProgramsFolder = chosen.parent_path();
        const std::wstring title = PathToWide(chosen.stem());
        // The name is checked only when the user picks a replacement for a file that failed to
        // open. For a launch file the name did not come from the block, so there is nothing to
        // compare.
        if (retry && !rq.launch) {
            // The monitor pads the name with blanks; those are no part of it.
            const std::wstring asked = TrimRight(BKToUnicodeString(rq.requestedName, 16));
            // The title has no extension, so the request is tried with and without its own:
            // "GAME.BIN" accepts a chosen GAME.BIN by the stem "GAME".
            const size_t dot = asked.rfind(L'.');
            const std::wstring askedStem = dot == std::wstring::npos ? asked : asked.substr(0, dot);
            if (!EqualNoCase(title, asked) && !EqualNoCase(title, askedStem)) {
                // Yes opens the dialog again; No, the default button, gives the load up as
                // WrongFile.
                if (ShowMessageBoxId(IDS_WRONG_FILE, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) {
                    continue;
                }
                m_platform.PokeByte(rq.errorCell, TAPE_STOPPED);
                rq.outcome = LoadRequest::Outcome::WrongFile;
                return false;
            }
        }
        rq.path = chosen;
        rq.found = true;
        UnicodeToBKString(title, rq.answerName, 16);
        return true;
    }
}

// Finds and opens the file, works out its form, writes the answer into the block and then moves
// the data. True means the request was answered, which includes a header-only request and a load
// whose checksum differs; false leaves the reason in `outcome` and the error cell.
bool CRomRoutines::Load(LoadRequest& rq) {
    // Where the file is: the name asked for in the folder, with and without
    // its ".bin"; or the user's choice.
    bool askDialog = rq.name.empty();
    bool retry = false;
    if (!askDialog) {
        std::wstring name = rq.name;
        MakeSafeFileName(name);
        const std::filesystem::path folder = g_Config.useSavesDirectory ? g_UserSavesFolder : g_ProgramsFolder;
        const std::filesystem::path given = WideToPath(name);
        // An absolute name is used where it stands; any other is looked for in the folder.
        const std::filesystem::path first = given.is_absolute() ? given : folder / given;
        const std::wstring ext = PathToWide(first.extension());
        std::filesystem::path second = first;
        if (EqualNoCase(ext, LoadStringW(IDS_BIN_EXTENSION))) {
            second.replace_extension();
        } else {
            second += LoadStringW(IDS_BIN_EXTENSION);
        }
        if (Exists(first)) {
            rq.path = first;
        } else if (Exists(second)) {
            rq.path = second;
        }
        if (!rq.path.empty()) {
            rq.found = true;
            UnicodeToBKString(PathToWide(rq.path.stem()), rq.answerName, 16);
        } else {
            m_platform.PokeByte(rq.errorCell, TAPE_NOT_FOUND);
            // Nothing was found, but the question below still needs a path to show.
            rq.path = first;
        }
    }

    std::ifstream f;
    // The loop is left downwards only with an open file; the other ways out return false.
    for (;;) {
        if (askDialog) {
            askDialog = false;
            if (!OpenForLoad(rq, retry)) {
                if (rq.outcome == LoadRequest::Outcome::WrongFile) {
                    return false;
                }
                rq.found = false;  // cancelled: the question about the name so far
            }
        }
        if (rq.found) {
            f.open(rq.path, std::ios::binary);
            if (f) {
                break;
            }
        }
        // No picks another file, Yes stops the load and breaks into the debugger, Cancel just
        // stops it.
        const int answer = ShowMessageBox(Format1(IDS_CANT_OPEN_STOP, PathToWide(rq.path)),
                                          MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer == IDNO) {
            // Clears the code of the failed attempt. A successful load writes no TAPE_OK of its
            // own, so the old code would otherwise remain after it.
            m_platform.PokeByte(rq.errorCell, TAPE_OK);
            askDialog = true;
            retry = true;
            continue;
        }
        if (answer == IDYES) {
            m_platform.BreakIntoDebugger();
        }
        m_platform.PokeByte(rq.errorCell, TAPE_STOPPED);
        rq.outcome = LoadRequest::Outcome::Stopped;
        return false;
    }

    // The header tells the form by the size of the file.
    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(rq.path, ec);
    // The cap keeps the length within 16 bits. A size that cannot be read counts as 0.
    const uint32_t s = ec ? 0 : uint32_t(std::min<uintmax_t>(fileSize, 65535));
    uint8_t hdr[4] = {};
    f.read(reinterpret_cast<char*>(hdr), 4);
    const bool haveHeader = f.gcount() == 4;
    uint16_t address = uint16_t(hdr[0] | hdr[1] << 8);
    uint16_t length = uint16_t(hdr[2] | hdr[3] << 8);
    bool withChecksum = false;
    // For 1000 bytes of data, a file of 1004 bytes has just the header, 1006 adds a checksum and
    // 1022 a name and a checksum. If no form fits, the whole file is taken as data for 01000.
    if (haveHeader && uint32_t(length) + 4 == s) {
    } else if (haveHeader && uint32_t(length) + 6 == s) {
        withChecksum = true;
    } else if (haveHeader && uint32_t(length) + 22 == s) {
        f.read(reinterpret_cast<char*>(rq.answerName), 16);
        withChecksum = true;
    } else {
        // Reading the header of a file under 4 bytes sets the stream's fail state, and the seek
        // would not work until it is cleared.
        f.clear();
        f.seekg(0);
        address = 01000;
        length = uint16_t(s);
    }
    rq.headerAddress = address;
    rq.length = length;
    rq.loadAddress = rq.requestedAddress ? rq.requestedAddress : address;

    // The answer in the block.
    const bool bk10 = rq.bk11 == nullptr;
    // A first byte of zero means there is no answer name, and the requested one is given back.
    const uint8_t* shownName = rq.answerName[0] ? rq.answerName : rq.requestedName;
    if (bk10) {
        // The BK-0010 answer starts at 026, right after the 16-byte name at 6. The BK-0011 block
        // has it one word further on.
        m_platform.PokeWord(uint16_t(rq.block + 026), address);
        m_platform.PokeWord(uint16_t(rq.block + 030), length);
        for (int i = 0; i < 16; ++i) {
            m_platform.PokeByte(uint16_t(rq.block + 032 + i), shownName[i]);
        }
    } else {
        m_platform.PokeWord(uint16_t(rq.block + 030), address);
        m_platform.PokeWord(uint16_t(rq.block + 032), length);
        for (int i = 0; i < 16; ++i) {
            m_platform.PokeByte(uint16_t(rq.block + 034 + i), shownName[i]);
        }
    }

    // The caller wants only the answer in the block, so neither the pages nor the checksum cell
    // are touched.
    if (!bk10 && rq.bk11->headerOnly) {
        return true;
    }

    // The data: the whole file is read first, so a damaged or short file
    // and a load that would run past the end of memory are refused before
    // any byte reaches the machine.
    const bool skip = !bk10 && rq.bk11->skipMode;
    std::vector<uint8_t> data(length);
    f.read(reinterpret_cast<char*>(data.data()), std::streamsize(length));
    // The end may touch the top of memory: 01000 bytes at 0177000 fit, one more is refused.
    // Skipping is exempt, as its bytes all go to one address.
    if (size_t(f.gcount()) != length || (!skip && uint32_t(rq.loadAddress) + length > 0x10000)) {
        m_platform.PokeByte(rq.errorCell, TAPE_STOPPED);
        rq.outcome = LoadRequest::Outcome::Stopped;
        return false;
    }
    uint16_t sum = 0;
    int wait = 0;
    try {
        if (!bk10) {
            m_platform.BusWriteWord(0177716, rq.bk11->before, wait);  // the pages that hold the data
        }
        uint16_t a = rq.loadAddress;
        for (uint32_t i = 0; i < length; ++i, a = uint16_t(a + 1)) {
            // Bytes written before a bus fault stay in memory; the fault ends the load but does
            // not undo it.
            m_platform.BusWriteByte(skip ? rq.bk11->skipAddress : a, data[i], wait);
            sum = AddWithCarry(sum, data[i]);
        }
        if (!bk10) {
            m_platform.BusWriteWord(0177716, rq.bk11->after, wait);
        }
    } catch (const CExceptionHalt&) {
        // Memory that does not answer (a ROM): the load stops there.
        m_platform.PokeByte(rq.errorCell, TAPE_STOPPED);
        rq.outcome = LoadRequest::Outcome::Stopped;
        return false;
    }
    uint16_t checksum = sum;
    if (withChecksum) {
        uint8_t cs[2] = {};
        f.read(reinterpret_cast<char*>(cs), 2);
        if (f.gcount() == 2) {
            // The file's own checksum goes to the cell even where it differs from the sum. The
            // data stay loaded and the result is still true; the ROM sees the difference in the
            // error cell.
            checksum = uint16_t(cs[0] | cs[1] << 8);
            if (checksum != sum) {
                m_platform.PokeByte(rq.errorCell, TAPE_CHECKSUM);
            }
        }
    }
    m_platform.PokeWord(bk10 ? uint16_t(BK10_CHECKSUM) : rq.bk11->checksumCell, checksum);
    return true;
}
