#pragma once
// The application's lifecycle flags: written by the UI thread's suspend and
// resume handlers and by the runner thread's tick, read by the other thread
// without a lock (a stale read delays the reaction by one tick), and read and
// written by the game through the application-state builtins. The flag of a
// shown blocking message is BlockingMessageFlag (blocking_message.h).

#include <atomic>

struct AppLifecycleState {
    std::atomic<bool> suspendRequested{false};
    // True for exactly the tick that consumed a suspend request.
    std::atomic<bool> isSuspending{false};
    // The game agreed to stop (`uwp_suspend`); cleared on resume.
    std::atomic<bool> suspended{false};
    // The tick's copy of suspended, which the suspend wait watches.
    std::atomic<bool> suspendAcknowledged{false};
    std::atomic<bool> resumeRequested{false};
    // How the previous run ended; set at launch, never changed afterwards.
    std::atomic<bool> wasTerminated{false};
    std::atomic<bool> wasClosedByUser{false};
    // Nothing sets it: `uwp_is_constrained` always reads false.
    std::atomic<bool> isConstrained{false};

    void Reset();
};
extern AppLifecycleState g_AppLifecycle;
