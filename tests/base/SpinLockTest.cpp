/*
 * Exercises a spin lock kept in a caller's atomic word, where 0 means free and 1 held. The tests
 * check the values stored, then mutual exclusion among threads, then that a second taker waits
 * until the holder releases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/SpinLock.h"

TEST(SpinLock, TakesFromZeroToOneAndReleasesWithZero) {
    std::atomic<uint32_t> word{0};
    SpinLockAcquire(&word);
    EXPECT_EQ(word.load(), 1u);
    SpinLockRelease(&word);
    EXPECT_EQ(word.load(), 0u);
}

TEST(SpinLock, ExcludesOtherThreads) {
    // Four threads add to a plain counter under the lock; a lost update
    // shows as a short count.
    std::atomic<int32_t> word{0};
    long counter = 0;
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CSpinLockGuard guard(word);
                const long v = counter;
                // Yielding between the read and the write (at i = 0, 256, 512 and so on) invites
                // another thread into the middle of an update, so a lock that excluded nobody
                // would lose additions.
                if ((i & 255) == 0) std::this_thread::yield();
                counter = v + 1;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    EXPECT_EQ(word.load(), 0);
}

TEST(SpinLock, WaitsForTheHolder) {
    std::atomic<uint32_t> word{1};  // held by "someone else"
    std::atomic<bool> got{false};
    std::thread t([&] {
        SpinLockAcquire(word);
        got = true;
    });
    // If the thread starts late, got is still false, so a slow machine cannot fail the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    SpinLockRelease(word);
    t.join();
    EXPECT_TRUE(got.load());
    // The word ends at 1 because the thread took the lock and never released it.
    EXPECT_EQ(word.load(), 1u);
}
