#version 450
// Texture stage 0 times the vertex colour, for draws with neither the alpha
// test nor fog: what textured.frag gives then, without reading their state.

layout(binding = 0) uniform sampler2D baseTexture;

layout(location = 0) in vec4 vColour;
layout(location = 1) in float vFog;
layout(location = 2) in vec2 vTexcoord;

layout(location = 0) out vec4 outColour;

void main() { outColour = texture(baseTexture, vTexcoord) * vColour; }
