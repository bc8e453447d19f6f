#include "platform/shell/stop_request.h"

#include <semaphore.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <unistd.h>

static_assert(std::atomic<int32_t>::is_always_lock_free, "the signal handler needs a lock-free flag");

StopRequest g_StopRequest;

void StopRequest::Reset()
{
    signal.store(0, std::memory_order_relaxed);
    pending.store(0, std::memory_order_relaxed);
}

bool StopRequest_Take()
{
    if (!StopRequest_Pending()) return false;
    g_StopRequest.pending.fetch_and(~kStopRequestStop, std::memory_order_relaxed);
    return true;
}

void StopRequest_RaiseService()
{
    g_StopRequest.pending.fetch_or(kStopRequestService, std::memory_order_relaxed);
}

bool StopRequest_TakeService()
{
    return (g_StopRequest.pending.fetch_and(~kStopRequestService, std::memory_order_relaxed) & kStopRequestService) != 0;
}

void StopRequest_Raise(int32_t signalNumber)
{
    int32_t none = 0;
    if (!g_StopRequest.signal.compare_exchange_strong(none, signalNumber)) {
        // The game did not end after the first request: the user insists.
        _exit(128 + signalNumber);
    }
    g_StopRequest.pending.fetch_or(kStopRequestStop, std::memory_order_relaxed);
}

void StopRequest_RaiseWithoutSignal()
{
    g_StopRequest.pending.fetch_or(kStopRequestStop, std::memory_order_relaxed);
}

namespace {

// Posted by the handler (sem_post may be called there), waited on by a
// host's watch: process machinery, made once with the handlers.
sem_t g_signalArrived;

void OnStopSignal(int signalNumber)
{
    StopRequest_Raise(signalNumber);
    sem_post(&g_signalArrived);
}

} // namespace

void StopRequest_WaitForSignal()
{
    while (sem_wait(&g_signalArrived) != 0 && errno == EINTR) {}
}

void StopRequest_InstallHandlers()
{
    sem_init(&g_signalArrived, 0, 0);
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Blocking the others while one runs keeps them from racing.
    // SIGHUP (the terminal or the console tool went away) asks the same as
    // SIGTERM.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}
