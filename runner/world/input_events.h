#pragma once
// The keyboard and mouse event passes of the frame: they turn the frame's
// input state into Keyboard, Key Press and Key Release events and into the
// mouse-button, enter and leave, and wheel events. Every event here is
// performed only while the game-state code is -1.

#include <cstdint>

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

// The room mouse position of the current mouse pass.
extern int32_t Run_RoomMouseX;
extern int32_t Run_RoomMouseY;
