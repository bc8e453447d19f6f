#pragma once
// The most heap that was held at once while a HeapPeak lived, beyond what
// was held when it began, counted by the address sanitizer's allocation
// hooks (the test build runs under it). A test shows with it that damaged
// input is refused before its big allocations are made, without making them
// itself. Without the sanitizer nothing is counted: Bytes() stays 0.

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (not every compiler ships its
// header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_get_ownership(const volatile void* p);
}
#endif

class HeapPeak {
public:
    HeapPeak()
    {
        bool counting = false;
#if defined(__SANITIZE_ADDRESS__)
        // The hooks stay installed for the process; they count only while
        // a HeapPeak lives.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        counting = installed;
#endif
        Current().store(0);
        Peak().store(0);
        Active().store(counting);
    }
    ~HeapPeak() { Active().store(false); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    int64_t Bytes() const { return Peak().load(); }
    // The heap held now beyond what was held when it began; frees of blocks
    // older than it count too, so it may go below 0.
    int64_t Held() const { return Current().load(); }
    // Whether the heap is counted at all (the address sanitizer's builds).
    bool Counting() const { return Active().load(); }

private:
    static std::atomic<bool>& Active()
    {
        static std::atomic<bool> active{false};
        return active;
    }
    static std::atomic<int64_t>& Current()
    {
        static std::atomic<int64_t> current{0};
        return current;
    }
    static std::atomic<int64_t>& Peak()
    {
        static std::atomic<int64_t> peak{0};
        return peak;
    }
#if defined(__SANITIZE_ADDRESS__)
    static void OnMalloc(const volatile void*, size_t size)
    {
        if (!Active().load(std::memory_order_relaxed)) return;
        const int64_t now = Current().fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
        int64_t peak = Peak().load();
        while (now > peak && !Peak().compare_exchange_weak(peak, now)) {
        }
    }
    static void OnFree(const volatile void* block)
    {
        if (!Active().load(std::memory_order_relaxed) || block == nullptr) return;
        if (__sanitizer_get_ownership(block) != 0)
            Current().fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(block)));
    }
#endif
};
