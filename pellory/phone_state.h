#pragma once
// The component's process-wide records: one background per process, so the
// instance, the host's services, the orientations, the pointer queue, the
// touch slots, the tilt and the assets folder are the process's, each with a
// Reset() that returns it to a freshly loaded library's state. They belong to
// the host side, outside the runner's state record.
//
// Threads: the host's UI thread (pointer events, orientation requests,
// activation) and the compositor's thread (connect, draw, the whole runner)
// share the orientations, the published size and the active flag, which are
// atomics, and the pointer queue, which its mutex guards.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace pellory {
class IHostInterface;
class Direct3DBackground;
}

// The phone's pointer record: five 32-bit fields.
struct PointerEvent {
    int32_t reserved;  // neither written nor read
    int32_t x, y;      // physical pixels of the drawing surface
    int32_t kind;      // 0 pressed, 1 moved, 2 released
    int32_t id;        // the host's pointer id
};
static_assert(sizeof(PointerEvent) == 20);

constexpr int32_t kPointerQueueCapacity = 4096;
// Presses and moves stop here: the last five places of a buffer are kept for
// releases, one for each touch slot.
constexpr int32_t kPointerQueuePressLimit = kPointerQueueCapacity - 5;
constexpr int32_t kTouchSlots = 5;

struct PointerQueueState {
    PointerEvent buffers[2][kPointerQueueCapacity];
    int32_t active = 0;  // the buffer the UI thread appends to
    int32_t count = 0;   // records in the active buffer
    std::mutex mutex;
    // What the last swap handed to the runner's input update.
    const PointerEvent* batch = nullptr;
    int32_t batchCount = 0;
    // Records a frame left to the next one (compositor's thread only): a
    // second press or release of a touch slot waits, with everything after
    // it, so that each press and release has its own edge and events.
    PointerEvent carried[kPointerQueueCapacity];
    int32_t carriedCount = 0;
    // A turn of the display asked for the touch slots to be freed; the next
    // swap frees them, under the mutex, so that the input update never sees
    // them change under it.
    bool freeSlotsPending = false;
    void Reset();
};
extern PointerQueueState g_PointerQueue;

struct TouchSlotsState {
    int32_t ids[kTouchSlots] = {-1, -1, -1, -1, -1};
    void Reset() { *this = TouchSlotsState{}; }
};
extern TouchSlotsState g_TouchSlots;

struct PhoneOrientationState {
    std::atomic<int32_t> requested{0};
    std::atomic<int32_t> current{0};
    // The drawing surface's size in pixels as the renderer last published it.
    std::atomic<int32_t> publishedWidth{0}, publishedHeight{0};
    void Reset();
};
extern PhoneOrientationState g_PhoneOrientation;

struct PhoneComponentState {
    // The last constructed background (a reference held), and the host's
    // services (a reference held), or null.
    pellory::Direct3DBackground* current = nullptr;
    pellory::IHostInterface* host = nullptr;
    // True at load; the audio mixing reads it.
    std::atomic<bool> active{true};
    // Refreshed every draw.
    float tiltX = 0.0f, tiltY = 0.0f, tiltZ = 0.0f;
    // The package's installed folder followed by "/Assets" (UTF-8), set at
    // the first connect: the runner's bundle folder.
    std::string assetsDirectory;
    // The analytics id the game's options named ("FlurryId"), for a restart
    // of the session on activation (under the host's lock: the draw writes
    // it, the UI thread reads it).
    std::string analyticsId;
    // Releases the instance and the host.
    void Reset();
};
extern PhoneComponentState g_PhoneComponent;

// Every record above back to its first state (a test host's fresh start).
void Phone_ResetAll();
// The end before the library goes: the runner ends where it stands (the
// game stopped, its sound closed, everything it holds freed) and every
// record is back to its first state.
void Phone_End();
