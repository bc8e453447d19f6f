#pragma once
// The page's pointer input on its way to the runner. The UI thread's pointer
// handlers append records to the write buffer of two under the input-event
// lock; once per runner step the buffers are swapped and the batch is
// folded into the input state's ten pointer devices through ten pointer
// slots, one pending event per slot.
//
// The buffer keeps its last ten places for releases, so that a flood of
// moves never loses the release that ends a contact. Within one step every
// press and release is applied to the pointer's buttons in order, each
// with its edge, but a step gives each button of a pointer one press or one
// release: a release after a press of the same button, or a press after a
// release, waits for the next step with the records after it. So a press
// and its release between two frames (a click or a tap quicker than a
// frame) reach the next frame pressed and held, and the frame after it
// released. The carry holds at most one buffer's records; beyond that a
// step takes what would wait. A move after a press or release of the same
// pointer is passed over (the pointer stays where it was pressed or let go
// for this step).

#include <cstdint>

constexpr int32_t kPointerEventCapacity = 256;
// Presses and moves stop here; the last places are for releases.
constexpr int32_t kPointerEventPressLimit = kPointerEventCapacity - 10;
constexpr int32_t kPointerSlots = 10;

struct InputEventRecord {
    int32_t button;  // 0 left (touch, pen), 1 right, 2 middle
    int32_t x, y;    // pixels
    int32_t kind;    // 0 pressed, 1 moved, 2 released
    uint32_t pointerId;
};

struct PointerSlot {
    int64_t pointerId = -1;  // -1: free
    // The pointer's last press (0) or release (2) in the batch being read
    // and its button; -1 when it had none.
    int32_t pendingKind = -1;
    int32_t pendingButton = -1;
};

struct InputEventBuffers {
    InputEventRecord events[2][kPointerEventCapacity];
    int32_t counts[2];
    int32_t current;  // the buffer the UI thread appends to
    // Records of the last batch that wait for the next step, in order.
    InputEventRecord carried[kPointerEventCapacity];
    int32_t carriedCount;
    // Slot i serves the input state's device i.
    PointerSlot slots[kPointerSlots];
    void Reset();
};
extern InputEventBuffers g_InputEventBuffers;

// UI thread, with the input-event lock held: one pointer event (kind 0
// pressed, 1 moved, 2 released), dropped with a line on the debug console
// when the buffer has no place for it.
void InputEventBuffer_Add(int32_t kind, uint32_t pointerId, int32_t button, int32_t x, int32_t y);

// Takes the pointer events buffered since the last step (runner thread, once
// per step; takes the input-event lock).
void InputEventBuffer_Process();

// Frees every pointer slot (the display turned); takes the input-event lock.
void InputEventBuffer_FreeSlots();
