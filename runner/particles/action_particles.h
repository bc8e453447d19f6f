#pragma once
// The action builtins' particle slots: the action particle system and its
// type and emitter slots, each an index of the particle tables. The room
// switch forgets them with the room; the runner's reset with the game.

#include <cstdint>

// The action particle system (-1 for none) and the 16 action type and
// emitter slots (each -1 or an index of the particle tables).
constexpr int32_t kActionParticleSlots = 16;
struct ActionParticleState {
    int32_t system = -1;
    int32_t types[kActionParticleSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t emitters[kActionParticleSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    // Forgets the slots (the particle tables own what they named).
    void Reset() { *this = ActionParticleState{}; }
};
extern ActionParticleState g_ActionParticles;
inline int32_t& Action_ParticleSystem = g_ActionParticles.system;
inline int32_t (&Action_ParticleTypes)[kActionParticleSlots] = g_ActionParticles.types;
inline int32_t (&Action_ParticleEmitters)[kActionParticleSlots] = g_ActionParticles.emitters;
