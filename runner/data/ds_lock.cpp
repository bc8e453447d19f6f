#include "runner/data/ds_lock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// A word lock (0 free, 1 held, 2 held with waiters asleep on the word) with
// its owner and depth beside it: a thread that holds it takes it again by
// counting, and only the first take and the last release touch the word.
// Every map operation takes this lock, and a re-entrant system mutex cost as
// much as the finding of a key.
struct ReentrantLock {
    std::atomic<int32_t> word{0};
    // The holder's thread (0: none). Only the holder writes its own id here,
    // so a thread that reads its own id holds the lock.
    std::atomic<uintptr_t> owner{0};
    int32_t depth = 0;  // the holder's takes; only the holder touches it
};

// Made once and never destroyed: threads may still release it while the
// process exits. The function-local static makes the first creation safe
// when two threads reach it together.
ReentrantLock& Lock()
{
    static auto* lock = new ReentrantLock;
    return *lock;
}

uintptr_t Self() { return static_cast<uintptr_t>(pthread_self()); }

// Sleeping and waking go straight to the kernel's futex on the word.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

void SleepWhile(std::atomic<int32_t>& word, int32_t value)
{
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void WakeOne(std::atomic<int32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

void DS_CreateLock() { Lock(); }

void DS_LockMutex()
{
    ReentrantLock& lock = Lock();
    const uintptr_t self = Self();
    if (lock.owner.load(std::memory_order_relaxed) == self) {
        ++lock.depth;
        return;
    }
    int32_t expected = 0;
    if (!lock.word.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        // Contended: mark the word as having sleepers and sleep until a
        // release finds it free.
        while (lock.word.exchange(2, std::memory_order_acquire) != 0) SleepWhile(lock.word, 2);
    }
    lock.owner.store(self, std::memory_order_relaxed);
    lock.depth = 1;
}

void DS_UnlockMutex()
{
    ReentrantLock& lock = Lock();
    if (--lock.depth > 0) return;
    lock.owner.store(0, std::memory_order_relaxed);
    if (lock.word.exchange(0, std::memory_order_release) == 2) WakeOne(lock.word);
}

void DS_ReleaseHeld()
{
    ReentrantLock& lock = Lock();
    if (lock.owner.load(std::memory_order_relaxed) != Self()) return;
    lock.depth = 1;
    DS_UnlockMutex();
}
