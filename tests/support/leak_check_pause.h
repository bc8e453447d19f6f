#pragma once
// Pools never give their chunks back; a test that makes a pool of its own
// leaks its chunks on purpose, and says so to the leak checker.

// GCC says that AddressSanitizer is on by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define LEAK_CHECK_PAUSE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAK_CHECK_PAUSE_ASAN 1
#endif
#endif

#if defined(LEAK_CHECK_PAUSE_ASAN)
#include <sanitizer/lsan_interface.h>
class LeakCheckPause {
public:
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
};
#else
class LeakCheckPause {
public:
    LeakCheckPause() {}
    ~LeakCheckPause() {}
};
#endif
