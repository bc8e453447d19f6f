#version 450
// Position, normal, colour and texture coordinates (the 36-byte vertex),
// lit by the ambient colour and eight directional and eight point lights.
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Per light: (direction or position, range), then its colour.
layout(std140, binding = 2) uniform Lights {
    vec4 ambient;
    vec4 directional[16];
    vec4 point[16];
} lights;

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec3 NORMAL0;
layout(location = 2) in vec4 COLOR0;
layout(location = 3) in vec2 TEXCOORD0;

layout(location = 0) out vec4 vColour;
layout(location = 1) out float vFog;
layout(location = 2) out vec2 vTexcoord;

void main()
{
    vec4 position = vec4(POSITION0, 1.0);
    gl_Position = matrices.worldViewProjection * position;
    vec3 worldPosition = (matrices.world * position).xyz;
    vec3 normal = normalize((matrices.world * vec4(NORMAL0, 0.0)).xyz + vec3(0.0, 0.0, 1e-20));
    vec4 light = lights.ambient;
    for (int i = 0; i < 8; ++i) {
        vec3 direction = lights.directional[2 * i].xyz;
        if (dot(direction, direction) > 0.0)
            light += max(dot(normal, -normalize(direction)), 0.0) * lights.directional[2 * i + 1];
        vec4 p = lights.point[2 * i];
        vec3 toLight = p.xyz - worldPosition;
        float distance = length(toLight);
        if (p.w > 0.0 && distance < p.w) {
            float falloff = 1.0 - distance / p.w;
            light += falloff * max(dot(normal, toLight / max(distance, 1e-6)), 0.0) * lights.point[2 * i + 1];
        }
    }
    vColour = vec4(clamp(light.rgb, 0.0, 1.0) * COLOR0.rgb, COLOR0.a);
    vTexcoord = TEXCOORD0;
    vFog = FogAmount(position);
}
