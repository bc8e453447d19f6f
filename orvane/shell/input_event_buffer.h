#pragma once
// The page's pointer input on its way to the runner: the UI thread's pointer
// handlers append to the current of two fixed buffers under the input-event
// lock; once per runner step the buffers are swapped and the events applied
// to the input state's devices and touch points.
// interim: the least of the page's input: the mouse only; touch fingers, the
// accelerator keys and the page's batching rules replace it with the page's
// own input handling.

#include <cstdint>

constexpr int32_t kPointerEventCapacity = 256;

struct PointerEvent {
    int32_t button;  // 0 left, 1 right, 2 middle
    int32_t x, y;    // pixels
    int32_t kind;    // 0 pressed, 1 moved, 2 released
    uint32_t pointerId;
};

struct InputEventBuffers {
    PointerEvent events[2][kPointerEventCapacity];
    int32_t counts[2];
    int32_t current;  // the buffer the UI thread appends to
    // The pointer id each device serves; a device is in use while it has one.
    uint32_t deviceIds[10];
    bool deviceInUse[10];
    void Reset();
};
extern InputEventBuffers g_InputEventBuffers;

// UI thread, with the input-event lock held: one pointer event (kind 0
// pressed, 1 moved, 2 released), dropped with a line on the debug console when
// the buffer is full.
void InputEventBuffer_Add(int32_t kind, uint32_t pointerId, int32_t button, int32_t x, int32_t y);

// Takes the pointer events buffered since the last step (runner thread;
// takes the input-event lock).
void InputEventBuffer_Process();
