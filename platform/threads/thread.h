#pragma once
// A thread that its owner can wait for, with a stack of a chosen size: the
// runner thread, whose interpreter nests calls as deep on its stack as it
// does on the main thread's.

#include <atomic>
#include <cstddef>

class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs function(argument) on a new thread whose stack holds at least
    // stackBytes (0: the main thread's size). False when no thread could be
    // started (the function is then never called) or one already runs.
    bool Start(void (*function)(void*), void* argument, size_t stackBytes);
    // Waits for the thread's end; at once when none was started.
    void Join();
    bool Started() const { return m_started.load(); }
    // True on the thread this object started (from its first instruction
    // on), on any thread.
    bool IsCurrent() const;

private:
    static void* Main(void* record);
    // Written by the starting thread and by the new one itself (the same
    // values), read from any thread.
    std::atomic<unsigned long> m_handle{0};
    std::atomic<bool> m_started{false};
};

// The stack size the main thread may grow to (its resource limit; a fixed
// 8 MiB when unlimited or unknown).
size_t Thread_MainStackSize();
