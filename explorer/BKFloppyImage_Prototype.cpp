/*
 * Holds what the disk systems share: opening an image, block transfers with bounds checks, the
 * walk through a directory and the checks that come before a change. Open or OpenStore resets the
 * state and attaches the device; LoadCatalog then starts m_Catalog with the up-link, and a derived
 * class adds its records behind it. BeginWalk and NextInWalk list the entries of the current
 * directory from that list. Operations a derived class does not override do nothing or refuse, and
 * the reason for a refusal is left in m_nLastError.
 */
#include "explorer/BKFloppyImage_Prototype.h"

#include "base/BKText.h"
#include "explorer/NameHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// The status-line format holds only %d and %s markers.
std::wstring FillMarkers(const std::wstring& format, const std::vector<std::wstring>& args) {
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && (format[i + 1] == L'd' || format[i + 1] == L's')) {
            if (next < args.size()) out += args[next++];
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

// 1 to 512 give 512, and 513 gives 1024. Zero needs its own case, because bytes - 1 would wrap
// round.
constexpr uint32_t RoundUpBlocks512(uint32_t bytes) { return bytes == 0 ? 0 : ((bytes - 1) | 511) + 1; }

}  // namespace

CBKFloppyImage_Prototype::CBKFloppyImage_Prototype(const DiskProbeResult& info)
    : m_pBKCharTable(BKCharTable), m_ImageInfo(info) {}

CBKFloppyImage_Prototype::~CBKFloppyImage_Prototype() { Close(); }

// --- virtual operations: the base behaviour ---

void CBKFloppyImage_Prototype::EncodeEntry(BKCatalogEntry&, bool) {}
void CBKFloppyImage_Prototype::DecodeEntry(BKCatalogEntry&) {}
void CBKFloppyImage_Prototype::OnImageOpened() {}
unsigned CBKFloppyImage_Prototype::ExtraColumnTitleId() const { return 0; }
std::wstring CBKFloppyImage_Prototype::ExtraColumnText(const BKCatalogEntry&) const { return {}; }

std::wstring CBKFloppyImage_Prototype::InfoText() const { return FreeSpaceText(IDS_INFO_FREE, m_nBlockSize); }

std::wstring CBKFloppyImage_Prototype::FreeSpaceText(unsigned formatId, uint32_t unitBytes) const {
    const auto num = [](int64_t v) { return std::to_wstring(v); };
    const auto ending = [](const wchar_t* const* table, int64_t v) {
        return std::wstring(table[PluralForm(static_cast<unsigned>(v))]);
    };
    const int64_t freeBytes = int64_t(m_nFreeBlocks) * unitBytes;
    return FillMarkers(LoadResString(formatId),
                       {num(m_nFreeRecords), ending(g_RecordEndings, m_nFreeRecords), num(m_nCatalogRecords),
                        num(m_nFreeBlocks), ending(g_UnitEndings, m_nFreeBlocks), num(freeBytes),
                        ending(g_UnitEndings, freeBytes), num(m_nDataBlocks),
                        num(int64_t(m_nDataBlocks) * unitBytes)});
}

uint32_t CBKFloppyImage_Prototype::FreeBytes() const {
    // A count of -1, left by a load that failed, gives 0 bytes rather than a huge unsigned number.
    return m_nFreeBlocks > 0 ? uint32_t(m_nFreeBlocks) * m_nBlockSize : 0;
}

bool CBKFloppyImage_Prototype::LoadCatalog() {
    m_nLastError = IMAGE_ERROR_OK;
    m_Catalog.clear();
    // -1 stands for not known yet. A derived LoadCatalog sets the real figures after this call, so
    // a load that fails half-way does not leave the old ones standing.
    m_nCatalogRecords = m_nDataBlocks = m_nFreeRecords = m_nFreeBlocks = -1;
    m_DirNumberUsed.fill(0);
    if (!m_Device.IsOpen()) {
        m_nLastError = IMAGE_ERROR_IMAGE_NOT_OPEN;
        return false;
    }
    PushUpEntry();
    return true;
}

bool CBKFloppyImage_Prototype::SaveCatalog() {
    m_nLastError = IMAGE_ERROR_OK;
    if (!m_Device.IsOpen()) {
        m_nLastError = IMAGE_ERROR_IMAGE_NOT_OPEN;
        return false;
    }
    return true;
}

bool CBKFloppyImage_Prototype::ReadEntryData(BKCatalogEntry&, uint8_t*) {
    m_nLastError = IsOpen() ? IMAGE_ERROR_READ : IMAGE_ERROR_IMAGE_NOT_OPEN;
    return false;
}
void CBKFloppyImage_Prototype::AddExtractSuffix(const BKCatalogEntry&, std::wstring&) const {}

// squeeze works in both directions: set on entry, it asks for a squeeze before the file is added;
// on return it says whether one might help. A call that fails with it set can be repeated with the
// flag left as it is.
bool CBKFloppyImage_Prototype::WriteEntryData(BKCatalogEntry& entry, const uint8_t* data, bool& squeeze) {
    const bool squeezeFirst = squeeze;
    squeeze = false;
    m_nLastError = IMAGE_ERROR_OK;
    if (!IsOpen()) {
        m_nLastError = IMAGE_ERROR_IMAGE_NOT_OPEN;
        return false;
    }
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    if ((entry.flags & (FS_ATTR_DIR | FS_ATTR_LINK)) || entry.size < 0) {
        m_nLastError = IMAGE_ERROR_NOT_A_FILE;
        return false;
    }
    if (squeezeFirst && !Squeeze()) return false;
    m_nLastError = IMAGE_ERROR_OK;
    return AddNewEntry(entry, data, squeeze);
}

// A system the explorer only reads refuses every change as a write-protected
// disk would, rather than failing without a reason.
bool CBKFloppyImage_Prototype::AddNewEntry(BKCatalogEntry&, const uint8_t*, bool&) {
    m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
    return false;
}

bool CBKFloppyImage_Prototype::Squeeze() { return true; }

bool CBKFloppyImage_Prototype::RemoveEntry(BKCatalogEntry&, bool) {
    m_nLastError = IsOpen() ? IMAGE_ERROR_WRITE_PROTECTED : IMAGE_ERROR_IMAGE_NOT_OPEN;
    return false;
}

// Going from directory 0 into 5 pushes 0 and makes 5 current. The up-link that LoadCatalog then
// builds carries 0 as its own number, and entering it makes 0 current and pops the stack. The
// catalogue must be loaded again after each step for the up-link to fit.
bool CBKFloppyImage_Prototype::EnterDirectory(BKCatalogEntry& entry) {
    EncodeEntry(entry, false);
    m_nLastError = IMAGE_ERROR_OK;
    if (!(entry.flags & FS_ATTR_DIR)) {
        m_nLastError = IMAGE_ERROR_NOT_A_DIR;
        return false;
    }
    if (entry.recordType == FS_RECORD_UPLINK) {
        // On the root's up-link this gives -1: the manager leaves the disk.
        m_nCurrentDir = entry.ownDirNumber;
        if (!m_DirStack.empty()) m_DirStack.pop_back();
        return true;
    }
    if (entry.recordType == FS_RECORD_DIR) {
        if (!CheckDirectory(entry)) {
            m_nLastError = IMAGE_ERROR_DIR_NOT_EXISTS;
            return false;
        }
        m_DirStack.push_back(m_nCurrentDir);
        m_nCurrentDir = entry.ownDirNumber;
        return true;
    }
    m_nLastError = IMAGE_ERROR_NOT_A_DIR;
    return false;
}

bool CBKFloppyImage_Prototype::CheckDirectory(BKCatalogEntry&) {
    m_nLastError = IMAGE_ERROR_NO_DIRS;
    return false;
}

bool CBKFloppyImage_Prototype::MakeDirectory(BKCatalogEntry&) {
    m_nLastError = IMAGE_ERROR_NO_DIRS;
    return false;
}

bool CBKFloppyImage_Prototype::DropDirectory(BKCatalogEntry&) {
    m_nLastError = IMAGE_ERROR_NO_DIRS;
    return false;
}

// Walks can be nested: the position of the outer one goes on the stack and comes back when the
// inner one ends. A walk left before NextInWalk returns false needs EndWalk, or the outer one
// would go on from the wrong place.
bool CBKFloppyImage_Prototype::BeginWalk(BKCatalogEntry& entry) {
    m_WalkStack.push_back(m_nWalkPos);
    m_nWalkPos = 0;
    return NextInWalk(entry);
}

bool CBKFloppyImage_Prototype::NextInWalk(BKCatalogEntry& entry) {
    entry.Clear();
    for (size_t i = size_t(std::max(m_nWalkPos, 0)); i < m_Catalog.size(); ++i) {
        if (m_Catalog[i].dirNumber == m_nCurrentDir) {
            entry = m_Catalog[i];
            // Kept as an index into m_Catalog, so the list must not be rebuilt while a walk is
            // under way.
            m_nWalkPos = int32_t(i + 1);
            return true;
        }
    }
    return EndWalk();
}

bool CBKFloppyImage_Prototype::EndWalk() {
    if (!m_WalkStack.empty()) {
        m_nWalkPos = m_WalkStack.back();
        m_WalkStack.pop_back();
    }
    return false;
}

bool CBKFloppyImage_Prototype::UpdateEntry(BKCatalogEntry&) {
    m_nLastError = IsOpen() ? IMAGE_ERROR_WRITE_PROTECTED : IMAGE_ERROR_IMAGE_NOT_OPEN;
    return false;
}

// --- opening ---

void CBKFloppyImage_Prototype::ResetForOpen() {
    m_nLastError = IMAGE_ERROR_OK;
    m_Device.Close();
    m_Catalog.clear();
    m_DirStack.clear();
    m_nCurrentDir = 0;
    m_bOwnUpEntries = false;
    m_nMaxDirNumber = 255;
    m_DirNumberUsed.fill(0);
    m_nCatalogRecords = m_nDataBlocks = m_nFreeRecords = m_nFreeBlocks = m_nFirstDataBlock = 0;
    // Runs last, so that limits set by a derived class are not overwritten by the defaults above.
    OnImageOpened();
}

void CBKFloppyImage_Prototype::TakeDeviceSize() {
    // The probe's figure may be stale (or absent for a store made by a
    // test); the bounds checks go by what the device holds now.
    const int64_t size = m_Device.GetSizeBytes();
    // A negative size leaves the probe's figure in place; one beyond 32 bits is held at 0xFFFFFFFF
    // instead of wrapping.
    if (size >= 0) m_ImageInfo.imageSize = uint32_t(std::min<int64_t>(size, 0xFFFFFFFF));
}

bool CBKFloppyImage_Prototype::Open() {
    ResetForOpen();
    if (m_Device.Open(m_ImageInfo.path, true)) {
        m_bReadOnly = false;
        TakeDeviceSize();
        return true;
    }
    if (m_Device.Open(m_ImageInfo.path, false)) {
        m_bReadOnly = true;
        TakeDeviceSize();
        return true;
    }
    m_nLastError = IMAGE_ERROR_CANNOT_OPEN_IMAGE;
    return false;
}

bool CBKFloppyImage_Prototype::OpenStore(std::unique_ptr<CBlockStore> store, bool readOnly) {
    ResetForOpen();
    if (!m_Device.Attach(std::move(store), m_ImageInfo.path)) {
        m_nLastError = IMAGE_ERROR_CANNOT_OPEN_IMAGE;
        return false;
    }
    m_bReadOnly = readOnly;
    TakeDeviceSize();
    return true;
}

void CBKFloppyImage_Prototype::Close() { m_Device.Close(); }

unsigned CBKFloppyImage_Prototype::ListCapabilities() const {
    unsigned caps = 0x01 | 0x02 | 0x04;
    if (m_bCanAdd) caps |= 0x08;
    if (m_bCanDelete) caps |= 0x10;
    if (m_bCanRename) caps |= 0x20;
    if (m_bCanChangeAddr) caps |= 0x100;
    return caps;
}

size_t CBKFloppyImage_Prototype::EntryBufferSize(const BKCatalogEntry& entry) {
    return entry.size > 0 ? RoundUpBlocks512(uint32_t(entry.size)) : 0;
}

// --- block transfers ---

bool CBKFloppyImage_Prototype::SeekBlock(uint32_t block) {
    // The position is in 512-byte device blocks whatever the block size. With a base offset of
    // 5120 and 1024-byte blocks, block 3 gives (5120 + 3072) / 512 = 16.
    m_nCurrentBlock = uint32_t((uint64_t(m_ImageInfo.baseOffset) + uint64_t(block) * m_nBlockSize) / 512);
    return true;
}

// Whole blocks are moved, so for 600 bytes the buffer needs room for 1024. The position advances
// after success, so calls can follow one another without a new seek.
bool CBKFloppyImage_Prototype::ReadData(void* buffer, uint32_t bytes) {
    const uint32_t count = RoundUpBlocks512(bytes) / 512;
    if (count == 0) return true;
    if (!m_Device.ReadBlocks(buffer, m_nCurrentBlock, count)) {
        m_nLastError = IMAGE_ERROR_READ;
        return false;
    }
    m_nCurrentBlock += count;
    return true;
}

// Whole blocks are taken from data as well: the caller must provide the rest of the last block, or
// bytes behind the data are read and written.
bool CBKFloppyImage_Prototype::WriteData(const void* data, uint32_t bytes) {
    const uint32_t count = RoundUpBlocks512(bytes) / 512;
    if (count == 0) return true;
    if (!m_Device.WriteBlocks(data, m_nCurrentBlock, count)) {
        m_nLastError = IMAGE_ERROR_WRITE;
        return false;
    }
    m_nCurrentBlock += count;
    return true;
}

bool CBKFloppyImage_Prototype::SeekRead(uint32_t block, void* buffer, uint32_t bytes) {
    return SeekBlock(block) && ReadData(buffer, bytes);
}

bool CBKFloppyImage_Prototype::SeekWrite(uint32_t block, const void* data, uint32_t bytes) {
    return SeekBlock(block) && WriteData(data, bytes);
}

uint32_t CBKFloppyImage_Prototype::BlocksForBytes(uint32_t bytes) const {
    if (bytes == 0) return 0;
    // Works for block sizes that are powers of two. With 1024, 1025 bytes give (1024 | 1023) + 1 =
    // 2048, which is 2 blocks.
    return (((bytes - 1) | (m_nBlockSize - 1)) + 1) / m_nBlockSize;
}

// A part block at the end does not count. An image no longer than its base offset has 0 blocks, so
// the bounds checks refuse every transfer that is not empty.
uint32_t CBKFloppyImage_Prototype::ImageDeviceBlocks() const {
    const uint64_t size = m_ImageInfo.imageSize;
    return size > m_ImageInfo.baseOffset ? uint32_t((size - m_ImageInfo.baseOffset) / 512) : 0;
}

bool CBKFloppyImage_Prototype::ReadWithinImage(uint32_t block, void* buffer, uint32_t bytes) {
    // end counts 512-byte blocks from the base offset: 600 bytes at block 5 with 1024-byte blocks
    // end at 5 * 2 + 2 = 12. The 64-bit product keeps a damaged start block from wrapping past the
    // check.
    const uint64_t end = uint64_t(block) * (m_nBlockSize / 512) + RoundUpBlocks512(bytes) / 512;
    if (end > ImageDeviceBlocks()) {
        m_nLastError = IMAGE_ERROR_READ;
        return false;
    }
    return SeekRead(block, buffer, bytes);
}

bool CBKFloppyImage_Prototype::WriteWithinImage(uint32_t block, const void* data, uint32_t bytes,
                                                uint32_t diskBlocks) {
    const uint64_t end = uint64_t(block) * (m_nBlockSize / 512) + RoundUpBlocks512(bytes) / 512;
    // diskBlocks is in the file system's own blocks and can narrow the limit further; 0 leaves
    // just the image size.
    if (end > ImageDeviceBlocks() || (diskBlocks && end > uint64_t(diskBlocks) * (m_nBlockSize / 512))) {
        m_nLastError = IMAGE_ERROR_WRITE;
        return false;
    }
    return SeekWrite(block, data, bytes);
}

bool CBKFloppyImage_Prototype::WriteFileData(uint32_t block, const uint8_t* data, uint32_t size,
                                             uint32_t diskBlocks) {
    uint32_t done = 0;
    while (done < size) {
        const uint32_t piece = std::min<uint32_t>(size - done, uint32_t(m_TransferBuffer.size()));
        // Clearing the buffer first makes the rest of the last block zero: a file of 700 bytes is
        // written as 1024, the last 324 of them zero.
        m_TransferBuffer.fill(0);
        std::memcpy(m_TransferBuffer.data(), data + done, piece);
        // Exact only while the buffer holds a whole number of blocks. Pieces written before a
        // failure stay on the disk, so the catalogue should take the file after success.
        const uint32_t at = block + done / m_nBlockSize;
        if (!WriteWithinImage(at, m_TransferBuffer.data(), piece, diskBlocks)) return false;
        done += piece;
    }
    return true;
}

// --- shared overrides ---

bool CBKFloppyImage_Prototype::ReadContiguousEntry(BKCatalogEntry& entry, uint8_t* buffer) {
    m_nLastError = IMAGE_ERROR_OK;
    if (entry.flags & (FS_ATTR_DIR | FS_ATTR_LINK)) {
        m_nLastError = IMAGE_ERROR_NOT_A_FILE;
        return false;
    }
    EncodeEntry(entry, false);
    if (entry.size <= 0) return true;
    return ReadWithinImage(uint32_t(entry.startBlock), buffer, RoundUpBlocks512(uint32_t(entry.size)));
}

// The limit itself is not given out: 127 lets FindFreeDirNumber reach 126.
void CBKFloppyImage_Prototype::LimitDirNumbersTo126() { m_nMaxDirNumber = 127; }

// A logical disk counts as success without a change of m_nCurrentDir. Any other failure is
// reported as not a directory, whatever code EnterDirectory had set.
bool CBKFloppyImage_Prototype::EnterDirectoryOrLogicalDisk(BKCatalogEntry& entry) {
    if (CBKFloppyImage_Prototype::EnterDirectory(entry)) return true;
    if ((entry.flags & FS_ATTR_LOGDISK) && entry.recordType == FS_RECORD_LOGDISK) {
        m_nLastError = IMAGE_ERROR_OK;
        return true;
    }
    m_nLastError = IMAGE_ERROR_NOT_A_DIR;
    return false;
}

// False tells EncodeEntry to keep the record as it stands. A new entry gets zeroed raw bytes and
// the given length; for a rename the old bytes stay, so fields the encoder does not write survive.
bool CBKFloppyImage_Prototype::BeginEncode(BKCatalogEntry& entry, bool renameOnly, uint32_t recordSize) {
    if (entry.rawLength && !renameOnly) return false;
    if (!entry.rawLength) {
        entry.raw.fill(0);
        entry.rawLength = int32_t(recordSize);
    }
    return true;
}

void CBKFloppyImage_Prototype::MarkIfLink(BKCatalogEntry& entry, uint16_t loadAddress) {
    if (loadAddress >= 1 && loadAddress <= 127) {
        entry.flags |= FS_ATTR_LINK;
        entry.recordType = FS_RECORD_LINK;
    }
}

// The number is marked as used at once, and 0, the root's number, stands for none left. If the
// directory is not made after all, the number stays taken until the next LoadCatalog.
bool CBKFloppyImage_Prototype::TakeDirNumber(BKCatalogEntry& entry, size_t ownByte) {
    const int number = FindFreeDirNumber();
    if (number == 0) {
        m_nLastError = IMAGE_ERROR_NO_DIR_NUMBERS;
        return false;
    }
    entry.raw[ownByte] = uint8_t(number);
    entry.ownDirNumber = number;
    return true;
}

bool CBKFloppyImage_Prototype::BeginMakeDirectory(BKCatalogEntry& entry) {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return false;
    }
    if (m_nFreeRecords <= 0) {
        m_nLastError = IMAGE_ERROR_CATALOG_FULL;
        return false;
    }
    if (!(entry.flags & FS_ATTR_DIR)) {
        m_nLastError = IMAGE_ERROR_NOT_A_DIR;
        return false;
    }
    EncodeEntry(entry, false);
    return true;
}

CBKFloppyImage_Prototype::DropStart CBKFloppyImage_Prototype::BeginDropDirectory(BKCatalogEntry& entry) {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return DropStart::Refused;
    }
    // Tested before the kind, so dropping an entry that is already deleted is no error.
    // BeginRemoveEntry tests the kind first.
    if (entry.flags & FS_ATTR_DELETED) return DropStart::AlreadyGone;
    if (!(entry.flags & FS_ATTR_DIR)) {
        m_nLastError = IMAGE_ERROR_NOT_A_DIR;
        return DropStart::Refused;
    }
    EncodeEntry(entry, false);
    return DropStart::Go;
}

CBKFloppyImage_Prototype::DropStart CBKFloppyImage_Prototype::BeginRemoveEntry(BKCatalogEntry& entry,
                                                                               uint32_t notFile) {
    m_nLastError = IMAGE_ERROR_OK;
    if (m_bReadOnly) {
        m_nLastError = IMAGE_ERROR_WRITE_PROTECTED;
        return DropStart::Refused;
    }
    if (entry.flags & notFile) {
        m_nLastError = IMAGE_ERROR_NOT_A_FILE;
        return DropStart::Refused;
    }
    if (entry.flags & FS_ATTR_DELETED) return DropStart::AlreadyGone;
    EncodeEntry(entry, false);
    return DropStart::Go;
}

// --- up-link and directory numbers ---

void CBKFloppyImage_Prototype::PushUpEntry() {
    // When a catalogue brings its own up-links, one is made here for the root alone.
    if (m_bOwnUpEntries && m_nCurrentDir != 0) return;
    BKCatalogEntry up;
    up.name = L"..";
    up.flags = FS_ATTR_DIR;
    up.recordType = FS_RECORD_UPLINK;
    up.dirNumber = m_nCurrentDir;
    up.ownDirNumber = m_DirStack.empty() ? -1 : m_DirStack.back();
    up.startBlock = int32_t(m_ImageInfo.baseOffset);
    m_Catalog.push_back(std::move(up));
}

// False means out of range or already marked, so a loader can notice a repeated directory number.
bool CBKFloppyImage_Prototype::MarkDirNumber(int number) {
    if (number < 0 || number > 255) return false;
    if (m_DirNumberUsed[size_t(number)]) return false;
    m_DirNumberUsed[size_t(number)] = 1;
    return true;
}

// With the limit 255 the numbers 1 to 254 are given out, lowest first. The numbers in use must
// have been marked since LoadCatalog cleared the table, or one of them could be given out twice.
int CBKFloppyImage_Prototype::FindFreeDirNumber() {
    for (int n = 1; n < m_nMaxDirNumber; ++n) {
        if (!m_DirNumberUsed[size_t(n)]) {
            m_DirNumberUsed[size_t(n)] = 1;
            return n;
        }
    }
    return 0;
}
