#pragma once
// Joints between the bodies of two instances, named by a runner-wide id
// (the first of a run is 1; ids are never given twice), read and changed
// through selectors. The library joints belong to their world; the runner
// keeps a record of each in the physics record's joint map.
//
// Box2D differences kept here:
// - the rope: Box2D 2.4 has none; a rope is a distance joint of minimum
//   length the linear slop and maximum the rope's length, without a
//   spring, and its record keeps the rope's kind for the selectors and
//   the drawing;
// - springs: distance, wheel and weld joints take a stiffness and a
//   damping; the record keeps the frequency and damping ratio scripts
//   give, and turns them into those whenever they change (a distance
//   joint of frequency 0 is rigid: its minimum and maximum are its
//   length);
// - checks: what a script can make Box2D assert is checked first and
//   reported through PhysicsAssertHook; a refused value leaves the joint
//   as it was, and a joint of a body with itself is not made;
// - gears: a gear lives on its two joints, so it goes first whenever one
//   of them goes.

#include <box2d/b2_joint.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <vector>

class CPhysicsObject;
class CPhysicsWorld;

// Joint kinds as the selectors number them.
enum class PhysicsJointKind : int32_t {
    Revolute = 1,
    Prismatic = 2,
    Distance = 3,
    Pulley = 4,
    Gear = 6,
    Wheel = 7,
    Weld = 8,
    Friction = 9,
    Rope = 10,
};

// The selectors of physics_joint_get_value and physics_joint_set_value.
enum PhysicsJointSelector : int32_t {
    kJointAnchor1X = 0,
    kJointAnchor1Y = 1,
    kJointAnchor2X = 2,
    kJointAnchor2Y = 3,
    kJointReactionForceX = 4,
    kJointReactionForceY = 5,
    kJointReactionTorque = 6,
    kJointMotorSpeed = 7,
    kJointAngle = 8,
    kJointMotorTorque = 9,
    kJointMaxMotorTorque = 10,
    kJointTranslation = 11,
    kJointSpeed = 12,
    kJointMotorForce = 13,
    kJointMaxMotorForce = 14,
    kJointLength1 = 15,
    kJointLength2 = 16,
    kJointDampingRatio = 17,
    kJointFrequency = 18,
    // Reached by number only.
    kJointLowerAngle = 19,
    kJointUpperAngle = 20,
    kJointLimitEnabled = 21,
    kJointRopeLength = 22,
    kJointMaxTorque = 23,
    kJointMaxForce = 24,
};

class CPhysicsJoint {
public:
    CPhysicsWorld* m_pWorld = nullptr;
    b2Joint* m_pJoint = nullptr;  // owned by the world's library world
    int32_t m_id = 0;
    PhysicsJointKind m_kind = PhysicsJointKind::Distance;
    // Distance, wheel and weld joints: what scripts set, turned into the
    // library's stiffness and damping.
    float m_frequency = 0.0f;
    float m_dampingRatio = 0.0f;
    // The gears built on this joint, and a gear's two joints, by id.
    std::vector<int32_t> m_gears;
    int32_t m_gearJoints[2] = {0, 0};
};

// Tells the joint map when Box2D destroys joints with their body.
class CPhysicsDestructionListener final : public b2DestructionListener {
public:
    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture*) override {}
};

// Creation: pixels and degrees as scripts give them; the new joint's id,
// or -1 when it is not made. Each wakes both bodies.
int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                    float x2, float y2, bool collide);
int32_t PhysicsJoint_CreateRope(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                float x2, float y2, float maxLength, bool collide);
int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float lowerDegrees, float upperDegrees, bool limit, float maxMotorTorque,
                                    float motorSpeed, bool motor, bool collide);
int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                     float axisX, float axisY, float lower, float upper, bool limit,
                                     float maxMotorForce, float motorSpeed, bool motor, bool collide);
// Ground anchors in pixels; the bodies' anchors in metres, as given.
int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float groundX1,
                                  float groundY1, float groundX2, float groundY2, float localX1, float localY1,
                                  float localX2, float localY2, float ratio, bool collide);
int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                 float axisX, float axisY, bool motor, float maxMotorTorque, float motorSpeed,
                                 float frequency, float dampingRatio, bool collide);
int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                float referenceDegrees, float frequency, float dampingRatio, bool collide);
int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float maxForce, float maxTorque, bool collide);
// Two revolute or prismatic joints of the world, else -1.
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                CPhysicsJoint* joint2, float ratio);

CPhysicsJoint* PhysicsJointMap_Find(int32_t id);
CPhysicsJoint* PhysicsJointMap_FindByJoint(const b2Joint* joint);

// Destroys the joint (its gears first) and forgets its id; false when the
// id names no joint.
bool PhysicsJoint_Delete(int32_t id);
// Every joint on the body, with their gears, before the body goes.
void PhysicsJoint_DeleteAllOn(b2Body* body);
// The records of a world's joints, which go with the library world.
void PhysicsJoint_ForgetWorld(const CPhysicsWorld* world);

// Revolute, prismatic and wheel joints: wakes both bodies and sets the
// motor; other kinds are left alone.
void PhysicsJoint_EnableMotor(CPhysicsJoint* joint, bool enable);
// A selector that does not apply to the joint's kind reads 0, and writing
// it changes nothing.
float PhysicsJoint_GetValue(const CPhysicsJoint* joint, int32_t selector);
void PhysicsJoint_SetValue(CPhysicsJoint* joint, int32_t selector, float value);
