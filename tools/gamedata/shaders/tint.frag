#version 450
// The test games' pixel shader: the base texture times the vertex colour
// times a colour the game sets as a uniform.

layout(binding = 0) uniform sampler2D ql_BaseTexture;

layout(std140, binding = 0) uniform PixelConstants {
    vec4 u_tint;
};

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vTexcoord;

layout(location = 0) out vec4 outColour;

void main() { outColour = texture(ql_BaseTexture, vTexcoord) * vColour * u_tint; }
