#pragma once
// Vector sprite data for tests: squares of solid colour cut into two
// triangles each, placed by frames of instances.

#include "tools/gamedata/builder.h"
#include "tools/gamedata/vector_shapes.h"

namespace vectors {

// A part holding a square from (x, y) to (x + side, y + side) in twips,
// filled with fill style 0.
inline gamedata::VectorPartInfo SquarePart(float x, float y, float side)
{
    gamedata::VectorPartInfo p;
    p.fillStyle = 0;
    p.fillVerts = {x, y, x + side, y, x + side, y + side, x, y + side};
    p.fillTris = {0, 1, 2, 0, 2, 3};
    return p;
}

// A tessellated shape of that id: one sub-shape with one solid fill.
inline gamedata::VectorShapeInfo SquareShape(int32_t id, uint32_t colour, float x, float y, float side)
{
    gamedata::VectorShapeInfo s;
    s.kind = 1;
    s.id = id;
    gamedata::VectorSubShapeInfo sub;
    gamedata::VectorFillInfo fill;
    fill.kind = 1;
    fill.colour = colour;
    sub.fills.push_back(fill);
    sub.parts.push_back(SquarePart(x, y, side));
    s.subShapes.push_back(sub);
    return s;
}

inline gamedata::VectorInstanceInfo Instance(int32_t shape, int32_t depth, int32_t clipDepth = 0)
{
    gamedata::VectorInstanceInfo in;
    in.shape = shape;
    in.depth = depth;
    in.clipDepth = clipDepth;
    return in;
}

// frames frames, each showing shape 0: a side x side pixel square of the
// colour at the sprite's top left; bounds (0, 0) .. (side, side).
inline gamedata::VectorSpriteData Square(uint32_t colour, float side = 20.0f, int32_t frames = 1, int32_t version = 8)
{
    gamedata::VectorSpriteData d;
    d.version = version;
    d.shapes.push_back(SquareShape(1, colour, 0.0f, 0.0f, side * 20.0f));
    d.bounds = {0.0f, side * 20.0f, 0.0f, side * 20.0f};
    for (int32_t i = 0; i < frames; ++i) {
        gamedata::VectorFrameInfo f;
        f.box = {0.0f, side * 20.0f, 0.0f, side * 20.0f};
        f.instances.push_back(Instance(0, 1));
        d.frames.push_back(f);
    }
    return d;
}

// A kind-1 sprite entry of the game data.
inline gamedata::SpriteInfo VectorSprite(const char* name, const gamedata::VectorSpriteData& data, int32_t xorigin = 0,
                                         int32_t yorigin = 0)
{
    gamedata::SpriteInfo s;
    s.name = name;
    s.extended = true;
    s.kind = 1;
    s.xOrigin = xorigin;
    s.yOrigin = yorigin;
    s.vector = std::make_shared<gamedata::VectorSpriteData>(data);
    return s;
}

} // namespace vectors
