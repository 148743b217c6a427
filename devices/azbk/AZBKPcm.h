#pragma once
// The AZBK card's PCM player: a thread that reads a sample out of card
// memory, page by page, and plays it through the card's own sound output
// at 44100 Hz.
//
// Registers (the card forwards them here):
//   0177160 control: bit 0 play, 1 play once, 2 stop, 3 ended (set by the
//           player), 4 keep the ADPCM state on a repeat, 9-11 format
//           (0 16-bit stereo PCM, 4 mono IMA ADPCM, 5 stereo IMA ADPCM,
//           others silence);
//   0177162 start page; 0177164 length bits 16-23, 0177166 bits 0-15, in
//   words; 0177170 the page playing now (read only).
// The emulation thread writes the registers while the player reads them,
// so they are atomics. The player ends its sample only at a page end: a
// length that ends inside a page plays to that page's end.
//
// Every wait of the player is short and checks the stop request, so a stop
// (a write with bit 2, or the card going away) returns within a few
// milliseconds whatever the output does. With no real output device the
// player keeps its own real-time pace instead of spinning.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class CBkSound;

// One channel of the IMA ADPCM (DVI) decoder.
struct ImaAdpcmState {
    int predictor = 0;
    int stepIndex = 0;
};
// One 4-bit code to one 16-bit sample; updates the state.
int16_t DecodeImaAdpcmSample(ImaAdpcmState& state, uint8_t nibble);

// The PCM registers as the card's register block stores them.
struct AzbkPcmRegs {
    uint16_t control = 0;
    uint16_t startPage = 0;
    uint32_t length = 0;  // words, 24 bits
    uint16_t currentPage = 0;
};

class CAZBKPcm {
public:
    static constexpr uint16_t kPlay = 1;
    static constexpr uint16_t kOnce = 2;
    static constexpr uint16_t kStop = 4;
    static constexpr uint16_t kEnded = 010;
    static constexpr uint16_t kKeepState = 020;
    static constexpr int kRate = 44100;
    static constexpr uint32_t kPageBytes = 4096;
    static constexpr uint32_t kPages = 8192;

    // `memory` is the card's 32 MB (kPages pages); a smaller block plays
    // its pages modulo its size.
    CAZBKPcm(CBkSound& output, const uint8_t* memory, size_t size);
    ~CAZBKPcm();
    CAZBKPcm(const CAZBKPcm&) = delete;
    CAZBKPcm& operator=(const CAZBKPcm&) = delete;

    // The card memory moved (only while the player is stopped).
    void SetMemory(const uint8_t* memory, size_t size);

    // 0177160-0177170. A write of 0177160 starts or stops the player.
    uint16_t ReadRegister(uint16_t addr) const;
    void WriteRegister(uint16_t addr, uint16_t value);

    // For the card's register block in a state file: no player starts.
    AzbkPcmRegs Registers() const;
    void SetRegisters(const AzbkPcmRegs& regs);

    bool IsRunning() const { return m_running.load() != 0; }
    // Stops the player and waits for its thread.
    void Stop();

private:
    void PlaybackControl();
    void Run();
    // Hands one 10 ms buffer over; false when a stop came first.
    bool Submit(const int16_t* block);
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire) != 0; }

    CBkSound& m_output;
    const uint8_t* m_memory;
    size_t m_size;

    std::atomic<uint16_t> m_control{0};
    std::atomic<uint16_t> m_startPage{0};
    std::atomic<uint32_t> m_length{0};
    std::atomic<uint16_t> m_currentPage{0};

    // The running and stop words: set by compare-and-swap, cleared by a
    // store (base/SpinLock.h).
    std::atomic<uint32_t> m_running{0};
    std::atomic<uint32_t> m_stop{0};
    std::thread m_thread;
    std::mutex m_waitLock;
    std::condition_variable m_waitCv;
    std::chrono::steady_clock::time_point m_due;
};
