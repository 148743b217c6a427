#pragma once
// The program-wide spin lock on a 32-bit word: taken by changing the word
// from 0 to 1 with a full-barrier compare-and-swap, yielding the processor
// between tries; released by storing 0. The run flag of the emulation loop,
// the screen window's busy flags and the AZBK card's PCM words are such
// words. The owners also read them plainly, so they stay bare atomics rather
// than a lock class.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <thread>

template <class T>
concept SpinWord32 = std::integral<T> && sizeof(T) == 4;

template <SpinWord32 T>
inline void SpinLockAcquire(std::atomic<T>& word) {
    static_assert(std::atomic<T>::is_always_lock_free);
    for (;;) {
        T expected = 0;
        if (word.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) return;
        std::this_thread::yield();
    }
}

template <SpinWord32 T>
inline void SpinLockAcquire(std::atomic<T>* word) {
    SpinLockAcquire(*word);
}

template <SpinWord32 T>
inline void SpinLockRelease(std::atomic<T>& word) {
    word.store(0, std::memory_order_seq_cst);
}

template <SpinWord32 T>
inline void SpinLockRelease(std::atomic<T>* word) {
    SpinLockRelease(*word);
}

// Holds a spin lock for one scope.
template <SpinWord32 T>
class CSpinLockGuard {
public:
    explicit CSpinLockGuard(std::atomic<T>& word) : m_word(word) { SpinLockAcquire(m_word); }
    ~CSpinLockGuard() { SpinLockRelease(m_word); }
    CSpinLockGuard(const CSpinLockGuard&) = delete;
    CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

private:
    std::atomic<T>& m_word;
};
