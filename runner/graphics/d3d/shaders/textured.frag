#version 450
// Texture stage 0 times the vertex colour.
#extension GL_GOOGLE_include_directive : require
#include "pixel_common.glsl"

layout(binding = 0) uniform sampler2D baseTexture;

layout(location = 0) in vec4 vColour;
layout(location = 1) in float vFog;
layout(location = 2) in vec2 vTexcoord;

layout(location = 0) out vec4 outColour;

void main() { outColour = Finish(texture(baseTexture, vTexcoord) * vColour, vFog); }
