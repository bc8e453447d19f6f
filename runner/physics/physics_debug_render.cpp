/*
 * Draws physics worlds and single bodies with the runner's line, ellipse and triangle primitives.
 * PhysicsDebug_DrawWorld sets the drawer's flags and has Box2D walk the world, which calls back
 * into the Draw methods; DrawShapes and DrawJoints walk one body's own lists instead. Positions
 * arrive in metres and are multiplied by k, the number of pixels in a metre. The callbacks
 * overwrite the global draw colour, while the body methods draw in the colour already set. Code
 * that writes its own vertices adds 1 pixel to x and y, to line up with Graphics_DrawLine.
 */
#include "runner/physics/physics_debug_render.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_pulley_joint.h>

#include <algorithm>

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/physics/physics_joint.h"
#include "runner/physics/physics_object.h"
#include "runner/physics/physics_world.h"

namespace {

// A colour component of the library (0 to 1) as a byte: times 256,
// truncated; 1 and above give 255.
uint32_t ComponentByte(float c)
{
    // Written as a negated test so that a NaN gives 0 as well as negative values do.
    if (!(c > 0.0f)) return 0;
    // The minimum is taken before the cast, so the result fits a byte: 0.5 gives 128, and 1.0
    // gives 256, cut to 255.
    return static_cast<uint32_t>(std::min(c * 256.0f, 255.0f));
}

// The library colour with the draw alpha, red in the low byte, made the
// draw colour (it stays so after the drawing).
uint32_t UseColour(const b2Color& colour)
{
    // With alpha 255, the colour (0.5, 0.9, 0.5) becomes 0xFF80E680.
    const uint32_t word = static_cast<uint32_t>(g_GraphicsDraw.Graphics_DrawAlpha) << 24 |
                          ComponentByte(colour.b) << 16 | ComponentByte(colour.g) << 8 | ComponentByte(colour.r);
    g_GraphicsDraw.Graphics_DrawColour = word;
    return word;
}

// As UseColour, for a colour already packed with red in the low byte. The top byte of rgb must be
// 0, because the alpha is merged in with an OR.
uint32_t UseWord(uint32_t rgb)
{
    const uint32_t word = static_cast<uint32_t>(g_GraphicsDraw.Graphics_DrawAlpha) << 24 | rgb;
    g_GraphicsDraw.Graphics_DrawColour = word;
    return word;
}

// Room for that many 24-byte vertices of a triangle list; the caller has to fill all of them.
Graphics_Vertex24* Triangles(int32_t vertices)
{
    return static_cast<Graphics_Vertex24*>(
        GR_D3D_AllocVertices(kPrimTriangleList, g_GraphicsCore.Graphics_WhiteTexture, 24, vertices));
}

// Segments as a line list, the layout Graphics_DrawLine writes: outlines,
// segments and points all go into one batch this way, where a line strip
// (or a switch to triangles) would end the batch at every joint.
struct LineVertex {
    // Four 4-byte members make the 16-byte stride that Lines asks for; the two must change
    // together.
    float x, y, z;
    uint32_t colour;
};

// Each segment takes two vertices of its own, so joined segments repeat their shared point.
LineVertex* Lines(int32_t segments)
{
    return static_cast<LineVertex*>(
        GR_D3D_AllocVertices(kPrimLineList, g_GraphicsCore.Graphics_WhiteTexture, 16, 2 * segments));
}

// A circle's outline in room pixels (the centre moved by the pixel offset
// lines take), with the circle precision of the drawing state.
void CircleOutline(float cx, float cy, float r, uint32_t word)
{
    const Graphics_DrawRecord& d = g_GraphicsDraw;
    // The loop reads entry i + 1, so the cosine and sine tables need n + 1 entries, the last one
    // equal to the first to close the circle.
    const int32_t n = d.circlePrecision;
    const float z = d.Graphics_Depth;
    LineVertex* v = Lines(n);
    for (int32_t i = 0; i < n; ++i) {
        *v++ = {cx + 1.0f + r * d.circleCos[i], cy + 1.0f + r * d.circleSin[i], z, word};
        *v++ = {cx + 1.0f + r * d.circleCos[i + 1], cy + 1.0f + r * d.circleSin[i + 1], z, word};
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The drawer

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    // Called for its effect on the draw colour: Graphics_DrawLine is given no colour.
    UseColour(colour);
    // The scale is metres per pixel, so k is pixels per metre: at a scale of 0.1, k is 10 and 3.2
    // m lands at 32 pixels.
    const float k = 1.0f / m_pWorld->m_scale;
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = vertices[i];
        // The modulo closes the outline: with 4 vertices, the last edge runs from vertex 3 to
        // vertex 0.
        const b2Vec2& b = vertices[(i + 1) % count];
        Graphics_DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    const uint32_t word = UseColour(colour);
    // Fewer than three points have no area, and count - 2 would ask for no vertices or a negative
    // number. The draw colour has changed by then all the same.
    if (count < 3) return;
    const float k = 1.0f / m_pWorld->m_scale, z = g_GraphicsDraw.Graphics_Depth;
    // A fan around vertex 0, which fills the outline correctly because Box2D's polygons are
    // convex. Five vertices give 3 triangles, so 9 list vertices.
    Graphics_Vertex24* v = Triangles(3 * (count - 2));
    const Graphics_Vertex24 first{0.0f, 0.0f, word, vertices[0].x * k + 1.0f, vertices[0].y * k + 1.0f, z};
    Graphics_Vertex24 previous{0.0f, 0.0f, word, vertices[1].x * k + 1.0f, vertices[1].y * k + 1.0f, z};
    for (int32 i = 2; i < count; ++i) {
        const Graphics_Vertex24 next{0.0f, 0.0f, word, vertices[i].x * k + 1.0f, vertices[i].y * k + 1.0f, z};
        // For a square this writes the triangles 0, 1, 2 and 0, 2, 3.
        v[0] = first;
        v[1] = previous;
        v[2] = next;
        v += 3;
        previous = next;
    }
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour)
{
    const uint32_t word = UseColour(colour);
    const float k = 1.0f / m_pWorld->m_scale;
    CircleOutline(centre.x * k, centre.y * k, radius * k, word);
}

// The axis is left unnamed and unused, so a solid circle does not show its body's rotation. The
// ellipse takes a bounding box, and the same colour twice gives an even tint.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour)
{
    const uint32_t word = UseColour(colour);
    const float k = 1.0f / m_pWorld->m_scale;
    Graphics_DrawEllipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k,
                         (centre.y + radius) * k, word, word, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    UseColour(colour);
    const float k = 1.0f / m_pWorld->m_scale;
    Graphics_DrawLine(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    // The body's x axis in red, its y axis in blue, 0.4 m each.
    const float k = 1.0f / m_pWorld->m_scale;
    const b2Vec2 p = xf.p;
    // The rotation is held as cosine and sine, so (c, s) is the body's x axis and (-s, c) the same
    // axis a quarter turn on.
    const b2Vec2 x = p + 0.4f * b2Vec2(xf.q.c, xf.q.s);
    const b2Vec2 y = p + 0.4f * b2Vec2(-xf.q.s, xf.q.c);
    UseWord(0x0000FF);
    Graphics_DrawLine(p.x * k, p.y * k, x.x * k, x.y * k);
    UseWord(0xFF0000);
    Graphics_DrawLine(p.x * k, p.y * k, y.x * k, y.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour)
{
    // A cross of the point's size in pixels, in lines like the rest of the
    // joints' marks.
    const uint32_t word = UseColour(colour);
    // The size is already in pixels and is not multiplied by k, so the mark looks the same at any
    // world scale: size 5 reaches 2.5 pixels each way.
    const float k = 1.0f / m_pWorld->m_scale, h = size / 2.0f, z = g_GraphicsDraw.Graphics_Depth;
    const float x = p.x * k + 1.0f, y = p.y * k + 1.0f;
    LineVertex* v = Lines(2);
    v[0] = {x - h, y, z, word};
    v[1] = {x + h, y, z, word};
    v[2] = {x, y - h, z, word};
    v[3] = {x, y + h, z, word};
}

// The bits are translated one by one because Box2D numbers them differently: 4 is the centre of
// mass for scripts but the bounding boxes in Box2D. Flags 5 become 0x11, shapes and centres of
// mass.
uint32_t PhysicsDebug_LibraryFlags(int64_t flags)
{
    uint32_t library = 0;
    if ((flags & 1) != 0) library |= b2Draw::e_shapeBit;
    if ((flags & 2) != 0) library |= b2Draw::e_jointBit;
    if ((flags & 4) != 0) library |= b2Draw::e_centerOfMassBit;
    if ((flags & 8) != 0) library |= b2Draw::e_aabbBit;
    if ((flags & 64) != 0) library |= b2Draw::e_pairBit;
    return library;
}

void PhysicsDebug_DrawWorld(CPhysicsWorld* world, int64_t flags)
{
    // The world must own a drawer at this point, and Box2D must have been given it, or DebugDraw
    // has nothing to call.
    CPhysicsDebugRender* drawer = world->m_pDebugRender.get();
    drawer->SetFlags(PhysicsDebug_LibraryFlags(flags));
    world->m_world.DebugDraw();
    // With no flags set, a later DebugDraw on this world draws nothing until flags are given
    // again.
    drawer->SetFlags(0);
}

// ---------------------------------------------------------------------------
// One body

void CPhysicsObject::DrawShapes() const
{
    // An object without a body or world draws nothing; the scale below needs the world.
    if (m_pBody == nullptr || m_pWorld == nullptr) return;
    const float k = 1.0f / m_pWorld->m_scale;
    const uint32_t colour = g_GraphicsDraw.Graphics_DrawColour;
    const b2Transform& xf = m_pBody->GetTransform();
    for (const b2Fixture* f = m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // Around the body's position, whatever the shape's own centre.
            const float r = shape->m_radius;
            Graphics_DrawEllipse((xf.p.x - r) * k, (xf.p.y - r) * k, (xf.p.x + r) * k, (xf.p.y + r) * k, colour,
                                 colour, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32 n = polygon->m_count;
            for (int32 i = 0; i < n; ++i) {
                // Vertices are stored in the body's frame; b2Mul rotates them and then adds the
                // body's position.
                const b2Vec2 a = b2Mul(xf, polygon->m_vertices[i]);
                const b2Vec2 b = b2Mul(xf, polygon->m_vertices[(i + 1) % n]);
                Graphics_DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
        // Edges and chains are not drawn.
    }
}

void CPhysicsObject::DrawJoints() const
{
    if (m_pBody == nullptr || m_pWorld == nullptr) return;
    const float k = 1.0f / m_pWorld->m_scale;
    for (const b2JointEdge* edge = m_pBody->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const CPhysicsJoint* record = PhysicsJointMap_FindByJoint(joint);
        // A joint with no record has no known kind to choose a mark by.
        if (record == nullptr) continue;
        const b2Vec2 a = joint->GetAnchorA();
        switch (record->m_kind) {
        case PhysicsJointKind::Revolute:
            // Two crossing strokes of 2 pixels each way from the anchor, added after scaling so
            // that the mark keeps its size.
            Graphics_DrawLine(a.x * k - 2.0f, a.y * k - 2.0f, a.x * k + 2.0f, a.y * k + 2.0f);
            Graphics_DrawLine(a.x * k - 2.0f, a.y * k + 2.0f, a.x * k + 2.0f, a.y * k - 2.0f);
            break;
        case PhysicsJointKind::Prismatic: {
            const b2Vec2& p = m_pBody->GetPosition();
            Graphics_DrawLine(a.x * k, a.y * k, p.x * k, p.y * k);
            break;
        }
        case PhysicsJointKind::Distance: {
            const b2Vec2 b = joint->GetAnchorB();
            Graphics_DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
            break;
        }
        case PhysicsJointKind::Pulley: {
            const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
            const b2Vec2 groundA = pulley->GetGroundAnchorA(), groundB = pulley->GetGroundAnchorB();
            // A pulley hangs from two ground points, and this body may be either end, so its own
            // anchor is paired with the ground point of the same side. The line between the two
            // ground points is drawn from whichever body is asked.
            const bool sideA = joint->GetBodyA() == m_pBody;
            const b2Vec2 mine = sideA ? a : joint->GetAnchorB();
            const b2Vec2 ground = sideA ? groundA : groundB;
            Graphics_DrawLine(mine.x * k, mine.y * k, ground.x * k, ground.y * k);
            Graphics_DrawLine(groundA.x * k, groundA.y * k, groundB.x * k, groundB.y * k);
            break;
        }
        // The remaining kinds, such as ropes, wheels, welds and gears, get no mark here.
        default: break;
        }
    }
}
