#pragma once
// Liquid-like particles that move with a physics world: Box2D 2.4 has no
// particle system, so this is the world's own. Particles live in parallel
// buffers (flags, position, velocity, colour, user data) indexed from 0;
// groups own contiguous index ranges, and every operation that removes or
// moves particles keeps them contiguous.
//
// Each world step the particles feel gravity (times their gravity scale),
// push their neighbours apart (pressure, found through a grid of cells one
// diameter wide) and damp the speed at which they approach each other,
// touch the world's fixtures (pressure and damping against bodies, pushing
// dynamic ones) and never pass through a fixture's surface. Wall particles
// stay where they are; viscous, powder and colour-mixing particles act on
// their neighbours as their flags say. Spring, elastic and tensile
// particles and the solid and rigid group flags are kept and read back but
// not simulated.
//
// Flag values are the ones games use: zombie 1 << 1 (removed at the next
// step), wall 1 << 2, spring 1 << 3, elastic 1 << 4, viscous 1 << 5, powder
// 1 << 6, tensile 1 << 7, colour mixing 1 << 8; group flags solid 1,
// rigid 2.
//
// Units are the world's: metres, seconds, kilograms.

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_math.h>
#include <box2d/b2_polygon_shape.h>

#include <cstdint>
#include <memory>
#include <vector>

class b2Body;
class b2Fixture;
class b2Shape;
class b2World;

enum : uint32_t {
    kParticleZombie = 1u << 1,
    kParticleWall = 1u << 2,
    kParticleSpring = 1u << 3,
    kParticleElastic = 1u << 4,
    kParticleViscous = 1u << 5,
    kParticlePowder = 1u << 6,
    kParticleTensile = 1u << 7,
    kParticleColourMixing = 1u << 8,
};
enum : uint32_t { kParticleGroupSolid = 1u, kParticleGroupRigid = 2u };

struct PhysicsParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct PhysicsParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    PhysicsParticleColour colour;
    intptr_t userData = 0;
};

enum class PhysicsParticleShape : int32_t { None, Circle, Box, Polygon };

// What the next group is made of. The shape is the last one set: a circle,
// a box, or a polygon of up to 8 points added one by one.
struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    PhysicsParticleColour colour;
    float strength = 1.0f;
    PhysicsParticleShape shape = PhysicsParticleShape::None;
    b2CircleShape circle;
    b2PolygonShape box;
    std::vector<b2Vec2> points;  // the polygon's, at most 8
    bool destroyAutomatically = true;
    intptr_t userData = 0;
};

class CPhysicsParticleSystem;

class CPhysicsParticleGroup {
public:
    int32_t GetParticleCount() const { return m_last - m_first; }
    // Mass, inertia, centre and velocities of the group's particles now.
    void UpdateStatistics(const CPhysicsParticleSystem& system);

    int32_t m_first = 0, m_last = 0;  // the index range [first, last)
    uint32_t m_groupFlags = 0;
    float m_strength = 1.0f;
    bool m_destroyAutomatically = true;
    intptr_t m_userData = 0;
    // Where the group was made (kept: the group is not moved as a body).
    b2Transform m_transform;
    float m_mass = 0.0f, m_inertia = 0.0f, m_angularVelocity = 0.0f;
    b2Vec2 m_center{0.0f, 0.0f}, m_linearVelocity{0.0f, 0.0f};
};

// Told when the system destroys a group of its own accord (its particles
// all gone), so that no holder keeps using it.
class PhysicsParticleListener {
public:
    virtual void SayGoodbye(CPhysicsParticleGroup* group) = 0;

protected:
    ~PhysicsParticleListener() = default;
};

class CPhysicsParticleSystem {
public:
    explicit CPhysicsParticleSystem(b2World* world) : m_pWorld(world) {}
    CPhysicsParticleSystem(const CPhysicsParticleSystem&) = delete;
    CPhysicsParticleSystem& operator=(const CPhysicsParticleSystem&) = delete;
    ~CPhysicsParticleSystem();

    int32_t GetCount() const { return static_cast<int32_t>(m_flags.size()); }
    // The new particle's index; -1 while the count is at the maximum (0:
    // no maximum).
    int32_t CreateParticle(const PhysicsParticleDef& def);
    // Marks the particles whose centres the shape holds as zombies; how
    // many.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
    // A group of the definition's particles, on a lattice of the particle
    // stride filling the shape (in the definition's place), as many as the
    // maximum count leaves room for; null when the lattice would be
    // unreasonably large.
    CPhysicsParticleGroup* CreateParticleGroup(const PhysicsParticleGroupDef& def, const b2Shape& shape);
    // Moves b's particles to follow a's and destroys b.
    void JoinParticleGroups(CPhysicsParticleGroup* a, CPhysicsParticleGroup* b);
    void DestroyParticlesInGroup(const CPhysicsParticleGroup* group);
    // Groups in the order they were made.
    const std::vector<std::unique_ptr<CPhysicsParticleGroup>>& Groups() const { return m_groups; }
    void SetListener(PhysicsParticleListener* listener) { m_pListener = listener; }

    // One step of dt seconds, after the world's own.
    void Step(float dt);
    // The pairs of particles in touch that the last step found.
    size_t GetContactCount() const { return m_contacts.size(); }

    float GetParticleStride() const { return 0.75f * m_diameter; }
    float GetParticleMass() const
    {
        const float stride = GetParticleStride();
        return m_density * stride * stride;
    }
    float GetParticleInvMass() const
    {
        // 1 / (0.75^2 * d^2 * density)
        return 1.7777777f * m_inverseDensity * m_inverseDiameter * m_inverseDiameter;
    }

    // The particle buffers, one entry a particle.
    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position;
    std::vector<b2Vec2> m_velocity;
    std::vector<PhysicsParticleColour> m_colour;
    std::vector<intptr_t> m_userData;

    // Parameters. The maximum count is written directly and may fall below
    // the count: the particles stay, new ones are refused.
    int32_t m_maxCount = 0;
    float m_diameter = 1.0f, m_inverseDiameter = 1.0f, m_squaredDiameter = 1.0f;
    float m_density = 1.0f, m_inverseDensity = 1.0f;
    float m_dampingStrength = 1.0f;
    float m_gravityScale = 1.0f;
    float m_pressureStrength = 0.05f;
    float m_viscousStrength = 0.25f;
    float m_powderStrength = 0.5f;
    float m_colourMixingStrength = 0.5f;

private:
    struct Contact {
        int32_t a, b;
        float weight;
        b2Vec2 normal;  // from a towards b
        uint32_t flags;  // both particles' flags, or-ed
    };
    struct BodyContact {
        int32_t index;
        b2Body* body;
        float weight;
        float mass;
        b2Vec2 normal;  // from the particle into the body
    };
    struct Candidate {
        b2Fixture* fixture;
        int32_t child;
        int32_t index;
    };

    // Removes zombies, keeping the order and the groups' ranges, then
    // destroys every emptied group.
    void SolveZombie();
    void DestroyGroup(CPhysicsParticleGroup* group, bool notify);
    void BuildGrid();
    // Also sums each particle's contact weights into m_weight, zeroed before.
    void FindContacts();
    void FindBodyContacts();
    template <typename F>
    void ForEachInBox(const b2AABB& box, F f) const;
    // f pushes b along the normal and a against it.
    void Exchange(const Contact& c, b2Vec2 f);
    void SolvePressure(float dt);
    void SolveDamping(float dt);
    void SolveViscous();
    void SolvePowder(float dt);
    void SolveColourMixing();
    void SolveCollision(float dt);
    // Moves the range [first, last) to start at dest (dest outside it),
    // shifting what lies between, in every buffer and group range.
    void MoveRange(int32_t first, int32_t last, int32_t dest);

    b2World* m_pWorld;
    PhysicsParticleListener* m_pListener = nullptr;
    std::vector<std::unique_ptr<CPhysicsParticleGroup>> m_groups;

    // Scratch of a step, kept from step to step.
    std::vector<float> m_weight;
    std::vector<float> m_accumulation;
    std::vector<int32_t> m_cellX, m_cellY;
    // What the neighbour search reads of a particle, kept in bucket order:
    // a bucket's candidates lie side by side instead of one fetch from each
    // buffer apiece.
    struct GridEntry {
        int32_t cellX, cellY;
        int32_t index;
        uint32_t flags;
        b2Vec2 position;
    };
    // The bucket of a cell, or the always empty bucket past the table
    // where none can hold it.
    uint32_t BucketOf(int32_t cx, int32_t cy) const;
    // The buckets: where the box of the occupied cells is small enough, one
    // per cell of it, row by row, so that neighbouring cells' buckets lie
    // together; otherwise a hash of the cell.
    std::vector<uint32_t> m_bucketStart;  // table size + 2 (the last bucket empty)
    std::vector<GridEntry> m_grid;        // the particles by bucket
    std::vector<uint32_t> m_bucketOf;
    uint32_t m_bucketMask = 0;
    uint32_t m_bucketCount = 0;
    bool m_gridDense = false;
    int32_t m_gridMinX = 0, m_gridMinY = 0;
    int64_t m_gridSpanX = 0, m_gridSpanY = 0;
    std::vector<Contact> m_contacts;
    std::vector<BodyContact> m_bodyContacts;
    std::vector<Candidate> m_candidates;
    std::vector<int32_t> m_remap;
    std::vector<b2Fixture*> m_fixtures;
};
