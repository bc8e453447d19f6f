#pragma once
// The input state that the event passes and the built-in variables read.
//
// interim: replaced by the input layer (`IO_Init`, `IO_ProcessInputEvents`),
// which gathers the state each frame from the queued key, pointer and gamepad
// events (and the record and playback files); until then the state is set
// directly, frame by frame, by whoever drives the runner (tests).

#include <cstdint>

// One frame's key and mouse-button flags, the wheel and the window mouse
// position of device 0. Buttons: 0 left, 1 right, 2 middle.
struct IOInputState {
    bool keyDown[256];
    bool keyPressed[256];
    bool keyReleased[256];
    bool buttonDown[3];
    bool buttonPressed[3];
    bool buttonReleased[3];
    bool wheelUp;
    bool wheelDown;
    int32_t mouseX;
    int32_t mouseY;
};
extern IOInputState IO_InputState;

// The button held and the last button pressed (1 left, 2 right, 3 middle).
struct IOMouseState {
    int32_t button;
    int32_t lastButton;
};
extern IOMouseState MouseState;

// The key held, the last key pressed and the last character typed, with the
// copies that the input step remembers at the start of each frame's key
// processing.
struct IOKeyboardState {
    int32_t key;
    int32_t lastKey;
    uint16_t lastChar;
    int32_t rememberedKey;
    int32_t rememberedLastKey;
    uint16_t rememberedLastChar;
};
extern IOKeyboardState KeyboardState;

// The typed text as UTF-8.
const char* IO_GetKeyboardString();
// Replaces the typed text, keeping at most 1024 characters; null empties it.
void IO_SetKeyboardString(const char* text);

// Empties the typed text and clears the key and mouse button states (held,
// pressed, released), so that nothing stays held after an error dialog.
void IO_Clear();

// The per-frame gesture step that the mouse pass runs first.
// interim: replaced by the gesture recognisers (`Gesture_RecogniserList`);
// there are none until then.
void Gesture_Update();

// Start of input with the game, and the per-frame gathering of the state.
void IO_Start();
void IO_Update();
