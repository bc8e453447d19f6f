#pragma once
// The window's side of drawing: the table of views drawn this frame (which
// the room drawing fills every frame and the mapping below reads), the port
// scale factors, whether the application surface is shown letterboxed, the
// window caption, the display size the debug overlay lays out against, and
// the cursor last requested. And the mapping of window positions to ports,
// views and the room, and back.
//
// Window positions are window pixels; ports are positions on the
// application surface's layout of the view ports.

#include <cstdint>
#include <string>

constexpr int32_t kWindowViews = 32;

// One drawn view, as the room drawing copies it from the room's view.
struct Graphics_WindowView {
    // Drawn this frame.
    bool used = false;
    float viewX = 0.0f, viewY = 0.0f, viewWidth = 0.0f, viewHeight = 0.0f;
    float portX = 0.0f, portY = 0.0f, portWidth = 0.0f, portHeight = 0.0f;
    float angle = 0.0f;  // degrees
    int32_t surface = -1;
    int32_t camera = -1;
};

struct Graphics_WindowRecord {
    // Entries 0 to 7 follow the room's views; count is how many are used.
    Graphics_WindowView views[kWindowViews];
    int32_t count = 0;
    // The application surface's size over the extent of the drawn ports
    // (1.0 outside view drawing).
    float portScaleX = 1.0f, portScaleY = 1.0f;
    // The application surface is drawn this frame (taken once a frame from
    // its enabled flag).
    bool appSurfaceInUse = true;
    // "ScreenScalingMode" of the options file: -1 when it is not given, else
    // its value; when given, its negation decides the letterbox instead of
    // the game's start-up flags.
    int32_t screenScalingMode = -1;
    std::string caption;
    // The window colour word: the colour the room drawing clears the window
    // with (low 24 bits), alpha 255 on top. The loader seeds it from the
    // game's options; window_set_colour writes it.
    uint32_t windowColour = 0xFF000000u;
    // The size the debug overlay lays out against: the back buffer's at
    // start-up, then the application surface's whenever one is made.
    int32_t Graphics_DisplaySize[2] = {640, 480};

    void Reset() { *this = Graphics_WindowRecord{}; }
};
extern Graphics_WindowRecord g_GraphicsWindow;

// The application surface is shown centred at its aspect ratio.
bool Graphics_KeepAspectRatio();
// The letterbox margins of the window (0 unless keeping the aspect ratio
// with the application surface in use), whole pixels.
void Graphics_LetterboxOffsets(int32_t* offsetX, int32_t* offsetY);

// The room position under a window position as seen through view number
// view (0-31); the outputs are not written when the view is out of range or
// not drawn, its port has no extent or the window's layout has none.
void Graphics_WindowToViewCoords(int32_t view, int32_t windowX, int32_t windowY, int32_t* outX, int32_t* outY);
// The pixel of the application surface that shows the room position through
// the current view.
void Graphics_RoomToPortCoords(float x, float y, int32_t* outX, int32_t* outY);
// The view drawn to the screen under a window position (highest number
// first), or -1.
int32_t Graphics_ViewAtWindowPos(int32_t windowX, int32_t windowY);
// The room position under a window position, through the view under it, or
// scaled from the back buffer to the room when no view is drawn.
void Graphics_WindowToRoomCoords(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY);
// Marks every window view not drawn, with a count of 0 (each game's
// start).
void Graphics_ClearWindowViews();
// A copy of text (null: empty) becomes the window caption.
void Graphics_SetWindowCaption(const char* text);


