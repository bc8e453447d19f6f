#pragma once
// The debug overlay's switches.
// interim: replaced by the graphics layer's debug overlay
// (`DebugOverlay_Begin`), which draws what these bits switch on.

#include <cstdint>

// Bit 1 (2) shows the frame-rate display, bit 4 (0x10) the audio display.
extern uint32_t DebugOverlay_Flags;

// Prepares the overlay at graphics start-up.
// interim: replaced by the debug overlay's start-up (its fonts and layout;
// `DebugOverlay_Begin`).
void DebugOverlay_Init();

// Draws the overlay at the end of a frame.
// interim: replaced by the debug overlay's drawing
// (`DebugOverlay_PrintfOutlined`); nothing is drawn yet.
void DebugOverlay_Draw();
