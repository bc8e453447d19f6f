#include "orvane/shell/input_event_buffer.h"

#include "platform/shell/input_event_lock.h"
#include "runner/foundation/console.h"
#include "runner/input/io_state.h"

InputEventBuffers g_InputEventBuffers = {};

void InputEventBuffers::Reset() { *this = InputEventBuffers{}; }

void InputEventBuffer_Add(int32_t kind, uint32_t pointerId, int32_t button, int32_t x, int32_t y)
{
    InputEventBuffers& b = g_InputEventBuffers;
    int32_t& count = b.counts[b.current];
    const int32_t limit = kind == 2 ? kPointerEventCapacity : kPointerEventPressLimit;
    if (count >= limit) {
        static const char* const kDropped[] = {"DROPPED - pointer pressed %d\n", "DROPPED - pointer moved %d\n",
                                               "DROPPED - pointer released %d\n"};
        if (kind >= 0 && kind <= 2) DebugConsole->Output(kDropped[kind], static_cast<int>(pointerId));
        return;
    }
    b.events[b.current][count++] = InputEventRecord{button, x, y, kind, pointerId};
}

namespace {

void FreeSlot(PointerSlot& slot) { slot = PointerSlot{}; }

// A move after a press or release of the same pointer in this batch.
bool MoveAfterPressOrRelease(const InputEventRecord* events, int32_t index)
{
    const InputEventRecord& e = events[index];
    if (e.kind != 1) return false;
    for (int32_t j = 0; j < index; ++j)
        if (events[j].pointerId == e.pointerId && events[j].kind != 1) return true;
    return false;
}

} // namespace

void InputEventBuffer_Process()
{
    InputEventBuffers& b = g_InputEventBuffers;
    InputState& s = g_InputState;
    InputEventLock lock;
    const int32_t read = b.current;
    const int32_t n = b.counts[read];
    b.current ^= 1;
    b.counts[b.current] = 0;
    b.counts[read] = 0;

    for (int32_t d = 0; d < kPointerSlots; ++d)
        if (s.deviceButtons[d] == 0) FreeSlot(b.slots[d]);

    // Every press and release is applied to its device's buttons in the
    // order they came, so that two buttons of one pointer in one batch
    // (a release of one and a press of another, or two presses) are all
    // held or let go. The slot keeps the kind of its pointer's last press or
    // release for the touch entry.
    const InputEventRecord* events = b.events[read];
    for (int32_t i = 0; i < n; ++i) {
        const InputEventRecord& e = events[i];
        if (MoveAfterPressOrRelease(events, i)) continue;
        int32_t slot = -1;
        for (int32_t d = 0; d < kPointerSlots && slot < 0; ++d)
            if (b.slots[d].pointerId == static_cast<int64_t>(e.pointerId)) slot = d;
        for (int32_t d = 0; d < kPointerSlots && slot < 0; ++d)
            if (b.slots[d].pointerId == -1) slot = d;
        if (slot < 0) {
            DebugConsole->Output("no slot\n");
            continue;
        }
        s.deviceX[slot] = e.x;
        s.deviceY[slot] = e.y;
        PointerSlot& p = b.slots[slot];
        p.pointerId = e.pointerId;
        if (e.kind != 0 && e.kind != 2) continue;
        const int32_t bit = e.button >= 0 && e.button < kInputButtons ? 1 << e.button : 0;
        if (e.kind == 0) s.deviceButtons[slot] |= bit;
        else s.deviceButtons[slot] &= ~bit;
        p.pendingKind = e.kind;
        p.pendingButton = e.button;
    }

    // One touch entry per slot in use; a slot whose pointer let go of its
    // last button is free again.
    int32_t entry = 0;
    for (int32_t d = 0; d < kPointerSlots; ++d) {
        PointerSlot& p = b.slots[d];
        if (p.pointerId == -1) continue;
        TouchPoint& t = s.touchPoints[entry++];
        t = TouchPoint{p.pendingKind == 0 ? kTouchPressed : kTouchHeld, s.deviceX[d], s.deviceY[d], d};
        if (p.pendingKind == 2 && s.deviceButtons[d] == 0) p.pointerId = -1;
        p.pendingKind = -1;
        p.pendingButton = -1;
    }
    s.mouseX0 = s.deviceX[0];
    s.mouseY0 = s.deviceY[0];
}

void InputEventBuffer_FreeSlots()
{
    InputEventLock lock;
    for (PointerSlot& slot : g_InputEventBuffers.slots) FreeSlot(slot);
}
