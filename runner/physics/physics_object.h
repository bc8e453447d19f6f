#pragma once
// Fixture definitions (shape and material, named by a runner-wide id) and
// the physics objects they make when bound: an instance's body in its
// room's world with one library fixture per bind, named per instance 0, 1,
// 2 ...
//
// Box2D differences kept here:
// - chains: Box2D's chains collide on one side only; a chain definition is
//   bound as one two-sided edge per segment, all under one fixture id (one
//   runner record), so that bodies meet it from either side;
// - checks: Box2D's assertions end the process, so what game data or a
//   script could make it assert is checked first (PhysicsChecks): a failed
//   check is reported through PhysicsAssertHook and the runner goes on as
//   the library would where Box2D allows (a degenerate polygon becomes the
//   1 m box), else changes nothing.

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CInstance;
class CPhysicsJoint;
class CPhysicsObject;
class CPhysicsWorld;
class CRoom;

// A fixture definition: made by physics_fixture_create (and for a moment by
// an instance of a physics object), bound to instances, deleted by id.
class CPhysicsFixture {
public:
    enum class Shape : uint8_t { None, Circle, Box, Edge, Polygon, Chain };

    CPhysicsFixture();

    // Each shape operation first drops the current shape and its points.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // Metres. A polygon takes 8 points at most, each one checked for
    // convexity (a failure is fatal); a chain any number; other shapes none.
    bool AddPoint(float x, float y);
    // Turns the stored points into the library shape at the start of a
    // bind. False when the bind must not go on (a polygon of 2 points or
    // fewer, reported as fatal).
    bool Finalise(const CInstance* instance);
    bool HasShape() const { return m_shapeKind != Shape::None; }
    // How far the shape reaches from its body's origin along either axis, in
    // metres (not a number when a coordinate is none).
    float Extent() const;
    // The library shape a bind uses (chains are bound as edges).
    const b2Shape* LibraryShape() const;

    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    bool m_awake = true;
    // The stored points, in metres, and the room kept for them (polygons 8;
    // chains 8, growing by half: 12, 18, 27 ...).
    std::vector<b2Vec2> m_points;
    int32_t m_pointCapacity = 0;
    bool m_kinematic = false;
    bool m_chainLoop = false;
    int32_t m_id = 0;
    // Density, restitution, friction, sensor and group index; the shape is
    // set when bound.
    b2FixtureDef m_def;
    Shape m_shapeKind = Shape::None;
    b2CircleShape m_circle;
    b2PolygonShape m_polygon;
    b2EdgeShape m_edge;

private:
    void ClearShape();
    bool CheckConvex();
};

// The physics subsystem's runner-wide record: fixture definitions and
// joints by id, with their counters (the first id of each is 1; ids are
// never given twice in a run, across rooms and restarts, so only the
// runner's full reset starts them again). The joints' library objects
// belong to their worlds, which retire the records of their joints when
// they go; what is left at the end of the run is only freed.
struct PhysicsRecord {
    std::map<int32_t, std::unique_ptr<CPhysicsFixture>> fixtures;
    int32_t lastFixtureId = 0;
    std::map<int32_t, std::unique_ptr<CPhysicsJoint>> joints;
    int32_t lastJointId = 0;

    PhysicsRecord();
    ~PhysicsRecord();
    PhysicsRecord(const PhysicsRecord&) = delete;
    PhysicsRecord& operator=(const PhysicsRecord&) = delete;
    void Reset();
};
extern PhysicsRecord g_Physics;

// A new definition with the defaults, in the map.
CPhysicsFixture* CPhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
// Removes and frees the definition; false when the id is not in the map.
// Fixtures bound from it stay.
bool PhysicsFixture_DeleteById(int32_t id);

// The runner's record of one bound fixture, the user data of its library
// fixture (of each of a chain's edges): its body's runner record, its
// per-instance id and its 32-bit collision filter words.
struct PhysicsFixture {
    CPhysicsObject* owner = nullptr;
    int32_t id = 0;
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
    bool refilter = false;  // RefreshFilters' mark
};

inline PhysicsFixture* PhysicsFixture_Of(const b2Fixture* fixture)
{
    // Box2D hands its user data out of a fixture it may change only.
    return reinterpret_cast<PhysicsFixture*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

// An instance's physics representation: its body (owned by the world; its
// user data is the instance) and its fixtures by per-instance id.
class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, CInstance* instance, b2Body* body, float offsetX, float offsetY,
                   int32_t category);
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // A new record with the next per-instance id.
    PhysicsFixture* AddFixtureRecord(uint32_t categoryBits, uint32_t maskBits);
    PhysicsFixture* FindFixture(int32_t id) const;
    // Destroys the fixture of that id (every library fixture under it);
    // false when the id names none.
    bool RemoveFixture(int32_t id);
    // Destroys the body's joints (their gears first), then the body through
    // its own world (its fixtures and contacts go with it), and empties the
    // fixture map.
    void Destroy();

    // Metres, radians, metres per second; the body keeps what a check
    // refuses.
    void SetPosition(float x, float y);
    void SetRotation(float radians);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float radiansPerSecond);
    void SetFixedRotation(bool fixed);
    // Forces and impulses act on dynamic bodies only, waking them first;
    // points in metres.
    void ApplyForce(float pointX, float pointY, float forceX, float forceY);
    void ApplyImpulse(float pointX, float pointY, float impulseX, float impulseY);
    void ApplyLocalForce(float pointX, float pointY, float forceX, float forceY);
    void ApplyLocalImpulse(float pointX, float pointY, float impulseX, float impulseY);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // Mass, local centre (pixels, turned into metres) and rotational
    // inertia.
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);
    // Whether any fixture of this body, placed at (x, y) metres and angle
    // radians, overlaps any fixture of the other instance's body.
    bool TestOverlap(const CInstance* other, float x, float y, float angle) const;
    // The body's circles and polygons, and its joints, in room pixels and
    // the draw colour (physics_draw_debug).
    void DrawShapes() const;
    void DrawJoints() const;

    b2Body* m_pBody;
    // The bind offset, pixels: the instance sits there in the body's frame.
    float m_offsetX, m_offsetY;
    // The body's position before the last update, metres.
    float m_previousX, m_previousY;
    int32_t m_category;
    int32_t m_nextFixtureId = 0;
    std::vector<std::unique_ptr<PhysicsFixture>> m_fixtures;  // ascending ids
    CPhysicsWorld* m_pWorld;
    CInstance* m_pInstance;
    // The world's list of its objects.
    CPhysicsObject* m_pPrevInWorld = nullptr;
    CPhysicsObject* m_pNextInWorld = nullptr;
};

// An instance's body made from its object's physics properties
// (CInstance::CreatePhysicsBody): when the object uses physics, the instance
// has a sprite and the room has a world, a definition made for the moment
// is bound with the instance's scale and then deleted.
void PhysicsObject_CreateForInstance(CInstance* instance, CRoom* room);
// Destroys the instance's body and forgets it.
void PhysicsObject_DestroyForInstance(CInstance* instance);

// The farthest a shape may reach from its body's origin, in metres. Box2D
// works in single precision, in which a coordinate past 2^13 m is held no
// finer than 1 mm, a fraction of its linear slop (5 mm): there its distance
// and time-of-impact solvers lose their way and assert. A bind of a shape
// past this is refused with a console line.
constexpr float kPhysicsMaxShapeExtent = 8192.0f;

// The checks made before Box2D calls that would otherwise assert. Each
// reports through PhysicsAssertHook and answers whether the call may go
// ahead.
namespace PhysicsChecks {
// 3 to 8 finite points that keep at least three after welding and whose
// hull, as Box2D works it out in single precision, has edges and an area:
// the points Box2D can make a polygon of.
bool PolygonPoints(const b2Vec2* points, int32_t count);
// A chain's points: 2 or more open, 3 or more as a loop, neighbours further
// apart than the linear slop.
bool ChainPoints(const b2Vec2* points, int32_t count, bool loop);
// Finite numbers (positions, angles, velocities, forces).
bool Finite(float a, float b = 0.0f, float c = 0.0f, float d = 0.0f);
// A body's damping: finite and not negative.
bool Damping(float damping);
// The world is not inside its step.
bool Unlocked(const CPhysicsWorld* world);
// Whether the body's rotational inertia about its centre stays positive,
// as Box2D works it out, with a fixture of that shape and density added
// and the fixture(s) of one record left out, and with that fixed-rotation
// flag.
bool InertiaPositive(const b2Body* body, b2BodyType type, const b2Shape* added, float addedDensity,
                     const PhysicsFixture* without, bool fixedRotation);
// A new density for the bound fixture(s) of one record: finite and not
// negative, and leaving the body's rotational inertia positive.
bool Density(const b2Body* body, const PhysicsFixture* record, float density);
} // namespace PhysicsChecks
