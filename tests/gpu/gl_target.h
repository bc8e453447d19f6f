#pragma once
// The set-up shared by the tests that draw on the OpenGL device (EGL
// surfaceless, Mesa's software renderer): a headless device of a given size
// made the host's device, its back buffer standing for the window and the
// application surface, and the read-back of what was drawn.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "tests/support/test_device.h"

class GLTargetTest : public ::testing::Test {
protected:
    // The device layer, the host and the drawing records as new.
    static void ResetDrawingRecords()
    {
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        g_RenderStates.Reset();
        g_GraphicsCore.Reset();
        g_GraphicsDraw.Reset();
        g_GraphicsPrimitive.Reset();
    }

    // A new headless device of w x h made the host's device, as the host
    // makes one (the generation advances).
    void AttachDevice(int32_t w, int32_t h)
    {
        std::string error;
        device = d3d11::CreateHeadlessDevice(uint32_t(w), uint32_t(h), &error);
        ASSERT_NE(device, nullptr) << error;
        GR_D3D_SetDevice(device.get(), device.get());
        g_D3DHost.backBufferView = device->BackBufferView();
        g_D3DHost.windowDepthView = device->BackBufferDepthView();
    }

    // A device of w x h attached, the window, back buffer and application
    // surface of that size, and the device's capabilities checked.
    void OpenDevice(int32_t w, int32_t h)
    {
        ASSERT_NO_FATAL_FAILURE(AttachDevice(w, h));
        width = w;
        height = h;
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = w;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = h;
        ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
    }

    // Render states as new and flushed (texture interpolation off unless
    // `interpolate`), then a frame begun whose viewport covers the target,
    // cleared to opaque black.
    void BeginClearedFrame(bool interpolate = true)
    {
        Graphics_ResetRenderStates();
        if (!interpolate) Graphics_SetTextureInterpolation(false);
        Graphics_FlushRenderStates();
        GR_D3D_BeginFrame();
        GR_D3D_SetViewport(0, 0, width, height);
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
    }

    // The records as new, a device of w x h, a cleared frame begun, the
    // white texture that shapes draw with, and the pixel projection.
    void OpenForShapes(int32_t w, int32_t h)
    {
        ResetDrawingRecords();
        ASSERT_NO_FATAL_FAILURE(OpenDevice(w, h));
        BeginClearedFrame();
        Graphics_CreateWhiteTexture();
        ASSERT_NE(g_GraphicsCore.Graphics_WhiteTexture, nullptr);
        SetPixelProjection();
    }

    // View and world identity, and a projection that takes room pixels to
    // clip space: x right, y down.
    void SetPixelProjection() const
    {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float projection[16] = {2.0f / float(width), 0, 0, 0, 0, -2.0f / float(height), 0, 0, 0, 0, 1, 0,
                                      -1, 1, 0, 1};
        GR_D3D_SetMatrix(kMatrixView, identity);
        GR_D3D_SetMatrix(kMatrixWorld, identity);
        GR_D3D_SetMatrix(kMatrixProjection, projection);
    }

    // What the application surface holds after the batch is flushed; empty
    // when it cannot be read.
    std::vector<uint8_t> Frame() const
    {
        GR_D3D_FlushBatch();
        uint8_t* block = GR_D3D_ReadPixels(g_D3DDisplay.appSurface, 0, 0, width, height);
        std::vector<uint8_t> pixels;
        if (block) pixels.assign(block, block + size_t(width) * size_t(height) * 4);
        MemoryManager::Free(block);
        return pixels;
    }

    // The pixel (x, y) of a frame.
    uint32_t At(const std::vector<uint8_t>& frame, int x, int y) const
    {
        return At(frame.data(), width, x, y);
    }
    // The pixel (x, y) of a block of rows `w` pixels wide.
    static uint32_t At(const uint8_t* block, int32_t w, int32_t x, int32_t y)
    {
        uint32_t p;
        std::memcpy(&p, block + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
        return p;
    }

    TestDevice<std::unique_ptr<d3d11::HeadlessDevice>> device;
    int32_t width = 0, height = 0;
};
