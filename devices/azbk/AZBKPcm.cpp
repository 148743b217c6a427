/*
 * Plays samples from card memory on a thread of its own, controlled by a small set of atomic
 * registers. A write to the control register starts or stops that thread. The thread walks memory
 * page by page, collects bytes until they make a full output buffer, decodes them if needed and
 * submits the buffer. Control, start page and length are looked at again at the end of each page,
 * so changes take effect there, while a stop request is also seen between buffers. Starting and
 * stopping belong to the controlling side, which joins the old thread before it makes a new one.
 */
#include "devices/azbk/AZBKPcm.h"

#include <algorithm>
#include <vector>

#include "core/MemoryAccess.h"
#include "devices/sound/BkSound.h"

namespace {

// The IMA ADPCM step sizes: about 10% apart, 7 to 32767.
constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// How the step index moves for the code's magnitude bits 0-2.
constexpr int8_t kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr uint16_t kCtlAddr = 0177160, kStartAddr = 0177162, kLenHighAddr = 0177164, kLenLowAddr = 0177166,
                   kCurrentAddr = 0177170;
constexpr int kWaitStepMs = 10;

}  // namespace

// Adds up the parts of the step that the magnitude bits select, plus an eighth of it, then moves
// the step index for the next code. From a fresh state the step is 7, so code 7 gives 0 + 1 + 3 +
// 7 = 11; the index goes to 8, where the step is 16.
int16_t DecodeImaAdpcmSample(ImaAdpcmState& s, uint8_t nibble) {
    const int step = kStepTable[s.stepIndex];
    int diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    s.predictor += (nibble & 8) ? -diff : diff;
    s.predictor = std::clamp(s.predictor, -32768, 32767);
    // The clamp keeps the index inside the 89-entry table for the next call.
    s.stepIndex = std::clamp(s.stepIndex + kIndexTable[nibble & 7], 0, 88);
    return int16_t(s.predictor);
}

CAZBKPcm::CAZBKPcm(CBkSound& output, const uint8_t* memory, size_t size)
    : m_output(output), m_memory(memory), m_size(size) {}

// Destroying a std::thread that is still joinable ends the program, so the player is joined first.
CAZBKPcm::~CAZBKPcm() { Stop(); }

// The player reads the pointer and size without a lock, so it must be gone before they change. It
// is not started again here.
void CAZBKPcm::SetMemory(const uint8_t* memory, size_t size) {
    Stop();
    m_memory = memory;
    m_size = size;
}

uint16_t CAZBKPcm::ReadRegister(uint16_t addr) const {
    switch (addr) {
    case kCtlAddr: return m_control.load();
    case kStartAddr: return m_startPage.load();
    case kLenHighAddr: return uint16_t((m_length.load() >> 16) & 0377);
    case kLenLowAddr: return uint16_t(m_length.load());
    case kCurrentAddr: return m_currentPage.load();
    default: return 0;
    }
}

void CAZBKPcm::WriteRegister(uint16_t addr, uint16_t value) {
    switch (addr) {
    case kCtlAddr:
        m_control.store(value);
        PlaybackControl();
        break;
    case kStartAddr: m_startPage.store(value); break;
    // The length is put together from two writes: high 1 and low 0x2345 make 0x12345 words. Each
    // write loads and then stores, which relies on one thread doing all the writing.
    case kLenHighAddr: m_length.store((m_length.load() & 0xFFFFu) | uint32_t(value & 0377) << 16); break;
    case kLenLowAddr: m_length.store((m_length.load() & 0xFF0000u) | value); break;
    default: break;  // the current page is the player's
    }
}

AzbkPcmRegs CAZBKPcm::Registers() const {
    return AzbkPcmRegs{m_control.load(), m_startPage.load(), m_length.load(), m_currentPage.load()};
}

void CAZBKPcm::SetRegisters(const AzbkPcmRegs& r) {
    m_control.store(r.control);
    m_startPage.store(r.startPage);
    // Keeps the length to the 24 bits that the two length registers can show.
    m_length.store(r.length & 0xFFFFFFu);
    m_currentPage.store(r.currentPage);
}

void CAZBKPcm::PlaybackControl() {
    const uint16_t ctl = m_control.load();
    // Stop wins when a write sets both the stop and the play bit.
    if (ctl & kStop) {
        Stop();
        return;
    }
    // Writing play while a sample is running does not restart it; the player just picks up the new
    // control bits at its next page end.
    if (!(ctl & kPlay) || IsRunning() || !m_memory || m_size == 0) return;
    // A player that ended by itself is gone already; take its thread back.
    if (m_thread.joinable()) m_thread.join();
    // Set before the thread exists, so a second play write cannot start another one in the
    // meantime.
    m_running.store(1);
    m_stop.store(0);
    m_thread = std::thread([this] { Run(); });
}

void CAZBKPcm::Stop() {
    if (!m_thread.joinable()) return;
    {
        // The flag changes under the lock so that a player which has just checked it, but is not
        // yet asleep, cannot miss the wake-up.
        std::lock_guard<std::mutex> l(m_waitLock);
        m_stop.store(1, std::memory_order_release);
    }
    m_waitCv.notify_all();
    m_thread.join();
    // Cleared only after the join; earlier, the player could miss the request and play on.
    m_stop.store(0);
    m_running.store(0);
}

bool CAZBKPcm::Submit(const int16_t* block) {
    if (m_output.IsPaced()) {
        // The device paces: wait for a free buffer in short steps, so a
        // stop is seen even while the device holds every buffer.
        while (!m_output.WaitForFreeBuffer(kWaitStepMs))
            if (StopRequested()) return false;
    } else {
        // Nothing plays (the null device takes every buffer at once): keep
        // the real-time pace of 10 ms a buffer, or a repeating sample would
        // spin a core.
        const auto now = std::chrono::steady_clock::now();
        m_due += std::chrono::milliseconds(10);
        // Small delays are caught up by shorter waits, but after falling more than 100 ms behind
        // the schedule restarts from now, which avoids a burst of buffers.
        if (m_due < now - std::chrono::milliseconds(100)) m_due = now;
        std::unique_lock<std::mutex> l(m_waitLock);
        if (m_waitCv.wait_until(l, m_due, [this] { return StopRequested(); })) return false;
    }
    if (StopRequested()) return false;
    m_output.SubmitBuffer(block);
    return true;
}

void CAZBKPcm::Run() {
    m_output.SetSampleRate(kRate);
    m_due = std::chrono::steady_clock::now();
    // The format is read once, so a change of bits 9-11 waits for the next start.
    const unsigned format = (m_control.load() >> 9) & 7;
    const size_t outBytes = size_t(std::max(m_output.GetBufferBytes(), 4));
    // A mono ADPCM byte yields two stereo frames, 8 output bytes; in the other chunked formats a
    // byte stands for one frame, 4 output bytes.
    const size_t chunkBytes = format == 4 ? outBytes / 8 : outBytes / 4;
    std::vector<int16_t> out(outBytes / 2, 0);
    std::vector<uint8_t> chunk(chunkBytes, 0);
    uint8_t* const outRaw = reinterpret_cast<uint8_t*>(out.data());
    ImaAdpcmState left, right;
    const size_t pages = std::max<size_t>(m_size / kPageBytes, 1);
    const size_t pageBytes = std::min<size_t>(kPageBytes, m_size);

    uint32_t page = m_startPage.load() % kPages;
    m_currentPage.store(uint16_t(page));
    uint64_t played = 0;
    // Both positions carry over from page to page, since a page need not hold a whole number of
    // buffers.
    size_t outPos = 0, chunkPos = 0;

    while (!StopRequested()) {
        // The page number runs over the full 8192 pages; the modulo folds it into a smaller memory
        // block.
        const uint8_t* p = m_memory + (page % pages) * kPageBytes;
        for (size_t i = 0; i < pageBytes; ++i) {
            const uint8_t b = memaccess::LoadByte(p + i);
            ++played;
            if (format == 0) {
                outRaw[outPos++] = b;
                if (outPos < outBytes) continue;
                outPos = 0;
            } else {
                chunk[chunkPos++] = b;
                if (chunkPos < chunkBytes) continue;
                chunkPos = 0;
                if (format == 4) {
                    // Two samples a byte, low nibble first, each a frame
                    // with the same sample left and right.
                    for (size_t k = 0; k < chunkBytes; ++k) {
                        const int16_t a = DecodeImaAdpcmSample(left, chunk[k] & 15);
                        const int16_t c = DecodeImaAdpcmSample(left, chunk[k] >> 4);
                        out[4 * k] = out[4 * k + 1] = a;
                        out[4 * k + 2] = out[4 * k + 3] = c;
                    }
                } else if (format == 5) {
                    // One frame a byte: low nibble left, high nibble right.
                    for (size_t k = 0; k < chunkBytes; ++k) {
                        out[2 * k] = DecodeImaAdpcmSample(left, chunk[k] & 15);
                        out[2 * k + 1] = DecodeImaAdpcmSample(right, chunk[k] >> 4);
                    }
                } else {
                    // Unknown formats still consume bytes and submit buffers, so pages advance and
                    // the sample ends in the normal way.
                    std::fill(out.begin(), out.end(), int16_t(0));
                }
            }
            // This leaves only the page loop; the stop check after it ends the player.
            if (!Submit(out.data())) break;
        }
        if (StopRequested()) break;
        // The page is done.
        const uint16_t ctl = m_control.load();
        // The length is in words and the count in bytes. A length of 3000 words is 6000 bytes, so
        // the test first holds after the second page, at 8192. A length of 0 ends after one page.
        if (played >= 2 * uint64_t(m_length.load())) {
            played = 0;
            page = m_startPage.load() % kPages;
            // An ended bit still set from an earlier run also prevents a repeat, unless a control
            // write has cleared it.
            if (ctl & (kEnded | kOnce)) {
                m_currentPage.store(uint16_t(page));
                // An atomic OR keeps control bits that the emulation thread may have written since
                // the value was loaded.
                m_control.fetch_or(kEnded);
                break;
            }
            // A repeat starts decoding from the fresh state, as the first pass did, unless the
            // guest asked to keep it.
            if ((format == 4 || format == 5) && !(ctl & kKeepState)) left = right = ImaAdpcmState{};
        } else {
            page = (page + 1) % kPages;
        }
        m_currentPage.store(uint16_t(page));
        // Clearing the play bit lets the current page finish, unlike the stop bit.
        if (!(ctl & kPlay)) break;
    }
    m_running.store(0);
}
