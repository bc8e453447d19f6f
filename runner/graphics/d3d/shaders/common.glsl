// What every built-in vertex shader reads. The buffers hold row-major
// matrices for row vectors; read as column-major they are the transposes,
// so M * v here is v * M there.
layout(std140, binding = 0) uniform Matrices {
    mat4 world;
    mat4 worldView;
    mat4 worldViewProjection;
} matrices;

layout(std140, binding = 1) uniform FogAndLighting {
    int lightingOn;
    int fogOn;
    float fogStart;
    float fogScale;  // 1 / (fog end - fog start)
} fogAndLighting;

// The fog amount at a position in view space, 0 (none) to 1 (all fog).
float FogAmount(vec4 position)
{
    if (fogAndLighting.fogOn == 0) return 0.0;
    float depth = (matrices.worldView * position).z;
    return clamp((depth - fogAndLighting.fogStart) * fogAndLighting.fogScale, 0.0, 1.0);
}
