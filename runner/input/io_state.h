#pragma once
// The runner's keyboard, mouse and touch state, and the per-frame input step
// that turns the events the app shell queues on the UI thread into the state
// that scripts, the event passes and the virtual buttons read.
//
// Threads: the UI thread queues key events (`AddKeyEvent`), sets the pending
// wheel flags and the pointer read fills the device fields, all under the
// input-event lock (platform/shell/input_event_lock.h). The edit-side fields
// below are touched only with that lock held; the rest belongs to the runner
// thread.

#include <cstdint>
#include <cstdio>

struct RValue;

constexpr int32_t kInputKeys = 256;
constexpr int32_t kInputDevices = 10;
constexpr int32_t kInputButtons = 3;
constexpr int32_t kTouchPoints = 128;
// 1,024 characters and the terminating zero.
constexpr int32_t kKeyboardStringUnits = 1025;
// One frame of the recorded input file.
constexpr int32_t kRecordedFrameSize = 3034;

// Touch-point states: a contact that waits for the virtual-button hit test,
// pressed in this pointer read or held from an earlier one.
constexpr uint32_t kTouchPressed = 0x80000003u;
constexpr uint32_t kTouchHeld = 0x80000002u;

struct KeyEvent {
    KeyEvent* next;
    int32_t kind;  // 0 key down, 1 key up, 2 character
    int32_t key;   // virtual key, or the UTF-16 unit of a character
};

struct TouchPoint {
    uint32_t state;  // negative as int32: waits for the hit test; 0: empty
    int32_t x, y;
    int32_t device;
};

struct InputState {
    // Keyboard, indexed by virtual key.
    uint8_t keyHeld[kInputKeys];
    uint8_t keyPressed[kInputKeys];
    uint8_t keyReleased[kInputKeys];
    uint8_t keyHeldEdit[kInputKeys];  // edit side
    int32_t keyboard_key;
    int32_t keyboard_lastkey;
    uint16_t keyboard_lastchar;
    // The first unit of a character above U+FFFF when keyboard_lastchar is
    // its second, else 0: the last character is then the pair.
    uint16_t keyboard_lastcharLead;
    // The remembered copies the built-in variables write with the last key
    // and the last character.
    int32_t rememberedKey;
    int32_t rememberedLastKey;
    uint16_t rememberedLastChar;
    // UTF-16 text, terminated; the visible copy and the edit side.
    uint16_t keyboard_string[kKeyboardStringUnits];
    uint16_t keyboardStringEdit[kKeyboardStringUnits];
    int32_t keyboardStringLength;
    // The UTF-8 form `IO_GetKeyboardString` hands out: three bytes a unit
    // at most (a surrogate pair is four bytes for two units) and the zero.
    char keyboardStringUtf8[(kKeyboardStringUnits - 1) * 3 + 1];
    int32_t keyMap[kInputKeys];

    // The key-event queue (edit side): first in, first out; spare nodes are
    // kept on the free list and reused.
    KeyEvent* queueHead;
    KeyEvent* queueTail;
    KeyEvent* freeList;

    // Mouse and touch devices, positions in window pixels; buttons 0 left,
    // 1 right, 2 middle; flags indexed device * 3 + button.
    int32_t deviceX[kInputDevices];
    int32_t deviceY[kInputDevices];
    int32_t deviceButtons[kInputDevices];  // edit side
    int32_t deviceButtonsLast[kInputDevices];
    // Edges a host saw between two updates (edit side, bit 1 << button),
    // reported by the next update even where the button ended as it began:
    // a press and its release in one batch are both seen.
    int32_t devicePressedEdges[kInputDevices];
    int32_t deviceReleasedEdges[kInputDevices];
    uint8_t mouseHeld[kInputDevices * kInputButtons];
    uint8_t mousePressed[kInputDevices * kInputButtons];
    uint8_t mouseReleased[kInputDevices * kInputButtons];
    uint8_t mouseWheelUp[kInputDevices];
    uint8_t mouseWheelDown[kInputDevices];
    uint8_t wheelUpPending;    // edit side
    uint8_t wheelDownPending;  // edit side
    int32_t mouse_button[kInputDevices];
    int32_t mouse_lastbutton[kInputDevices];
    int32_t mouseX0;
    int32_t mouseY0;
    TouchPoint touchPoints[kTouchPoints];

    // The recorder: the modes of "-record" and "-playback" and the open file.
    bool recordInput;
    bool playbackInput;
    FILE* recorderFile;
    // Start-up ran (once per process, not again for a game change).
    bool initialised;
    // Writes the key-event lines to the debug console. Off by default: what
    // the player types (passwords too) stays out of the console and its
    // copies. Start-up turns it on when the environment variable
    // RUNNER_LOG_INPUT is 1.
    bool logInput;

    // Every node of the key queue ever made, so that the reset frees them.
    KeyEvent* allNodes;

    // The window cursor last asked for (`Graphics_SetCursor`).
    int32_t windowCursor;

    // The splash screens' full-screen setting (`splash_set_fullscreen`,
    // `action_show_video`); nothing reads it, since no splash is shown.
    bool splashFullScreen;

    // A fresh process: the queue's nodes freed, the recorder closed.
    void Reset();
};
extern InputState g_InputState;
inline bool& SplashFullScreenSetting = g_InputState.splashFullScreen;

// Start-up: the touch points, the state cleared, the key map, the recorder
// file opened (mode "rb" for playback, which wins over recording, "w+b" for
// recording) and the virtual buttons made. Runs once per process.
void IO_Init();
// The per-frame input step (runner thread).
void IO_Update();
// Empties `keyboard_string` and clears the key and mouse state; a key that is
// physically down reads held again from the next step, without a new press.
void IO_Clear();
void IO_ClearKeys();
void IO_ClearMouse();
// One button of device 0: 1 left, 2 right, 3 middle; others do nothing.
void IO_ClearMouseButton(int32_t button);
// Queues a key event (kind 0 down, 1 up, 2 character). The caller holds the
// input-event lock.
void AddKeyEvent(int32_t kind, int32_t key);
// The live half of the step, under the input-event lock.
void IO_ProcessInputEvents();
void KeyboardString_AddChar(int32_t code);
void IO_RecordFrame();
void IO_PlaybackFrame();

// The key tests over one of keyHeld, keyPressed, keyReleased: key 0 (no
// key) when no entry is 1, key 1 (any key) when some entry is, 2 to 255 the
// key's own entry, any other key false.
bool IO_KeyCheck(const uint8_t (&flags)[kInputKeys], int32_t key);
// The button tests of a device (0 to 9): button 0 (none) true when none of
// its three flags is 1, -1 (any) when some flag is, 1 to 3 (left, right,
// middle) the button's own flag, any other false; a device outside 0 to 9
// answers true for button 0 and false otherwise. `result` is set to 1 or 0.
void MouseCheckButton(RValue& result, int32_t button, int32_t device);
void MouseCheckButtonPressed(RValue& result, int32_t button, int32_t device);
void MouseCheckButtonReleased(RValue& result, int32_t button, int32_t device);

// The typed text as UTF-8, valid until the next call.
const char* IO_GetKeyboardString();
// Replaces the typed text, keeping at most 1,024 characters; null empties it.
void IO_SetKeyboardString(const char* utf8);
// The last character typed as UTF-8 (one to four bytes, a character above
// U+FFFF whole; U+FFFD for half a pair; empty for none), terminated.
void IO_GetLastCharacter(char out[5]);

// Asks the app shell for full screen (true) or windowed mode: in a window,
// the full-screen message to the UI thread.
void Graphics_SetFullscreen(bool fullscreen);
// Keeps the cursor number (-1 none, 0 the default arrow, the `cr_*` values)
// and asks the app shell for it: in a window, the cursor message to the UI
// thread.
void Graphics_SetCursor(int32_t cursor);
int32_t Graphics_GetCursor();

