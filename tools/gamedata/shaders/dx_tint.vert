#version 450
// The vertex shader paired with the Direct3D test pixel shader: the 24-byte
// vertex through `ql_Matrices` (as tint.vert), handing the texture
// coordinates on under the name the pixel shader's input signature gives
// them, TEXCOORD1.

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 COLOR0;
layout(location = 2) in vec2 TEXCOORD0;

layout(std140, binding = 0) uniform VertexConstants {
    mat4 ql_Matrices[5];
};

layout(location = 1) out vec2 TEXCOORD1;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * ql_Matrices[4];
    TEXCOORD1 = TEXCOORD0;
}
