/*
 * Works through a list of rectangle operations on card memory in small slices. Load takes a
 * snapshot of the list; each Step then spends a budget of elements, calling FetchDescriptor when a
 * new rectangle is due and Element for each word of it. The pointers, the row countdown and the
 * rows left are kept in members, so a rectangle can pause in mid-row and go on at the next Step.
 * SetMemory has to come first, since Load does nothing without card memory.
 */
#include "devices/azbk/AZBKBlitter.h"

#include <cstring>

#include "core/MemoryAccess.h"

namespace {
uint16_t DescWord(const uint8_t* d, int i) { return uint16_t(d[2 * i] | (d[2 * i + 1] << 8)); }
}  // namespace

uint16_t CAZBKBlitter::LoadWord(uint32_t word) const { return memaccess::LoadWord(m_mem + size_t(word & kWordMask) * 2); }

void CAZBKBlitter::StoreWord(uint32_t word, uint16_t v) {
    memaccess::StoreWord(m_mem + size_t(word & kWordMask) * 2, v);
    // A page holds 2048 words, so the shift by 11 gives its number: word 0x1000 lies in page 2.
    if (m_pageWrites) ++m_pageWrites[(word & kWordMask) >> 11];
}

uint8_t CAZBKBlitter::LoadByte(uint32_t word, int half) const {
    return memaccess::LoadByte(m_mem + size_t(word & kWordMask) * 2 + size_t(half));
}

void CAZBKBlitter::StoreByte(uint32_t word, int half, uint8_t v) {
    memaccess::StoreByte(m_mem + size_t(word & kWordMask) * 2 + size_t(half), v);
    if (m_pageWrites) ++m_pageWrites[(word & kWordMask) >> 11];
}

void CAZBKBlitter::Load(uint16_t count, uint32_t byteOffset) {
    if (m_busy || !m_mem) {
        return;
    }
    m_busy = true;
    // A count of 0 still sets busy; the next Step finds the list ended and clears it.
    m_count = count & 0177;
    m_index = 0;
    // A page number has 13 bits, so the block lies inside card memory.
    for (size_t i = 0; i < sizeof(m_desc); ++i) {
        m_desc[i] = memaccess::LoadByte(m_mem + byteOffset + i);
    }
    m_fetchNext = true;
    m_budget = kBudget;
}

// Takes the next descriptor that does work; skipped ones cost nothing.
// False when the list has ended.
bool CAZBKBlitter::FetchDescriptor() {
    for (;;) {
        if (m_index >= m_count) {
            m_busy = false;
            return false;
        }
        const uint8_t* d = m_desc + size_t(m_index) * 16;
        ++m_index;
        const uint16_t op = DescWord(d, 3);
        const uint16_t code = op & 070;
        if ((op & 4) || code == 060 || code == 070) {
            continue;
        }
        const uint16_t w0 = DescWord(d, 0);
        m_src = (uint32_t(w0 >> 8) << 16) | DescWord(d, 1);
        // The sum can exceed 24 bits. The load and store helpers mask it, and Element wraps the
        // pointer after each word.
        m_dst = ((uint32_t(w0 & 0377) << 16) | DescWord(d, 2)) + uint32_t(DescWord(d, 6)) * 256;
        m_op = code;
        const uint16_t w4 = DescWord(d, 4);
        m_width = (w4 & 0377) + 1;
        m_rows = w4 >> 8;
        // Ranges from -1 to 254. With a width of 4 and a stored 61 the skip is 60, so rows start
        // 64 words apart.
        m_skip = int(DescWord(d, 5) & 0377) - 1;
        const uint16_t keys = DescWord(d, 7);
        m_key0 = uint8_t(keys);
        m_key1 = uint8_t(keys >> 8);
        m_srcRead = (op & 1) != 0;
        m_dstRead = (op & 2) != 0;
        m_countdown = m_width;
        m_fill = uint16_t(m_key0 * 0401);
        m_fetchNext = false;
        return true;
    }
}

void CAZBKBlitter::Element() {
    switch (m_op) {
    case OP_FILL:
        StoreWord(m_dst, m_fill);
        break;
    case OP_COPY:
        StoreWord(m_dst, m_srcRead ? LoadWord(m_src) : 0);
        break;
    case OP_TRANSPARENT:
        for (int h = 0; h < 2; ++h) {
            const uint8_t s = m_srcRead ? LoadByte(m_src, h) : 0;
            if (s != m_key0) StoreByte(m_dst, h, s);
        }
        break;
    case OP_KEYED:
        for (int h = 0; h < 2; ++h) {
            const uint8_t s = m_srcRead ? LoadByte(m_src, h) : 0;
            const uint8_t d = m_dstRead ? LoadByte(m_dst, h) : 0;
            if (s != m_key0 && d == m_key1) StoreByte(m_dst, h, s);
        }
        break;
    case OP_COPY_BACK:
        StoreWord(m_src, m_dstRead ? LoadWord(m_dst) : 0);
        break;
    case OP_MASK_FILL:
        for (int h = 0; h < 2; ++h) {
            const uint8_t s = m_srcRead ? LoadByte(m_src, h) : 0;
            if (s != m_key1) StoreByte(m_dst, h, m_key0);
        }
        break;
    default:
        break;
    }
    m_src = (m_src + 1) & kWordMask;
    m_dst = (m_dst + 1) & kWordMask;
}

void CAZBKBlitter::Step() {
    if (!m_busy) {
        return;
    }
    // This decrement is why a full budget of 100 yields 99 elements.
    if (--m_budget <= 0) {
        m_budget = kBudget;
        return;
    }
    while (m_budget > 0) {
        if (m_fetchNext && !FetchDescriptor()) {
            return;  // the list ended; the budget stays as it is
        }
        Element();
        if (--m_countdown == 0) {
            m_countdown = m_width;
            // Only the destination skips; the source runs on without gaps. The sum is signed
            // because the skip may be -1.
            m_dst = uint32_t(int64_t(m_dst) + m_skip) & kWordMask;
            // A stored row count of 0 also ends here after one row, like 1.
            if (--m_rows <= 0) {
                m_fetchNext = true;
            }
        }
        --m_budget;
    }
    m_budget = kBudget;
}
