#pragma once
// A request from outside the process to end the game: SIGINT, SIGTERM or
// SIGHUP.
// The signal handler only records it; the run loop and the interpreter's
// backward branches look at it, so that the game ends as a game end does
// (its Game End events and the file console's last write included) and the
// process exits with 128 + the signal number. A second signal while the
// first is still being handled ends the process at once.

#include <atomic>
#include <cstdint>

struct StopRequest {
    // The first signal received (0: none); kept for the exit code.
    std::atomic<int32_t> signal{0};
    // Bit 0: a stop, set with the signal and cleared when the run loop takes
    // the request, so that the game's own ending code runs to its end.
    // Bit 1: a service that a timer asks of the running code (the debugger
    // link's periodic service), taken by the first backward branch.
    std::atomic<int32_t> pending{0};
    void Reset();
};
extern StopRequest g_StopRequest;

constexpr int32_t kStopRequestStop = 1;
constexpr int32_t kStopRequestService = 2;

// Either request: one relaxed load, cheap enough for every backward branch;
// the branch's own handler then tells them apart.
inline bool StopRequest_AnyPending()
{
    return g_StopRequest.pending.load(std::memory_order_relaxed) != 0;
}

// A stop is pending.
inline bool StopRequest_Pending()
{
    return (g_StopRequest.pending.load(std::memory_order_relaxed) & kStopRequestStop) != 0;
}

// Asks the running code for the service (any thread).
void StopRequest_RaiseService();
// True once per service asked for.
bool StopRequest_TakeService();

// True once, when a pending request is taken by the run loop.
bool StopRequest_Take();

// The signal that asked the process to stop, 0 when none did.
inline int32_t StopRequest_Signal()
{
    return g_StopRequest.signal.load(std::memory_order_relaxed);
}

// Records the signal as the handler does (also used by tests).
void StopRequest_Raise(int32_t signalNumber);

// The player closed the window: a stop request without a signal. The game
// ends as it does after a signal, but the exit code stays the game's own and
// a repeated close is not an insistence.
void StopRequest_RaiseWithoutSignal();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP.
void StopRequest_InstallHandlers();

// Blocks until the handlers installed above have received a signal (at
// once when one arrived before): for a host's watch over the game's end.
void StopRequest_WaitForSignal();
