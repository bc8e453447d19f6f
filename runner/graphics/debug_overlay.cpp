#include "runner/graphics/debug_overlay.h"

#include <cstddef>
#include <cstring>

#include "runner/foundation/timing.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"

// interim: replaced by the graphics layer's debug overlay
// (`DebugOverlay_Begin`).
DebugOverlayState g_DebugOverlay;

namespace {

constexpr std::size_t kMaxBars = 1024, kMaxOpen = 20;

void FrameBegin()
{
    DebugOverlayState& d = g_DebugOverlay;
    d.inFrame = true;
    d.bars.clear();
    d.open.clear();
    DebugOverlay_TimingBegin(0xFF000080u, "Total");
}

} // namespace

void Graphics_BuiltinImageData(const uint8_t* data, uint32_t size)
{
    g_DebugOverlay.builtinImageData = data;
    g_DebugOverlay.builtinImageSize = size;
}

void DebugOverlay_Init() {}

void DebugOverlay_TimingBegin(uint32_t colour, const char* name)
{
    DebugOverlayState& d = g_DebugOverlay;
    if (!d.inFrame) FrameBegin();
    if (d.bars.size() >= kMaxBars || d.open.size() >= kMaxOpen) return;
    d.bars.push_back({colour, name, Timing_Time(), 0});
    d.open.push_back(static_cast<int32_t>(d.bars.size()) - 1);
}

void DebugOverlay_TimingEnd()
{
    DebugOverlayState& d = g_DebugOverlay;
    if (d.open.empty()) return;
    d.bars[static_cast<std::size_t>(d.open.back())].end = Timing_Time();
    d.open.pop_back();
}

void DebugOverlay_Draw()
{
    DebugOverlayState& d = g_DebugOverlay;
    if (!d.inFrame) FrameBegin();
    DebugOverlay_TimingEnd();
    ++d.frameCounter;
    d.inFrame = false;
}

void DebugOverlay_Begin()
{
    DebugOverlayState& d = g_DebugOverlay;
    GR_D3D_FlushBatch();
    Graphics_PushState();
    for (int32_t m = 0; m < 3; ++m) std::memcpy(d.savedMatrices[m], g_D3DDisplay.matrices[m], sizeof d.savedMatrices[m]);
    d.savedOrtho = g_GraphicsView.Graphics_OrthoProjectionSet;
    d.begun = true;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    Graphics_SetProjectionOrtho(0.0f, 0.0f, static_cast<float>(g_D3DHost.backBufferWidth),
                                static_cast<float>(g_D3DHost.backBufferHeight), 0.0f);
    Graphics_SetZTest(false);
    Graphics_SetCulling(false);
}

void DebugOverlay_End()
{
    DebugOverlayState& d = g_DebugOverlay;
    if (!d.begun) return;
    d.begun = false;
    GR_D3D_FlushBatch();
    GR_D3D_SetMatrices(d.savedMatrices[kMatrixWorld], d.savedMatrices[kMatrixView], d.savedMatrices[kMatrixProjection]);
    g_GraphicsView.Graphics_OrthoProjectionSet = d.savedOrtho;
    Graphics_CullRectStale();
    Graphics_PopState();
}
