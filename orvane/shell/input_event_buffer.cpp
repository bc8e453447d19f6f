#include "orvane/shell/input_event_buffer.h"

#include <algorithm>
#include <cstring>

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

} // namespace

void InputEventBuffer_Process()
{
    InputEventBuffers& b = g_InputEventBuffers;
    InputState& s = g_InputState;
    InputEventLock lock;
    const int32_t read = b.current;
    const int32_t batchCount = b.counts[read];
    b.current ^= 1;
    b.counts[b.current] = 0;
    b.counts[read] = 0;

    for (int32_t d = 0; d < kPointerSlots; ++d)
        if (s.deviceButtons[d] == 0) FreeSlot(b.slots[d]);

    // This step's records: those the last step left, then the batch.
    const int32_t carried = b.carriedCount;
    const int32_t total = carried + batchCount;
    const InputEventRecord* batch = b.events[read];
    const auto record = [&](int32_t i) -> const InputEventRecord& {
        return i < carried ? b.carried[i] : batch[i - carried];
    };
    // The buttons of each slot that this step has already pressed and let
    // go of (bit 1 << button).
    int32_t pressedBits[kPointerSlots] = {};
    int32_t releasedBits[kPointerSlots] = {};
    // Every press and release is applied to its device's buttons in the
    // order they came, with its edge, so that two buttons of one pointer
    // (a release of one and a press of another, or two presses) are all
    // seen. The slot keeps the kind of its pointer's last press or release
    // for the touch entry.
    int32_t i = 0;
    for (; i < total; ++i) {
        const InputEventRecord& e = record(i);
        if (e.kind == 1) {
            // A move after a press or release of the same pointer.
            bool after = false;
            for (int32_t j = 0; j < i && !after; ++j) after = record(j).pointerId == e.pointerId && record(j).kind != 1;
            if (after) continue;
        }
        int32_t slot = -1;
        for (int32_t d = 0; d < kPointerSlots && slot < 0; ++d)
            if (b.slots[d].pointerId == static_cast<int64_t>(e.pointerId)) slot = d;
        for (int32_t d = 0; d < kPointerSlots && slot < 0; ++d)
            if (b.slots[d].pointerId == -1) slot = d;
        if (slot < 0) {
            DebugConsole->Output("no slot\n");
            continue;
        }
        const int32_t bit = e.button >= 0 && e.button < kInputButtons ? 1 << e.button : 0;
        // A step gives a button one press or one release, so that a click
        // quicker than a frame is held for one frame: the release after a
        // press, or the press after a release, waits for the next step with
        // the records after it (when they fit in the carry; otherwise this
        // step takes it, both edges at once).
        const bool again =
            (e.kind == 0 || e.kind == 2) && ((pressedBits[slot] | releasedBits[slot]) & bit) != 0;
        if (again && total - i <= kPointerEventCapacity) break;
        s.deviceX[slot] = e.x;
        s.deviceY[slot] = e.y;
        PointerSlot& p = b.slots[slot];
        p.pointerId = e.pointerId;
        if (e.kind != 0 && e.kind != 2) continue;
        if (e.kind == 0) {
            if ((s.deviceButtons[slot] & bit) == 0) s.devicePressedEdges[slot] |= bit;
            s.deviceButtons[slot] |= bit;
            pressedBits[slot] |= bit;
        } else {
            if ((s.deviceButtons[slot] & bit) != 0) s.deviceReleasedEdges[slot] |= bit;
            s.deviceButtons[slot] &= ~bit;
            releasedBits[slot] |= bit;
        }
        p.pendingKind = e.kind;
        p.pendingButton = e.button;
    }
    // What waits: the rest of the carry moves to its front, the rest of the
    // batch follows it (the batch's buffer is the UI thread's again at the
    // next swap).
    const int32_t fromCarry = std::max(carried - i, 0);
    if (fromCarry > 0 && i > 0)
        std::memmove(b.carried, b.carried + i, sizeof(InputEventRecord) * static_cast<size_t>(fromCarry));
    const int32_t batchFrom = std::max(i - carried, 0);
    const int32_t fromBatch = std::max(batchCount - batchFrom, 0);
    if (fromBatch > 0)
        std::memcpy(b.carried + fromCarry, batch + batchFrom, sizeof(InputEventRecord) * static_cast<size_t>(fromBatch));
    b.carriedCount = fromCarry + fromBatch;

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
