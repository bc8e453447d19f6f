#pragma once
// The keyboard and mouse event passes of the frame: they turn the frame's
// input state into Keyboard, Key Press and Key Release events and into the
// mouse-button, enter and leave, and wheel events. Every event here is
// performed only while the game-state code is -1.

#include <cstdint>
#include <vector>

void Run_KeyboardPass();
void Run_MouseEventPass();

// Building blocks: one event pass each, over the objects that have the event.
void Run_KeyboardEvent(int32_t subtype);
void Run_KeyPressEvent(int32_t subtype);
void Run_KeyReleaseEvent(int32_t subtype);
// Every instance of the objects with the mouse event, without a hit test.
void Run_MouseEvent(int32_t subtype);
// Only the instances that cover the room mouse position.
void Run_MouseEventAtPointer(int32_t subtype);
void Run_MouseEnterLeave();
// An "other" event of a dispatcher's own (the in-app purchase results), as
// these passes walk: every instance of the objects with the event.
void Run_OtherEvent(int32_t subtype);

// The room mouse position of the current mouse pass.
struct MouseEventPassState {
    int32_t roomMouseX = 0;
    int32_t roomMouseY = 0;

    void Reset() { *this = MouseEventPassState{}; }
};
extern MouseEventPassState g_MouseEventPass;

inline constexpr int32_t& Run_RoomMouseX = g_MouseEventPass.roomMouseX;
inline constexpr int32_t& Run_RoomMouseY = g_MouseEventPass.roomMouseY;

// The gesture recogniser's side (installed as its hooks): the ids of the
// active instances whose object handles the gesture subtype and that cover
// the room position, appended to `ids` unless listed; and the pending
// gesture events performed in order, each on the instances it names that
// handle it and then in its global form on every instance that handles
// that, with `event_data` set to the event's map while it runs.
void Run_CollectGestureInstances(int32_t subtype, float roomX, float roomY, std::vector<int32_t>* ids);
void Run_GestureEvents();
