#pragma once
// On-screen buttons that act as keys or mouse buttons for touch screens: a
// finger on a button presses the key or mouse button bound to it through the
// same per-frame arrays that real keys and buttons fill. They come from the
// options file, the `virtual_key_*` builtins and saved games; visible ones are
// drawn as plain white rectangles at the end of each frame
// (runner/render/virtual_buttons_draw.h).

#include <cstdint>
#include <string>

class IBuffer;

constexpr int32_t kVirtualButtonCount = 128;
constexpr int32_t kVirtualButtonSaveTag = 851;
// Bytes of one record in a saved game.
constexpr int32_t kVirtualButtonRecordSize = 44;

// Button rectangles, like gesture GUI positions, are in GUI coordinates,
// placed as the GUI pass draws them: the size display_set_gui_size sets,
// else the application surface's, spread over the window inside its
// letterbox bars when it keeps the game's aspect ratio, or scaled and
// offset as display_set_gui_maximise says. Drawing maps GUI to window and a
// finger maps back, so a button is pressed where it is drawn. A window
// without size (or bars that leave no room) maps nothing: `usable` is false.
struct GuiPlacement {
    float refW = 0, refH = 0;    // the GUI size
    float mx = 0, my = 0;        // the window position of GUI (0, 0)
    float spanW = 0, spanH = 0;  // the GUI's extent in window pixels
    bool usable = false;
};

// The placement in force, as the room drawing answers it (InputHooks); a
// placement that maps nothing until the room drawing's hooks are installed.
GuiPlacement VirtualButtons_GuiInWindow();

constexpr int16_t kVirtualButtonActive = 1;
constexpr int16_t kVirtualButtonVisible = 2;

struct VirtualButton {
    int16_t flags;  // 0 free; bit 0 in use and active, bit 1 visible
    int16_t id;     // the record's index; builtin handles are id + 1
    int32_t x, y, right, bottom;  // GUI coordinates
    int32_t w, h;
    int32_t u, v;  // kept and saved, not drawn
    int32_t key;     // virtual key to press, 0: none
    int32_t button;  // device 0's button (1 left, 2 right, 3 middle) when key is 0
};

struct VirtualButtonTable {
    VirtualButton* buttons = nullptr;  // 128 once made
    int32_t count = kVirtualButtonCount;
    std::string texture;  // the options' "TEXTURE", kept only
    bool hasTexture = false;
    // One bit per record: only the first 32 can be pressed.
    uint32_t previousMask = 0;

    // Makes the 128 zero-filled records (input start-up).
    void Create();
    void Reset();
};
extern VirtualButtonTable g_VirtualButtons;

// Reads the buttons from the options file; the "CLICK_ON_TAP" value of
// section "IPAD_OPTIONS" (0 when missing).
int32_t IO_InitVirtualButtons();
VirtualButton* IO_FindFreeVirtualButton();
int32_t IO_KeyCodeFromName(const char* text);
int32_t IO_MouseButtonFromName(const char* text);
// The hit test of the live input step.
void IO_UpdateVirtualButtons();
void IO_SaveVirtualButtons(IBuffer* buffer);
// False, with the table unchanged, for another tag, a count above the table,
// or a block cut short.
bool IO_LoadVirtualButtons(IBuffer* buffer);

// The room end: the buttons' pressed state (the previous frame's hit mask).
void IO_VirtualButtonsRoomEnd();
