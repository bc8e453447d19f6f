#version 450
// The vertex colour, for draws with neither the alpha test nor fog: what
// svs.frag gives then, without reading their state.

layout(location = 0) in vec4 vColour;
layout(location = 1) in float vFog;

layout(location = 0) out vec4 outColour;

void main() { outColour = vColour; }
