#version 450
// Position and colour (the 16-byte vertex).
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 COLOR0;

layout(location = 0) out vec4 vColour;
layout(location = 1) out float vFog;

void main()
{
    vec4 position = vec4(POSITION0, 1.0);
    gl_Position = matrices.worldViewProjection * position;
    vColour = COLOR0;
    vFog = FogAmount(position);
}
