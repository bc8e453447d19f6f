#pragma once
// The window's panel as the game host makes its buffers: each side in whole
// device-independent pixels, at least 1, and within what the device can
// make. The panel's size comes from outside (the game file's header, the
// window), so a side of two thousand million pixels must neither ask the
// device for a texture it cannot make nor wrap round when it becomes the
// window's size in pixels.

#include <cstdint>

struct PanelFit {
    float width = 1.0f, height = 1.0f;  // device-independent pixels
    bool negative = false;              // a side below 0 (or not a number): taken as 0
    bool clamped = false;               // a side was cut to the device's largest texture
};

// The device's largest texture side when the host has no device: the largest
// any Direct3D 11 device makes.
constexpr int32_t kPanelLargestSide = 16384;

// Fits a panel of width x height (device-independent pixels) whose render
// target is scaleX x scaleY times as large and whose window pixels are
// dpi / 96 times as large: both stay within maxTexture on each side.
PanelFit Panel_Fit(float width, float height, float scaleX, float scaleY, float dpi, int32_t maxTexture);

// A side in the window's pixels: dpi x side / 96, rounded, held in an int.
int32_t Panel_WindowPixels(float dpi, float side);
