#version 450
#extension GL_GOOGLE_include_directive : require
#include "pixel_common.glsl"

layout(location = 0) in vec4 vColour;
layout(location = 1) in float vFog;

layout(location = 0) out vec4 outColour;

void main() { outColour = Finish(vColour, vFog); }
