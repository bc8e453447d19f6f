/*
 * Keeps a light record of particle systems, made of a live flag, a depth and one active flag per
 * emitter, while updating and drawing do nothing. ParticleSystem_Create appends a record and
 * returns its position as the index. Calls that take an index and need its record go through Live,
 * which gives null for a bad index or a destroyed system, so they then do nothing or return false
 * or -1. The depth queries scan the whole list instead.
 */
#include "runner/particles/particles.h"

#include <algorithm>
#include <vector>

namespace {

// interim: replaced by the particle systems (`ParticleSystem_CreateParticles`).
struct SystemRecord {
    // A destroyed system keeps its place, so the indices of the systems after it do not shift and
    // no index is reused.
    bool alive = true;
    float depth = 0.0f;
    std::vector<bool> emitterActive;
};
std::vector<SystemRecord> g_systems;
int32_t g_typeCount = 0;

// The pointer can go bad when ParticleSystem_Create grows the vector, so it must not be kept.
SystemRecord* Live(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(g_systems.size()) || !g_systems[index].alive) return nullptr;
    return &g_systems[index];
}

} // namespace

void ParticleSystem_UpdateAll() {}

float ParticleSystem_GetMaxDepth()
{
    float best = -1.0e9f;
    for (const SystemRecord& system : g_systems)
        if (system.alive) best = std::max(best, system.depth);
    return best;
}

float ParticleSystem_GetNextDepthBelow(float depth)
{
    // The comparison is strict, so a walk down from the highest depth meets equal depths once:
    // with 5, 5 and 2 the steps are 5, 2, then -1.0e9.
    float best = -1.0e9f;
    for (const SystemRecord& system : g_systems)
        if (system.alive && system.depth < depth) best = std::max(best, system.depth);
    return best;
}

// interim: the systems hold no particles until the particle systems exist,
// so drawing them draws nothing.
void ParticleSystem_DrawAtDepth(float) {}
void ParticleSystem_Draw(int32_t, int32_t, int32_t, int32_t) {}
bool ParticleSystem_DrawsAutomatically(int32_t index) { return Live(index) != nullptr; }
bool ParticleSystem_OldestFirst(int32_t) { return true; }
int32_t ParticleSystem_ParticleCount(int32_t) { return 0; }

int32_t ParticleSystem_Create(int32_t, bool)
{
    g_systems.emplace_back();
    return static_cast<int32_t>(g_systems.size()) - 1;
}

bool ParticleSystem_Exists(int32_t index) { return Live(index) != nullptr; }

void ParticleSystem_Destroy(int32_t index)
{
    if (SystemRecord* system = Live(index)) *system = SystemRecord{false, 0.0f, {}};
}

void ParticleSystem_Clear(int32_t index)
{
    // Emitter numbering starts again at 0; the depth stays.
    if (SystemRecord* system = Live(index)) system->emitterActive.clear();
}

void ParticleSystem_ClearParticles(int32_t) {}

void ParticleSystem_Depth(int32_t index, float depth)
{
    if (SystemRecord* system = Live(index)) system->depth = depth;
}

int32_t ParticleType_Create() { return g_typeCount++; }

int32_t ParticleEmitter_Create(int32_t index)
{
    SystemRecord* system = Live(index);
    if (system == nullptr) return -1;
    system->emitterActive.push_back(true);
    return static_cast<int32_t>(system->emitterActive.size()) - 1;
}

bool ParticleEmitter_Exists(int32_t index, int32_t emitter)
{
    // An inactive emitter still exists.
    const SystemRecord* system = Live(index);
    return system != nullptr && emitter >= 0 && emitter < static_cast<int32_t>(system->emitterActive.size());
}

bool ParticleEmitter_IsActive(int32_t index, int32_t emitter)
{
    return ParticleEmitter_Exists(index, emitter) && g_systems[index].emitterActive[emitter];
}

void ParticleEmitter_SetActive(int32_t index, int32_t emitter, bool active)
{
    if (ParticleEmitter_Exists(index, emitter)) g_systems[index].emitterActive[emitter] = active;
}
