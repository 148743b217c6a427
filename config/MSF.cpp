/*
 * Stores and loads a container file made of a 12-byte header and a chain of typed blocks. Loading
 * walks the block headers once into m_index; a getter then looks its block up there, seeks to it,
 * compares the header with the index and reads the data. Saving appends one block per setter call
 * to a temporary file, which CloseFile renames over the target. A non-empty m_tempPath tells a
 * save from a load, and m_saveFailed, once set by a failed write, makes CloseFile drop the
 * temporary file. The same field-listing functions serve both directions, so the two layouts
 * cannot drift apart.
 */
#include "config/MSF.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "base/FileIO.h"
#include "config/Config.h"
#include "config/Ini.h"
#include "config/LZW.h"
#include "base/StringTable.h"

namespace {

// Type and size take 4 bytes each, 8 in all; the long form adds three more 4-byte fields, 8 + 3 *
// 4 = 20.
constexpr uint32_t kShortHeader = 8;
constexpr uint32_t kLongHeader = 20;
constexpr uint32_t kDibHeader = 40;

// Built byte by byte, so the result does not depend on the host's byte order: 0C 00 00 00 gives
// 12. The casts come before the shifts because a plain int could overflow into its sign bit.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// The 16-bit codes need these only on a big-endian host.
[[maybe_unused]] uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The reverse of Le32, low byte first: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
[[maybe_unused]] void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The file's 12-byte header.
void FileHeaderFields(CStateArchive& ar, MSFHeader& h) {
    // The order of the arguments is the order in the file, for LoadFields and SaveFields alike.
    ar.Value(h.marker, h.version, h.reserved);
}

// A block header: type and size, and in the long form the id, the flags and
// the unpacked length (the long form is decided by the type just read).
void BlockHeaderFields(CStateArchive& ar, MSFBlockInfo& b) {
    ar.Value(b.type, b.size);
    if (b.IsLong()) {
        ar.Value(b.id, b.flags, b.unpackedLength);
    }
}

// The 40 bytes of a bitmap header as the file stores them.
void DibHeaderFields(CStateArchive& ar, BitmapInfoHeader& h) {
    ar.Value(h.biSize, h.biWidth, h.biHeight, h.biPlanes, h.biBitCount, h.biCompression, h.biSizeImage);
    ar.Value(h.biXPelsPerMeter, h.biYPelsPerMeter, h.biClrUsed, h.biClrImportant);
}

// The platform data record: the configuration index, the entry count and
// the entries. The reader sizes the entry list from the block first.
void PlatformDataFields(CStateArchive& ar, MSFPlatformData& d) {
    ar.Value(d.configIndex);
    // When saving, count is the list's size and the check below holds trivially. When loading,
    // Value replaces it with the file's number, which must equal the size the caller gave the list
    // beforehand.
    uint32_t count = uint32_t(d.entries.size());
    ar.Value(count);
    ar.Check(count == d.entries.size());
    for (MSFPlatformEntry& e : d.entries) {
        ar.Value(e.deviceId, e.blockId);
    }
}

// The codes as the file stores them, little-endian 16-bit.
std::vector<uint8_t> CodesToBytes(const std::vector<uint16_t>& codes) {
    std::vector<uint8_t> out(codes.size() * 2);
    // On a little-endian host the codes already lie in memory as the file wants them, so one copy
    // does. The empty case is skipped because data() may then be null, which memcpy does not
    // allow.
    if constexpr (std::endian::native == std::endian::little) {
        if (!codes.empty()) std::memcpy(out.data(), codes.data(), out.size());
    } else {
        for (size_t i = 0; i < codes.size(); ++i) Put16(&out[2 * i], codes[i]);
    }
    return out;
}

std::wstring Format(std::wstring text, const std::wstring& name) {
    // Replaces the first %s and no later one; a text without it comes back unchanged, so messages
    // that name no block can pass through here too.
    const auto at = text.find(L"%s");
    if (at != std::wstring::npos) text.replace(at, 2, name);
    return text;
}

// A name for the file a save is written into, beside its target.
std::filesystem::path TempPathFor(const std::filesystem::path& target, unsigned attempt) {
    // The process id keeps two processes apart and the shared counter keeps two saves of one
    // process apart. For the target a.msf in process 12 the first name is .a.msf.12.0.0.tmp. It
    // stays in the target's folder so that the final rename does not cross file systems.
    static std::atomic<unsigned> counter{0};
    std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1)) + "." + std::to_string(attempt) + ".tmp";
    return target.parent_path() / name;
}

}  // namespace

// --- DibPicture ---

size_t DibPicture::Stride() const {
    const auto& h = header;
    // Zero stands for a width or depth that cannot be handled. It makes ImageSize zero as well,
    // which the preview reader and writer both refuse.
    if (h.biWidth <= 0) return 0;
    switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return 0;
    }
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes. The 64-bit product keeps a large width from wrapping.
    return ((uint64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
}

size_t DibPicture::ImageSize() const {
    // A negative height means rows stored top-down, so its magnitude counts. It is widened before
    // the sign is turned, since the lowest 32-bit value has no positive counterpart in 32 bits.
    const int64_t rows = header.biHeight < 0 ? -int64_t(header.biHeight) : int64_t(header.biHeight);
    return Stride() * size_t(rows);
}

// --- CMSFManager ---

CMSFManager::CMSFManager() = default;

// Destroying the manager during a save completes it: the file goes into place unless a write
// failed. Call CloseFile directly when the outcome matters, as a destructor cannot return it.
CMSFManager::~CMSFManager() { CloseFile(); }

std::unique_ptr<CMSFManager> NewMSFManager() { return std::make_unique<CMSFManager>(); }

std::wstring CMSFManager::BlockName(uint32_t type) {
    // Indexed by the low byte of the type, so the order of the entries matters. Types that differ
    // in the upper bits alone share a name; the tape type is compared whole before the table is
    // used, and a low byte past the end gives an empty name.
    static const unsigned kNames[] = {
        IDS_BLOCK_BASE_MEMORY,     IDS_BLOCK_CPU_REGISTERS, IDS_BLOCK_PREVIEW,          IDS_BLOCK_EXT_16KB_MEMORY,
        IDS_BLOCK_EXT_32KB_MEMORY, IDS_BLOCK_PLATFORM_DATA, IDS_BLOCK_SYSTEM_REGISTERS, IDS_BLOCK_MEMORY_MAP_MANAGER,
        IDS_BLOCK_BASE_MEMORY_11,  IDS_BLOCK_SMK512_MEMORY, IDS_BLOCK_CONFIG,           IDS_BLOCK_FRAME_DATA,
        IDS_BLOCK_CUSTOM_DATA};
    if (type == MSF_TAPE) return LoadStringW(IDS_BLOCK_TAPE);
    const unsigned low = type & 0xFF;
    if (low < std::size(kNames)) return LoadStringW(kNames[low]);
    return std::wstring();
}

// Reports a failure but leaves the save state alone; FailSave does both. With quiet set, neither
// m_lastError nor the callback is touched. After several calls m_lastError holds the last message.
void CMSFManager::Fail(unsigned id, uint32_t type, bool quiet) {
    if (quiet) return;
    m_lastError = Format(LoadStringW(id), BlockName(type));
    if (m_onError) m_onError(m_lastError);
}

// Marks the whole save as lost, since a file lacking one block must not replace the old one. The
// constant false lets a setter return this call directly.
bool CMSFManager::FailSave(unsigned id, uint32_t type) {
    m_saveFailed = true;
    Fail(id, type);
    return false;
}

// Closing comes first, so a save still in progress is put in place or dropped before its paths are
// overwritten by the new open.
bool CMSFManager::OpenFile(const std::filesystem::path& path, bool load, bool quiet) {
    CloseFile();
    m_mode = load ? 1 : 0;
    return load ? OpenForLoad(path, quiet) : OpenForSave(path, quiet);
}

// Checks the file header and the chain of block headers without reporting errors; block data is
// not read. The index is gone again on return, so OpenFile is needed before a getter can be used.
bool CMSFManager::ScanFile(const std::filesystem::path& path) {
    CloseFile();
    m_mode = 1;
    const bool ok = OpenForLoad(path, true);
    CloseFile();
    return ok;
}

bool CMSFManager::OpenForLoad(const std::filesystem::path& path, bool quiet) {
    // Only a regular file: a FIFO under the name would block the open.
    m_file = OpenRegularFileStream(path);
    // The check is made on the opened descriptor, so it describes the very file being read even if
    // the name now points elsewhere. The size it yields becomes m_fileLength, against which the
    // readers test block ends before they allocate.
    struct stat st {};
    if (m_file && (::fstat(::fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_file) {
        Fail(IDS_MSF_OPEN_ERROR, 0, quiet);
        return false;
    }
    m_fileLength = uint64_t(st.st_size);

    // Closing also clears m_index, so a refused file leaves no half-built index behind.
    auto refuse = [&](unsigned id) {
        Fail(id, 0, quiet);
        CloseFile();
        return false;
    };

    uint8_t head[12];
    if (std::fread(head, 1, sizeof head, m_file) != sizeof head) return refuse(IDS_MSF_READ_HEADER);
    // The fields are decoded from the bytes before the marker and version are judged. Versions
    // older than kMSFVersion pass; a newer one is refused.
    LoadFields(head, [&](CStateArchive& ar) { FileHeaderFields(ar, m_header); });
    if (m_header.marker != kMSFMarker) return refuse(IDS_MSF_NOT_MSF);
    if (m_header.version > kMSFVersion) return refuse(IDS_MSF_BAD_VERSION);

    // Walk the block headers. A block may run past the end of the file (its
    // read fails later); a header cut short in its long part, or a size that
    // does not even cover the header (which would send the walk back onto
    // itself), breaks the structure.
    uint64_t offset = 12;
    // The first test keeps the unsigned subtraction from wrapping once a block reaches past the
    // end: in a 30-byte file a block at 12 with size 100 moves offset to 112 and ends the walk. A
    // tail of fewer than 8 bytes is ignored.
    while (offset < m_fileLength && m_fileLength - offset >= kShortHeader) {
        uint8_t h[kLongHeader];
        if (::fseeko(m_file, off_t(offset), SEEK_SET) != 0) return refuse(IDS_MSF_BROKEN);
        if (std::fread(h, 1, kShortHeader, m_file) != kShortHeader) break;
        MSFBlockInfo info;
        info.offset = offset;
        // The type is decoded by hand ahead of the other fields because it decides whether 12 more
        // header bytes must be read before LoadFields can run.
        info.type = Le32(h);
        if (info.IsLong() &&
            std::fread(h + kShortHeader, 1, kLongHeader - kShortHeader, m_file) != kLongHeader - kShortHeader)
            return refuse(IDS_MSF_BROKEN);
        LoadFields(std::span<const uint8_t>(h, info.HeaderLength()),
                   [&](CStateArchive& ar) { BlockHeaderFields(ar, info); });
        // The readers subtract HeaderLength from size without testing it again, so this check must
        // stay. The block limit bounds the index when a file consists of many tiny blocks.
        if (info.size < info.HeaderLength() || m_index.size() >= kMSFMaxBlocks) return refuse(IDS_MSF_BROKEN);
        m_index.push_back(info);
        offset += info.size;
    }
    return true;
}

bool CMSFManager::OpenForSave(const std::filesystem::path& path, bool quiet) {
    // Write beside the real file (through a link to where it points) and
    // rename over it at the end.
    std::error_code ec;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(path, ec)) {
        auto real = std::filesystem::weakly_canonical(path, ec);
        if (!ec) target = real;
    }
    // A file that may not be written is not replaced either, and only a
    // regular file is ever replaced (never a device or a folder).
    struct stat old {};
    // When stat fails the target counts as new: no mode is copied later, and the temporary file is
    // simply renamed to that name.
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
        Fail(IDS_MSF_OPEN_ERROR, 0, quiet);
        return false;
    }
    int fd = -1;
    // O_EXCL refuses a name already in use, so a temporary file left by another run is not
    // overwritten. Another name is tried after EEXIST alone; a different error, such as a folder
    // without write permission, would only repeat.
    for (unsigned attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        m_tempPath = TempPathFor(target, attempt);
        fd = ::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // Must be emptied on failure, because a non-empty path means a save is under way.
        m_tempPath.clear();
        Fail(IDS_MSF_OPEN_ERROR, 0, quiet);
        return false;
    }
    // The rename brings the temporary file's mode with it, so the old file's permission bits are
    // copied over first. A new file keeps 0666 less the umask.
    if (exists) ::fchmod(fd, old.st_mode & 07777);
    // From here on the stream owns the descriptor and fclose closes it; only when fdopen fails
    // must it be closed by hand.
    m_file = ::fdopen(fd, "w+b");
    if (!m_file) {
        ::close(fd);
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        Fail(IDS_MSF_OPEN_ERROR, 0, quiet);
        return false;
    }
    m_targetPath = target;
    m_saveFailed = false;

    const auto head = SaveFields([&](CStateArchive& ar) { FileHeaderFields(ar, m_header); });
    if (std::fwrite(head.data(), 1, head.size(), m_file) != head.size()) {
        // Set before CloseFile, which then deletes the temporary file and leaves the target as it
        // was.
        m_saveFailed = true;
        Fail(IDS_MSF_WRITE_HEADER, 0, quiet);
        CloseFile();
        return false;
    }
    return true;
}

// Returns false only when a save did not reach its target; closing a loaded file, or nothing at
// all, gives true. Until the rename, the old file stays intact under its name.
bool CMSFManager::CloseFile() {
    bool ok = true;
    if (m_file && !m_tempPath.empty()) {
        // A save: flush it to the disk and put it in place, or drop it.
        bool written = !m_saveFailed && std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
        // fclose stands on the left so that it runs even when written is already false; otherwise
        // the stream would leak. Its result counts because closing can still report a write error.
        written = std::fclose(m_file) == 0 && written;
        m_file = nullptr;
        // The rename comes after fsync and fclose, so the name does not move to the new file
        // before its data has been flushed. On one file system it replaces the old file in a
        // single step.
        if (written && std::rename(m_tempPath.c_str(), m_targetPath.c_str()) == 0) {
            m_tempPath.clear();
        } else {
            // An earlier write failure has already been reported, and its more exact message in
            // m_lastError is kept.
            if (!m_saveFailed) Fail(IDS_MSF_OPEN_ERROR);
            ::unlink(m_tempPath.c_str());
            m_tempPath.clear();
            ok = false;
        }
    } else if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // Cleared after loads and saves alike. With an empty index the getters find nothing until the
    // next load.
    m_index.clear();
    m_fileLength = 0;
    m_saveFailed = false;
    return ok;
}

// --- reading ---

bool CMSFManager::FindBlock(uint32_t type, uint32_t id, MSFBlockInfo& info) const {
    // Only long headers carry an id, so asking for one in a short type finds nothing. kMSFNoId
    // accepts whatever id is there. Of several matching blocks the first in the file wins, and
    // info stays untouched when none matches.
    if (id != kMSFNoId && !(type & kMSFLongHeader)) return false;
    for (const auto& e : m_index) {
        if (e.type == type && (id == kMSFNoId || e.id == id)) {
            info = e;
            return true;
        }
    }
    return false;
}

// Adds the error message to FindBlock. During a save the lookup is refused too and reported as a
// missing block.
bool CMSFManager::FindTyped(uint32_t type, uint32_t id, MSFBlockInfo& info) {
    if (m_file && m_tempPath.empty() && FindBlock(type, id, info)) return true;
    Fail(IDS_MSF_BLOCK_NOT_FOUND, type);
    return false;
}

// On success the stream stands at the first byte behind the header. The getters rely on this, as
// ReadData reads from the current position and does not seek.
bool CMSFManager::SeekToBlock(const MSFBlockInfo& info) {
    if (!m_file || ::fseeko(m_file, off_t(info.offset), SEEK_SET) != 0) {
        Fail(IDS_MSF_SEEK_ERROR);
        Fail(IDS_MSF_BLOCK_HEADER_READ, info.type);
        return false;
    }
    if (!ReadBlockHeader(info)) {
        Fail(IDS_MSF_BLOCK_HEADER_READ, info.type);
        return false;
    }
    return true;
}

bool CMSFManager::ReadBlockHeader(const MSFBlockInfo& info) {
    if (!m_file || ::fseeko(m_file, off_t(info.offset), SEEK_SET) != 0) return false;
    uint8_t h[kLongHeader];
    const uint32_t n = info.HeaderLength();
    if (std::fread(h, 1, n, m_file) != n) return false;
    // Starting from a copy makes the members the header does not hold, such as offset, compare
    // equal. A difference in the rest means the file has changed since it was indexed.
    MSFBlockInfo stored = info;
    return LoadFields(std::span<const uint8_t>(h, n), [&](CStateArchive& ar) { BlockHeaderFields(ar, stored); }) &&
           stored == info;
}

// Reads `length` bytes of the block's data; the block must hold them and
// lie within the file, which is checked before anything is read.
bool CMSFManager::ReadData(const MSFBlockInfo& info, void* dst, size_t length) {
    // Used for the bounds test only. A getter that reads in pieces continues with fread directly,
    // since a second call here would measure from the start of the data again.
    const uint64_t start = info.offset + info.HeaderLength();
    if (length > info.size - info.HeaderLength() || start + length > m_fileLength ||
        (length && std::fread(dst, 1, length, m_file) != length)) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    return true;
}

// The codes of a packed block: (size - header) / 2 of them.
bool CMSFManager::ReadCodes(const MSFBlockInfo& info, std::vector<uint16_t>& codes) {
    const uint64_t bytes = info.size - info.HeaderLength();
    // Tested before the resize, so a false size cannot ask for more memory than the file's own
    // length justifies.
    if (info.offset + info.size > m_fileLength) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    // An odd last byte is left out: a long block of size 27 has 7 data bytes and gives 3 codes.
    codes.resize(bytes / 2);
    if (!ReadData(info, codes.data(), codes.size() * 2)) return false;
    if constexpr (std::endian::native != std::endian::little) {
        for (auto& c : codes) c = Le16(reinterpret_cast<const uint8_t*>(&c));
    }
    return true;
}

bool CMSFManager::GetBlockPlatformData(MSFPlatformData& data) {
    MSFBlockInfo info;
    if (!FindTyped(MSF_PLATFORM_DATA, kMSFNoId, info) || !SeekToBlock(info)) return false;
    uint8_t head[8];
    if (!ReadData(info, head, sizeof head)) return false;
    const uint64_t count = Le32(head + 4);
    // Header, index with count, and the entries take 8 bytes per unit: 3 entries need 8 * (3 + 2)
    // = 40. The 64-bit arithmetic keeps a huge count from wrapping into a matching size, and the
    // file length is checked before memory is taken.
    if (uint64_t(info.size) != 8 * (count + 2) || info.offset + info.size > m_fileLength) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    std::vector<uint8_t> raw;
    MSFPlatformData read;
    try {
        raw.resize(8 + count * 8);
        // PlatformDataFields compares the stored count with this size, so the list must have its
        // full length before the fields are loaded.
        read.entries.resize(count);
    } catch (const std::bad_alloc&) {
        Fail(IDS_OUT_OF_MEMORY);
        return false;
    }
    // These 8 bytes have already been consumed from the stream; they are put back in front so that
    // the record can be decoded as a whole.
    std::memcpy(raw.data(), head, sizeof head);
    if (count && std::fread(raw.data() + 8, 1, raw.size() - 8, m_file) != raw.size() - 8) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    LoadFields(raw, [&](CStateArchive& ar) { PlatformDataFields(ar, read); });
    // The caller's record changes only after the whole block has been read; the preview and
    // configuration readers hand over their results the same way.
    data = std::move(read);
    return true;
}

bool CMSFManager::GetBlockPreview(DibPicture& picture) {
    MSFBlockInfo info;
    // The short form holds plain pixels and is preferred when present. FindBlock looks for it
    // silently, so that an error is reported only if the long, packed form is missing too.
    const bool old = FindBlock(MSF_PREVIEW, kMSFNoId, info);
    if (!old && !FindTyped(MSF_PREVIEW | kMSFLongHeader, kMSFNoId, info)) return false;
    if (!SeekToBlock(info)) return false;
    uint8_t raw[kDibHeader];
    if (!ReadData(info, raw, sizeof raw)) return false;

    DibPicture pic;
    LoadFields(raw, [&](CStateArchive& ar) { DibHeaderFields(ar, pic.header); });
    const auto& h = pic.header;
    // Zero here covers a width of zero or less, a height of zero and an unsupported depth at once,
    // so the test below needs no separate cases for them.
    const size_t image = pic.ImageSize();
    // What the platform would refuse to make a bitmap of, and what no
    // preview of a BK screen can be.
    if (h.biSize != kDibHeader || h.biPlanes != 1 || (h.biCompression != 0 && h.biCompression != 3) ||
        h.biWidth > kMSFMaxPreviewSide || h.biHeight > kMSFMaxPreviewSide || h.biHeight < -kMSFMaxPreviewSide ||
        image == 0 || image > kMSFMaxPreviewBytes) {
        Fail(IDS_MSF_PREVIEW_CREATE);
        return false;
    }

    // Pixels or codes start behind both headers: at byte 48 of a short block and at byte 60 of a
    // long one.
    const uint32_t dataStart = info.HeaderLength() + kDibHeader;
    if (old) {
        // The pixels follow unpacked.
        if (info.size < dataStart || image > info.size - dataStart || info.offset + dataStart + image > m_fileLength) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
        pic.pixels.resize(image);
        if (std::fread(pic.pixels.data(), 1, image, m_file) != image) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
    } else {
        if (info.size < dataStart || info.offset + info.size > m_fileLength) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
        std::vector<uint16_t> codes((info.size - dataStart) / 2);
        // Compares what the codes can yield at most with what the picture needs, before the pixels
        // are allocated: 20 codes give at most 20 * 21 / 2 = 210 bytes, so a 320-byte image is
        // refused here.
        if (LzwMaxUnpackedSize(codes.size()) < image ||
            (!codes.empty() && std::fread(codes.data(), 2, codes.size(), m_file) != codes.size())) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
        if constexpr (std::endian::native != std::endian::little) {
            for (auto& c : codes) c = Le16(reinterpret_cast<const uint8_t*>(&c));
        }
        // The size comes from the bitmap header, not from the block's unpackedLength. The codes
        // must fill it exactly, as LzwUnpack answers Short or Overflow otherwise.
        pic.pixels.resize(image);
        if (::LzwUnpack(pic.pixels, codes) != LzwStatus::Ok) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
    }
    picture = std::move(pic);
    return true;
}

bool CMSFManager::GetBlockConfig(std::vector<uint8_t>& text) {
    MSFBlockInfo info;
    const bool old = FindBlock(MSF_CONFIG, kMSFNoId, info);
    if (!old && !FindTyped(MSF_CONFIG | kMSFLongHeader, kMSFNoId, info)) return false;
    if (!SeekToBlock(info)) return false;
    std::vector<uint8_t> out;
    if (old) {
        // A short block has no length field, so the text is whatever follows the 8-byte header.
        const size_t length = info.size - kShortHeader;
        if (length > kMSFMaxConfigBytes || info.offset + info.size > m_fileLength) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
        out.resize(length);
        if (!ReadData(info, out.data(), length)) return false;
    } else {
        std::vector<uint16_t> codes;
        if (!ReadCodes(info, codes)) return false;
        // The codes do not tell where the text ends, so the length comes from the block header. It
        // is held against the fixed limit and against what the codes can yield before memory is
        // taken for it.
        const size_t length = info.unpackedLength;
        if (length > kMSFMaxConfigBytes || LzwMaxUnpackedSize(codes.size()) < length) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
        out.resize(length);
        if (::LzwUnpack(out, codes) != LzwStatus::Ok) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
    }
    text = std::move(out);
    return true;
}

// The store is touched only once the complete text has been read and unpacked; after that its own
// result is returned.
bool CMSFManager::GetBlockConfig(CIni& store) {
    std::vector<uint8_t> text;
    if (!GetBlockConfig(text)) return false;
    return store.LoadFromMemory(text.data(), text.size());
}

// The field order, entries first and then the value, must match SetBlockMemMap. The caller fixes
// the number of entries through the span; the file stores no count.
bool CMSFManager::GetBlockMemMap(uint32_t id, std::span<MSFMemMapEntry> entries, uint32_t& value) {
    return MemMapBlock(id, [&](CStateArchive& ar) {
        for (MSFMemMapEntry& e : entries) MemMapEntryFields(ar, e);
        ar.Value(value);
    });
}

bool CMSFManager::ReadMemMap(uint32_t id, std::span<uint8_t> payload) {
    MSFBlockInfo info;
    if (!FindTyped(MSF_MEMORY_MAP | kMSFLongHeader, id, info) || !SeekToBlock(info)) return false;
    // Demands an exact match, because a block with more or fewer entries than expected would put
    // the trailing value in the wrong place.
    if (info.size != kLongHeader + uint64_t(payload.size())) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    return ReadData(info, payload.data(), payload.size());
}

bool CMSFManager::GetBlockTape(uint8_t* buffer, size_t capacity, uint32_t& value, size_t& length) {
    MSFBlockInfo info;
    if (!FindTyped(MSF_TAPE, kMSFNoId, info) || !SeekToBlock(info)) return false;
    // 8 header bytes and the 4-byte value come before the tape data; without this test the
    // subtraction of 12 below would wrap for a smaller block.
    if (info.size < 12) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    uint8_t head[4];
    if (!ReadData(info, head, sizeof head)) return false;
    value = Le32(head);
    length = info.size - 12;
    // Allows two calls: with a null buffer the caller learns the value and the length, allocates,
    // and calls again for the data. Both outputs are already set if the second part fails.
    if (!buffer) return true;
    if (capacity < length || info.offset + info.size > m_fileLength ||
        (length && std::fread(buffer, 1, length, m_file) != length)) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    return true;
}

bool CMSFManager::GetBlockData(uint32_t type, uint32_t id, std::span<uint8_t> buffer) {
    MSFBlockInfo info;
    if (!FindTyped(type, id, info) || !SeekToBlock(info)) return false;
    const uint64_t header = info.HeaderLength();
    // The flag decides how the data is read, so the caller need not know whether it was packed. In
    // both forms the buffer must have exactly the unpacked size; a failed unpack may already have
    // overwritten it.
    if (info.IsLong() && (info.flags & kMSFFlagPacked)) {
        std::vector<uint16_t> codes;
        if (!ReadCodes(info, codes)) return false;
        if (::LzwUnpack(buffer, codes) != LzwStatus::Ok) {
            Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
            return false;
        }
        return true;
    }
    if (info.size != header + buffer.size()) {
        Fail(IDS_MSF_BLOCK_DATA_READ, info.type);
        return false;
    }
    return ReadData(info, buffer.data(), buffer.size());
}

// --- writing ---

bool CMSFManager::WriteBlock(uint32_t type, uint32_t id, uint32_t flags, uint32_t unpackedLength,
                             std::span<const std::span<const uint8_t>> parts) {
    // The type alone selects the header form. For a short one BlockHeaderFields leaves out id,
    // flags and unpackedLength, so the values passed for them have no effect.
    const bool isLong = (type & kMSFLongHeader) != 0;
    const uint32_t header = isLong ? kLongHeader : kShortHeader;
    uint64_t size = header;
    for (const auto& p : parts) size += p.size();
    // The sum is kept in 64 bits so that a block too big for the 32-bit size field is noticed
    // instead of wrapping. An empty m_tempPath means no save is open.
    if (!m_file || m_tempPath.empty() || size > 0xFFFFFFFFu) return FailSave(IDS_MSF_BLOCK_HEADER_WRITE, type);

    MSFBlockInfo block;
    block.type = type;
    block.size = uint32_t(size);
    block.id = id;
    block.flags = flags;
    block.unpackedLength = unpackedLength;
    const auto h = SaveFields([&](CStateArchive& ar) { BlockHeaderFields(ar, block); });
    if (std::fwrite(h.data(), 1, h.size(), m_file) != h.size()) return FailSave(IDS_MSF_BLOCK_HEADER_WRITE, type);
    // The parts go out one after another, which spares callers from joining a small head and large
    // data. A failure midway leaves a torn block, but only in the temporary file, which CloseFile
    // then deletes.
    for (const auto& p : parts) {
        if (!p.empty() && std::fwrite(p.data(), 1, p.size(), m_file) != p.size())
            return FailSave(IDS_MSF_BLOCK_DATA_WRITE, type);
    }
    return true;
}

bool CMSFManager::SetBlockPlatformData(const MSFPlatformData& data) {
    std::vector<uint8_t> raw;
    try {
        // The field functions take references they could also write through when loading, so a
        // const record has to be copied first.
        MSFPlatformData copy = data;
        raw = SaveFields([&](CStateArchive& ar) { PlatformDataFields(ar, copy); });
    } catch (const std::bad_alloc&) {
        m_saveFailed = true;
        Fail(IDS_OUT_OF_MEMORY);
        return false;
    }
    const std::span<const uint8_t> parts[] = {raw};
    return WriteBlock(MSF_PLATFORM_DATA, kMSFNoId, 0, 0, parts);
}

bool CMSFManager::SetBlockPreview(const DibPicture& picture) {
    const size_t image = picture.ImageSize();
    const auto& h = picture.header;
    // The pixel buffer must match the header's geometry exactly, because GetBlockPreview derives
    // the unpacked size from that header alone.
    if (h.biSize != kDibHeader || h.biPlanes != 1 || image == 0 || picture.pixels.size() != image ||
        image > 0xFFFFFFFFu) {
        m_saveFailed = true;
        Fail(IDS_MSF_PREVIEW_FORMAT);
        return false;
    }
    // A copy, so that biSizeImage can be set to the computed size without changing the caller's
    // picture.
    BitmapInfoHeader stored = h;
    stored.biSizeImage = uint32_t(image);
    const auto raw = SaveFields([&](CStateArchive& ar) { DibHeaderFields(ar, stored); });
    std::vector<uint16_t> codes;
    ::LzwPack(picture.pixels, codes);
    const auto bytes = CodesToBytes(codes);
    const std::span<const uint8_t> parts[] = {raw, bytes};
    return WriteBlock(MSF_PREVIEW | kMSFLongHeader, kMSFNoId, kMSFFlagPacked, uint32_t(image), parts);
}

bool CMSFManager::SetBlockConfig(std::span<const uint8_t> text) {
    // Refused here so that the conversion of the size to 32 bits below loses nothing;
    // GetBlockConfig depends on that length.
    if (text.size() > 0xFFFFFFFFu) return FailSave(IDS_MSF_BLOCK_HEADER_WRITE, MSF_CONFIG | kMSFLongHeader);
    std::vector<uint16_t> codes;
    ::LzwPack(text, codes);
    const auto bytes = CodesToBytes(codes);
    const std::span<const uint8_t> parts[] = {bytes};
    return WriteBlock(MSF_CONFIG | kMSFLongHeader, kMSFNoId, kMSFFlagPacked, uint32_t(text.size()), parts);
}

bool CMSFManager::SetBlockConfig(CIni& store) {
    std::vector<uint8_t> text;
    const size_t length = store.StoreToMemory(text);
    // The smaller of the two lengths keeps the span inside the vector whatever length was
    // reported.
    return SetBlockConfig(std::span<const uint8_t>(text.data(), std::min(length, text.size())));
}

bool CMSFManager::SetBlockConfig() {
    std::vector<uint8_t> text;
    size_t length = 0;
    try {
        length = g_Config.SaveConfigToMemory(text);
    } catch (const std::bad_alloc&) {
        // Running out of memory also spoils the save, so the old file is not replaced by one
        // without its configuration.
        m_saveFailed = true;
        Fail(IDS_OUT_OF_MEMORY);
        return false;
    }
    return SetBlockConfig(std::span<const uint8_t>(text.data(), std::min(length, text.size())));
}

bool CMSFManager::GetBlockConfig() {
    std::vector<uint8_t> text;
    if (!GetBlockConfig(text)) return false;
    return g_Config.LoadConfigFromMemory(text.data(), text.size());
}

bool CMSFManager::SetBlockMemMap(uint32_t id, std::span<const MSFMemMapEntry> entries, uint32_t value) {
    std::vector<MSFMemMapEntry> copy(entries.begin(), entries.end());
    return MemMapBlock(id, [&](CStateArchive& ar) {
        for (MSFMemMapEntry& e : copy) MemMapEntryFields(ar, e);
        ar.Value(value);
    });
}

bool CMSFManager::WriteMemMap(uint32_t id, std::span<const uint8_t> payload) {
    const std::span<const uint8_t> parts[] = {payload};
    return WriteBlock(MSF_MEMORY_MAP | kMSFLongHeader, id, 0, 0, parts);
}

bool CMSFManager::SetBlockTape(std::span<const uint8_t> data, uint32_t value) {
    uint8_t head[4];
    // The value goes in front of the data, where GetBlockTape expects it; with empty data the
    // block is 12 bytes long.
    Put32(head, value);
    const std::span<const uint8_t> parts[] = {head, data};
    return WriteBlock(MSF_TAPE, kMSFNoId, 0, 0, parts);
}

bool CMSFManager::SetBlockData(uint32_t type, uint32_t id, std::span<const uint8_t> data, bool pack) {
    if (data.size() > 0xFFFFFFFFu) return FailSave(IDS_MSF_BLOCK_HEADER_WRITE, type);
    // A short header has no room for an id or a packed flag, so both arguments are ignored and the
    // data is written as it is.
    if (!(type & kMSFLongHeader)) {
        const std::span<const uint8_t> parts[] = {data};
        return WriteBlock(type, kMSFNoId, 0, 0, parts);
    }
    if (!pack) {
        const std::span<const uint8_t> parts[] = {data};
        // With flags 0 GetBlockData takes the plain path and goes by the block size;
        // unpackedLength then simply equals the data size.
        return WriteBlock(type, id, 0, uint32_t(data.size()), parts);
    }
    std::vector<uint16_t> codes;
    ::LzwPack(data, codes);
    const auto bytes = CodesToBytes(codes);
    const std::span<const uint8_t> parts[] = {bytes};
    return WriteBlock(type, id, kMSFFlagPacked, uint32_t(data.size()), parts);
}

// --- codec ---

size_t CMSFManager::LzwPack(std::span<const uint8_t> data, std::vector<uint16_t>& codes) {
    return ::LzwPack(data, codes);
}

bool CMSFManager::LzwUnpack(std::span<uint8_t> out, std::span<const uint16_t> codes) {
    // Anything but an exact fill counts as failure: a bad code, too many bytes and too few all
    // give false.
    return ::LzwUnpack(out, codes) == LzwStatus::Ok;
}
