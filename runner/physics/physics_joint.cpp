/*
 * Creates, finds, changes and deletes Box2D joints for callers that know a joint by an integer id.
 * A create function checks its input, fills a Box2D definition and hands it to Make, which enters
 * a record in g_Physics.joints and puts the id in the library joint's user data, so either side
 * leads to the other. The b2World owns the library joint and the map owns the record, so the two
 * have to go together. Gears are linked both ways with the joints they rest on and must be
 * destroyed before them.
 */
#include "runner/physics/physics_joint.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>
#include <box2d/b2_gear_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "runner/physics/physics_object.h"
#include "runner/physics/physics_world.h"

namespace {

// Radians in one degree, as Box2D works in radians: 90 degrees become about 1.571.
constexpr float kDegrees = kPhysicsPi / 180.0f;

// The joint map's key for a library joint: its id, kept in its user data.
int32_t IdOf(const b2Joint* joint)
{
    // The user data holds the id itself as a number, not an address. The cast removes const just
    // to reach the accessor; nothing is written.
    return static_cast<int32_t>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// Box2D does not simulate sleeping bodies, so a changed joint would show no effect until something
// else woke them.
void Wake(b2Body* a, b2Body* b)
{
    a->SetAwake(true);
    b->SetAwake(true);
}

// What every kind needs before Box2D makes it: two bodies of the world,
// not one body twice, and a world outside its step. The world point in
// metres of a script's pixels.
bool MayJoin(const CPhysicsWorld* world, const CPhysicsObject* a, const CPhysicsObject* b)
{
    // The null tests come first because the later checks read the bodies and the world.
    if (world == nullptr || a == nullptr || b == nullptr || a->m_pBody == nullptr || b->m_pBody == nullptr) return false;
    // Box2D refuses to create joints while it is stepping and returns null, which Make would store
    // in the record.
    if (!PhysicsChecks::Unlocked(world)) return false;
    // A joint from a body to itself is reported, and the create functions then answer -1.
    return Physics_Check(a->m_pBody != b->m_pBody, L"def->bodyA != def->bodyB");
}

// Room pixels times metres per pixel: at a scale of 0.1, the point (320, 240) becomes (32, 24).
b2Vec2 Metres(const CPhysicsWorld* world, float x, float y) { return b2Vec2(x * world->m_scale, y * world->m_scale); }

// Makes the joint from its definition (bodies and collide flag set here)
// and enters its record; the new id.
CPhysicsJoint* Make(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2JointDef* def, PhysicsJointKind kind,
                    bool collide)
{
    // Creating a joint does not wake its bodies in Box2D, so it is done here.
    Wake(a->m_pBody, b->m_pBody);
    auto record = std::make_unique<CPhysicsJoint>();
    record->m_pWorld = world;
    // The id is needed before the library joint exists, because it travels in the definition's
    // user data. The counter rises with every joint made, so a deleted joint's id is not handed
    // out again by counting on.
    record->m_id = ++g_Physics.lastJointId;
    record->m_kind = kind;
    def->bodyA = a->m_pBody;
    def->bodyB = b->m_pBody;
    // Replaces the definition's own default, which is true for pulleys and false for the other
    // kinds.
    def->collideConnected = collide;
    def->userData.pointer = static_cast<uintptr_t>(record->m_id);
    // Box2D copies what it needs from the definition, so the callers can keep theirs on the stack.
    record->m_pJoint = world->m_world.CreateJoint(def);
    // The plain pointer is taken before the move, which leaves record empty. It stays valid until
    // the map entry is erased.
    CPhysicsJoint* made = record.get();
    g_Physics.joints[made->m_id] = std::move(record);
    return made;
}

// The stiffness and damping of a spring of that frequency and damping
// ratio between the joint's bodies; linear for distance and wheel joints,
// angular for welds. A distance joint of frequency 0 is rigid at its
// length; with a frequency it is free from the slop up.
void ApplySpring(CPhysicsJoint* record)
{
    // Needs a live library joint, since the masses are read from its bodies; the create functions
    // therefore call this after Make. Kinds other than the three below are left alone.
    b2Joint* joint = record->m_pJoint;
    float stiffness = 0.0f, damping = 0.0f;
    switch (record->m_kind) {
    case PhysicsJointKind::Distance: {
        auto* d = static_cast<b2DistanceJoint*>(joint);
        // Box2D derives both values from the reduced mass m and w = 2 * pi * frequency: the
        // stiffness is m * w * w and the damping 2 * m * ratio * w. Two bodies of 2 kg give m = 1,
        // so 1 Hz at ratio 0.5 gives about 39.5 and 6.28. Frequency 0 makes both 0, whatever the
        // ratio.
        b2LinearStiffness(stiffness, damping, record->m_frequency, record->m_dampingRatio, joint->GetBodyA(),
                          joint->GetBodyB());
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        if (record->m_frequency > 0.0f) {
            // The maximum is raised first because Box2D clamps a new minimum to the current
            // maximum.
            d->SetMaxLength(FLT_MAX);
            d->SetMinLength(b2_linearSlop);
        } else {
            const float length = d->GetLength();
            // Opening the range first lets the length move either way. From a rigid 2 m to 3 m,
            // setting the minimum straight away would clamp it to 2; this way the limits go to no
            // maximum, then at least 3, then exactly 3.
            d->SetMaxLength(FLT_MAX);
            d->SetMinLength(length);
            d->SetMaxLength(length);
        }
        break;
    }
    case PhysicsJointKind::Wheel: {
        auto* w = static_cast<b2WheelJoint*>(joint);
        // The spring works along the wheel's axis; there are no length limits to adjust as there
        // are for a distance joint.
        b2LinearStiffness(stiffness, damping, record->m_frequency, record->m_dampingRatio, joint->GetBodyA(),
                          joint->GetBodyB());
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    case PhysicsJointKind::Weld: {
        auto* w = static_cast<b2WeldJoint*>(joint);
        // The angular form uses the bodies' moments of inertia instead of their masses. With a
        // stiffness of 0, Box2D holds the weld's angle rigidly.
        b2AngularStiffness(stiffness, damping, record->m_frequency, record->m_dampingRatio, joint->GetBodyA(),
                           joint->GetBodyB());
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    default: break;
    }
}

// Box2D refuses limits whose lower is above the upper.
bool LimitsInOrder(float lower, float upper) { return Physics_Check(lower <= upper, L"lower <= upper"); }

// Destroys the library joint and drops the record, with the gears built
// on it before it.
void Destroy(CPhysicsJoint* record)
{
    // The list is moved out first because deleting a gear erases the gear's id from this joint's
    // m_gears, which would upset a loop running over that same vector.
    const std::vector<int32_t> gears = std::move(record->m_gears);
    // A gear keeps pointers to its two joints, so it must go while they still exist. This goes one
    // level deep, as CreateGear does not accept a gear as one of its joints.
    for (int32_t gear : gears) PhysicsJoint_Delete(gear);
    // A gear takes its id off both joints it rests on, so that deleting them later does not look
    // for it.
    if (record->m_kind == PhysicsJointKind::Gear)
        for (int32_t id : record->m_gearJoints)
            if (CPhysicsJoint* joint = PhysicsJointMap_Find(id)) std::erase(joint->m_gears, record->m_id);
    // Both pointers are copied out because erasing the map entry frees the record.
    b2Joint* joint = record->m_pJoint;
    CPhysicsWorld* world = record->m_pWorld;
    g_Physics.joints.erase(record->m_id);
    // Box2D does not call the destruction listener for a joint destroyed directly, so SayGoodbye
    // does not run for this one and the erase above is what removes the record.
    if (joint != nullptr && world != nullptr) world->m_world.DestroyJoint(joint);
}

} // namespace

// Called by Box2D for a joint it is about to destroy along with a body. The library joint must not
// be destroyed here, as Box2D does that itself once this returns.
void CPhysicsDestructionListener::SayGoodbye(b2Joint* joint)
{
    // Box2D destroys this joint with its body; the record goes with it (a
    // body's joints and their gears are normally deleted before the body).
    if (CPhysicsJoint* record = PhysicsJointMap_FindByJoint(joint)) {
        record->m_pJoint = nullptr;
        for (int32_t id : record->m_gearJoints)
            if (CPhysicsJoint* on = PhysicsJointMap_Find(id)) std::erase(on->m_gears, record->m_id);
        g_Physics.joints.erase(record->m_id);
    }
}

// ---------------------------------------------------------------------------
// Creation

int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                    float x2, float y2, bool collide)
{
    // A refused input answers -1 before anything is made, as in the other create functions.
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(x1, y1, x2, y2)) return -1;
    const b2Vec2 anchorA = Metres(world, x1, y1), anchorB = Metres(world, x2, y2);
    b2DistanceJointDef def;
    // Anchors are stored in each body's own frame, so they follow the body as it moves and turns.
    def.localAnchorA = a->m_pBody->GetLocalPoint(anchorA);
    def.localAnchorB = b->m_pBody->GetLocalPoint(anchorB);
    // Rigid at the anchors' distance: frequency 0.
    def.length = (anchorB - anchorA).Length();
    // Equal limits make the joint rigid; the definition's defaults would leave it free from 0 up.
    // Anchors at (100, 100) and (130, 140) are 50 pixels apart, so 5 m at a scale of 0.1.
    def.minLength = def.length;
    def.maxLength = def.length;
    return Make(world, a, b, &def, PhysicsJointKind::Distance, collide)->m_id;
}

// Built from Box2D's distance joint but recorded under its own kind, so the spring settings and
// the length selectors of distance joints do not apply to it.
int32_t PhysicsJoint_CreateRope(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                float x2, float y2, float maxLength, bool collide)
{
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(x1, y1, x2, y2) || !PhysicsChecks::Finite(maxLength))
        return -1;
    b2DistanceJointDef def;
    def.localAnchorA = a->m_pBody->GetLocalPoint(Metres(world, x1, y1));
    def.localAnchorB = b->m_pBody->GetLocalPoint(Metres(world, x2, y2));
    // Slack up to its length, no spring.
    def.maxLength = maxLength * world->m_scale;
    // At a scale of 0.1, a maxLength of 100 pixels gives a rope of 10 m.
    def.length = def.maxLength;
    // The smallest length Box2D allows, so the bodies may come together freely and the joint pulls
    // just when the rope is taut.
    def.minLength = b2_linearSlop;
    def.stiffness = 0.0f;
    return Make(world, a, b, &def, PhysicsJointKind::Rope, collide)->m_id;
}

int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float lowerDegrees, float upperDegrees, bool limit, float maxMotorTorque,
                                    float motorSpeed, bool motor, bool collide)
{
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(x, y, lowerDegrees, upperDegrees) ||
        !PhysicsChecks::Finite(maxMotorTorque, motorSpeed))
        return -1;
    // One world point is expressed in both bodies' frames, so the joint starts without any error
    // to correct.
    const b2Vec2 anchor = Metres(world, x, y);
    b2RevoluteJointDef def;
    def.localAnchorA = a->m_pBody->GetLocalPoint(anchor);
    def.localAnchorB = b->m_pBody->GetLocalPoint(anchor);
    // The bodies' present relative angle becomes the joint's zero, and the limits count from
    // there. With A at 10 degrees and B at 30, the reference is 20 degrees and the joint angle
    // starts at 0.
    def.referenceAngle = b->m_pBody->GetAngle() - a->m_pBody->GetAngle();
    // Box2D takes limits out of order here but refuses them later: they are
    // reported and kept.
    def.lowerAngle = lowerDegrees * kDegrees;
    def.upperAngle = upperDegrees * kDegrees;
    // Called for its report alone; the result is dropped and the joint is made either way.
    LimitsInOrder(def.lowerAngle, def.upperAngle);
    def.enableLimit = limit;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    return Make(world, a, b, &def, PhysicsJointKind::Revolute, collide)->m_id;
}

int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                     float axisX, float axisY, float lower, float upper, bool limit,
                                     float maxMotorForce, float motorSpeed, bool motor, bool collide)
{
    // All numbers are checked up front, as one NaN in a definition would spread to the positions
    // of both bodies.
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(x, y, axisX, axisY) || !PhysicsChecks::Finite(lower, upper) ||
        !PhysicsChecks::Finite(maxMotorForce, motorSpeed))
        return -1;
    const b2Vec2 anchor = Metres(world, x, y);
    b2PrismaticJointDef def;
    // Both anchors start at the same world point, so the translation is 0 at creation and the
    // limits are measured from there.
    def.localAnchorA = a->m_pBody->GetLocalPoint(anchor);
    def.localAnchorB = b->m_pBody->GetLocalPoint(anchor);
    // A direction: turned into A's frame, not scaled.
    def.localAxisA = a->m_pBody->GetLocalVector(b2Vec2(axisX, axisY));
    // A slider does not let the bodies turn against each other; this keeps the relative angle they
    // have now.
    def.referenceAngle = b->m_pBody->GetAngle() - a->m_pBody->GetAngle();
    // As for revolute joints, Box2D takes limits out of order here but
    // refuses them later: they are reported and kept.
    def.lowerTranslation = lower * world->m_scale;
    // The limits are distances along the axis, so unlike angles they are scaled: -50 to 100 pixels
    // become -5 to 10 m at a scale of 0.1. The axis needs no unit length, since Box2D normalises
    // it.
    def.upperTranslation = upper * world->m_scale;
    LimitsInOrder(def.lowerTranslation, def.upperTranslation);
    def.enableLimit = limit;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    return Make(world, a, b, &def, PhysicsJointKind::Prismatic, collide)->m_id;
}

int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float groundX1,
                                  float groundY1, float groundX2, float groundY2, float localX1, float localY1,
                                  float localX2, float localY2, float ratio, bool collide)
{
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(groundX1, groundY1, groundX2, groundY2) ||
        !PhysicsChecks::Finite(localX1, localY1, localX2, localY2) || !PhysicsChecks::Finite(ratio))
        return -1;
    // A ratio of 0 Box2D cannot take at all; a small or negative one it
    // takes once reported.
    if (!Physics_Check(ratio > b2_epsilon, L"ratio > b2_epsilon") && ratio == 0.0f) return -1;
    b2PulleyJointDef def;
    // The ground points are fixed in the world and come in room pixels. The body anchors below are
    // handed over as given, in the bodies' own frames.
    def.groundAnchorA = Metres(world, groundX1, groundY1);
    def.groundAnchorB = Metres(world, groundX2, groundY2);
    def.localAnchorA.Set(localX1, localY1);
    def.localAnchorB.Set(localX2, localY2);
    // Measured from the bodies' present places, so the pulley starts at rest. Box2D then keeps
    // lengthA + ratio * lengthB constant: with 4 m, 3 m and ratio 2 the sum is 10, so when A's
    // side grows to 6 m, B's side shrinks to 2 m.
    def.lengthA = (a->m_pBody->GetWorldPoint(def.localAnchorA) - def.groundAnchorA).Length();
    def.lengthB = (b->m_pBody->GetWorldPoint(def.localAnchorB) - def.groundAnchorB).Length();
    def.ratio = ratio;
    return Make(world, a, b, &def, PhysicsJointKind::Pulley, collide)->m_id;
}

int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                 float axisX, float axisY, bool motor, float maxMotorTorque, float motorSpeed,
                                 float frequency, float dampingRatio, bool collide)
{
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(x, y, axisX, axisY) ||
        !PhysicsChecks::Finite(maxMotorTorque, motorSpeed, frequency, dampingRatio))
        return -1;
    const b2Vec2 anchor = Metres(world, x, y);
    b2WheelJointDef def;
    def.localAnchorA = a->m_pBody->GetLocalPoint(anchor);
    def.localAnchorB = b->m_pBody->GetLocalPoint(anchor);
    // The axis is fixed in A's frame, so the direction of travel turns with A, the body that
    // carries the wheel.
    def.localAxisA = a->m_pBody->GetLocalVector(b2Vec2(axisX, axisY));
    // The wheel's travel has no limit.
    def.enableLimit = false;
    def.enableMotor = motor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    CPhysicsJoint* record = Make(world, a, b, &def, PhysicsJointKind::Wheel, collide);
    // Box2D keeps just the resulting stiffness and damping, so the record remembers the frequency
    // and ratio. GetValue answers from them and ApplySpring works from them again after a change.
    record->m_frequency = frequency;
    record->m_dampingRatio = dampingRatio;
    ApplySpring(record);
    return record->m_id;
}

int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                float referenceDegrees, float frequency, float dampingRatio, bool collide)
{
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(x, y, referenceDegrees) ||
        !PhysicsChecks::Finite(frequency, dampingRatio))
        return -1;
    const b2Vec2 anchor = Metres(world, x, y);
    b2WeldJointDef def;
    def.localAnchorA = a->m_pBody->GetLocalPoint(anchor);
    def.localAnchorB = b->m_pBody->GetLocalPoint(anchor);
    // Degrees clockwise on the screen, as image angles.
    def.referenceAngle = -referenceDegrees * kDegrees;
    CPhysicsJoint* record = Make(world, a, b, &def, PhysicsJointKind::Weld, collide);
    // Set before ApplySpring, which reads them from the record. A frequency of 0 leaves the weld
    // rigid.
    record->m_frequency = frequency;
    record->m_dampingRatio = dampingRatio;
    ApplySpring(record);
    return record->m_id;
}

int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float maxForce, float maxTorque, bool collide)
{
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(x, y, maxForce, maxTorque)) return -1;
    const b2Vec2 anchor = Metres(world, x, y);
    b2FrictionJointDef def;
    def.localAnchorA = a->m_pBody->GetLocalPoint(anchor);
    def.localAnchorB = b->m_pBody->GetLocalPoint(anchor);
    // The largest force and torque the joint may use to slow the bodies' relative motion; with
    // both at 0 it has no effect.
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    return Make(world, a, b, &def, PhysicsJointKind::Friction, collide)->m_id;
}

int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                CPhysicsJoint* joint2, float ratio)
{
    // Box2D builds gears from revolute and prismatic joints alone, so other kinds are turned away
    // here. The same test refuses joints of another world or without a library joint.
    auto geared = [world](const CPhysicsJoint* j) {
        return j != nullptr && j->m_pJoint != nullptr && j->m_pWorld == world &&
               (j->m_kind == PhysicsJointKind::Revolute || j->m_kind == PhysicsJointKind::Prismatic);
    };
    if (!geared(joint1) || !geared(joint2)) return -1;
    if (!MayJoin(world, a, b) || !PhysicsChecks::Finite(ratio)) return -1;
    b2GearJointDef def;
    def.joint1 = joint1->m_pJoint;
    def.joint2 = joint2->m_pJoint;
    def.ratio = ratio;
    CPhysicsJoint* record = Make(world, a, b, &def, PhysicsJointKind::Gear, false);
    // The links go both ways: the gear's record names its two joints, and each of them lists the
    // gear. Destroy relies on both directions.
    record->m_gearJoints[0] = joint1->m_id;
    record->m_gearJoints[1] = joint2->m_id;
    joint1->m_gears.push_back(record->m_id);
    // When one joint is given twice, the gear is entered in its list once.
    if (joint2 != joint1) joint2->m_gears.push_back(record->m_id);
    return record->m_id;
}

// ---------------------------------------------------------------------------
// The map

CPhysicsJoint* PhysicsJointMap_Find(int32_t id)
{
    // An unknown id gives null. The pointer found is borrowed from the map and is dead once that
    // joint is deleted, so callers should keep the id rather than the pointer.
    const auto found = g_Physics.joints.find(id);
    return found != g_Physics.joints.end() ? found->second.get() : nullptr;
}

CPhysicsJoint* PhysicsJointMap_FindByJoint(const b2Joint* joint)
{
    if (joint == nullptr) return nullptr;
    CPhysicsJoint* record = PhysicsJointMap_Find(IdOf(joint));
    // The id alone is not proof: the record must point back to this same joint. That rules out a
    // joint whose user data was not set by Make.
    return record != nullptr && record->m_pJoint == joint ? record : nullptr;
}

bool PhysicsJoint_Delete(int32_t id)
{
    CPhysicsJoint* record = PhysicsJointMap_Find(id);
    // An unknown id or a world in the middle of its step answers false and changes nothing.
    if (record == nullptr || !PhysicsChecks::Unlocked(record->m_pWorld)) return false;
    Destroy(record);
    return true;
}

void PhysicsJoint_DeleteAllOn(b2Body* body)
{
    // Deleting one joint may take others of the list (its gears): the ids
    // first, then each that is still there.
    std::vector<int32_t> ids;
    // Ids are collected because they can be looked up again, while an edge pointer would dangle
    // once its joint is gone. With a hinge 4 and a gear 7 built on it, deleting 4 also takes 7,
    // and the later search for 7 finds nothing.
    for (b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next) ids.push_back(IdOf(edge->joint));
    for (int32_t id : ids)
        if (CPhysicsJoint* record = PhysicsJointMap_Find(id)) Destroy(record);
}

void PhysicsJoint_ForgetWorld(const CPhysicsWorld* world)
{
    // Drops the records without touching the library joints, so it suits a world whose joints go
    // with it. No gear links need mending, as a gear and its joints belong to the same world and
    // leave together.
    std::erase_if(g_Physics.joints, [world](const auto& entry) { return entry.second->m_pWorld == world; });
}

// ---------------------------------------------------------------------------
// Motors and selectors

void PhysicsJoint_EnableMotor(CPhysicsJoint* record, bool enable)
{
    // The record must still have its library joint, which is used without a test.
    b2Joint* joint = record->m_pJoint;
    switch (record->m_kind) {
    case PhysicsJointKind::Revolute:
        // Box2D wakes the bodies just when the flag changes; this wakes them even when it is set
        // to the value it already has.
        Wake(joint->GetBodyA(), joint->GetBodyB());
        static_cast<b2RevoluteJoint*>(joint)->EnableMotor(enable);
        break;
    case PhysicsJointKind::Prismatic:
        Wake(joint->GetBodyA(), joint->GetBodyB());
        static_cast<b2PrismaticJoint*>(joint)->EnableMotor(enable);
        break;
    case PhysicsJointKind::Wheel:
        Wake(joint->GetBodyA(), joint->GetBodyB());
        static_cast<b2WheelJoint*>(joint)->EnableMotor(enable);
        break;
    // The other kinds have no motor, so the request is ignored.
    default: break;
    }
}

float PhysicsJoint_GetValue(const CPhysicsJoint* record, int32_t selector)
{
    b2Joint* joint = record->m_pJoint;
    const float scale = record->m_pWorld->m_scale;
    // Forces and torques over one step of the world's update speed.
    const int32_t speed = record->m_pWorld->m_updateSpeed;
    const float perStep = speed > 0 ? 1.0f / static_cast<float>(speed) : 0.0f;
    const PhysicsJointKind kind = record->m_kind;
    switch (selector) {
    // These selectors work for every kind and return at once; the rest go on to the switch by
    // kind. Positions are divided by the scale to become pixels again: 5 m is 50 pixels at a scale
    // of 0.1.
    case kJointAnchor1X: return joint->GetAnchorA().x / scale;
    case kJointAnchor1Y: return joint->GetAnchorA().y / scale;
    case kJointAnchor2X: return joint->GetAnchorB().x / scale;
    case kJointAnchor2Y: return joint->GetAnchorB().y / scale;
    case kJointReactionForceX: return joint->GetReactionForce(perStep).x;
    case kJointReactionForceY: return joint->GetReactionForce(perStep).y;
    case kJointReactionTorque: return joint->GetReactionTorque(perStep);
    default: break;
    }
    // A selector that does not fit the joint's kind answers 0, which cannot be told from a real
    // value of 0.
    switch (kind) {
    case PhysicsJointKind::Revolute: {
        const auto* r = static_cast<const b2RevoluteJoint*>(joint);
        switch (selector) {
        case kJointMotorSpeed: return r->GetMotorSpeed();
        case kJointAngle: return r->GetJointAngle();
        case kJointMotorTorque: return r->GetMotorTorque(perStep);
        case kJointMaxMotorTorque: return r->GetMaxMotorTorque();
        // The limits are held in radians and given back in degrees, undoing the conversion made
        // when they were set.
        case kJointLowerAngle: return r->GetLowerLimit() * 180.0f / kPhysicsPi;
        case kJointUpperAngle: return r->GetUpperLimit() * 180.0f / kPhysicsPi;
        case kJointLimitEnabled: return r->IsLimitEnabled() ? 1.0f : 0.0f;
        default: return 0.0f;
        }
    }
    case PhysicsJointKind::Prismatic: {
        const auto* p = static_cast<const b2PrismaticJoint*>(joint);
        switch (selector) {
        case kJointMotorSpeed: return p->GetMotorSpeed();
        case kJointTranslation: return p->GetJointTranslation() / scale;
        case kJointSpeed: return p->GetJointSpeed();
        case kJointMotorForce: return p->GetMotorForce(perStep);
        case kJointMaxMotorForce: return p->GetMaxMotorForce();
        default: return 0.0f;
        }
    }
    case PhysicsJointKind::Wheel: {
        const auto* w = static_cast<const b2WheelJoint*>(joint);
        switch (selector) {
        case kJointMotorSpeed: return w->GetMotorSpeed();
        case kJointMotorTorque: return w->GetMotorTorque(perStep);
        case kJointMaxMotorTorque: return w->GetMaxMotorTorque();
        case kJointTranslation: return w->GetJointTranslation() / scale;
        case kJointSpeed: return w->GetJointAngularSpeed();
        // Read from the record, since the library joint holds the derived damping and stiffness
        // instead.
        case kJointDampingRatio: return record->m_dampingRatio;
        case kJointFrequency: return record->m_frequency;
        default: return 0.0f;
        }
    }
    case PhysicsJointKind::Distance:
        switch (selector) {
        case kJointLength1: return static_cast<const b2DistanceJoint*>(joint)->GetLength() / scale;
        case kJointDampingRatio: return record->m_dampingRatio;
        case kJointFrequency: return record->m_frequency;
        default: return 0.0f;
        }
    case PhysicsJointKind::Weld:
        switch (selector) {
        case kJointAngle: return static_cast<const b2WeldJoint*>(joint)->GetReferenceAngle();
        case kJointDampingRatio: return record->m_dampingRatio;
        case kJointFrequency: return record->m_frequency;
        default: return 0.0f;
        }
    case PhysicsJointKind::Pulley:
        switch (selector) {
        // Box2D returns the lengths the pulley was created with here, not the present distances to
        // the ground points.
        case kJointLength1: return static_cast<const b2PulleyJoint*>(joint)->GetLengthA() / scale;
        case kJointLength2: return static_cast<const b2PulleyJoint*>(joint)->GetLengthB() / scale;
        default: return 0.0f;
        }
    case PhysicsJointKind::Rope:
        // The rope's length is the upper limit of the distance joint beneath it.
        return selector == kJointRopeLength ? static_cast<const b2DistanceJoint*>(joint)->GetMaxLength() / scale : 0.0f;
    case PhysicsJointKind::Friction:
        if (selector == kJointMaxTorque) return static_cast<const b2FrictionJoint*>(joint)->GetMaxTorque();
        if (selector == kJointMaxForce) return static_cast<const b2FrictionJoint*>(joint)->GetMaxForce();
        return 0.0f;
    // Gears end up here: beyond the selectors common to all kinds they have nothing to report.
    default: return 0.0f;
    }
}

void PhysicsJoint_SetValue(CPhysicsJoint* record, int32_t selector, float value)
{
    // As in PhysicsJoint_EnableMotor, the record must still have its library joint.
    b2Joint* joint = record->m_pJoint;
    const PhysicsJointKind kind = record->m_kind;
    // A value that is not a number would spread through the solver (the
    // friction limits check their own).
    if (selector != kJointMaxTorque && selector != kJointMaxForce && !PhysicsChecks::Finite(value)) return;
    switch (selector) {
    case kJointMotorSpeed:
        if (kind == PhysicsJointKind::Revolute) {
            // Done in this function so that resting bodies react to the new speed even if Box2D
            // sees no change in it.
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2RevoluteJoint*>(joint)->SetMotorSpeed(value);
        } else if (kind == PhysicsJointKind::Prismatic) {
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2PrismaticJoint*>(joint)->SetMotorSpeed(value);
        } else if (kind == PhysicsJointKind::Wheel) {
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2WheelJoint*>(joint)->SetMotorSpeed(value);
        }
        break;
    // Revolute and wheel motors turn and so are limited by a torque; the prismatic motor pushes
    // and has a force limit under its own selector.
    case kJointMaxMotorTorque:
        if (kind == PhysicsJointKind::Revolute) {
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2RevoluteJoint*>(joint)->SetMaxMotorTorque(value);
        } else if (kind == PhysicsJointKind::Wheel) {
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2WheelJoint*>(joint)->SetMaxMotorTorque(value);
        }
        break;
    case kJointMaxMotorForce:
        if (kind == PhysicsJointKind::Prismatic) {
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2PrismaticJoint*>(joint)->SetMaxMotorForce(value);
        }
        break;
    case kJointLength1:
        if (kind == PhysicsJointKind::Distance) {
            // Metres as given; a rigid joint keeps its limits at the length.
            static_cast<b2DistanceJoint*>(joint)->SetLength(value);
            // Setting the length does not move the limits, so a joint of frequency 0 would go on
            // being held at its old length without this.
            ApplySpring(record);
        }
        break;
    case kJointDampingRatio:
    case kJointFrequency:
        if (kind == PhysicsJointKind::Distance || kind == PhysicsJointKind::Wheel || kind == PhysicsJointKind::Weld) {
            (selector == kJointFrequency ? record->m_frequency : record->m_dampingRatio) = value;
            // Stiffness and damping are worked out together from both stored values, so a change
            // to either needs the whole calculation. A new damping ratio on a joint of frequency 0
            // is stored but has no effect until a frequency is set.
            ApplySpring(record);
        }
        break;
    case kJointLowerAngle:
    case kJointUpperAngle:
        if (kind == PhysicsJointKind::Revolute) {
            auto* r = static_cast<b2RevoluteJoint*>(joint);
            // One limit is replaced and the other is read back from the joint, because Box2D sets
            // them as a pair.
            const float lower = selector == kJointLowerAngle ? value * kDegrees : r->GetLowerLimit();
            const float upper = selector == kJointUpperAngle ? value * kDegrees : r->GetUpperLimit();
            // Out of order, the pair is reported and the joint keeps its old limits. To move from
            // -45..45 to 60..90, the upper limit must be set first, since a lower limit of 60 is
            // above 45.
            if (LimitsInOrder(lower, upper)) r->SetLimits(lower, upper);
        }
        break;
    case kJointLimitEnabled:
        // Box2D wakes the bodies and clears the limit's impulse when the
        // flag changes.
        if (kind == PhysicsJointKind::Revolute) static_cast<b2RevoluteJoint*>(joint)->EnableLimit(value > 0.5f);
        break;
    case kJointRopeLength:
        if (kind == PhysicsJointKind::Rope) {
            auto* rope = static_cast<b2DistanceJoint*>(joint);
            // The rest length and the upper limit move together. The lower limit stays at the
            // slop, so the rope can still go slack.
            rope->SetLength(value);
            rope->SetMaxLength(value);
        }
        break;
    case kJointMaxTorque:
        // Box2D asserts this condition itself, so a bad value must be stopped before the call. A
        // negative, infinite or NaN value is reported and the old limit stays.
        if (kind == PhysicsJointKind::Friction && Physics_Check(std::isfinite(value) && value >= 0.0f, L"b2IsValid(torque) && torque >= 0.0f"))
            static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(value);
        break;
    case kJointMaxForce:
        if (kind == PhysicsJointKind::Friction && Physics_Check(std::isfinite(value) && value >= 0.0f, L"b2IsValid(force) && force >= 0.0f"))
            static_cast<b2FrictionJoint*>(joint)->SetMaxForce(value);
        break;
    // Selectors for measured values, such as anchors, reaction forces and joint angles, cannot be
    // set and are ignored.
    default: break;
    }
}
