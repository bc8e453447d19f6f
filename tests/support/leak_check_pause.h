#pragma once
// Pools never give their chunks back; a test that makes a pool of its own
// leaks its chunks on purpose, and says so to the leak checker.

#if defined(__SANITIZE_ADDRESS__)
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
