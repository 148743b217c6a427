/*
 * Recognises what kind of tape file a path holds, decodes it for its name and numbers, and writes
 * it out in a chosen format. LoadFile or SetCapture gives the entry its type and path. Decode and
 * SaveAs then take a copy of the fields with Get, load the file into a tape of their own through
 * LoadInto, and do the slow work without holding the lock. Decode locks again only to store its
 * results, and SaveName builds the target name from the name stored there.
 */
#include "shell/TapeUnit.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <new>
#include <system_error>

#include "base/BKText.h"
#include "base/FileNames.h"
#include "base/MessageBoxes.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "config/MSF.h"
#include "devices/tape/Tape.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. The bytes 10 01 00 00 (hex) give 0x110, or 272, on a host of either byte
    // order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = wchar_t(std::towlower(c));
    return s;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A RIFF file with a format chunk at byte 12 and, after it, a "data" chunk.
bool IsWaveFile(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    // Twelve bytes of file header plus the eight-byte header of the format chunk, so the chunk's
    // size lies at byte 16 and reading goes on right after it, at byte 20.
    uint8_t head[20];
    if (std::fread(head, 1, sizeof head, f.get()) != sizeof head) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 12, "fmt ", 4) != 0) return false;
    uint64_t skip = Le32(head + 16);
    for (;;) {
        // With a format chunk of 16 bytes the next chunk header is read at byte 36. Seeking past
        // the end succeeds, so a damaged size shows up as the short read below. Each pass reads
        // eight bytes more, so even chunks of size zero cannot keep the loop running.
        if (fseeko(f.get(), off_t(skip), SEEK_CUR) != 0) return false;
        uint8_t chunk[8];
        if (std::fread(chunk, 1, sizeof chunk, f.get()) != sizeof chunk) return false;
        if (std::memcmp(chunk, "data", 4) == 0) return true;
        skip = Le32(chunk + 4);
    }
}

// A state file whose block index holds the tape block.
bool IsStateFileTape(const std::filesystem::path& path) {
    CMSFManager msf;
    if (!msf.ScanFile(path) || !msf.OpenFile(path, true, true)) return false;
    MSFBlockInfo info;
    // Only whether the block is found matters here; the details put into info are not used.
    return msf.FindBlock(MSF_TAPE, kMSFNoId, info);
}

// A BK binary file in one of its three forms: the length word at byte 2
// plus the 4-byte header, plus a checksum word, or plus the 16-byte name
// and the checksum.
bool IsBinFile(const std::filesystem::path& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > 0xFFFF || size < 4) return false;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    uint8_t head[4];
    if (!f || std::fread(head, 1, 4, f.get()) != 4) return false;
    const uintmax_t length = uintmax_t(head[2] | head[3] << 8);
    // A length word of 256 matches file sizes of 260, 262 and 278 bytes. Nothing but the size is
    // compared, which makes this the weakest of the three tests.
    return size == length + 4 || size == length + 6 || size == length + 22;
}

// The BK name, trailing white space removed.
std::wstring BKName(const uint8_t (&name)[16]) {
    // The parameter is a reference to an array, so sizeof gives 16; with a plain pointer it would
    // give the pointer's size.
    std::wstring s = BKToUnicodeString(name, sizeof name);
    while (!s.empty() && std::iswspace(s.back())) s.pop_back();
    return s;
}

}  // namespace

CTapeUnit::CTapeUnit() = default;

CTapeUnit::~CTapeUnit() = default;

// The non-throwing new turns a failed allocation into a null pointer, which Decode and SaveAs both
// test before use.
std::unique_ptr<CTape> CTapeUnit::NewTape() { return std::unique_ptr<CTape>(new (std::nothrow) CTape()); }

CTapeUnit::Fields CTapeUnit::Get() const {
    // Code that needs several fields that belong together should take this copy: between two calls
    // of the single getters a decode may store new values.
    std::lock_guard<std::mutex> l(m_lock);
    return m_f;
}

int CTapeUnit::Type() const {
    std::lock_guard<std::mutex> l(m_lock);
    return m_f.type;
}

int CTapeUnit::WaveLength() const {
    std::lock_guard<std::mutex> l(m_lock);
    return m_f.waveLength;
}

bool CTapeUnit::ChecksumGood() const {
    std::lock_guard<std::mutex> l(m_lock);
    return m_f.checksumGood;
}

std::wstring CTapeUnit::Name() const {
    std::lock_guard<std::mutex> l(m_lock);
    return m_f.name;
}

std::filesystem::path CTapeUnit::Path() const {
    std::lock_guard<std::mutex> l(m_lock);
    return m_f.path;
}

void CTapeUnit::SetCapture(const std::filesystem::path& rawPath) {
    std::lock_guard<std::mutex> l(m_lock);
    // Starts from fresh fields, so no name, number or checksum result of an earlier file stays
    // with the new capture.
    m_f = Fields();
    m_f.type = TYPE_RAW;
    m_f.path = rawPath;
}

bool CTapeUnit::LoadFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    int type = TYPE_NONE;
    // The tests that look for signatures run before the size test of IsBinFile. The letters "FF"
    // of "RIFF" read as a length word are 17990, so a wave file of 17994 bytes would also pass as
    // a binary. All three read the disk before the lock is taken, so readers of the entry are not
    // held up.
    if (IsWaveFile(path)) {
        type = TYPE_WAVE;
    } else if (IsStateFileTape(path)) {
        type = TYPE_MSF;
    } else if (IsBinFile(path)) {
        type = TYPE_BINARY;
    }
    std::lock_guard<std::mutex> l(m_lock);
    m_f.name.clear();
    m_f.checksumGood = false;
    if (type == TYPE_NONE) return false;
    m_f.type = type;
    // A binary file counts as good from the start, while the other kinds stay false until Decode
    // has compared the checksums.
    m_f.checksumGood = type == TYPE_BINARY;
    m_f.address = m_f.length = m_f.time = m_f.waveLength = -1;
    m_f.path = path;
    return true;
}

// Works on a copy of the fields and touches no member, so it needs no lock. A type without a
// loader, such as TYPE_NONE, gives false.
bool CTapeUnit::LoadInto(CTape& tape, const Fields& f) {
    switch (f.type) {
        case TYPE_BINARY: {
            TapeFileInfo info;
            info.Clear();
            return tape.LoadBinFile(f.path, info);
        }
        case TYPE_WAVE: return tape.LoadWaveFile(f.path);
        case TYPE_MSF: return tape.LoadMSF(f.path, false);
        case TYPE_RAW: return tape.LoadRawFile(f.path);
        default: return false;
    }
}

bool CTapeUnit::Decode(std::vector<std::wstring>* errors) {
    auto report = [errors](const std::wstring& text) {
        if (errors) {
            errors->push_back(text);
        } else {
            ShowErrorText(text);
        }
    };
    std::unique_ptr<CTape> tape = NewTape();
    if (!tape) {
        if (errors) {
            errors->push_back(LoadStringW(IDS_OUT_OF_MEMORY));
        } else {
            ShowMessageBoxId(IDS_OUT_OF_MEMORY);
        }
        return false;
    }
    // Set before the file is loaded, so that texts reported during loading reach the list too.
    if (errors) tape->SetErrorHandler(report);
    const Fields f = Get();
    if (!LoadInto(*tape, f)) return false;
    TapeFileInfo info;
    info.Clear();
    if (!tape->DecodeTapeFile(info, false)) return false;
    const int waveLength = int(tape->GetLength());
    // A wrong checksum does not make the decode fail: the results are stored all the same, and
    // checksumGood carries the outcome.
    const bool good = tape->CalcChecksum(info) == info.checksum;
    const std::wstring name = BKName(info.name);
    // The failure paths have returned by now, so a failed decode leaves the fields alone. One lock
    // covers all the results, so a reader cannot see a new length beside an old name.
    std::lock_guard<std::mutex> l(m_lock);
    m_f.address = info.address;
    m_f.length = info.length;
    m_f.waveLength = waveLength;
    // The product is formed in 64 bits because it would overflow an int beyond 2147483 frames,
    // about 48 seconds at 44100 Hz. At that rate 441000 frames give 10000 ms.
    m_f.time = int(int64_t(waveLength) * 1000 / int64_t(tape->GetSampleRate()));
    m_f.checksumGood = good;
    m_f.name = name;
    return true;
}

std::filesystem::path CTapeUnit::SaveName(const std::filesystem::path& folder, int format) const {
    std::wstring base = Name();
    MakeSafeFileName(base);
    // An entry without a name is saved under the word the list shows for
    // it, not as a bare extension (a hidden file on this system).
    if (base.empty()) base = LoadStringW(IDS_TAPE_UNKNOWN);
    const std::filesystem::path asPath = WideToPath(base);
    const std::wstring stem = PathToWide(asPath.stem());
    const std::wstring own = PathToWide(asPath.extension());
    std::wstring ext = LoadStringW(format == FORMAT_WAV ? IDS_WAV_EXTENSION
                                   : format == FORMAT_TAP ? IDS_TAP_EXTENSION
                                                          : IDS_BIN_EXTENSION);
    // For BIN, an extension in the BK name that differs from the standard one only in case keeps
    // its own spelling. Otherwise the name's extension is replaced by that of the format.
    if (format == FORMAT_BIN && Lower(own) == Lower(ext)) ext = own;
    std::error_code ec;
    std::filesystem::path candidate = folder / WideToPath(stem + ext);
    // An error while looking counts as a taken name, so a folder that cannot be examined ends with
    // the empty path. The plain name is tried first, then (1) up to (10000).
    for (int n = 1; std::filesystem::exists(candidate, ec) || ec; ++n) {
        // Every name up to the last candidate is taken: nothing is
        // overwritten, the save fails.
        if (n > kMaxSaveIndex) return {};
        candidate = folder / WideToPath(stem + L"(" + std::to_wstring(n) + L")" + ext);
    }
    return candidate;
}

bool CTapeUnit::SaveAs(const std::filesystem::path& folder, int format) {
    if (format < FORMAT_BIN || format > FORMAT_TAP) return false;
    const Fields f = Get();
    if (f.type < TYPE_BINARY || f.type > TYPE_RAW) return false;
    const std::filesystem::path target = SaveName(folder, format);
    if (target.empty()) return false;
    // Works because the matching types and formats share their numbers: 0 for binary, 1 for wave,
    // 2 for state file. TYPE_RAW is 3, equals no format and is therefore converted in every case.
    // A plain copy keeps the form of the source, so useLongBinFormat has no effect on it.
    if (f.type == format) {
        std::error_code ec;
        std::filesystem::copy_file(f.path, target, std::filesystem::copy_options::overwrite_existing, ec);
        return !ec;
    }
    std::unique_ptr<CTape> tape = NewTape();
    if (!tape) {
        // Memory short: the user is told, and nothing was saved.
        ShowMessageBoxId(IDS_OUT_OF_MEMORY);
        return false;
    }
    if (!LoadInto(*tape, f)) return false;
    switch (format) {
        case FORMAT_BIN: {
            TapeFileInfo info;
            info.Clear();
            // A BIN file needs the decoded header, so the signal is decoded first; the other two
            // formats are written from the tape as loaded.
            return tape->DecodeTapeFile(info, false) && tape->SaveBinFile(target, info, g_Config.useLongBinFormat);
        }
        case FORMAT_WAV: return tape->SaveWaveFile(target);
        default: return tape->SaveMSF(target);
    }
}
