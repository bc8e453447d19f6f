#pragma once
// The game host: the app shell's side of each runner tick. Before every
// runner step it hands the graphics back end the device and its immediate
// context, the window's size in device pixels (as the back-buffer and
// application-surface size too), the back buffer's views and the display
// orientation; when the window's size changed since the last tick it makes
// the default texture and the application surface again at the new size.
//
// The headless host has no device: the hand-over then only carries the
// sizes, and the back end draws nothing.

#include <cstdint>

#include "platform/d3d11/d3d11.h"

class GameHost {
public:
    // Hands a device over (a new one advances the device generation, so
    // that every texture makes its objects again); null: no device.
    void SetDevice(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView backBuffer,
                   d3d11::DepthStencilView depth);
    // The platform's display orientation (1, 2, 4 or 8).
    void SetOrientation(int32_t orientation) { m_orientation = orientation; }

    // What the host does before each runner step.
    void HandOver();
    // One tick: the hand-over, then one runner step; false when the
    // application exits (with its code).
    bool Tick(int* exitCode);

    int32_t WindowWidth() const { return m_width; }
    int32_t WindowHeight() const { return m_height; }

private:
    d3d11::RenderTargetView m_backBuffer = d3d11::RenderTargetView::None;
    d3d11::DepthStencilView m_depth = d3d11::DepthStencilView::None;
    int32_t m_orientation = 1;
    // The size handed over at the last tick; -1 before the first.
    int32_t m_width = -1, m_height = -1;
};

// A side in device pixels from a side in logical pixels and the DPI.
int32_t GameHost_DevicePixels(int32_t logical, float dpi);
