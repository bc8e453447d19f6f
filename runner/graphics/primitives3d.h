#pragma once
// The legacy 3D drawing: primitives recorded vertex by vertex with normals,
// colours and texture coordinates, cut into batches of at most 1000
// vertices, and the ready-made shapes (block, cylinder, cone, ellipsoid,
// wall, floor) built from them. Everything goes to the vertex batch in the
// 36-byte format, or to a 3D model's cache while the model builds one.
//
// Bit 0 of a vertex colour tells where the colour came from: clear for the
// drawing colour, set for a vertex given its own colour; a model's cache
// recolours only the former when the drawing colour changes.

#include <cstdint>

struct C3DModelCache;

constexpr int32_t kPrimitive3DMaxVertices = 1000;

// A vertex of the 36-byte format, as the batch lays it out.
struct Graphics_Vertex36 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Graphics_Vertex36) == 36);

// The recording, from its begin to the next begin. Its u, v mapping region
// is the one the 2D builder keeps (runner/graphics/primitives.h): beginning
// either replaces it.
struct Graphics_Primitive3DRecord {
    int32_t kind = 0;
    int32_t count = 0;
    // Triangle lists are cut after 999 (whole triangles), the rest after 1000.
    int32_t batchLimit = kPrimitive3DMaxVertices;
    int32_t texture = -1;
    // Set only while a model builds a cache: ends go there, not to the batch.
    C3DModelCache* capture = nullptr;
    Graphics_Vertex36 vertices[kPrimitive3DMaxVertices] = {};

    void Reset() { *this = Graphics_Primitive3DRecord{}; }
};
extern Graphics_Primitive3DRecord g_GraphicsPrimitive3D;

// texture is a script's texture value as the 2D textured begin takes it
// (none, a texture id, a page region; anything else is the fatal "Illegal
// texture supplied.").
void Graphics_PrimitiveBegin3D(int32_t kind, double texture);
void Graphics_Vertex3D(float x, float y, float z);
void Graphics_Vertex3DColour(float x, float y, float z, uint32_t colour, float alpha);
void Graphics_Vertex3DTexture(float x, float y, float z, float u, float v);
void Graphics_Vertex3DTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void Graphics_Vertex3DNormal(float x, float y, float z, float nx, float ny, float nz);
void Graphics_Vertex3DNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                                   float alpha);
void Graphics_Vertex3DNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void Graphics_Vertex3DNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                          uint32_t colour, float alpha);
// Draws (or captures) the whole primitives recorded; the recording stays,
// so a second end draws it again.
void Graphics_PrimitiveEnd3D();

// The shapes switch texture repeat on while they draw and leave it as they
// found it. hrep and vrep repeat the texture across the faces; steps are
// clamped to 3..128.
void Graphics_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                        float vrep);
void Graphics_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                           float vrep, bool closed, int32_t steps);
void Graphics_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                       float vrep, bool closed, int32_t steps);
void Graphics_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                            float vrep, int32_t steps);
// Nothing for a wall or floor of no length.
void Graphics_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                       float vrep);
void Graphics_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                        float vrep);
