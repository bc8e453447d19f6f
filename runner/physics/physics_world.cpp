/*
 * Steps a Box2D world once per frame, copies the results into the instances and turns the contacts
 * met on the way into Collision events. Update drives it: paths first, then the sub-steps, during
 * which the listener feeds AddContact, then WriteBackInstances, and last DispatchCollisions, so
 * that events see the positions after the step. Contact records and the pair table that finds them
 * are shared between these stages and reused by the next update. Category slots, handed out per
 * object, supply the filter words that decide which fixtures meet.
 */
#include "runner/physics/physics_world.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "runner/objects/collision_tree.h"
#include "runner/world/events.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/physics/physics_debug_render.h"
#include "runner/physics/physics_joint.h"
#include "runner/physics/physics_object.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"

namespace {

// End of Path runs while no room change or game end is pending, or for a
// persistent instance, or in a persistent room.
bool EventsMayRun(const CInstance* instance)
{
    return GameStateCode == GAME_STATE_RUNNING || instance->m_bPersistent ||
           (CurrentRoom != nullptr && CurrentRoom->m_persistent);
}

// Mixes two fixture addresses into a slot of the pair table.
inline size_t PairHash(const PhysicsFixture* a, const PhysicsFixture* b)
{
    // The mix treats a and b differently, so (a, b) and (b, a) hash apart. FindRecord and
    // RememberRecord therefore put the lower address first before they call it.
    uint64_t h = reinterpret_cast<uintptr_t>(a) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<uintptr_t>(b) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    // Folds high bits into the low ones, which choose the slot in the table.
    h ^= h >> 29;
    return static_cast<size_t>(h);
}

} // namespace

// ---------------------------------------------------------------------------
// The listener and the filter

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    // Solid pairs are left to PostSolve; recording them here as well would give their first
    // sub-step two manifolds.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_pWorld->AddContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    // A pair solved in three sub-steps arrives here three times, and AddContact gathers the three
    // as manifolds of one record.
    m_pWorld->AddContact(contact);
}

bool CRunnerContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    const b2Filter& filterA = fixtureA->GetFilterData();
    const b2Filter& filterB = fixtureB->GetFilterData();
    // Two fixtures of group -1 pass each other and two of group 2 collide, whatever their masks.
    // Groups 1 and 2 differ, so that pair falls through to the category test.
    if (filterA.groupIndex == filterB.groupIndex && filterA.groupIndex != 0) return filterA.groupIndex > 0;
    const PhysicsFixture* a = PhysicsFixture_Of(fixtureA);
    const PhysicsFixture* b = PhysicsFixture_Of(fixtureB);
    // A fixture without a runner record has no 32-bit words, so the library's own 16-bit rule
    // decides.
    if (a == nullptr || b == nullptr) return b2ContactFilter::ShouldCollide(fixtureA, fixtureB);
    return (a->maskBits & b->categoryBits) != 0 && (a->categoryBits & b->maskBits) != 0;
}

// ---------------------------------------------------------------------------
// The world

CPhysicsWorld::CPhysicsWorld(float scale, int32_t updateSpeed)
    : m_updateSpeed(updateSpeed), m_scale(scale), m_world(b2Vec2(0.0f, 10.0f))
{
    // The stack must not start empty: AddContact grows it by doubling, and twice zero is still
    // zero.
    m_contacts.resize(10);
    AttachListeners();
}

CPhysicsWorld::~CPhysicsWorld()
{
    // The groups' particles go first, as zombies of the particles that
    // die with the world.
    for (CPhysicsParticleGroup*& group : m_particleGroups) {
        if (group != nullptr && !m_world.IsLocked()) m_particles.DestroyParticlesInGroup(group);
        group = nullptr;
    }
    // The particle system and the library world hold plain pointers to this object and its
    // helpers. They are cleared before the rest is taken apart, so that no callback reaches a
    // world half gone.
    m_particles.SetListener(nullptr);
    m_world.SetContactListener(nullptr);
    m_world.SetContactFilter(nullptr);
    m_world.SetDestructionListener(nullptr);
    m_world.SetDebugDraw(nullptr);
    // Every body and joint of this world goes with the library world,
    // wherever its instance is now (a persistent instance carried into
    // another room, a deactivated one, one of a kept room): each instance
    // forgets its physics object first, so that none names a body that is
    // gone, and the joint map forgets the world's joints, so that no id
    // names a joint that is gone.
    PhysicsJoint_ForgetWorld(this);
    // Unregister moves the head of the list on, which is what ends this loop.
    while (CPhysicsObject* object = m_pObjects) {
        Unregister(object);
        // The instance may have taken another physics object since; its pointer is cleared only if
        // it still names this one.
        if (object->m_pInstance != nullptr && object->m_pInstance->m_pPhysicsBody == object)
            object->m_pInstance->m_pPhysicsBody = nullptr;
        object->m_pBody = nullptr;
        object->m_pWorld = nullptr;
        delete object;
    }
    m_pCurrentContact = nullptr;
}

void CPhysicsWorld::AttachListeners()
{
    m_paused = false;
    m_pCurrentContact = nullptr;
    m_particleGroups.clear();
    m_particles.SetListener(this);
    m_pListener = std::make_unique<CRunnerContactListener>(this);
    // The library world borrows the listener, filter, destruction listener and drawer; this object
    // owns them and must keep them alive while they are set.
    m_world.SetContactListener(m_pListener.get());
    m_world.SetContactFilter(&m_filter);
    m_pDestructionListener = std::make_unique<CPhysicsDestructionListener>();
    m_world.SetDestructionListener(m_pDestructionListener.get());
    m_pDebugRender = std::make_unique<CPhysicsDebugRender>(this);
    m_world.SetDebugDraw(m_pDebugRender.get());
    for (PhysicsCategory& c : m_categories) c = PhysicsCategory{};
}

void CPhysicsWorld::CopyFrom(const CPhysicsWorld& other)
{
    m_updateSpeed = other.m_updateSpeed;
    m_iterations = other.m_iterations;
    m_scale = other.m_scale;
    // Passing through SetGravity, not straight to the library, also wakes the dynamic bodies
    // already here.
    const b2Vec2 gravity = other.GetGravity();
    SetGravity(gravity.x, gravity.y);
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    m_world.SetGravity(b2Vec2(x, y));
    // A sleeping body ignores gravity, so a new pull needs the wake-up below or resting bodies
    // would stay where they are. Zero gravity sets nothing in motion, and sleepers may sleep on.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_world.GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody) body->SetAwake(true);
}

// Puts the object at the head of the list. It must not be in a list already, because its links are
// overwritten.
void CPhysicsWorld::Register(CPhysicsObject* object)
{
    object->m_pPrevInWorld = nullptr;
    object->m_pNextInWorld = m_pObjects;
    if (m_pObjects != nullptr) m_pObjects->m_pPrevInWorld = object;
    m_pObjects = object;
}

void CPhysicsWorld::Unregister(CPhysicsObject* object)
{
    // An object with no predecessor that is not the head is in no list. Nothing but its own links
    // is touched then, so a second call does no harm.
    if (object->m_pPrevInWorld != nullptr) object->m_pPrevInWorld->m_pNextInWorld = object->m_pNextInWorld;
    else if (m_pObjects == object) m_pObjects = object->m_pNextInWorld;
    if (object->m_pNextInWorld != nullptr) object->m_pNextInWorld->m_pPrevInWorld = object->m_pPrevInWorld;
    object->m_pPrevInWorld = object->m_pNextInWorld = nullptr;
}

// ---------------------------------------------------------------------------
// One frame

void CPhysicsWorld::Update(int32_t frameRate, bool anyInstanceOnPath)
{
    if (frameRate <= 0) return;
    // This comes before the pause test, so paths go on, and carry their static and kinematic
    // bodies along, while the world is paused.
    if (anyInstanceOnPath) FollowPaths();
    if (m_paused) return;
    // Positions are kept in metres, as they were before the first sub-step, however many sub-steps
    // follow.
    for (CPhysicsObject* o = m_pObjects; o != nullptr; o = o->m_pNextInWorld) {
        const b2Vec2& p = o->m_pBody->GetPosition();
        o->m_previousX = p.x;
        o->m_previousY = p.y;
    }
    // This update's records start afresh.
    ClearPairTable();
    m_moreManifolds.clear();
    // d / frameRate steps: whole steps of 1 / d while more than one is
    // left, then the rest as a part of one. They are counted in integers
    // (a float of 2^24 or more no longer drops by one) and bounded.
    const float d = static_cast<float>(m_updateSpeed);
    // The lengths add up to 1 / frameRate. At update speed 60 and 40 frames a second, e is 1.5:
    // whole is 1 and rest 0.5, giving steps of 1/60 and 1/120, together 1/40. At 60 and 60, whole
    // is 0 and the single step is 1/60.
    const float e = d / static_cast<float>(frameRate);
    // An update speed of 0 or less takes no step, which also keeps 1 / d from dividing by zero.
    if (e > 0.0f) {
        const int64_t whole = e > 1.0f ? static_cast<int64_t>(std::ceil(static_cast<double>(e) - 1.0)) : 0;
        const float rest = static_cast<float>(static_cast<double>(e) - static_cast<double>(whole));
        // Once the bound cuts in, the partial step is not reached. Speed 120000 at 60 frames asks
        // for 2000 steps; 1000 are made, covering 1/120 of a second instead of 1/60.
        const int64_t steps = std::min<int64_t>(whole + 1, kPhysicsMaxSubSteps);
        const int32_t iterations = std::clamp(m_iterations, 0, kPhysicsMaxIterations);
        for (int64_t k = 0; k < steps; ++k) {
            const float step = k < whole ? 1.0f / d : rest * (1.0f / d);
            // The contact callbacks run inside this call and fill m_contacts; no event is
            // performed until all sub-steps are done.
            m_world.Step(step, iterations, iterations);
            m_particles.Step(step);
        }
    }
    // A force applied between frames acts during the first sub-step only.
    m_world.ClearForces();
    // Instances are placed before any Collision event runs, so an event for one pair doesn't find
    // another instance at its old position.
    WriteBackInstances();
    DispatchCollisions();
}

void CPhysicsWorld::FollowPaths()
{
    for (CInstance* i = Room_FirstActive(); i != nullptr;) {
        // The successor is read before the event, which may change the list or this instance's
        // place in it.
        CInstance* next = i->m_pNext;
        if (i->m_PathIndex >= 0) {
            if (i->AdvancePath() && EventsMayRun(i)) PerformEvent(i, i, i->m_ObjectIndex, EVENT_OTHER, 8);
            // Static and kinematic bodies are carried along; dynamic ones
            // move by themselves. The event may have changed the body.
            CPhysicsObject* o = i->m_pPhysicsBody;
            // Lock and scale are taken from the body's own world, because a persistent instance
            // carried into this room can still have its body in another room's world.
            if (o != nullptr && o->m_pBody != nullptr && o->m_pBody->GetType() != b2_dynamicBody &&
                PhysicsChecks::Unlocked(o->m_pWorld) && PhysicsChecks::Finite(i->m_X, i->m_Y)) {
                const float scale = o->m_pWorld->m_scale;
                // At a scale of 0.1, an instance at x 320 puts its body at 32 metres. The angle is
                // the body's own; the instance's image angle is not carried over.
                o->m_pBody->SetTransform(b2Vec2(i->m_X * scale, i->m_Y * scale), o->m_pBody->GetAngle());
                // SetTransform does not wake a body by itself.
                o->m_pBody->SetAwake(true);
            }
        }
        i = next;
    }
}

void CPhysicsWorld::WriteBackInstances()
{
    for (CPhysicsObject* o = m_pObjects; o != nullptr; o = o->m_pNextInWorld) {
        CInstance* instance = o->m_pInstance;
        if (instance == nullptr) continue;
        const b2Transform& xf = o->m_pBody->GetTransform();
        float ox = o->m_offsetX, oy = o->m_offsetY;
        // The offset is in pixels and turns with the body. With the body at a quarter turn (c = 0,
        // s = 1), an offset of (10, 0) becomes (0, 10). The new x waits in rx because the y line
        // still needs the old ox.
        if (ox != 0.0f || oy != 0.0f) {
            const float rx = ox * xf.q.c - oy * xf.q.s;
            oy = ox * xf.q.s + oy * xf.q.c;
            ox = rx;
        }
        instance->m_X = xf.p.x / m_scale + ox;
        instance->m_Y = xf.p.y / m_scale + oy;
        // Body angles run opposite to image angles, so a body at pi / 2 gives about -90 degrees.
        const float angle = -o->m_pBody->GetAngle() * 180.0f / kPhysicsPi;
        if (angle != instance->m_ImageAngle) instance->m_ImageAngle = angle;
        instance->m_bBBoxDirty = true;
        CollisionTree_MarkMoved(instance);
    }
}

void CPhysicsWorld::DispatchCollisions()
{
    while (m_contactCount > 0) {
        // The record is popped before its events run, so loops over the waiting records no longer
        // reach it; m_pCurrentContact does. The reference holds as long as m_contacts is not
        // resized, which AddContact may do during a step.
        PhysicsContactRecord& record = m_contacts[static_cast<size_t>(--m_contactCount)];
        // An earlier event removed one of the fixtures, so the pair has no two sides left to tell.
        if (record.fixtureA == nullptr || record.fixtureB == nullptr) continue;
        m_pCurrentContact = &record;
        // Both instances are read up front, since the first event may clear the record's fixtures
        // before the second event is performed.
        CInstance* a = record.fixtureA->owner->m_pInstance;
        CInstance* b = record.fixtureB->owner->m_pInstance;
        // After an event asks for a room change or game end, the remaining records are still
        // popped, without events, so the stack is empty for the next update.
        if (a != nullptr && b != nullptr && GameStateCode == GAME_STATE_RUNNING) {
            PerformEvent(a, b, a->m_ObjectIndex, EVENT_COLLISION, b->m_ObjectIndex);
            if (GameStateCode == GAME_STATE_RUNNING) PerformEvent(b, a, b->m_ObjectIndex, EVENT_COLLISION, a->m_ObjectIndex);
        }
        m_pCurrentContact = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Contact records

namespace {

// A record's index in a slot of the pair table holds 24 bits.
constexpr uint32_t kPairRecordBits = 24;
constexpr uint32_t kPairRecordMask = (1u << kPairRecordBits) - 1;

// The top 8 bits of a 64-bit hash, moved above the index bits. The slot position comes from the
// low bits, so the tag tells apart pairs that land close together.
uint32_t PairTag(size_t hash) { return static_cast<uint32_t>(hash >> 56) << kPairRecordBits; }

bool SamePair(const PhysicsContactRecord& record, const PhysicsFixture* a, const PhysicsFixture* b)
{
    // Records keep the order Box2D reported, while lookups use address order, so both orders must
    // match.
    return (record.fixtureA == a && record.fixtureB == b) || (record.fixtureA == b && record.fixtureB == a);
}

} // namespace

int32_t CPhysicsWorld::FindRecord(const PhysicsFixture* a, const PhysicsFixture* b) const
{
    // With no slots the mask below would wrap to a huge value.
    if (m_pairSlots.empty()) return -1;
    if (b < a) std::swap(a, b);
    // The table's size is a power of two (256, then doubled), so the mask works as a remainder.
    const size_t hash = PairHash(a, b), mask = m_pairSlots.size() - 1;
    const uint32_t tag = PairTag(hash);
    // The walk ends at a match or an empty slot; it relies on the table never being full.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t slot = m_pairSlots[i];
        if (slot == 0) return -1;
        if ((slot & ~kPairRecordMask) != tag) continue;
        const int32_t record = static_cast<int32_t>(slot & kPairRecordMask) - 1;
        // Eight tag bits can agree by chance, so the record itself has the last word.
        if (SamePair(m_contacts[static_cast<size_t>(record)], a, b)) return record;
    }
}

// Enters a pair that has no slot yet. The table must already have room, because the search for an
// empty slot has no other end; AddContact grows it first.
void CPhysicsWorld::RememberRecord(const PhysicsFixture* a, const PhysicsFixture* b, int32_t record)
{
    // Past 2^24 - 1 records a pair is not found again: a manifold of it then
    // makes a record of its own.
    if (static_cast<uint32_t>(record) >= kPairRecordMask) return;
    if (b < a) std::swap(a, b);
    const size_t hash = PairHash(a, b), mask = m_pairSlots.size() - 1;
    size_t i = hash & mask;
    while (m_pairSlots[i] != 0) i = (i + 1) & mask;
    // The + 1 keeps the slot of record 0 from reading as empty when its tag is 0 too. The highest
    // index let through, 16777214, becomes 16777215 and just fits in 24 bits.
    m_pairSlots[i] = PairTag(hash) | static_cast<uint32_t>(record + 1);
    ++m_pairSlotsUsed;
}

void CPhysicsWorld::GrowPairTable()
{
    // This also empties the table: a pair's slot depends on the size, so old places are of no use
    // after doubling.
    m_pairSlots.assign(m_pairSlots.empty() ? 256 : m_pairSlots.size() * 2, 0u);
    m_pairSlotsUsed = 0;
    // The records waiting now are entered again.
    for (int32_t r = 0; r < m_contactCount; ++r) {
        const PhysicsContactRecord& record = m_contacts[static_cast<size_t>(r)];
        RememberRecord(record.fixtureA, record.fixtureB, r);
    }
}

void CPhysicsWorld::ClearPairTable()
{
    // An update that recorded nothing leaves nothing to wipe. The size is kept for later updates.
    if (m_pairSlotsUsed == 0) return;
    std::fill(m_pairSlots.begin(), m_pairSlots.end(), 0u);
    m_pairSlotsUsed = 0;
}

void CPhysicsWorld::AddContact(b2Contact* contact)
{
    PhysicsFixture* a = PhysicsFixture_Of(contact->GetFixtureA());
    PhysicsFixture* b = PhysicsFixture_Of(contact->GetFixtureB());
    // Events need the owners of both fixtures, so a contact with an unrecorded fixture is dropped.
    if (a == nullptr || b == nullptr) return;
    // A sensor's manifold has no points: its world manifold stays zero.
    b2WorldManifold world;
    world.normal.SetZero();
    world.points[0].SetZero();
    world.points[1].SetZero();
    contact->GetWorldManifold(&world);
    const int32_t found = FindRecord(a, b);
    PhysicsContactManifold* slot;
    if (found >= 0) {
        PhysicsContactRecord& record = m_contacts[static_cast<size_t>(found)];
        if (record.manifoldCount >= kPhysicsManifoldsPerContact) {
            DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        // The block of 7 is taken whole at the second manifold, so the record's later ones stay
        // adjacent even if other pairs take blocks in between. It is kept as an index because
        // growing the vector moves its contents.
        if (record.moreManifolds < 0) {
            record.moreManifolds = static_cast<int32_t>(m_moreManifolds.size());
            m_moreManifolds.resize(m_moreManifolds.size() + kPhysicsManifoldsPerContact - 1);
        }
        // With a block starting at 14 and 3 manifolds so far, the fourth goes to 14 + 3 - 1 = 16,
        // where ManifoldOf looks for k = 3.
        slot = &m_moreManifolds[static_cast<size_t>(record.moreManifolds + record.manifoldCount - 1)];
        ++record.manifoldCount;
    } else {
        // The pair table stays at most a quarter full, so that searches end
        // at an empty slot soon.
        if (static_cast<size_t>(m_contactCount + 1) * 4 > m_pairSlots.size()) GrowPairTable();
        // The stack grows by doubling (the records are reused from update
        // to update, so it settles at the most pairs of any update).
        if (static_cast<size_t>(m_contactCount) == m_contacts.size()) m_contacts.resize(m_contacts.size() * 2);
        const int32_t index = m_contactCount++;
        // Taken after the resize above, which would have left an earlier reference dangling.
        PhysicsContactRecord& record = m_contacts[static_cast<size_t>(index)];
        // A reused record still holds the values of an earlier update, so the count and the block
        // index must be set afresh.
        record.manifoldCount = 1;
        record.moreManifolds = -1;
        record.fixtureA = a;
        record.fixtureB = b;
        RememberRecord(a, b, index);
        slot = &record.first;
    }
    // Copied, because Box2D rewrites the contact's manifold in later sub-steps.
    slot->manifold = *contact->GetManifold();
    slot->world = PhysicsWorldManifold{world.normal, world.points[0], world.points[1]};
}

void CPhysicsWorld::ForgetFixture(const PhysicsFixture* fixture)
{
    // Sides are set to null and the record stays in place: removing it would shift the indices the
    // pair table holds. DispatchCollisions skips it later.
    for (int32_t r = 0; r < m_contactCount; ++r) {
        PhysicsContactRecord& record = m_contacts[static_cast<size_t>(r)];
        if (record.fixtureA == fixture) record.fixtureA = nullptr;
        if (record.fixtureB == fixture) record.fixtureB = nullptr;
    }
    // The current record has already left the waiting range, so the loop above misses it.
    if (m_pCurrentContact != nullptr) {
        if (m_pCurrentContact->fixtureA == fixture) m_pCurrentContact->fixtureA = nullptr;
        if (m_pCurrentContact->fixtureB == fixture) m_pCurrentContact->fixtureB = nullptr;
    }
}

// Reads the owner through each recorded fixture, so it must run before the object's fixtures are
// freed.
void CPhysicsWorld::ForgetFixturesOf(const CPhysicsObject* object)
{
    auto forget = [object](PhysicsContactRecord& record) {
        if (record.fixtureA != nullptr && record.fixtureA->owner == object) record.fixtureA = nullptr;
        if (record.fixtureB != nullptr && record.fixtureB->owner == object) record.fixtureB = nullptr;
    };
    for (int32_t r = 0; r < m_contactCount; ++r) forget(m_contacts[static_cast<size_t>(r)]);
    if (m_pCurrentContact != nullptr) forget(*m_pCurrentContact);
}

// ---------------------------------------------------------------------------
// Collision categories

int32_t CPhysicsWorld::CategoryForObject(int32_t objectIndex)
{
    std::vector<int32_t> partners;
    for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
        const CollisionPair& pair = g_CollisionPairs[p];
        int32_t other;
        if (pair.first == objectIndex) other = pair.second;
        else if (pair.second == objectIndex) other = pair.first;
        else continue;
        if (other == -1) continue;
        partners.push_back(other);
    }
    // An object without partners takes none of the 32 slots.
    if (partners.empty()) return -1;

    // An object shares the category of its highest ancestor with as many
    // collision partners. A chain of parents that comes back on itself
    // (damaged data) stops after as many steps as there are objects.
    int32_t holder = objectIndex;
    for (int32_t steps = 0; steps <= g_ObjectCount; ++steps) {
        const CObject* current = Object_Lookup(holder);
        if (current == nullptr || current->m_ParentIndex < 0) break;
        const int32_t parent = current->m_ParentIndex;
        if (Object_Lookup(parent) == nullptr) break;
        size_t count = 0;
        for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
            const CollisionPair& pair = g_CollisionPairs[p];
            if ((pair.first == parent && pair.second != -1) || (pair.second == parent && pair.first != -1)) ++count;
        }
        // Numbers of partners are compared, not the partners themselves. If the object and its
        // parent have 2 each and the grandparent has 3, the parent becomes the holder. The first
        // ancestor that differs ends the climb, even if one above it would match again.
        if (count != partners.size()) break;
        holder = parent;
    }

    const int32_t slot = AssignCategory(holder);
    if (slot < 0) return -1;
    PhysicsCategory& mine = m_categories[slot];
    for (int32_t partner : partners) {
        for (PhysicsCategory& other : m_categories) {
            if (other.objectIndex != partner) continue;
            // Both masks are extended together because the filter tests both directions. Linking
            // slots 0 and 2 adds 4 to slot 0's mask and 1 to slot 2's. Bits are only added here,
            // and the flag is raised only if a mask really grew, so repeated calls cause no
            // refiltering.
            const uint32_t mask = mine.maskBits | other.categoryBits;
            if (mask != mine.maskBits) {
                mine.maskBits = mask;
                m_filtersChanged = true;
            }
            const uint32_t otherMask = other.maskBits | mine.categoryBits;
            if (otherMask != other.maskBits) {
                other.maskBits = otherMask;
                m_filtersChanged = true;
            }
        }
    }
    return slot;
}

int32_t CPhysicsWorld::AssignCategory(int32_t holder)
{
    // Existing holders are searched through first, so that one object does not end up with two
    // slots.
    for (int32_t s = 0; s < kPhysicsCategoryCount; ++s)
        if (m_categories[s].objectIndex == holder) return s;
    for (int32_t s = 0; s < kPhysicsCategoryCount; ++s) {
        if (m_categories[s].objectIndex != -1) continue;
        // Slot 5 gets category bit 32. The mask starts empty, so the category collides with
        // nothing until CategoryForObject links it to a partner.
        m_categories[s] = PhysicsCategory{holder, 1u << s, 0u};
        return s;
    }
    const CObject* object = Object_Lookup(holder);
    char message[512];
    std::snprintf(message, sizeof message,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                  "collision overheads where possible.",
                  object != nullptr && object->m_pName != nullptr ? object->m_pName : "<undefined>");
    Error_Report(message, false);
    return -1;
}

void CPhysicsWorld::RefreshFilters()
{
    // Only a mask that grew can leave a fixture's words behind its slot's.
    if (!m_filtersChanged) return;
    m_filtersChanged = false;
    for (CPhysicsObject* o = m_pObjects; o != nullptr; o = o->m_pNextInWorld) {
        // Without a slot there are no words to copy; the fixtures keep what they have.
        if (o->m_category < 0) continue;
        const PhysicsCategory& c = m_categories[o->m_category];
        bool any = false;
        for (const std::unique_ptr<PhysicsFixture>& f : o->m_fixtures) {
            if (f->categoryBits == c.categoryBits && f->maskBits == c.maskBits) continue;
            f->categoryBits = c.categoryBits;
            f->maskBits = c.maskBits;
            // The runner's records and the library's fixtures are separate lists; this mark
            // carries the change from one to the other and is wiped after the pass.
            f->refilter = any = true;
        }
        if (!any) continue;
        // Contacts that already exist keep their old verdict until Refilter has them tested again.
        for (b2Fixture* f = o->m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext())
            if (PhysicsFixture_Of(f)->refilter) f->Refilter();
        for (const std::unique_ptr<PhysicsFixture>& f : o->m_fixtures) f->refilter = false;
    }
}

// ---------------------------------------------------------------------------
// The room's step and the current contact

void PhysicsWorldUpdate(int32_t frameRate, bool anyInstanceOnPath)
{
    CPhysicsWorld* world = CurrentRoom != nullptr ? CurrentRoom->m_pPhysicsWorld.get() : nullptr;
    if (world != nullptr) world->Update(frameRate, anyInstanceOnPath);
}

namespace {

// The current contact of the current room's world when the instance is in
// it, else null.
const PhysicsContactRecord* ContactOf(const CInstance* instance, const CPhysicsWorld** world)
{
    *world = CurrentRoom != nullptr ? CurrentRoom->m_pPhysicsWorld.get() : nullptr;
    const PhysicsContactRecord* record = *world != nullptr ? (*world)->m_pCurrentContact : nullptr;
    if (record == nullptr || instance == nullptr) return nullptr;
    // Each side is tested for null by itself, so an instance can still read the contact after the
    // other side's fixture was removed.
    const bool inA = record->fixtureA != nullptr && record->fixtureA->owner->m_pInstance == instance;
    const bool inB = record->fixtureB != nullptr && record->fixtureB->owner->m_pInstance == instance;
    return inA || inB ? record : nullptr;
}

} // namespace

int32_t PhysicsContact_CountPoints(const CInstance* instance)
{
    const CPhysicsWorld* world;
    const PhysicsContactRecord* record = ContactOf(instance, &world);
    if (record == nullptr) return 0;
    int32_t points = 0;
    // Sensor manifolds have no points and add 0, so an overlap can be the current contact and
    // still count none.
    for (int32_t m = 0; m < record->manifoldCount; ++m) points += world->ManifoldOf(*record, m).manifold.pointCount;
    return points;
}

bool PhysicsContact_Point(const CInstance* instance, int32_t index, b2Vec2* point, b2Vec2* normal)
{
    const CPhysicsWorld* world;
    const PhysicsContactRecord* record = ContactOf(instance, &world);
    // When false is returned, point and normal are left as they were.
    if (record == nullptr || index < 0) return false;
    int32_t first = 0;
    for (int32_t m = 0; m < record->manifoldCount; ++m) {
        const PhysicsContactManifold& manifold = world->ManifoldOf(*record, m);
        const int32_t count = manifold.manifold.pointCount;
        // Points are numbered from 0 across all manifolds. With manifolds of 2 and 1 points, index
        // 2 passes the first (first becomes 2) and gives point1 of the second, with that
        // manifold's normal.
        if (index < first + count) {
            *point = index - first == 0 ? manifold.world.point1 : manifold.world.point2;
            *normal = manifold.world.normal;
            return true;
        }
        first += count;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The library's checks

void PhysicsAssertHook(bool condition, const wchar_t* text)
{
    if (condition || !g_Startup.physicsAssertions) return;
    char message[1024];
    // A null text is shown as empty, and a long one is cut to fit the buffer.
    std::snprintf(message, sizeof message, "%ls %s", text != nullptr ? text : L"", "");
    Error_Report(message, false);
}

bool Physics_Check(bool condition, const wchar_t* text)
{
    // Reporting doesn't stop anything; the returned condition lets the caller use the check as a
    // guard.
    if (!condition) PhysicsAssertHook(false, text);
    return condition;
}
