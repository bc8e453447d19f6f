/*
 * Times the phases of a frame as nested bars, works out frame rates from them, and draws the bars,
 * a rate line and a pointer-driven menu. g_DebugOverlay holds the bars and a stack of indices to
 * those still open; the outermost, "Total", gives the rates. DebugOverlay_Draw closes the open
 * bars, updates the figures, reads the pointer and then draws between DebugOverlay_Begin and
 * DebugOverlay_End, which swap the view and render states and put them back. The formatted print
 * functions go through DebugOverlay_DrawText, which adds glyph quads to the shared vertex batch.
 */
#include "runner/graphics/debug_overlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/audio/library/audio_library.h"
#include "runner/core/game_header.h"
#include "runner/core/game_options.h"
#include "runner/foundation/console.h"
#include "runner/foundation/matrix.h"
#include "runner/foundation/saturate.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_font.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_coords.h"
#include "runner/graphics/view_state.h"
#include "runner/input/io_state.h"
#include "runner/network/debugger_link.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/room.h"

DebugOverlayState g_DebugOverlay;

// Opening the menu: hold the pointer in the top-left tenth of the overlay
// (cell 0, 0, exactly) for seven drawn frames. Expanding it: hold the pointer
// over the middle of the banner (cells 3 to 5 of the top two rows) for eight
// frames. Both are held shapes rather than strokes, since every drawn frame
// takes one step and a stroke would have to move a cell a frame; the exact
// corner keeps a game's own pointer from opening the menu by chance.
const DebugGestureStep kDebugOpenPattern[7] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                               {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
// HandleInput passes the lengths 7 and 8 to MatchGesture as plain numbers, so a change of either
// pattern's length must be made there too.
const DebugGestureStep kDebugExpandPattern[8] = {{4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0},
                                                 {4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0}};

namespace {

// The same number is defined in debug_font.cpp for the texture table's copy of the font; the two
// must agree.
constexpr int32_t kFontEntry = 16;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// 136 - 32 + 1 = 105 glyphs, the number of groups in the metrics table. Widening this range
// without growing the table makes Glyph read past its end.
constexpr int32_t kFirstGlyph = 32, kLastGlyph = 136;

float DisplayWidth() { return static_cast<float>(g_GraphicsWindow.Graphics_DisplaySize[0]); }
float DisplayHeight() { return static_cast<float>(g_GraphicsWindow.Graphics_DisplaySize[1]); }

// x, y, width, height of a glyph on the font texture; null outside the table.
const uint8_t* Glyph(unsigned char c)
{
    // Taking an unsigned char matters here: bytes from 128 to 136 would be negative as a signed
    // char and be refused.
    if (c < kFirstGlyph || c > kLastGlyph) return nullptr;
    // Four bytes per glyph: 'A' is 65, so its group starts at 4 * (65 - 32) = 132.
    return Graphics_DebugFontMetrics() + 4 * (c - kFirstGlyph);
}

// Pops the innermost index and stamps that bar's end. With nothing open it does nothing, so a
// surplus close cannot take the depth below zero.
void CloseInnermost()
{
    DebugOverlayState& d = g_DebugOverlay;
    if (d.depth <= 0) return;
    d.bars[d.open[--d.depth]].end = Timing_Time();
}

// Needs each bar closed first, as DebugOverlay_Draw sees to: an open bar still has end 0 and would
// stretch far off to the left. Bars share one strip and are drawn in the order they were opened,
// so a nested bar covers part of the one around it.
void DrawTimingBars()
{
    const DebugOverlayState& d = g_DebugOverlay;
    if (Debug_Paused() || d.barCount <= 0) return;
    const float W = DisplayWidth();
    auto* v = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, d.barCount * 6));
    if (v != nullptr) {
        for (int32_t i = 0; i < d.barCount; ++i) {
            const DebugTimingBar& bar = d.bars[i];
            // Time becomes a share of the width: with W = 1280, a bar starting 16,667 microseconds
            // into the frame begins at about x = 320, on the second tick mark.
            const float x1 = static_cast<float>(bar.start - d.frameStart) / d.timeScale * W;
            const float x2 = static_cast<float>(bar.end - d.frameStart) / d.timeScale * W;
            const float corners[6][2] = {{x1, 10}, {x2, 10}, {x2, 20}, {x2, 20}, {x1, 20}, {x1, 10}};
            for (const auto& c : corners) *v++ = Graphics_Vertex24{0.0f, 0.0f, bar.colour, c[0], c[1], 0.5f};
        }
    }
    // Whole-number division keeps the ticks on whole pixels; a width of 1366 gives 341, so the
    // last tick stands at 1364. Five ticks of two vertices make the 10 asked for below.
    const int32_t q = g_GraphicsWindow.Graphics_DisplaySize[0] / 4;
    auto* t = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimLineList, nullptr, 24, 10));
    if (t == nullptr) return;
    for (int32_t k = 0; k <= 4; ++k) {
        const float x = static_cast<float>(k * q);
        *t++ = Graphics_Vertex24{0.0f, 0.0f, kWhite, x, 8.0f, 0.4f};
        *t++ = Graphics_Vertex24{0.0f, 0.0f, kWhite, x, 20.0f, 0.4f};
    }
}

void DrawMenu()
{
    const float W = DisplayWidth();
    const uint32_t flags = g_DebugOverlay.flags;
    // Black at alpha 0xC0, about three quarters opaque, so the game still shows through the
    // banner.
    DebugOverlay_FillRect(0, 0, W, 100, 0xC0000000u);
    DebugOverlay_PrintfCentred(40, W, kWhite, "Zorv Labs Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                               g_DebugOverlay.objectMarker ? '*' : ' ');
    if (g_GameHeader.present)
        DebugOverlay_PrintfCentred(54, W, kWhite, "Game : %s v%d.%d", g_GameHeader.gameName.c_str(),
                                   g_Options.versionMajor, g_Options.versionMinor);
    // HandleInput tests for this word with its own numbers (from W - 80 across, 81 to 95 down), so
    // the two must be moved together.
    DebugOverlay_Printf(W - 80, 80, kWhite, "CLOSE");
    if ((flags & kDebugMenuExpanded) != 0) {
        // The switches' hit boxes in HandleInput are likewise written out there: 11 to 73 across,
        // 11 to 25 down for this line and 31 to 45 for the next.
        DebugOverlay_Printf(10, 10, kWhite, (flags & kDebugFrameRate) != 0 ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Printf(10, 30, kWhite, (flags & kDebugAudioSources) != 0 ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// Takes one step of a pattern per call and returns true on the call that completes it. The overlay
// is split into a 10 by 10 grid, and the pointer's cell must lie within the step's tolerance in
// both directions.
bool MatchGesture(const DebugGestureStep* pattern, int32_t steps)
{
    DebugOverlayState& d = g_DebugOverlay;
    const float W = DisplayWidth(), H = DisplayHeight();
    if (W <= 0.0f || H <= 0.0f) return false;
    // With W = 1280, a pointer at 550 gives about 4.3, column 4.
    const int32_t gx = SaturateToInt32(static_cast<float>(d.pointerX) / W * 10.0f);
    const int32_t gy = SaturateToInt32(static_cast<float>(d.pointerY) / H * 10.0f);
    // A pointer outside the grid leaves the progress as it is, while a wrong cell inside the grid
    // sends it back to the first step.
    if (gx < 0 || gx >= 10 || gy < 0 || gy >= 10) return false;
    // Both patterns share this counter, so it is brought into range for the pattern at hand before
    // it is used as an index.
    if (d.gestureStep < 0 || d.gestureStep >= steps) d.gestureStep = 0;
    const DebugGestureStep& e = pattern[d.gestureStep];
    const int32_t dx = gx - e.column, dy = gy - e.row;
    if ((dx < 0 ? -dx : dx) <= e.tolerance && (dy < 0 ? -dy : dy) <= e.tolerance) {
        if (++d.gestureStep < steps) return false;
        d.gestureStep = 0;
        return true;
    }
    d.gestureStep = 0;
    return false;
}

// Maps the pointer into overlay coordinates and moves the menu through its states: hidden, shown,
// expanded. Each state looks only at its own targets, so the switches react only once the menu is
// expanded.
void HandleInput()
{
    DebugOverlayState& d = g_DebugOverlay;
    const int32_t ww = g_D3DHost.windowWidth, wh = g_D3DHost.windowHeight;
    // A window of no size has no pointer position to map.
    if (ww <= 0 || wh <= 0) return;
    // Without a room the reference size is the window's own and the position passes through
    // unchanged. With one it is the room's size, or the port of view 0 when views are on and that
    // view is visible.
    int64_t refW = ww, refH = wh;
    if (const CRoom* room = CurrentRoom) {
        refW = room->m_width;
        refH = room->m_height;
        if (room->m_viewsEnabled && room->m_views[0].visible) {
            refW = room->m_views[0].portW;
            refH = room->m_views[0].portH;
        }
    }
    // The product is formed in 64 bits so that it cannot overflow. A device x of 320 in a window
    // 640 wide, with a reference width of 1024, gives 320 * 1024 / 640 = 512.
    d.pointerX = static_cast<int32_t>(int64_t{g_InputState.deviceX[0]} * refW / ww);
    d.pointerY = static_cast<int32_t>(int64_t{g_InputState.deviceY[0]} * refH / wh);
    const bool held = g_InputState.mouseHeld[0] != 0;
    const float W = DisplayWidth();
    const float px = static_cast<float>(d.pointerX), py = static_cast<float>(d.pointerY);
    if ((d.flags & kDebugMenuShown) == 0) {
        if (held && MatchGesture(kDebugOpenPattern, 7)) d.flags |= kDebugMenuShown;
        return;
    }
    // Both flags are cleared together, so a menu opened again starts unexpanded.
    if (held && W - 80 < px && px < W - 16 && 81 <= py && py <= 95) d.flags &= ~(kDebugMenuShown | kDebugMenuExpanded);
    if ((d.flags & kDebugMenuExpanded) == 0) {
        if (held && MatchGesture(kDebugExpandPattern, 8)) d.flags |= kDebugMenuExpanded;
        return;
    }
    if (!held) return;
    if (11 <= px && px <= 73 && 11 <= py && py <= 25)
        d.flags ^= kDebugFrameRate;
    else if (11 <= px && px <= 73 && 31 <= py && py <= 45)
        d.flags ^= kDebugAudioSources;
}

// The sum of the glyph widths of a text.
float TextWidth(const char* text)
{
    float width = 0.0f;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (const uint8_t* g = Glyph(*p)) width += g[2];
    }
    return width;
}

} // namespace

float DebugOverlay_TextWidth(const char* text) { return text != nullptr ? TextWidth(text) : 0.0f; }

void Graphics_BuiltinImageData(const uint8_t* data, uint32_t size)
{
    g_DebugOverlay.builtinImageData = data;
    g_DebugOverlay.builtinImageSize = size;
}

void DebugOverlay_Init()
{
    DebugOverlayState& d = g_DebugOverlay;
    d.timeScale = 66666.664f;
    d.depth = 0;
    d.inFrame = false;
    // The texture is kept when start-up runs again. If the pack has no font entry it stays null,
    // and the next call tries again.
    if (d.fontTexture == nullptr) {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (Graphics_BuiltinImage(kFontEntry, &data, &size)) {
            GR_TextureDescription description;
            d.fontTexture = GR_D3D_CreateTextureFromData(data, static_cast<int32_t>(size), &description);
        }
    }
    // Two pixels of spacing are added to the height of 'A'.
    if (const uint8_t* a = Glyph('A')) d.lineHeight = static_cast<float>(a[3]) + 2.0f;
}

void DebugOverlay_FrameBegin()
{
    DebugOverlayState& d = g_DebugOverlay;
    // Must be set before the call to DebugOverlay_TimingBegin below, which starts a frame whenever
    // none is open; otherwise the two functions would call each other without end.
    d.inFrame = true;
    d.depth = 0;
    // Taken before "Total" opens, since bar positions are measured from this moment.
    d.frameStart = Timing_Time();
    d.barCount = 0;
    g_D3DDisplay.textureBindings = 0;
    g_D3DDisplay.drawCount = 0;
    g_D3DDisplay.vertexAllocations = 0;
    // With the bar count just zeroed this takes index 0, where DebugOverlay_Draw looks for the
    // frame's total.
    DebugOverlay_TimingBegin(0xFF000080u, "Total");
}

void DebugOverlay_TimingBegin(uint32_t colour, const char* name)
{
    DebugOverlayState& d = g_DebugOverlay;
    if (!d.inFrame) DebugOverlay_FrameBegin();
    // Past either limit nothing is recorded, which keeps the writes to both arrays in bounds.
    if (d.barCount >= kDebugOverlayMaxBars || d.depth >= kDebugOverlayMaxOpen) return;
    DebugTimingBar& bar = d.bars[d.barCount];
    d.open[d.depth++] = d.barCount++;
    bar.start = Timing_Time();
    bar.end = 0;
    bar.colour = colour;
    // Only the pointer is stored, so the text must outlive the bar; a string literal does.
    bar.name = name;
}

void DebugOverlay_TimingEnd() { CloseInnermost(); }

void DebugOverlay_Draw()
{
    DebugOverlayState& d = g_DebugOverlay;
    if (!d.inFrame) DebugOverlay_FrameBegin();
    // Every bar still open ends here, "Total" last.
    while (d.depth > 0) CloseInnermost();
    const int64_t total = d.bars[0].end - d.bars[0].start;
    // This is the time of the last presented blit, measured in Graphics_FinishFrame, because the
    // current frame has not been shown yet.
    const float blit = static_cast<float>(g_GraphicsView.blitMicroseconds);
    // A total of 10,000 microseconds and a blit of 2,000 give 83 here, while the rate from the
    // total alone is 100.
    d.frameFPS = SaturateToInt32(1000000.0f / (static_cast<float>(total) + blit));
    d.realFPS = 1000000.0f / static_cast<float>(total);
    // The counter is tested before it is raised, so the first 101 frames, counted 0 to 100, stay
    // out of the statistics.
    if (d.frameCounter > 100) {
        if (d.frameFPS < d.minimumFPS) d.minimumFPS = d.frameFPS;
        if (d.frameFPS > d.maximumFPS) d.maximumFPS = d.frameFPS;
        // Not a mean over the run: the newest frame weighs one half. From the initial 30, two
        // frames at 60 give 45 and then 52.
        d.averageFPS = static_cast<int32_t>((int64_t{d.averageFPS} + d.frameFPS) / 2);
    }
    ++d.frameCounter;
    // Comes before the drawing so that a menu opened or closed now shows that way in this same
    // frame.
    HandleInput();
    // The depth test is off from here, so order decides what covers what: bars first, then the
    // rate line, then the menu.
    DebugOverlay_Begin();
    if ((d.flags & kDebugFrameRate) != 0) {
        DrawTimingBars();
        DebugOverlay_PrintfOutlined(0, 0, 0xFF000000u, kWhite, "%dfps\t\t(%d)(%d)", d.frameFPS,
                                    g_D3DDisplay.textureBindings, g_D3DDisplay.drawCount);
    }
    if ((d.flags & kDebugMenuShown) != 0) DrawMenu();
    if ((d.flags & kDebugAudioSources) != 0) AL_DrawDebugSources();
    // interim: the Ogg player's sync-group display (0x20, `Audio_DrawOggDebug`)
    // is drawn here once the sync groups exist; nothing is drawn for it yet.
    DebugOverlay_End();
    // The next DebugOverlay_TimingBegin finds no frame open and starts a fresh one.
    d.inFrame = false;
}

void DebugOverlay_DumpFPS()
{
    const DebugOverlayState& d = g_DebugOverlay;
    const char* dashes = "---------------------------------------------------------------\n";
    DebugConsole->Output("%s", dashes);
    DebugConsole->Output("minFPS, maxFPS, avgFPS\n");
    // The extremes still hold their starting values when no frame got past the warm-up; the
    // average is printed in their place.
    DebugConsole->Output("%d, %d, %d\n", d.minimumFPS == INT32_MAX ? d.averageFPS : d.minimumFPS,
                         d.maximumFPS == INT32_MIN ? d.averageFPS : d.maximumFPS, d.averageFPS);
    DebugConsole->Output("%s", dashes);
}

// There is one set of saved values, so calls must not nest: a second call before DebugOverlay_End
// would overwrite the game's matrices with the overlay's own.
void DebugOverlay_Begin()
{
    DebugOverlayState& d = g_DebugOverlay;
    // Vertices already waiting belong to the game's matrices and states and must be drawn before
    // these change.
    GR_D3D_FlushBatch();
    Graphics_PushState();
    d.savedCull = Graphics_GetRenderState(8);
    d.savedZTest = Graphics_GetRenderState(1) != 0;
    d.savedLighting = Graphics_GetRenderState(21) != 0;
    d.savedFog = Graphics_GetRenderState(13) != 0;
    std::memcpy(d.savedView, g_D3DDisplay.matrices[kMatrixView], sizeof d.savedView);
    std::memcpy(d.savedProjection, g_D3DDisplay.matrices[kMatrixProjection], sizeof d.savedProjection);
    const int32_t ww = g_D3DHost.windowWidth, wh = g_D3DHost.windowHeight;
    const float fw = static_cast<float>(ww), fh = static_cast<float>(wh);
    // A window of no size keeps a finite matrix.
    const float nudgeX = ww != 0 ? 1.0f / fw : 0.0f, nudgeY = wh != 0 ? 1.0f / fh : 0.0f;
    // Moves the origin to the top-left corner: in a 1280 x 720 window, pixel (0, 0) lands at about
    // (-640, -360). The depth of 16000 puts the overlay midway between the near and far planes
    // below.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                            static_cast<float>(-(ww / 2)) - nudgeX, static_cast<float>(-(wh / 2)) + nudgeY, 16000, 1};
    float projection[16];
    // The negative height flips the vertical axis, so y grows downwards.
    Matrix_BuildOrtho(projection, fw, -fh, 1.0f, 32000.0f);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrices(world, view, projection);
    Graphics_CullRectStale();
    Graphics_SetRenderState(8, 0);
    Graphics_SetRenderState(1, 0);
    Graphics_SetRenderState(21, 0);
    Graphics_SetRenderState(13, 0);
    Graphics_SetRenderState(12, 1);
    GR_D3D_SetTexture(0, d.fontTexture, false);
}

void DebugOverlay_End()
{
    DebugOverlayState& d = g_DebugOverlay;
    // The overlay's last vertices must go out while its font, states and matrices are still in
    // force.
    GR_D3D_FlushBatch();
    GR_D3D_SetTexture(0, nullptr, false);
    Graphics_SetRenderState(8, d.savedCull);
    Graphics_SetRenderState(1, d.savedZTest ? 1 : 0);
    Graphics_SetRenderState(21, d.savedLighting ? 1 : 0);
    Graphics_SetRenderState(13, d.savedFog ? 1 : 0);
    Graphics_SetRenderState(12, 1);
    GR_D3D_SetMatrices(nullptr, d.savedView, d.savedProjection);
    Graphics_CullRectStale();
    Graphics_PopState();
}

void DebugOverlay_FillRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleStrip, nullptr, 24, 4));
    if (v == nullptr) return;
    // Strip order: bottom left, top left, bottom right, top right. The two triangles share the
    // diagonal between the middle two.
    v[0] = {0.0f, 0.0f, colour, x, y + h, 0.0f};
    v[1] = {0.0f, 0.0f, colour, x, y, 0.0f};
    v[2] = {0.0f, 0.0f, colour, x + w, y + h, 0.0f};
    v[3] = {0.0f, 0.0f, colour, x + w, y, 0.0f};
}

// Asks for six vertices per byte up front, fills them only for visible glyphs and gives back the
// rest. When no vertices are to be had the pen still moves, so the returned width does not depend
// on the drawing.
int32_t DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text)
{
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    // Starting on a whole pixel keeps unscaled glyphs on whole pixels, since their widths are
    // whole numbers.
    const float startX = static_cast<float>(SaturateToInt32(x));
    const float top = static_cast<float>(SaturateToInt32(y));
    float pen = startX;
    const int32_t asked = static_cast<int32_t>(length) * 6;
    auto* v = length > 0 ? static_cast<Graphics_Vertex24*>(
                               GR_D3D_AllocVertices(kPrimTriangleList, g_DebugOverlay.fontTexture, 24, asked))
                         : nullptr;
    int32_t unused = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        const uint8_t* g = Glyph(c);
        if (c == '\t') {
            // Stops are counted from the window's left edge, not from the start of the text. A pen
            // at 70 moves to 128, while one at 64 is already on a stop and stays.
            pen = static_cast<float>(static_cast<int32_t>((pen + 63.0f) / 64.0f) * 64);
        } else if (g != nullptr && c != ' ' && v != nullptr) {
            const float right = pen + static_cast<float>(g[2]) * xscale;
            const float bottom = top + static_cast<float>(g[3]) * yscale;
            // Texture coordinates are shares of the 256 x 128 font image: a glyph at x = 32 with
            // width 8 spans 0.125 to 0.15625.
            const float u0 = g[0] / 256.0f, u1 = (g[0] + g[2]) / 256.0f;
            const float v0 = g[1] / 128.0f, v1 = (g[1] + g[3]) / 128.0f;
            *v++ = {u0, v0, colour, pen, top, 0.7f};
            *v++ = {u1, v0, colour, right, top, 0.7f};
            *v++ = {u1, v1, colour, right, bottom, 0.7f};
            *v++ = {u1, v1, colour, right, bottom, 0.7f};
            *v++ = {u0, v1, colour, pen, bottom, 0.7f};
            *v++ = {u0, v0, colour, pen, top, 0.7f};
            pen = right;
            continue;
        } else if (g != nullptr) {
            // A space (or a glyph with nowhere to draw) only moves the pen.
            pen += static_cast<float>(g[2]) * xscale;
        }
        // Codes outside the table draw nothing and leave the pen.
        ++unused;
    }
    // The vertices of characters that drew nothing go back to the batch.
    if (v != nullptr && unused > 0 && g_D3DBatch.count >= unused * 6) g_D3DBatch.count -= unused * 6;
    return SaturateToInt32(pen - startX);
}

namespace {

// Taking the array by reference keeps sizeof at 2048. Longer text is cut to 2047 characters and
// still ends in a zero.
int32_t Format(char (&buffer)[2048], const char* format, va_list args)
{
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return 0;
}

} // namespace

int32_t DebugOverlay_Printf(float x, float y, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    Format(text, format, args);
    va_end(args);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text);
}

int32_t DebugOverlay_PrintfCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    Format(text, format, args);
    va_end(args);
    // A text 200 wide in a width of 640 gives 220.5, which DebugOverlay_DrawText then turns into a
    // whole pixel.
    const float x = (width + 1.0f - TextWidth(text)) * 0.5f;
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text);
}

int32_t DebugOverlay_PrintfOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    Format(text, format, args);
    va_end(args);
    // The four diagonal copies go first so that the final one, in the text colour, lies on top of
    // them.
    DebugOverlay_DrawText(x - 1, y - 1, 1.0f, 1.0f, outline, text);
    DebugOverlay_DrawText(x + 1, y - 1, 1.0f, 1.0f, outline, text);
    DebugOverlay_DrawText(x - 1, y + 1, 1.0f, 1.0f, outline, text);
    DebugOverlay_DrawText(x + 1, y + 1, 1.0f, 1.0f, outline, text);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text) + 2;
}
