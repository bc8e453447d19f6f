// The physics world's answers to the folders below it: the phy_* built-in
// variables of an instance (its body, read and moved in room pixels and
// degrees; the current contact's points), and the hooks through which rooms
// make their worlds and instances their bodies.

#include <cmath>
#include <cstdint>

#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/objects/physics_hooks.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/physics/physics_object.h"
#include "runner/physics/physics_world.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"

namespace {

using namespace builtin;

// Null means there is no current room or the room has no physics world, and callers treat both the
// same. The pointer is borrowed, as the room keeps ownership.
const CPhysicsWorld* RoomWorld() { return CurrentRoom != nullptr ? CurrentRoom->m_pPhysicsWorld.get() : nullptr; }

// Releases whatever the result held and still returns true, so a read with nothing to report
// counts as handled; callers return its result directly.
bool Undefined(RValue* out)
{
    RValue_Release(out);
    return true;
}

// Per-step speeds count the frames of a second as the world's step does.
float FrameRate() { return static_cast<float>(Room_FrameRate()); }

// Works from the contact rather than from a body of the instance, and takes its scale from the
// room's world, so without that world even the point count is not delivered.
bool GetCollision(PhysicsVariable variable, CInstance* self, int32_t index, RValue* out)
{
    const CPhysicsWorld* world = RoomWorld();
    if (world == nullptr) return Undefined(out);
    if (variable == PhysicsVariable::CollisionPoints) {
        SetReal(out, PhysicsContact_CountPoints(self));
        return true;
    }
    // A read without an array index means the first point, index 0.
    b2Vec2 point, normal;
    // Outside the contact, or past its points, no value is delivered.
    if (!PhysicsContact_Point(self, index == ARRAY_INDEX_NONE ? 0 : index, &point, &normal)) return true;
    switch (variable) {
    // Contact points are in metres and the scale is metres per pixel, so dividing gives pixels: at
    // a scale of 0.1, an x of 3.2 reads as 32. The normal below is a direction and is not scaled.
    case PhysicsVariable::CollisionX: SetReal(out, point.x / world->m_scale); break;
    case PhysicsVariable::CollisionY: SetReal(out, point.y / world->m_scale); break;
    case PhysicsVariable::ColNormalX: SetReal(out, normal.x); break;
    // Only ColNormalY gets here: the point count returned earlier, and GetVariable passes on just
    // the five contact variables.
    default: SetReal(out, normal.y); break;
    }
    return true;
}

bool GetVariable(PhysicsVariable variable, CInstance* self, int32_t index, RValue* out)
{
    switch (variable) {
    // Contact variables branch off before the body check below, so an instance without a body can
    // still read them.
    case PhysicsVariable::CollisionPoints:
    case PhysicsVariable::CollisionX:
    case PhysicsVariable::CollisionY:
    case PhysicsVariable::ColNormalX:
    case PhysicsVariable::ColNormalY: return GetCollision(variable, self, index, out);
    default: break;
    }
    const CPhysicsObject* object = self->m_pPhysicsBody;
    if (object == nullptr || object->m_pBody == nullptr) return Undefined(out);
    const b2Body* body = object->m_pBody;
    // The scale of the world that holds the body, while the check that follows asks about the
    // current room's world; the two are looked up separately.
    const float scale = object->m_pWorld->m_scale;
    // Reads in pixels need the room's world as well.
    const bool inPixels = RoomWorld() != nullptr;
    const b2Vec2& velocity = body->GetLinearVelocity();
    double value = 0.0;
    switch (variable) {
    // Box2D angles are radians and do not wrap: a quarter turn reads as 90, two full turns as 720.
    case PhysicsVariable::Rotation: value = body->GetAngle() * 180.0f / kPhysicsPi; break;
    case PhysicsVariable::PositionX:
        if (!inPixels) return Undefined(out);
        value = body->GetPosition().x / scale;
        break;
    case PhysicsVariable::PositionY:
        if (!inPixels) return Undefined(out);
        value = body->GetPosition().y / scale;
        break;
    case PhysicsVariable::AngularVelocity: value = body->GetAngularVelocity() * 180.0f / kPhysicsPi; break;
    case PhysicsVariable::LinearVelocityX:
        if (!inPixels) return Undefined(out);
        value = velocity.x / scale;
        break;
    case PhysicsVariable::LinearVelocityY:
        if (!inPixels) return Undefined(out);
        value = velocity.y / scale;
        break;
    // Linear velocity is in pixels a second, speed in pixels a frame. At a scale of 0.1 and 60
    // frames a second, 6 m/s is a linear velocity of 60 and a speed of 1.
    case PhysicsVariable::SpeedX:
        if (!inPixels) return Undefined(out);
        value = velocity.x / scale / FrameRate();
        break;
    case PhysicsVariable::SpeedY:
        if (!inPixels) return Undefined(out);
        value = velocity.y / scale / FrameRate();
        break;
    // The length of the per-frame velocity, so it has no sign: components of 3 and -4 read as 5.
    case PhysicsVariable::Speed: {
        if (!inPixels) return Undefined(out);
        const float fps = FrameRate();
        const float x = velocity.x / scale / fps, y = velocity.y / scale / fps;
        value = std::sqrt(x * x + y * y);
        break;
    }
    case PhysicsVariable::AngularDamping: value = body->GetAngularDamping(); break;
    case PhysicsVariable::LinearDamping: value = body->GetLinearDamping(); break;
    case PhysicsVariable::Bullet: value = body->IsBullet() ? 1 : 0; break;
    case PhysicsVariable::FixedRotation: value = body->IsFixedRotation() ? 1 : 0; break;
    case PhysicsVariable::Active: value = body->IsEnabled() ? 1 : 0; break;
    case PhysicsVariable::Mass: value = body->GetMass(); break;
    // Box2D gives the inertia about the body's origin, not about its centre of mass.
    case PhysicsVariable::Inertia: value = body->GetInertia(); break;
    // The centre of mass, which differs from the position when the fixtures are not balanced
    // around the body's origin.
    case PhysicsVariable::ComX:
        if (!inPixels) return Undefined(out);
        value = body->GetWorldCenter().x / scale;
        break;
    case PhysicsVariable::ComY:
        if (!inPixels) return Undefined(out);
        value = body->GetWorldCenter().y / scale;
        break;
    // A static body reads 0 both here and for Kinematic.
    case PhysicsVariable::Dynamic: value = body->GetType() == b2_dynamicBody ? 1 : 0; break;
    case PhysicsVariable::Kinematic: value = body->GetType() == b2_kinematicBody ? 1 : 0; break;
    case PhysicsVariable::Sleeping: value = body->IsAwake() ? 0 : 1; break;
    case PhysicsVariable::PositionXPrevious:
        if (!inPixels) return Undefined(out);
        value = object->m_previousX / scale;
        break;
    case PhysicsVariable::PositionYPrevious:
        if (!inPixels) return Undefined(out);
        value = object->m_previousY / scale;
        break;
    default: return Undefined(out);
    }
    SetReal(out, value);
    return true;
}

// Returns false when the variable cannot be set. The room's world is checked first, then the body,
// and the value is converted only after both.
bool SetVariable(PhysicsVariable variable, CInstance* self, int32_t, RValue* value)
{
    switch (variable) {
    // These six take pixels and are refused without a room world, matching their reads; the others
    // need only a body.
    case PhysicsVariable::PositionX:
    case PhysicsVariable::PositionY:
    case PhysicsVariable::LinearVelocityX:
    case PhysicsVariable::LinearVelocityY:
    case PhysicsVariable::SpeedX:
    case PhysicsVariable::SpeedY:
        if (RoomWorld() == nullptr) {
            ZVError("Can not set any physics properties as physics has not been in this room.");
            return false;
        }
        break;
    default: break;
    }
    CPhysicsObject* object = self->m_pPhysicsBody;
    if (object == nullptr || object->m_pBody == nullptr) {
        // The definition is looked up only to name the object in the message, and either it or its
        // name may be null.
        const CObject* definition = Object_Lookup(self->m_ObjectIndex);
        ZVError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                definition != nullptr && definition->m_pName != nullptr ? definition->m_pName : "<undefined>");
        return false;
    }
    b2Body* body = object->m_pBody;
    const float scale = object->m_pWorld->m_scale;
    const float f = ToFloat(value);
    // Position and velocity are set as pairs, so the axis not being written is passed back as it
    // was. Setting x to 50 at a scale of 0.1 gives SetPosition 5 and the old y.
    const b2Vec2 position = body->GetPosition();
    const b2Vec2 velocity = body->GetLinearVelocity();
    switch (variable) {
    case PhysicsVariable::Rotation: object->SetRotation(f * kPhysicsPi / 180.0f); break;
    case PhysicsVariable::PositionX: object->SetPosition(f * scale, position.y); break;
    case PhysicsVariable::PositionY: object->SetPosition(position.x, f * scale); break;
    case PhysicsVariable::AngularVelocity: object->SetAngularVelocity(f * kPhysicsPi / 180.0f); break;
    case PhysicsVariable::LinearVelocityX: object->SetLinearVelocity(f * scale, velocity.y); break;
    case PhysicsVariable::LinearVelocityY: object->SetLinearVelocity(velocity.x, f * scale); break;
    // The reverse of the read: 1 pixel a frame at a scale of 0.1 and 60 frames a second becomes 6
    // m/s.
    case PhysicsVariable::SpeedX: object->SetLinearVelocity(f * scale * FrameRate(), velocity.y); break;
    case PhysicsVariable::SpeedY: object->SetLinearVelocity(velocity.x, f * scale * FrameRate()); break;
    // Box2D takes any damping once a body exists; one that is not a number
    // would spread to the velocities, and is not stored.
    case PhysicsVariable::AngularDamping:
        if (PhysicsChecks::Finite(f)) body->SetAngularDamping(f);
        break;
    case PhysicsVariable::LinearDamping:
        if (PhysicsChecks::Finite(f)) body->SetLinearDamping(f);
        break;
    // Switches are on only above 0.5, so exactly 0.5 is off, and so is a value that is not a
    // number.
    case PhysicsVariable::Bullet: body->SetBullet(RealOf(value) > 0.5); break;
    case PhysicsVariable::FixedRotation: object->SetFixedRotation(RealOf(value) > 0.5); break;
    case PhysicsVariable::Active:
        // Box2D forbids enabling or disabling a body while its world is stepping, since that adds
        // or removes the body's collision proxies. When the check fails the write is skipped, but
        // true is still returned.
        if (PhysicsChecks::Unlocked(object->m_pWorld)) body->SetEnabled(RealOf(value) > 0.5);
        break;
    // Variables that can only be read, such as Speed, Mass and Sleeping, end here with no message.
    default: return false;
    }
    return true;
}

} // namespace

void Physics_InstallHooks()
{
    g_PhysicsHooks.createWorld = [](float scale, int32_t updateSpeed, float gravityX, float gravityY) {
        // The caller receives an owning raw pointer; freeWorld below is the matching release.
        auto* world = new CPhysicsWorld(scale, updateSpeed);
        world->SetGravity(gravityX, gravityY);
        return world;
    };
    g_PhysicsHooks.copyWorld = [](const CPhysicsWorld& source) {
        // Scale and update speed are fixed through the constructor before CopyFrom runs on the new
        // world.
        auto* world = new CPhysicsWorld(source.m_scale, source.m_updateSpeed);
        world->CopyFrom(source);
        return world;
    };
    // The delete happens here, where the full type is known, so the destructor runs even for
    // callers that only have a forward declaration. Null is harmless.
    g_PhysicsHooks.freeWorld = [](CPhysicsWorld* world) { delete world; };
    g_PhysicsHooks.createBody = PhysicsObject_CreateForInstance;
    g_PhysicsHooks.destroyBody = PhysicsObject_DestroyForInstance;
    // Both functions are local to this file, so these pointers are how other files reach them.
    g_PhysicsHooks.getVariable = GetVariable;
    g_PhysicsHooks.setVariable = SetVariable;
}
