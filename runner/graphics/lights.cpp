/*
 * Keeps the record that can be read back and the back end's light state in step. Definitions reach
 * the back end through the GR_D3D_SetLight calls, while enabling and the ambient colour write
 * g_D3DLights directly and then set the dirty bit here. Defining a light leaves the record's
 * enabled fields alone, so switching it on is a separate call.
 */
#include "runner/graphics/lights.h"

#include <cmath>

#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"

Graphics_LightRecord g_GraphicsLights;

namespace {

bool ValidIndex(int32_t index) { return index >= 0 && index < kLightCount; }

// Each byte of the colour over 255, red from the low byte.
void ColourFloats(uint32_t colour, float* out)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((colour >> (8 * i)) & 0xFFu) / 255.0f;
}

// Or-ing the bit in keeps whatever else is already waiting in the mask.
void MarkLightsDirty() { g_D3DStates.GR_D3D_DirtyMask |= kDirtyLights; }

} // namespace

bool Graphics_DefineLightDirection(int32_t index, float dx, float dy, float dz, uint32_t colour)
{
    if (!ValidIndex(index)) return false;
    // A NaN component fails the comparison below and an overflowing sum gives infinity, so both
    // are refused before the record changes.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero length would make every component of the unit direction not a
    // number, which the shaders must never see.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    const float ux = dx / length, uy = dy / length, uz = dz / length;
    const uint32_t opaque = colour | 0xFF000000u;
    Graphics_Light& light = g_GraphicsLights.lights[index];
    light.kind = 0;
    // For (0, 0, -2) the record's z becomes 1, while the back end is given the direction of
    // travel, -1.
    light.direction[0] = -ux;
    light.direction[1] = -uy;
    light.direction[2] = -uz;
    light.direction[3] = 1.0f;
    // The slot may have held a point light, whose position and range must not be read back from a
    // directional one.
    for (float& p : light.position) p = 0.0f;
    ColourFloats(opaque, light.colour);
    GR_D3D_SetLightDirection(index, ux, uy, uz, opaque);
    return true;
}

void Graphics_DefineLightPoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    if (!ValidIndex(index)) return;
    const uint32_t opaque = colour | 0xFF000000u;
    Graphics_Light& light = g_GraphicsLights.lights[index];
    light.kind = 1;
    light.position[0] = x;
    light.position[1] = y;
    light.position[2] = z;
    light.position[3] = range;
    for (float& d : light.direction) d = 0.0f;
    ColourFloats(opaque, light.colour);
    GR_D3D_SetLightPoint(index, x, y, z, range, opaque);
}

void Graphics_EnableLight(int32_t index, bool on)
{
    if (!ValidIndex(index)) return;
    Graphics_Light& light = g_GraphicsLights.lights[index];
    light.enabledByte = on ? 1 : 0;
    light.enabled = on ? 1.0f : 0.0f;
    g_D3DLights.lights[index].enabled = on;
    MarkLightsDirty();
}

void Graphics_SetAmbientLight(uint32_t colour)
{
    Graphics_LightRecord& r = g_GraphicsLights;
    r.ambient = colour;
    ColourFloats(colour | 0xFF000000u, r.ambientColour);
    for (int i = 0; i < 4; ++i) g_D3DLights.ambient[i] = r.ambientColour[i];
    MarkLightsDirty();
}
