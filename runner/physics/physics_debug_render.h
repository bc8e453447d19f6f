#pragma once
// The physics world seen for debugging: Box2D draws the world through the
// runner's drawer (CPhysicsDebugRender) with the graphics layer's
// primitives, in room pixels, at the drawing depth and draw alpha; an
// instance's body draws its own shapes and joints in the draw colour.
//
// Box2D differences kept here: Box2D 2.4 draws its joints itself (revolute,
// prismatic, distance and wheel joints with their own marks), and has a
// point operation (joint anchors, the ends of two-sided edges and chain
// segments), drawn as a cross of the point's size in pixels. Outlines,
// segments and points are written as line lists, so that a world's joints
// go to the device in one batch.

#include <box2d/b2_draw.h>

#include <cstdint>

class CPhysicsWorld;

class CPhysicsDebugRender final : public b2Draw {
public:
    explicit CPhysicsDebugRender(const CPhysicsWorld* world) : m_pWorld(world) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    const CPhysicsWorld* m_pWorld;
};

// The debug flags scripts give (1 shapes, 2 joints, 4 centres of mass,
// 8 bounding boxes, 64 broad-phase pairs; 16 and 32 draw nothing) as
// Box2D's draw flags.
uint32_t PhysicsDebug_LibraryFlags(int64_t flags);
// The world drawn by Box2D with those flags; the drawer's flags are 0
// again afterwards.
void PhysicsDebug_DrawWorld(CPhysicsWorld* world, int64_t flags);
