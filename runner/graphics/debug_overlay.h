#pragma once
// The debug overlay's record, drawn on top of every frame: coloured timing
// bars for the named phases of the frame against tick marks a sixtieth of a
// second apart, a frame-rate line with two draw counters, and a
// touch-operated menu with the runner's banner, the game's name and version
// and two switches (the frame's drawing and the menu's input are
// runner/render/debug_overlay_draw.h). It keeps the frame-rate minimum,
// maximum and average and prints them when the game ends, draws text with the
// built-in debug font, and has its own screen-space begin and end, which the
// virtual buttons share. Its frame counter is the frame stamp of the glyph
// and camera caches.

#include <climits>
#include <cstdint>

#include "runner/gamefile/debug_overlay_flags.h"

extern const unsigned char kBuiltinImagePack[];
extern const unsigned int kBuiltinImagePackSize;

struct GR_Texture;

constexpr int32_t kDebugOverlayMaxBars = 1024;
constexpr int32_t kDebugOverlayMaxOpen = 20;

struct DebugTimingBar {
    int64_t start = 0, end = 0;  // microseconds of Timing_Time
    uint32_t colour = 0;
    const char* name = nullptr;  // not owned
};

struct DebugOverlayState {
    DebugTimingBar bars[kDebugOverlayMaxBars];
    int32_t barCount = 0;
    int32_t open[kDebugOverlayMaxOpen] = {};  // indices into bars, innermost last
    int32_t depth = 0;
    bool inFrame = false;
    int64_t frameStart = 0;
    // The time the overlay's width spans: four sixtieths of a second.
    float timeScale = 66666.664f;
    // Frames drawn: the frame stamp of the glyph and camera caches.
    int32_t frameCounter = 0;
    int32_t minimumFPS = INT32_MAX, maximumFPS = INT32_MIN, averageFPS = 30;
    // The last frame's rate as the frame-rate line shows it, and from the
    // "Total" bar alone.
    int32_t frameFPS = 0;
    float realFPS = 0.0f;
    int32_t gestureStep = 0;
    int32_t pointerX = 0, pointerY = 0;
    GR_Texture* fontTexture = nullptr;
    float lineHeight = 15.0f;
    // What DebugOverlay_End puts back.
    uint32_t savedCull = 0;
    bool savedZTest = false, savedLighting = false, savedFog = false;
    float savedView[16] = {}, savedProjection[16] = {};
    // Any object definition of the game data had bit 31 of its sprite word
    // set (the banner's marker); set by the object reader.
    bool objectMarker = false;
    // The built-in image pack (program data).
    const uint8_t* builtinImageData = kBuiltinImagePack;
    uint32_t builtinImageSize = kBuiltinImagePackSize;

    // A fresh process only: the frame-rate figures live until the program
    // ends. The font texture belongs to the back end, which frees it. The
    // switches return to theirs with the record.
    void Reset()
    {
        *this = DebugOverlayState{};
        g_DebugOverlaySwitches.Reset();
    }
};
extern DebugOverlayState g_DebugOverlay;
// 1,000,000 / the last drawn frame's "Total" microseconds; `fps_real`.
inline float& MeasuredFrameRate = g_DebugOverlay.realFPS;

inline int32_t DebugOverlay_FrameCounter() { return g_DebugOverlay.frameCounter; }

// Start-up: the pack's extent.
void Graphics_BuiltinImageData(const uint8_t* data, uint32_t size);

// Graphics start-up: the time scale, no frame open, the font texture (made
// once, from entry 16 of the built-in image pack) and the line height.
void DebugOverlay_Init();
// The frame's timing starts ("Total" opens) and the draw statistics are
// zeroed; the back end calls it as it begins a frame.
void DebugOverlay_FrameBegin();
// Opens a timing bar (at most 1024 a frame, 20 open at once); without an
// open frame, the frame begins first.
void DebugOverlay_TimingBegin(uint32_t colour, const char* name);
// Closes the innermost open bar.
void DebugOverlay_TimingEnd();
// The frame-rate summary on the debug console (the game's end).
void DebugOverlay_DumpFPS();

// Window pixels from the top-left corner, y down, no culling, depth test,
// lighting or fog, alpha blending on, the font texture bound; End puts the
// states and the view and projection back.
void DebugOverlay_Begin();
void DebugOverlay_End();

void DebugOverlay_FillRect(float x, float y, float w, float h, uint32_t colour);
// The width of a text in the debug font (the sum of its glyphs' widths).
float DebugOverlay_TextWidth(const char* text);
// The text in the debug font (tabs to the next multiple of 64); the width
// drawn.
int32_t DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text);
int32_t DebugOverlay_Printf(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_PrintfCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Drawn four times offset by a pixel in the outline colour, then in the text
// colour; the width + 2, 0 for a null format.
int32_t DebugOverlay_PrintfOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// A timing bar open for a scope: opened at its start, closed at its end.
class DebugOverlayTiming {
public:
    DebugOverlayTiming(uint32_t colour, const char* name) { DebugOverlay_TimingBegin(colour, name); }
    ~DebugOverlayTiming() { DebugOverlay_TimingEnd(); }
    DebugOverlayTiming(const DebugOverlayTiming&) = delete;
    DebugOverlayTiming& operator=(const DebugOverlayTiming&) = delete;
};
