// The collision pass over 10,000 moving instances: the collision index
// against a brute-force pass over every pair, in the same run; and the pass
// of a game without Collision events beside the index's upkeep alone (the
// moved boxes brought into the tree, which the builtins' queries read), the
// part such a game cannot skip, in that room and in one a quarter as wide
// (crowded: each box meets a few others).

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "runner/objects/collision_tree.h"
#include "runner/world/collision_pass.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/session/room_states.h"
#include "runner/run/startup.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"

namespace {

constexpr int kInstances = 10000;
constexpr float kRoom = 4000.0f;

struct Scene {
    // room: the side of the square room the instances move in.
    explicit Scene(bool index, float room = kRoom) : room(room)
    {
        g_Options.collisionIndex = index;
        Object_InitTable();
        auto* sprite = new CSprite();
        sprite->m_BBoxRight = sprite->m_BBoxBottom = 15;
        sprite->m_Width = sprite->m_Height = 16;
        sprite->m_NumFrames = 1;
        Sprite_Set(0, sprite);
        object = Object_Add();
        Object_Lookup(object)->m_SpriteIndex = 0;
        // The instances go into an empty room state, made current as a loaded
        // saved game installs its rooms.
        std::vector<std::unique_ptr<CRoom>> states;
        states.push_back(std::make_unique<CRoom>());
        RoomStates_Replace(std::move(states), 0);
        if (index) CollisionTree_Reset();
        std::mt19937 random(7);
        std::uniform_real_distribution<float> pos(0.0f, room), speed(-2.0f, 2.0f);
        for (int i = 0; i < kInstances; ++i) {
            CInstance* instance = Room_CreateInstance(pos(random), pos(random), object);
            instance->m_HSpeed = speed(random);
            instance->m_VSpeed = speed(random);
            instances.push_back(instance);
        }
    }
    ~Scene() { Runner_UnloadGame(); }
    void Move()
    {
        for (CInstance* i : instances) {
            float x = i->m_X + i->m_HSpeed, y = i->m_Y + i->m_VSpeed;
            if (x < 0.0f || x > room) i->m_HSpeed = -i->m_HSpeed;
            if (y < 0.0f || y > room) i->m_VSpeed = -i->m_VSpeed;
            i->SetPosition(x, y);
        }
    }

    float room;
    int32_t object = 0;
    std::vector<CInstance*> instances;
};

// A room a quarter as wide: each instance's box meets a few others.
constexpr float kCrowdedRoom = kRoom / 4;

// Every pair whose boxes meet, as a pass without any index finds them.
int BruteForcePairs(const std::vector<CInstance*>& instances)
{
    for (CInstance* i : instances) i->BringBoxUpToDate();
    int pairs = 0;
    for (size_t a = 0; a < instances.size(); ++a) {
        const CInstance* p = instances[a];
        for (size_t b = a + 1; b < instances.size(); ++b) {
            const CInstance* q = instances[b];
            if (p->m_BBoxLeft <= q->m_BBoxRight && q->m_BBoxLeft <= p->m_BBoxRight &&
                p->m_BBoxTop <= q->m_BBoxBottom && q->m_BBoxTop <= p->m_BBoxBottom)
                ++pairs;
        }
    }
    return pairs;
}

void BM_CollisionPassWithIndex(benchmark::State& state)
{
    Scene scene(true);
    // The object collides with its own kind, so every meeting pair is
    // gathered and tested.
    CEvent* event = Object_Lookup(scene.object)->MakeEvent(EVENT_COLLISION, scene.object);
    event->m_pName = "collision";
    // As a loaded game's events are: the dispatch lists and the objects'
    // collision flags follow them.
    ObjectLists_Rebuild();
    for (auto _ : state) {
        scene.Move();
        HandleCollision();
    }
    event->m_pName = nullptr;
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_CollisionPassWithIndex)->Unit(benchmark::kMillisecond);

// A game without Collision events: the whole pass, or (upkeep) only the
// moved boxes brought into the index.
void BM_WithoutEvents(benchmark::State& state, float room, bool upkeep)
{
    Scene scene(true, room);
    ObjectLists_Rebuild();
    for (auto _ : state) {
        scene.Move();
        if (upkeep) CollisionTree_ProcessMoved();
        else HandleCollision();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK_CAPTURE(BM_WithoutEvents, pass_spread, kRoom, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WithoutEvents, upkeep_spread, kRoom, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WithoutEvents, pass_crowded, kCrowdedRoom, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WithoutEvents, upkeep_crowded, kCrowdedRoom, true)->Unit(benchmark::kMillisecond);

void BM_CollisionPassBruteForce(benchmark::State& state)
{
    Scene scene(false);
    for (auto _ : state) {
        scene.Move();
        benchmark::DoNotOptimize(BruteForcePairs(scene.instances));
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_CollisionPassBruteForce)->Unit(benchmark::kMillisecond);

} // namespace
