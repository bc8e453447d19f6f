#pragma once
// The gamepads over SDL2's game controllers: every joystick SDL can map as a
// game controller (its own database, and the mapping lines handed to it)
// takes the first free of the four slots when it is opened and keeps it
// while it stays connected. Each Poll brings SDL's state up to date and reads
// every slot once; the reads until the next Poll answer from that reading.
// Vibration goes to the controller's rumble and holds until the next send.
// Every controller is a gamepad. The mapping lines handed to the service
// reach SDL when a pad they are for is first seen (SDL's own lookup of each
// new line among those it holds would make a large database slow to load).
//
// SDL's game-controller subsystem starts on first use (or at Start, which a
// host calls on its main thread before the runner thread runs). While a
// window of SDL's video exists, SDL reads pads only while it has the focus
// (its default); without a window it always reads them.

#include "platform/gamepad/gamepad.h"

// The process's one SDL gamepad service.
GamepadService& Gamepad_SdlService();
// Starts SDL's game-controller subsystem; false (with SDL's reason in
// *error) when it cannot start, and the service then has no pads.
bool Gamepad_SdlStart(const char** error);
