#pragma once
// What instances, rooms and the built-in variables ask of the physics world,
// which lies above them: a room's world made, copied and freed, an
// instance's body made and destroyed, and the phy_* variables read and
// written. The physics subsystem installs the answers with the runner's
// other hooks (Physics_InstallHooks); until it has, no room has a world and
// no instance a body.

#include <cstdint>

class CInstance;
class CRoom;
class CPhysicsWorld;
struct RValue;

// The phy_* built-in variables, in their registration order.
enum class PhysicsVariable : int32_t {
    Rotation,
    PositionX,
    PositionY,
    AngularVelocity,
    LinearVelocityX,
    LinearVelocityY,
    SpeedX,
    SpeedY,
    AngularDamping,
    LinearDamping,
    Bullet,
    FixedRotation,
    Active,
    Mass,
    Inertia,
    ComX,
    ComY,
    Speed,
    Dynamic,
    Kinematic,
    Sleeping,
    PositionXPrevious,
    PositionYPrevious,
    CollisionPoints,
    CollisionX,
    CollisionY,
    ColNormalX,
    ColNormalY,
};

struct PhysicsHooks {
    // A room's new world with its scale (metres per pixel), update speed and
    // gravity.
    CPhysicsWorld* (*createWorld)(float scale, int32_t updateSpeed, float gravityX, float gravityY) = nullptr;
    // A new world like the source (a duplicated room's).
    CPhysicsWorld* (*copyWorld)(const CPhysicsWorld& source) = nullptr;
    void (*freeWorld)(CPhysicsWorld* world) = nullptr;
    // Gives the instance its body in the room's world when its object uses
    // physics (CInstance::CreatePhysicsBody).
    void (*createBody)(CInstance* instance, CRoom* room) = nullptr;
    // Destroys the instance's body and clears its pointer.
    void (*destroyBody)(CInstance* instance) = nullptr;
    // A phy_* variable of the instance, as the built-in variable table's
    // getters and setters answer.
    bool (*getVariable)(PhysicsVariable variable, CInstance* self, int32_t index, RValue* out) = nullptr;
    bool (*setVariable)(PhysicsVariable variable, CInstance* self, int32_t index, RValue* value) = nullptr;
};
extern PhysicsHooks g_PhysicsHooks;
