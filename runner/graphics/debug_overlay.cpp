#include "runner/graphics/debug_overlay.h"

#include <cstddef>

#include "runner/foundation/timing.h"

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
