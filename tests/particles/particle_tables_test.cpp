// The particle tables in a played game: slots taken and reused, a type's
// clear, the particles of a destroyed type, systems that follow the room
// layers across room changes (and legacy systems that stay as they are),
// and a restart that empties the tables.

#include <cstring>
#include <string>

#include "tests/particles/particle_game.h"
#include "tests/support/batch_vertices.h"

namespace particle_tables_test {

namespace {

using namespace particlegame;

using ParticleTables = ParticleGame;

// Types share one table, while emitters are numbered within their own system, so both counts start
// at 0 here. In each case the lowest free index is handed out before the table grows.
TEST_F(ParticleTables, TypesAndEmittersTakeTheFirstFreeSlot)
{
    Build();
    Play();
    // Three creates fill 0, 1 and 2. Destroying 1 leaves a hole, so the next create returns 1 and
    // the one after it, with no hole left, returns 3.
    for (int32_t expected : {0, 1, 2}) EXPECT_EQ(ParticleType_Create(), expected);
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 3);

    const int32_t system = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleEmitter_Create(system), 0);
    EXPECT_EQ(ParticleEmitter_Create(system), 1);
    // Gives slot 0 nonzero bounds and a shape, so the zeros read back after the slot is reused can
    // only come from a reset record.
    ParticleEmitter_Region(system, 0, 1, 2, 3, 4, kEmitterEllipse, kDistributionGaussian);
    ParticleEmitter_Destroy(system, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(system, 0));
    EXPECT_EQ(ParticleEmitter_Create(system), 0) << "a destroyed emitter's slot is taken again";
    const CParticleEmitter* e = ParticleEmitter_Data(system, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->exists);
    EXPECT_EQ(e->xMax, 0.0f) << "with a fresh record";
    EXPECT_EQ(e->shape, 0);
    EXPECT_EQ(ParticleEmitter_Create(system + 1), -1) << "no system";
}

// A clear puts a type back to its defaults in place, except for `additive` and `colours[3]` to
// `colours[5]`, which keep what was set before.
TEST_F(ParticleTables, AClearedTypeKeepsItsBlendAndTheUpperColourWords)
{
    Build();
    Play();
    const int32_t t = ParticleType_Create();
    // The six values fill `colours[0]` to `colours[5]` in order. After the clear, entries 3 to 5
    // still read 4, 5 and 6, while entries 0 and 1 read 0xFFFFFF.
    ParticleType_SetColourRGB(t, 1, 2, 3, 4, 5, 6);
    CParticleType& type = Type(t);
    // The fields set from here on get values that differ from the defaults checked below, so an
    // untouched field would show.
    type.additive = true;
    type.sprite = 3;
    type.lifeMin = 7;
    type.gravityDirection = 10;
    type.alpha2 = 0.25f;
    ParticleType_Clear(t);
    EXPECT_TRUE(type.additive);
    EXPECT_EQ(type.colours[3], 4);
    EXPECT_EQ(type.colours[4], 5);
    EXPECT_EQ(type.colours[5], 6);
    EXPECT_EQ(type.colours[0], 0xFFFFFF);
    EXPECT_EQ(type.colours[1], 0xFFFFFF);
    EXPECT_EQ(type.colourMode, 0);
    EXPECT_EQ(type.sprite, -1);
    EXPECT_TRUE(type.animate);
    EXPECT_EQ(type.lifeMin, 100);
    EXPECT_EQ(type.gravityDirection, 270.0f);
    EXPECT_EQ(type.alpha2, 1.0f);
    EXPECT_EQ(type.sizeMax, 1.0f);
    EXPECT_EQ(type.xScale, 1.0f);
}

// Ageing and death depend on the particle alone. Moving, growing and drawing also need a type to
// exist in the slot the particle names.
TEST_F(ParticleTables, ParticlesOfADestroyedTypeAgeAndDieButNeitherMoveChangeNorDraw)
{
    Build();
    Play();
    // Slot 0's type moves right at 2 pixels a step and grows; five live
    // three steps.
    Call("action_partsyst_create", {0});
    Call("action_parttype_create", {0, 1, -1, 1, 1, 0.5});
    Call("action_parttype_speed", {0, 2, 2, 0, 0, 0});
    // Equal minimum and maximum leave no random spread: every particle dies at exactly age 3.
    Call("action_parttype_life", {0, 3, 3});
    // Equal low and high bounds shrink the region to a point, so each particle is born at x 10 and
    // positions can be compared exactly.
    Call("action_partemit_create", {0, 0, 10, 10, 20, 20});
    Call("action_partemit_burst", {0, 0, 5});
    // The actions take script slot numbers. The real table indices that the direct calls need are
    // kept in these globals.
    const int32_t system = Action_ParticleSystem, type = Action_ParticleTypes[0];
    CParticleSystem& s = System(system);
    ASSERT_EQ(s.count, 5);

    ParticleType_Destroy(type);
    ParticleSystem_UpdateAll();
    ASSERT_EQ(s.count, 5);
    EXPECT_EQ(s.particles[0].age, 1);
    EXPECT_EQ(s.particles[0].x, 10.0f) << "not moved";
    EXPECT_EQ(s.particles[0].size, 1.0f) << "not grown";
    // Vertices left from earlier drawing would hide the result; once the batch is emptied,
    // anything in it comes from the draw below.
    ClearPendingBatch();
    ParticleSystem_Draw(system, 0, s.count, 1);
    EXPECT_TRUE(PendingVertices().empty()) << "not drawn";

    // A new type in the slot takes them over: they move again, at the speed
    // they were born with.
    EXPECT_EQ(ParticleType_Create(), type);
    // Age goes from 1 to 2 and x from 10 to 12: the step missed while no type existed is not made
    // up.
    ParticleSystem_UpdateAll();
    ASSERT_EQ(s.count, 5);
    EXPECT_EQ(s.particles[0].x, 12.0f) << "moved at its own speed";
    // The type is removed again before the third update, so the deaths at age 3 happen with no
    // type in the slot.
    ParticleType_Destroy(type);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(s.count, 0) << "dead at age 3 all the same";
}

// Games with room layers: where a system's element is after a room change.
TEST_F(ParticleTables, SystemsFollowTheRoomLayersAcrossRooms)
{
    // r0 has layers 5 (depth 100) and 6 (depth 200); r1 has layer 6 only,
    // at depth 300.
    Build({Layer("Instances", 1, 0), Layer("Five", 5, 100), Layer("Six", 6, 200)},
          {Layer("Instances", 1, 0), Layer("Six", 6, 300)});
    Play();
    // The second argument is persistence. This is the only system here made without it, and the
    // only one expected to be gone in the next room.
    const int32_t gone = ParticleSystem_Create(5, false);
    const int32_t onSix = ParticleSystem_Create(6, true);
    const int32_t onFive = ParticleSystem_Create(5, true);
    const int32_t free = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(free, 42.7f);
    ASSERT_GE(gone, 0);
    EXPECT_EQ(System(onSix).depth, 200.0f) << "a system made on a layer takes its depth";
    ASSERT_NE(LayerHolding(System(onSix).elementId), nullptr);
    EXPECT_EQ(LayerHolding(System(onSix).elementId)->m_id, 6);
    EXPECT_EQ(LayerHolding(System(free).elementId)->m_depth, 42) << "the dynamic layer of the truncated depth";
    EXPECT_EQ(ParticleSystem_Create(77, true), -1) << "no such layer";

    NextRoom();
    ASSERT_EQ(CurrentRoomIndex, 1);
    EXPECT_FALSE(ParticleSystem_Exists(gone)) << "made on a layer as not persistent";
    // The match is by id, not depth: layer 6 is at 200 in r0 and at 300 in r1.
    const CLayer* six = LayerHolding(System(onSix).elementId);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->m_id, 6) << "the layer of the same id in the new room";
    // The depth of 100 was taken from layer 5 in r0 and stays with the system, which is what
    // places it when r1 has no such layer.
    const CLayer* five = LayerHolding(System(onFive).elementId);
    ASSERT_NE(five, nullptr);
    EXPECT_TRUE(five->m_dynamic) << "no layer 5 here: the dynamic layer of its depth";
    EXPECT_EQ(five->m_depth, 100);
    EXPECT_EQ(System(onFive).layerId, 5) << "kept for the next room";
    const CLayer* depth = LayerHolding(System(free).elementId);
    ASSERT_NE(depth, nullptr);
    EXPECT_TRUE(depth->m_dynamic);
    EXPECT_EQ(depth->m_depth, 42);
    // Checks the link from the other side: the system's element id must find an element in the
    // current room that names the same system.
    for (int32_t s : {onSix, onFive, free}) {
        const CLayerElementBase* e = CurrentRoom->FindElementById(System(s).elementId);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_type, eLayerElement_Particle);
        EXPECT_EQ(static_cast<const CLayerParticleElement*>(e)->m_systemIndex, s);
    }

    // Back in r0, a persistent system on a layer finds it again.
    Call("room_goto_previous");
    // The call only asks for the room; the change is in effect once a frame has run. The kept
    // `layerId` of 5 then matches a real layer again.
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 0);
    ASSERT_NE(LayerHolding(System(onFive).elementId), nullptr);
    EXPECT_EQ(LayerHolding(System(onFive).elementId)->m_id, 5);
}

TEST_F(ParticleTables, AClearedSystemHasNoElementUntilItsDepthLayerOrTheNextRoom)
{
    Build({Layer("Instances", 1, 0), Layer("Five", 5, 100)}, {Layer("Instances", 1, 0)});
    Play();
    struct Case {
        const char* what;
        void (*then)(int32_t system);
        bool element;
    };
    // Lambdas without captures convert to the plain function pointer in `Case`. The last field
    // says whether a layer should hold the element after the step.
    const Case cases[] = {
        {"nothing", [](int32_t) {}, false},
        {"a depth", [](int32_t s) { ParticleSystem_SetDepth(s, 7); }, true},
        {"a layer", [](int32_t s) { ParticleSystem_SetLayer(s, 5); }, true},
        {"a missing layer: the dynamic layer of its depth", [](int32_t s) { ParticleSystem_SetLayer(s, 99); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t s = ParticleSystem_Create(-1, true);
        ASSERT_NE(System(s).elementId, -1);
        // Saved first because the clear sets the system's own id to -1, and the lookup in the room
        // needs the old one.
        const int32_t before = System(s).elementId;
        ParticleSystem_Clear(s);
        EXPECT_EQ(System(s).elementId, -1);
        EXPECT_EQ(CurrentRoom->FindElementById(before), nullptr) << "the element left the room";
        c.then(s);
        EXPECT_EQ(LayerHolding(System(s).elementId) != nullptr, c.element);
        ParticleSystem_Destroy(s);
    }
    // Persistent, so the system itself lives through the room change and only its element has to
    // be made anew.
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_Clear(s);
    NextRoom();
    EXPECT_NE(LayerHolding(System(s).elementId), nullptr) << "the next room start gives it one";
}

TEST_F(ParticleTables, LegacySystemsStayAsTheyAreAcrossRooms)
{
    // Without layer lists the rooms have no layers, which makes them legacy rooms. The system then
    // keeps its depth and particles but never gets an element.
    Build();
    Play();
    Call("action_partsyst_create", {-5});
    Call("action_parttype_create", {0, 1, -1, 1, 1, 0});
    Call("action_partemit_create", {0, 0, 10, 10, 20, 20});
    Call("action_partemit_burst", {0, 0, 3});
    const int32_t system = Action_ParticleSystem;
    NextRoom();
    ASSERT_EQ(CurrentRoomIndex, 1);
    ASSERT_TRUE(ParticleSystem_Exists(system));
    EXPECT_EQ(System(system).count, 3);
    EXPECT_EQ(System(system).depth, -5.0f);
    EXPECT_EQ(System(system).elementId, -1);
    EXPECT_TRUE(CurrentRoom->m_layers.head == nullptr) << "no layer is made in a legacy room";
}

TEST_F(ParticleTables, ARestartEmptiesTheTablesAndTheActionSlots)
{
    Build();
    Play();
    Call("action_partsyst_create", {0});
    Call("action_parttype_create", {0, 1, -1, 1, 1, 0});
    // A second type made outside the action slots, so the count of 2 covers both ways of making
    // one and the restart must drop both.
    ParticleType_Create();
    ASSERT_EQ(g_Particles.typeCount, 2);
    Call("game_restart");
    Run_Frame();
    EXPECT_EQ(g_Particles.typeCount, 0);
    EXPECT_EQ(g_Particles.systemCount, 0);
    // The slots must be reset along with the tables; an old index would otherwise point into an
    // emptied table, or at whatever is created there next.
    EXPECT_EQ(Action_ParticleSystem, -1);
    EXPECT_EQ(Action_ParticleTypes[0], -1);
    // The actions make what they need again.
    Call("action_parttype_create", {0, 1, -1, 1, 1, 0});
    EXPECT_TRUE(ParticleType_Exists(Action_ParticleTypes[0]));
    // Only the type action was called after the restart, so the system was made by that action
    // too.
    EXPECT_TRUE(ParticleSystem_Exists(Action_ParticleSystem));
}

} // namespace

} // namespace particle_tables_test
