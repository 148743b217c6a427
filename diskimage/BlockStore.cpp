#include "diskimage/BlockStore.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Byte range of count blocks from first inside a medium of size bytes, or
// false when it does not fit. Computed in 64 bits: block numbers come from
// disk catalogues and may be anything.
bool BlockRange(uint64_t size, uint32_t first, uint32_t count, uint64_t& offset, uint64_t& length) {
    offset = uint64_t(first) * kBKBlockSize;
    length = uint64_t(count) * kBKBlockSize;
    return offset <= size && length <= size - offset;
}

}  // namespace

// --- image file ---------------------------------------------------------

std::unique_ptr<CFileBlockStore> CFileBlockStore::Open(const std::filesystem::path& name, bool write) {
    // O_NONBLOCK only for the open itself: a FIFO would otherwise wait for
    // a writer. What is not a regular file or a block device is refused.
    int fd = ::open(name.c_str(), (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return nullptr;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* stream = ::fdopen(fd, write ? "r+b" : "rb");
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CFileBlockStore>(new CFileBlockStore(stream, write));
}

CFileBlockStore::~CFileBlockStore() {
    if (m_pStream) std::fclose(m_pStream);
}

bool CFileBlockStore::ReadBlocks(void* buffer, uint32_t first, uint32_t count) {
    const uint64_t offset = uint64_t(first) * kBKBlockSize;
    const size_t length = size_t(count) * kBKBlockSize;
    if (offset > uint64_t(INT64_MAX) || ::fseeko(m_pStream, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, length, m_pStream) == length;
}

bool CFileBlockStore::WriteBlocks(const void* buffer, uint32_t first, uint32_t count) {
    if (!m_bWrite) return false;
    const uint64_t offset = uint64_t(first) * kBKBlockSize;
    const size_t length = size_t(count) * kBKBlockSize;
    if (offset > uint64_t(INT64_MAX) || ::fseeko(m_pStream, off_t(offset), SEEK_SET) != 0) return false;
    if (std::fwrite(buffer, 1, length, m_pStream) != length) return false;
    // The stream buffers; a full disk shows only when the buffer goes out,
    // and the write must not report success before that.
    return std::fflush(m_pStream) == 0;
}

int64_t CFileBlockStore::GetSizeBytes() {
    struct stat st {};
    if (::fstat(::fileno(m_pStream), &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return int64_t(st.st_size);
    // A block device reports its size by seeking to its end.
    if (::fseeko(m_pStream, 0, SEEK_END) != 0) return -1;
    const off_t end = ::ftello(m_pStream);
    return end < 0 ? -1 : int64_t(end);
}

bool CFileBlockStore::Rewind() { return ::fseeko(m_pStream, 0, SEEK_SET) == 0; }

// --- memory -------------------------------------------------------------

bool CMemoryBlockStore::ReadBlocks(void* buffer, uint32_t first, uint32_t count) {
    uint64_t offset = 0, length = 0;
    if (!m_Data || !BlockRange(m_Data->size(), first, count, offset, length)) return false;
    if (length) std::memcpy(buffer, m_Data->data() + offset, length);
    return true;
}

bool CMemoryBlockStore::WriteBlocks(const void* buffer, uint32_t first, uint32_t count) {
    uint64_t offset = 0, length = 0;
    if (!m_bWrite || !m_Data || !BlockRange(m_Data->size(), first, count, offset, length)) return false;
    if (length) std::memcpy(m_Data->data() + offset, buffer, length);
    return true;
}

int64_t CMemoryBlockStore::GetSizeBytes() { return m_Data ? int64_t(m_Data->size()) : -1; }

// --- tracing ------------------------------------------------------------

namespace {

std::vector<uint32_t> Blocks(const std::vector<BlockTransfer>& transfers, bool write) {
    std::vector<uint32_t> out;
    for (const BlockTransfer& t : transfers)
        if (t.write == write && t.ok)
            for (uint32_t i = 0; i < t.count; ++i) out.push_back(t.first + i);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::vector<uint32_t> BlockTrace::WrittenBlocks() const { return Blocks(transfers, true); }
std::vector<uint32_t> BlockTrace::ReadBlocks() const { return Blocks(transfers, false); }

bool CTracingBlockStore::ReadBlocks(void* buffer, uint32_t first, uint32_t count) {
    const bool ok = m_pInner->ReadBlocks(buffer, first, count);
    m_Trace->transfers.push_back({false, first, count, ok});
    return ok;
}

bool CTracingBlockStore::WriteBlocks(const void* buffer, uint32_t first, uint32_t count) {
    const bool ok = m_pInner->WriteBlocks(buffer, first, count);
    m_Trace->transfers.push_back({true, first, count, ok});
    return ok;
}
