/*
 * Connects script builtins to the current room's physics world, to fixture definitions, to
 * instance bodies and to joints. Shared lookup helpers turn ids and instances into objects, or
 * report an error and return null, and a handler goes on only when its lookups succeed. A fixture
 * is first created and shaped as a definition, then bound to instances; binding yields
 * per-instance ids, which the later getters, setters and removal take instead of the definition
 * id. Shape sizes and points of application are multiplied by the world's scale here, while joint
 * and mass arguments are handed on as given. InitPhysicsFunctions registers the whole table by
 * script name.
 */
#include "runner/physics/physics_builtins.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include <iterator>
#include <string>

#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/primitives.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/physics/physics_debug_render.h"
#include "runner/physics/physics_joint.h"
#include "runner/physics/physics_object.h"
#include "runner/physics/physics_world.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"

using builtin::SetReal;

namespace {

// Error texts shared by the helpers and handlers below. kNoWorld and kNoJointBody are also
// appended to a builtin's name, so they have to read well after a prefix.
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoJointBody = "An instance does not have an associated physics representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoJoint = "A joint does not exist";
constexpr const char* kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

// Callers still return by themselves after reporting, so no handler here depends on Error_Report
// stopping the script.
void Report(const char* text) { Error_Report(text, false); }

// Null both without a room and with a room that has no world. It stays silent so that callers can
// choose their own message. The room owns the world; the returned pointer is only borrowed.
CPhysicsWorld* RoomWorld() { return CurrentRoom != nullptr ? CurrentRoom->m_pPhysicsWorld.get() : nullptr; }

// The current room's world, else the report and null.
CPhysicsWorld* NeedWorld()
{
    CPhysicsWorld* world = RoomWorld();
    if (world == nullptr) Report(kNoWorld);
    return world;
}

// A room, then its world (the world settings).
CPhysicsWorld* NeedRoomAndWorld()
{
    // RoomWorld gives null for both failures, so the room is tested first; otherwise a missing
    // room would be reported as a missing world.
    if (CurrentRoom == nullptr) {
        Report(kNoRoom);
        return nullptr;
    }
    return NeedWorld();
}

// The calling instance's physics object, else the report and null.
CPhysicsObject* NeedBody(CInstance* self)
{
    // The wrapper object may exist while its Box2D body is null, so both are tested. After a
    // non-null return, callers can use body->m_pBody without another check.
    CPhysicsObject* body = self != nullptr ? self->m_pPhysicsBody : nullptr;
    if (body == nullptr || body->m_pBody == nullptr) {
        Report(kNoBody);
        return nullptr;
    }
    return body;
}

CPhysicsFixture* NeedFixture(RValue* args)
{
    // The definition id is read from argument 0, so every builtin that calls this must take it
    // there and keep its own values from argument 1 onwards.
    CPhysicsFixture* fixture = PhysicsFixture_Find(Arg_GetInt32(args, 0));
    if (fixture == nullptr) Report(kNoFixture);
    return fixture;
}

CPhysicsJoint* NeedJoint(RValue* args, int i)
{
    // The argument index is a parameter because the gear builtin takes its joints in arguments 2
    // and 3, the others in 0. A record whose Box2D joint is gone counts as missing, so callers may
    // use m_pJoint.
    CPhysicsJoint* joint = PhysicsJointMap_Find(Arg_GetInt32(args, i));
    if (joint == nullptr || joint->m_pJoint == nullptr) {
        Report(kNoJoint);
        return nullptr;
    }
    return joint;
}

// The loops over a target's instances call this to pass over instances that are marked or
// deactivated, since the iterator may still yield them.
bool Skipped(const CInstance* instance) { return instance->m_bMarked || instance->m_bDeactivated; }

// ---------------------------------------------------------------------------
// World

void F_WorldCreate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float scale = Arg_GetFloat(args, 0);
    if (CurrentRoom == nullptr) {
        Report(kNoRoom);
        return;
    }
    // The room's frame rate sets the number of updates per second. Calling physics_world_create
    // again therefore also undoes an earlier physics_world_update_speed.
    const auto speed = static_cast<int32_t>(Room_FrameRate());
    // An existing world is retuned in place. Replacing it would destroy the Box2D bodies that
    // instances still point to.
    if (CPhysicsWorld* world = RoomWorld()) {
        // Bodies keep their metres: only the units and the steps change.
        world->m_scale = scale;
        world->m_updateSpeed = speed;
        return;
    }
    CurrentRoom->m_pPhysicsWorld.reset(new CPhysicsWorld(scale, speed));
}

void F_WorldGravity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Gravity goes to the world without the pixel scale, unlike the shape sizes further down.
    if (CPhysicsWorld* world = NeedRoomAndWorld()) world->SetGravity(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_WorldUpdateSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedRoomAndWorld()) world->m_updateSpeed = Arg_GetInt32(args, 0);
}

void F_WorldUpdateIterations(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedRoomAndWorld()) world->m_iterations = Arg_GetInt32(args, 0);
}

void F_WorldDrawDebug(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld()) PhysicsDebug_DrawWorld(world, Arg_GetInt64(args, 0));
}

void F_PauseEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Uses RoomWorld and not NeedWorld because this message starts with the builtin's name. The
    // temporary string lives until the end of the full expression, so its c_str() stays valid
    // during the call.
    CPhysicsWorld* world = RoomWorld();
    if (world == nullptr) {
        Report((std::string("physics_pause_enable() ") + kNoWorld).c_str());
        return;
    }
    world->m_paused = Arg_GetBool(args, 0);
}

void F_DrawDebug(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // A missing world is reported, but a caller without a body is passed over in silence, so a
    // script may call this from an instance that has no physics.
    if (NeedWorld() == nullptr) return;
    if (self == nullptr || self->m_pPhysicsBody == nullptr) return;
    self->m_pPhysicsBody->DrawShapes();
    self->m_pPhysicsBody->DrawJoints();
}

// ---------------------------------------------------------------------------
// Fixture definitions

void F_FixtureCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The script gets only the number; every later fixture builtin finds the definition again
    // through it.
    SetReal(&result, CPhysicsFixture_Create()->m_id);
}

void F_FixtureSetKinematic(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // There is no value argument: calling the builtin at all sets the flag, and no builtin here
    // clears it.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_kinematic = true;
}

void F_FixtureSetAwake(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // This setter and those after it write to the stored definition and touch no body. A fixture
    // already on a body is changed through physics_set_friction, physics_set_density or
    // physics_set_restitution.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_awake = Arg_GetBool(args, 1);
}

void F_FixtureSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.density = Arg_GetFloat(args, 1);
}

void F_FixtureSetRestitution(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.restitution = Arg_GetFloat(args, 1);
}

void F_FixtureSetFriction(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.friction = Arg_GetFloat(args, 1);
}

void F_FixtureSetCollisionGroup(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Box2D keeps the group in 16 bits, so larger numbers wrap: 70000 becomes 4464, and 32768
    // becomes -32768. The sign matters, because a shared positive group forces collision and a
    // shared negative one prevents it.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.filter.groupIndex = static_cast<int16>(Arg_GetInt32(args, 1));
}

void F_FixtureSetSensor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.isSensor = Arg_GetBool(args, 1);
}

void F_FixtureSetLinearDamping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_linearDamping = Arg_GetFloat(args, 1);
}

void F_FixtureSetAngularDamping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_angularDamping = Arg_GetFloat(args, 1);
}

void F_FixtureSetCircleShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = NeedFixture(args);
    // The world is looked up only once the fixture is found, so a bad id gives one report and not
    // two. The world is needed for its scale: a radius of 32 at scale 0.1 is stored as 3.2.
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    if (world != nullptr) f->SetCircleShape(Arg_GetFloat(args, 1) * world->m_scale);
}

void F_FixtureSetBoxShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = NeedFixture(args);
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    // Both sizes use the scale in force at this moment; a later change of the world's scale does
    // not reach back to a stored shape from here.
    if (world != nullptr) f->SetBoxShape(Arg_GetFloat(args, 1) * world->m_scale, Arg_GetFloat(args, 2) * world->m_scale);
}

void F_FixtureSetEdgeShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = NeedFixture(args);
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    if (world == nullptr) return;
    // Both end points use the same factor, so the edge keeps its direction. At scale 0.1, (0, 0)
    // to (50, 20) becomes (0, 0) to (5, 2).
    const float k = world->m_scale;
    f->SetEdgeShape(Arg_GetFloat(args, 1) * k, Arg_GetFloat(args, 2) * k, Arg_GetFloat(args, 3) * k,
                    Arg_GetFloat(args, 4) * k);
}

void F_FixtureSetPolygonShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // No length is involved, so no world is needed yet. The corners arrive one by one through
    // physics_fixture_add_point, which does the scaling.
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetPolygonShape();
}

void F_FixtureSetChainShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetChainShape(Arg_GetBool(args, 1));
}

void F_FixtureAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = NeedFixture(args);
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    if (world == nullptr) return;
    // A false return is the only sign that the definition refused the point, so each refused point
    // makes its own report.
    if (!f->AddPoint(Arg_GetFloat(args, 1) * world->m_scale, Arg_GetFloat(args, 2) * world->m_scale))
        Report(kBadPoint);
}

// Binds the definition to every instance of the target; the last
// per-instance id, -1 when none was bound.
void Bind(RValue& result, CInstance* self, CInstance* other, RValue* args, float offsetX, float offsetY)
{
    // Set before any check, so that each early return leaves the script a defined -1.
    SetReal(&result, -1);
    CPhysicsFixture* fixture = NeedFixture(args);
    if (fixture == nullptr) return;
    // RoomWorld is used here so that a missing world gets the binding message and not the general
    // one.
    CPhysicsWorld* world = RoomWorld();
    if (world == nullptr) {
        Report(kNoBindWorld);
        return;
    }
    int32_t last = -1;
    CInstanceIterator it;
    // self and other go along so that the iterator can resolve targets that depend on the caller.
    for (it.Start(Arg_GetTarget(args, 1), self, other); CInstance* i = it.Current(); it.Advance()) {
        if (Skipped(i)) continue;
        // Each instance gets its own id, but only the last survives: ids 12, 13 and 14 give the
        // script 14. If every instance was skipped, last is still -1.
        last = world->BindFixture(fixture, i, offsetX, offsetY);
    }
    SetReal(&result, last);
}

void F_FixtureBind(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    Bind(result, self, other, args, 0.0f, 0.0f);
}

void F_FixtureBindExt(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // The offsets are handed on without the scale being applied here, as the point coordinates of
    // physics_fixture_add_point are not.
    Bind(result, self, other, args, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_FixtureDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Goes straight by id without NeedFixture, so this handler itself makes no report for an
    // unknown id.
    PhysicsFixture_DeleteById(Arg_GetInt32(args, 0));
}

// ---------------------------------------------------------------------------
// Bodies

// The calling instance's body, then the room's world.
CPhysicsObject* NeedBodyAndWorld(CInstance* self, CPhysicsWorld** world)
{
    // The body is checked before the world, so an instance without a body gets just that one
    // report. The out parameter is written only once the body is found, which is why callers start
    // it at null.
    CPhysicsObject* body = NeedBody(self);
    if (body == nullptr) return nullptr;
    *world = NeedWorld();
    return *world != nullptr ? body : nullptr;
}

void F_ApplyForce(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    // Only the first pair is scaled; the second reaches the body as given. At scale 0.1 the
    // arguments (100, 50, 10, 0) arrive as (10, 5, 10, 0).
    if (CPhysicsObject* body = NeedBodyAndWorld(self, &world))
        body->ApplyForce(Arg_GetFloat(args, 0) * world->m_scale, Arg_GetFloat(args, 1) * world->m_scale,
                         Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_ApplyImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    // The same split as for a force: the first pair follows the world's scale, the impulse itself
    // does not.
    if (CPhysicsObject* body = NeedBodyAndWorld(self, &world))
        body->ApplyImpulse(Arg_GetFloat(args, 0) * world->m_scale, Arg_GetFloat(args, 1) * world->m_scale,
                           Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_ApplyAngularImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsObject* body = NeedBody(self);
    // An angular impulse has no length to scale, so the world is only required to exist and its
    // pointer is dropped. The body test comes first and short-circuits, which avoids a second
    // report.
    if (body != nullptr && NeedRoomAndWorld() != nullptr) body->ApplyAngularImpulse(Arg_GetFloat(args, 0));
}

void F_ApplyLocalForce(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    // As in F_ApplyForce, the first pair is scaled here; the only difference is the body method,
    // which receives local values.
    if (CPhysicsObject* body = NeedBodyAndWorld(self, &world))
        body->ApplyLocalForce(Arg_GetFloat(args, 0) * world->m_scale, Arg_GetFloat(args, 1) * world->m_scale,
                              Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_ApplyLocalImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* body = NeedBodyAndWorld(self, &world))
        body->ApplyLocalImpulse(Arg_GetFloat(args, 0) * world->m_scale, Arg_GetFloat(args, 1) * world->m_scale,
                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_ApplyTorque(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Needs the body alone: no scale is applied and the room's world is not asked for.
    if (CPhysicsObject* body = NeedBody(self)) body->ApplyTorque(Arg_GetFloat(args, 0));
}

void F_MassProperties(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The world has to exist for the call to go through, but its scale is not used in this
    // handler.
    CPhysicsWorld* world = nullptr;
    // The centre in pixels: the object turns it into metres.
    if (CPhysicsObject* body = NeedBodyAndWorld(self, &world))
        body->SetMassProperties(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                Arg_GetFloat(args, 3));
}

void F_TestOverlap(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // Zero is the answer for every path that finds no overlap, including a missing body or world.
    SetReal(&result, 0);
    CPhysicsWorld* world = nullptr;
    CPhysicsObject* body = NeedBodyAndWorld(self, &world);
    if (body == nullptr) return;
    const float x = Arg_GetFloat(args, 0) * world->m_scale, y = Arg_GetFloat(args, 1) * world->m_scale;
    // Scripts give degrees and the overlap test takes radians: 90 becomes about 1.5708.
    const float angle = Arg_GetFloat(args, 2) * kPhysicsPi / 180.0f;
    int32_t target = Arg_GetTarget(args, 3);
    // -1 stands for the caller and is swapped for its instance id before the iteration starts.
    // self cannot be null here, since NeedBodyAndWorld has already found its body.
    if (target == -1) target = self->m_ID;
    CInstanceIterator it;
    for (it.Start(target, self, other); CInstance* i = it.Current(); it.Advance()) {
        if (Skipped(i)) continue;
        // One hit settles the answer, so the remaining instances are not tested.
        if (body->TestOverlap(i, x, y, angle)) {
            SetReal(&result, 1);
            return;
        }
    }
}

void F_RemoveFixture(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    if (RoomWorld() == nullptr) {
        Report(kNoBindWorld);
        return;
    }
    // The target comes first and the fixture second, the reverse of physics_fixture_bind. The
    // number is an id on the instance's body, not that of a definition.
    const int32_t fixture = Arg_GetInt32(args, 1);
    int32_t last = -1;
    CInstanceIterator it;
    for (it.Start(Arg_GetTarget(args, 0), self, other); CInstance* i = it.Current(); it.Advance()) {
        // Instances without a body are passed over and do not touch the result, so a target made
        // up of them gives -1.
        if (Skipped(i) || i->m_pPhysicsBody == nullptr) continue;
        // Each instance overwrites the previous outcome: if the first of two loses the fixture and
        // the second does not have it, the script gets 0 although one was removed.
        last = i->m_pPhysicsBody->RemoveFixture(fixture) ? 1 : 0;
    }
    SetReal(&result, last);
}

// The first library fixture under the body's per-instance id, else null.
b2Fixture* LibraryFixture(const CPhysicsObject* body, int32_t id)
{
    // The id leads to the body's own record, and the Box2D fixtures are then searched for one that
    // maps back to that record. Callers must pass an object whose m_pBody is not null, as NeedBody
    // ensures.
    const PhysicsFixture* record = body->FindFixture(id);
    if (record == nullptr) return nullptr;
    for (b2Fixture* f = body->m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext())
        if (PhysicsFixture_Of(f) == record) return f;
    return nullptr;
}

// Lets one getter and one setter serve three properties, so the lookup and its failure results are
// written once for each direction.
enum class FixtureValue { Friction, Density, Restitution };

void GetFixtureValue(RValue& result, CInstance* self, RValue* args, FixtureValue which)
{
    const CPhysicsObject* body = NeedBody(self);
    if (body == nullptr) {
        // The two failures differ: a missing body is reported and gives -1, while an unknown id is
        // silent and gives 0 through the initial value below.
        SetReal(&result, -1);
        return;
    }
    // For a chain only the first edge is read. That is enough to see a value set by
    // SetFixtureValue, which writes it to all the edges.
    const b2Fixture* f = LibraryFixture(body, Arg_GetInt32(args, 0));
    double value = 0.0;
    if (f != nullptr) {
        switch (which) {
        case FixtureValue::Friction: value = f->GetFriction(); break;
        case FixtureValue::Density: value = f->GetDensity(); break;
        case FixtureValue::Restitution: value = f->GetRestitution(); break;
        }
    }
    SetReal(&result, value);
}

// Every library fixture under the id (a chain's edges share one) takes the
// value; a new density changes the body's mass.
void SetFixtureValue(RValue& result, CInstance* self, RValue* args, FixtureValue which)
{
    // This is the result in every case, so the script cannot tell from it whether the value was
    // taken.
    SetReal(&result, 0);
    CPhysicsObject* body = NeedBody(self);
    if (body == nullptr) return;
    // An unknown id ends the call without a report, as it does in the getter.
    const PhysicsFixture* record = body->FindFixture(Arg_GetInt32(args, 0));
    if (record == nullptr) return;
    const float value = Arg_GetFloat(args, 1);
    // Box2D asserts on a density that is not a number or below 0, and on a
    // body it can no longer weigh: such a density changes nothing.
    if (which == FixtureValue::Density && !PhysicsChecks::Density(body->m_pBody, record, value)) return;
    // The loop runs on after a match because several Box2D fixtures can share the record; stopping
    // early would leave the other edges with the old value.
    for (b2Fixture* f = body->m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        if (PhysicsFixture_Of(f) != record) continue;
        switch (which) {
        case FixtureValue::Friction: f->SetFriction(value); break;
        case FixtureValue::Density: f->SetDensity(value); break;
        case FixtureValue::Restitution: f->SetRestitution(value); break;
        }
    }
    // Box2D does not recompute a body's mass when a fixture's density changes. A single reset
    // after the loop covers all edges at once. Friction and restitution play no part in mass, so
    // they skip it.
    if (which == FixtureValue::Density && PhysicsChecks::Unlocked(body->m_pWorld)) body->m_pBody->ResetMassData();
}

// These adapters give each property the handler signature that the table needs; the work is done
// in GetFixtureValue.
void F_GetFriction(RValue& r, CInstance* s, CInstance*, int, RValue* a) { GetFixtureValue(r, s, a, FixtureValue::Friction); }
void F_GetDensity(RValue& r, CInstance* s, CInstance*, int, RValue* a) { GetFixtureValue(r, s, a, FixtureValue::Density); }
void F_GetRestitution(RValue& r, CInstance* s, CInstance*, int, RValue* a)
{
    GetFixtureValue(r, s, a, FixtureValue::Restitution);
}
// The same adapters for writing, which differ only in the property they pass to SetFixtureValue.
void F_SetFriction(RValue& r, CInstance* s, CInstance*, int, RValue* a) { SetFixtureValue(r, s, a, FixtureValue::Friction); }
void F_SetDensity(RValue& r, CInstance* s, CInstance*, int, RValue* a) { SetFixtureValue(r, s, a, FixtureValue::Density); }
void F_SetRestitution(RValue& r, CInstance* s, CInstance*, int, RValue* a)
{
    SetFixtureValue(r, s, a, FixtureValue::Restitution);
}

// ---------------------------------------------------------------------------
// Joints

// One of a joint builtin's instances: -1 self, -2 other, an instance id,
// else the first instance of that object.
CInstance* JointInstance(int32_t value, CInstance* self, CInstance* other)
{
    if (value == -1) return self;
    if (value == -2) return other;
    // Instance ids begin at 100000 and smaller numbers are object indices, so 99999 is looked up
    // as an object and 100000 as an instance.
    if (value >= 100000) return Instance_FindById(value);
    const CObject* object = Object_Lookup(value);
    // An unknown object and one without instances both give null, which FindParties reports as an
    // instance not found. When there are several instances, only the first in the list is joined.
    if (object == nullptr || object->m_Instances.m_pFirst == nullptr) return nullptr;
    return object->m_Instances.m_pFirst->element;
}

// The checks every joint builtin makes, in order: first instance, second
// instance, both bodies, the world. The two bodies and the world, or false
// after the report.
struct JointParties {
    // Borrowed pointers, meant for use only after FindParties returned true; after a failure the
    // struct may be partly filled.
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
    CPhysicsWorld* world = nullptr;
};

bool FindParties(const char* name, CInstance* self, CInstance* other, RValue* args, JointParties* parties)
{
    // Argument 0 fills a and argument 1 fills b. A failure on the first ends the call before the
    // second is resolved, so only one report is made.
    for (int k = 0; k < 2; ++k) {
        const int32_t value = Arg_GetTarget(args, k);
        CInstance* instance = JointInstance(value, self, other);
        if (instance == nullptr) {
            const std::string text = "Unable to find instance: " + std::to_string(value);
            Report(text.c_str());
            return false;
        }
        (k == 0 ? parties->a : parties->b) = instance->m_pPhysicsBody;
    }
    // Read before the bodies are tested, because it decides which message a missing body gets.
    parties->world = RoomWorld();
    if (parties->a == nullptr || parties->b == nullptr || parties->a->m_pBody == nullptr ||
        parties->b->m_pBody == nullptr) {
        // With no world at all, the missing bodies are a consequence, so the world is named as the
        // cause. The builtin's name appears only in the body message.
        if (parties->world != nullptr) Report((std::string(name) + ": " + kNoJointBody).c_str());
        else Report(kNoWorld);
        return false;
    }
    // Reached when both instances have bodies but the current room has no world to put the joint
    // in.
    if (parties->world == nullptr) {
        Report(kNoWorld);
        return false;
    }
    return true;
}

void F_JointDistanceCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_distance_create", self, other, args, &p)) return;
    // FindParties used arguments 0 and 1, so the joint's own values start at 2. They are passed
    // unscaled, together with the world, to the creating function.
    SetReal(&result, PhysicsJoint_CreateDistance(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                                 Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetBool(args, 6)));
}

void F_JointRopeCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_rope_distance_create", self, other, args, &p)) return;
    SetReal(&result, PhysicsJoint_CreateRope(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                             Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6),
                                             Arg_GetBool(args, 7)));
}

void F_JointRevoluteCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_revolute_create", self, other, args, &p)) return;
    // Flags sit at 6, 9 and 10 among the numbers. Since bool and float convert to each other
    // silently, a swapped pair would still compile, so this order has to be checked by hand
    // against the declaration.
    SetReal(&result, PhysicsJoint_CreateRevolute(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                                 Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetBool(args, 6),
                                                 Arg_GetFloat(args, 7), Arg_GetFloat(args, 8), Arg_GetBool(args, 9),
                                                 Arg_GetBool(args, 10)));
}

void F_JointPrismaticCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_prismatic_create", self, other, args, &p)) return;
    // The longest argument list of the joints, indices 2 to 12, with flags at 8, 11 and 12. Its
    // table row must therefore ask for 13 arguments.
    SetReal(&result, PhysicsJoint_CreatePrismatic(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                                  Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6),
                                                  Arg_GetFloat(args, 7), Arg_GetBool(args, 8), Arg_GetFloat(args, 9),
                                                  Arg_GetFloat(args, 10), Arg_GetBool(args, 11),
                                                  Arg_GetBool(args, 12)));
}

void F_JointPulleyCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_pulley_create", self, other, args, &p)) return;
    // Arguments 2 to 10 are all numbers, so the compiler cannot catch two of them being exchanged;
    // only 11 is a flag.
    SetReal(&result, PhysicsJoint_CreatePulley(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                               Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6),
                                               Arg_GetFloat(args, 7), Arg_GetFloat(args, 8), Arg_GetFloat(args, 9),
                                               Arg_GetFloat(args, 10), Arg_GetBool(args, 11)));
}

void F_JointWheelCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_wheel_create", self, other, args, &p)) return;
    SetReal(&result, PhysicsJoint_CreateWheel(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                              Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetBool(args, 6),
                                              Arg_GetFloat(args, 7), Arg_GetFloat(args, 8), Arg_GetFloat(args, 9),
                                              Arg_GetFloat(args, 10), Arg_GetBool(args, 11)));
}

void F_JointGearCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_gear_create", self, other, args, &p)) return;
    // The two joints are looked up after the bodies and one at a time, so the first missing one
    // ends the call with a single report and the -1 set above.
    CPhysicsJoint* joint1 = NeedJoint(args, 2);
    if (joint1 == nullptr) return;
    CPhysicsJoint* joint2 = NeedJoint(args, 3);
    if (joint2 == nullptr) return;
    // A Box2D gear joint keeps pointers to the two joints it connects, so both have to outlive it.
    SetReal(&result, PhysicsJoint_CreateGear(p.world, p.a, p.b, joint1, joint2, Arg_GetFloat(args, 4)));
}

void F_JointWeldCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_weld_create", self, other, args, &p)) return;
    SetReal(&result, PhysicsJoint_CreateWeld(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                             Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6),
                                             Arg_GetBool(args, 7)));
}

void F_JointFrictionCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(&result, -1);
    JointParties p;
    if (!FindParties("physics_joint_friction_create", self, other, args, &p)) return;
    SetReal(&result, PhysicsJoint_CreateFriction(p.world, p.a, p.b, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                                 Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetBool(args, 6)));
}

void F_JointEnableMotor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsJoint* joint = NeedJoint(args, 0)) PhysicsJoint_EnableMotor(joint, Arg_GetBool(args, 1));
}

void F_JointGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // An unknown joint leaves the result as it was passed.
    if (CPhysicsJoint* joint = NeedJoint(args, 0)) SetReal(&result, PhysicsJoint_GetValue(joint, Arg_GetInt32(args, 1)));
}

void F_JointSetValue(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The selector in argument 1 is passed on unchecked; what it means is left to
    // PhysicsJoint_SetValue.
    if (CPhysicsJoint* joint = NeedJoint(args, 0))
        PhysicsJoint_SetValue(joint, Arg_GetInt32(args, 1), Arg_GetFloat(args, 2));
}

void F_JointDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The world is required first. The id is not checked with NeedJoint, so an unknown one makes
    // no report from this handler.
    if (NeedWorld() != nullptr) PhysicsJoint_Delete(Arg_GetInt32(args, 0));
}

// Each row gives the script name, the handler and the argument count. Handlers read args by fixed
// index without looking at the count they receive, so the number must be at least the highest
// index read plus one: the revolute joint reads up to 10 and lists 11.
const BuiltinRow kPhysicsRows[] = {
    {"physics_world_create", F_WorldCreate, 1},
    {"physics_world_gravity", F_WorldGravity, 2},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_WorldDrawDebug, 1},
    {"physics_pause_enable", F_PauseEnable, 1},
    {"physics_fixture_create", F_FixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_FixtureSetKinematic, 1},
    {"physics_fixture_set_awake", F_FixtureSetAwake, 2},
    {"physics_fixture_set_density", F_FixtureSetDensity, 2},
    {"physics_fixture_set_restitution", F_FixtureSetRestitution, 2},
    {"physics_fixture_set_friction", F_FixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_FixtureSetCollisionGroup, 2},
    {"physics_fixture_set_sensor", F_FixtureSetSensor, 2},
    {"physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2},
    {"physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2},
    {"physics_fixture_set_circle_shape", F_FixtureSetCircleShape, 2},
    {"physics_fixture_set_box_shape", F_FixtureSetBoxShape, 3},
    {"physics_fixture_set_edge_shape", F_FixtureSetEdgeShape, 5},
    {"physics_fixture_set_polygon_shape", F_FixtureSetPolygonShape, 1},
    {"physics_fixture_set_chain_shape", F_FixtureSetChainShape, 2},
    {"physics_fixture_add_point", F_FixtureAddPoint, 3},
    {"physics_fixture_bind", F_FixtureBind, 2},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4},
    {"physics_fixture_delete", F_FixtureDelete, 1},
    {"physics_apply_force", F_ApplyForce, 4},
    {"physics_apply_impulse", F_ApplyImpulse, 4},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1},
    {"physics_apply_local_force", F_ApplyLocalForce, 4},
    {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4},
    {"physics_apply_torque", F_ApplyTorque, 1},
    {"physics_mass_properties", F_MassProperties, 4},
    {"physics_draw_debug", F_DrawDebug, 0},
    {"physics_test_overlap", F_TestOverlap, 4},
    {"physics_remove_fixture", F_RemoveFixture, 2},
    {"physics_get_friction", F_GetFriction, 1},
    {"physics_get_density", F_GetDensity, 1},
    {"physics_get_restitution", F_GetRestitution, 1},
    {"physics_set_friction", F_SetFriction, 2},
    {"physics_set_density", F_SetDensity, 2},
    {"physics_set_restitution", F_SetRestitution, 2},
    {"physics_joint_distance_create", F_JointDistanceCreate, 7},
    {"physics_joint_rope_create", F_JointRopeCreate, 8},
    {"physics_joint_revolute_create", F_JointRevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_JointPrismaticCreate, 13},
    {"physics_joint_pulley_create", F_JointPulleyCreate, 12},
    {"physics_joint_wheel_create", F_JointWheelCreate, 12},
    {"physics_joint_gear_create", F_JointGearCreate, 5},
    {"physics_joint_weld_create", F_JointWeldCreate, 8},
    {"physics_joint_friction_create", F_JointFrictionCreate, 7, false},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2},
    {"physics_joint_get_value", F_JointGetValue, 2},
    {"physics_joint_set_value", F_JointSetValue, 3},
    {"physics_joint_delete", F_JointDelete, 1},
};
// Stops the build when a row is added or lost without this number being changed on purpose.
static_assert(std::size(kPhysicsRows) == 54);

} // namespace

void InitPhysicsFunctions()
{
    Code_Function_AddRows(kPhysicsRows);
    // The particle builtins have their own registration, chained here so that one call sets up all
    // of physics.
    InitPhysicsParticleFunctions();
}
