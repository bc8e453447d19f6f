// The phone's pointer input: the UI thread's events go into the active one
// of two fixed buffers under the queue's mutex; each draw swaps them and
// folds the batch into the runner's input state through five touch slots.
// Also the orientation the game is shown in and the points of the host's
// logical pixels mapped into it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "pellory/background.h"
#include "pellory/phone_state.h"
#include "platform/shell/input_event_lock.h"
#include "runner/foundation/console.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/input/io_state.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/run/startup.h"

void Orientation_Choose(int32_t requested, int32_t applied)
{
    const int32_t allowed = g_OrientationMask;
    int32_t chosen = 8;
    if ((requested & allowed) != 0) {
        chosen = requested;
    } else if (applied > 0) {
        chosen = applied;
    } else {
        for (int32_t bit : {1, 2, 4})
            if ((allowed & bit) != 0) {
                chosen = bit;
                break;
            }
    }
    g_PhoneOrientation.current.store(chosen);
}

void Window_SetSizeForOrientation(int32_t w, int32_t h)
{
    const bool landscape = (g_PhoneOrientation.current.load() & 3) != 0;
    const int32_t width = landscape ? std::max(w, h) : std::min(w, h);
    const int32_t height = landscape ? std::min(w, h) : std::max(w, h);
    GR_D3D_HostState& host = g_D3DHost;
    host.windowWidth = host.displayWidth = width;
    host.windowHeight = host.displayHeight = height;
}

pellory::Point Phone_TransformPoint(pellory::Point p)
{
    const auto w = static_cast<float>(g_PhoneOrientation.publishedWidth.load());
    const auto h = static_cast<float>(g_PhoneOrientation.publishedHeight.load());
    // The host's logical coordinates are 480 wide on the short side.
    const float k = std::min(w, h) / 480.0f;
    const int32_t current = g_PhoneOrientation.current.load();
    if ((current & 4) != 0) return {k * p.x, k * p.y};
    if ((current & 8) != 0) return {w - 1.0f - k * p.x, h - 1.0f - k * p.y};
    if ((current & 2) != 0) return {k * p.y, w - 1.0f - k * p.x};
    if ((current & 1) != 0) return {h - 1.0f - k * p.y, k * p.x};
    return p;
}

int32_t Orientation_QuarterTurns(int32_t orientation)
{
    // In TransformPoint's order: the first bit that matches decides.
    if ((orientation & 4) != 0) return 0;
    if ((orientation & 8) != 0) return 2;
    if ((orientation & 2) != 0) return 1;
    if ((orientation & 1) != 0) return 3;
    return 0;
}

namespace {

// A mapped coordinate as the record's integer: truncated towards zero, and
// held at the end of the 32-bit range by a point past it.
int32_t PixelOf(float v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

void PointerQueue_Add(int32_t kind, int32_t x, int32_t y, int32_t id)
{
    // The mapping reads only the published values: it is done before the
    // lock, which then covers the record alone.
    const pellory::Point mapped = Phone_TransformPoint({static_cast<float>(x), static_cast<float>(y)});
    PointerQueueState& q = g_PointerQueue;
    {
        std::lock_guard<std::mutex> hold(q.mutex);
        const int32_t limit = kind == 2 ? kPointerQueueCapacity : kPointerQueuePressLimit;
        if (q.count < limit) {
            q.buffers[q.active][q.count++] = PointerEvent{0, PixelOf(mapped.x), PixelOf(mapped.y), kind, id};
            return;
        }
    }
    static const char* const kDropped[] = {"DROPPED - pointer pressed %d\n", "DROPPED - pointer moved %d\n",
                                           "DROPPED - pointer released %d\n"};
    DebugConsole->Output(kDropped[kind], id);
}

void PointerQueue_Swap()
{
    PointerQueueState& q = g_PointerQueue;
    std::lock_guard<std::mutex> hold(q.mutex);
    q.batch = q.buffers[q.active];
    q.batchCount = q.count;
    q.active ^= 1;
    q.count = 0;
    if (q.freeSlotsPending) {
        g_TouchSlots.Reset();
        q.freeSlotsPending = false;
    }
}

void TouchSlots_RequestFree()
{
    PointerQueueState& q = g_PointerQueue;
    std::lock_guard<std::mutex> hold(q.mutex);
    q.freeSlotsPending = true;
}

int32_t TouchSlot_Find(int32_t id)
{
    const int32_t* ids = g_TouchSlots.ids;
    for (int32_t i = 0; i < kTouchSlots; ++i)
        if (ids[i] == id) return i;
    for (int32_t i = 0; i < kTouchSlots; ++i)
        if (ids[i] == -1) return i;
    return -1;
}

void PhoneInput_Process()
{
    PointerQueueState& q = g_PointerQueue;
    InputState& s = g_InputState;
    InputEventLock lock;
    // This frame's records: those the last frame left, then the batch.
    const int32_t carried = q.carriedCount;
    const int32_t total = carried + q.batchCount;
    const auto record = [&](int32_t i) -> const PointerEvent& { return i < carried ? q.carried[i] : q.batch[i - carried]; };
    // The last press (0) or release (2) of each slot's pointer in this frame,
    // and the edges the frame has already given each slot.
    int32_t pending[kTouchSlots] = {-1, -1, -1, -1, -1};
    bool released[kTouchSlots] = {};
    bool pressedEdge[kTouchSlots] = {};
    int32_t i = 0;
    for (; i < total; ++i) {
        const PointerEvent& e = record(i);
        // A pointer without a slot (a sixth finger) is ignored until one frees.
        const int32_t slot = TouchSlot_Find(e.id);
        if (slot < 0) continue;
        // A frame gives a slot one press and then one release: a second
        // press, a press after a release or a second release waits for the
        // next frame, with the records after it (when they fit in the
        // carry; otherwise the edges of this frame take it).
        const bool again = (e.kind == 0 && (pressedEdge[slot] || released[slot])) || (e.kind == 2 && released[slot]);
        if (again && total - i <= kPointerQueueCapacity) break;
        g_TouchSlots.ids[slot] = e.id;
        s.deviceX[slot] = e.x;
        s.deviceY[slot] = e.y;
        if (e.kind == 0) {
            s.deviceButtons[slot] |= 1;
            s.devicePressedEdges[slot] |= 1;
            pressedEdge[slot] = true;
            pending[slot] = 0;
        } else if (e.kind == 2) {
            s.deviceButtons[slot] &= ~1;
            s.deviceReleasedEdges[slot] |= 1;
            pending[slot] = 2;
            // The slot is free for the next pointer, in this batch too.
            g_TouchSlots.ids[slot] = -1;
            released[slot] = true;
        }
    }
    // What waits: the rest of the carry moves to its front, the rest of the
    // batch follows it (the batch's buffer is the UI thread's again at the
    // next swap).
    const int32_t fromCarry = std::max(carried - i, 0);
    if (fromCarry > 0 && i > 0) std::memmove(q.carried, q.carried + i, sizeof(PointerEvent) * size_t(fromCarry));
    const int32_t batchFrom = std::max(i - carried, 0);
    const int32_t fromBatch = q.batchCount - batchFrom;
    if (fromBatch > 0) std::memcpy(q.carried + fromCarry, q.batch + batchFrom, sizeof(PointerEvent) * size_t(fromBatch));
    q.carriedCount = fromCarry + std::max(fromBatch, 0);
    q.batch = nullptr;
    q.batchCount = 0;
    // One touch entry per slot that holds a pointer or let one go.
    int32_t entry = 0;
    for (int32_t d = 0; d < kTouchSlots; ++d) {
        if (g_TouchSlots.ids[d] == -1 && !released[d]) continue;
        s.touchPoints[entry++] = TouchPoint{pending[d] == 0 ? kTouchPressed : kTouchHeld, s.deviceX[d], s.deviceY[d], d};
    }
    s.mouseX0 = s.deviceX[0];
    s.mouseY0 = s.deviceY[0];
}
