#pragma once
// A room's physics world: its scale, its update speed and its gravity.
//
// interim: the least of a physics world, what rooms make, copy and free;
// replaced by the physics subsystem's world over Box2D (`CPhysicsWorld`
// with bodies, fixtures, joints and its step).

#include <cstdint>

class CPhysicsWorld {
public:
    CPhysicsWorld(float pixelsPerMetre, int32_t updateSpeed)
        : m_pixelsPerMetre(pixelsPerMetre), m_updateSpeed(updateSpeed)
    {
    }

    void SetGravity(float x, float y)
    {
        m_gravityX = x;
        m_gravityY = y;
    }
    void CopyFrom(const CPhysicsWorld& source) { *this = source; }

    float m_pixelsPerMetre;
    int32_t m_updateSpeed;
    float m_gravityX = 0.0f, m_gravityY = 0.0f;
};
