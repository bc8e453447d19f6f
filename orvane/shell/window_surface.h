#pragma once
// The window's GL context as the device layer takes it: the window service
// and the device layer know nothing of each other, and the host joins them.

#include <cstdint>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/window/window.h"

class WindowSurface final : public d3d11::GlWindowSurface {
public:
    explicit WindowSurface(window::GlContext& context) : m_context(context) {}
    bool MakeCurrent() override { return m_context.MakeCurrent(); }
    void DrawableSize(uint32_t* width, uint32_t* height) override { m_context.DrawableSize(width, height); }
    void SetSwapInterval(int32_t interval) override { m_context.SetSwapInterval(interval); }
    void SwapBuffers() override { m_context.SwapBuffers(); }
    double DisplayRefreshRate() override { return m_context.DisplayRefreshRate(); }

private:
    window::GlContext& m_context;
};
