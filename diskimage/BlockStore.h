#pragma once
// What lies behind a CBKBlockDevice: the 512-byte blocks of an image file,
// of a buffer in memory, or of a real floppy in a PC drive.
//
// CBKBlockDevice itself is a plain object that programs hold by value; the
// store behind it is chosen when it is opened. Besides the file and the
// drive, the in-memory store and the tracing wrapper let the file systems be
// tested without touching a file and let a test see exactly which blocks an
// operation read or wrote.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

inline constexpr uint32_t kBKBlockSize = 512;

class CBlockStore {
public:
    virtual ~CBlockStore() = default;
    // Whole blocks; true only when all count x 512 bytes were transferred.
    virtual bool ReadBlocks(void* buffer, uint32_t first, uint32_t count) = 0;
    virtual bool WriteBlocks(const void* buffer, uint32_t first, uint32_t count) = 0;
    // Size in bytes, or -1 when it cannot be told.
    virtual int64_t GetSizeBytes() = 0;
    // Back to the start of the medium (a drive seeks cylinder 0).
    virtual bool Rewind() = 0;
};

// An image file: block n at byte n x 512, no header. Opened read-only
// ("rb") or for reading and writing ("r+b"); a read-only image is never
// written. Only regular files and block devices are accepted, so that a
// FIFO or a directory handed over as an image cannot hang or confuse us.
class CFileBlockStore final : public CBlockStore {
public:
    ~CFileBlockStore() override;
    static std::unique_ptr<CFileBlockStore> Open(const std::filesystem::path& name, bool write);

    bool ReadBlocks(void* buffer, uint32_t first, uint32_t count) override;
    bool WriteBlocks(const void* buffer, uint32_t first, uint32_t count) override;
    int64_t GetSizeBytes() override;
    bool Rewind() override;

private:
    CFileBlockStore(FILE* stream, bool write) : m_pStream(stream), m_bWrite(write) {}
    FILE* m_pStream;
    bool m_bWrite;
};

// Blocks in a byte buffer shared with the test (or tool) that made it, so
// its contents can be checked after the device has been closed. The buffer
// may have any length; only whole blocks are transferred.
class CMemoryBlockStore final : public CBlockStore {
public:
    using Buffer = std::shared_ptr<std::vector<uint8_t>>;
    explicit CMemoryBlockStore(Buffer data, bool write = true) : m_Data(std::move(data)), m_bWrite(write) {}

    bool ReadBlocks(void* buffer, uint32_t first, uint32_t count) override;
    bool WriteBlocks(const void* buffer, uint32_t first, uint32_t count) override;
    int64_t GetSizeBytes() override;
    bool Rewind() override { return true; }

    const Buffer& Data() const { return m_Data; }

private:
    Buffer m_Data;
    bool m_bWrite;
};

// One transfer seen by a CTracingBlockStore.
struct BlockTransfer {
    bool write;       // false for a read
    uint32_t first;   // first block
    uint32_t count;   // number of blocks
    bool ok;          // what the store below answered
    bool operator==(const BlockTransfer&) const = default;
};

// The log of a CTracingBlockStore, kept apart so that it outlives the store.
struct BlockTrace {
    std::vector<BlockTransfer> transfers;
    // Every block number written by a successful write, sorted, once each.
    std::vector<uint32_t> WrittenBlocks() const;
    std::vector<uint32_t> ReadBlocks() const;
    void Clear() { transfers.clear(); }
};

// Passes every call to the store it wraps and records the transfers.
class CTracingBlockStore final : public CBlockStore {
public:
    CTracingBlockStore(std::unique_ptr<CBlockStore> inner, std::shared_ptr<BlockTrace> trace)
        : m_pInner(std::move(inner)), m_Trace(std::move(trace)) {}

    bool ReadBlocks(void* buffer, uint32_t first, uint32_t count) override;
    bool WriteBlocks(const void* buffer, uint32_t first, uint32_t count) override;
    int64_t GetSizeBytes() override { return m_pInner->GetSizeBytes(); }
    bool Rewind() override { return m_pInner->Rewind(); }

    const std::shared_ptr<BlockTrace>& Trace() const { return m_Trace; }

private:
    std::unique_ptr<CBlockStore> m_pInner;
    std::shared_ptr<BlockTrace> m_Trace;
};
