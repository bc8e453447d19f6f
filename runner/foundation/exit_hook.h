#pragma once
// A function run at the process's end, or when the library that holds the
// runner is unloaded, whichever comes first: kept in a function-local
// static, it runs as that static is destroyed, in the order exit handlers
// run (the last registered first), and with the library that registered it.
// A handler handed to atexit could outlive an unloaded library where a
// runtime keeps its own list of them (ThreadSanitizer's does).

struct ExitHook {
    void (*run)();
    ~ExitHook() { run(); }
};
