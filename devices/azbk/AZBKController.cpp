/*
 * Emulates the card's command controller: a status register that starts commands and a data
 * register that carries parameters and buffer words. WriteStatus runs a command to its end through
 * ExecuteCommand and RunCommand; commands fill or consume member buffers, and StartRead or
 * StartWrite opens a window on one of them for ReadData or WriteData. LoadConfig comes first and
 * builds the disk table from the settings file, which network commands read again later. The
 * general buffer is shared by the EEPROM, host-file and drive-space commands, so each overwrites
 * what another left there. File access goes through advisory locks and stays inside the card
 * folder.
 */
#include "devices/azbk/AZBKController.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "base/BKText.h"
#include "base/FileIO.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "core/MemoryAccess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIniName = "az.ini";
constexpr const char* kEepromName = "eeprom.dat";

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Opens a regular file of the card folder. Never follows a link in the
// last component (names are resolved before), never waits on a FIFO, and
// takes a flock so that no other opener (another transfer of this card, or
// another program honouring the lock) can truncate the file under us.
// `lock` is LOCK_SH or LOCK_EX. -1 on any failure.
int OpenLocked(const fs::path& path, int flags, int lock) {
    if (path.empty()) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    // The checks are made on the open descriptor, so they concern the very file that will be used.
    // LOCK_NB makes a held lock an immediate failure instead of a wait that would stall the
    // caller.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Reads up to n bytes; the count read.
size_t ReadFull(int fd, uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        // Zero is the end of the file and a negative value an error. Both end the loop, and
        // callers notice them by the short count.
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

// Repeats partial writes until all n bytes are out. A count below n means that the write failed.
size_t WriteFull(int fd, const uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

bool PreadFull(int fd, uint8_t* p, size_t n, uint64_t at) { return ReadAt(fd, at, p, n) == n; }

bool PwriteFull(int fd, const uint8_t* p, size_t n, uint64_t at) { return WriteAt(fd, at, p, n); }

// Copies into card memory with the stores every writer of device memory
// uses (the PCM thread and the debugger read it meanwhile).
void StoreToCard(uint8_t* mem, size_t memSize, size_t offset, const uint8_t* src, size_t n) {
    if (offset >= memSize) return;
    // The test above keeps this subtraction from wrapping. Data beyond the end of card memory is
    // dropped.
    n = std::min(n, memSize - offset);
    for (size_t i = 0; i < n; ++i) memaccess::StoreByte(mem + offset + i, src[i]);
}

// "R12" -> 12 for letter 'R' (either case); -1 when the key is not the
// letter followed by nothing but decimal digits.
long KeyNumber(const std::wstring& key, wchar_t letter) {
    // At most nine digits pass, so the value fits even a 32-bit long. Adding 32 turns an ASCII
    // capital into its small letter.
    if (key.size() < 2 || key.size() > 10 || (key[0] != letter && key[0] != wchar_t(letter + 32))) return -1;
    long n = 0;
    for (size_t i = 1; i < key.size(); ++i) {
        if (key[i] < L'0' || key[i] > L'9') return -1;
        n = n * 10 + (key[i] - L'0');
    }
    return n;
}

bool BeginsWith(const std::wstring& key, wchar_t letter) {
    return !key.empty() && (key[0] == letter || key[0] == wchar_t(letter + 32));
}

// Windows file attributes the card's disk list reports.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrArchive = 0x20;

}  // namespace

// Replaces `out` with at most `limit` bytes of the file; a longer file is cut, not refused. The
// exclusive lock makes this fail while anyone else holds a lock on the file, a shared one
// included. An empty file counts as success.
bool AzbkReadFile(const fs::path& path, std::vector<uint8_t>& out, size_t limit) {
    out.clear();
    const int fd = OpenLocked(path, O_RDONLY, LOCK_EX);
    if (fd < 0) return false;
    struct stat st {};
    ::fstat(fd, &st);
    out.resize(std::min<uint64_t>(uint64_t(st.st_size), limit));
    // Shrinks the buffer to what was really read, in case the file gave less than its size
    // promised.
    out.resize(ReadFull(fd, out.data(), out.size()));
    ::close(fd);
    return true;
}

// ------------------------------------------------------------ set-up ---

CAZBKController::CAZBKController(fs::path cardFolder, CAZBKControllerLink& link)
    : m_ini(std::make_unique<CIni>()), m_cardFolder(std::move(cardFolder)), m_link(link) {
    static const CHostNetworkSource s_host;
    m_net = &s_host;
}

CAZBKController::~CAZBKController() {
    FlushIniChanges();
    // Whatever could not be written now (the file was being rewritten by
    // the card's software) is dropped rather than written over it later.
    m_ini->RestoreContents({});
    // Closing the descriptors also releases the locks on the images and the host file.
    CloseAllDisks();
    CloseHostFile();
}

// Keeps only the pointer, so the source has to outlive its use here. Null goes back to the host's
// own adapters.
void CAZBKController::SetNetworkSource(const CAZBKNetworkSource* source) {
    static const CHostNetworkSource s_host;
    m_net = source ? source : &s_host;
}

// --------------------------------------------------------- card folder ---

fs::path CAZBKController::NormalizePath(const std::wstring& name) const {
    // An empty name yields the folder itself, which OpenLocked then refuses as not being a regular
    // file. An empty result, by contrast, means that the name was rejected.
    if (name.empty()) return m_cardFolder;
    std::wstring s = name;
    // A zero character would end the name early in the system calls, so they would see another
    // name than the one checked here.
    if (s.find(L'\0') != std::wstring::npos) return {};
    // Drive letter and leading slashes go, so "C:\DISKS\A.IMG" becomes "DISKS/A.IMG" below the
    // card folder.
    if (s.size() >= 2 && s[1] == L':') s.erase(0, 2);
    size_t start = 0;
    while (start < s.size() && (s[start] == L'\\' || s[start] == L'/')) ++start;
    s.erase(0, start);
    std::replace(s.begin(), s.end(), L'\\', L'/');
    const fs::path rel = WideToPath(s);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
    for (const auto& part : rel)
        if (part == "..") return {};
    // The name's real place, links resolved, must still lie in the folder's
    // real place.
    std::error_code ec;
    const fs::path base = fs::canonical(m_cardFolder, ec);
    if (ec) return {};
    // The weak form accepts a name whose last parts don't exist yet, which is needed for files
    // about to be created.
    const fs::path full = fs::weakly_canonical(base / rel, ec);
    if (ec) return {};
    // Compares whole components, not text: a folder "/card" must not admit "/card2/x".
    auto b = base.begin(), f = full.begin();
    for (; b != base.end(); ++b, ++f)
        if (f == full.end() || *f != *b) return {};
    return full;
}

void CAZBKController::ReloadIni() {
    // Read afresh, unless the card's software is rewriting the file just
    // now (it holds the file's lock): then what was read before stands.
    const fs::path path = m_cardFolder / kIniName;
    const int fd = OpenLocked(path, O_RDONLY, LOCK_SH);
    // The first read goes ahead even without the lock, since there is no earlier content to fall
    // back on.
    if (fd < 0 && m_ini->GetLoadState() != CIni::NotRead) return;
    m_ini->RestoreContents({});
    m_ini->SetIniFileName(path);
    m_ini->ReadIniFile();
    // Changes not yet flushed go with the old contents, so a caller that wants to keep them has to
    // flush first.
    m_iniDirty = false;
    if (fd >= 0) ::close(fd);
}

void CAZBKController::FlushIniChanges() {
    // After a failed open the store may not reflect the file, so it is not written back.
    if (!m_iniDirty || m_ini->GetLastError() == CIni::ErrOpenRead || m_ini->GetLastError() == CIni::ErrOpenWrite)
        return;
    // Never replace a file that is being written through a host-file
    // transfer: its writer would lose its text, or we ours.
    const fs::path path = m_cardFolder / kIniName;
    const int fd = OpenLocked(path, O_RDONLY, LOCK_SH);
    struct stat st {};
    // A missing file can't be locked either, but nobody can be writing it, so that case goes on
    // and FlushIni may create it.
    const bool present = ::stat(path.c_str(), &st) == 0;
    if (fd < 0 && present) return;
    if (fd >= 0) ::close(fd);
    // The flag stays set when the write fails, so the changes still count as unsaved.
    if (m_ini->FlushIni()) m_iniDirty = false;
}

std::wstring CAZBKController::IniValue(const wchar_t* section, const wchar_t* key) {
    // A missing key is added empty, as the store does on a lookup, so the
    // file shows the card's keys once it is written.
    std::wstring v;
    if (m_ini->FindValue(section, key, v)) return v;
    SetIni(section, key, L"");
    return {};
}

void CAZBKController::SetIni(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
    // Marks the store dirty only when it accepts the value; FlushIniChanges does nothing without
    // that mark.
    if (m_ini->SetValueString(section, key, value)) m_iniDirty = true;
}

// --------------------------------------------------------- power-on ---

bool CAZBKController::LoadConfig(uint8_t* mem, size_t memSize) {
    std::error_code ec;
    // Without the folder or its settings file the set-up stops here, before anything is changed in
    // card memory or in the disk table.
    if (!fs::is_directory(m_cardFolder, ec)) {
        m_link.ReportError(kNoCardFolderText);
        return false;
    }
    if (!fs::exists(m_cardFolder / kIniName, ec)) {
        m_link.ReportError(kNoIniText);
        return false;
    }
    ReloadIni();

    // Collect a section's keys first: the lookups below may add keys.
    auto section = [&](const wchar_t* name) {
        std::vector<std::pair<std::wstring, std::wstring>> keys;
        std::wstring k, v;
        for (bool ok = m_ini->GetFirstValue(name, k, v); ok; ok = m_ini->GetNextValue(k, v)) keys.emplace_back(k, v);
        return keys;
    };

    std::vector<uint8_t> data;
    // Only the section's first key is looked at. The size test has to precede the read, because
    // the limit passed to it is a subtraction that would otherwise wrap.
    const auto logo = section(L"LOGO");
    if (!logo.empty() && BeginsWith(logo[0].first, L'L') && memSize > kLogoBase &&
        AzbkReadFile(NormalizePath(logo[0].second), data, memSize - kLogoBase)) {
        StoreToCard(mem, memSize, kLogoBase, data.data(), data.size());
        // Plane A at card page 040; format 3, 128 words a line, both
        // repeats 4, a 49152-word buffer.
        m_link.WriteCardRegister(0177232, 040);
        m_link.WriteCardRegister(0177230, 063223);
    }

    for (const auto& [key, value] : section(L"ROM")) {
        const long n = KeyNumber(key, L'R');
        if (n < 0 || n > 63) continue;
        // Slots are 4 KB apart: R2 loads 8192 bytes above the base.
        const size_t at = kRomBase + size_t(n) * 4096;
        if (at >= memSize) continue;
        const fs::path path = NormalizePath(value);
        if (!AzbkReadFile(path, data, memSize - at)) {
            // A rejected name has no resolved path, so the message shows the name as configured,
            // placed under the card folder.
            const fs::path shown = path.empty() ? m_cardFolder / WideToPath(value) : path;
            m_link.ReportError(LoadStringW(IDS_CANT_OPEN_FILE) + L"'" + PathToWide(shown) + L"'");
            continue;
        }
        StoreToCard(mem, memSize, at, data.data(), data.size());
        // A short image is filled up with zeros to 8 KB, two slots. Entries load in the order of
        // the section, so where two overlap the later one wins: a 4 KB R0 clears the slot of R1,
        // and an R1 listed after it fills that slot again.
        if (data.size() < 8192) {
            const std::vector<uint8_t> zeros(8192 - data.size(), 0);
            StoreToCard(mem, memSize, at + data.size(), zeros.data(), zeros.size());
        }
    }

    // The disks: as many entries as the highest number asks for, within
    // the 256 the select command can reach.
    CloseAllDisks();
    const auto disks = section(L"DISKS");
    // The table has at least one entry, so the highest disk number that command 23 reports can't
    // go below zero. A lone D3 makes four entries, three of them empty.
    int count = 1;
    for (const auto& [key, value] : disks) {
        const long n = KeyNumber(key, L'D');
        if (n >= 0 && n < kMaxDisks) count = std::max(count, int(n) + 1);
    }
    m_disks.assign(size_t(count), AzbkDiskEntry{});
    for (const auto& [key, value] : disks) {
        const long n = KeyNumber(key, L'D');
        if (n < 0 || n >= count) continue;
        AzbkDiskEntry& d = m_disks[size_t(n)];
        // Starts afresh when a number occurs twice, so nothing of the earlier entry remains under
        // the later one.
        d = AzbkDiskEntry{};
        d.name = value;
        d.fullPath = NormalizePath(value);
        // When this fails the entry keeps its name but a size of 0. That size marks it as absent:
        // ListDisks leaves it out and SelectDisk reports an error.
        struct statx sx {};
        if (d.fullPath.empty() ||
            ::statx(AT_FDCWD, d.fullPath.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx) != 0 ||
            !S_ISREG(sx.stx_mode))
            continue;
        d.size = uint32_t(std::min<uint64_t>(sx.stx_size, 0xFFFFFFFFu));
        // Rounds up, so a last partial sector counts: 1000 bytes make 2 sectors. The 64-bit
        // minimum is taken before narrowing.
        d.sectors = uint32_t(std::min<uint64_t>((sx.stx_size + 511) / 512, 0xFFFFFFFFu));
        // Read-only like the Windows attribute: no write permission in the
        // file's mode (which binds even the superuser's programs here), or
        // none for us.
        const bool writable = (sx.stx_mode & S_IWUSR) && ::access(d.fullPath.c_str(), W_OK) == 0;
        d.attributes = kAttrArchive | (writable ? 0 : kAttrReadOnly);
        d.readOnly = uint8_t(d.attributes & kAttrReadOnly);
        // The creation time where the file system keeps one, else the last
        // change of the contents.
        const time_t t = (sx.stx_mask & STATX_BTIME) ? time_t(sx.stx_btime.tv_sec) : time_t(sx.stx_mtime.tv_sec);
        struct tm lt {};
        if (localtime_r(&t, &lt) && lt.tm_year >= 80) {
            // FAT packing, with years counted from 1980 and seconds halved. 17 May 2024 gives 44 *
            // 512 + 5 * 32 + 17 = 22705, and 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079.
            d.fatDate = uint16_t(((lt.tm_year - 80) & 127) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
            d.fatTime = uint16_t(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
        } else {
            // The format can't express years before 1980, so those dates, and failed conversions,
            // get fixed values.
            d.fatDate = 0104000;
            d.fatTime = 0177740;
        }
    }

    const auto boot = section(L"BOOT");
    m_bootDisk = -1;
    // The number in the first key's name picks the boot disk; its value is not used. Without a
    // valid key the number stays -1.
    if (!boot.empty() && BeginsWith(boot[0].first, L'D')) {
        const long n = KeyNumber(boot[0].first, L'D');
        if (n >= 0) m_bootDisk = int(std::min<long>(n, 0x7FFFFFFF));
    }

    // The host's present settings replace those read from the file. They go into the store first
    // and reach the disk in the single flush below.
    WriteNetworkSettings();
    WriteMacFromAdapter();
    FlushIniChanges();
    return true;
}

// --------------------------------------------------------- registers ---

void CAZBKController::BusReset() {
    // Clears the registers but leaves running transfers, buffers and open disks alone. The ready
    // bit is gone as well, so command 0 has to come before other commands are obeyed.
    m_status = 0;
    m_data = 0;
    m_spare[0] = m_spare[1] = 0;
}

// Only the low seven bits can be written. Each write executes the command in them, even when the
// value is the same as before, and the command has finished when this returns.
void CAZBKController::WriteStatus(uint16_t value) {
    m_status = uint16_t((m_status & ~0177u) | (value & 0177u));
    ExecuteCommand();
}

// Hands out the next word of the open transfer. With no transfer open, the data register keeps its
// value, so reading past the end repeats the last word.
uint16_t CAZBKController::ReadData() {
    if (m_read.Active()) {
        m_data = Get16(m_read.base + 2 * m_read.pos);
        ++m_read.pos;
        // The buffer's own length is tested besides the count, so a transfer can't run past its
        // buffer.
        if (--m_read.count <= 0 || m_read.pos >= m_read.words) m_read.base = nullptr;
    }
    return m_data;
}

void CAZBKController::WriteData(uint16_t value) {
    // The register keeps the word whether or not a transfer is open, because commands 1, 2 and 10
    // take their parameter from it.
    m_data = value;
    if (!m_write.Active()) return;
    // Saved because the last word of a transfer clears m_write.base, and the comparison below
    // still needs it.
    uint8_t* const base = m_write.base;
    Put16(base + 2 * m_write.pos, value);
    ++m_write.pos;
    if (--m_write.count <= 0 || m_write.pos >= m_write.words) m_write.base = nullptr;
    // Updated after each of the two words. Command 44 preloads the buffer with the current value,
    // so after the first word the high half is still the old one.
    if (base == m_writeSize.data())
        m_hostLeft = int32_t(uint32_t(Get16(m_writeSize.data())) | uint32_t(Get16(m_writeSize.data() + 2)) << 16);
}

// Points ReadData at a member buffer without copying it, so later changes to the buffer show in
// words not yet read. A null base or a count of 0 or less just ends the previous read; a larger
// count is cut to the buffer.
void CAZBKController::StartRead(uint8_t* base, size_t words, int count) {
    m_read = Transfer{};
    if (!base || count <= 0) return;
    m_read = Transfer{base, words, 0, std::min<int>(count, int(words))};
}

// The counterpart for WriteData. Words land directly in the buffer, and another command has to act
// on them afterwards.
void CAZBKController::StartWrite(uint8_t* base, size_t words, int count) {
    m_write = Transfer{};
    if (!base || count <= 0) return;
    m_write = Transfer{base, words, 0, std::min<int>(count, int(words))};
}

// ---------------------------------------------------------- commands ---

void CAZBKController::ExecuteCommand() {
    const int code = m_status & kStatusCommand;
    // Command 0 is handled before the ready test, since it is the way out of the not-ready state.
    // It closes the images, so a disk has to be selected again before sectors can move.
    if (code == 0) {
        CloseAllDisks();
        m_transferLength = 256;
        m_status = kStatusReady;
        m_read = Transfer{};
        m_write = Transfer{};
        m_lba = 0;
        return;
    }
    if (!IsReady()) {
        // Not ready: the command is ignored and its code removed from the register. The mask keeps
        // bits 15, 14, 7 and 6.
        m_status &= 0140300;
        return;
    }
    // Drops bits 15, 14 and 7 left by the previous command, so what the register shows at the end
    // belongs to this one.
    m_status &= 037500;
    m_lastCommand = code;
    // Command 13 must see the length that ListDisks set in command 9. Any command in between puts
    // it back to one sector, 256 words.
    if (code != 13) m_transferLength = 256;
    if (code == 8 && (m_status & kStatusIrqEnable)) {
        // Interrupts off: the controller stays busy until command 0.
        m_status &= uint16_t(~kStatusIrqEnable);
        m_status &= 0140300;
        return;
    }
    RunCommand(code);
    // Ready is set before the interrupt is requested, so a handler that looks at the status finds
    // the command finished.
    m_status |= kStatusReady;
    if ((code == 5 || code == 6) && (m_status & kStatusIrqEnable)) m_link.RequestInterrupt(kIrqVector);
    m_status &= 0140300;
}

void CAZBKController::RunCommand(int code) {
    switch (code) {
    case 1: SelectDisk(); break;
    case 2:
        // Sets the low half and clears the high half, so command 2 has to precede command 10.
        // Sector 70000 takes 4464 with command 2, then 1 with command 10, as 65536 + 4464 = 70000.
        m_lba = m_data;
        DiskChecks();
        break;
    case 10:
        m_lba = (m_lba & 0xFFFFu) | uint32_t(m_data) << 16;
        DiskChecks();
        break;
    case 5: ReadSector(); break;
    case 6: WriteSector(); break;
    case 7:
        if (!DiskChecks()) break;
        // This answer has only one word, so larger disks get the highest value and a flag. Command
        // 15 gives the full count in two words, low word first.
        if (m_disks[size_t(m_disk)].sectors >= 65536) {
            Put16(m_sector.data(), 0177777);
            m_status |= kStatusTooLarge;
        } else {
            Put16(m_sector.data(), m_disks[size_t(m_disk)].sectors);
        }
        StartRead(m_sector.data(), 256, 1);
        break;
    case 15:
        if (!DiskChecks()) break;
        Put32(m_sector.data(), m_disks[size_t(m_disk)].sectors);
        StartRead(m_sector.data(), 256, 2);
        break;
    case 8: break;  // interrupts already off
    case 9: ListDisks(); break;
    case 13:
        // Reads whichever buffer was noted last: the sector after a successful DiskChecks, or the
        // disk list after command 9.
        StartRead(m_saved, m_savedWords, m_transferLength);
        m_write = Transfer{};
        break;
    case 14:
        // Cleared first, so words the guest doesn't send are written as zeros. Writing a sector is
        // thus command 14, the data, then command 6.
        m_sector.fill(0);
        StartWrite(m_sector.data(), 256, m_transferLength);
        m_read = Transfer{};
        break;
    case 17:
        // Only moves the EEPROM contents into the general buffer. Command 18 hands that buffer to
        // the guest, command 19 refills it and command 20 saves it.
        if (!ReadEeprom(m_general.data())) Error();
        break;
    case 18: StartRead(m_general.data(), 256, 256); break;
    case 19:
        m_general.fill(0);
        StartWrite(m_general.data(), 256, 256);
        break;
    case 20:
        if (!WriteEeprom(m_general.data())) Error();
        break;
    case 23:
        Put16(m_sector.data(), 07000);
        Put16(m_sector.data() + 2, uint32_t(m_disks.size()) - 1);
        StartRead(m_sector.data(), 256, 2);
        break;
    case 24:
    case 29:
    case 30: break;
    case 25:
    // Freezes the time in a buffer that command 26 then reads, so all its words belong to the same
    // moment.
    case 34: TakeTime(); break;
    case 26: StartRead(m_time.data(), 14, 14); break;
    // Opens only the last seven words, the plain date and time fields, which command 28 then
    // applies through SetClock.
    case 27: StartWrite(m_time.data() + 14, 7, 7); break;
    case 28: SetClock(); break;
    case 31: m_link.RequestRestart(); break;
    // Commands 32 and 35 fill the same block, and command 33 reads it, so the answer is that of
    // whichever ran last.
    case 32: ReadNetworkSettings(m_net24); break;
    case 33: StartRead(m_net24.data(), 12, 12); break;
    case 35: ReadMac(m_net24); break;
    case 40: SetHostFile(1); break;
    case 43: SetHostFile(-1); break;
    case 41: OpenHostFile(); break;
    case 42: ReadHostBlock(); break;
    case 44:
        Put32(m_writeSize.data(), uint32_t(m_hostLeft));
        StartWrite(m_writeSize.data(), 2, 2);
        break;
    case 45: WriteHostBlock(); break;
    case 46: DriveSpace(); break;
    // Hands out the first two words of the general buffer, such as the figures left there by
    // command 46.
    case 47: StartRead(m_general.data(), 256, 2); break;
    default: Error(); break;
    }
}

// ------------------------------------------------------------- disks ---

bool CAZBKController::DiskChecks() {
    // The disk must be in the table, open, and larger than the current sector number, which counts
    // from 0. Success also makes the sector buffer the one that command 13 reads.
    if (m_disk < 0 || size_t(m_disk) >= m_disks.size() || m_disks[size_t(m_disk)].fd < 0 ||
        m_disks[size_t(m_disk)].sectors <= m_lba) {
        Error();
        return false;
    }
    m_saved = m_sector.data();
    m_savedWords = 256;
    return true;
}

void CAZBKController::CloseDisk(AzbkDiskEntry& d) {
    if (d.fd >= 0) ::close(d.fd);  // the lock goes with it
    d.fd = -1;
}

void CAZBKController::CloseAllDisks() {
    for (auto& d : m_disks) CloseDisk(d);
}

void CAZBKController::SelectDisk() {
    // The previous disk is closed first. Otherwise selecting the same image again would collide
    // with our own lock, as flock treats each open separately.
    if (m_disk >= 0 && size_t(m_disk) < m_disks.size()) CloseDisk(m_disks[size_t(m_disk)]);
    m_disk = m_data & 0377;
    if (size_t(m_disk) < m_disks.size()) {
        m_lba = 0;
        AzbkDiskEntry& d = m_disks[size_t(m_disk)];
        if (d.size != 0) {
            // A failed open leaves -1 here, which DiskChecks below reports. The same check catches
            // numbers beyond the table.
            d.fd = OpenLocked(d.fullPath, d.readOnly ? O_RDONLY : O_RDWR, LOCK_EX);
        } else {
            Error();
        }
    }
    DiskChecks();
}

// Leaves the sector in the buffer, from which command 13 passes it on. The sector number is
// widened before multiplying, so offsets beyond 4 GB don't wrap.
void CAZBKController::ReadSector() {
    if (!DiskChecks()) return;
    if (!PreadFull(m_disks[size_t(m_disk)].fd, m_sector.data(), 512, uint64_t(m_lba) * 512)) Error();
}

void CAZBKController::WriteSector() {
    if (!DiskChecks()) return;
    const AzbkDiskEntry& d = m_disks[size_t(m_disk)];
    // The read-only mark is tested first, because such an image is opened for reading only.
    if (d.readOnly || !PwriteFull(d.fd, m_sector.data(), 512, uint64_t(m_lba) * 512)) Error();
}

void CAZBKController::ListDisks() {
    m_diskList.fill(0);
    size_t n = 0;
    for (const auto& d : m_disks) {
        if (n == kDiskListRecords) break;
        // Absent disks are left out, so a record's position in the list need not be the disk's
        // number.
        if (d.size == 0 || d.fullPath.empty()) continue;
        uint8_t* r = m_diskList.data() + n * kDiskRecord;
        Put32(r, d.sectors);
        Put16(r + 4, d.fatDate);
        Put16(r + 6, d.fatTime);
        r[8] = 5;
        r[9] = uint8_t(d.attributes);
        // The name fills at most the record's 130 bytes, its zero included.
        const std::string ansi = EncodeCodePage(CodePage::CP1251, d.name, '?');
        std::memcpy(r + 10, ansi.data(), std::min<size_t>(ansi.size(), kDiskRecord - 11));
        ++n;
    }
    // The list's length and buffer are noted for command 13, which has to follow directly to get
    // them.
    m_transferLength = int(m_diskList.size() / 2);
    m_saved = m_diskList.data();
    m_savedWords = m_diskList.size() / 2;
}

// ------------------------------------------------------------ EEPROM ---

bool CAZBKController::ReadEeprom(uint8_t* buffer) {
    std::error_code ec;
    if (fs::is_directory(m_cardFolder, ec)) {
        const int fd = OpenLocked(m_cardFolder / kEepromName, O_RDONLY, LOCK_SH);
        if (fd >= 0) {
            // The contents start at the second word, since the first carries the result: 0 for
            // success, 1 for failure. A file shorter than the full size counts as a failure, and
            // whatever was read of it is wiped below.
            const size_t got = ReadFull(fd, buffer + 2, kEepromBytes);
            ::close(fd);
            if (got == kEepromBytes) {
                Put16(buffer, 0);
                return true;
            }
        }
    }
    std::memset(buffer, 0, 512);
    Put16(buffer, 1);
    return false;
}

// Takes the contents from the start of the buffer, with no result word in front as in ReadEeprom.
// A missing file is created, but a missing folder is an error.
bool CAZBKController::WriteEeprom(const uint8_t* buffer) {
    std::error_code ec;
    if (!fs::is_directory(m_cardFolder, ec)) return false;
    // Truncated only once its lock is ours.
    const int fd = OpenLocked(m_cardFolder / kEepromName, O_WRONLY | O_CREAT, LOCK_EX);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, 0) == 0 && WriteFull(fd, buffer, kEepromBytes) == kEepromBytes;
    ::close(fd);
    return ok;
}

// ------------------------------------------------------------- clock ---

void CAZBKController::TakeTime() {
    m_time.fill(0);
    // The guest's clock is the host's plus an offset that SetClock sets. If the conversion below
    // fails, the block stays all zeros.
    const time_t t = time_t(int64_t(::time(nullptr)) + m_clockOffset);
    struct tm lt {};
    if (!localtime_r(&t, &lt)) return;
    const uint32_t year = uint32_t(lt.tm_year + 1900), month = uint32_t(lt.tm_mon + 1), day = uint32_t(lt.tm_mday);
    const uint32_t y = year + 28;
    const uint32_t secs = uint32_t(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
    uint8_t* w = m_time.data();
    Put16(w + 0, (y / 32 % 4) * 040000 + month * 02000 + day * 040 + y % 32);
    // Clock ticks since midnight, high word first, at 50 and then at 60 a second. At 01:00:00 the
    // first pair holds 180000, as 2 and 48928. The largest product, 86399 * 60, fits easily in 32
    // bits.
    Put16(w + 2, (secs * 50) >> 16);
    Put16(w + 4, secs * 50);
    Put16(w + 6, (secs * 60) >> 16);
    Put16(w + 8, secs * 60);
    Put16(w + 10, ((year - 1980) % 128) * 01000 + month * 040 + day);
    Put16(w + 12, uint32_t(lt.tm_hour) * 04000 + uint32_t(lt.tm_min) * 040 + uint32_t(lt.tm_sec) / 2);
    const uint32_t tail[7] = {year, month, day, uint32_t(lt.tm_wday), uint32_t(lt.tm_hour), uint32_t(lt.tm_min),
                              uint32_t(lt.tm_sec)};
    // These seven words start at byte 14, exactly where command 27 writes and SetClock reads.
    for (int i = 0; i < 7; ++i) Put16(w + 14 + 2 * i, tail[i]);
}

void CAZBKController::SetClock() {
    const uint8_t* w = m_time.data() + 14;
    const int year = Get16(w), wday = Get16(w + 6);
    struct tm t {};
    // Years above 1900 are taken in full; smaller ones count from 2000, so 24 becomes 124, the
    // tm_year of 2024.
    t.tm_year = year > 1900 ? year - 1900 : year + 100;
    t.tm_mon = Get16(w + 2) - 1;
    t.tm_mday = Get16(w + 4);
    t.tm_hour = Get16(w + 8);
    t.tm_min = Get16(w + 10);
    t.tm_sec = Get16(w + 12);
    t.tm_wday = wday == 7 ? 0 : wday;
    t.tm_isdst = 0;
    const time_t set = ::mktime(&t);
    // A date that can't be converted leaves the clock as it was.
    if (set == time_t(-1)) return;
    // Only the difference is stored, so the host's own clock is never set and the guest's keeps
    // running with it.
    m_clockOffset = int64_t(set) - int64_t(::time(nullptr));
}

// ----------------------------------------------------------- network ---

std::wstring CAZBKController::ChosenAdapter() {
    // Without a configured adapter the first one listed is taken and passed to the link as the
    // choice. The name stays empty when the host lists none.
    std::wstring name = m_link.NetworkAdapter();
    if (name.empty()) {
        const auto list = m_net->EnumNetworkAdapters();
        if (!list.empty()) {
            name = list.front().first;
            m_link.SetNetworkAdapter(name);
        }
    }
    return name;
}

void CAZBKController::WriteNetworkSettings() {
    AzbkNetBlock b{};
    // When the query fails, the keys in the store stay as they were.
    if (!m_net->QueryHostAdapter(b, ChosenAdapter())) return;
    SetIni(L"NETWORK", L"IP", FormatIPv4(b, 0));
    SetIni(L"NETWORK", L"MASK", FormatIPv4(b, 4));
    SetIni(L"NETWORK", L"GW", FormatIPv4(b, 8));
    // Byte 12 is a DHCP flag in the block from the adapter. ReadNetworkSettings puts the NTP
    // address at the same place in the block for the guest.
    SetIni(L"NETWORK", L"DHCP", b[12] ? L"ON" : L"OFF");
    SetIni(L"NETWORK", L"DNS1", FormatIPv4(b, 16));
    SetIni(L"NETWORK", L"DNS2", FormatIPv4(b, 20));
}

void CAZBKController::WriteMacFromAdapter() {
    AzbkNetBlock b{};
    if (!m_net->QueryHostAdapterMAC(b, ChosenAdapter())) return;
    uint64_t v = 0;
    // Joins the bytes with the first one highest, so the text shows them in their usual order as
    // 12 hex digits, leading zeros kept.
    for (int i = 0; i < 6; ++i) v = v << 8 | b[size_t(i)];
    wchar_t text[16];
    std::swprintf(text, 16, L"%012llx", static_cast<unsigned long long>(v));
    SetIni(L"NETWORK", L"MAC", text);
}

void CAZBKController::ReadNetworkSettings(AzbkNetBlock& block) {
    block.fill(0);
    // Read again each time, because the guest may have edited the file through a host-file
    // transfer.
    ReloadIni();
    static const wchar_t* const keys[] = {L"IP", L"MASK", L"GW", L"NTP", L"DNS1", L"DNS2"};
    for (size_t i = 0; i < 6; ++i) {
        const std::wstring v = IniValue(L"NETWORK", keys[i]);
        // Each address takes four bytes in the order of the keys. An empty value leaves its four
        // bytes zero.
        if (!v.empty()) ParseIPv4(v, block, i * 4);
    }
    FlushIniChanges();
}

void CAZBKController::ReadMac(AzbkNetBlock& block) {
    block.fill(0);
    ReloadIni();
    const std::wstring v = IniValue(L"NETWORK", L"MAC");
    FlushIniChanges();
    // Accepts leading blanks and an optional 0x, then takes hex digits up to the first other
    // character, so the address has to be written without separators.
    size_t i = 0;
    while (i < v.size() && (v[i] == L' ' || v[i] == L'\t')) ++i;
    if (i + 1 < v.size() && v[i] == L'0' && (v[i + 1] == L'x' || v[i + 1] == L'X')) i += 2;
    uint64_t mac = 0;
    for (; i < v.size(); ++i) {
        const wchar_t c = v[i];
        int d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else break;
        mac = mac << 4 | uint64_t(d);
    }
    // Stores the low 48 bits, highest byte first. A short value is thus aligned to the right:
    // "1A2B" gives 00 00 00 00 1A 2B.
    for (int b = 0; b < 6; ++b) block[size_t(b)] = uint8_t(mac >> (8 * (5 - b)));
}

// -------------------------------------------------------- host files ---

void CAZBKController::SetHostFile(int mode) {
    // The guest has put the name into the general buffer with command 19. It is resolved and kept
    // now, because OpenHostFile overwrites that buffer with its answer. Mode 1 reads and -1
    // writes.
    m_hostPath = NormalizePath(BKToUnicodeString(m_general.data(), m_general.size()));
    m_hostMode = mode;
}

void CAZBKController::CloseHostFile() {
    if (m_hostFd >= 0) ::close(m_hostFd);
    m_hostFd = -1;
}

void CAZBKController::OpenHostFile() {
    // No name has been given yet, by command 40 or 43.
    if (m_hostMode == 0) {
        Error();
        return;
    }
    // A transfer left unfinished ends here, so its descriptor and lock
    // never pile up.
    CloseHostFile();
    m_hostLeft = 0;
    if (m_hostMode < 0) {
        // The first two words answer the open: an error code, or otherwise the size when reading
        // and 0 when writing.
        Put32(m_general.data(), 0);
        // Truncated only once the lock is ours: a disk image selected now,
        // or a file another transfer holds, is refused, never cut short.
        m_hostFd = OpenLocked(m_hostPath, O_WRONLY | O_CREAT, LOCK_EX);
        if (m_hostFd >= 0 && ::ftruncate(m_hostFd, 0) != 0) CloseHostFile();
        if (m_hostFd < 0) Put32(m_general.data(), kFileCannotOpen);
    } else {
        struct stat st {};
        // Tested apart from the open, so a missing file gets a different code from one that is
        // locked or not a regular file.
        if (!m_hostPath.empty() && ::stat(m_hostPath.c_str(), &st) == 0) {
            m_hostFd = OpenLocked(m_hostPath, O_RDONLY, LOCK_SH);
            if (m_hostFd >= 0) {
                // Capped because the count of bytes left is signed.
                const uint32_t size = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0x7FFFFFFF));
                m_hostLeft = int32_t(size);
                Put32(m_general.data(), size);
            } else {
                Put32(m_general.data(), kFileCannotOpen);
            }
        } else {
            Put32(m_general.data(), m_hostPath.empty() ? kFileCannotOpen : kFileNotFound);
        }
    }
    StartRead(m_general.data(), 256, 2);
}

// Puts the next block into the general buffer, for the guest to fetch with command 18. A file of
// 1300 bytes takes three calls, with 512, 512 and 276 bytes.
void CAZBKController::ReadHostBlock() {
    if (m_hostLeft <= 0) return;
    const size_t n = size_t(std::min<int32_t>(m_hostLeft, 512));
    const size_t got = m_hostFd >= 0 ? ReadFull(m_hostFd, m_general.data(), n) : 0;
    // Counts the bytes asked for, not those received, so a transfer comes to its end even when
    // reads fail. The last block closes the file and frees its lock.
    m_hostLeft -= int32_t(n);
    if (m_hostLeft <= 0) CloseHostFile();
    if (got < n) Error();
}

// Writes the next block from the general buffer. Command 44 must have given the size first,
// because with nothing left this returns without writing.
void CAZBKController::WriteHostBlock() {
    if (m_hostLeft <= 0) return;
    const size_t n = size_t(std::min<int32_t>(m_hostLeft, 512));
    // A file opened for reading is refused here: nothing is written and the short count raises the
    // error.
    const size_t put = (m_hostFd >= 0 && m_hostMode < 0) ? WriteFull(m_hostFd, m_general.data(), n) : 0;
    m_hostLeft -= int32_t(n);
    if (m_hostLeft <= 0) CloseHostFile();
    if (put < n) Error();
}

void CAZBKController::DriveSpace() {
    // Zeros stand as the answer when the query fails.
    Put32(m_general.data(), 0);
    struct statvfs v {};
    if (::statvfs(m_cardFolder.c_str(), &v) != 0) return;
    // Whole megabytes, capped at 65535 to fit a word: 10 GB gives 10240.
    auto mb = [](uint64_t bytes) { return uint32_t(std::min<uint64_t>(bytes >> 20, 0177777)); };
    Put16(m_general.data(), mb(uint64_t(v.f_blocks) * v.f_frsize));
    Put16(m_general.data() + 2, mb(uint64_t(v.f_bavail) * v.f_frsize));
}
