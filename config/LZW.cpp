#include "config/LZW.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Open-addressed hash of the packer's dictionary: key = code << 8 | byte,
// value = the code of that extension. At least twice as many slots as
// entries (2^17 for the full 64743) keeps the load below one half, so a
// probe is nearly always one slot. Short inputs make few entries and get a
// small table.
class CLzwPackTable {
public:
    explicit CLzwPackTable(size_t maxEntries) {
        while (m_bits < 17 && (size_t(1) << m_bits) < 2 * maxEntries) ++m_bits;
        m_size = 1u << m_bits;
        m_slots.reset(new uint64_t[m_size]);
        Clear();
    }

    void Clear() { std::memset(m_slots.get(), 0, m_size * sizeof(uint64_t)); }

    // The code of string `w` extended by `b`, or -1.
    int Find(uint32_t w, uint32_t b) const {
        const uint32_t key = (w << 8 | b) + 1;  // 0 marks an empty slot
        for (uint32_t i = Hash(key);; i = (i + 1) & (m_size - 1)) {
            const uint64_t s = m_slots[i];
            if (s == 0) return -1;
            if (static_cast<uint32_t>(s) == key) return static_cast<int>(s >> 32);
        }
    }

    void Insert(uint32_t w, uint32_t b, uint32_t code) {
        const uint32_t key = (w << 8 | b) + 1;
        uint32_t i = Hash(key);
        while (m_slots[i] != 0 && static_cast<uint32_t>(m_slots[i]) != key) i = (i + 1) & (m_size - 1);
        m_slots[i] = static_cast<uint64_t>(code) << 32 | key;
    }

private:
    uint32_t Hash(uint32_t key) const { return (key * 0x9E3779B1u) >> (32 - m_bits); }

    uint32_t m_bits = 10;
    uint32_t m_size = 0;

    std::unique_ptr<uint64_t[]> m_slots;
};

}  // namespace

size_t LzwPack(std::span<const uint8_t> data, std::vector<uint16_t>& codes) {
    codes.clear();
    const size_t n = data.size();
    if (n == 0) return 0;
    if (n == 1) {
        codes.push_back(data[0]);
        return 1;
    }
    codes.reserve(std::min<size_t>(n, size_t(1) << 20));

    CLzwPackTable table(n);
    // Runs of one byte (card memory is mostly zero) skip the dictionary:
    // the strings of b repeated 2, 3, ... times get their codes in that
    // order, so runCodes[b][len] is the code of b repeated len times for
    // every len up to the longest made so far. While w is such a run and
    // the input repeats b, w moves straight to the longest run that fits.
    std::vector<uint16_t> runCodes[256];
    auto resetRuns = [&runCodes] {
        for (unsigned b = 0; b < 256; ++b) runCodes[b].assign(2, uint16_t(b));
    };
    resetRuns();
    uint32_t next = kLzwFirstCode;
    uint32_t w = data[0];
    int runByte = data[0];  // the byte w repeats, or -1 when w is no run
    size_t runLen = 1;
    // Every byte but the last: plain greedy LZW.
    for (size_t i = 1; i + 1 < n; ++i) {
        const uint32_t b = data[i];
        if (runByte == int(b)) {
            const std::vector<uint16_t>& runs = runCodes[b];
            const size_t room = runs.size() - 1 - runLen;
            size_t k = 0;
            while (k < room && i + k + 1 < n && data[i + k] == b) ++k;
            if (k > 0) {
                runLen += k;
                w = runs[runLen];
                i += k - 1;
                continue;
            }
        }
        const int cand = table.Find(w, b);
        if (cand >= 0) {
            w = static_cast<uint32_t>(cand);
            runByte = -1;  // a run extended by its own byte was taken above
            continue;
        }
        codes.push_back(static_cast<uint16_t>(w));
        if (next < kLzwCodeLimit) {
            if (runByte == int(b)) runCodes[b].push_back(uint16_t(next));
            table.Insert(w, b, next++);
        } else {
            table.Clear();
            resetRuns();
            next = kLzwFirstCode;
        }
        w = b;
        runByte = int(b);
        runLen = 1;
    }
    // At the last byte the pending string goes out as it is, and the byte
    // follows as its own root code.
    codes.push_back(static_cast<uint16_t>(w));
    codes.push_back(data[n - 1]);
    return codes.size();
}

LzwStatus LzwUnpack(std::span<uint8_t> out, std::span<const uint16_t> codes) {
    // For every code: its parent code, its last byte, the first byte of its
    // string and the string's length (at most 64744, so 16 bits do).
    struct Row {
        uint16_t parent;
        uint16_t length;
        uint8_t last;
        uint8_t first;
    };
    // Each code after the first makes at most one entry.
    const size_t rowCount = std::min<size_t>(kLzwCodeLimit, kLzwFirstCode + codes.size());
    std::unique_ptr<Row[]> rows(new Row[rowCount]);
    for (unsigned r = 0; r < 256; ++r) rows[r] = {0, 1, uint8_t(r), uint8_t(r)};

    uint8_t* const dst = out.data();
    const size_t cap = out.size();
    size_t pos = 0;
    uint32_t next = kLzwFirstCode;
    int prev = -1;  // the code read before, which the packer extended next
    LzwStatus status = LzwStatus::Ok;

    for (const uint16_t c : codes) {
        if (prev >= 0) {
            // The packer added (prev, first byte of this code's string) right
            // after writing prev; the code may name that very entry.
            uint8_t ext;
            if (c < 256 || (c >= kLzwFirstCode && c < next)) {
                ext = rows[c].first;
            } else if (c == next && next < kLzwCodeLimit) {
                ext = rows[prev].first;
            } else {
                status = LzwStatus::BadCode;
                break;
            }
            if (next < kLzwCodeLimit) {
                // next < rowCount: entries so far are fewer than the codes read.
                rows[next] = {uint16_t(prev), uint16_t(rows[prev].length + 1), ext, rows[prev].first};
                ++next;
            } else {
                // The packer started its dictionary again here, so what
                // follows a reset is always a single byte.
                if (c >= 256) {
                    status = LzwStatus::BadCode;
                    break;
                }
                next = kLzwFirstCode;
            }
        } else if (c >= 256) {
            status = LzwStatus::BadCode;  // nothing but roots exists yet
            break;
        }

        const size_t len = rows[c].length;
        if (len > cap - pos) {
            status = LzwStatus::Overflow;
            break;
        }
        // Write the string back to front along the parent links.
        uint32_t k = c;
        for (size_t j = pos + len; j-- > pos;) {
            dst[j] = rows[k].last;
            k = rows[k].parent;
        }
        pos += len;
        prev = c;
    }
    if (pos < cap) std::memset(dst + pos, 0, cap - pos);
    if (status == LzwStatus::Ok && pos < cap) status = LzwStatus::Short;
    return status;
}

uint64_t LzwMaxUnpackedSize(uint64_t codeCount) {
    // Code n names at most n + 1 bytes, and no string is longer than the
    // chain from a root to code 64999.
    constexpr uint64_t kLongest = kLzwCodeLimit - kLzwFirstCode + 2;
    if (codeCount <= kLongest) return codeCount * (codeCount + 1) / 2;
    return kLongest * (kLongest + 1) / 2 + (codeCount - kLongest) * kLongest;
}
