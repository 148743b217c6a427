/*
 * Keeps one track of a disk image in memory as the raw MFM byte stream that passes under the head.
 * SeekTrack loads the track's sectors and EncodeTrack lays them out with gaps, marks and CRCs;
 * FlushTrack has DecodeTrack turn a modified raw track back into sectors and writes them to the
 * image. The cylinder, head and modified flag tie these steps together, so a flush has to come
 * before the position changes or the file closes. CFloppyVG93 uses its own layout and adds a map
 * that labels the raw bytes by field, which NextPosition follows byte by byte.
 */
#include "devices/floppy/FloppyDrive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileIO.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Text.h"
#include "devices/floppy/Crc16.h"

namespace {
// Bytes of the MFM format as they stand on the track.
enum : uint8_t {
    GAP = 0x4E,
    SYNC = 0xA1,       // sync byte of the ID and data marks (missing clock)
    SYNC_INDEX = 0xC2, // sync byte of the index mark
    SYNC_OPTOK = 0xC1, // what the OPTOK drive puts in its index mark
    MARK_INDEX = 0xFC,
    MARK_ID = 0xFE,
    MARK_DATA = 0xFB,
    MARK_DELETED = 0xF8,
};

// Returns a descriptor the caller must close, or -1. The lock is requested without waiting, so an
// image held elsewhere fails at once instead of stalling the caller; closing the descriptor gives
// the lock up.
int OpenLocked(const std::string& path, int flags, bool exclusive) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    // The exclusive mode keeps every other opener out; the shared one only
    // keeps out an exclusive opener.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

// A virtual call in a constructor stays in the class being built, so this sets up only the base
// buffers; a derived drive with more buffers has to call its own InitGeometry, as CFloppyVG93
// does.
CFloppyDrive::CFloppyDrive(int cylinders, int heads, int sectors, int sizeCode)
    : m_cylinders(cylinders), m_heads(heads), m_sectors(sectors), m_sizeCode(sizeCode & 3) {
    InitGeometry();
}

CFloppyDrive::~CFloppyDrive() { DetachImage(); }

// Records the numbers only. The track size and buffers still fit the old geometry until
// InitGeometry runs, and EncodeTrack would read past a sector buffer that is too small, so call
// that before the next track is loaded.
void CFloppyDrive::SetGeometry(int cylinders, int heads, int sectors, int sizeCode) {
    m_cylinders = cylinders;
    m_heads = heads;
    m_sectors = sectors;
    m_sizeCode = sizeCode & 3;
}

// Sizes the buffers from the geometry, zero-filled: 10 sectors of 512 bytes give a 5120-byte
// sector buffer. The raw length doesn't depend on the geometry, and the marks hold one flag per
// 16-bit word of it. A failed allocation yields false, not an exception.
bool CFloppyDrive::InitGeometry() {
    m_trackBytes = kSectorSizes[m_sizeCode & 3] * m_sectors;
    m_rawLength = kRawTrackLength;
    m_markCount = kRawTrackLength / 2;
    m_raw.reset(new (std::nothrow) uint8_t[m_rawLength]());
    m_marks.reset(new (std::nothrow) uint8_t[m_markCount]());
    m_trackBuf.reset(new (std::nothrow) uint8_t[size_t(std::max(m_trackBytes, 1))]());
    m_position = 0;
    return m_raw && m_marks && m_trackBuf;
}

// --- the image ---

bool CFloppyDrive::AttachImage(const std::wstring& path, bool exclusive) {
    // Attaching the image that is already open changes nothing: the head position, the unsaved
    // track and the present lock all stay.
    if (IsOpen() && path == m_imagePath) {
        return true;
    }
    DetachImage();
    m_readOnly = false;
    const std::string name = WideToPath(path).string();
    int fd = OpenLocked(name, O_RDWR, exclusive);
    if (fd < 0) {
        // An image that can't be opened for writing gets a second try read-only; m_readOnly then
        // makes WriteImage refuse and FlushTrack drop its changes.
        m_readOnly = true;
        fd = OpenLocked(name, O_RDONLY, exclusive);
        if (fd < 0) {
            m_readOnly = false;
            return false;
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_readOnly = false;
        return false;
    }
    m_fd = fd;
    m_imagePath = path;
    // -1 means that no track is loaded. Without it, a first seek to cylinder 0, head 0 could look
    // like the current track, and SeekTrack would return without reading the new image.
    m_cylinder = -1;
    m_head = -1;
    m_position = 0;
    return true;
}

void CFloppyDrive::DetachImage() {
    // Must come before the close: FlushTrack discards the changes when there is no descriptor, and
    // it also needs the cylinder and head that are reset below.
    FlushTrack();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_imagePath.clear();
    m_cylinder = -1;
    m_head = -1;
    m_readOnly = false;
    m_modified = false;
    m_position = 0;
}

// The image holds the sides of a cylinder one after the other. With 2 heads and 5120-byte tracks,
// cylinder 2, head 1 lies at (2 * 2 + 1) * 5120 = 25600. Needs a loaded track, as -1 would wrap to
// a huge offset.
uint64_t CFloppyDrive::TrackOffset() const {
    return (uint64_t(m_cylinder) * uint64_t(m_heads) + uint64_t(m_head)) * uint64_t(m_trackBytes);
}

size_t CFloppyDrive::ReadImage(uint64_t offset, uint8_t* data, size_t length) {
    return m_fd < 0 ? 0 : ReadAt(m_fd, offset, data, length);
}

bool CFloppyDrive::WriteImage(uint64_t offset, const uint8_t* data, size_t length) {
    if (m_fd < 0 || m_readOnly) {
        return false;
    }
    return WriteAt(m_fd, offset, data, length);
}

// The buffer is cleared first, so whatever the read doesn't fill, such as a track past the end of
// a short image, comes out as zeros.
void CFloppyDrive::ReadTrackBytes(uint8_t* buf) {
    std::memset(buf, 0, size_t(m_trackBytes));
    if (m_fd >= 0 && m_cylinder >= 0 && m_head >= 0) {
        ReadImage(TrackOffset(), buf, size_t(m_trackBytes));
    }
}

// --- the head ---

void CFloppyDrive::SeekTrack(int cylinder, int head) {
    if (cylinder == m_cylinder && head == m_head) {
        return;
    }
    // The old track goes out while m_cylinder and m_head still name it: TrackOffset computes its
    // place from them, and DecodeTrack rejects ID fields that differ from them.
    FlushTrack();
    // The controllers keep the head within the drive; a wild value from
    // elsewhere is pinned rather than turned into a file offset.
    if (cylinder < 0 || cylinder > 255) {
        cylinder = 0;
    }
    if (head < 0 || head > 1) {
        head = head & 1;
    }
    m_cylinder = cylinder;
    m_head = head;
    m_position = 0;
    ReadTrackBytes(m_trackBuf.get());
    EncodeTrack(m_trackBuf.get());
}

// Takes the current track from the image again and throws away unsaved changes, but keeps the
// rotational position, unlike SeekTrack, which starts at 0.
void CFloppyDrive::ReloadTrack() {
    if (m_cylinder < 0 || m_head < 0) {
        return;
    }
    m_modified = false;
    ReadTrackBytes(m_trackBuf.get());
    const uint32_t pos = m_position;
    EncodeTrack(m_trackBuf.get());
    m_position = pos;
}

// The modified flag is cleared on each path, so a later flush does nothing until the raw track is
// changed again.
void CFloppyDrive::FlushTrack() {
    if (!m_modified || m_fd < 0 || m_cylinder < 0 || m_head < 0) {
        m_modified = false;
        return;
    }
    m_modified = false;
    if (m_readOnly) {
        return;  // the changes stay in memory only
    }
    // The track's present bytes are the base: a sector that the raw track
    // does not carry (overwritten, interleaved away) keeps what the image
    // holds instead of turning into zeros.
    std::vector<uint8_t> buf(static_cast<size_t>(m_trackBytes));
    ReadTrackBytes(buf.data());
    const std::vector<uint8_t> before = buf;
    if (!DecodeTrack(buf.data()) || buf == before) {
        return;  // nothing sound to write, or nothing changed
    }
    const uint64_t offset = TrackOffset();
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && uint64_t(st.st_size) < offset + uint64_t(m_trackBytes)) {
        // The image is shorter than this track: it grows with zeros up to the
        // end of the track.
        if (::ftruncate(m_fd, off_t(offset + uint64_t(m_trackBytes))) != 0) {
            return;
        }
    }
    WriteImage(offset, buf.data(), size_t(m_trackBytes));
}

// --- raw track of the standard controllers ---

void CFloppyDrive::EncodeTrack(const uint8_t* sectors) {
    // The layout is built by moving p forward. With 512-byte sectors each block takes 610 bytes,
    // the first 6 more for its longer gap, so ten sectors end at byte 6106.
    uint8_t* raw = m_raw.get();
    const uint32_t n = m_rawLength;
    std::memset(m_marks.get(), 0, m_markCount);
    // The layout may run past the end of the revolution (long sectors):
    // what falls beyond it is lost.
    uint32_t p = 0;
    // p advances by the full count even when the bytes are clipped, so later pieces keep their
    // true place and can't slide back into the track.
    auto fill = [&](uint8_t b, uint32_t count) {
        if (p < n) {
            std::memset(raw + p, b, std::min(count, n - p));
        }
        p += count;
    };
    auto copy = [&](const uint8_t* from, uint32_t count) {
        if (p < n) {
            std::memcpy(raw + p, from, std::min(count, n - p));
        }
        p += count;
    };
    // Flags the word where the sync bytes start. The pieces of the layout have even lengths, so a
    // mark begins on a word boundary: the first ID mark is at byte 54, word 27, and its data mark
    // at byte 98, word 49.
    auto mark = [&]() {
        if (p / 2 < m_markCount) {
            m_marks[p / 2] = 1;
        }
    };
    // The CRC covers the field from its first sync byte and is stored high byte first. For a field
    // cut off by the track end the sum is skipped, since it would read beyond the buffer.
    auto crc = [&](uint32_t from) {
        const uint16_t c = from < n && p <= n ? Crc16Ccitt(raw + from, p - from) : 0;
        const uint8_t b[2] = {uint8_t(c >> 8), uint8_t(c)};
        copy(b, 2);
    };
    const uint32_t size = uint32_t(kSectorSizes[m_sizeCode & 3]);
    for (int r = 1; r <= m_sectors; ++r) {
        fill(GAP, r == 1 ? 42 : 36);
        fill(0x00, 12);
        mark();
        uint32_t start = p;
        const uint8_t id[8] = {SYNC, SYNC, SYNC, MARK_ID, uint8_t(m_cylinder), uint8_t(m_head), uint8_t(r),
                               uint8_t(m_sizeCode)};
        copy(id, 8);
        crc(start);
        fill(GAP, 22);
        fill(0x00, 12);
        mark();
        start = p;
        const uint8_t dataMark[4] = {SYNC, SYNC, SYNC, MARK_DATA};
        copy(dataMark, 4);
        if (sectors) {
            copy(sectors + size_t(r - 1) * size, size);
        } else {
            fill(0x00, size);
        }
        crc(start);
    }
    if (p < n) {
        std::memset(raw + p, GAP, n - p);
    }
}

// Walks the raw track from byte 0 and succeeds only if it ends in a gap after sound fields. On
// false, out may already hold some sectors, so the caller must discard it, as FlushTrack does.
bool CFloppyDrive::DecodeTrack(uint8_t* out) const {
    const uint8_t* raw = m_raw.get();
    const uint32_t n = m_rawLength;
    uint32_t p = 0;
    auto skip = [&](uint8_t b) {
        while (p < n && raw[p] == b) {
            ++p;
        }
    };
    // Up to three sync bytes, then the mark byte: its value, or -1 at the end.
    auto markByte = [&](uint8_t sync) -> int {
        for (int i = 0; i < 3 && p < n && raw[p] == sync; ++i) {
            ++p;
        }
        return p < n ? raw[p++] : -1;
    };
    // Checks the bytes from start up to p, then steps over the two stored CRC bytes, which is why
    // the data copy below reaches back by size + 2.
    auto crcMatches = [&](uint32_t start) {
        if (p + 2 > n) {
            return false;
        }
        const uint16_t c = Crc16Ccitt(raw + start, p - start);
        const uint16_t stored = uint16_t(raw[p] << 8 | raw[p + 1]);
        p += 2;
        return c == stored;
    };
    for (;;) {
        skip(GAP);
        if (p >= n) {
            return true;
        }
        skip(0x00);
        if (p >= n) {
            return false;
        }
        // An index-mark field (C2 C2 C2 FC, as a formatter writes it, or the
        // OPTOK drive's C1 C1 C1 FC) carries no data: step over it.
        if (raw[p] == SYNC_INDEX || raw[p] == SYNC_OPTOK) {
            if (markByte(raw[p]) != MARK_INDEX) {
                return false;
            }
            continue;
        }
        uint32_t start = p;
        if (markByte(SYNC) != MARK_ID || p + 4 > n) {
            return false;
        }
        const int c = raw[p], h = raw[p + 1], r = raw[p + 2], code = raw[p + 3];
        p += 4;
        if (c != m_cylinder || h != m_head || r < 1 || r > m_sectors || code > 3) {
            return false;
        }
        if (!crcMatches(start)) {
            return false;
        }
        skip(GAP);
        skip(0x00);
        if (p >= n) {
            return false;
        }
        start = p;
        const int m = markByte(SYNC);
        if (m != MARK_DATA && m != MARK_DELETED) {
            return false;
        }
        // The length comes from the sector's own ID field, not from the drive's geometry, so a
        // track formatted with another sector size is still followed correctly.
        const uint32_t size = uint32_t(kSectorSizes[code]);
        if (p + size + 2 > n) {
            return false;  // the sector runs off the end of the revolution
        }
        const uint32_t at = uint32_t(r - 1) * size;
        p += size;
        // Every sector, the last one too, must carry a sound CRC; sectors
        // recorded out of order (interleaved) are all taken.
        if (!crcMatches(start)) {
            return false;
        }
        // Sectors beyond the image's track size are checked but not stored. With 5120-byte tracks
        // and 1024-byte sectors, sector 5 goes to 4096 and sector 6, at 5120, is dropped.
        if (at < uint32_t(m_trackBytes)) {
            const uint32_t len = std::min(size, uint32_t(m_trackBytes) - at);
            std::memcpy(out + at, raw + p - 2 - size, len);
        }
    }
}

// --- the OPTOK drive ---

CFloppyVG93::CFloppyVG93() : CFloppyDrive(83, 2, 9, 2) { InitGeometry(); }

CFloppyVG93::~CFloppyVG93() = default;

bool CFloppyVG93::InitGeometry() {
    const bool ok = CFloppyDrive::InitGeometry();
    m_fieldMap.reset(new (std::nothrow) uint8_t[m_rawLength]());
    std::memset(m_sectorPos, 0, sizeof(m_sectorPos));
    return ok && m_fieldMap;
}

void CFloppyVG93::EncodeTrack(const uint8_t* sectors) {
    if (m_sectors <= 0) {
        return;
    }
    const int size = kSectorSizes[m_sizeCode & 3];
    // Sectors sit at a fixed pitch. Each takes 70 bytes up to its data plus 2 for the data CRC,
    // hence the 72. For a 6250-byte track with nine 512-byte sectors the pitch is 692 and 108 gap
    // bytes follow each sector; a layout leaving under 10 is refused before the raw track is
    // touched.
    const int pitch = int(m_rawLength - 20) / m_sectors;
    const int gap3 = pitch - size - 72;
    if (gap3 < 10) {
        return;
    }
    uint8_t* raw = m_raw.get();
    std::memset(raw, GAP, m_rawLength);
    std::memset(m_marks.get(), 0, m_markCount);
    raw[12] = raw[13] = raw[14] = SYNC_OPTOK;
    raw[15] = MARK_INDEX;
    int b = 16;
    for (int r = 1; r <= m_sectors; ++r, b += pitch) {
        std::memset(raw + b + 10, 0, 12);
        raw[b + 22] = raw[b + 23] = raw[b + 24] = SYNC;
        raw[b + 25] = MARK_ID;
        raw[b + 26] = uint8_t(m_cylinder);
        raw[b + 27] = uint8_t(m_head & 1);
        raw[b + 28] = uint8_t(r);
        raw[b + 29] = uint8_t(m_sizeCode);
        uint16_t c = Crc16Ccitt(raw + b + 22, 8);
        raw[b + 30] = uint8_t(c >> 8);
        raw[b + 31] = uint8_t(c);
        std::memset(raw + b + 54, 0, 12);
        raw[b + 66] = raw[b + 67] = raw[b + 68] = SYNC;
        raw[b + 69] = MARK_DATA;
        if (sectors) {
            std::memcpy(raw + b + 70, sectors + size_t(r - 1) * size_t(size), size_t(size));
        } else {
            std::memset(raw + b + 70, 0, size_t(size));
        }
        c = Crc16Ccitt(raw + b + 66, size_t(size) + 4);
        raw[b + 70 + size] = uint8_t(c >> 8);
        raw[b + 71 + size] = uint8_t(c);
    }
    // The map must be rebuilt whenever the raw bytes are laid out anew, because NextPosition reads
    // the field state from it and not from the track.
    BuildFieldMap(false);
}

// One pass labels each byte with the state in force before that byte is examined. So the first
// sync byte is still FIELD_NONE, the mark byte is FIELD_SYNC, and the field's label starts at the
// byte after the mark. With writeMode the pass also changes the raw track.
void CFloppyVG93::BuildFieldMap(bool writeMode) {
    std::memset(m_sectorPos, 0, sizeof(m_sectorPos));
    uint8_t* raw = m_raw.get();
    uint8_t* map = m_fieldMap.get();
    const uint32_t n = m_rawLength;
    uint8_t state = FIELD_NONE;
    int counter = 0;
    int sizeCode = 1;
    int pendingSector = -1;
    uint32_t fieldMark = 0;  // index of the mark byte of the current field
    for (uint32_t i = 0; i < n; ++i) {
        map[i] = state;
        // Outside fields, a written F5 or F6 stands for a sync byte and is replaced. Inside a
        // field the same values are ordinary data and stay.
        if (writeMode && (state == FIELD_NONE || state == FIELD_SYNC)) {
            if (raw[i] == 0xF5) {
                raw[i] = SYNC;
            } else if (raw[i] == 0xF6) {
                raw[i] = SYNC_INDEX;
            }
        }
        if (counter > 0) {
            --counter;
            if (counter == 0) {
                if (state == FIELD_ID || state == FIELD_DATA || state == FIELD_DELETED) {
                    if (writeMode) {
                        // The CRC starts at the three sync bytes before the mark and runs through
                        // the current, last byte of the field. It overwrites the next two bytes,
                        // which the FIELD_CRC state then passes over.
                        const uint32_t from = fieldMark >= 3 ? fieldMark - 3 : 0;
                        const uint16_t c = Crc16Ccitt(raw + from, i + 1 - from);
                        if (i + 1 < n) {
                            raw[i + 1] = uint8_t(c >> 8);
                        }
                        if (i + 2 < n) {
                            raw[i + 2] = uint8_t(c);
                        }
                    }
                    state = FIELD_CRC;
                    counter = 2;
                } else if (state == FIELD_CRC) {
                    state = FIELD_NONE;
                }
            }
            // While a field is being counted off its bytes aren't examined, so an A1 within the
            // data can't start a new mark.
            continue;
        }
        const uint8_t b = raw[i];
        if (b == SYNC) {
            state = FIELD_SYNC;
            continue;
        }
        if (state != FIELD_SYNC) {
            continue;
        }
        // The lowest bit of the mark is ignored: FE and FF open an ID field, FA and FB data, F8
        // and F9 deleted data.
        switch (b & 0xFE) {
        case MARK_ID:
            state = FIELD_ID;
            counter = 4;
            fieldMark = i;
            // After the mark come cylinder, head, sector and size code. The size code is kept for
            // the data field that follows: code 2 gives 128 << 2 = 512 bytes.
            sizeCode = i + 4 < n ? raw[i + 4] : 0;
            pendingSector = i + 3 < n ? raw[i + 3] : -1;
            break;
        case 0xFA:
        case MARK_DELETED:
            state = (b & 0xFE) == 0xFA ? FIELD_DATA : FIELD_DELETED;
            counter = 128 << (sizeCode & 3);
            fieldMark = i;
            if (pendingSector >= 0) {
                // Records where the sector's data begins. The pending number is then cleared, so a
                // data mark without an ID of its own isn't credited to the previous sector; if a
                // number occurs twice, the later one wins.
                m_sectorPos[pendingSector & 0xFF] = i + 1;
                pendingSector = -1;
            }
            break;
        default:
            state = FIELD_NONE;
            break;
        }
    }
}

// Turns the disk by one byte and returns true when a revolution completes. The index signal covers
// the first four bytes of the track. Without an image the position stands still.
bool CFloppyVG93::NextPosition() {
    if (m_fd < 0) {
        m_fieldState = 0;
        return false;
    }
    bool wrapped = false;
    if (++m_position >= m_rawLength) {
        m_position = 0;
        wrapped = true;
    }
    m_index = wrapped || m_position < 4;
    m_fieldState = m_fieldMap[m_position] & 0x0F;
    return wrapped;
}
