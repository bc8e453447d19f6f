#pragma once
// The script-call queue: any thread asks for one of the game's scripts to
// run with one argument (a text or a number) in the next frame's
// asynchronous pass; the calls run in the order they were asked for. The app
// bar's clicks come this way. The queued calls wait in a ds_queue of the
// game, one call as consecutive entries: the script index, the argument
// count, then the arguments.
//
// Also `os_is_paused` (queue_builtins.h), which answers the pause event's
// flag (pause_flags.h).

#include <cstdint>
#include <mutex>

struct RValue;

// The queue's index (the game part): -1 until a push makes the queue. The
// game's end frees every data structure, so the index ends with it and the
// next push makes the queue again.
struct ScriptCallQueueState {
    int32_t queue = -1;
    void Reset() { queue = -1; }
};
extern ScriptCallQueueState g_ScriptCallQueue;

// The script-call-queue lock, made once per process: a push and the frame's
// run hold it for their whole work, so a call pushed while the queued
// scripts run waits for them and runs in the next frame.
std::recursive_mutex& ScriptCallQueue_Lock();

// Queues a call of the script with one argument: the value's text when it is
// a string, otherwise its number (any thread).
void ScriptCallQueue_Push(int32_t scriptIndex, const RValue* value);
// Runs the queued calls (runner thread, the asynchronous pass): each with no
// self or other instance and its arguments; an entry that is not a
// non-negative number where a script index stands is skipped. An error the
// script leaves is reported as "In script <name>:" and its text.
void ScriptCallQueue_RunPending();
