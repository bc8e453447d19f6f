#version 450
// The test games' vertex shader: the 24-byte vertex (position, colour and
// texture coordinates) through the fifth of the five matrices the runner
// feeds to `ql_Matrices` (world x view x projection), which arrive
// transposed for a kind-1 shader and so multiply a row vector.

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 COLOR0;
layout(location = 2) in vec2 TEXCOORD0;

layout(std140, binding = 0) uniform VertexConstants {
    mat4 ql_Matrices[5];
};

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vTexcoord;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * ql_Matrices[4];
    vColour = COLOR0;
    vTexcoord = TEXCOORD0;
}
