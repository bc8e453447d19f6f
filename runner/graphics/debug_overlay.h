#pragma once
// The debug overlay's switches.
// interim: replaced by the graphics layer's debug overlay
// (`DebugOverlay_Begin`), which draws what these bits switch on.

#include <cstdint>

// Bit 1 (2) shows the frame-rate display, bit 4 (0x10) the audio display.
// Games switch them (show_debug_overlay); a game's end clears them.
struct DebugOverlayState {
    uint32_t flags = 0;

    void Reset() { *this = DebugOverlayState{}; }
};
extern DebugOverlayState g_DebugOverlay;
inline uint32_t& DebugOverlay_Flags = g_DebugOverlay.flags;

// Prepares the overlay at graphics start-up.
// interim: replaced by the debug overlay's start-up (its fonts and layout;
// `DebugOverlay_Begin`).
void DebugOverlay_Init();

// Draws the overlay at the end of a frame.
// interim: replaced by the debug overlay's drawing
// (`DebugOverlay_PrintfOutlined`); nothing is drawn yet.
void DebugOverlay_Draw();
