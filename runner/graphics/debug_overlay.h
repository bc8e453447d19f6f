#pragma once
// The debug overlay's switches, its frame counter and timing bars, and the
// extent of the built-in image pack whose font it shares with text drawing.
// interim: replaced by the graphics layer's debug overlay
// (`DebugOverlay_Begin`), which draws what these bits switch on and the
// timing bars kept here.

#include <cstdint>
#include <vector>

extern const unsigned char kBuiltinImagePack[];
extern const unsigned int kBuiltinImagePackSize;

struct DebugOverlayBar {
    uint32_t colour = 0;
    const char* name = nullptr;
    int64_t start = 0, end = 0;
};

// Bit 1 (2) shows the frame-rate display, bit 4 (0x10) the audio display.
// Games switch them (show_debug_overlay); a game's end clears them.
struct DebugOverlayState {
    uint32_t flags = 0;
    // Frames drawn; a frame stamp for the glyph caches.
    int32_t frameCounter = 0;
    bool inFrame = false;
    std::vector<DebugOverlayBar> bars;  // opened this frame
    std::vector<int32_t> open;          // indices into bars, innermost last
    // The view, projection and world matrices and the projection kind in
    // force before DebugOverlay_Begin, put back by DebugOverlay_End.
    float savedMatrices[3][16] = {};
    bool savedOrtho = false;
    bool begun = false;
    // The built-in image pack (program data).
    const uint8_t* builtinImageData = kBuiltinImagePack;
    uint32_t builtinImageSize = kBuiltinImagePackSize;

    void Reset() { *this = DebugOverlayState{}; }
};
extern DebugOverlayState g_DebugOverlay;
inline uint32_t& DebugOverlay_Flags = g_DebugOverlay.flags;

inline int32_t DebugOverlay_FrameCounter() { return g_DebugOverlay.frameCounter; }

// Start-up: the pack's extent.
void Graphics_BuiltinImageData(const uint8_t* data, uint32_t size);

// Prepares the overlay at graphics start-up.
// interim: replaced by the debug overlay's start-up (its fonts and layout;
// `DebugOverlay_Begin`).
void DebugOverlay_Init();

// Opens a timing bar (at most 1024 a frame, 20 open at once); the first of
// a frame opens "Total" before it.
void DebugOverlay_TimingBegin(uint32_t colour, const char* name);
// Closes the innermost open bar.
void DebugOverlay_TimingEnd();

// Drawing in window pixels over the frame: saves the GPU states and the
// matrices, then sets a window-sized orthographic projection with plain 2D
// states (no depth test, no culling); DebugOverlay_End puts them back.
// interim: the debug overlay's own begin and end, which also bind its font
// and shader, replace these.
void DebugOverlay_Begin();
void DebugOverlay_End();

// Ends the frame's timing and advances the frame counter.
// interim: replaced by the debug overlay's drawing
// (`DebugOverlay_PrintfOutlined`); nothing is drawn yet.
void DebugOverlay_Draw();
