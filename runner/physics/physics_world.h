#pragma once
// A room's physics world over Box2D: the conversion between room pixels and
// metres (scale: metres per pixel), the sub-steps of each frame, the contact
// records that become Collision events between instances, and the 32
// collision categories that decide which objects collide at all (only
// objects with a Collision event between them do).
//
// Box2D's filter carries 16-bit category and mask words; the categories
// need 32, so each fixture's words live in the runner's record of the
// fixture (its user data) and the world's contact filter tests them.

#include <box2d/b2_collision.h>
#include <box2d/b2_math.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/physics/physics_particles.h"

class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsWorld;
struct PhysicsFixture;
class CPhysicsDebugRender;
class IBuffer;
class CPhysicsDestructionListener;

constexpr int32_t kPhysicsCategoryCount = 32;
constexpr int32_t kPhysicsManifoldsPerContact = 8;
constexpr int32_t kPhysicsIterations = 10;
// What one frame's update does at most, whatever the game set: sub-steps
// (an update speed far above the frame rate asks for millions) and the
// solver's velocity and position iterations of each. Beyond them a frame
// takes only the first sub-steps, each of the length asked, so that the
// world runs slower instead of the frame never ending.
constexpr int64_t kPhysicsMaxSubSteps = 1000;
constexpr int32_t kPhysicsMaxIterations = 100;
// Image angles (degrees, clockwise on the screen) become body angles
// (radians) with this single-precision pi: a = -image_angle * pi / 180.
constexpr float kPhysicsPi = 3.1415927f;

// One collision category: the object that holds it (-1: free), its bit and
// the bits of the categories it collides with.
struct PhysicsCategory {
    int32_t objectIndex = -1;
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

// A manifold in world terms, in metres: its normal and its two points.
struct PhysicsWorldManifold {
    b2Vec2 normal;
    b2Vec2 point1;
    b2Vec2 point2;
};

// One recording of a pair: the library's manifold and its world terms.
struct PhysicsContactManifold {
    b2Manifold manifold;
    PhysicsWorldManifold world;
};

// One pair of fixtures that touched during the last update, with a manifold
// for each time the pair was recorded (a solved sub-step, or the start of a
// sensor's overlap), 8 at most. Most pairs are recorded once an update: the
// first manifold lives in the record, the next 7 in a block of the world's
// that the record takes at its second (CPhysicsWorld::ManifoldOf).
struct PhysicsContactRecord {
    int32_t manifoldCount = 0;
    int32_t moreManifolds = -1;  // first of the record's block, -1 for none
    // Null once the fixture was removed or its body destroyed.
    PhysicsFixture* fixtureA = nullptr;
    PhysicsFixture* fixtureB = nullptr;
    PhysicsContactManifold first;
};

// Records what Box2D reports inside a step: every solved contact, and the
// start of a sensor's overlap (sensors are never solved).
class CRunnerContactListener final : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_pWorld(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* m_pWorld;
};

// Box2D's filter rule over the runner's 32-bit words: a shared non-zero
// group decides by its sign, otherwise each fixture's mask must hold the
// other's category.
class CRunnerContactFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};

class CPhysicsWorld final : private PhysicsParticleListener {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Takes the other world's update speed, iterations, scale and gravity;
    // nothing else (no bodies, categories or contacts).
    void CopyFrom(const CPhysicsWorld& other);
    // Unpaused, no current contact, empty particle group slots, the contact
    // listener, filter, destruction listener and debug drawer in place,
    // every category free.
    void AttachListeners();
    // Metres per second squared; a non-zero gravity wakes every dynamic
    // body.
    void SetGravity(float x, float y);
    b2Vec2 GetGravity() const { return m_world.GetGravity(); }

    // One frame (PhysicsWorldUpdate).
    void Update(int32_t frameRate, bool anyInstanceOnPath);
    // Path following of the current room's instances on paths; static and
    // kinematic bodies follow their instances.
    void FollowPaths();
    // Body positions and angles into their instances.
    void WriteBackInstances();
    // Collision events for the recorded pairs, the last recorded first.
    void DispatchCollisions();

    // The category slot of an object, or -1 when it has no collision
    // partner or no slot is left.
    int32_t CategoryForObject(int32_t objectIndex);
    int32_t AssignCategory(int32_t holder);
    // Every bound fixture's filter words from its body's category slot.
    void RefreshFilters();

    // Binds a fixture definition to the instance: its first bind makes the
    // instance's body. The per-instance fixture id, or -1.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);

    // Records a contact (from inside the step).
    void AddContact(b2Contact* contact);
    // Manifold k (0 to the record's count - 1) of a record.
    const PhysicsContactManifold& ManifoldOf(const PhysicsContactRecord& record, int32_t k) const
    {
        return k == 0 ? record.first : m_moreManifolds[static_cast<size_t>(record.moreManifolds + k - 1)];
    }
    // Every waiting record and the current contact forget the fixtures of
    // the record (a fixture removed) or of the body (a body destroyed).
    void ForgetFixture(const PhysicsFixture* fixture);
    void ForgetFixturesOf(const CPhysicsObject* object);

    // The physics objects of this world (each body's runner record).
    void Register(CPhysicsObject* object);
    void Unregister(CPhysicsObject* object);
    CPhysicsObject* FirstObject() const { return m_pObjects; }

    // The contact stack: records 0 to m_contactCount - 1 wait; it only
    // grows, and is reused from update to update.
    std::vector<PhysicsContactRecord> m_contacts;
    int32_t m_contactCount = 0;
    // The record whose Collision events are being performed, else null.
    PhysicsContactRecord* m_pCurrentContact = nullptr;
    // What the next particle group is made of, assembled by the group
    // builtins; it stays for the group after.
    PhysicsParticleGroupDef m_particleGroupDef;
    // The groups the builtins handed out, by slot (the group id); a slot
    // is null once its group was joined into another or deleted, or went
    // when its particles did.
    std::vector<CPhysicsParticleGroup*> m_particleGroups;
    // Box2D draws the world for debugging through it; its flags are 0
    // except while it draws.
    std::unique_ptr<CPhysicsDebugRender> m_pDebugRender;
    int32_t m_updateSpeed;
    int32_t m_iterations = kPhysicsIterations;
    float m_scale;
    bool m_paused = false;
    PhysicsCategory m_categories[kPhysicsCategoryCount];

    // Physics particles, in room units where the builtins give them
    // (positions, lengths and velocities in pixels, angles in degrees).
    // Changes are refused while the library world steps.
    int32_t CreateParticle(uint32_t flags, float x, float y, float xv, float yv, int32_t colour, float alpha,
                           int32_t category);
    // The zombie flag on the particle; an index outside the particles is
    // ignored.
    void DeleteParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    // At most 8 points are used; fewer than 3 are reported through the
    // assertion hook and delete nothing.
    void DeleteParticlesInPolygon(const b2Vec2* points, int32_t count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    // Every particle of the category (all for 0).
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float xv, float yv,
                            float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    // A half size of exactly 0 is taken as 1 pixel.
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The new group's slot, or -1 when no group was made.
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t slotA, int32_t slotB);
    void DeleteParticleGroup(int32_t slot);
    // The first free slot, growing the slots to (length * 3 + 3) / 2.
    int32_t AllocParticleGroupSlot();
    // The group of a slot, or null for an empty or invalid one.
    CPhysicsParticleGroup* ParticleGroup(int32_t slot) const;
    float GetParticleRadius() const { return m_particles.m_diameter * 0.5f / m_scale; }
    void SetParticleRadius(float radius);
    void SetParticleDensity(float density);
    // The particle data records of particles first to last - 1 into the
    // buffer at its position, which is set back afterwards.
    void WriteParticleData(IBuffer* buffer, int64_t dataFlags, int32_t first, int32_t last);
    // Particles drawn with a sprite frame in the Draw event: their flags 0
    // or sharing a bit with the type mask, of the category (any for 0).
    void DrawParticles(int64_t typeMask, int32_t category, int32_t sprite, int32_t subimage);
    // As DrawParticles, scaled, turned (radians) and in one colour.
    void DrawParticlesExt(int64_t typeMask, int32_t category, int32_t sprite, int32_t subimage, float xscale,
                          float yscale, float angle, int32_t colour, float alpha);

private:
    // A group the particles let go of: its slots are emptied.
    void SayGoodbye(CPhysicsParticleGroup* group) override;

    // The record of a pair during this update, -1 when it has none.
    int32_t FindRecord(const PhysicsFixture* a, const PhysicsFixture* b) const;
    void RememberRecord(const PhysicsFixture* a, const PhysicsFixture* b, int32_t record);
    void GrowPairTable();
    // Empties the pair table for an update's records.
    void ClearPairTable();

    // Declared before the library world, which they outlive.
    std::unique_ptr<CRunnerContactListener> m_pListener;
    std::unique_ptr<CPhysicsDestructionListener> m_pDestructionListener;
    CRunnerContactFilter m_filter;
    // The blocks of records' second to eighth manifolds, for this update.
    std::vector<PhysicsContactManifold> m_moreManifolds;
    // Where each pair's record is, for this update: open addressing on a
    // hash of the two fixtures, at most a quarter full; a slot holds the
    // record's index + 1 in its low 24 bits (0: empty) and 8 more bits of
    // the hash, so that a slot of another pair is seldom taken for this
    // one's. Small, so that it stays in the cache while a step records.
    std::vector<uint32_t> m_pairSlots;
    size_t m_pairSlotsUsed = 0;  // the slots to clear for the next update
    // A slot's mask changed since the filters were last refreshed.
    bool m_filtersChanged = false;
    CPhysicsObject* m_pObjects = nullptr;

public:
    b2World m_world;
    // Stepped after each of the library world's steps; it dies before the
    // library world it queries.
    CPhysicsParticleSystem m_particles{&m_world};
};

// The current room's physics step of one frame: sub-steps at the world's
// update speed for a frame at the given rate (nothing for a rate of 0 or
// less), path following first when an instance of the room is on a path.
void PhysicsWorldUpdate(int32_t frameRate, bool anyInstanceOnPath);

// The contact points of the current contact that involve the instance (0
// outside a contact, or for an instance not in it).
int32_t PhysicsContact_CountPoints(const CInstance* instance);
// Contact point i of the current contact for the instance, in metres, and
// the normal of the manifold that holds it; false when there is no such
// point.
bool PhysicsContact_Point(const CInstance* instance, int32_t index, b2Vec2* point, b2Vec2* normal);

// Where the physics library's checks report: with assertions on ("-debug",
// or "Debug" in the options), a failed check is shown as a non-fatal error
// ("%ls %s": the check's text); otherwise nothing is shown. The library
// goes on either way, as the runner's checks decide.
void PhysicsAssertHook(bool condition, const wchar_t* text);
// Reports a failed check through the hook; the condition.
bool Physics_Check(bool condition, const wchar_t* text);

// Puts the physics world's answers in force for rooms, instances and the
// built-in variables (g_PhysicsHooks).
void Physics_InstallHooks();
