#pragma once
// The display, window and screen builtins of the Graphic family: what a game
// asks of the display and the window, the few window requests the app shell
// honours (caption, cursor, full screen, window colour), mouse positions in
// window, view and room coordinates, screen shots, single pixels, the draw
// event switch, the frame timing and the vector anti-aliasing settings.

#include <cstdint>

struct RValue;
class CInstance;

#define DISPLAY_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

DISPLAY_BUILTIN(F_DisplayGetWidth);
DISPLAY_BUILTIN(F_DisplayGetHeight);
DISPLAY_BUILTIN(F_DisplayGetColourDepth);
DISPLAY_BUILTIN(F_DisplayGetFrequency);
DISPLAY_BUILTIN(F_DisplayGetOrientation);
DISPLAY_BUILTIN(F_DisplaySetSize);
// display_set_colordepth and display_set_frequency.
DISPLAY_BUILTIN(F_DisplaySetOneSetting);
DISPLAY_BUILTIN(F_DisplaySetAll);
DISPLAY_BUILTIN(F_DisplayTestAll);
DISPLAY_BUILTIN(F_DisplayReset);
DISPLAY_BUILTIN(F_DrawEnableDrawEvent);
DISPLAY_BUILTIN(F_DisplaySetTimingMethod);
DISPLAY_BUILTIN(F_DisplayGetTimingMethod);
DISPLAY_BUILTIN(F_DisplaySetSleepMargin);
DISPLAY_BUILTIN(F_DisplayGetSleepMargin);
DISPLAY_BUILTIN(F_WindowSetFullscreen);
DISPLAY_BUILTIN(F_WindowGetFullscreen);
DISPLAY_BUILTIN(F_WindowSetCaption);
DISPLAY_BUILTIN(F_WindowGetCaption);
DISPLAY_BUILTIN(F_WindowSetCursor);
DISPLAY_BUILTIN(F_WindowGetCursor);
DISPLAY_BUILTIN(F_WindowSetColour);
DISPLAY_BUILTIN(F_WindowGetColour);
DISPLAY_BUILTIN(F_WindowSetRectangle);
DISPLAY_BUILTIN(F_WindowGetWidth);
DISPLAY_BUILTIN(F_WindowGetHeight);
DISPLAY_BUILTIN(F_WindowGetVisibleRects);
DISPLAY_BUILTIN(F_WindowMouseGetX);
DISPLAY_BUILTIN(F_WindowMouseGetY);
DISPLAY_BUILTIN(F_WindowViewMouseGetX);
DISPLAY_BUILTIN(F_WindowViewMouseGetY);
DISPLAY_BUILTIN(F_WindowViewsMouseGetX);
DISPLAY_BUILTIN(F_WindowViewsMouseGetY);
DISPLAY_BUILTIN(F_ScreenSave);
DISPLAY_BUILTIN(F_ScreenSavePart);
DISPLAY_BUILTIN(F_DrawGetPixel);
DISPLAY_BUILTIN(F_DrawGetPixelExt);
DISPLAY_BUILTIN(F_DrawEnableSwfAA);
DISPLAY_BUILTIN(F_DrawSetSwfAALevel);
DISPLAY_BUILTIN(F_DrawGetSwfAALevel);

#undef DISPLAY_BUILTIN

// As window_set_caption, for compiled game code.
void ZVTESL_window_set_caption(const char* caption);

// The window rectangle screen_save reads: the whole window, or, with the
// application surface shown at its aspect ratio, the part of the window it
// fills (left, top, right, bottom).
struct ScreenRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
ScreenRect Screen_VisibleRect();
