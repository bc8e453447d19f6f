#pragma once
// The runner's own table of the eight lights and the ambient colour, as the
// scripts defined them, so that they can be read back. Every change is also
// written into the back end's light table (runner/graphics/d3d/
// d3d_functions.h), whose constants the lit shaders read before the next
// draw.

#include <cstdint>

constexpr int32_t kLightCount = 8;

struct Graphics_Light {
    int32_t kind = 0;  // 0 directional, 1 point
    float enabled = 0.0f;
    uint8_t enabledByte = 0;
    // A directional light's direction, negated and unit length, with w 1.
    float direction[4] = {};
    // A point light's x, y, z and range.
    float position[4] = {};
    // Red, green, blue, alpha from 0 to 1.
    float colour[4] = {};
};

struct Graphics_LightRecord {
    Graphics_Light lights[kLightCount];
    // The ambient colour as the script gave it, and as floats (alpha 1).
    uint32_t ambient = 0;
    float ambientColour[4] = {};

    void Reset() { *this = Graphics_LightRecord{}; }
};
extern Graphics_LightRecord g_GraphicsLights;

// The operations take an index of 0 to 7 (their callers check it) and a
// colour with red in the low byte, whose top byte is taken as 0xFF.
//
// A directional light shining along (dx, dy, dz). A direction of no length
// (or one that is not finite) has no unit direction: the light stays as it
// was, and false is returned.
bool Graphics_DefineLightDirection(int32_t index, float dx, float dy, float dz, uint32_t colour);
void Graphics_DefineLightPoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
void Graphics_EnableLight(int32_t index, bool on);
// The ambient colour keeps its own top byte in the table; its floats are
// the three colour bytes and alpha 1.
void Graphics_SetAmbientLight(uint32_t colour);
