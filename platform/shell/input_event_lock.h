#pragma once
// The input-event lock: one process-wide mutex between the UI thread's key,
// pointer and wheel handlers and the runner thread's input step and pointer
// read. It exists from process start, before any window event is read; it is
// waited for without a time-out.

void InputEventBuffer_Lock();
void InputEventBuffer_Unlock();

// Holds the lock for a scope, released on every exit path.
class InputEventLock {
public:
    InputEventLock() { InputEventBuffer_Lock(); }
    ~InputEventLock() { InputEventBuffer_Unlock(); }
    InputEventLock(const InputEventLock&) = delete;
    InputEventLock& operator=(const InputEventLock&) = delete;
};
