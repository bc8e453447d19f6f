/*
 * Ends a drawn frame and puts the debug overlay on top of it. Render_EndFrame draws the overlay
 * while the frame is open, then has the graphics layer finish it and the host draw over the
 * result. DebugOverlay_Draw closes the timing bars, works out the rates and lets the pointer
 * change DebugOverlay_Flags before it draws what they ask for, so a change shows in the same
 * frame. Bars, statistics and gesture progress are kept in g_DebugOverlay.
 */
#include "runner/render/debug_overlay_draw.h"

#include <cstdint>

#include "platform/shell/shell_services.h"
#include "runner/audio/library/audio_library.h"
#include "runner/audio/ogg_player.h"
#include "runner/foundation/saturate.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/view_state.h"
#include "runner/input/io_state.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/current_room.h"
#include "runner/render/view_coords.h"
#include "runner/world/room.h"

// Opening the menu: hold the pointer in the top-left tenth of the overlay
// (cell 0, 0, exactly) for seven drawn frames. Expanding it: hold the pointer
// over the middle of the banner (cells 3 to 5 of the top two rows) for eight
// frames. Both are held shapes rather than strokes, since every drawn frame
// takes one step and a stroke would have to move a cell a frame; the exact
// corner keeps a game's own pointer from opening the menu by chance.
const DebugGestureStep kDebugOpenPattern[7] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                               {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
const DebugGestureStep kDebugExpandPattern[8] = {{4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0},
                                                 {4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0}, {4, 0, 1, 0}};

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

float DisplayWidth() { return static_cast<float>(g_GraphicsWindow.Graphics_DisplaySize[0]); }
float DisplayHeight() { return static_cast<float>(g_GraphicsWindow.Graphics_DisplaySize[1]); }

// A bar is a rectangle placed by its distance from the frame's start as a share of timeScale: on a
// display 1280 wide, one starting a quarter of timeScale into the frame begins at x 320. If its
// vertices cannot be had, the ruler is still tried.
void DrawTimingBars()
{
    const DebugOverlayState& d = g_DebugOverlay;
    if (Debug_Paused() || d.barCount <= 0) return;
    const float W = DisplayWidth();
    auto* v = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, d.barCount * 6));
    if (v != nullptr) {
        for (int32_t i = 0; i < d.barCount; ++i) {
            const DebugTimingBar& bar = d.bars[i];
            const float x1 = static_cast<float>(bar.start - d.frameStart) / d.timeScale * W;
            const float x2 = static_cast<float>(bar.end - d.frameStart) / d.timeScale * W;
            const float corners[6][2] = {{x1, 10}, {x2, 10}, {x2, 20}, {x2, 20}, {x1, 20}, {x1, 10}};
            for (const auto& c : corners) *v++ = Graphics_Vertex24{0.0f, 0.0f, bar.colour, c[0], c[1], 0.5f};
        }
    }
    // The ruler is five upright lines of two vertices each. The quarter is a whole number of
    // pixels, so on a width of 1366 the last line stands at 1364.
    const int32_t q = g_GraphicsWindow.Graphics_DisplaySize[0] / 4;
    auto* t = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimLineList, nullptr, 24, 10));
    if (t == nullptr) return;
    for (int32_t k = 0; k <= 4; ++k) {
        const float x = static_cast<float>(k * q);
        *t++ = Graphics_Vertex24{0.0f, 0.0f, kWhite, x, 8.0f, 0.4f};
        *t++ = Graphics_Vertex24{0.0f, 0.0f, kWhite, x, 20.0f, 0.4f};
    }
}

// HandleInput tests the places of CLOSE and of the two switch lines with numbers of its own, so
// text moved here needs its box moved there.
void DrawMenu()
{
    const float W = DisplayWidth();
    const uint32_t flags = DebugOverlay_Flags;
    DebugOverlay_FillRect(0, 0, W, 100, 0xC0000000u);
    DebugOverlay_PrintfCentred(40, W, kWhite, "Zorv Labs Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                               g_DebugOverlay.objectMarker ? '*' : ' ');
    if (g_GameHeader.present)
        DebugOverlay_PrintfCentred(54, W, kWhite, "Game : %s v%d.%d", g_GameHeader.gameName.c_str(),
                                   g_Options.versionMajor, g_Options.versionMinor);
    DebugOverlay_Printf(W - 80, 80, kWhite, "CLOSE");
    if ((flags & kDebugMenuExpanded) != 0) {
        DebugOverlay_Printf(10, 10, kWhite, (flags & kDebugFrameRate) != 0 ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Printf(10, 30, kWhite, (flags & kDebugAudioSources) != 0 ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// Takes one step of a held shape; true only on the call that completes the last step. The cell is
// the pointer's share of the display in tenths, so x 512 of 1280 is column 4. A cell outside the
// step's tolerance starts the shape again, while a position off the grid leaves the progress as it
// was.
bool MatchGesture(const DebugGestureStep* pattern, int32_t steps)
{
    DebugOverlayState& d = g_DebugOverlay;
    const float W = DisplayWidth(), H = DisplayHeight();
    if (W <= 0.0f || H <= 0.0f) return false;
    const int32_t gx = SaturateToInt32(static_cast<float>(d.pointerX) / W * 10.0f);
    const int32_t gy = SaturateToInt32(static_cast<float>(d.pointerY) / H * 10.0f);
    if (gx < 0 || gx >= 10 || gy < 0 || gy >= 10) return false;
    // Both patterns share this counter but differ in length, so it is brought inside the one
    // passed before it serves as an index.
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

// Maps the pointer and applies it to the flags in stages: a hidden menu takes only the opening
// shape, and the switches are reached only once the menu is expanded.
void HandleInput()
{
    DebugOverlayState& d = g_DebugOverlay;
    const int32_t ww = g_D3DHost.windowWidth, wh = g_D3DHost.windowHeight;
    // A window of no size has no pointer position to map.
    if (ww <= 0 || wh <= 0) return;
    int64_t refW = ww, refH = wh;
    if (const CRoom* room = CurrentRoom) {
        refW = room->m_width;
        refH = room->m_height;
        if (room->m_viewsEnabled && room->m_views[0].visible) {
            refW = room->m_views[0].portW;
            refH = room->m_views[0].portH;
        }
    }
    // Scales window pixels to the size chosen above: x 960 in a window 1920 wide becomes 320 for a
    // port 640 wide. The product is made in 64 bits, since it can pass the 32-bit range before the
    // division.
    d.pointerX = static_cast<int32_t>(int64_t{g_InputState.deviceX[0]} * refW / ww);
    d.pointerY = static_cast<int32_t>(int64_t{g_InputState.deviceY[0]} * refH / wh);
    const bool held = g_InputState.mouseHeld[0] != 0;
    const float W = DisplayWidth();
    const float px = static_cast<float>(d.pointerX), py = static_cast<float>(d.pointerY);
    if ((DebugOverlay_Flags & kDebugMenuShown) == 0) {
        if (held && MatchGesture(kDebugOpenPattern, 7)) DebugOverlay_Flags |= kDebugMenuShown;
        return;
    }
    if (held && W - 80 < px && px < W - 16 && 81 <= py && py <= 95)
        DebugOverlay_Flags &= ~(kDebugMenuShown | kDebugMenuExpanded);
    if ((DebugOverlay_Flags & kDebugMenuExpanded) == 0) {
        if (held && MatchGesture(kDebugExpandPattern, 8)) DebugOverlay_Flags |= kDebugMenuExpanded;
        return;
    }
    if (!held) return;
    if (11 <= px && px <= 73 && 11 <= py && py <= 25)
        DebugOverlay_Flags ^= kDebugFrameRate;
    else if (11 <= px && px <= 73 && 31 <= py && py <= 45)
        DebugOverlay_Flags ^= kDebugAudioSources;
}

} // namespace

void DebugOverlay_Draw()
{
    DebugOverlayState& d = g_DebugOverlay;
    if (!d.inFrame) DebugOverlay_FrameBegin();
    // Every bar still open ends here, "Total" last.
    while (d.depth > 0) DebugOverlay_TimingEnd();
    // Read after the loop, which ends the first bar too. frameFPS counts the blit and realFPS does
    // not: a total of 12000 and a blit of 8000 microseconds give 50 and about 83.3.
    const int64_t total = d.bars[0].end - d.bars[0].start;
    const float blit = static_cast<float>(g_GraphicsView.blitMicroseconds);
    d.frameFPS = SaturateToInt32(1000000.0f / (static_cast<float>(total) + blit));
    d.realFPS = 1000000.0f / static_cast<float>(total);
    // The statistics wait until the counter has passed 100. The average gives the newest frame
    // half the weight: 60 followed by a frame at 30 becomes 45, and another at 30 makes it 37.
    if (d.frameCounter > 100) {
        if (d.frameFPS < d.minimumFPS) d.minimumFPS = d.frameFPS;
        if (d.frameFPS > d.maximumFPS) d.maximumFPS = d.frameFPS;
        d.averageFPS = static_cast<int32_t>((int64_t{d.averageFPS} + d.frameFPS) / 2);
    }
    ++d.frameCounter;
    HandleInput();
    DebugOverlay_Begin();
    if ((DebugOverlay_Flags & kDebugFrameRate) != 0) {
        DrawTimingBars();
        DebugOverlay_PrintfOutlined(0, 0, 0xFF000000u, kWhite, "%dfps\t\t(%d)(%d)", d.frameFPS,
                                    g_D3DDisplay.textureBindings, g_D3DDisplay.drawCount);
    }
    if ((DebugOverlay_Flags & kDebugMenuShown) != 0) DrawMenu();
    if ((DebugOverlay_Flags & kDebugAudioSources) != 0) AL_DrawDebugSources();
    if ((DebugOverlay_Flags & kDebugAudioStreams) != 0) Audio_DrawOggDebug();
    DebugOverlay_End();
    d.inFrame = false;
}

bool Render_EndFrame(bool present)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return false;
    // Kind 6 is kProfileSection and 26 is kSectionEndFrame; the item lives until the return, so
    // the host's drawing falls inside it.
    const ProfilerItem item(6, 26);
    if (g_D3DDisplay.frameOpen != 0) DebugOverlay_Draw();
    const bool finished = Graphics_FinishFrame(present);
    // What the host shows over the game goes on top of the frame it
    // presents.
    if (present) Shell_Service().FrameEnd();
    return finished;
}
