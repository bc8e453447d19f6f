/*
 * Turns fixture definitions into Box2D bodies and fixtures tied to instances, and guards the
 * library against values that would make it assert. A definition collects a shape and material
 * settings in the shared physics record; BindFixture finalises it, runs the checks, then makes a
 * body or adds to the instance's existing one. The resulting physics object keeps a record per
 * bind, and the library fixtures point back at it. Later changes to the body go through the
 * object's methods, which test their input first. Teardown runs in the opposite order: joints,
 * records' references in the world, the body, then the records.
 */
#include "runner/physics/physics_object.h"

#include <box2d/b2_collision.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/physics/physics_joint.h"
#include "runner/physics/physics_world.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"

// Owns the fixture definitions and the joint records, along with the counters their ids come from.
PhysicsRecord g_Physics;

namespace {

// A null instance, an unknown object index and an object without a name all give the same
// placeholder, so callers can hand the result straight to a %s.
const char* ObjectNameOf(const CInstance* instance)
{
    const CObject* object = instance != nullptr ? Object_Lookup(instance->m_ObjectIndex) : nullptr;
    return object != nullptr && object->m_pName != nullptr ? object->m_pName : "<undefined>";
}

} // namespace

PhysicsRecord::PhysicsRecord() = default;
PhysicsRecord::~PhysicsRecord() = default;

// Frees the definitions, so pointers from CPhysicsFixture_Create or PhysicsFixture_Find are dead
// afterwards. The counters restart too: the next definition gets id 1, and an id kept from before
// the reset can then name a different one.
void PhysicsRecord::Reset()
{
    fixtures.clear();
    lastFixtureId = 0;
    joints.clear();
    lastJointId = 0;
}

// ---------------------------------------------------------------------------
// Fixture definitions

CPhysicsFixture::CPhysicsFixture()
{
    m_def.friction = 0.2f;
    m_def.restitution = 0.0f;
    // Density also chooses the body type: a definition left at 0 binds as a static body, or as a
    // kinematic one when m_kinematic is set.
    m_def.density = 0.0f;
    m_def.isSensor = false;
    m_def.filter.categoryBits = 1;
    m_def.filter.maskBits = 0xFFFF;
    m_def.filter.groupIndex = 0;
}

// The setters start here so that points of an earlier shape cannot leak into Extent or the bind.
// The circle, edge and polygon members keep their old contents; m_shapeKind decides which of them
// is read.
void CPhysicsFixture::ClearShape()
{
    m_shapeKind = Shape::None;
    m_points.clear();
    m_points.shrink_to_fit();
    m_pointCapacity = 0;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    ClearShape();
    // The circle sits on the body's origin. A circle that is off the instance's position is placed
    // by the offset given to BindFixture, which moves the body instead.
    m_circle.m_p.SetZero();
    m_circle.m_radius = radius;
    m_shapeKind = Shape::Circle;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    ClearShape();
    // A box without area would make Box2D assert when it weighs the body:
    // it becomes the 1 m box, as a degenerate polygon does.
    const bool sound = PhysicsChecks::Finite(halfWidth, halfHeight) && halfWidth > 0.0f && halfHeight > 0.0f &&
                       4.0 * static_cast<double>(halfWidth) * halfHeight > 2.0 * b2_epsilon;
    // The area is worked out in double precision, so small sizes do not underflow before the
    // comparison. Half sizes of 0.0001 m give 4e-8, below twice the epsilon (about 2.4e-7), and
    // fail; the replacement has half sizes of 1, so it measures 2 m across.
    if (Physics_Check(sound, L"area > b2_epsilon")) m_polygon.SetAsBox(halfWidth, halfHeight);
    else m_polygon.SetAsBox(1.0f, 1.0f);
    m_shapeKind = Shape::Box;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ClearShape();
    m_edge.SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    // The end points are kept here as well because Extent measures an edge from m_points, not from
    // the library shape.
    m_points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    m_pointCapacity = 2;
    m_shapeKind = Shape::Edge;
}

void CPhysicsFixture::SetPolygonShape()
{
    ClearShape();
    // No vertices until the bind makes them from the points.
    m_polygon.m_count = 0;
    m_points.reserve(b2_maxPolygonVertices);
    m_pointCapacity = b2_maxPolygonVertices;
    m_shapeKind = Shape::Polygon;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    ClearShape();
    m_chainLoop = loop;
    m_points.reserve(8);
    m_pointCapacity = 8;
    m_shapeKind = Shape::Chain;
}

// A polygon point is stored before the convexity test, so false can mean either that the list was
// full and nothing was added, or that the point is in the list and breaks the shape. Only polygons
// and chains take points.
bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (m_shapeKind == Shape::Polygon) {
        if (static_cast<int32_t>(m_points.size()) >= b2_maxPolygonVertices) return false;
        m_points.emplace_back(x, y);
        return CheckConvex();
    }
    if (m_shapeKind == Shape::Chain) {
        if (static_cast<int32_t>(m_points.size()) >= m_pointCapacity) {
            // Chains have no fixed limit; the room grows by half each time it fills: 8, 12, 18, 27
            // points.
            m_pointCapacity = m_pointCapacity * 3 / 2;
            m_points.reserve(static_cast<size_t>(m_pointCapacity));
        }
        m_points.emplace_back(x, y);
        return true;
    }
    return false;
}

// Every point on the inner side of every edge, or near it: in room
// coordinates (y down) the points go round clockwise on the screen.
bool CPhysicsFixture::CheckConvex()
{
    const size_t n = m_points.size();
    // Fewer than three points have no inner side yet. AddPoint calls this after each point, so the
    // test starts to matter at the third one and then covers the whole list again.
    if (n < 3) return true;
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2& a = m_points[i];
        const b2Vec2& b = m_points[(i + 1) % n];
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n) continue;
            const b2Vec2& p = m_points[j];
            // Positive when p is on the inner side of the edge from a to b. With a (0,0) and b
            // (1,0), p (1,1) gives 1 and passes, while p (1,-1) gives -1 and fails. Points in line
            // give 0 and pass within the tolerance; the negated test below also turns away a
            // result that is not a number.
            const float cross = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
            if (!(cross > -0.00001f)) {
                ZVError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::Finalise(const CInstance* instance)
{
    // Circles and boxes have no points and are ready as they are. A polygon without points also
    // passes and keeps its vertex count of 0, which BindFixture looks for later; one or two points
    // are an error instead.
    if (m_points.empty()) return true;
    if (m_shapeKind == Shape::Polygon) {
        if (m_points.size() <= 2) {
            char message[512];
            std::snprintf(message, sizeof message, "Too few vertices in polygon shape fixture for %s",
                          ObjectNameOf(instance));
            Error_Report(message, true);
            return false;
        }
        const int32_t count = static_cast<int32_t>(m_points.size());
        // The points are tested before Set because Set asserts on a degenerate polygon. Points
        // that fail leave a box with half sizes of 1, and the bind goes on with that.
        if (PhysicsChecks::PolygonPoints(m_points.data(), count)) m_polygon.Set(m_points.data(), count);
        else m_polygon.SetAsBox(1.0f, 1.0f);
    }
    return true;
}

// The largest distance along either axis that the shape reaches from the body's origin, in metres:
// a circle of radius 3 gives 3, a point at (-5,2) gives 5. BindFixture compares it with the limit,
// after Finalise has built the polygon.
float CPhysicsFixture::Extent() const
{
    float extent = 0.0f;
    auto reach = [&extent](const b2Vec2& p, float radius) {
        const float r = std::max(std::fabs(p.x), std::fabs(p.y)) + std::fabs(radius);
        // Not a number stays so.
        extent = !(r <= extent) ? r : extent;
    };
    switch (m_shapeKind) {
    case Shape::Circle: reach(m_circle.m_p, m_circle.m_radius); break;
    case Shape::Box:
        for (int32_t i = 0; i < m_polygon.m_count; ++i) reach(m_polygon.m_vertices[i], 0.0f);
        break;
    default:
        for (const b2Vec2& p : m_points) reach(p, 0.0f);
        // Both the points given and the vertices built from them count, since the replacement box
        // may reach further than the points did.
        if (m_shapeKind == Shape::Polygon)
            for (int32_t i = 0; i < m_polygon.m_count; ++i) reach(m_polygon.m_vertices[i], 0.0f);
        break;
    }
    return extent;
}

// The pointer leads into this definition and holds until the shape is set again or the definition
// is deleted. A chain gives null, because CreateLibraryFixtures makes its edges one at a time.
const b2Shape* CPhysicsFixture::LibraryShape() const
{
    switch (m_shapeKind) {
    case Shape::Circle: return &m_circle;
    case Shape::Box:
    case Shape::Polygon: return &m_polygon;
    case Shape::Edge: return &m_edge;
    default: return nullptr;
    }
}

// The map owns the definition; the pointer returned is only borrowed, until
// PhysicsFixture_DeleteById or Reset. The counter is raised before use, so the first id after a
// reset is 1.
CPhysicsFixture* CPhysicsFixture_Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    fixture->m_id = ++g_Physics.lastFixtureId;
    CPhysicsFixture* made = fixture.get();
    g_Physics.fixtures[made->m_id] = std::move(fixture);
    return made;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    const auto found = g_Physics.fixtures.find(id);
    return found != g_Physics.fixtures.end() ? found->second.get() : nullptr;
}

// Bodies already bound from the definition are unaffected: the bind copies its settings and Box2D
// clones the shape.
bool PhysicsFixture_DeleteById(int32_t id) { return g_Physics.fixtures.erase(id) != 0; }

// ---------------------------------------------------------------------------
// The checks

namespace PhysicsChecks {

bool Finite(float a, float b, float c, float d)
{
    return Physics_Check(std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d),
                         L"b2IsValid(value)");
}

bool Damping(float damping)
{
    return Physics_Check(std::isfinite(damping) && damping >= 0.0f, L"b2IsValid(damping) && damping >= 0.0f");
}

// Box2D is locked during its step, contact callbacks included, and asserts when bodies or fixtures
// are made, moved or destroyed then. A null world passes, so a caller that goes on to use the
// world needs its own null test, as Destroy has.
bool Unlocked(const CPhysicsWorld* world)
{
    return Physics_Check(world == nullptr || !world->m_world.IsLocked(), L"m_world->IsLocked() == false");
}

// Follows the steps of b2PolygonShape::Set on copies of the points, so that whatever would assert
// there is reported here and Finalise can choose a replacement. The points themselves are not
// changed.
bool PolygonPoints(const b2Vec2* points, int32_t count)
{
    if (!Physics_Check(count >= 3 && count <= b2_maxPolygonVertices, L"3 <= count && count <= b2_maxPolygonVertices"))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!Finite(points[i].x, points[i].y)) return false;
    // Points closer than half the linear slop are welded into one.
    const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    b2Vec2 kept[b2_maxPolygonVertices];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        // The first point of a cluster stays and later ones near it are dropped. With Box2D's
        // usual slop of 0.005 m, that means points closer than 0.0025 m.
        for (int32_t j = 0; j < n && unique; ++j) unique = !(b2DistanceSquared(points[i], kept[j]) < weld);
        if (unique) kept[n++] = points[i];
    }
    if (!Physics_Check(n >= 3, L"polygon is degenerate")) return false;
    // The hull, its edges and its area as Box2D works them out, in its
    // order and its single precision (far-out points overflow there): gift
    // wrapping from the right-most point, the lowest of those first.
    int32_t i0 = 0;
    for (int32_t i = 1; i < n; ++i)
        if (kept[i].x > kept[i0].x || (kept[i].x == kept[i0].x && kept[i].y < kept[i0].y)) i0 = i;
    b2Vec2 hull[b2_maxPolygonVertices];
    int32_t m = 0;
    for (int32_t ih = i0;;) {
        // Rounding can keep the walk from ever coming back to its starting point; without this
        // test it would write past the end of hull.
        if (!Physics_Check(m < b2_maxPolygonVertices, L"m < b2_maxPolygonVertices")) return false;
        hull[m] = kept[ih];
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // The current vertex cannot be its own successor, so the next point becomes the first
            // candidate instead.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = kept[ie] - hull[m];
            const b2Vec2 v = kept[j] - hull[m];
            // Negative when kept[j] lies further clockwise than the candidate, which it then
            // replaces; on a tie the farther point wins, so points in the middle of a straight
            // side drop out. In the unit square the walk starts at (1,0) and picks (1,1) next,
            // going round anti-clockwise by Box2D's axes.
            const float c = b2Cross(r, v);
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    // Points all in one line end here: for (0,0), (1,0) and (2,0) the walk goes from (2,0) to
    // (0,0) and back, leaving a hull of two.
    if (!Physics_Check(m >= 3, L"area > b2_epsilon")) return false;
    for (int32_t i = 0; i < m; ++i)
        if (!Physics_Check((hull[i + 1 < m ? i + 1 : 0] - hull[i]).LengthSquared() > b2_epsilon * b2_epsilon,
                           L"edge.LengthSquared() > b2_epsilon * b2_epsilon"))
            return false;
    // Sums a fan of triangles from the first hull vertex. In a unit square the two middle steps
    // give 0.5 each and the first and last give 0. An area that is not a number fails the final
    // comparison too.
    float area = 0.0f;
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 e1 = hull[i] - hull[0];
        const b2Vec2 e2 = (i + 1 < m ? hull[i + 1] : hull[0]) - hull[0];
        area += 0.5f * b2Cross(e1, e2);
    }
    return Physics_Check(area > b2_epsilon, L"area > b2_epsilon");
}

// Chains are not welded as polygons are, so two neighbouring points within the slop refuse the
// whole chain. The gap between the last and first point of a loop is not tested here;
// CreateLibraryFixtures leaves out a closing edge that short.
bool ChainPoints(const b2Vec2* points, int32_t count, bool loop)
{
    if (!Physics_Check(loop ? count >= 3 : count >= 2, loop ? L"count >= 3" : L"count >= 2")) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!Finite(points[i].x, points[i].y)) return false;
    for (int32_t i = 1; i < count; ++i)
        if (!Physics_Check(b2DistanceSquared(points[i - 1], points[i]) > b2_linearSlop * b2_linearSlop,
                           L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop"))
            return false;
    return true;
}

namespace {

// The sums Box2D makes when it weighs a dynamic body, in its order (a new
// fixture heads the body's list) and in its arithmetic, so that the answer
// is the library's own: whether the rotational inertia about the centre
// stays positive. `densityOf` gives each fixture of the body its density,
// or a negative one to leave it out.
template <typename DensityOf>
bool WeighedInertiaPositive(const b2Body* body, const b2Shape* added, float addedDensity, DensityOf densityOf,
                            bool fixedRotation)
{
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    auto weigh = [&](const b2Shape* shape, float density) {
        if (density == 0.0f) return;
        b2MassData data;
        shape->ComputeMass(&data, density);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    };
    if (added != nullptr) weigh(added, addedDensity);
    if (body != nullptr)
        for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            const float density = densityOf(f);
            // This is how the negative density from densityOf takes effect: the fixture is passed
            // over, as if it were already gone.
            if (density >= 0.0f) weigh(f->GetShape(), density);
        }
    if (mass > 0.0f) centre *= 1.0f / mass;
    // Without any inertia, or with fixed rotation, Box2D sets the inertia to zero and does not
    // assert, so there is nothing to test.
    if (inertia > 0.0f && !fixedRotation) {
        // The sum is about the body's origin; this moves it to the centre of mass. Far from the
        // origin, precision runs out: a 2 kg shape with an inertia of 1 of its own, centred 5000 m
        // away, should sum to 50,000,001, which a float holds as 50,000,000, and subtracting 2 *
        // 5000 * 5000 leaves 0, which fails.
        inertia -= mass * b2Dot(centre, centre);
        return Physics_Check(inertia > 0.0f, L"m_I > 0.0f");
    }
    return true;
}

} // namespace

// Asks how the body would weigh with one shape added, one record's fixtures removed, or neither,
// and changes nothing. A null record leaves none out as long as each library fixture carries a
// record, which CreateLibraryFixtures sees to. Only dynamic bodies have mass from their fixtures,
// so other types pass.
bool InertiaPositive(const b2Body* body, b2BodyType type, const b2Shape* added, float addedDensity,
                     const PhysicsFixture* without, bool fixedRotation)
{
    if (type != b2_dynamicBody) return true;
    return WeighedInertiaPositive(
        body, added, addedDensity,
        [without](const b2Fixture* f) { return PhysicsFixture_Of(f) == without ? -1.0f : f->GetDensity(); },
        fixedRotation);
}

// Tries the density out without setting it. It stands in for all the library fixtures of the
// record, since a chain has several behind one record.
bool Density(const b2Body* body, const PhysicsFixture* record, float density)
{
    if (!Physics_Check(std::isfinite(density) && density >= 0.0f, L"b2IsValid(density) && density >= 0.0f"))
        return false;
    if (body->GetType() != b2_dynamicBody) return true;
    return WeighedInertiaPositive(
        body, nullptr, 0.0f,
        [record, density](const b2Fixture* f) { return PhysicsFixture_Of(f) == record ? density : f->GetDensity(); },
        body->IsFixedRotation());
}

} // namespace PhysicsChecks

// ---------------------------------------------------------------------------
// Binding

namespace {

// The library fixtures of one bind: one, or a chain's two-sided edges.
void CreateLibraryFixtures(b2Body* body, const CPhysicsFixture* definition, PhysicsFixture* record)
{
    b2FixtureDef def = definition->m_def;
    // Ties the library fixture to its record, which is how RemoveFixture finds what to destroy.
    // The record's address must therefore stay the same for as long as the fixture exists.
    def.userData.pointer = reinterpret_cast<uintptr_t>(record);
    if (definition->m_shapeKind != CPhysicsFixture::Shape::Chain) {
        def.shape = definition->LibraryShape();
        body->CreateFixture(&def);
        return;
    }
    const std::vector<b2Vec2>& p = definition->m_points;
    const size_t n = p.size();
    // Four points make three edges, or four when looped, the last one wrapping round to point 0.
    // ChainPoints has already refused an empty list, for which n - 1 would wrap to a huge count.
    const size_t edges = definition->m_chainLoop ? n : n - 1;
    for (size_t i = 0; i < edges; ++i) {
        const b2Vec2& a = p[i];
        const b2Vec2& b = p[(i + 1) % n];
        // A loop whose last point repeats its first needs no closing edge.
        if (i + 1 == n && b2DistanceSquared(a, b) <= b2_linearSlop * b2_linearSlop) break;
        b2EdgeShape edge;
        edge.SetTwoSided(a, b);
        def.shape = &edge;
        // CreateFixture clones the shape, so the edge can be a local that dies at the end of each
        // turn.
        body->CreateFixture(&def);
    }
}

// Density is looked at first: a definition that is both kinematic and heavier than 0 makes a
// dynamic body.
b2BodyType BodyTypeOf(const CPhysicsFixture* definition)
{
    if (definition->m_def.density > 0.0f) return b2_dynamicBody;
    return definition->m_kinematic ? b2_kinematicBody : b2_staticBody;
}

} // namespace

// Gives back the new record's id, which is unique only within its physics object, or -1. All the
// refusals come before the body is made or changed, so -1 leaves the instance's physics as it was;
// the definition itself may have had its polygon replaced.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY)
{
    if (!PhysicsChecks::Unlocked(this)) return -1;
    // A polygon of two points or fewer was reported as fatal: nothing is
    // bound from it.
    if (!fixture->Finalise(instance)) return -1;
    if (!fixture->HasShape()) {
        char message[512];
        std::snprintf(message, sizeof message, "No fixture shape data present for %s\n", ObjectNameOf(instance));
        Error_Show(message, true);
        return -1;
    }
    const bool chain = fixture->m_shapeKind == CPhysicsFixture::Shape::Chain;
    if (chain && !PhysicsChecks::ChainPoints(fixture->m_points.data(), static_cast<int32_t>(fixture->m_points.size()),
                                             fixture->m_chainLoop))
        return -1;
    // A circle whose radius is not a finite number reaches Box2D's
    // time-of-impact solver, which asserts on it.
    if (fixture->m_shapeKind == CPhysicsFixture::Shape::Circle && !PhysicsChecks::Finite(fixture->m_circle.m_radius))
        return -1;
    // A shape Box2D cannot hold in single precision is not made at all.
    if (const float extent = fixture->Extent(); !(extent <= kPhysicsMaxShapeExtent)) {
        DebugConsole->Output("Physics: the fixture for %s is not made: its shape reaches %g m from the body, "
                             "past the %g m the physics world holds\n",
                             ObjectNameOf(instance), static_cast<double>(extent),
                             static_cast<double>(kPhysicsMaxShapeExtent));
        return -1;
    }
    // A polygon given no points has no vertices to weigh or bound.
    if (fixture->m_shapeKind == CPhysicsFixture::Shape::Polygon && fixture->m_polygon.m_count < 3 &&
        !Physics_Check(false, L"m_count >= 3"))
        fixture->m_polygon.SetAsBox(1.0f, 1.0f);

    // An object without a category has a negative slot, and its record gets no category or mask
    // bits.
    const int32_t slot = CategoryForObject(instance->m_ObjectIndex);
    const uint32_t categoryBits = slot >= 0 ? m_categories[slot].categoryBits : 0u;
    const uint32_t maskBits = slot >= 0 ? m_categories[slot].maskBits : 0u;
    const b2BodyType type = BodyTypeOf(fixture);
    // A chain is weighed as no shape at all, since its edges have no mass.
    const b2Shape* shape = chain ? nullptr : fixture->LibraryShape();
    const float density = fixture->m_def.density;

    // With a body already there, only the shape and the fixture settings are used. The offset, the
    // damping, the awake flag and the kinematic flag count only for a new body, except that the
    // flag and density set the type of an empty one.
    if (CPhysicsObject* object = instance->m_pPhysicsBody) {
        b2Body* body = object->m_pBody;
        if (body == nullptr || !PhysicsChecks::Unlocked(object->m_pWorld)) return -1;
        // A body whose fixtures were all removed takes the new one's type.
        const bool empty = body->GetFixtureList() == nullptr;
        // The type is worked out before it is applied, so that the inertia test sees the type the
        // body is about to have and a refusal leaves the old type in place.
        const b2BodyType bodyType = empty ? type : body->GetType();
        if (density > 0.0f &&
            !PhysicsChecks::InertiaPositive(body, bodyType, shape, density, nullptr, body->IsFixedRotation()))
            return -1;
        if (empty) body->SetType(type);
        PhysicsFixture* record = object->AddFixtureRecord(categoryBits, maskBits);
        CreateLibraryFixtures(body, fixture, record);
        return record->id;
    }

    // Image angles are degrees anti-clockwise on the screen; with y pointing down the library's
    // angle runs the other way, so 90 becomes minus half pi.
    const float angle = -instance->m_ImageAngle * kPhysicsPi / 180.0f;
    float dx = offsetX, dy = offsetY;
    if (dx != 0.0f || dy != 0.0f) {
        // The offset turns with the image. For a circle centred 10 pixels right of the instance
        // the offset is (-10,0); at an image angle of 90 the cosine is 0 and the sine -1, giving
        // (0,10), and subtracting that puts the body 10 pixels above the instance.
        const float c = std::cos(angle), s = std::sin(angle);
        dx = offsetX * c - offsetY * s;
        dy = offsetX * s + offsetY * c;
    }
    b2BodyDef bd;
    bd.type = type;
    bd.angle = angle;
    bd.position.Set((instance->m_X - dx) * m_scale, (instance->m_Y - dy) * m_scale);
    if (!PhysicsChecks::Finite(bd.position.x, bd.position.y, bd.angle)) return -1;
    // Tested with free rotation because the body made below starts that way.
    if (type == b2_dynamicBody && density > 0.0f &&
        !PhysicsChecks::InertiaPositive(nullptr, type, shape, density, nullptr, false))
        return -1;
    // Box2D refuses negative damping when it makes a body, and takes it
    // afterwards; damping that is not a number is left at 0.
    const float linear = fixture->m_linearDamping, angular = fixture->m_angularDamping;
    const bool linearSound = PhysicsChecks::Damping(linear), angularSound = PhysicsChecks::Damping(angular);
    bd.linearDamping = linearSound ? linear : 0.0f;
    bd.angularDamping = angularSound ? angular : 0.0f;
    bd.allowSleep = true;
    bd.awake = fixture->m_awake;
    bd.fixedRotation = false;
    bd.bullet = false;
    bd.enabled = true;
    bd.gravityScale = 1.0f;
    bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = m_world.CreateBody(&bd);
    if (!linearSound && std::isfinite(linear)) body->SetLinearDamping(linear);
    if (!angularSound && std::isfinite(angular)) body->SetAngularDamping(angular);

    // The instance and the world both refer to the object from here on.
    // PhysicsObject_DestroyForInstance deletes it once its body has gone; otherwise it stays with
    // the world.
    auto* object = new CPhysicsObject(this, instance, body, offsetX, offsetY, slot);
    Register(object);
    instance->m_pPhysicsBody = object;
    PhysicsFixture* record = object->AddFixtureRecord(categoryBits, maskBits);
    CreateLibraryFixtures(body, fixture, record);
    RefreshFilters();
    return record->id;
}

// ---------------------------------------------------------------------------
// Physics objects

CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, CInstance* instance, b2Body* body, float offsetX, float offsetY,
                               int32_t category)
    : m_pBody(body),
      m_offsetX(offsetX),
      m_offsetY(offsetY),
      m_previousX(body->GetPosition().x),
      m_previousY(body->GetPosition().y),
      m_category(category),
      m_pWorld(world),
      m_pInstance(instance)
{
}

// Does not touch the library body: Destroy has to have run first, or the body would remain in its
// world.
CPhysicsObject::~CPhysicsObject() = default;

// Ids only rise and records are added at the end, so m_fixtures stays sorted by id, which the
// binary search in FindFixture needs. Each record is allocated on its own, so the library
// fixtures' pointers to it survive the vector growing.
PhysicsFixture* CPhysicsObject::AddFixtureRecord(uint32_t categoryBits, uint32_t maskBits)
{
    auto record = std::make_unique<PhysicsFixture>();
    record->owner = this;
    record->id = m_nextFixtureId++;
    record->categoryBits = categoryBits;
    record->maskBits = maskBits;
    m_fixtures.push_back(std::move(record));
    return m_fixtures.back().get();
}

PhysicsFixture* CPhysicsObject::FindFixture(int32_t id) const
{
    const auto found = std::lower_bound(m_fixtures.begin(), m_fixtures.end(), id,
                                        [](const std::unique_ptr<PhysicsFixture>& f, int32_t v) { return f->id < v; });
    return found != m_fixtures.end() && (*found)->id == id ? found->get() : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    PhysicsFixture* record = FindFixture(id);
    if (record == nullptr || m_pBody == nullptr || !PhysicsChecks::Unlocked(m_pWorld)) return false;
    // The body is weighed again without it.
    if (!PhysicsChecks::InertiaPositive(m_pBody, m_pBody->GetType(), nullptr, 0.0f, record, m_pBody->IsFixedRotation()))
        return false;
    // The world drops its references while the record still exists.
    m_pWorld->ForgetFixture(record);
    for (b2Fixture* f = m_pBody->GetFixtureList(); f != nullptr;) {
        // Taken first, since DestroyFixture frees f. The loop runs on to the end because a chain
        // has several library fixtures with the same record.
        b2Fixture* next = f->GetNext();
        if (PhysicsFixture_Of(f) == record) m_pBody->DestroyFixture(f);
        f = next;
    }
    // The record goes last: Box2D can report ended contacts while the fixtures are destroyed, and
    // those fixtures still point at it. A body left with no fixtures stays and takes its type from
    // the next bind.
    m_fixtures.erase(std::find_if(m_fixtures.begin(), m_fixtures.end(),
                                  [record](const std::unique_ptr<PhysicsFixture>& f) { return f.get() == record; }));
    return true;
}

// Does nothing on a second call or while the world is locked. A null m_pBody afterwards is how
// PhysicsObject_DestroyForInstance learns that the body really went.
void CPhysicsObject::Destroy()
{
    if (m_pBody == nullptr || m_pWorld == nullptr || !PhysicsChecks::Unlocked(m_pWorld)) return;
    // Box2D would destroy the joints with the body but leave a gear on one
    // of them pointing at it: the joints go first, each after its gears.
    PhysicsJoint_DeleteAllOn(m_pBody);
    m_pWorld->ForgetFixturesOf(this);
    m_pWorld->m_world.DestroyBody(m_pBody);
    m_pBody = nullptr;
    // Only now does no library fixture point at the records any more.
    m_fixtures.clear();
    m_pWorld->Unregister(this);
    m_pWorld = nullptr;
}

// Takes metres in the physics world, not room pixels, and keeps the angle.
void CPhysicsObject::SetPosition(float x, float y)
{
    if (!PhysicsChecks::Unlocked(m_pWorld) || !PhysicsChecks::Finite(x, y)) return;
    m_pBody->SetTransform(b2Vec2(x, y), m_pBody->GetAngle());
    // SetTransform does not wake a sleeping body, which would otherwise hang at its new place
    // until something touched it.
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetRotation(float radians)
{
    if (!PhysicsChecks::Unlocked(m_pWorld) || !PhysicsChecks::Finite(radians)) return;
    m_pBody->SetTransform(m_pBody->GetPosition(), radians);
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!PhysicsChecks::Unlocked(m_pWorld) || !PhysicsChecks::Finite(vx, vy)) return;
    // Speeds whose squares underflow count as standing still: 1e-30 squared is 0 in a float, so
    // such a value does not turn a static body kinematic.
    const bool moving = vx * vx + vy * vy > 0.0f;
    // A static body set moving becomes kinematic.
    if (moving && m_pBody->GetType() == b2_staticBody) m_pBody->SetType(b2_kinematicBody);
    if (m_pBody->GetType() != b2_staticBody) {
        if (moving) m_pBody->SetAwake(true);
        m_pBody->SetLinearVelocity(b2Vec2(vx, vy));
    }
    m_pBody->SetAwake(true);
}

// Unlike linear velocity, spin never changes the body's type: a static body stays static and the
// value is dropped. With no type change there is no need to test the lock.
void CPhysicsObject::SetAngularVelocity(float radiansPerSecond)
{
    if (!PhysicsChecks::Finite(radiansPerSecond)) return;
    if (m_pBody->GetType() != b2_staticBody) {
        if (radiansPerSecond * radiansPerSecond > 0.0f) m_pBody->SetAwake(true);
        m_pBody->SetAngularVelocity(radiansPerSecond);
    }
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetFixedRotation(bool fixed)
{
    // Setting the value the body already has must not make it weigh itself again, which would
    // replace masses given through SetMassProperties.
    if (fixed == m_pBody->IsFixedRotation()) return;
    // Free rotation weighs the body again.
    if (!fixed && !PhysicsChecks::InertiaPositive(m_pBody, m_pBody->GetType(), nullptr, 0.0f, nullptr, false)) return;
    m_pBody->SetFixedRotation(fixed);
}

// The point and the force are in world axes, the point in metres. A force away from the centre of
// mass also adds torque, and the last argument wakes the body.
void CPhysicsObject::ApplyForce(float pointX, float pointY, float forceX, float forceY)
{
    if (!PhysicsChecks::Finite(pointX, pointY, forceX, forceY)) return;
    m_pBody->ApplyForce(b2Vec2(forceX, forceY), b2Vec2(pointX, pointY), true);
}

// Acts on the velocity at once rather than over the next step: 10 units through the centre of a 2
// kg body add 5 m/s.
void CPhysicsObject::ApplyImpulse(float pointX, float pointY, float impulseX, float impulseY)
{
    if (!PhysicsChecks::Finite(pointX, pointY, impulseX, impulseY)) return;
    m_pBody->ApplyLinearImpulse(b2Vec2(impulseX, impulseY), b2Vec2(pointX, pointY), true);
}

void CPhysicsObject::ApplyLocalForce(float pointX, float pointY, float forceX, float forceY)
{
    if (!PhysicsChecks::Finite(pointX, pointY, forceX, forceY)) return;
    // The force is only rotated into world axes, while the point is rotated and moved by the
    // body's position; treating both alike would add the position to the force.
    m_pBody->ApplyForce(m_pBody->GetWorldVector(b2Vec2(forceX, forceY)), m_pBody->GetWorldPoint(b2Vec2(pointX, pointY)),
                        true);
}

void CPhysicsObject::ApplyLocalImpulse(float pointX, float pointY, float impulseX, float impulseY)
{
    if (!PhysicsChecks::Finite(pointX, pointY, impulseX, impulseY)) return;
    m_pBody->ApplyLinearImpulse(m_pBody->GetWorldVector(b2Vec2(impulseX, impulseY)),
                                m_pBody->GetWorldPoint(b2Vec2(pointX, pointY)), true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (PhysicsChecks::Finite(torque)) m_pBody->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (PhysicsChecks::Finite(impulse)) m_pBody->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia)
{
    const float scale = m_pWorld != nullptr ? m_pWorld->m_scale : 1.0f;
    b2MassData data;
    data.mass = mass;
    // The centre comes in pixels and is scaled to metres; mass and inertia are taken as given.
    data.center.Set(centreX * scale, centreY * scale);
    data.I = inertia;
    if (!PhysicsChecks::Unlocked(m_pWorld) || !PhysicsChecks::Finite(mass, data.center.x, data.center.y, inertia))
        return;
    // The inertia Box2D keeps about the centre must stay positive.
    if (m_pBody->GetType() == b2_dynamicBody && inertia > 0.0f && !m_pBody->IsFixedRotation()) {
        // SetMassData uses 1 kg for a mass of zero or less, so the test does the same. The inertia
        // is about the body's origin: with 2 kg centred 1 m away, it must be more than 2.
        const float used = mass <= 0.0f ? 1.0f : mass;
        if (!Physics_Check(inertia - used * b2Dot(data.center, data.center) > 0.0f, L"m_I > 0.0f")) return;
    }
    m_pBody->SetMassData(&data);
}

// Tries this body's shapes at another position and angle, in metres and radians, against the other
// body where it stands, without moving either. Sensors count, and collision filters are not
// consulted.
bool CPhysicsObject::TestOverlap(const CInstance* other, float x, float y, float angle) const
{
    const CPhysicsObject* them = other != nullptr ? other->m_pPhysicsBody : nullptr;
    if (them == nullptr || them->m_pBody == nullptr || m_pBody == nullptr || !PhysicsChecks::Finite(x, y, angle))
        return false;
    const b2Transform placed(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& theirs = them->m_pBody->GetTransform();
    // Child 0 is enough for both shapes because chains were bound as separate edges, and circles,
    // polygons and edges have a single child.
    for (const b2Fixture* a = m_pBody->GetFixtureList(); a != nullptr; a = a->GetNext())
        for (const b2Fixture* b = them->m_pBody->GetFixtureList(); b != nullptr; b = b->GetNext())
            if (b2TestOverlap(a->GetShape(), 0, b->GetShape(), 0, placed, theirs)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Bodies of instances

void PhysicsObject_CreateForInstance(CInstance* instance, CRoom* room)
{
    const CObject* object = instance->m_pObject;
    if (object == nullptr || !object->m_UsesPhysics || Sprite_Data(instance->m_SpriteIndex) == nullptr) return;
    CPhysicsWorld* world = room != nullptr ? room->m_pPhysicsWorld.get() : nullptr;
    if (world == nullptr) return;
    const float scale = world->m_scale;
    // The definition is only a carrier for the object's settings. Each path through the switch
    // reaches the delete at the end, so none is left in the map; an early return added in between
    // would leave one behind.
    CPhysicsFixture* fixture = CPhysicsFixture_Create();
    fixture->m_def.isSensor = object->m_Sensor;
    fixture->m_def.filter.groupIndex = static_cast<int16_t>(object->m_CollisionGroup);
    fixture->m_def.density = object->m_Density;
    fixture->m_def.restitution = object->m_Restitution;
    fixture->m_def.friction = object->m_Friction;
    fixture->m_linearDamping = object->m_LinearDamping;
    fixture->m_angularDamping = object->m_AngularDamping;
    fixture->m_awake = object->m_Awake;
    fixture->m_kinematic = object->m_Kinematic;

    const CPhysicsPoint* points = object->m_pShapePoints;
    const int32_t count = points != nullptr ? object->m_ShapePointCount : 0;
    const float xScale = instance->m_ImageXScale, yScale = instance->m_ImageYScale;
    float offsetX = 0.0f, offsetY = 0.0f;
    bool bind = true;
    char message[512];
    switch (object->m_ShapeKind) {
    case 0:
        // The circle's centre and radius: without both there is no circle,
        // and the instance gets no body.
        if (count < 2) {
            std::snprintf(message, sizeof message, "Corrupt shape data for %s\n", ObjectNameOf(instance));
            Error_Show(message, false);
            bind = false;
            break;
        } else {
            float e = xScale;
            // A circle cannot be stretched into an ellipse, so uneven scales are reported and the
            // circle is made at its unscaled size.
            if (!(std::fabs(xScale - yScale) < 0.0001f)) {
                std::snprintf(message, sizeof message,
                              "Image scale for physics object using circle collision should not vary across axes: %s\n",
                              ObjectNameOf(instance));
                Error_Show(message, false);
                e = 1.0f;
            }
            // The second point holds the radius in its x: 32 pixels at an image scale of 2 and a
            // world scale of 0.1 give 6.4 m. The centre goes into the offset, negated and in
            // pixels, as BindFixture subtracts it.
            fixture->SetCircleShape(scale * points[1].x * e);
            offsetX = -e * points[0].x;
            offsetY = -e * points[0].y;
        }
        break;
    case 1:
    case 2: {
        fixture->SetPolygonShape();
        // Mirrored shapes are added backwards, so that they stay clockwise.
        const bool mirrored = xScale * yScale < 0.0f;
        // One negative scale turns the winding round, so four points are then added as 3, 2, 1, 0;
        // two negative scales amount to a half turn and keep the order. Points past
        // b2_maxPolygonVertices are turned away by AddPoint.
        for (int32_t k = 0; k < count; ++k) {
            const CPhysicsPoint& p = points[mirrored ? count - 1 - k : k];
            fixture->AddPoint(p.x * scale * xScale, p.y * scale * yScale);
        }
        break;
    }
    default: break;
    }
    // A refused bind leaves the instance without a body. Shape kinds other than 0, 1 and 2 arrive
    // here with no shape set.
    if (bind) world->BindFixture(fixture, instance, offsetX, offsetY);
    PhysicsFixture_DeleteById(fixture->m_id);
}

void PhysicsObject_DestroyForInstance(CInstance* instance)
{
    CPhysicsObject* object = instance->m_pPhysicsBody;
    if (object == nullptr) return;
    // Unlinked before the teardown, so anything that reaches the instance while its body is being
    // destroyed finds no physics object.
    instance->m_pPhysicsBody = nullptr;
    object->Destroy();
    if (object->m_pBody == nullptr) {
        delete object;
        return;
    }
    // A body that could not go now (the world is inside its step) stays
    // with its world, which frees it, and names no instance any more.
    object->m_pInstance = nullptr;
}
