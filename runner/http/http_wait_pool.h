#pragma once
// The threads that wait for HTTP answers. A transfer blocks the thread that
// waits for it, so the waits are queued and taken in the order they came by
// a bounded pool of threads: a game that starts hundreds of requests at once
// gets them all answered, at most kHttpWaitThreads at a time, instead of a
// thread each, which the process may not have room for. A pool thread ends
// when it finds nothing left to take.

#include <cstddef>
#include <cstdint>

// The most threads that wait at once (so the most transfers under way).
constexpr int32_t kHttpWaitThreads = 16;
// The stack of each: a transfer needs little of it.
constexpr size_t kHttpWaitStackBytes = size_t{1} << 20;

// Queues function(argument) behind the waits queued before it. False when
// no thread of the pool runs and none could be started (nothing would take
// it): the function is then never called.
bool HttpWaitPool_Queue(void (*function)(void*), void* argument);
// Blocks until nothing is queued and no function runs.
void HttpWaitPool_WaitForIdle();
