#pragma once
// A recording device handed to the graphics back end for one test.

#include <gtest/gtest.h>

#include "platform/d3d11/recording/recording_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "tests/support/test_device.h"

// The back end, reset, draws on the device through a 64 x 32 window, back
// buffer and application surface.
inline void UseRecordingDevice(d3d11::RecordingDevice& device)
{
    GR_D3D_ResetAll();
    g_D3DHost.Reset();
    GR_D3D_SetDevice(&device, &device);
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 64;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 32;
}

class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell_ClearBlockingMessages();
        UseRecordingDevice(device);
    }

    TestDevice<d3d11::RecordingDevice> device;
};
