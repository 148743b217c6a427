#pragma once
// The AZBK card's blitter: a list of up to 127 descriptors of 16 bytes,
// copied from a page of card memory, each moving, filling or masking a
// rectangle of card memory. It works a bounded number of elements per card
// scan line (Step), so a long list spreads over lines and frames.
//
// A descriptor (8 little-endian words):
//   0  bits 0-7 destination address bits 16-23, bits 8-15 source bits 16-23
//   1  source address bits 0-15        2  destination address bits 0-15
//   3  operation: bit 0 read the source, bit 1 read the destination,
//      bit 2 skip this descriptor, bits 3-5 the operation code
//   4  bits 0-7 width - 1 (elements per row), bits 8-15 rows
//   5  bits 0-7 skip + 1 (words added to the destination after each row)
//   6  offset: the destination starts offset x 256 words further on
//   7  bits 0-7 key 0, bits 8-15 key 1
// Addresses count 16-bit words of card memory and wrap at 2^24 words, so
// nothing the guest writes reaches outside the card.
#include <cstdint>

class CAZBKBlitter {
public:
    // Elements per call of Step, and the budget a load starts with.
    static constexpr int kBudget = 100;
    static constexpr uint32_t kWordMask = 0xFFFFFF;

    // Operation codes (bits 3-5 of the operation word).
    enum : uint16_t {
        OP_FILL = 000,
        OP_COPY = 010,
        OP_TRANSPARENT = 020,
        OP_KEYED = 030,
        OP_COPY_BACK = 040,
        OP_MASK_FILL = 050,
    };

    // Card memory, and the write counters of its 4 KB pages (bumped for
    // every page the blitter writes, so the video sees what changed).
    void SetMemory(uint8_t* memory, uint32_t* pageWrites = nullptr) {
        m_mem = memory;
        m_pageWrites = pageWrites;
    }
    bool IsBusy() const { return m_busy; }
    // Starts a list of `count` (7 bits) descriptors from the 2048 bytes at
    // `byteOffset` of card memory; nothing while a list runs.
    void Load(uint16_t count, uint32_t byteOffset);
    // Ends the list at once.
    void Stop() {
        m_busy = false;
        m_count = 0;
    }
    // Up to 99 elements of the list (one scan line's work).
    void Step();

private:
    uint16_t LoadWord(uint32_t word) const;
    void StoreWord(uint32_t word, uint16_t v);
    uint8_t LoadByte(uint32_t word, int half) const;
    void StoreByte(uint32_t word, int half, uint8_t v);
    bool FetchDescriptor();
    void Element();

    uint8_t* m_mem = nullptr;
    uint32_t* m_pageWrites = nullptr;
    uint8_t m_desc[2048] = {};
    int m_count = 0;
    int m_index = 0;
    // The descriptor being worked.
    uint32_t m_src = 0, m_dst = 0;  // word pointers
    uint16_t m_op = 0;
    int m_width = 1, m_rows = 0, m_skip = 0;
    uint8_t m_key0 = 0, m_key1 = 0;
    int m_countdown = 0;
    uint16_t m_fill = 0;
    bool m_srcRead = false, m_dstRead = false;
    bool m_busy = false;
    bool m_fetchNext = false;
    int m_budget = kBudget;
};
