#include "orvane/shell/input_event_buffer.h"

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
    if (count >= kPointerEventCapacity) {
        static const char* const kDropped[] = {"DROPPED - pointer pressed %d\n", "DROPPED - pointer moved %d\n",
                                               "DROPPED - pointer released %d\n"};
        if (kind >= 0 && kind <= 2) DebugConsole->Output(kDropped[kind], static_cast<int>(pointerId));
        return;
    }
    b.events[b.current][count++] = PointerEvent{button, x, y, kind, pointerId};
}

void InputEventBuffer_Process()
{
    InputEventBuffers& b = g_InputEventBuffers;
    InputState& s = g_InputState;
    InputEventLock lock;
    const int32_t read = b.current;
    b.current ^= 1;
    b.counts[b.current] = 0;

    for (int32_t d = 0; d < kInputDevices; ++d)
        if (s.deviceButtons[d] == 0) b.deviceInUse[d] = false;
    bool pressed[kInputDevices] = {};
    for (int32_t e = 0; e < b.counts[read]; ++e) {
        const PointerEvent& event = b.events[read][e];
        int32_t device = -1;
        for (int32_t d = 0; d < kInputDevices && device < 0; ++d)
            if (b.deviceInUse[d] && b.deviceIds[d] == event.pointerId) device = d;
        for (int32_t d = 0; d < kInputDevices && device < 0; ++d)
            if (!b.deviceInUse[d]) device = d;
        if (device < 0) {
            DebugConsole->Output("no slot\n");
            continue;
        }
        b.deviceInUse[device] = true;
        b.deviceIds[device] = event.pointerId;
        s.deviceX[device] = event.x;
        s.deviceY[device] = event.y;
        const int32_t bit = event.button >= 0 && event.button < kInputButtons ? 1 << event.button : 0;
        if (event.kind == 0) {
            s.deviceButtons[device] |= bit;
            pressed[device] = true;
        } else if (event.kind == 2) {
            s.deviceButtons[device] &= ~bit;
            if (s.deviceButtons[device] == 0) b.deviceInUse[device] = false;
        }
    }
    b.counts[read] = 0;

    int32_t point = 0;
    for (int32_t d = 0; d < kInputDevices; ++d) {
        if (!b.deviceInUse[d] || s.deviceButtons[d] == 0) continue;
        s.touchPoints[point++] = TouchPoint{pressed[d] ? kTouchPressed : kTouchHeld, s.deviceX[d], s.deviceY[d], d};
    }
    s.mouseX0 = s.deviceX[0];
    s.mouseY0 = s.deviceY[0];
}
