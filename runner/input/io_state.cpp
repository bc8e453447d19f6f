#include "runner/input/io_state.h"

#include <cstring>
#include <string>

// interim: replaced by the input layer, which owns these states (`IO_Init`).
IOInputState IO_InputState = {};
IOMouseState MouseState = {};
IOKeyboardState KeyboardState = {};

namespace {
std::string g_keyboardString;
constexpr size_t kKeyboardStringMax = 1024;

// Length in bytes of the first n characters of a UTF-8 text (a character
// is a lead byte with its continuation bytes).
size_t PrefixOfCharacters(const char* text, size_t n)
{
    size_t i = 0;
    for (size_t count = 0; text[i] != '\0'; ++count) {
        if (count == n) break;
        ++i;
        while ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}
} // namespace

const char* IO_GetKeyboardString() { return g_keyboardString.c_str(); }

void IO_SetKeyboardString(const char* text)
{
    if (text == nullptr) {
        g_keyboardString.clear();
        return;
    }
    g_keyboardString.assign(text, PrefixOfCharacters(text, kKeyboardStringMax));
}

void IO_Clear()
{
    g_keyboardString.clear();
    std::memset(IO_InputState.keyDown, 0, sizeof IO_InputState.keyDown);
    std::memset(IO_InputState.keyPressed, 0, sizeof IO_InputState.keyPressed);
    std::memset(IO_InputState.keyReleased, 0, sizeof IO_InputState.keyReleased);
    std::memset(IO_InputState.buttonDown, 0, sizeof IO_InputState.buttonDown);
    std::memset(IO_InputState.buttonPressed, 0, sizeof IO_InputState.buttonPressed);
    std::memset(IO_InputState.buttonReleased, 0, sizeof IO_InputState.buttonReleased);
}

// interim: replaced by the gesture recognisers (`Gesture_RecogniserList`).
void Gesture_Update() {}

// interim: the input layer starts with the game and gathers each frame's state
// here (`IO_Init`, `IO_ProcessInputEvents`); until then the state is set
// directly.
void IO_Start() {}
void IO_Update() {}
