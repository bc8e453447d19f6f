#pragma once
// The debug overlay's frame: the timing bars, the frame-rate line and the
// touch-operated menu drawn on top of every frame, with the menu's input;
// and the end of a drawn frame, which puts the overlay on top before the
// graphics layer closes the frame. The overlay's record and its text drawing
// are the graphics layer's (runner/graphics/debug_overlay.h).

#include <cstdint>

// The end of the frame: its rate, the statistics, the menu's input, then
// the bars, the frame-rate line and the menu as the flags ask.
void DebugOverlay_Draw();

// Ends the frame: draws the debug overlay, then flushes the batch and, when
// present is set, shows the application surface on the back buffer
// (Graphics_FinishFrame) and lets the host draw over it (the app shell's
// FrameEnd); false when no device is ready.
bool Render_EndFrame(bool present);

// The touch patterns that open and expand the menu (7 and 8 steps; a step is
// a cell column, row and tolerance of a 10 x 10 grid over the overlay).
struct DebugGestureStep {
    uint8_t column, row, tolerance, unused;
};
extern const DebugGestureStep kDebugOpenPattern[7];
extern const DebugGestureStep kDebugExpandPattern[8];
